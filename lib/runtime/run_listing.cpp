// The listing of a run: written as the run goes, written out before each screen record, given
// the report of an error stop as the screen is, and known to the interrupt handler, which ends
// it with a line saying that the run was interrupted.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/run_outputs.h"
#include "runtime/run_outputs_internal.h"
#include "runtime/stop.h"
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

int mark_listing(int unit) {
    table().listing_unit = unit;
    Connection* c = find(unit);
    if (!c || c->kind != Kind::File || c->memory || !c->seekable) return 0;
    const int fd = ::fcntl(c->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return fail_errno(unit, IOERR_GENERAL,
                          "cannot keep a descriptor of the listing to mark it if the run is interrupted", errno);
    if (const int old = run_outputs_internal::publish_listing(fd); old >= 0) ::close(old);
    return 0;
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

std::vector<std::string> end_listing(const std::function<void()>& write_end) {
    // A descriptor of the listing's file, and its size before the end is written (every
    // output has just been written out).
    int fd = -1;
    off_t before = -1;
    if (Connection* c = find(table().listing_unit); c && c->kind == Kind::File && !c->memory && c->seekable) {
        fd = ::fcntl(c->fd, F_DUPFD_CLOEXEC, 0);
        if (fd >= 0) before = ::lseek(fd, 0, SEEK_END);
    }
    std::string cause;
    bool stopped = false;
    try {
        write_end();
    } catch (const StopRequest&) {
        stopped = true;
        cause = last_io_message().empty() ? "an error stop" : last_io_message();
    }
    // The listing written out and closed, then the screen.
    std::vector<std::string> lines;
    bool unwritten = false;  // the listing could not take its end
    if (const int unit = table().listing_unit; unit >= 0) {
        if (Connection* c = find(unit); c && c->kind == Kind::File) {
            (void)flush_buffer(*c);
            unwritten = !c->failure.empty();
        }
        if (close(unit) != 0) {
            lines.push_back(std::move(table().unreported.back()));
            table().unreported.pop_back();
        }
    }
    if (std::string line = screen_failure(); !line.empty()) {
        if (cause.empty()) cause = last_io_message();
        lines.push_back(std::move(line));
    }
    if (lines.empty() && !stopped) {
        if (fd >= 0) (void)::close(fd);
        return lines;
    }
    const std::string line = " *** RUN FAILED AT ITS END (" + (cause.empty() ? last_io_message() : cause) +
                             "): the run did not end normally; the tables it had opened are emptied";
    lines.push_back(line);
    if (fd >= 0) {
        // The listing ends with that line (one whose close failed too); one that cannot take
        // its end or that line is cut back to what it held before its end, so that it never
        // ends with the end of a run that did not end normally.
        const std::string text = "\n" + line + "\n";
        if (unwritten || ::lseek(fd, 0, SEEK_END) < 0 ||
            ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            if (before >= 0) (void)::ftruncate(fd, before);
        }
        (void)::close(fd);
    }
    return lines;
}

void forget_listing() {
    end_stop_report();
    table().listing_unit = -1;
    if (const int fd = publish_listing(-1); fd >= 0) (void)::close(fd);
}

}  // namespace run_outputs_internal

}  // namespace rt
