// One run of a root at a time in a folder: a run locks its listing (zonetally its zone-budget listing)
// before it touches any output, and a second run of the same root that finds it locked stops
// at once, changing no file. The lock is held here by the test itself, on the same file, which
// is what a first run does, without any timing. TORVALE and TORVALE_2012 share their files and
// so their lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "programs/program_testing.h"
#include "runtime/stop.h"
#include "support/work_dir.h"

namespace run_lock_test {

using program_testing::Files;
using rt::testing::read_file;
using rt::testing::write_file;

using program_testing::folder_files;
using program_testing::place;
using program_testing::small_fit;

using program_testing::with;

// What a first run has written so far to its outputs: a second run must leave it as it is.
const std::string kFirstRuns = "written by the first run\n";

struct LockCase {
    std::string name;
    std::string exe;
    std::vector<std::string> args;
    Files inputs;         // of the run, with the outputs of a first run that is still going
    std::string lock;     // the file the run locks
    std::string message;  // the screen of a run that finds it locked ends with it
    // A run in the same folder whose files are others (another root, another build): the
    // lock does not hold it back.
    std::string other_exe;
    std::vector<std::string> other_args;
    Files other_inputs;
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

// An exclusive lock on `file`, as a run takes it, held until the end of the scope.
class HeldLock {
public:
    explicit HeldLock(const std::string& file) : fd_(::open(file.c_str(), O_RDWR | O_CLOEXEC)) {
        EXPECT_GE(fd_, 0) << file;
        EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0) << file;
    }
    ~HeldLock() { ::close(fd_); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int fd_;
};

class RunLocks : public ::testing::TestWithParam<LockCase> {
protected:
    rt::testing::WorkDir dir;
};

TEST_P(RunLocks, ASecondRunOfTheRootStopsAndChangesNoFile) {
    const LockCase& c = GetParam();
    place(c.inputs);
    HeldLock held(c.lock);
    const Files before = folder_files();

    const program_testing::RunResult result = program_testing::run(c.exe, c.args);

    EXPECT_EQ(result.exit_status, rt::EXIT_ERROR);
    const std::string& screen = result.screen;
    EXPECT_TRUE(screen.size() >= c.message.size() &&
                screen.compare(screen.size() - c.message.size(), c.message.size(), c.message) == 0)
        << screen;
    EXPECT_EQ(screen.find("Normal termination"), std::string::npos);
    EXPECT_EQ(folder_files(), before);
}

TEST_P(RunLocks, ARunOfOtherFilesGoesOnWhileTheLockIsHeld) {
    const LockCase& c = GetParam();
    place(c.inputs);
    place(c.other_inputs);
    HeldLock held(c.lock);
    const Files before = folder_files();

    const program_testing::RunResult result = program_testing::run(c.other_exe, c.other_args);

    EXPECT_EQ(result.exit_status, rt::EXIT_NORMAL) << result.screen;
    const Files after = folder_files();
    for (const auto& [name, content] : c.inputs) EXPECT_EQ(after.at(name), before.at(name)) << name;
}

TEST_P(RunLocks, TheLockOfAKilledRunIsGone) {
    const LockCase& c = GetParam();
    place(c.inputs);
    // A first run that took its lock and was killed: its file stays, its lock does not.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int fd = ::open(c.lock.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) ::_exit(1);
        ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    const program_testing::RunResult result = program_testing::run(c.exe, c.args);

    EXPECT_EQ(result.exit_status, rt::EXIT_NORMAL) << result.screen;
    EXPECT_NE(read_file(c.lock), kFirstRuns);
}

std::string locked_root(const std::string& listing, const std::string& program) {
    return "\n ERROR: Another run is using the root name \"fn\" in this folder: its listing " + listing +
           " is locked (" + program + ")\n";
}

std::vector<LockCase> lock_cases() {
    const Files torvale_outputs = {
        {"fn.#torva", kFirstRuns}, {"fn._rc", kFirstRuns}, {"fn._rb", kFirstRuns},
        {"fn._rd", kFirstRuns},    {"fn._rg", kFirstRuns},
    };
    const Files adv_outputs = {
        {"fn.#torvaadv", kFirstRuns}, {"fn._rdadv", kFirstRuns}, {"fn.tvadv", program_testing::FEW_SETS}};
    const Files zonetally_outputs = {{"QV518RKchildHA.zblst", program_testing::GHOST_NODES},
                                     {"QV518RKchild.lines", kFirstRuns},
                                     {"QV518RKchild.count", kFirstRuns},
                                     {"QV518RKchildHA._os", kFirstRuns}};
    const Files other_adv = {{"other.tvadv", program_testing::FEW_SETS}};
    return {
        {"torvale",
         TORVALE_EXE,
         {"fn"},
         with(small_fit("fn"), torvale_outputs),
         "fn.#torva",
         locked_root("fn.#torva", "TORVALE"),
         TORVALE_EXE,
         {"other"},
         small_fit("other")},
        // Blocked by a run of TORVALE: the two write the same files.
        {"torvale_2012",
         TORVALE_2012_EXE,
         {"fn"},
         with(small_fit("fn"), torvale_outputs),
         "fn.#torva",
         locked_root("fn.#torva", "TORVALE"),
         TORVALE_2012_EXE,
         {"other"},
         small_fit("other")},
        {"torvale_adv",
         TORVALE_ADV_EXE,
         {"fn"},
         with(small_fit("fn"), adv_outputs),
         "fn.#torvaadv",
         locked_root("fn.#torvaadv", "TORVALE_ADV"),
         TORVALE_ADV_EXE,
         {"other"},
         with(small_fit("other"), other_adv)},
        {"zonetally",
         ZONETALLY_CHILD_EXE,
         {},
         zonetally_outputs,
         "QV518RKchildHA.zblst",
         " *** ERROR: Another run is using the files of this folder: its zone-budget listing "
         "\"QV518RKchildHA.zblst\" is locked\n",
         ZONETALLY_PARENT_EXE,
         {},
         {{"TRELKOv2parentHA.zblst", program_testing::GHOST_NODES}}},
    };
}

INSTANTIATE_TEST_SUITE_P(Programs, RunLocks, ::testing::ValuesIn(lock_cases()),
                         [](const ::testing::TestParamInfo<LockCase>& info) { return info.param.name; });

// ---- A root with a folder part ----

// The message of a run that finds the lock held names the folder of a root that has one (a
// plain root's says "this folder", above).
struct FolderCase {
    std::string name;
    std::string exe;
    std::string root;       // "{dir}" stands for the test's folder
    std::string extension;  // of the listing
    std::string folder;     // as the message names it
    std::string program;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class FolderRootLocks : public ::testing::TestWithParam<FolderCase> {
protected:
    rt::testing::WorkDir dir;
};

// `text` with "{dir}" made the test's folder.
std::string in_test_folder(std::string text, const std::filesystem::path& dir) {
    if (const std::size_t at = text.find("{dir}"); at != std::string::npos) text.replace(at, 5, dir.string());
    return text;
}

TEST_P(FolderRootLocks, TheMessageNamesTheFolder) {
    const FolderCase& c = GetParam();
    const std::string root = in_test_folder(c.root, dir.path());
    const std::string listing = root + c.extension;
    std::filesystem::create_directories(std::filesystem::path(root).parent_path());
    write_file(listing, kFirstRuns);
    HeldLock held(listing);

    const program_testing::RunResult result = program_testing::run(c.exe, {root});

    EXPECT_EQ(result.exit_status, rt::EXIT_ERROR);
    const std::string message = "\n ERROR: Another run is using the root name \"" + root + "\" in " +
                                in_test_folder(c.folder, dir.path()) + ": its listing " + listing + " is locked (" +
                                c.program + ")\n";
    EXPECT_TRUE(result.screen.ends_with(message)) << result.screen;
    EXPECT_EQ(read_file(listing), kFirstRuns);
}

INSTANTIATE_TEST_SUITE_P(Programs, FolderRootLocks,
                         ::testing::Values(FolderCase{"torvale", TORVALE_EXE, "runs/fn", ".#torva", "folder \"runs\"",
                                                      "TORVALE"},
                                           FolderCase{"torvale_adv_two_folders_down", TORVALE_ADV_EXE, "runs/deeper/fn",
                                                      ".#torvaadv", "folder \"runs/deeper\"", "TORVALE_ADV"},
                                           FolderCase{"torvale_this_folder_named", TORVALE_EXE, "./fn", ".#torva",
                                                      "folder \".\"", "TORVALE"},
                                           FolderCase{"torvale_absolute", TORVALE_EXE, "{dir}/fn", ".#torva",
                                                      "folder \"{dir}\"", "TORVALE"}),
                         [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

// ---- zonetally without its listing ----

// The lock is held on the zone-budget listing: a run without one has nothing to lock, and makes
// no file for a lock. It empties what an earlier run left and stops on the missing listing.
TEST(ZonetallyWithoutItsListing, MakesNoFileToLock) {
    rt::testing::WorkDir dir;
    place({{"QV518RKchild.lines", kFirstRuns}, {"QV518RKchild.count", kFirstRuns}});

    const program_testing::RunResult result = program_testing::run(ZONETALLY_CHILD_EXE, {});

    EXPECT_EQ(result.exit_status, rt::EXIT_ERROR);
    EXPECT_EQ(result.screen, " *** ERROR: Zone-budget listing \"QV518RKchildHA.zblst\" not found\n");
    EXPECT_EQ(folder_files(), Files({{"QV518RKchild.count", ""}, {"QV518RKchild.lines", ""}}));
}

// The lock is held to the very end of a run: a second run started while the first is putting
// its tables in place (its first rename held back by the shim) stops at once and changes
// nothing, and the first ends normally with its tables in place.
TEST(ZonetallyLockAtItsEnd, HoldsBackASecondRun) {
    rt::testing::WorkDir dir;
    place({{"QV518RKchildHA.zblst", program_testing::GHOST_NODES}});
    program_testing::RunResult first;
    std::thread first_run;
    {
        program_testing::Environment environment;
        environment.shim(
            {{"FAIL_IO_RENAME_PAUSE", "3000"}, {"FAIL_IO_RENAME_MARK", (dir.path() / "renaming").string()}});
        first_run = std::thread([&] { first = program_testing::run(ZONETALLY_CHILD_EXE, {}); });
        for (int wait = 0; wait < 1000 && !std::filesystem::exists("renaming"); ++wait) ::usleep(10000);
    }
    ASSERT_TRUE(std::filesystem::exists("renaming"));
    std::filesystem::remove("renaming");

    const program_testing::RunResult second = program_testing::run(ZONETALLY_CHILD_EXE, {});
    first_run.join();

    EXPECT_EQ(second.exit_status, rt::EXIT_ERROR) << second.screen;
    EXPECT_EQ(second.screen,
              " *** ERROR: Another run is using the files of this folder: its zone-budget listing "
              "\"QV518RKchildHA.zblst\" is locked\n");
    EXPECT_EQ(first.exit_status, rt::EXIT_NORMAL) << first.screen;
    EXPECT_EQ(read_file("QV518RKchild.count"), " Count =           2\n");
    EXPECT_NE(read_file("QV518RKchild.lines"), "");
    EXPECT_NE(read_file("QV518RKchildHA._os"), "");
    for (const std::string& name : dir.entries()) EXPECT_NE(name[0], '.') << name;
}

// A listing that cannot be locked (a file system without locks, as the shim makes it) is told,
// on the screen and in the listing, and the run goes on.
TEST(UnlockableListing, IsToldAndTheRunGoesOn) {
    rt::testing::WorkDir dir;
    place(program_testing::with(small_fit("fn"), {{"fn.#torva", kFirstRuns}}));
    program_testing::Environment environment;
    environment.shim({{"FAIL_IO_FLOCK", "1"}});

    const program_testing::RunResult result = program_testing::run(TORVALE_EXE, {"fn"});

    EXPECT_EQ(result.exit_status, rt::EXIT_NORMAL) << result.screen;
    const std::string warning =
        " WARNING: The listing fn.#torva cannot be locked (No locks available): another run of the same root in this "
        "folder would not be held back (TORVALE)\n";
    EXPECT_NE(result.screen.find(warning), std::string::npos) << result.screen;
    EXPECT_NE(read_file("fn.#torva").find(warning), std::string::npos);
}

// zonetally tells a zone-budget listing that cannot be locked the same way, on the screen.
TEST(UnlockableListing, OfZonetallyIsToldAndTheRunGoesOn) {
    rt::testing::WorkDir dir;
    place({{"QV518RKchildHA.zblst", program_testing::GHOST_NODES}});
    program_testing::Environment environment;
    environment.shim({{"FAIL_IO_FLOCK", "1"}});

    const program_testing::RunResult result = program_testing::run(ZONETALLY_CHILD_EXE, {});

    EXPECT_EQ(result.exit_status, rt::EXIT_NORMAL) << result.screen;
    EXPECT_EQ(result.screen,
              " *** WARNING: Zone-budget listing \"QV518RKchildHA.zblst\" cannot be locked (No locks available): "
              "another run in this folder would not be held back\n");
    EXPECT_EQ(read_file("QV518RKchild.count"), " Count =           2\n");
}

// The guard: with neither the listing nor a lines file, a run empties what an earlier run left
// (count, table), stops on the missing listing and makes no lines file.
TEST(ZonetallyWithoutItsListing, WithoutALinesFileClearsTheEarlierRunAndStops) {
    rt::testing::WorkDir dir;
    place({{"QV518RKchild.count", kFirstRuns}, {"QV518RKchildHA._os", kFirstRuns}});

    const program_testing::RunResult result = program_testing::run(ZONETALLY_CHILD_EXE, {});

    EXPECT_EQ(result.exit_status, rt::EXIT_ERROR);
    EXPECT_EQ(result.screen, " *** ERROR: Zone-budget listing \"QV518RKchildHA.zblst\" not found\n");
    EXPECT_EQ(folder_files(), Files({{"QV518RKchild.count", ""}, {"QV518RKchildHA._os", ""}}));
}

}  // namespace run_lock_test
