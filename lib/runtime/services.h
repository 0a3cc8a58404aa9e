// Run services: the command line, the clock, running a command, sleeping, and the
// floating-point mode of a run.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

// The command line. Argument 1 is the first word after the program name; an argument that
// does not exist is empty. `set_arguments` is called by run_program (and by tests).
void set_arguments(int argc, char** argv);
void set_arguments(std::vector<std::string> args);  // args[0] is the program name
std::string get_argument(int n);
int argument_count();  // number of arguments after the program name

// Date and time of the local clock, as eight integers in this order.
struct DateTime {
    int year = 0, month = 0, day = 0;
    int utc_offset_minutes = 0;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};
DateTime now();
// Tests: replace the clock (an empty function restores the real one).
void set_clock(std::function<DateTime()> clock);

// Tests: no arguments, the real clock and the real command runner again, as at the start of
// a run.
void reset_services();

// Runs `command` (trailing blanks removed) through /bin/sh -c, inheriting the standard
// streams, and waits for it. Returns its exit status, 128+signal when it was killed, or -1
// when it could not be started or waited for.
int run_command(std::string_view command);
// Tests and fuzz targets: `run_command` hands the command (trailing blanks removed) to
// `runner` and returns what it returns, and starts no process (an empty function restores
// the real runner).
void set_command_runner(std::function<int(std::string_view)> runner);

// Pauses for the given number of milliseconds (nothing for 0 or less).
void sleep_ms(long milliseconds);

// Denormal results and operands are flushed to zero from here on.
void flush_denormals_to_zero();

}  // namespace rt
