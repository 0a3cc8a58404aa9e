// The end of a run.
#include "runtime/stop.h"

#include <cstdio>
#include <exception>
#include <string>

#include "runtime/services.h"
#include "runtime/units.h"

namespace rt {

namespace {

// Reports an exception that escaped the program; the screen if it is still there,
// standard output otherwise.
void report_failure(const char* what) noexcept {
    try {
        const std::string line = std::string(" *** ERROR: the run failed: ") + what;
        if (write_record(SCREEN, line) != 0) std::fprintf(stdout, "%s\n", line.c_str());
    } catch (...) {
        std::fputs(" *** ERROR: the run failed\n", stdout);
    }
}

}  // namespace

void stop(int status) { throw StopRequest{status}; }

int run_program(int argc, char** argv, const std::function<void()>& body) {
    int status = EXIT_NORMAL;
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
    close_all();
    std::fflush(stdout);
    return status;
}

}  // namespace rt
