// Run services: the command line, the clock, running a command, sleeping and the
// floating-point mode.
#include "runtime/services.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "runtime/fixed_text.h"

// Passed to posix_spawn so that the command gets the run's current environment.
extern char** environ;

namespace rt {

namespace {

// Each empty member means the default: no arguments, the real clock, the real command runner;
// reset_services replaces the whole object with a fresh one.
struct RunState {
    std::vector<std::string> args;
    std::function<DateTime()> clock;
    std::function<int(std::string_view)> command_runner;
};

// Built on first use and shared by every function below.
RunState& state() {
    static RunState s;
    return s;
}

// The local calendar fields are shifted to human counting: tm_year 124 gives 2024, tm_mon 0 gives
// month 1; tm_gmtoff 3600 gives an offset of 60 minutes, and tv_nsec 999999999 gives millisecond
// 999.
DateTime system_clock_now() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    ::localtime_r(&ts.tv_sec, &local);
    DateTime t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.utc_offset_minutes = static_cast<int>(local.tm_gmtoff / 60);
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
    return t;
}

}  // namespace

void set_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    // Copying stops at the first null entry even before argc, and takes nothing at all when argv
    // is null.
    for (int i = 0; i < argc && argv && argv[i]; ++i) args.emplace_back(argv[i]);
    set_arguments(std::move(args));
}

void set_arguments(std::vector<std::string> args) { state().args = std::move(args); }

std::string get_argument(int n) {
    const auto& args = state().args;
    // Index 0 is the program name; a negative or too large index gives an empty string.
    if (n < 0 || static_cast<std::size_t>(n) >= args.size()) return {};
    return args[static_cast<std::size_t>(n)];
}

int argument_count() {
    const auto& args = state().args;
    // The program name is not counted, and an empty list gives 0 rather than -1.
    return args.empty() ? 0 : static_cast<int>(args.size() - 1);
}

DateTime now() {
    const auto& clock = state().clock;
    return clock ? clock() : system_clock_now();
}

void set_clock(std::function<DateTime()> clock) { state().clock = std::move(clock); }

void reset_services() { state() = RunState{}; }

void set_command_runner(std::function<int(std::string_view)> runner) { state().command_runner = std::move(runner); }

int run_command(std::string_view command) {
    // The shell receives this trimmed copy, and argv below points into it, so it must live until
    // the spawn.
    std::string line(trim_right(command));
    if (const auto& runner = state().command_runner) return runner(line);
    // What the program wrote so far must come before what the command writes.
    std::fflush(stdout);
    std::fflush(stderr);
    char shell[] = "/bin/sh";
    char name[] = "sh";
    char flag[] = "-c";
    // posix_spawn takes non-const char pointers, hence the writable local arrays instead of string
    // literals.
    char* argv[] = {name, flag, line.data(), nullptr};
    // A run ignores SIGPIPE and SIGXFSZ so that its own writes fail instead; the command gets
    // their default actions back, as a command started from the shell has them.
    posix_spawnattr_t attributes;
    if (::posix_spawnattr_init(&attributes) != 0) return -1;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // posix_spawn returns an error number rather than setting errno; the attributes are destroyed
    // before that result is checked.
    const int spawned = ::posix_spawn(&pid, shell, nullptr, &attributes, argv, environ);
    ::posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return -1;
    int status = 0;
    // A wait cut short by a signal is retried; any other failure of waitpid gives -1.
    for (;;) {
        if (::waitpid(pid, &status, 0) == pid) break;
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A command killed by SIGKILL (9), for example, gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

void sleep_ms(long milliseconds) {
    if (milliseconds <= 0) return;
    // 2500 ms becomes 2 seconds and 500000000 nanoseconds.
    timespec left{static_cast<time_t>(milliseconds / 1000), (milliseconds % 1000) * 1000000L};
    // nanosleep writes the time still left into `left`, so a sleep interrupted by a signal resumes
    // for the rest only.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void flush_denormals_to_zero() {
#if defined(__x86_64__) || defined(__i386__)
    constexpr unsigned flush_to_zero = 0x8000;       // FTZ: denormal results become zero
    constexpr unsigned denormals_are_zero = 0x0040;  // DAZ: denormal operands read as zero
    // The bits are ORed in, so the other MXCSR settings are kept.
    _mm_setcsr(_mm_getcsr() | flush_to_zero | denormals_are_zero);
#elif defined(__aarch64__)
    unsigned long fpcr = 0;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    // On targets other than x86 and AArch64 the function changes nothing.
    fpcr |= 1UL << 24;  // FZ
    __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
#endif
}

}  // namespace rt
