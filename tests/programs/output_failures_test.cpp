// Whole runs of the three programs whose output cannot be written, runs that must not leave an
// earlier run's output in place, and runs that are interrupted.
//
// An output file made a link to /dev/full fails every write for lack of space: the run must
// end with exit status 1 and a message naming that file, and never announce a normal end. An
// output file that a run does not write is empty afterwards, and a failed zonetally run
// leaves its observation table empty. An interrupted run leaves its tables empty, says so on
// the screen and at the end of its listing, and ends by the signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "programs/program_testing.h"
#include "runtime/run_outputs_internal.h"
#include "runtime/run_outputs_testing_internal.h"
#include "runtime/stop.h"
#include "support/fit_case.h"
#include "support/module_resets.h"
#include "support/work_dir.h"
#include "torvale/torvale.h"

namespace output_failures_test {

using program_testing::Files;
using rt::testing::read_file;
using rt::testing::write_file;

// Five observations and one prior item, two estimated parameters.
const Files& fit() {
    static const Files files = program_testing::small_fit();
    return files;
}

Files with(Files files, const std::string& name, const std::string& content) {
    return program_testing::with(std::move(files), {{name, content}});
}

using program_testing::place;

// ---- Output on a full disk ----

struct FullDiskCase {
    std::string name;
    std::string exe;
    std::vector<std::string> args;
    Files inputs;
    std::string full_file;  // made a link to /dev/full
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDisk, TheRunStopsWithAnErrorNamingTheFile) {
    const FullDiskCase& c = GetParam();
    rt::testing::WorkDir dir;
    place(c.inputs);
    ASSERT_EQ(::symlink("/dev/full", c.full_file.c_str()), 0);

    const program_testing::RunResult result = program_testing::run(c.exe, c.args);

    EXPECT_EQ(result.exit_status, rt::EXIT_ERROR);
    EXPECT_NE(result.screen.find("file \"" + c.full_file + "\""), std::string::npos) << result.screen;
    EXPECT_NE(result.screen.find(std::strerror(ENOSPC)), std::string::npos) << result.screen;
    EXPECT_EQ(result.screen.find("Normal termination"), std::string::npos) << result.screen;
    // The tables the run wrote before its error stop (all of them, when the listing fails at
    // the end) are empty: none reads as complete.
    for (const char* table : {"fn._rc", "fn._rb", "fn._rd", "fn._rg", "fn._rdadv"}) {
        if (std::filesystem::is_regular_file(table)) {
            EXPECT_EQ(read_file(table).size(), 0u) << table;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, FullDisk,
                         ::testing::Values(FullDiskCase{"torvale_listing", TORVALE_EXE, {"fn"}, fit(), "fn.#torva"},
                                           FullDiskCase{"torvale_cooks_d", TORVALE_EXE, {"fn"}, fit(), "fn._rc"},
                                           FullDiskCase{"torvale_dfbetas", TORVALE_EXE, {"fn"}, fit(), "fn._rb"},
                                           // Closed by the random-number step itself, long before the end of the run.
                                           FullDiskCase{"torvale_random_numbers", TORVALE_EXE, {"fn"}, fit(), "fn._rd"},
                                           FullDiskCase{"torvale_error_file", TORVALE_EXE, {}, {}, "TORVALE.ERR"},
                                           FullDiskCase{"torvale_adv_listing",
                                                        TORVALE_ADV_EXE,
                                                        {"fn"},
                                                        with(fit(), "fn.tvadv", program_testing::FEW_SETS),
                                                        "fn.#torvaadv"},
                                           FullDiskCase{"torvale_adv_plot_table",
                                                        TORVALE_ADV_EXE,
                                                        {"fn"},
                                                        with(fit(), "fn.tvadv", program_testing::FEW_SETS),
                                                        "fn._rdadv"},
                                           FullDiskCase{
                                               "torvale_adv_error_file", TORVALE_ADV_EXE, {}, {}, "TORVALE_ADV.ERR"},
                                           FullDiskCase{"zonetally_lines",
                                                        ZONETALLY_CHILD_EXE,
                                                        {},
                                                        {{"QV518RKchildHA.zblst", program_testing::GHOST_NODES}},
                                                        "QV518RKchild.lines"},
                                           FullDiskCase{"zonetally_count",
                                                        ZONETALLY_CHILD_EXE,
                                                        {},
                                                        {{"QV518RKchildHA.zblst", program_testing::GHOST_NODES}},
                                                        "QV518RKchild.count"}),
                         [](const ::testing::TestParamInfo<FullDiskCase>& info) { return info.param.name; });

// The screen is an output too: a run whose standard output cannot be written fails, with
// the message on standard error.
TEST(FullDiskScreen, TheRunFailsWhenTheScreenCannotBeWritten) {
    rt::testing::WorkDir dir;
    place(fit());
    const int status = std::system((std::string(TORVALE_EXE) + " fn > /dev/full 2> errors.txt").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), rt::EXIT_ERROR);
    EXPECT_NE(read_file("errors.txt").find("file \"stdout\""), std::string::npos) << read_file("errors.txt");
}

// A screen that is a pipe nobody reads any more is an output failure as well: the run is not
// killed by SIGPIPE but fails, naming the screen on standard error, and puts no table in place.
struct ClosedScreenCase {
    std::string name;
    std::string exe;
    Files inputs;
    bool after_first_line;  // the reader goes away once it has read a line, else before the run
};

void PrintTo(const ClosedScreenCase& c, std::ostream* os) { *os << c.name; }

class ClosedScreen : public ::testing::TestWithParam<ClosedScreenCase> {};

TEST_P(ClosedScreen, TheRunFailsNamingTheScreen) {
    const ClosedScreenCase& c = GetParam();
    rt::testing::WorkDir dir;
    place(c.inputs);
    int screen[2];
    ASSERT_EQ(::pipe(screen), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int errors = ::open("errors.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(screen[1], STDOUT_FILENO);
        ::dup2(errors, STDERR_FILENO);
        ::close(screen[0]);
        ::execl(c.exe.c_str(), c.exe.c_str(), "fn", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(screen[1]);
    if (c.after_first_line) {
        char ch = 0;
        while (::read(screen[0], &ch, 1) == 1 && ch != '\n') {
        }
    }
    ::close(screen[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);

    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), rt::EXIT_ERROR);
    const std::string errors = read_file("errors.txt");
    EXPECT_NE(errors.find("file \"stdout\""), std::string::npos) << errors;
    for (const char* table : {"fn._rc", "fn._rb", "fn._rd", "fn._rg", "fn._rdadv"}) {
        if (std::filesystem::is_regular_file(table)) {
            EXPECT_EQ(read_file(table).size(), 0u) << table;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ClosedScreen,
    ::testing::Values(ClosedScreenCase{"torvale_closed_before_the_run", TORVALE_EXE, fit(), false},
                      // Its status lines come every 10000 sets while it simulates, far from its end.
                      ClosedScreenCase{"torvale_adv_closed_after_a_line", TORVALE_ADV_EXE,
                                       with(fit(), "fn.tvadv",
                                            "BEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=200000\n"
                                            "END TORVALE_ADV_CONTROL_DATA\n"),
                                       true}),
    [](const ::testing::TestParamInfo<ClosedScreenCase>& info) { return info.param.name; });

// A run started with standard input and error closed (`0<&- 2>&-`, a daemon): the closed
// descriptors are opened on /dev/null before any file is, so the lock of the listing (or of
// zonetally's lines file) does not take the free number 2, and every program runs as it would
// with them open.
struct ClosedStandardCase {
    std::string name;
    std::string exe;
    std::vector<std::string> args;
    Files inputs;
    std::vector<std::string> outputs;
};

void PrintTo(const ClosedStandardCase& c, std::ostream* os) { *os << c.name; }

bool close_input_and_error() { return ::close(STDIN_FILENO) == 0 && ::close(STDERR_FILENO) == 0; }

class ClosedStandardDescriptors : public ::testing::TestWithParam<ClosedStandardCase> {};

TEST_P(ClosedStandardDescriptors, TheRunEndsNormally) {
    const ClosedStandardCase& c = GetParam();
    rt::testing::WorkDir dir;
    place(c.inputs);
    EXPECT_EQ(program_testing::run(c.exe, c.args, close_input_and_error).exit_status, rt::EXIT_NORMAL);
    for (const std::string& output : c.outputs) EXPECT_NE(read_file(output), "") << output;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ClosedStandardDescriptors,
    ::testing::Values(ClosedStandardCase{"torvale", TORVALE_EXE, {"fn"}, fit(), {"fn.#torva", "fn._rc", "fn._rd"}},
                      ClosedStandardCase{
                          "torvale_2012", TORVALE_2012_EXE, {"fn"}, fit(), {"fn.#torva", "fn._rc", "fn._rd"}},
                      ClosedStandardCase{"torvale_adv",
                                         TORVALE_ADV_EXE,
                                         {"fn"},
                                         with(fit(), "fn.tvadv", program_testing::FEW_SETS),
                                         {"fn.#torvaadv", "fn._rdadv"}},
                      ClosedStandardCase{"zonetally",
                                         ZONETALLY_CHILD_EXE,
                                         {},
                                         {{"QV518RKchildHA.zblst", program_testing::GHOST_NODES}},
                                         {"QV518RKchild.lines", "QV518RKchild.count", "QV518RKchildHA._os"}}),
    [](const ::testing::TestParamInfo<ClosedStandardCase>& info) { return info.param.name; });

// A run started with standard error closed (`2>&-`) whose screen goes away while it writes its
// listing (a pipe closed by its reader): the lock of the listing would take the number 2, and
// the message for standard error would be written over the start of the listing.
TEST(ClosedStandardDescriptors, TheScreenMessageStaysOutOfTheListing) {
    rt::testing::WorkDir dir;
    place(with(fit(), "fn.tvadv", "BEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=200000\nEND TORVALE_ADV_CONTROL_DATA\n"));
    int screen[2];
    ASSERT_EQ(::pipe(screen), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(screen[1], STDOUT_FILENO);
        ::close(screen[0]);
        ::close(screen[1]);
        ::close(STDERR_FILENO);
        ::execl(TORVALE_ADV_EXE, TORVALE_ADV_EXE, "fn", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(screen[1]);
    // Its status lines come every 10000 sets while it simulates, its listing open, far from
    // its end: the screen goes once the first has come.
    std::string shown;
    char ch = 0;
    while (shown.find("COMPUTING SET") == std::string::npos && ::read(screen[0], &ch, 1) == 1) shown += ch;
    ::close(screen[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), rt::EXIT_ERROR);
    const std::string listing = read_file("fn.#torvaadv");
    ASSERT_FALSE(listing.empty());
    // The run's banner stands at its start, and the screen's failure once, as the stop's own
    // message at its end: nothing meant for standard error was written into it.
    const std::string banner = std::string(25, ' ') + "TORVALE_ADVANCED\n\n";
    EXPECT_EQ(listing.rfind(banner, 0), 0u) << listing.substr(0, 200);
    const std::string failure = " *** I/O ERROR (unit 6, file \"stdout\"): cannot write to standard output\n";
    EXPECT_TRUE(listing.ends_with(failure)) << listing.substr(listing.size() > 400 ? listing.size() - 400 : 0);
    EXPECT_EQ(program_testing::occurrences(listing, failure), 1u);
}

// ---- Nothing of an earlier run survives ----

struct RerunCase {
    std::string name;
    std::string exe;
    Files first;   // the files of the first run (a full run)
    Files second;  // changed or added for the second run, which writes nothing to `file`
    std::string file;
};

void PrintTo(const RerunCase& c, std::ostream* os) { *os << c.name; }

class Rerun : public ::testing::TestWithParam<RerunCase> {};

TEST_P(Rerun, AFileTheSecondRunDoesNotWriteIsEmpty) {
    const RerunCase& c = GetParam();
    rt::testing::WorkDir dir;
    place(c.first);
    ASSERT_EQ(program_testing::run(c.exe, {"fn"}).exit_status, rt::EXIT_NORMAL);
    ASSERT_NE(read_file(c.file), "") << "the first run wrote nothing to " << c.file;

    place(c.second);
    ASSERT_EQ(program_testing::run(c.exe, {"fn"}).exit_status, rt::EXIT_NORMAL);
    EXPECT_EQ(read_file(c.file), "");
}

const std::string kNoSets = "BEGIN TORVALE_CONTROL_DATA\n  NSETS=0\nEND TORVALE_CONTROL_DATA\n";

INSTANTIATE_TEST_SUITE_P(
    Programs, Rerun,
    ::testing::Values(RerunCase{"torvale_cooks_d_off",
                                TORVALE_EXE,
                                fit(),
                                {{"fn.tv", "BEGIN TORVALE_CONTROL_DATA\n  CALC_COOKSD=no\nEND TORVALE_CONTROL_DATA\n"}},
                                "fn._rc"},
                      RerunCase{"torvale_dfbetas_off",
                                TORVALE_EXE,
                                fit(),
                                {{"fn.tv", "BEGIN TORVALE_CONTROL_DATA\n  CALC_DFBETA=no\nEND TORVALE_CONTROL_DATA\n"}},
                                "fn._rb"},
                      RerunCase{"torvale_both_statistics_off",
                                TORVALE_EXE,
                                fit(),
                                {{"fn.tv",
                                  "BEGIN TORVALE_CONTROL_DATA\n  CALC_COOKSD=no\n  CALC_DFBETA=no\nEND "
                                  "TORVALE_CONTROL_DATA\n"}},
                                "fn._rc"},
                      RerunCase{"torvale_independent_file_off",
                                TORVALE_EXE,
                                fit(),
                                {{"fn.tv", "BEGIN TORVALE_CONTROL_DATA\n  PRINT_RD=no\nEND TORVALE_CONTROL_DATA\n"}},
                                "fn._rd"},
                      RerunCase{"torvale_no_independent_sets", TORVALE_EXE, fit(), {{"fn.tv", kNoSets}}, "fn._rd"},
                      RerunCase{"torvale_no_correlated_sets", TORVALE_EXE, fit(), {{"fn.tv", kNoSets}}, "fn._rg"},
                      RerunCase{
                          "torvale_adv_no_sets",
                          TORVALE_ADV_EXE,
                          with(fit(), "fn.tvadv", program_testing::FEW_SETS),
                          {{"fn.tvadv", "BEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=0\nEND TORVALE_ADV_CONTROL_DATA\n"}},
                          "fn._rdadv"}),
    [](const ::testing::TestParamInfo<RerunCase>& info) { return info.param.name; });

// A run that stops before it writes its tables leaves none of an earlier run's.
TEST(RerunThatFails, LeavesNoEarlierTables) {
    rt::testing::WorkDir dir;
    place(fit());
    ASSERT_EQ(program_testing::run(TORVALE_EXE, {"fn"}).exit_status, rt::EXIT_NORMAL);
    for (const char* file : {"fn._rc", "fn._rb", "fn._rd", "fn._rg"}) ASSERT_NE(read_file(file), "") << file;
    place({{"fn._wt", "not a weight file\n"}});
    ASSERT_EQ(program_testing::run(TORVALE_EXE, {"fn"}).exit_status, rt::EXIT_ERROR);
    for (const char* file : {"fn._rc", "fn._rb", "fn._rd", "fn._rg"}) EXPECT_EQ(read_file(file), "") << file;
}

// A run whose listing cannot even be opened (a folder stands in its place) leaves none of an
// earlier run's tables either.
struct ListingFolderCase {
    std::string name;
    std::string exe;
    Files files;
    std::string listing;
    std::vector<std::string> tables;
};

void PrintTo(const ListingFolderCase& c, std::ostream* os) { *os << c.name; }

class RerunWithoutListing : public ::testing::TestWithParam<ListingFolderCase> {};

TEST_P(RerunWithoutListing, LeavesNoEarlierTables) {
    const ListingFolderCase& c = GetParam();
    rt::testing::WorkDir dir;
    place(c.files);
    ASSERT_EQ(program_testing::run(c.exe, {"fn"}).exit_status, rt::EXIT_NORMAL);
    for (const std::string& table : c.tables) ASSERT_NE(read_file(table), "") << table;
    ASSERT_EQ(::unlink(c.listing.c_str()), 0);
    ASSERT_EQ(::mkdir(c.listing.c_str(), 0755), 0);
    EXPECT_EQ(program_testing::run(c.exe, {"fn"}).exit_status, rt::EXIT_ERROR);
    for (const std::string& table : c.tables) EXPECT_EQ(read_file(table), "") << table;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, RerunWithoutListing,
    ::testing::Values(
        ListingFolderCase{"torvale", TORVALE_EXE, fit(), "fn.#torva", {"fn._rc", "fn._rb", "fn._rd", "fn._rg"}},
        ListingFolderCase{
            "torvale_2012", TORVALE_2012_EXE, fit(), "fn.#torva", {"fn._rc", "fn._rb", "fn._rd", "fn._rg"}},
        ListingFolderCase{"torvale_adv",
                          TORVALE_ADV_EXE,
                          with(fit(), "fn.tvadv", program_testing::FEW_SETS),
                          "fn.#torvaadv",
                          {"fn._rdadv"}}),
    [](const ::testing::TestParamInfo<ListingFolderCase>& info) { return info.param.name; });

// The error file of a run without a root name holds that run's message alone.
TEST(RerunWithoutRootName, TheErrorFileIsReplaced) {
    const std::map<std::string, std::string> programs = {{"TORVALE.ERR", TORVALE_EXE},
                                                         {"TORVALE_ADV.ERR", TORVALE_ADV_EXE}};
    for (const auto& [error_file, exe] : programs) {
        SCOPED_TRACE(exe);
        rt::testing::WorkDir dir;
        write_file(error_file, std::string(200, 'x') + "\nleft by an earlier run\n");
        ASSERT_EQ(program_testing::run(exe, {}).exit_status, rt::EXIT_ERROR);
        const std::string program = error_file.substr(0, error_file.size() - 4);
        EXPECT_EQ(read_file(error_file), " !!!! ERROR MISSING ROOTFILENAME ON " + program + " COMMAND LINE !!!\n");
    }
}

// ---- Every earlier output emptied, or none ----

// The outputs of an earlier run, some of them read-only (mode 444), and a run of an ordinary
// user: when it cannot empty one of them, it stops naming each that it cannot empty and
// changes no file, whatever the order of the files; when it can empty them all, it goes on.
struct ReadOnlyCase {
    std::string name;
    std::string exe;
    Files inputs;                        // with every output of an earlier run
    std::vector<std::string> read_only;  // none: the guard, the run goes on
    std::string program;                 // as the messages name it
};

void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.name; }

class EarlierOutputs : public ::testing::TestWithParam<ReadOnlyCase> {};

const std::string kEarlierRuns = "left by an earlier run\n";

TEST_P(EarlierOutputs, AreEmptiedAllOrNone) {
    const ReadOnlyCase& c = GetParam();
    rt::testing::WorkDir dir;
    place(c.inputs);
    const program_testing::RestoredFolder restored;
    for (const std::string& file : c.read_only) ASSERT_EQ(::chmod(file.c_str(), 0444), 0) << file;
    const Files before = program_testing::folder_files();

    const program_testing::RunResult result = program_testing::run(c.exe, {"fn"}, program_testing::as_ordinary_user());

    if (c.read_only.empty()) {
        EXPECT_EQ(result.exit_status, rt::EXIT_NORMAL) << result.screen;
        for (const auto& [file, content] : c.inputs) {
            if (content == kEarlierRuns) {
                EXPECT_EQ(read_file(file).find(kEarlierRuns), std::string::npos) << file;
            }
        }
        return;
    }
    EXPECT_EQ(result.exit_status, rt::EXIT_ERROR);
    EXPECT_EQ(program_testing::folder_files(), before);
    const std::string screen = program_testing::unwrapped(result.screen);
    for (const std::string& file : c.read_only)
        EXPECT_NE(screen.find("ERROR: unable to empty the earlier file " + file + ": " + std::strerror(EACCES) + " (" +
                              c.program + ")"),
                  std::string::npos)
            << result.screen;
    std::size_t named = 0;
    for (std::size_t at = 0; (at = screen.find("unable to empty", at)) != std::string::npos; ++at) ++named;
    EXPECT_EQ(named, c.read_only.size()) << result.screen;
}

std::vector<ReadOnlyCase> read_only_cases() {
    const Files torvale = program_testing::with(fit(), {{"fn.#torva", kEarlierRuns},
                                                        {"fn._rd", kEarlierRuns},
                                                        {"fn._rg", kEarlierRuns},
                                                        {"fn._rc", kEarlierRuns},
                                                        {"fn._rb", kEarlierRuns}});
    const Files adv = program_testing::with(
        fit(), {{"fn.tvadv", program_testing::FEW_SETS}, {"fn.#torvaadv", kEarlierRuns}, {"fn._rdadv", kEarlierRuns}});
    Files without_listing = torvale;
    without_listing.erase("fn.#torva");
    return {
        {"torvale_random_numbers_read_only", TORVALE_EXE, torvale, {"fn._rd"}, "TORVALE"},
        {"torvale_dfbetas_read_only", TORVALE_EXE, torvale, {"fn._rb"}, "TORVALE"},
        {"torvale_two_read_only", TORVALE_EXE, torvale, {"fn._rg", "fn._rb"}, "TORVALE"},
        {"torvale_all_writable", TORVALE_EXE, torvale, {}, "TORVALE"},
        // No listing yet: the run makes none (nor any other file) before it stops.
        {"torvale_without_a_listing_read_only", TORVALE_EXE, without_listing, {"fn._rd"}, "TORVALE"},
        {"torvale_adv_plot_table_read_only", TORVALE_ADV_EXE, adv, {"fn._rdadv"}, "TORVALE_ADV"},
        {"torvale_adv_all_writable", TORVALE_ADV_EXE, adv, {}, "TORVALE_ADV"},
    };
}

INSTANTIATE_TEST_SUITE_P(Programs, EarlierOutputs, ::testing::ValuesIn(read_only_cases()),
                         [](const ::testing::TestParamInfo<ReadOnlyCase>& info) { return info.param.name; });

// ---- Tables where their temporary files cannot be named or made ----

// Where an unnamed temporary file cannot be named at the end (no /proc, an older kernel), the
// folder takes no new file (an ordinary user's run beside earlier outputs the user may write),
// or the folder is a shared one with the sticky bit whose earlier outputs belong to another
// user (there only the owner of the folder or of a file may replace the file), the run still
// ends normally, leaving every file as a run without such limits does.
enum class Folder { Open, Closed, SharedSticky };

struct LimitedFolderCase {
    std::string name;
    Folder folder;
    std::function<bool()> (*in_child)();  // for program_testing::run, once the inputs are placed
    // The run meets the kernel's rule of fs.protected_regular = 2 (injected by the shim): an
    // open with O_CREAT of another user's file in a shared sticky folder is refused.
    bool protected_regular = false;
};

void PrintTo(const LimitedFolderCase& c, std::ostream* os) { *os << c.name; }

// TORVALE run in the child's own process, its unnamed temporary files not to be named.
std::function<bool()> torvale_without_naming() {
    return [] {
        library_testing::reset_all_modules();
        rt::run_outputs_internal::set_naming_fails(true);
        std::string exe = TORVALE_EXE;
        std::string root = "fn";
        char* argv[] = {exe.data(), root.data(), nullptr};
        ::_exit(rt::run_program(2, argv, [] { torvale::run_torvale(); }));
        return false;
    };
}

// Every file of the current folder, its time lines masked.
Files masked_folder_files() {
    Files files = program_testing::folder_files();
    for (auto& [name, content] : files) content = program_testing::mask_times(content);
    return files;
}

class LimitedFolders : public ::testing::TestWithParam<LimitedFolderCase> {};

TEST_P(LimitedFolders, TheRunEndsNormallyWithItsTables) {
    const LimitedFolderCase& c = GetParam();
    const Files inputs =
        program_testing::with(fit(), {{"fn.tv",
                                       "BEGIN TORVALE_CONTROL_DATA KEYWORDS\n  NSETS=3\n  PRINT_RD=yes  PRINT_RG=yes\n"
                                       "END TORVALE_CONTROL_DATA\n"},
                                      {"fn.#torva", kEarlierRuns},
                                      {"fn._rd", kEarlierRuns},
                                      {"fn._rg", kEarlierRuns},
                                      {"fn._rc", kEarlierRuns},
                                      {"fn._rb", kEarlierRuns}});
    Files expected;
    {
        rt::testing::WorkDir dir;
        place(inputs);
        ASSERT_EQ(program_testing::run(TORVALE_EXE, {"fn"}).exit_status, rt::EXIT_NORMAL);
        expected = masked_folder_files();
    }
    rt::testing::WorkDir dir;
    place(inputs);
    const program_testing::RestoredFolder restored;
    if (c.folder == Folder::Closed) {
        ASSERT_EQ(::chmod(".", 0555), 0);
    } else if (c.folder == Folder::SharedSticky) {
        if (const std::string why = program_testing::shared_folder_unavailable(); !why.empty()) GTEST_SKIP() << why;
        std::vector<std::string> earlier;
        for (const auto& [file, content] : inputs)
            if (content == kEarlierRuns) earlier.push_back(file);
        ASSERT_TRUE(program_testing::make_shared_sticky_folder(earlier));
    }

    program_testing::Environment environment;
    if (c.protected_regular) environment.shim({{"FAIL_IO_PROTECTED", "1"}});
    const program_testing::RunResult result = program_testing::run(TORVALE_EXE, {"fn"}, c.in_child());

    EXPECT_EQ(result.exit_status, rt::EXIT_NORMAL) << result.screen;
    EXPECT_EQ(masked_folder_files(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, LimitedFolders,
    ::testing::Values(LimitedFolderCase{"unnameable_temporaries", Folder::Open, torvale_without_naming},
                      LimitedFolderCase{"closed_folder", Folder::Closed, program_testing::as_ordinary_user},
                      LimitedFolderCase{"shared_sticky_folder", Folder::SharedSticky,
                                        program_testing::as_ordinary_user_only},
                      LimitedFolderCase{"shared_sticky_folder_protected_regular", Folder::SharedSticky,
                                        program_testing::as_ordinary_user_only, true}),
    [](const ::testing::TestParamInfo<LimitedFolderCase>& info) { return info.param.name; });

// ---- Interrupted runs ----

// A TORVALE fit whose tables are written out in part (their records pass the 256 KiB that a
// unit holds back) before the random numbers are: 2400 observations, 10 parameters.
const Files& large_fit() {
    static const Files files = [] {
        fit_case::Spec spec;
        spec.nobs = 2400;
        spec.mpr = 1;
        spec.pinc = std::vector<int>(10, 1);
        spec.correlated_block = 2;
        spec.seed = 7;
        return program_testing::fit_files(spec);
    }();
    return files;
}

// Where the run is when it is interrupted.
enum class Stage {
    // TORVALE: fn._rg is a pipe that nobody reads, so that the run comes to a stop writing its
    // random numbers, with fn._rc and fn._rb written and fn._rd written out in part, each to
    // its temporary file. It is interrupted once two of them show records.
    TablesWritten,
    // TORVALE_ADV: far more sets than it could simulate in the test's time; it is interrupted
    // once its scratch file holds sets, its plot table open.
    Simulating,
    // As TablesWritten, in a folder that takes no new file (an ordinary user's run, the
    // earlier outputs there, empty): the tables are written in their own files, and it is
    // interrupted once two of them show records.
    TablesInTheirFiles,
};

struct InterruptCase {
    std::string name;
    std::string exe;
    int signal;
    Stage stage;
    std::vector<std::string> tables;  // left empty
    std::string listing;
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class InterruptedRuns : public ::testing::TestWithParam<InterruptCase> {
protected:
    // Starts the program on root fn, its screen to the file "screen"; `in_child` (when given)
    // runs in the child first, as for program_testing::run.
    static pid_t start(const std::string& exe, const std::function<bool()>& in_child = {}) {
        const pid_t pid = ::fork();
        if (pid != 0) return pid;
        const int screen = ::open("screen", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(screen, STDOUT_FILENO);
        const rlimit no_core{0, 0};  // SIGQUIT would dump one
        ::setrlimit(RLIMIT_CORE, &no_core);
        if (in_child && !in_child()) ::_exit(126);
        ::execl(exe.c_str(), exe.c_str(), "fn", static_cast<char*>(nullptr));
        ::_exit(127);
    }

    static bool has_records(const std::string& file) {
        std::error_code error;
        const auto size = std::filesystem::file_size(file, error);
        return !error && size > 0;
    }

    // The number of files of the test's directory, without a name there, that the run of `pid`
    // has open with records in them: its scratch file (`scratch`) or its temporary tables.
    int unnamed_files_with_records(pid_t pid, bool scratch) const {
        std::error_code error;
        const std::string scratch_name = (dir.path() / "scratch_").string();
        int count = 0;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
            if (error || target.rfind(dir.path().string() + "/", 0) != 0 || !target.ends_with(" (deleted)")) continue;
            if ((target.rfind(scratch_name, 0) == 0) == scratch && has_records(fd.path().string())) ++count;
        }
        return count;
    }

    // Whether the run has come to the point of its stop: TORVALE with two of its tables holding
    // records, TORVALE_ADV with sets written to its scratch file (in TMPDIR, the test's
    // directory).
    bool at_stage(pid_t pid, Stage stage) const {
        switch (stage) {
        case Stage::TablesWritten: return unnamed_files_with_records(pid, false) >= 2;
        case Stage::Simulating: return unnamed_files_with_records(pid, true) > 0;
        case Stage::TablesInTheirFiles: break;
        }
        int written = 0;
        for (const char* table : {"fn._rc", "fn._rb", "fn._rd"}) written += has_records(table) ? 1 : 0;
        return written >= 2;
    }

    // Places the inputs of `stage`.
    static void place_inputs(Stage stage) {
        if (stage == Stage::TablesWritten) {
            place(large_fit());
            ASSERT_EQ(::mkfifo("fn._rg", 0600), 0);
        } else if (stage == Stage::TablesInTheirFiles) {
            // The screen's file too: a run that is not root's makes none in the closed folder.
            place(program_testing::with(
                large_fit(), {{"fn.#torva", ""}, {"fn._rd", ""}, {"fn._rc", ""}, {"fn._rb", ""}, {"screen", ""}}));
            ASSERT_EQ(::mkfifo("fn._rg", 0600), 0);
            ASSERT_EQ(::chmod(".", 0555), 0);
        } else {
            place(fit());
            write_file("fn.tvadv", "BEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=20000000\nEND TORVALE_ADV_CONTROL_DATA\n");
        }
    }

    // Waits (two minutes at most) until `ready` holds or the run ends; whether it holds.
    static bool wait_until(pid_t pid, const std::function<bool()>& ready) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < deadline) {
            if (ready()) return true;
            if (::waitpid(pid, nullptr, WNOHANG) == pid) return false;
            ::usleep(5000);
        }
        return false;
    }

    rt::testing::WorkDir dir;
};

TEST_P(InterruptedRuns, LeaveTheirTablesEmptyAndSaySo) {
    const InterruptCase& c = GetParam();
    const program_testing::RestoredFolder restored;
    place_inputs(c.stage);
    const pid_t pid =
        start(c.exe, c.stage == Stage::TablesInTheirFiles ? program_testing::as_ordinary_user() : nullptr);
    ASSERT_GT(pid, 0);
    const bool ready = wait_until(pid, [&] { return at_stage(pid, c.stage); });
    if (ready) {
        ::kill(pid, c.signal);
    } else {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(ready) << "the run did not come to the point of its interrupt: " << read_file("screen");

    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), c.signal);
    const std::string signal_name = c.name.substr(c.name.rfind('_') + 1);
    EXPECT_NE(read_file("screen").find(" *** RUN INTERRUPTED (" + signal_name +
                                       "): the run stopped before its end; the tables it had opened are emptied\n"),
              std::string::npos)
        << read_file("screen");
    for (const std::string& table : c.tables) EXPECT_EQ(read_file(table).size(), 0u) << table;
    const std::string listing = read_file(c.listing);
    EXPECT_EQ(listing.find("Normal termination"), std::string::npos);
    const std::string last_line =
        "\n *** RUN INTERRUPTED (" + signal_name + "): the run stopped before its end; this listing is not complete\n";
    EXPECT_TRUE(listing.size() >= last_line.size() &&
                listing.compare(listing.size() - last_line.size(), last_line.size(), last_line) == 0)
        << listing.substr(listing.size() > 400 ? listing.size() - 400 : 0);
}

// The rows of the three programs for each of `signals` (a signal and its name).
std::vector<InterruptCase> cases_of(const std::vector<std::pair<int, std::string>>& signals) {
    const std::vector<std::string> tables = {"fn._rc", "fn._rb", "fn._rd"};
    std::vector<InterruptCase> cases;
    for (const auto& [signal, name] : signals) {
        cases.push_back({"torvale_" + name, TORVALE_EXE, signal, Stage::TablesWritten, tables, "fn.#torva"});
        cases.push_back({"torvale_2012_" + name, TORVALE_2012_EXE, signal, Stage::TablesWritten, tables, "fn.#torva"});
        cases.push_back(
            {"torvale_adv_" + name, TORVALE_ADV_EXE, signal, Stage::Simulating, {"fn._rdadv"}, "fn.#torvaadv"});
    }
    return cases;
}

std::vector<InterruptCase> interrupt_cases() {
    std::vector<InterruptCase> cases = cases_of({{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}});
    InterruptCase closed_folder = cases_of({{SIGTERM, "SIGTERM"}}).front();  // TORVALE's
    closed_folder.name = "torvale_closed_folder_SIGTERM";
    closed_folder.stage = Stage::TablesInTheirFiles;
    cases.push_back(closed_folder);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Programs, InterruptedRuns, ::testing::ValuesIn(interrupt_cases()),
                         [](const ::testing::TestParamInfo<InterruptCase>& info) { return info.param.name; });

// A run ended by a signal that it does not handle (SIGKILL, or SIGQUIT with its default
// action) leaves its tables as its start did, empty, and no temporary file in the folder.
class KilledRuns : public InterruptedRuns {};

TEST_P(KilledRuns, LeaveTheirTablesEmpty) {
    const InterruptCase& c = GetParam();
    place_inputs(c.stage);
    const pid_t pid = start(c.exe);
    ASSERT_GT(pid, 0);
    const bool ready = wait_until(pid, [&] { return at_stage(pid, c.stage); });
    ::kill(pid, ready ? c.signal : SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(ready) << "the run did not come to the point of its kill: " << read_file("screen");

    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), c.signal);
    for (const std::string& table : c.tables) EXPECT_EQ(read_file(table).size(), 0u) << table;
    for (const std::string& name : dir.entries()) EXPECT_NE(name[0], '.') << name;
    EXPECT_EQ(read_file(c.listing).find("Normal termination"), std::string::npos);
}

std::vector<InterruptCase> kill_cases() { return cases_of({{SIGKILL, "SIGKILL"}, {SIGQUIT, "SIGQUIT"}}); }

INSTANTIATE_TEST_SUITE_P(Programs, KilledRuns, ::testing::ValuesIn(kill_cases()),
                         [](const ::testing::TestParamInfo<InterruptCase>& info) { return info.param.name; });

// A zonetally run that fails after a successful one leaves its observation table empty: the
// table of the earlier run must not pass for this run's.
TEST(ZonetallyRerun, AFailedRunLeavesTheTableEmpty) {
    const std::vector<std::pair<std::string, std::string>> failures = {
        {"no_listing", ""},
        {"section_without_total", "GHOST-NODE\n z 1 z 2 q 1.5\n"},
        {"value_not_a_number", "GHOST-NODE\n z 1 z 2 q 1.5.5\nTotal 0 0 0 0 0\n"},
    };
    for (const auto& [name, listing] : failures) {
        SCOPED_TRACE(name);
        rt::testing::WorkDir dir;
        write_file("QV518RKchildHA.zblst", program_testing::GHOST_NODES);
        ASSERT_EQ(program_testing::run(ZONETALLY_CHILD_EXE, {}).exit_status, rt::EXIT_NORMAL);
        ASSERT_TRUE(rt::file_exists("QV518RKchildHA._os"));

        if (listing.empty())
            ASSERT_EQ(::unlink("QV518RKchildHA.zblst"), 0);
        else
            write_file("QV518RKchildHA.zblst", listing);
        EXPECT_EQ(program_testing::run(ZONETALLY_CHILD_EXE, {}).exit_status, rt::EXIT_ERROR);
        EXPECT_EQ(read_file("QV518RKchildHA._os"), "");
    }
}

}  // namespace output_failures_test
