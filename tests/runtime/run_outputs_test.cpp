// The tables and the listing of a run: tables put in place only at the normal end (any other
// end leaves them empty), an interrupt ends the listing with a line saying so and ends the
// process by the signal.
#include "runtime/run_outputs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/run_outputs_internal.h"
#include "runtime/run_outputs_testing_internal.h"
#include "runtime/stop.h"
#include "runtime/units.h"
#include "support/row_names.h"
#include "support/work_dir.h"

namespace run_outputs_test {

using library_testing::row_name;
using rt::testing::read_file;
using rt::testing::WorkDir;

constexpr int kTable = 10;
constexpr int kClosedTable = 11;
constexpr int kListing = 12;
constexpr int kOther = 13;

void open_replaced(int unit, const std::string& file) {
    ASSERT_EQ(rt::open(unit, rt::named_file(file, rt::OpenStatus::Replace)), 0);
}

// Opens `file` replaced on `unit` as a table of the run and writes `record` to it.
void write_table(int unit, const std::string& file, const std::string& record) {
    open_replaced(unit, file);
    ASSERT_EQ(rt::mark_table(unit), 0);
    ASSERT_EQ(rt::write_record(unit, record), 0);
}

// Two tables (one closed again, its records written out, the other still open with records
// in its buffer), a listing and a file that is neither, each with a record.
void write_outputs() {
    write_table(kClosedTable, "closed.tab", " closed table");
    ASSERT_EQ(rt::close(kClosedTable), 0);
    write_table(kTable, "open.tab", " open table");
    open_replaced(kListing, "run.lst");
    ASSERT_EQ(rt::mark_listing(kListing), 0);
    ASSERT_EQ(rt::write_record(kListing, " listing"), 0);
    open_replaced(kOther, "other.txt");
    ASSERT_EQ(rt::write_record(kOther, " other"), 0);
}

int run(const std::function<void()>& body, std::string& screen) {
    char a0[] = "prog";
    char* argv[] = {a0, nullptr};
    rt::set_screen_capture(&screen);
    const int status = rt::run_program(1, argv, body);
    rt::set_screen_capture(nullptr);
    return status;
}

// ---- The end of a run ----

struct EndRow {
    const char* name;
    std::function<void()> end;  // after the outputs are written
    bool tables_kept;
};

const EndRow kEnds[] = {
    {"normal end", [] {}, true},
    {"error stop", [] { rt::stop(rt::EXIT_ERROR); }, false},
    {"exception", [] { throw std::runtime_error("no more memory"); }, false},
    // A normal end made an error by output that could not be written out.
    {"output failure at the end",
     [] {
         ASSERT_EQ(rt::open(14, rt::named_file("/dev/full", rt::OpenStatus::Old)), 0);
         ASSERT_EQ(rt::write_record(14, " lost"), 0);
     },
     false},
};

class RunEnds : public ::testing::TestWithParam<EndRow> {
protected:
    WorkDir dir;
};

TEST_P(RunEnds, OnlyANormalEndKeepsTheTables) {
    const EndRow& c = GetParam();
    std::string screen;
    const int status = run(
        [&] {
            write_outputs();
            c.end();
        },
        screen);
    EXPECT_EQ(status == rt::EXIT_NORMAL, c.tables_kept) << screen;
    EXPECT_EQ(read_file("closed.tab"), c.tables_kept ? " closed table\n" : "");
    EXPECT_EQ(read_file("open.tab"), c.tables_kept ? " open table\n" : "");
    // The listing and the other file are as written, whatever the end; the listing ends with
    // the screen's report of a failure that ended the run.
    EXPECT_EQ(read_file("run.lst"), " listing\n" + screen);
    EXPECT_EQ(read_file("other.txt"), " other\n");
    EXPECT_EQ(screen.find("INTERRUPTED"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Ends, RunEnds, ::testing::ValuesIn(kEnds),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

// A table marked once its run is over is the next run's: the marks end with the run.
TEST(RunOutputs, TheMarksEndWithTheRun) {
    WorkDir dir;
    std::string screen;
    ASSERT_EQ(run(write_outputs, screen), rt::EXIT_NORMAL);
    ASSERT_EQ(run([] { rt::stop(rt::EXIT_ERROR); }, screen), rt::EXIT_ERROR);
    EXPECT_EQ(read_file("closed.tab"), " closed table\n");
    EXPECT_EQ(read_file("open.tab"), " open table\n");
}

// A pipe or a device is written directly: nothing is kept for it.
TEST(RunOutputs, OnlyRegularFilesAreMarked) {
    WorkDir dir;
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    ASSERT_EQ(rt::open(kTable, rt::named_file("pipe", rt::OpenStatus::Old)), 0);
    EXPECT_EQ(rt::mark_table(kTable), 0);
    EXPECT_EQ(rt::mark_listing(kTable), 0);
    EXPECT_EQ(rt::mark_table(kOther), 0);  // a unit that is not open
    EXPECT_TRUE(rt::run_outputs_internal::put_tables_in_place().empty());
    rt::reset_units();
}

// ---- Interrupts ----

struct InterruptRow {
    const char* name;
    int signal;
    bool to_other_thread;             // sent to a thread of the run that is not the main one
    bool hidden_temporaries = false;  // tables in hidden temporary files, as without O_TMPFILE
};

const InterruptRow kInterrupts[] = {
    {"SIGINT", SIGINT, false},
    {"SIGTERM", SIGTERM, false},
    {"SIGHUP", SIGHUP, false},
    {"SIGTERM_to_another_thread", SIGTERM, true},
    {"SIGINT_hidden_temporaries", SIGINT, false, true},
};

// The entries of the current folder whose names begin with a point.
std::vector<std::string> hidden_entries(const WorkDir& dir) {
    std::vector<std::string> hidden;
    for (const std::string& name : dir.entries())
        if (name[0] == '.') hidden.push_back(name);
    return hidden;
}

class InterruptedRun : public ::testing::Test {
protected:
    // Starts a child that runs a program whose body writes its outputs out, then, once it has
    // made the file "ready" (holding the id of a second thread of its own), waits to be
    // interrupted. Its screen goes to the file "screen". `before` runs in the child first.
    pid_t start(const std::function<void()>& before = {}) {
        const pid_t pid = ::fork();
        if (pid != 0) return pid;
        const int screen = ::open("screen", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(screen, STDOUT_FILENO);
        if (before) before();
        char a0[] = "prog";
        char* argv[] = {a0, nullptr};
        rt::run_program(1, argv, [] {
            write_outputs();
            for (int unit : {kTable, kListing}) ASSERT_EQ(rt::flush(unit), 0);
            std::atomic<pid_t> tid{0};
            std::thread other([&] {
                tid = static_cast<pid_t>(::syscall(SYS_gettid));
                for (;;) ::pause();
            });
            while (tid == 0) std::this_thread::yield();
            rt::write_record(rt::SCREEN, " waiting");
            std::fflush(stdout);
            const std::string id = std::to_string(tid.load()) + "\n";
            const int ready = ::open("ready.part", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            (void)!::write(ready, id.data(), id.size());
            ::close(ready);
            ::rename("ready.part", "ready");
            for (;;) ::pause();
        });
        ::_exit(99);  // the run never ends by itself
    }

    // Whether the child made `file`; false when it ends first (its status in `status`) or has
    // not made it within a minute (it is then killed).
    static bool wait_for_file(pid_t pid, const char* file, int& status) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < deadline) {
            if (rt::file_exists(file)) return true;
            if (::waitpid(pid, &status, WNOHANG) == pid) return false;
            ::usleep(2000);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return false;
    }

    // The id of the child's second thread, once it is waiting; 0 when it ends first or has not
    // come to that within a minute.
    static pid_t wait_until_ready(pid_t pid) {
        int status = 0;
        return wait_for_file(pid, "ready", status) ? static_cast<pid_t>(std::stol(read_file("ready"))) : 0;
    }

    static int wait_for(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }

    WorkDir dir;
};

class Interrupts : public InterruptedRun, public ::testing::WithParamInterface<InterruptRow> {};

TEST_P(Interrupts, LeaveTheTablesEmptyMarkTheListingAndEndByTheSignal) {
    const InterruptRow& c = GetParam();
    const pid_t pid =
        c.hidden_temporaries ? start([] { rt::run_outputs_internal::set_unnamed_temporaries(false); }) : start();
    ASSERT_GT(pid, 0);
    const pid_t other = wait_until_ready(pid);
    ASSERT_NE(other, 0) << "the run did not come to its wait";
    // Written out before the interrupt, to its temporary file: the named file is as the start
    // of the run left it.
    ASSERT_EQ(read_file("open.tab"), "");
    ASSERT_EQ(hidden_entries(dir).size(), c.hidden_temporaries ? 2u : 0u);
    if (c.to_other_thread)
        ASSERT_EQ(::syscall(SYS_tgkill, pid, other, c.signal), 0);
    else
        ASSERT_EQ(::kill(pid, c.signal), 0);
    const int status = wait_for(pid);

    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_EQ(read_file("closed.tab"), "");
    EXPECT_EQ(read_file("open.tab"), "");
    EXPECT_TRUE(hidden_entries(dir).empty());
    const std::string signal = std::string(c.name).substr(0, std::string(c.name).find('_'));
    EXPECT_EQ(read_file("run.lst"), " listing\n\n *** RUN INTERRUPTED (" + signal +
                                        "): the run stopped before its end; this listing is not complete\n");
    EXPECT_EQ(read_file("screen"), " waiting\n\n *** RUN INTERRUPTED (" + signal +
                                       "): the run stopped before its end; the tables it had opened are emptied\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupts, ::testing::ValuesIn(kInterrupts),
                         [](const auto& info) { return std::string(info.param.name); });

// Makes the file "delivered" (async-signal-safe).
extern "C" void note_delivery(int) { ::close(::open("delivered", O_WRONLY | O_CREAT, 0644)); }

// A signal that the run was started to ignore (SIGHUP under nohup) stays ignored.
TEST_F(InterruptedRun, AnIgnoredSignalStaysIgnored) {
    const pid_t pid = start([] {
        ::signal(SIGHUP, SIG_IGN);
        ::signal(SIGUSR1, note_delivery);
    });
    ASSERT_GT(pid, 0);
    ASSERT_NE(wait_until_ready(pid), 0) << "the run did not come to its wait";
    ASSERT_EQ(::kill(pid, SIGHUP), 0);
    // Pending together, the lower signal comes first: once SIGUSR1 is noted, SIGHUP is past.
    ASSERT_EQ(::kill(pid, SIGUSR1), 0);
    int status = 0;
    EXPECT_TRUE(wait_for_file(pid, "delivered", status))
        << "the run ended on an ignored SIGHUP, by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(read_file("open.tab"), "");  // still in its temporary file
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    status = wait_for(pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(read_file("open.tab"), "");
}

// A screen that cannot take the interrupt's line (a pipe whose reader has stalled, full, the
// run blocked writing to it) goes without it: the run still ends by the signal, its tables
// emptied and its listing marked.
TEST_F(InterruptedRun, EndsAlsoWhenTheScreenCannotTakeItsLine) {
    int screen[2];
    ASSERT_EQ(::pipe(screen), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(screen[1], STDOUT_FILENO);
        ::close(screen[0]);
        ::close(screen[1]);
        char a0[] = "prog";
        char* argv[] = {a0, nullptr};
        rt::run_program(1, argv, [] {
            write_outputs();
            for (int unit : {kTable, kListing}) ASSERT_EQ(rt::flush(unit), 0);
            for (;;) {
                (void)rt::write_record(rt::SCREEN, std::string(100, 's'));
                std::fflush(stdout);
            }
        });
        ::_exit(99);  // the run never ends by itself
    }
    ::close(screen[1]);
    // A writer of the pipe of its own (its own open file, not blocking): once the run has
    // written its listing, and so goes on only writing to the screen, and a page of this writer
    // can not go in, the pipe is full and the run blocked on it.
    const int probe = ::open(("/proc/self/fd/" + std::to_string(screen[0])).c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(probe, 0);
    const std::string page(4096, 'p');
    const auto full = [&] { return ::write(probe, page.data(), page.size()) < 0 && errno == EAGAIN; };
    int status = 0;
    const auto until = [&](const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (done()) return true;
            ::usleep(2000);
        }
        return false;
    };
    const bool blocked = until(
        [&] { return (read_file("run.lst") == " listing\n" && full()) || ::waitpid(pid, &status, WNOHANG) == pid; },
        std::chrono::minutes(1));
    ::close(probe);
    ASSERT_TRUE(blocked) << "the screen did not fill";
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    const bool ended = until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(20));
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(screen[0]);
    ASSERT_TRUE(ended) << "the run did not end on SIGTERM";
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(read_file("closed.tab"), "");
    EXPECT_EQ(read_file("open.tab"), "");
    EXPECT_TRUE(hidden_entries(dir).empty());
    EXPECT_EQ(
        read_file("run.lst"),
        " listing\n\n *** RUN INTERRUPTED (SIGTERM): the run stopped before its end; this listing is not complete\n");
}

// ---- Tables put in place ----

// Temporary files of the tables without O_TMPFILE, for as long as it lives.
class HiddenTemporaries {
public:
    explicit HiddenTemporaries(bool on) { rt::run_outputs_internal::set_unnamed_temporaries(!on); }
    ~HiddenTemporaries() { rt::run_outputs_internal::set_unnamed_temporaries(true); }
    HiddenTemporaries(const HiddenTemporaries&) = delete;
    HiddenTemporaries& operator=(const HiddenTemporaries&) = delete;
};

// Unnamed temporary files of the tables that cannot be named (as without /proc on an older
// kernel), for as long as it lives.
class NamingFails {
public:
    explicit NamingFails(bool on) { rt::run_outputs_internal::set_naming_fails(on); }
    ~NamingFails() { rt::run_outputs_internal::set_naming_fails(false); }
    NamingFails(const NamingFails&) = delete;
    NamingFails& operator=(const NamingFails&) = delete;
};

mode_t mode_of(const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

struct PlacementRow {
    const char* name;
    const char* table;             // the name the run opens
    std::function<void()> before;  // makes the folder as the run finds it
    std::function<void()> check;   // after the run
    bool hidden_temporaries = false;
    bool naming_fails = false;  // the unnamed temporary file cannot be named: its content is copied
};

const PlacementRow kPlacements[] = {
    {"new_file", "new.tab", [] {}, [] { EXPECT_EQ(mode_of("new.tab"), 0640u); }},
    {"new_file_hidden_temporary", "new.tab", [] {}, [] { EXPECT_EQ(mode_of("new.tab"), 0640u); }, true},
    {"mode_kept", "kept.tab",
     [] {
         rt::testing::write_file("kept.tab", "an earlier table\n");
         ASSERT_EQ(::chmod("kept.tab", 0604), 0);
     },
     [] { EXPECT_EQ(mode_of("kept.tab"), 0604u); }},
    {"mode_kept_hidden_temporary", "kept.tab",
     [] {
         rt::testing::write_file("kept.tab", "an earlier table\n");
         ASSERT_EQ(::chmod("kept.tab", 0604), 0);
     },
     [] { EXPECT_EQ(mode_of("kept.tab"), 0604u); }, true},
    {"new_file_naming_fails", "new.tab", [] {}, [] { EXPECT_EQ(mode_of("new.tab"), 0640u); }, false, true},
    {"mode_kept_naming_fails", "kept.tab",
     [] {
         rt::testing::write_file("kept.tab", "an earlier table\n");
         ASSERT_EQ(::chmod("kept.tab", 0604), 0);
     },
     [] { EXPECT_EQ(mode_of("kept.tab"), 0604u); }, false, true},
    // The link keeps pointing where it did; its target, in another folder, gets the table.
    {"symbolic_link", "link.tab",
     [] {
         ASSERT_EQ(::mkdir("elsewhere", 0755), 0);
         rt::testing::write_file("elsewhere/target.tab", "an earlier table\n");
         ASSERT_EQ(::symlink("elsewhere/target.tab", "link.tab"), 0);
     },
     [] {
         std::error_code error;
         EXPECT_EQ(std::filesystem::read_symlink("link.tab", error), "elsewhere/target.tab");
         EXPECT_EQ(read_file("elsewhere/target.tab"), " a record\n");
         for (const auto& entry : std::filesystem::directory_iterator("elsewhere"))
             EXPECT_EQ(entry.path().filename(), "target.tab");
     }},
    // Not a regular file: written directly, nothing put in place.
    {"dev_null", "/dev/null", [] {}, [] { EXPECT_TRUE(std::filesystem::is_character_file("/dev/null")); }},
};

class TablePlacement : public ::testing::TestWithParam<PlacementRow> {
protected:
    WorkDir dir;
};

TEST_P(TablePlacement, TheTableIsInPlaceOnlyAtTheNormalEnd) {
    const PlacementRow& c = GetParam();
    c.before();
    const HiddenTemporaries hidden(c.hidden_temporaries);
    const NamingFails naming(c.naming_fails);
    const mode_t mask = ::umask(027);
    std::string screen;
    std::string during;
    const int status = run(
        [&] {
            write_table(kTable, c.table, " a record");
            ASSERT_EQ(rt::flush(kTable), 0);
            during = read_file(c.table);
            rt::finish_run();
        },
        screen);
    ::umask(mask);
    ASSERT_EQ(status, rt::EXIT_NORMAL) << screen;
    if (std::string(c.table) != "/dev/null") {
        EXPECT_EQ(during, "");  // as the start of the run left it, until the end
        EXPECT_EQ(read_file(c.table), " a record\n");
    }
    c.check();
    EXPECT_TRUE(hidden_entries(dir).empty());
}

INSTANTIATE_TEST_SUITE_P(Tables, TablePlacement, ::testing::ValuesIn(kPlacements),
                         [](const auto& info) { return std::string(info.param.name); });

// The hidden entries of the folder of `dir` while a run writes the table "later.tab"; -1 when
// the run does not end normally.
int hidden_while_writing_a_table(const WorkDir& dir) {
    std::string screen;
    int hidden_during = -1;
    const int status = run(
        [&] {
            write_table(kTable, "later.tab", " later");
            hidden_during = static_cast<int>(hidden_entries(dir).size());
        },
        screen);
    return status == rt::EXIT_NORMAL && read_file("later.tab") == " later\n" ? hidden_during : -1;
}

// Once an unnamed file could not be named, the later tables take hidden temporary files from
// the start.
TEST(RunOutputs, OnceNamingFailsLaterTablesAreHiddenFromTheStart) {
    WorkDir dir;
    const NamingFails naming(true);
    std::string screen;
    ASSERT_EQ(run([] { write_table(kTable, "first.tab", " first"); }, screen), rt::EXIT_NORMAL) << screen;
    EXPECT_EQ(hidden_while_writing_a_table(dir), 1);
    EXPECT_TRUE(hidden_entries(dir).empty());
}

// A table that cannot be named because its folder is gone says nothing of the naming: the
// later tables still take unnamed temporary files.
TEST(RunOutputs, AFolderGoneKeepsUnnamedTemporaries) {
    WorkDir dir;
    ASSERT_EQ(::mkdir("gone", 0755), 0);
    std::string screen;
    ASSERT_EQ(run(
                  [] {
                      write_table(kTable, "gone/lost.tab", " lost");
                      std::filesystem::remove_all("gone");
                  },
                  screen),
              rt::EXIT_ERROR);
    EXPECT_EQ(hidden_while_writing_a_table(dir), 0);
}

// An interrupt at the instant a hidden temporary file gets its name finds the handler told of
// it: no hidden file is left, whether the file is made so, is an unnamed one named at the end,
// or the copy of one that cannot be named.
struct HiddenNameRow {
    const char* name;
    bool hidden_temporaries;
    bool naming_fails;
};

void PrintTo(const HiddenNameRow& row, std::ostream* os) { *os << row.name; }

class InterruptAsAHiddenFileIsNamed : public InterruptedRun, public ::testing::WithParamInterface<HiddenNameRow> {};

TEST_P(InterruptAsAHiddenFileIsNamed, LeavesNoHiddenFile) {
    const HiddenNameRow& c = GetParam();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int screen = ::open("screen", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(screen, STDOUT_FILENO);
        rt::run_outputs_internal::set_unnamed_temporaries(!c.hidden_temporaries);
        rt::run_outputs_internal::set_naming_fails(c.naming_fails);
        rt::run_outputs_internal::set_hidden_name_hook([] { ::raise(SIGTERM); });
        char a0[] = "prog";
        char* argv[] = {a0, nullptr};
        rt::run_program(1, argv, [] {
            write_outputs();
            rt::finish_run();
        });
        ::_exit(99);  // not reached: SIGTERM ends it
    }
    const int status = wait_for(pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(hidden_entries(dir).empty());
    EXPECT_EQ(read_file("closed.tab"), "");
    EXPECT_NE(read_file("screen").find("INTERRUPTED (SIGTERM)"), std::string::npos) << read_file("screen");
}

INSTANTIATE_TEST_SUITE_P(RunOutputs, InterruptAsAHiddenFileIsNamed,
                         ::testing::Values(HiddenNameRow{"made_hidden", true, false},
                                           HiddenNameRow{"named_at_the_end", false, false},
                                           HiddenNameRow{"copied_at_the_end", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A table that cannot be put in place (its folder removed during the run) is an error stop
// naming it, on the screen and in the listing; the other table of the run is not put in place
// either, or is emptied again when it was put there first, and no temporary file is left.
struct NotPlacedRow {
    const char* name;
    bool hidden_temporaries;
    bool kept_first;  // the table that can be put in place is marked before the other
};

class TableNotPlaced : public ::testing::TestWithParam<NotPlacedRow> {
protected:
    WorkDir dir;
};

TEST_P(TableNotPlaced, IsAnErrorStopNamingIt) {
    const NotPlacedRow& c = GetParam();
    const HiddenTemporaries hidden(c.hidden_temporaries);
    ASSERT_EQ(::mkdir("gone", 0755), 0);
    std::string screen;
    bool stopped_there = true;
    const int status = run(
        [&] {
            open_replaced(kListing, "run.lst");
            ASSERT_EQ(rt::mark_listing(kListing), 0);
            if (c.kept_first) write_table(kOther, "kept.tab", " kept");
            write_table(kTable, "gone/lost.tab", " lost");
            if (!c.kept_first) write_table(kOther, "kept.tab", " kept");
            std::filesystem::remove_all("gone");
            rt::finish_run();
            stopped_there = false;
        },
        screen);
    EXPECT_EQ(status, rt::EXIT_ERROR);
    EXPECT_TRUE(stopped_there);
    EXPECT_EQ(screen.find(" *** I/O ERROR (file \"gone/lost.tab\"): the table "), 0u) << screen;
    EXPECT_EQ(read_file("run.lst"), screen);
    EXPECT_FALSE(std::filesystem::exists("gone"));
    EXPECT_EQ(read_file("kept.tab"), "");
    EXPECT_TRUE(hidden_entries(dir).empty());
}

const NotPlacedRow kNotPlaced[] = {
    {"unnamed", false, false},
    {"hidden", true, false},
    {"unnamed_kept_first", false, true},
    {"hidden_kept_first", true, true},
};

INSTANTIATE_TEST_SUITE_P(Temporaries, TableNotPlaced, ::testing::ValuesIn(kNotPlaced),
                         [](const auto& info) { return std::string(info.param.name); });

// An error stop gives up hidden temporary files too: the folder holds no more than the run's
// start left.
TEST(RunOutputs, AnErrorStopLeavesNoHiddenTemporaryFile) {
    WorkDir dir;
    const HiddenTemporaries hidden(true);
    std::string screen;
    bool hidden_during = false;
    const int status = run(
        [&] {
            write_outputs();
            hidden_during = hidden_entries(dir).size() == 2;
            rt::stop(rt::EXIT_ERROR);
        },
        screen);
    EXPECT_EQ(status, rt::EXIT_ERROR);
    EXPECT_TRUE(hidden_during);
    EXPECT_TRUE(hidden_entries(dir).empty());
    EXPECT_EQ(read_file("open.tab"), "");
    EXPECT_EQ(read_file("closed.tab"), "");
}

// A signal at the normal end: raised after a step of the end, before the run is final (every
// step done), it empties the tables and marks the listing, also once the listing is closed;
// raised once the run is final, or once run_program has disarmed the interrupts (before its
// last flush of the screen), it ends the process by its default action, leaving the tables
// whole and the listing without an interrupt line.
struct LateSignalCase {
    const char* name;
    std::optional<rt::run_outputs_internal::EndStep> step;  // none: once the interrupts are disarmed
    bool interrupted;                                       // the tables emptied and the interrupt lines written
    bool memory_table_first = false;                        // a table in memory marked before those on disk
};

class LateSignal : public ::testing::TestWithParam<LateSignalCase> {};

TEST_P(LateSignal, EndsTheProcessAsTheEndReachedAllows) {
    WorkDir dir;
    const LateSignalCase& c = GetParam();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int screen = ::open("screen", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(screen, STDOUT_FILENO);
        if (c.step) {
            rt::run_outputs_internal::set_end_step_hook([step = *c.step](rt::run_outputs_internal::EndStep reached) {
                if (reached == step) ::raise(SIGINT);
            });
        } else {
            rt::run_outputs_internal::set_after_disarm_hook([] { ::raise(SIGINT); });
        }
        char a0[] = "prog";
        char* argv[] = {a0, nullptr};
        rt::run_program(1, argv, [memory_table_first = c.memory_table_first] {
            if (memory_table_first) {
                rt::use_memory_files(true);
                open_replaced(14, "memory.tab");
                ASSERT_EQ(rt::mark_table(14), 0);
                rt::use_memory_files(false);
            }
            write_outputs();
            rt::finish_run([] { ASSERT_EQ(rt::write_record(kListing, " end"), 0); });
        });
        ::_exit(99);  // not reached: SIGINT ends it
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(read_file("closed.tab"), c.interrupted ? "" : " closed table\n");
    EXPECT_EQ(read_file("open.tab"), c.interrupted ? "" : " open table\n");
    // The end is in the listing's file once the listing is written out.
    const bool end_written = !c.step || *c.step >= rt::run_outputs_internal::EndStep::ListingClosed;
    EXPECT_EQ(read_file("run.lst"),
              std::string(" listing\n") + (end_written ? " end\n" : "") +
                  (c.interrupted ? "\n *** RUN INTERRUPTED (SIGINT): the run stopped before its end; this "
                                   "listing is not complete\n"
                                 : ""));
    EXPECT_EQ(read_file("screen").find("INTERRUPTED") != std::string::npos, c.interrupted) << read_file("screen");
}

using EndStep = rt::run_outputs_internal::EndStep;

INSTANTIATE_TEST_SUITE_P(RunOutputs, LateSignal,
                         ::testing::Values(LateSignalCase{"once_the_tables_are_in_place", EndStep::TablesPlaced, true},
                                           LateSignalCase{"once_the_tables_are_in_place_after_a_table_in_memory",
                                                          EndStep::TablesPlaced, true, true},
                                           LateSignalCase{"once_the_end_is_written", EndStep::EndWritten, true},
                                           // The screen is still to be written out: the end may still fail.
                                           LateSignalCase{"once_the_listing_is_closed", EndStep::ListingClosed, true},
                                           LateSignalCase{"once_the_run_is_final", EndStep::Final, false},
                                           LateSignalCase{"once_the_run_has_disarmed", std::nullopt, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The last of the screen (here the line of a table that run_program cannot put in place) is
// written out while a pipe closed by its reader is still a failure: the run fails with status 1
// instead of being killed by SIGPIPE.
TEST(RunOutputs, TheLastFlushOfAClosedScreenIsAFailure) {
    WorkDir dir;
    int screen[2];
    ASSERT_EQ(::pipe(screen), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(screen[0]);
        ::dup2(screen[1], STDOUT_FILENO);
        const int errors = ::open("errors", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(errors, STDERR_FILENO);
        char a0[] = "prog";
        char* argv[] = {a0, nullptr};
        ::_exit(rt::run_program(1, argv, [] {
            ASSERT_EQ(::mkdir("gone", 0755), 0);
            write_table(kTable, "gone/lost.tab", " lost");
            std::filesystem::remove_all("gone");
        }));
    }
    ::close(screen[0]);
    ::close(screen[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), rt::EXIT_ERROR);
    EXPECT_NE(read_file("errors").find("file \"stdout\""), std::string::npos);
}

// A table closed for deletion is given up: its file is deleted, nothing put in its place. One
// closed and kept is put in place.
struct ClosedTableRow {
    const char* name;
    rt::CloseStatus status;
    bool exists;
};

class ClosedTable : public ::testing::TestWithParam<ClosedTableRow> {
protected:
    WorkDir dir;
};

TEST_P(ClosedTable, IsPlacedOnlyWhenKept) {
    const ClosedTableRow& c = GetParam();
    std::string screen;
    const int status = run(
        [&] {
            write_table(kTable, "closed.tab", " a record");
            ASSERT_EQ(rt::close(kTable, c.status), 0);
        },
        screen);
    ASSERT_EQ(status, rt::EXIT_NORMAL) << screen;
    EXPECT_EQ(std::filesystem::exists("closed.tab"), c.exists);
    if (c.exists) {
        EXPECT_EQ(read_file("closed.tab"), " a record\n");
    }
    EXPECT_TRUE(hidden_entries(dir).empty());
}

INSTANTIATE_TEST_SUITE_P(RunOutputs, ClosedTable,
                         ::testing::Values(ClosedTableRow{"kept", rt::CloseStatus::Keep, true},
                                           ClosedTableRow{"deleted", rt::CloseStatus::Delete, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A failure told on the screen comes after every record the listing had before it: the
// listing is written out first, and then given the same line.
struct FailureLineRow {
    const char* name;
    std::function<void()> fail;  // ends by an error stop
};

const FailureLineRow kFailureLines[] = {
    {"io_failure", [] { rt::io_failure(kOther, rt::IOERR_GENERAL); }},
    {"check_output_or_stop",
     [] {
         ASSERT_EQ(rt::open(kOther, rt::named_file("/dev/full", rt::OpenStatus::Old)), 0);
         ASSERT_EQ(rt::write_record(kOther, " lost"), 0);
         rt::check_output_or_stop();
     }},
};

class FailureLine : public ::testing::TestWithParam<FailureLineRow> {
protected:
    WorkDir dir;
};

TEST_P(FailureLine, ComesAfterTheListing) {
    std::string screen;
    rt::set_screen_capture(&screen);
    open_replaced(kListing, "run.lst");
    ASSERT_EQ(rt::mark_listing(kListing), 0);
    ASSERT_EQ(rt::write_record(kListing, " listing"), 0);
    bool stopped = false;
    try {
        GetParam().fail();
    } catch (const rt::StopRequest&) {
        stopped = true;
    }
    EXPECT_TRUE(stopped);
    EXPECT_EQ(screen.find(" *** I/O ERROR"), 0u) << screen;
    (void)rt::close(kListing);
    EXPECT_EQ(read_file("run.lst"), " listing\n" + screen);
    rt::set_screen_capture(nullptr);
    rt::reset_units();
}

INSTANTIATE_TEST_SUITE_P(RunOutputs, FailureLine, ::testing::ValuesIn(kFailureLines),
                         [](const auto& info) { return std::string(info.param.name); });

// A failure told in the listing as well: the same line there and on the screen, and it names
// the unit that failed also when the listing itself cannot be written (a full disk).
struct ToldInTheListingRow {
    const char* name;
    const char* listing;  // file of the listing
};

class FailureToldInTheListing : public ::testing::TestWithParam<ToldInTheListingRow> {
protected:
    WorkDir dir;
};

TEST_P(FailureToldInTheListing, NamesTheUnitThatFailed) {
    std::string screen;
    rt::set_screen_capture(&screen);
    ASSERT_EQ(rt::open(kListing, rt::named_file(GetParam().listing, rt::OpenStatus::Unknown)), 0);
    ASSERT_EQ(rt::mark_listing(kListing), 0);
    open_replaced(kOther, "other.txt");
    ASSERT_EQ(rt::close(kOther), 0);
    std::string record;
    const int status = rt::read_record(kOther, record);
    ASSERT_GT(status, 0);
    bool stopped = false;
    try {
        rt::io_failure(kOther, status);
    } catch (const rt::StopRequest&) {
        stopped = true;
    }
    EXPECT_TRUE(stopped);
    rt::set_screen_capture(nullptr);
    EXPECT_NE(screen.find(" *** I/O ERROR (unit 13"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("/dev/full"), std::string::npos) << screen;
    if (std::string(GetParam().listing) == "run.lst") {
        (void)rt::close(kListing);
        EXPECT_EQ(read_file("run.lst"), screen.substr(screen.find(" *** I/O ERROR")));
    }
    rt::reset_units();
}

INSTANTIATE_TEST_SUITE_P(RunOutputs, FailureToldInTheListing,
                         ::testing::Values(ToldInTheListingRow{"listing", "run.lst"},
                                           ToldInTheListingRow{"listing_on_a_full_disk", "/dev/full"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The report of an error stop ----

// From the start of a stop's report to the stop, the screen's records go to the listing too:
// those the listing was given since the screen's last record are not given again (empty lines
// always are), and none goes there when the listing is what failed, outside a report or after
// the stop.
struct StopReportRow {
    const char* name;
    std::vector<std::string> listing;  // records of the listing before the report
    bool report;                       // a report is begun
    int failed_unit;                   // the unit whose failure it tells
    bool stopped;                      // the stop comes before the screen's records
    std::vector<std::string> screen;   // records of the screen
    std::string expected;              // the listing at the end
};

const StopReportRow kStopReports[] = {
    {"new_lines", {" listing"}, true, -1, false, {" a message", " more"}, " listing\n a message\n more\n"},
    {"lines_the_listing_holds",
     {" listing", " a message"},
     true,
     -1,
     false,
     {" a message", " more"},
     " listing\n a message\n more\n"},
    {"empty_lines", {" listing", ""}, true, -1, false, {"", " a message"}, " listing\n\n\n a message\n"},
    {"failure_of_another_unit", {" listing"}, true, kOther, false, {" a message"}, " listing\n a message\n"},
    {"failure_of_the_listing", {" listing"}, true, kListing, false, {" a message"}, " listing\n"},
    {"no_report", {" listing"}, false, -1, false, {" a message"}, " listing\n"},
    {"after_the_stop", {" listing"}, true, -1, true, {" a message"}, " listing\n"},
};

class StopReport : public ::testing::TestWithParam<StopReportRow> {
protected:
    WorkDir dir;
};

TEST_P(StopReport, GivesTheListingTheScreensLines) {
    const StopReportRow& c = GetParam();
    std::string screen;
    rt::set_screen_capture(&screen);
    open_replaced(kListing, "run.lst");
    ASSERT_EQ(rt::mark_listing(kListing), 0);
    for (const std::string& record : c.listing) ASSERT_EQ(rt::write_record(kListing, record), 0);
    if (c.report) rt::begin_stop_report(c.failed_unit);
    if (c.stopped) {
        EXPECT_THROW(rt::stop(rt::EXIT_ERROR), rt::StopRequest);
    }
    for (const std::string& record : c.screen) ASSERT_EQ(rt::write_record(rt::SCREEN, record), 0);
    ASSERT_EQ(rt::close(kListing), 0);
    rt::set_screen_capture(nullptr);
    EXPECT_EQ(read_file("run.lst"), c.expected);
    rt::reset_units();
}

INSTANTIATE_TEST_SUITE_P(RunOutputs, StopReport, ::testing::ValuesIn(kStopReports),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The normal end of a run with a listing ----

// Its end is written once every table is in place; a failure once it is written ends the run
// with the error status, the tables empty, and the listing either ending with a line that says
// so or (when the listing is what failed) not holding the end.
struct ListingEndRow {
    const char* name;
    const char* listing;              // its file
    std::function<void()> write_end;  // writes the end
    int status;
    std::string listing_start;  // what the listing begins with (a regular file)
    std::string listing_end;    // what it ends with
};

const ListingEndRow kListingEnds[] = {
    {"normal", "run.lst", [] { ASSERT_EQ(rt::write_record(kListing, " end"), 0); }, rt::EXIT_NORMAL, " listing\n end\n",
     " listing\n end\n"},
    {"stop_in_the_end", "run.lst",
     [] {
         ASSERT_EQ(rt::write_record(kListing, " end"), 0);
         rt::io_failure(kOther, rt::IOERR_GENERAL);
     },
     rt::EXIT_ERROR, " listing\n end\n *** I/O ERROR (unit 13", "the tables it had opened are emptied\n"},
    {"listing_on_a_full_disk", "/dev/full", [] { ASSERT_EQ(rt::write_record(kListing, " end"), 0); }, rt::EXIT_ERROR,
     "", ""},
    // A file the end itself opens is closed and checked with the listing.
    {"output_failure_in_the_end", "run.lst",
     [] {
         ASSERT_EQ(rt::write_record(kListing, " end"), 0);
         ASSERT_EQ(rt::open(14, rt::named_file("/dev/full", rt::OpenStatus::Old)), 0);
         ASSERT_EQ(rt::write_record(14, " lost"), 0);
     },
     rt::EXIT_ERROR, " listing\n end\n\n *** RUN FAILED AT ITS END (unit 14, file \"/dev/full\": write failed: ",
     "the tables it had opened are emptied\n"},
};

class ListingEnd : public ::testing::TestWithParam<ListingEndRow> {
protected:
    WorkDir dir;
};

TEST_P(ListingEnd, ComesAfterTheTablesAndSaysWhenItFailed) {
    const ListingEndRow& c = GetParam();
    std::string screen;
    std::string tables_at_the_end;
    const int status = run(
        [&] {
            write_table(kTable, "open.tab", " open table");
            open_replaced(kListing, c.listing);
            ASSERT_EQ(rt::mark_listing(kListing), 0);
            if (std::string(c.listing) == "run.lst") {
                ASSERT_EQ(rt::write_record(kListing, " listing"), 0);
            }
            open_replaced(kOther, "other.txt");
            rt::finish_run([&] {
                tables_at_the_end = read_file("open.tab");
                c.write_end();
            });
            EXPECT_FALSE(rt::unit_is_open(kListing));
        },
        screen);
    EXPECT_EQ(status, c.status) << screen;
    EXPECT_EQ(tables_at_the_end, " open table\n");
    EXPECT_EQ(read_file("open.tab"), c.status == rt::EXIT_NORMAL ? " open table\n" : "");
    if (c.status != rt::EXIT_NORMAL) {
        EXPECT_NE(screen.find("\n *** RUN FAILED AT ITS END ("), std::string::npos) << screen;
    }
    if (std::string(c.listing) == "run.lst") {
        const std::string listing = read_file("run.lst");
        EXPECT_TRUE(listing.starts_with(c.listing_start)) << listing;
        EXPECT_TRUE(listing.ends_with(c.listing_end)) << listing;
    }
}

INSTANTIATE_TEST_SUITE_P(RunOutputs, ListingEnd, ::testing::ValuesIn(kListingEnds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace run_outputs_test
