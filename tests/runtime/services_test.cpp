#include "runtime/services.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfloat>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "support/work_dir.h"

namespace services_test {

using rt::testing::read_file;
using rt::testing::WorkDir;

TEST(Services, CommandLineArguments) {
    rt::set_arguments({"prog", "fn", "two words", ""});
    EXPECT_EQ(rt::argument_count(), 3);
    EXPECT_EQ(rt::get_argument(0), "prog");
    EXPECT_EQ(rt::get_argument(1), "fn");
    EXPECT_EQ(rt::get_argument(2), "two words");
    EXPECT_EQ(rt::get_argument(3), "");
    EXPECT_EQ(rt::get_argument(4), "");
    EXPECT_EQ(rt::get_argument(-1), "");

    char a0[] = "run", a1[] = "root";
    char* argv[] = {a0, a1, nullptr};
    rt::set_arguments(2, argv);
    EXPECT_EQ(rt::argument_count(), 1);
    EXPECT_EQ(rt::get_argument(1), "root");

    rt::set_arguments(std::vector<std::string>{});
    EXPECT_EQ(rt::argument_count(), 0);
    EXPECT_EQ(rt::get_argument(1), "");
}

TEST(Services, ClockCanBeReplaced) {
    rt::set_clock([] {
        rt::DateTime t;
        t.year = 2009;
        t.month = 2;
        t.day = 13;
        t.utc_offset_minutes = -330;
        t.hour = 23;
        t.minute = 31;
        t.second = 30;
        t.millisecond = 7;
        return t;
    });
    const rt::DateTime t = rt::now();
    EXPECT_EQ(t.year, 2009);
    EXPECT_EQ(t.month, 2);
    EXPECT_EQ(t.day, 13);
    EXPECT_EQ(t.utc_offset_minutes, -330);
    EXPECT_EQ(t.hour, 23);
    EXPECT_EQ(t.minute, 31);
    EXPECT_EQ(t.second, 30);
    EXPECT_EQ(t.millisecond, 7);

    rt::set_clock({});
    const rt::DateTime real = rt::now();
    EXPECT_GE(real.year, 2024);
    EXPECT_TRUE(real.month >= 1 && real.month <= 12);
    EXPECT_TRUE(real.day >= 1 && real.day <= 31);
    EXPECT_TRUE(real.hour >= 0 && real.hour <= 23);
    EXPECT_TRUE(real.minute >= 0 && real.minute <= 59);
    EXPECT_TRUE(real.second >= 0 && real.second <= 60);
    EXPECT_TRUE(real.millisecond >= 0 && real.millisecond <= 999);
    EXPECT_TRUE(real.utc_offset_minutes >= -16 * 60 && real.utc_offset_minutes <= 16 * 60);
}

TEST(Services, RunCommandReturnsTheExitStatus) {
    WorkDir dir;
    struct Case {
        const char* command;
        int status;
    };
    const Case cases[] = {
        {"true", 0},
        {"exit 3", 3},
        {"exit 3      ", 3},  // trailing blanks of a fixed-length text
        {"kill -KILL $$", 128 + SIGKILL},
        {"kill -TERM $$", 128 + SIGTERM},
        {"no_such_command_anywhere_here 2>/dev/null", 127},
        {"echo made > out.txt && test -s out.txt", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(rt::run_command(c.command), c.status);
    }
    // It ran in the working directory.
    EXPECT_EQ(read_file("out.txt"), "made\n");
}

// A run ignores SIGPIPE and SIGXFSZ for its own writes; a command it starts has their default
// actions, so that a pipe or a file-size limit ends it as it would from the shell.
TEST(Services, ACommandGetsTheDefaultActionsOfTheSignalsTheRunIgnores) {
    WorkDir dir;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction pipe_before {
    }, size_before{};
    sigaction(SIGPIPE, &ignore, &pipe_before);
    sigaction(SIGXFSZ, &ignore, &size_before);
    EXPECT_EQ(rt::run_command("kill -PIPE $$; exit 0"), 128 + SIGPIPE);
    EXPECT_EQ(rt::run_command("kill -XFSZ $$; exit 0"), 128 + SIGXFSZ);
    sigaction(SIGPIPE, &pipe_before, nullptr);
    sigaction(SIGXFSZ, &size_before, nullptr);
}

TEST(Services, CommandRunnerCanBeReplaced) {
    WorkDir dir;
    std::vector<std::string> seen;
    rt::set_command_runner([&](std::string_view command) {
        seen.emplace_back(command);
        return 7;
    });
    EXPECT_EQ(rt::run_command("echo made > out.txt   "), 7);
    EXPECT_EQ(seen, std::vector<std::string>{"echo made > out.txt"});
    EXPECT_TRUE(dir.entries().empty());  // nothing ran
    // Back to the real runner, also through the reset of the services.
    rt::set_command_runner([](std::string_view) { return 7; });
    rt::reset_services();
    EXPECT_EQ(rt::run_command("exit 3"), 3);
    rt::set_command_runner([](std::string_view) { return 7; });
    rt::set_command_runner({});
    EXPECT_EQ(rt::run_command("exit 4"), 4);
}

TEST(Services, SleepPausesAtLeastTheTimeAsked) {
    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    rt::sleep_ms(30);
    EXPECT_GE(clock::now() - start, std::chrono::milliseconds(30));
    rt::sleep_ms(0);
    rt::sleep_ms(-5);
}

#if defined(__x86_64__) || defined(__i386__)
TEST(Services, DenormalsAreFlushedToZero) {
    const unsigned saved = _mm_getcsr();
    volatile double smallest = DBL_MIN;
    volatile double quarter = 0.25;
    rt::flush_denormals_to_zero();
    const double result = smallest * quarter;  // a denormal result
    volatile double denormal = DBL_MIN / 8;    // stored by the compiler: a denormal operand
    const double from_operand = denormal * 8.0;
    _mm_setcsr(saved);
    EXPECT_EQ(result, 0.0);
    EXPECT_EQ(from_operand, 0.0);
    volatile double again = smallest * quarter;
    EXPECT_GT(again, 0.0);  // the saved mode is back
}
#endif

// ---- the lock of a run ----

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
};

const LockRow kLockRows[] = {
    {"no_file_yet", "run.lst", [](const char*) { return -1; }, rt::RunLock::Taken, ""},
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
        // The next lock takes the place of this one.
        EXPECT_EQ(rt::lock_run_file("next.lst"), rt::RunLock::Taken);
        EXPECT_TRUE(lockable(row.file));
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

}  // namespace services_test
