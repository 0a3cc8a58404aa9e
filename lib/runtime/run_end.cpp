// The end of a run: the normal end (finish_run), step by step in the order that keeps a
// listing ending with its termination box for a run that exits 0 with its tables whole, and
// the end of a run that does not end normally (end_failed_run).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/run_outputs.h"
#include "runtime/run_outputs_internal.h"
#include "runtime/stop.h"
#include "runtime/units.h"
#include "runtime/units_internal.h"

namespace rt {

using namespace units_internal;
using namespace run_outputs_internal;

namespace {

// Whether the run's body went through finish_run.
bool finished = false;

// A step after the end was written failed (`lines` tell how, `cause` why): the tables are
// emptied again, then the listing ends with a line saying so or, when it cannot take it, is
// cut back to its size before the end (`before`); the screen is given the lines, and the
// run ends with the error stop.
[[noreturn]] void fail_after_the_end(std::vector<std::string> lines, const std::string& cause, bool listing_failed,
                                     off_t before) {
    discard_tables();
    const std::string line = " *** RUN FAILED AT ITS END (" + cause +
                             "): the run did not end normally; the tables it had opened are emptied";
    lines.push_back(line);
    if (const int fd = listing_descriptor(); fd >= 0) {
        const std::string text = "\n" + line + "\n";
        if (listing_failed || ::lseek(fd, 0, SEEK_END) < 0 ||
            ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            if (before >= 0) (void)::ftruncate(fd, before);
        }
    }
    for (const std::string& l : lines) (void)write_record(SCREEN, l);
    stop(EXIT_ERROR);
}

// Step 4: `write_end` writes the end of the run. Empty when it did, else why not: the failed
// output's message, or what stopped or failed the run.
std::string write_the_end(const std::function<void()>& write_end) {
    try {
        if (write_end) write_end();
        return {};
    } catch (const StopRequest&) {
        return last_io_message().empty() ? "an error stop" : last_io_message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

// The listing and every other file still open, written out and closed.
struct ClosedListing {
    std::vector<std::string> lines;  // the screen lines of the failures found
    bool listing_failed = false;     // the listing itself could not be written out
};

// Step 5: the listing written out and closed (and any file the end opened). A failure to make
// the lines (no memory) is told as the cause that `failed` gets.
ClosedListing close_the_listing(std::string& failed) {
    ClosedListing closed;
    try {
        if (Connection* c = find(table().listing_unit); c && c->kind == Kind::File) {
            (void)flush_buffer(*c);
            closed.listing_failed = !c->failure.empty();
        }
        closed.lines = close_all();
    } catch (const std::exception& e) {
        close_everything();
        if (failed.empty()) failed = e.what();
    }
    return closed;
}

}  // namespace

void finish_run(const std::function<void()>& write_end) {
    finished = true;

    // 1. Every unit but the listing closed: a close that fails is an output failure.
    close_file_units(table().listing_unit);
    end_step_reached(EndStep::OutputsClosed);

    // 2. Every output checked, the listing and the screen written out.
    check_output_or_stop();
    end_step_reached(EndStep::OutputsChecked);

    // 3. Every table put in place, or none.
    if (const std::vector<std::string> failures = put_tables_in_place(); !failures.empty()) {
        begin_stop_report();
        for (const std::string& line : failures) (void)write_record(SCREEN, line);
        stop(EXIT_ERROR);
    }
    end_step_reached(EndStep::TablesPlaced);

    // From here on every failure, whatever it is, takes the one path of a failed end.
    off_t before = -1;
    if (struct stat st{}; listing_descriptor() >= 0 && ::fstat(listing_descriptor(), &st) == 0) before = st.st_size;

    // 4. The end written to the screen and the listing.
    std::string cause = write_the_end(write_end);
    if (cause.empty()) end_step_reached(EndStep::EndWritten);

    // 5. The listing written out and closed.
    ClosedListing closed = close_the_listing(cause);
    if (cause.empty() && closed.lines.empty()) end_step_reached(EndStep::ListingClosed);

    // 6. The screen written out.
    if (std::string line = screen_failure(); !line.empty()) closed.lines.push_back(std::move(line));
    if (!cause.empty() || !closed.lines.empty())
        fail_after_the_end(std::move(closed.lines), cause.empty() ? last_io_message() : cause, closed.listing_failed,
                           before);

    publish_run_final(true);
    end_step_reached(EndStep::Final);
}

namespace run_outputs_internal {

void end_failed_run() {
    close_file_units(table().listing_unit);
    discard_tables();
    // What the closes found, and every failure not yet told, to the listing too.
    (void)report_output_failures();
    end_stop_report();
    for (const std::string& line : close_all()) (void)write_record(SCREEN, line);
    // A screen that failed is told where it can be seen.
    if (screen_has_failed()) std::fprintf(stderr, "%s\n", screen_failure_line().c_str());
}

bool run_finished() { return finished; }

void forget_end_of_run() { finished = false; }

}  // namespace run_outputs_internal

}  // namespace rt
