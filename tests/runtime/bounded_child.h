// Running a piece of a test, or a program, in a child process with a time limit and a memory
// limit, so that a crash, a hang or runaway memory fails the test instead of ending or
// stalling the test run.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace bounded_child {

struct Outcome {
    int exit_status = -1;  // -1: killed, crashed or out of time
    bool timed_out = false;
    std::string output;  // standard output of the child
};

// Address space for a child: generous for the data of the tests, far below what a count
// read from a damaged header would claim. Not set under the address sanitizer, which reserves
// its shadow memory as address space.
inline constexpr std::size_t kMemoryLimit = std::size_t{2} << 30;

inline void limit_memory() {
#if !defined(__SANITIZE_ADDRESS__)
    rlimit limit{kMemoryLimit, kMemoryLimit};
    ::setrlimit(RLIMIT_AS, &limit);
#endif
}

// Forks; the child runs `child` (which must end by _exit or exec), its standard output goes
// to a pipe; the parent waits at most `seconds`.
inline Outcome run(const std::function<void()>& child, double seconds) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        limit_memory();
        child();
        ::_exit(127);
    }
    ::close(fds[1]);
    Outcome outcome;
    std::thread reader([&] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            outcome.output.append(buffer, static_cast<std::size_t>(n));
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            outcome.timed_out = true;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reader.join();
    ::close(fds[0]);
    if (!outcome.timed_out && WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
    return outcome;
}

// `body` in a child: its result is the exit status.
inline Outcome run_function(const std::function<int()>& body, double seconds) {
    return run(
        [&] {
            const int status = body();
            std::fflush(stdout);
            ::_exit(status);
        },
        seconds);
}

// The executable `exe` with `args` in the current directory.
inline Outcome run_program(const std::string& exe, const std::vector<std::string>& args, double seconds) {
    return run(
        [&] {
            std::vector<char*> argv{const_cast<char*>(exe.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(exe.c_str(), argv.data());
        },
        seconds);
}

}  // namespace bounded_child
