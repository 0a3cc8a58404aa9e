// The end of a run: the normal end (finish_run), step by step in the order that keeps a
// listing ending with its termination box for a run that exits 0 with its tables whole, and
// the end of a run that does not end normally (end_failed_run).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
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

struct EndOfRun {
    bool finished = false;  // the run's body went through finish_run
    std::function<void(EndStep)> hook;
};

EndOfRun& end_of_run() {
    static EndOfRun e;
    return e;
}

void reached(EndStep step) {
    if (end_of_run().hook) end_of_run().hook(step);
}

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

}  // namespace

void finish_run(const std::function<void()>& write_end) {
    end_of_run().finished = true;

    // 1. Every unit but the listing closed: a close that fails is an output failure.
    close_file_units(table().listing_unit);
    reached(EndStep::OutputsClosed);

    // 2. Every output checked, the listing and the screen written out.
    check_output_or_stop();
    reached(EndStep::OutputsChecked);

    // 3. Every table put in place, or none.
    if (const std::vector<std::string> failures = put_tables_in_place(); !failures.empty()) {
        begin_stop_report();
        for (const std::string& line : failures) (void)write_record(SCREEN, line);
        stop(EXIT_ERROR);
    }
    reached(EndStep::TablesPlaced);

    // 4. The end written to the screen and the listing.
    off_t before = -1;
    if (struct stat st{}; listing_descriptor() >= 0 && ::fstat(listing_descriptor(), &st) == 0) before = st.st_size;
    std::string cause;
    try {
        if (write_end) write_end();
        reached(EndStep::EndWritten);
    } catch (const StopRequest&) {
        cause = last_io_message().empty() ? "an error stop" : last_io_message();
    }

    // 5. The listing written out and closed (and any file the end opened).
    bool listing_failed = false;
    if (Connection* c = find(table().listing_unit); c && c->kind == Kind::File) {
        (void)flush_buffer(*c);
        listing_failed = !c->failure.empty();
    }
    std::vector<std::string> lines = close_all();
    if (cause.empty() && lines.empty()) reached(EndStep::ListingClosed);

    // 6. The screen written out.
    if (std::string line = screen_failure(); !line.empty()) lines.push_back(std::move(line));
    if (!cause.empty() || !lines.empty())
        fail_after_the_end(std::move(lines), cause.empty() ? last_io_message() : cause, listing_failed, before);

    publish_run_final(true);
    reached(EndStep::Final);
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

bool run_finished() { return end_of_run().finished; }

void forget_end_of_run() { end_of_run().finished = false; }

void set_end_step_hook(std::function<void(EndStep)> hook) { end_of_run().hook = std::move(hook); }

}  // namespace run_outputs_internal

}  // namespace rt
