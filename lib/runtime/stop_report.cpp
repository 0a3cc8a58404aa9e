// The report of an error stop: from its beginning to the stop, the screen's records go to the
// listing too, so that the listing ends with the message that ended the run. A message that
// the listing was given just before (one that a stop repeats on the screen) is not given twice.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/run_outputs.h"
#include "runtime/run_outputs_internal.h"
#include "runtime/units.h"
#include "runtime/units_internal.h"

namespace rt {

using namespace units_internal;

namespace {

// The records a stop may repeat on the screen are a message's few lines.
constexpr std::size_t kTailRecords = 32;

struct StopReport {
    bool active = false;      // between begin_stop_report and the stop
    bool to_listing = false;  // the listing takes the report
    // Outside a report: the records given the listing since the screen's last record (the
    // last kTailRecords, a ring whose next slot is tail_next). In a report: those not yet met
    // again on the screen.
    std::vector<std::string> tail;
    std::size_t tail_size = 0;
    std::size_t tail_next = 0;
};

StopReport& report() {
    static StopReport r;
    return r;
}

// The listing's connection when it can take a record.
Connection* writable_listing() {
    Connection* c = find(table().listing_unit);
    if (!c || c->kind != Kind::File || !c->can_write || !c->failure.empty()) return nullptr;
    return c;
}

}  // namespace

void begin_stop_report(int failed_unit) {
    StopReport& r = report();
    // The records kept (the first tail_size slots until the ring is full), in any order.
    if (!r.active) r.tail.resize(r.tail_size);
    r.active = true;
    r.to_listing = failed_unit != table().listing_unit && writable_listing() != nullptr;
}

namespace run_outputs_internal {

void copy_screen_record(std::string_view record) {
    StopReport& r = report();
    if (!r.active) {
        r.tail_size = 0;
        r.tail_next = 0;
        return;
    }
    if (!r.to_listing || !writable_listing()) return;
    // An empty line is the report's own (its frame), never taken for one the listing holds.
    const bool blank = record.find_first_not_of(' ') == std::string_view::npos;
    if (const auto seen = std::find(r.tail.begin(), r.tail.end(), record); !blank && seen != r.tail.end()) {
        r.tail.erase(seen);
        return;
    }
    // A failure of this write is the listing's own, reported at the end of the run.
    (void)write_record(table().listing_unit, record);
}

void remember_listing_record(std::string_view record) {
    StopReport& r = report();
    if (r.active) return;
    if (r.tail.size() < kTailRecords) r.tail.resize(kTailRecords);
    r.tail[r.tail_next].assign(record);
    r.tail_next = (r.tail_next + 1) % kTailRecords;
    r.tail_size = std::min(r.tail_size + 1, kTailRecords);
}

void end_stop_report() {
    StopReport& r = report();
    r.active = false;
    r.to_listing = false;
    r.tail_size = 0;
    r.tail_next = 0;
}

}  // namespace run_outputs_internal

}  // namespace rt
