// The unit table: closing and inquiring about units and files (opening: unit_open.cpp), the
// messages of failed transfers, and the screen.
#include "runtime/units.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>

#include "runtime/fixed_text.h"
#include "runtime/items.h"
#include "runtime/run_outputs.h"
#include "runtime/run_outputs_internal.h"
#include "runtime/stop.h"
#include "runtime/units_internal.h"

namespace rt {

using namespace units_internal;

namespace units_internal {

namespace {

std::unique_ptr<Connection> make_standard(int unit, Kind kind, int fd, const char* name) {
    auto c = std::make_unique<Connection>();
    c->unit = unit;
    c->kind = kind;
    c->fd = fd;
    c->name = name;
    c->can_read = kind == Kind::Keyboard;
    c->can_write = kind != Kind::Keyboard;
    return c;
}

}  // namespace

void UnitTable::preconnect() {
    direct[STDERR_UNIT] = make_standard(STDERR_UNIT, Kind::ErrorStream, 2, "stderr");
    direct[KEYBOARD] = make_standard(KEYBOARD, Kind::Keyboard, 0, "stdin");
    direct[SCREEN] = make_standard(SCREEN, Kind::Screen, 1, "stdout");
}

// ---- messages ----

namespace {

std::string context_of(int unit) {
    std::string s = "unit " + std::to_string(unit);
    if (Connection* c = find(unit)) s += ", file \"" + c->name + "\"";
    return s;
}

// The last message: `where` (the unit and its file) and `what`.
int fail_at(std::string where, int code, std::string_view what) {
    table().message_where = where.size();
    where += ": ";
    where += what;
    table().message = std::move(where);
    table().output_failure_unit = -1;
    return code;
}

}  // namespace

int fail(int unit, int code, std::string_view what) { return fail_at(context_of(unit), code, what); }

int open_fail(int unit, int code, const std::string& name, std::string_view what) {
    return fail_at("unit " + std::to_string(unit) + ", file \"" + name + "\"", code, what);
}

int fail_errno(int unit, int code, std::string_view what, int err) {
    std::string m(what);
    m += ": ";
    m += std::strerror(err);
    return fail(unit, code, m);
}

// A failure to get records out to the file: reported like any other, and remembered by the
// connection (the first one) until it is reported on the screen.
int fail_output(Connection& c, std::string_view what, int err) {
    std::string cause(what);
    cause += ": ";
    cause += std::strerror(err);
    if (c.failure.empty()) c.failure = cause;
    fail(c.unit, IOERR_GENERAL, cause);
    table().output_failure_unit = c.unit;
    return IOERR_GENERAL;
}

namespace {

std::string report_line(const std::string& where, const std::string& cause) {
    return " *** I/O ERROR (" + where + "): " + cause;
}

// The screen line of a failed I/O on `unit`, from the last message.
std::string failure_line(int unit, int iostat) {
    std::string where = unit == internal_text_unit ? "internal text" : context_of(unit);
    std::string cause;
    if (iostat == IOSTAT_END) {
        cause = "end of file";
    } else if (iostat == IOSTAT_EOR) {
        cause = "end of record";
    } else {
        cause = table().message;
        // Our own messages begin with their unit and file: say them once, in the parentheses.
        // A failed open names the file it was asked for, which the unit does not hold.
        const std::size_t own = table().message_where;
        const std::string unit_word = "unit " + std::to_string(unit);
        if (own > 0 && own + 2 <= cause.size() && cause.compare(0, unit_word.size(), unit_word) == 0 &&
            (own == unit_word.size() || cause.compare(unit_word.size(), 2, ", ") == 0)) {
            where = cause.substr(0, own);
            cause.erase(0, own + 2);
        }
        if (cause.empty()) cause = "error " + std::to_string(iostat);
    }
    return report_line(where, cause);
}

// The remembered failure of `c` as the last message and as its screen line, then forgotten.
std::string take_failure(Connection& c) {
    fail(c.unit, IOERR_GENERAL, c.failure);
    std::string line = report_line(context_of(c.unit), c.failure);
    c.failure.clear();
    return line;
}

}  // namespace

// ---- the screen ----

namespace {

// One record and its end of line to the stream, sent on at once: a screen that goes to a file
// or a pipe shows each line as the run writes it (its progress as it comes), and a run cut
// short leaves there all it had written. 0, or IOERR_GENERAL when the stream does not take it.
int put_line(std::FILE* stream, std::string_view record) {
    if (std::fwrite(record.data(), 1, record.size(), stream) != record.size() || std::fputc('\n', stream) == EOF ||
        std::fflush(stream) != 0)
        return IOERR_GENERAL;
    return 0;
}

// A record to the screen, the listing written out before it (and given it first during the
// report of an error stop).
int screen_write(std::string_view record) {
    run_outputs_internal::copy_screen_record(record);
    flush_listing();
    if (Connection* screen = find(SCREEN)) screen->last_record = ++table().records_written;
    if (std::string* sink = table().capture) {
        sink->append(record);
        sink->push_back('\n');
        return 0;
    }
    return put_line(stdout, record);
}

}  // namespace

bool screen_has_failed() { return !table().capture && (std::fflush(stdout) != 0 || std::ferror(stdout)); }

std::string screen_failure_line() { return report_line(context_of(SCREEN), "cannot write to standard output"); }

std::string screen_failure() {
    if (!screen_has_failed()) return {};
    fail(SCREEN, IOERR_GENERAL, "cannot write to standard output");
    if (std::exchange(table().screen_failure_told, true)) return {};
    return screen_failure_line();
}

int stream_write(Connection& c, std::string_view record) {
    if (c.kind == Kind::Screen) {
        if (screen_write(record) != 0) return fail(c.unit, IOERR_GENERAL, "cannot write to standard output");
        return 0;
    }
    if (put_line(stderr, record) != 0) return fail(c.unit, IOERR_GENERAL, "cannot write to standard error");
    return 0;
}

// ---- closing ----

// Writes out what is buffered and closes the file. Every failure to get the records out, of
// this close or remembered from before, is kept among the unreported failures and its status
// returned (its text the last message).
namespace {

int close_connection(Connection& c, CloseStatus status) {
    if (c.kind == Kind::File && c.memory) {
        flush_buffer(c);
        if (!c.scratch && status == CloseStatus::Delete) {
            auto& directory = table().memory_directory;
            if (auto it = directory.find(c.path); it != directory.end() && it->second == c.memory) directory.erase(it);
        }
    } else if (c.kind == Kind::File && c.table_index >= 0) {
        flush_buffer(c);
        run_outputs_internal::keep_closed_table(c, status);
        if (status == CloseStatus::Delete) ::unlink(c.path.c_str());
    } else if (c.kind == Kind::File) {
        flush_buffer(c);
        if (::close(c.fd) != 0) fail_output(c, "close failed", errno);
        if (c.scratch ? c.scratch_linked : status == CloseStatus::Delete) ::unlink(c.path.c_str());
    } else if (c.kind == Kind::Screen && !table().capture) {
        std::fflush(stdout);
    }
    if (c.unit == table().listing_unit) run_outputs_internal::close_listing_mark();
    if (c.failure.empty()) return 0;
    table().unreported.push_back(take_failure(c));
    return IOERR_GENERAL;
}

// The unreported failures of units since closed, then forgotten.
std::vector<std::string> take_unreported() { return std::exchange(table().unreported, {}); }

}  // namespace

void close_file_units(int kept) {
    const auto closed = [kept](const Connection& c) { return c.kind == Kind::File && c.unit != kept; };
    for_each_connection([&](Connection& c) {
        if (closed(c)) close_connection(c, CloseStatus::Keep);
    });
    for (auto& c : table().direct)
        if (c && closed(*c)) c.reset();
    for (auto it = table().others.begin(); it != table().others.end();)
        it = (it->second && closed(*it->second)) ? table().others.erase(it) : std::next(it);
}

void close_everything() {
    close_file_units(-1);
    std::fflush(stdout);
}

UnitTable::~UnitTable() {
    for (auto& c : direct)
        if (c && c->kind == Kind::File) close_connection(*c, CloseStatus::Keep);
    for (auto& [unit, c] : others)
        if (c && c->kind == Kind::File) close_connection(*c, CloseStatus::Keep);
}

// ---- files by identity ----

Connection* find_by_identity(dev_t dev, ino_t ino) {
    Connection* found = nullptr;
    for_each_connection([&](Connection& c) {
        if (!found && c.kind == Kind::File && !c.memory && c.dev == dev && c.ino == ino) found = &c;
    });
    return found;
}

}  // namespace units_internal

int close(int unit, CloseStatus status) {
    Connection* c = find(unit);
    if (!c) return 0;
    const int result = close_connection(*c, status);
    if (unit < direct_units)
        table().direct[unit].reset();
    else
        table().others.erase(unit);
    return result;
}

void close_or_stop(int unit, CloseStatus status) {
    if (close(unit, status) == 0) return;
    // The failure just kept is reported here.
    std::string line = std::move(table().unreported.back());
    table().unreported.pop_back();
    begin_stop_report(unit);
    (void)screen_write(line);
    stop(EXIT_ERROR);
}

std::vector<std::string> close_all() {
    close_everything();
    return take_unreported();
}

void check_output_or_stop() {
    if (report_output_failures()) stop(EXIT_ERROR);
}

bool report_output_failures() {
    for_each_connection([](Connection& c) {
        if (c.kind == Kind::File) flush_buffer(c);
    });
    std::vector<std::string> lines = take_unreported();
    int failed_unit = -1;
    for_each_connection([&](Connection& c) {
        if (c.failure.empty()) return;
        if (c.unit == table().listing_unit) failed_unit = c.unit;
        lines.push_back(take_failure(c));
    });
    if (std::string line = screen_failure(); !line.empty()) lines.push_back(std::move(line));
    if (lines.empty()) return false;
    begin_stop_report(failed_unit);
    for (const std::string& line : lines) (void)screen_write(line);
    return true;
}

int inquire_unit(int unit, UnitInquiry& result) {
    result = UnitInquiry{};
    result.exists = unit >= 0;
    Connection* c = find(unit);
    result.opened = c != nullptr;
    if (!c) {
        result.form = "UNDEFINED";
        result.access = "UNDEFINED";
        result.read = "UNKNOWN";
        result.write = "UNKNOWN";
        return 0;
    }
    if (!c->scratch) result.name = c->name;
    result.form = c->form == Form::Formatted ? "FORMATTED" : "UNFORMATTED";
    result.access = "SEQUENTIAL";
    result.read = c->can_read ? "YES" : "NO";
    result.write = c->can_write ? "YES" : "NO";
    return 0;
}

int inquire_file(std::string_view name, FileInquiry& result) {
    result = FileInquiry{};
    const std::string path(trim_right(name));
    if (path.empty()) return 0;
    if (table().memory_files) {
        const std::shared_ptr<std::string> file = memory_file_of(memory_key(path));
        result.exists = file != nullptr;
        if (Connection* c = file ? find_by_memory(file) : nullptr) {
            result.opened = true;
            result.unit = c->unit;
        }
        return 0;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    result.exists = true;
    if (Connection* c = find_by_identity(st.st_dev, st.st_ino)) {
        result.opened = true;
        result.unit = c->unit;
    }
    return 0;
}

bool unit_is_open(int unit) { return find(unit) != nullptr; }

bool file_exists(std::string_view name) {
    FileInquiry q;
    inquire_file(name, q);
    return q.exists;
}
const std::string& last_io_message() { return table().message; }

std::string last_io_cause() {
    const std::string& message = table().message;
    const std::size_t where = table().message_where;
    return where > 0 && where + 2 <= message.size() ? message.substr(where + 2) : message;
}

void set_io_message(std::string message) {
    table().message = std::move(message);
    table().message_where = 0;
    table().output_failure_unit = -1;
}

bool written_after_screen(int unit) {
    const Connection* c = find(unit);
    const Connection* screen = find(SCREEN);
    return c && c->last_record > (screen ? screen->last_record : 0);
}

std::string unit_file_name(int unit) {
    Connection* c = find(unit);
    return c ? c->name : std::string();
}

bool after_end_of_file(int unit) {
    const Connection* c = find(unit);
    return c && c->after_end;
}

std::int64_t file_size(std::string_view name) {
    const std::string path(trim_right(name));
    if (table().memory_files) {
        const std::shared_ptr<std::string> file = path.empty() ? nullptr : memory_file_of(memory_key(path));
        return file ? static_cast<std::int64_t>(file->size()) : -1;
    }
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

std::size_t longest_record(int unit) {
    Connection* c = find(unit);
    return c && c->recl > 0 ? c->recl : MAX_RECORD_LENGTH;
}

void io_failure(int unit, int iostat) {
    const std::string line = failure_line(unit, iostat);
    if (unit == SCREEN && screen_has_failed()) table().screen_failure_told = true;
    // The unit's output failed: its remembered failure is reported here, not again later.
    if (Connection* c = find(unit); c && table().output_failure_unit == unit) c->failure.clear();
    begin_stop_report(unit);
    (void)screen_write(line);
    stop(EXIT_ERROR);
}

void set_screen_capture(std::string* sink) {
    if (!sink) std::fflush(stdout);
    table().capture = sink;
}

void reset_units() {
    run_outputs_internal::forget_run_outputs();
    close_everything();
    for (auto& c : table().direct) c.reset();
    table().others.clear();
    table().preconnect();
    table().capture = nullptr;
    table().message.clear();
    table().message_where = 0;
    table().output_failure_unit = -1;
    table().unreported.clear();
    table().listing_unit = -1;
    table().screen_failure_told = false;
    table().memory_files = false;
    table().memory_directory.clear();
    table().memory_scratch_count = 0;
    table().memory_file_limit = static_cast<std::size_t>(-1);
}

}  // namespace rt
