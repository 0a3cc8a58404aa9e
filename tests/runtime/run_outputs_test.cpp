// The tables and the listing of a run that does not end normally: an error end empties the
// tables, an interrupt empties them, ends the listing with a line saying so, and ends the
// process by the signal.
#include "runtime/run_outputs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

// Two tables (one closed again, its records written out, the other still open with records
// in its buffer), a listing and a file that is neither, each with a record.
void write_outputs() {
    open_replaced(kClosedTable, "closed.tab");
    ASSERT_EQ(rt::mark_table(kClosedTable), 0);
    ASSERT_EQ(rt::write_record(kClosedTable, " closed table"), 0);
    ASSERT_EQ(rt::close(kClosedTable), 0);
    open_replaced(kTable, "open.tab");
    ASSERT_EQ(rt::mark_table(kTable), 0);
    ASSERT_EQ(rt::write_record(kTable, " open table"), 0);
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
    // The listing and the other file are as written, whatever the end.
    EXPECT_EQ(read_file("run.lst"), " listing\n");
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

// A pipe or a device is not emptied: nothing is kept for it.
TEST(RunOutputs, OnlyRegularFilesAreMarked) {
    WorkDir dir;
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    ASSERT_EQ(rt::open(kTable, rt::named_file("pipe", rt::OpenStatus::Old)), 0);
    EXPECT_EQ(rt::mark_table(kTable), 0);
    EXPECT_EQ(rt::mark_listing(kTable), 0);
    EXPECT_EQ(rt::mark_table(kOther), 0);  // a unit that is not open
    EXPECT_TRUE(rt::empty_tables().empty());
    rt::reset_units();
}

// ---- Interrupts ----

struct InterruptRow {
    const char* name;
    int signal;
    bool to_other_thread;  // sent to a thread of the run that is not the main one
};

const InterruptRow kInterrupts[] = {
    {"SIGINT", SIGINT, false},
    {"SIGTERM", SIGTERM, false},
    {"SIGHUP", SIGHUP, false},
    {"SIGTERM_to_another_thread", SIGTERM, true},
};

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

    // The id of the child's second thread, once it is waiting; 0 when it ends first or has not
    // come to that within a minute (it is then killed).
    static pid_t wait_until_ready(pid_t pid) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < deadline) {
            if (rt::file_exists("ready")) return static_cast<pid_t>(std::stol(read_file("ready")));
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) return 0;
            ::usleep(2000);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return 0;
    }

    static int wait_for(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }

    WorkDir dir;
};

class Interrupts : public InterruptedRun, public ::testing::WithParamInterface<InterruptRow> {};

TEST_P(Interrupts, EmptyTheTablesMarkTheListingAndEndByTheSignal) {
    const InterruptRow& c = GetParam();
    const pid_t pid = start();
    ASSERT_GT(pid, 0);
    const pid_t other = wait_until_ready(pid);
    ASSERT_NE(other, 0) << "the run did not come to its wait";
    ASSERT_EQ(read_file("open.tab"), " open table\n");  // written out before the interrupt
    if (c.to_other_thread)
        ASSERT_EQ(::syscall(SYS_tgkill, pid, other, c.signal), 0);
    else
        ASSERT_EQ(::kill(pid, c.signal), 0);
    const int status = wait_for(pid);

    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_EQ(read_file("closed.tab"), "");
    EXPECT_EQ(read_file("open.tab"), "");
    const std::string signal = std::string(c.name).substr(0, std::string(c.name).find('_'));
    EXPECT_EQ(read_file("run.lst"), " listing\n\n *** RUN INTERRUPTED (" + signal +
                                        "): the run stopped before its end; this listing is not complete\n");
    EXPECT_EQ(read_file("screen"), " waiting\n\n *** RUN INTERRUPTED (" + signal +
                                       "): the run stopped before its end; the tables it had opened are emptied\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupts, ::testing::ValuesIn(kInterrupts),
                         [](const auto& info) { return std::string(info.param.name); });

// A signal that the run was started to ignore (SIGHUP under nohup) stays ignored.
TEST_F(InterruptedRun, AnIgnoredSignalStaysIgnored) {
    const pid_t pid = start([] { ::signal(SIGHUP, SIG_IGN); });
    ASSERT_GT(pid, 0);
    ASSERT_NE(wait_until_ready(pid), 0) << "the run did not come to its wait";
    ASSERT_EQ(::kill(pid, SIGHUP), 0);
    ::usleep(100000);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the run ended on an ignored SIGHUP";
    EXPECT_EQ(read_file("open.tab"), " open table\n");
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    status = wait_for(pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(read_file("open.tab"), "");
}

}  // namespace run_outputs_test
