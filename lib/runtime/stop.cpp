// The end of a run.
#include "runtime/stop.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>

#include "runtime/run_outputs.h"
#include "runtime/run_outputs_internal.h"
#include "runtime/services.h"
#include "runtime/units.h"
#include "runtime/units_internal.h"

namespace rt {

namespace {

// A line on the screen if it is still there, on standard output otherwise.
void report_line(const std::string& line) {
    if (write_record(SCREEN, line) != 0) std::fprintf(stdout, "%s\n", line.c_str());
}

// Reports an exception that escaped the program.
void report_failure(const char* what) noexcept {
    try {
        begin_stop_report();
        report_line(std::string(" *** ERROR: the run failed: ") + what);
    } catch (...) {
        std::fputs(" *** ERROR: the run failed\n", stdout);
    }
}

// The device that stands in for a closed standard descriptor (another only in tests).
const char* null_device = "/dev/null";

// Standard input, output and error that the run was started without (`2>&-`, a daemon) are
// opened on the null device before any file is: a file of the run would otherwise take the
// free number, and what is meant for the screen would be written into it. False when one
// cannot be.
bool open_missing_standard_descriptors() noexcept {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower ones are open: the lowest free number is this one.
        const int opened = ::open(null_device, fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != fd) {
            if (opened >= 0) ::close(opened);
            return false;
        }
    }
    return true;
}

}  // namespace

void stop(int status) {
    // What the screen shows from here on (the end of the run) is no longer the stop's report.
    run_outputs_internal::end_stop_report();
    throw StopRequest{status};
}

namespace stop_internal {
void set_null_device(const char* path) { null_device = path; }
}  // namespace stop_internal

int run_program(int argc, char** argv, const std::function<void()>& body) {
    namespace outputs = run_outputs_internal;
    if (!open_missing_standard_descriptors()) {
        // Said where it can be seen, if anywhere: nothing of the run is open yet.
        const char line[] = " *** ERROR: a standard descriptor is closed and /dev/null cannot be opened\n";
        for (int fd : {STDERR_FILENO, STDOUT_FILENO})
            if (::fcntl(fd, F_GETFD) != -1 && ::write(fd, line, sizeof line - 1) >= 0) break;
        return EXIT_ERROR;
    }
    int status = EXIT_NORMAL;
    outputs::arm_interrupts();
    try {
        set_arguments(argc, argv);
        flush_denormals_to_zero();
        body();
    } catch (const StopRequest& request) {
        status = request.status;
    } catch (const std::exception& e) {
        report_failure(e.what());
        status = EXIT_ERROR;
    } catch (...) {
        report_failure("unknown exception");
        status = EXIT_ERROR;
    }
    // Output that could not be written out makes the run a failure, whatever its end: told
    // while the listing is still open, then what closing the files finds.
    if (report_output_failures()) status = EXIT_ERROR;
    outputs::end_stop_report();
    for (const std::string& line : close_all()) {
        report_line(line);
        status = EXIT_ERROR;
    }
    // Standard output written out, its failure told once, on standard error.
    bool screen_failed = false;
    const auto check_screen = [&] {
        if (screen_failed) return;
        const std::string line = units_internal::screen_failure();
        if (line.empty()) return;
        std::fprintf(stderr, "%s\n", line.c_str());
        screen_failed = true;
        status = EXIT_ERROR;
    };
    check_screen();
    // Only a normal end puts the tables in place (those its body has not); any other leaves
    // them as the start of the run did, empty.
    if (status == EXIT_NORMAL) {
        for (const std::string& line : outputs::put_tables_in_place()) {
            report_line(line);
            status = EXIT_ERROR;
        }
    }
    // The last of the screen goes out while a closed pipe is still a failure, not SIGPIPE.
    check_screen();
    // Any end that is not normal empties the tables already put in place.
    if (status != EXIT_NORMAL) outputs::discard_tables();
    // The tables are in place or given up and every file is closed: from here on a signal
    // only ends the process. The marks of the run go, and its lock with them.
    outputs::disarm_interrupts();
    outputs::forget_run_outputs();
    outputs::after_disarm();
    return status;
}

}  // namespace rt
