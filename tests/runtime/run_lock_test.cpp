// The lock of a run: one run of a file at a time, the lock held by the run until it ends,
// however it ends, and by the process no longer than that.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "runtime/run_outputs.h"
#include "runtime/stop.h"
#include "runtime/units.h"
#include "support/work_dir.h"

namespace run_lock_test {

using rt::testing::read_file;
using rt::testing::WorkDir;

// Whether another open of `file` could take the lock now.
bool lockable(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

constexpr const char* kEarlier = "written by an earlier run\n";

struct LockRow {
    const char* name;
    const char* file;
    int (*place)(const char* file);  // makes what the row needs; a descriptor to close after, or -1
    rt::RunLock expected;
    const char* content;  // of the file afterwards (nullptr: no regular file is there)
    bool made = false;    // the lock made the file
};

const LockRow kLockRows[] = {
    {"no_file_yet", "run.lst", [](const char*) { return -1; }, rt::RunLock::Taken, "", true},
    {"file_of_an_earlier_run", "run.lst",
     [](const char* file) {
         rt::testing::write_file(file, kEarlier);
         return -1;
     },
     rt::RunLock::Taken, kEarlier},
    {"held_by_another_run", "run.lst",
     [](const char* file) {
         rt::testing::write_file(file, kEarlier);
         const int fd = ::open(file, O_RDWR | O_CLOEXEC);
         EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
         return fd;
     },
     rt::RunLock::Busy, kEarlier},
    {"held_by_a_killed_process", "run.lst",
     [](const char* file) {
         rt::testing::write_file(file, kEarlier);
         const pid_t pid = ::fork();
         if (pid == 0) {
             const int fd = ::open(file, O_RDWR | O_CLOEXEC);
             if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) ::_exit(1);
             ::raise(SIGKILL);
             ::_exit(1);
         }
         int status = 0;
         EXPECT_EQ(::waitpid(pid, &status, 0), pid);
         EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
         return -1;
     },
     rt::RunLock::Taken, kEarlier},
    {"folder", "run.lst",
     [](const char* file) {
         std::filesystem::create_directory(file);
         return -1;
     },
     rt::RunLock::Absent, nullptr},
    {"pipe", "run.lst",
     [](const char* file) {
         EXPECT_EQ(::mkfifo(file, 0600), 0);
         return -1;
     },
     rt::RunLock::Absent, nullptr},
    {"missing_folder", "no/run.lst", [](const char*) { return -1; }, rt::RunLock::Absent, nullptr},
};

void PrintTo(const LockRow& row, std::ostream* os) { *os << row.name; }

class RunLocks : public ::testing::TestWithParam<LockRow> {
protected:
    WorkDir dir;
};

TEST_P(RunLocks, OneRunHoldsTheLockOfItsFile) {
    const LockRow& row = GetParam();
    const int other = row.place(row.file);
    EXPECT_EQ(rt::lock_run_file(row.file), row.expected);
    if (other >= 0) ::close(other);
    std::error_code error;
    if (row.content) {
        EXPECT_EQ(read_file(row.file), row.content);
    } else {
        EXPECT_FALSE(std::filesystem::is_regular_file(row.file, error));
    }
    if (row.expected == rt::RunLock::Taken) {
        EXPECT_FALSE(lockable(row.file));
        // The next lock takes the place of this one; a file this one made, with nothing
        // emptied since, goes with it.
        EXPECT_EQ(rt::lock_run_file("next.lst"), rt::RunLock::Taken);
        if (row.made) {
            EXPECT_FALSE(std::filesystem::exists(row.file));
        } else {
            EXPECT_TRUE(lockable(row.file));
        }
        EXPECT_FALSE(lockable("next.lst"));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RunLocks, ::testing::ValuesIn(kLockRows),
                         [](const ::testing::TestParamInfo<LockRow>& info) { return std::string(info.param.name); });

// A lock created where there was no file gives it the mode of a new file (0666 less the umask).
TEST(RunLock, ANewFileHasTheModeOfANewFile) {
    WorkDir dir;
    const mode_t mask = ::umask(022);
    EXPECT_EQ(rt::lock_run_file("run.lst"), rt::RunLock::Taken);
    ::umask(mask);
    struct stat status {};
    ASSERT_EQ(::stat("run.lst", &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    EXPECT_EQ(rt::lock_run_file("next.lst"), rt::RunLock::Taken);
}

// A run started in a process that goes on after it (a host program, a test) releases its lock
// when it ends, whatever the end.
struct RunEndRow {
    const char* name;
    std::function<void()> end;
    int status;
};

const RunEndRow kRunEnds[] = {
    {"normal_end", [] {}, rt::EXIT_NORMAL},
    {"error_stop", [] { rt::stop(rt::EXIT_ERROR); }, rt::EXIT_ERROR},
    {"exception", [] { throw std::runtime_error("failed"); }, rt::EXIT_ERROR},
};

void PrintTo(const RunEndRow& row, std::ostream* os) { *os << row.name; }

class RunLockEnds : public ::testing::TestWithParam<RunEndRow> {
protected:
    WorkDir dir;
};

TEST_P(RunLockEnds, TheLockGoesWithTheRun) {
    const RunEndRow& row = GetParam();
    char a0[] = "prog";
    char* argv[] = {a0, nullptr};
    std::string screen;
    rt::set_screen_capture(&screen);
    bool held_in_the_run = false;
    rt::testing::write_file("run.lst", kEarlier);
    const int status = rt::run_program(1, argv, [&] {
        ASSERT_EQ(rt::lock_run_file("run.lst"), rt::RunLock::Taken);
        held_in_the_run = !lockable("run.lst");
        row.end();
    });
    rt::set_screen_capture(nullptr);
    EXPECT_EQ(status, row.status);
    EXPECT_TRUE(held_in_the_run);
    EXPECT_TRUE(lockable("run.lst"));
}

// A file that the lock made is the run's own: a run that stops before it empties anything
// (another run's lock, a read-only earlier output) removes it and leaves the folder as it found
// it; once the emptying has begun it stays, holding the run's stop. Either way a file that was
// there stays.
struct MadeRow {
    const char* name;
    bool there_before;
    bool empties;
    bool stays;
};

const MadeRow kMadeRows[] = {
    {"made_then_stopped_before_emptying", false, false, false},
    {"made_then_emptied", false, true, true},
    {"there_and_stopped_before_emptying", true, false, true},
};

void PrintTo(const MadeRow& row, std::ostream* os) { *os << row.name; }

class LockedFiles : public ::testing::TestWithParam<MadeRow> {
protected:
    WorkDir dir;
};

TEST_P(LockedFiles, StayOnlyWhenTheRunMayKeepThem) {
    const MadeRow& row = GetParam();
    if (row.there_before) rt::testing::write_file("run.lst", "");
    char a0[] = "prog";
    char* argv[] = {a0, nullptr};
    std::string screen;
    rt::set_screen_capture(&screen);
    const int status = rt::run_program(1, argv, [&] {
        ASSERT_EQ(rt::lock_run_file("run.lst"), rt::RunLock::Taken);
        if (row.empties) {
            EXPECT_TRUE(rt::empty_earlier_outputs({}).empty());
        }
        rt::stop(rt::EXIT_ERROR);
    });
    rt::set_screen_capture(nullptr);
    EXPECT_EQ(status, rt::EXIT_ERROR);
    EXPECT_EQ(std::filesystem::exists("run.lst"), row.stays);
    EXPECT_EQ(dir.entries().size(), row.stays ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Ends, LockedFiles, ::testing::ValuesIn(kMadeRows),
                         [](const ::testing::TestParamInfo<MadeRow>& info) { return std::string(info.param.name); });

// An input is locked as it is, never made.
TEST(RunLock, AnInputIsNeverMade) {
    WorkDir dir;
    EXPECT_EQ(rt::lock_run_file("input.txt", rt::LockedFile::Input), rt::RunLock::Absent);
    EXPECT_FALSE(std::filesystem::exists("input.txt"));
    rt::testing::write_file("input.txt", kEarlier);
    EXPECT_EQ(rt::lock_run_file("input.txt", rt::LockedFile::Input), rt::RunLock::Taken);
    EXPECT_FALSE(lockable("input.txt"));
    EXPECT_EQ(rt::lock_run_file("next.lst"), rt::RunLock::Taken);
    EXPECT_EQ(read_file("input.txt"), kEarlier);
}

INSTANTIATE_TEST_SUITE_P(Ends, RunLockEnds, ::testing::ValuesIn(kRunEnds),
                         [](const ::testing::TestParamInfo<RunEndRow>& info) { return std::string(info.param.name); });

}  // namespace run_lock_test
