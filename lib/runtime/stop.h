// The end of a run.
//
// A program ends through `stop`: it throws StopRequest, which the program's main catches
// through `run_program`, whose status is the exit status: 0 for a normal end, 1 for an error
// stop. Tests catch StopRequest to observe a stop.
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
// and turns its end into the exit status. A body that returns ends through finish_run
// (run_outputs.h) unless it went through it itself; any other end (a stop, an exception, a
// failed normal end) closes every unit, leaves the tables empty and tells every failure not
// yet told, and ends with status 1. An exception that escapes (memory exhausted, ...) is
// reported on the screen. An interrupt (SIGINT, SIGTERM, SIGHUP) ends the process by that
// signal. Standard input, output and error that are closed when it starts are first opened on
// the null device, so that no file of the run takes their numbers; a run that cannot open it
// ends at once with status 1.
int run_program(int argc, char** argv, const std::function<void()>& body);

namespace stop_internal {
// For tests: the null device that run_program opens (normally /dev/null).
void set_null_device(const char* path);
}  // namespace stop_internal

}  // namespace rt
