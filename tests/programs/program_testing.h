// Helpers of the program tests: running a built executable in the current directory, masking
// the time lines of its output, and the golden runs.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/stop.h"
#include "support/work_dir.h"
#include "support/library_test.h"

namespace program_testing {

struct RunResult {
    int exit_status = -1;  // -1: the program did not exit normally
    std::string screen;    // everything written to standard output
};

// Runs `exe` with `args` in the current directory; standard error is left alone.
inline RunResult run(const std::string& exe, const std::vector<std::string>& args) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    RunResult result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        result.screen.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    return result;
}

// The end-of-run lines carry the clock: a line in the exact layout of the end date or of the
// elapsed time is replaced by its label and "<time>"; any other line is left as it is.
inline std::string mask_times(const std::string& text) {
    static const std::regex end_date(
        R"(^ Run end date and time \(yyyy/mm/dd hh:mm:ss\): \d{4}/\d\d/\d\d [ \d]\d:\d\d:\d\d$)");
    static const std::regex elapsed(
        R"(^ Elapsed run time: ( {0,2}\d+ Days, )?([ \d]\d Hours, )?([ \d]\d Minutes, )?[ \d]\d(\.\d{3})? Seconds$)");
    std::istringstream in(text);
    std::string out, line;
    while (std::getline(in, line)) {
        if (std::regex_match(line, end_date))
            out += " Run end date and time (yyyy/mm/dd hh:mm:ss): <time>";
        else if (std::regex_match(line, elapsed))
            out += " Elapsed run time: <time>";
        else
            out += line;
        if (!in.eof()) out += "\n";
    }
    return out;
}

using library_testing::read_sections;
using library_testing::stop_status;

}  // namespace program_testing
