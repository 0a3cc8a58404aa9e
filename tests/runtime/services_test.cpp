/*
 * Tests the runtime's process services: the recorded command-line arguments, a replaceable clock
 * and command runner, the shell runner's exit statuses and signal actions, millisecond sleeps and
 * the flush-to-zero floating-point mode. Each replacement is installed through a free setter
 * function, so it is global to the process, and an empty function object puts back the real
 * service. Every test that swaps a service in therefore swaps it back out before it ends, so later
 * tests see the real clock and runner.
 */
#include "runtime/services.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfloat>
#include <chrono>
#include <csignal>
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
    // Four strings are given, yet argument_count is 3: the count leaves out the program name at
    // index 0. Index 3 holds a real empty argument, while 4 and -1 are out of range and also give
    // an empty string, so an empty result cannot tell a missing argument from an empty one.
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
    // The argc/argv form takes only the first argc entries; with argc 2 the count is 1, the
    // program name again left out.
    rt::set_arguments(2, argv);
    EXPECT_EQ(rt::argument_count(), 1);
    EXPECT_EQ(rt::get_argument(1), "root");

    // With no strings at all the count is 0, and any index gives an empty string.
    rt::set_arguments(std::vector<std::string>{});
    EXPECT_EQ(rt::argument_count(), 0);
    EXPECT_EQ(rt::get_argument(1), "");
}

TEST(Services, ClockCanBeReplaced) {
    // The replacement returns fixed fields, and now() must hand back every one of them unchanged,
    // a negative UTC offset in minutes included.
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

    // An empty function restores the system clock. The real time is unknown, so only ranges are
    // checked: second up to 60 to allow a leap second, and the offset within sixteen hours either
    // way.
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
    // Each status is the one a shell reports: the exit code as given, 128 plus the signal number
    // when the shell itself is killed, and 127 for a command that is not found. The third row
    // shows that trailing blanks are dropped before the command runs, and the last one writes a
    // file that is checked after the loop.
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
    // The test process ignores both signals, as a run does, and saves the previous actions. An
    // ignored action is inherited across exec, so if the runner did not restore the defaults in
    // the child, the kill would have no effect and the command would exit 0.
    sigaction(SIGPIPE, &ignore, &pipe_before);
    sigaction(SIGXFSZ, &ignore, &size_before);
    // Here kill signals the shell itself, so with the default action it dies and the status is 128
    // plus the signal number; the exit 0 is reached only if the signal was ignored.
    EXPECT_EQ(rt::run_command("kill -PIPE $$; exit 0"), 128 + SIGPIPE);
    EXPECT_EQ(rt::run_command("kill -XFSZ $$; exit 0"), 128 + SIGXFSZ);
    // Puts back the actions saved above, so later tests see the process as it was.
    sigaction(SIGPIPE, &pipe_before, nullptr);
    sigaction(SIGXFSZ, &size_before, nullptr);
}

TEST(Services, CommandRunnerCanBeReplaced) {
    WorkDir dir;
    std::vector<std::string> seen;
    // The replacement records each command and returns 7 without running anything; the expected
    // text shows the trailing blanks are removed before a runner sees the command.
    rt::set_command_runner([&](std::string_view command) {
        seen.emplace_back(command);
        return 7;
    });
    EXPECT_EQ(rt::run_command("echo made > out.txt   "), 7);
    EXPECT_EQ(seen, std::vector<std::string>{"echo made > out.txt"});
    EXPECT_TRUE(dir.entries().empty());  // nothing ran
    // Back to the real runner, also through the reset of the services.
    rt::set_command_runner([](std::string_view) { return 7; });
    // reset_services must drop the replacement too: after it a real shell runs, and exit 3 comes
    // back as 3, not 7.
    rt::reset_services();
    EXPECT_EQ(rt::run_command("exit 3"), 3);
    rt::set_command_runner([](std::string_view) { return 7; });
    // An empty function is the other way back to the real runner.
    rt::set_command_runner({});
    EXPECT_EQ(rt::run_command("exit 4"), 4);
}

TEST(Services, SleepPausesAtLeastTheTimeAsked) {
    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    // The interval is measured with the steady clock, so a change of wall-clock time cannot
    // shorten it. The zero and negative waits after it must return without blocking the test.
    rt::sleep_ms(30);
    EXPECT_GE(clock::now() - start, std::chrono::milliseconds(30));
    rt::sleep_ms(0);
    rt::sleep_ms(-5);
}

#if defined(__x86_64__) || defined(__i386__)
TEST(Services, DenormalsAreFlushedToZero) {
    // MXCSR holds the SSE flush and rounding modes. It is saved first and restored before any
    // expectation runs, so the changed mode never reaches the test framework or later tests.
    const unsigned saved = _mm_getcsr();
    volatile double smallest = DBL_MIN;
    volatile double quarter = 0.25;
    rt::flush_denormals_to_zero();
    const double result = smallest * quarter;  // a denormal result
    // DBL_MIN/8 is folded at compile time, so a denormal reaches memory whatever the mode is.
    // Multiplying it back by 8 would give DBL_MIN, and gives 0 only if denormal operands are read
    // as zero as well as denormal results being flushed.
    volatile double denormal = DBL_MIN / 8;    // stored by the compiler: a denormal operand
    const double from_operand = denormal * 8.0;
    _mm_setcsr(saved);
    EXPECT_EQ(result, 0.0);
    EXPECT_EQ(from_operand, 0.0);
    // After the restore the same product is a positive denormal again, which shows the saved mode
    // came back.
    volatile double again = smallest * quarter;
    EXPECT_GT(again, 0.0);  // the saved mode is back
}
#endif

}  // namespace services_test
