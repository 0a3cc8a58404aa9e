// The end of a run.
#include "runtime/stop.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>

#include "runtime/run_outputs.h"
#include "runtime/run_outputs_internal.h"
#include "runtime/services.h"
#include "runtime/units.h"

namespace rt {

namespace {

// Reports an exception that escaped the program.
void report_failure(const char* what) noexcept {
    try {
        begin_stop_report();
        (void)write_record(SCREEN, std::string(" *** ERROR: the run failed: ") + what);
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

// Runs `step` of a run: the status of its end, a stop's or 0, an exception that escapes being
// reported on the screen as a failure of the run.
int run_step(const std::function<void()>& step) {
    try {
        step();
        return EXIT_NORMAL;
    } catch (const StopRequest& request) {
        return request.status;
    } catch (const std::exception& e) {
        report_failure(e.what());
    } catch (...) {
        report_failure("unknown exception");
    }
    return EXIT_ERROR;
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
    outputs::arm_interrupts();
    int status = run_step([&] {
        set_arguments(argc, argv);
        flush_denormals_to_zero();
        body();
    });
    // A body with no end of its own ends as every run does.
    if (status == EXIT_NORMAL && !outputs::run_finished()) status = run_step([] { finish_run(); });
    if (status != EXIT_NORMAL) outputs::end_failed_run();
    // Every step of the end is done: from here on a signal only ends the process. The marks of
    // the run go, and its lock with them.
    outputs::disarm_interrupts();
    outputs::forget_run_outputs();
    outputs::after_disarm();
    return status;
}

}  // namespace rt
