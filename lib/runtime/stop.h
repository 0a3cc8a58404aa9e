// The end of a run.
//
// A program ends through `stop`: it throws StopRequest, which the program's main catches
// through `run_program`; every unit is then flushed and closed (scratch files deleted) and
// the status returned as the exit status: 0 for a normal end, 1 for an error stop. Output
// that could not be written out (a file, or the screen) and was not reported before makes it
// 1 whatever the end, with a message naming the file. Tests catch StopRequest to observe a
// stop.
#pragma once

#include <functional>

namespace rt {

inline constexpr int EXIT_NORMAL = 0;
inline constexpr int EXIT_ERROR = 1;

struct StopRequest {
    int status;
};

[[noreturn]] void stop(int status);

// Runs a program's body: records the command line, flushes denormals to zero, runs `body`,
// and turns its end (return, or a stop) into the exit status, closing every unit. Any other
// exception that escapes (memory exhausted, ...) is reported on the screen and ends with
// status 1. Only a run that ends with status 0 puts its tables in place; any other end leaves
// them as its start did, empty. An interrupt (SIGINT, SIGTERM, SIGHUP) ends the process by
// that signal (run_outputs.h).
// Standard input, output and error that are closed when it starts are first opened on the null
// device, so that no file of the run takes their numbers; a run that cannot open it ends at
// once with status 1.
int run_program(int argc, char** argv, const std::function<void()>& body);

namespace stop_internal {
// For tests: the null device that run_program opens (normally /dev/null).
void set_null_device(const char* path);
}  // namespace stop_internal

}  // namespace rt
