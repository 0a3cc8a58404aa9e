// Records on files, the screen and the keyboard: buffered file access, the transfer of
// formatted and unformatted records, backspace, rewind and flush.
//
// Each file connection owns one buffer. While reading, the buffer holds the bytes of the
// file from offset `base` on (`fill` of them valid) and `cursor` is the next byte to
// deliver; while writing, it holds `fill` bytes still to be written at offset `base`.
// The position of the connection is base + cursor when reading and base + fill when
// writing. The first write after reading (or after opening, rewinding or backspacing) cuts
// the file at the position, so that the records written are always the last ones.
//
// Unformatted records are framed by their length as a 64-bit number in native byte order,
// before and after the data, so that backspace can step over them.
#include "runtime/units.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "runtime/items.h"
#include "runtime/run_outputs_internal.h"
#include "runtime/units_internal.h"

namespace rt {

using namespace units_internal;

namespace {

// ---- buffered file access ----

off_t position(const Connection& c) { return c.base + static_cast<off_t>(c.mode == Mode::Writing ? c.fill : c.cursor); }

void ensure_buffer(Connection& c, std::size_t at_least) {
    if (c.capacity >= at_least && c.buf) return;
    std::size_t cap = std::max(c.capacity, c.memory ? memory_buffer_size : buffer_size);
    while (cap < at_least) cap *= 2;
    auto fresh = std::make_unique_for_overwrite<char[]>(cap);
    if (c.fill > 0) std::memcpy(fresh.get(), c.buf.get(), c.fill);
    c.buf = std::move(fresh);
    c.capacity = cap;
}

// Writes bytes at the given offset (or at the end of a stream); 0 or an errno value.
int write_fully(Connection& c, const char* data, std::size_t n, off_t at) {
    if (c.memory) {
        std::string& bytes = *c.memory;
        const auto from = static_cast<std::size_t>(at);
        if (from + n > table().memory_file_limit) return ENOSPC;
        if (bytes.size() < from + n) bytes.resize(from + n);
        bytes.replace(from, n, data, n);
        return 0;
    }
    while (n > 0) {
        ssize_t k = c.seekable ? ::pwrite(c.fd, data, n, at) : ::write(c.fd, data, n);
        if (k < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += k;
        n -= static_cast<std::size_t>(k);
        at += k;
    }
    return 0;
}

// Reads up to n bytes at the given offset (or from the stream); the count or -1 (errno set).
ssize_t read_some(Connection& c, char* data, std::size_t n, off_t at) {
    if (c.memory) {
        const std::string& bytes = *c.memory;
        const auto from = static_cast<std::size_t>(at);
        if (from >= bytes.size()) return 0;
        const std::size_t k = std::min(n, bytes.size() - from);
        std::memcpy(data, bytes.data() + from, k);
        return static_cast<ssize_t>(k);
    }
    for (;;) {
        ssize_t k = c.seekable ? ::pread(c.fd, data, n, at) : ::read(c.fd, data, n);
        if (k >= 0 || errno != EINTR) return k;
    }
}

}  // namespace

namespace units_internal {

// Writes out what the buffer holds.
int flush_buffer(Connection& c) {
    if (c.mode != Mode::Writing || c.fill == 0) return 0;
    if (int err = write_fully(c, c.buf.get(), c.fill, c.base)) {
        c.base += static_cast<off_t>(c.fill);  // the position moves on all the same
        c.fill = 0;
        return fail_output(c, "write failed", err);
    }
    c.base += static_cast<off_t>(c.fill);
    c.fill = 0;
    return 0;
}

}  // namespace units_internal

namespace {

// Puts the connection at `at` for reading, keeping buffered bytes that are still valid.
void seek_for_reading(Connection& c, off_t at) {
    c.inside_long_record = false;
    if (c.mode == Mode::Reading && at >= c.base && at <= c.base + static_cast<off_t>(c.fill)) {
        c.cursor = static_cast<std::size_t>(at - c.base);
        return;
    }
    c.mode = Mode::Reading;
    c.base = at;
    c.fill = 0;
    c.cursor = 0;
    c.eof_seen = false;
}

int begin_reading(Connection& c) {
    if (c.mode == Mode::Reading) return 0;
    int status = flush_buffer(c);
    seek_for_reading(c, c.base);
    return status;
}

// Starts writing at the position; the file is cut there (sequential files end with the
// last record written).
int begin_writing(Connection& c) {
    if (c.mode == Mode::Writing) return 0;
    const off_t at = position(c);
    if (c.memory) {
        if (c.memory->size() > static_cast<std::size_t>(at)) c.memory->resize(static_cast<std::size_t>(at));
    } else if (c.seekable && ::ftruncate(c.fd, at) != 0) {
        return fail_output(c, "cannot cut the file for writing", errno);
    }
    c.mode = Mode::Writing;
    c.base = at;
    c.fill = 0;
    c.cursor = 0;
    c.eof_seen = false;
    c.inside_long_record = false;
    return 0;
}

// Appends bytes to the write buffer, flushing when it is full.
int put_bytes(Connection& c, const char* data, std::size_t n) {
    if (n == 0) return 0;
    ensure_buffer(c, c.memory ? memory_buffer_size : buffer_size);
    if (c.fill + n > c.capacity) {
        if (int s = flush_buffer(c)) return s;
        if (n > c.capacity) {
            if (int err = write_fully(c, data, n, c.base)) return fail_output(c, "write failed", err);
            c.base += static_cast<off_t>(n);
            return 0;
        }
    }
    std::memcpy(c.buf.get() + c.fill, data, n);
    c.fill += n;
    return 0;
}

// Reads more bytes into the read buffer, first dropping what was consumed and growing the
// buffer when it is full. Returns the count read, 0 at the end of the file, -1 on error.
ssize_t refill(Connection& c) {
    ensure_buffer(c, c.memory ? memory_buffer_size : buffer_size);
    if (c.cursor > 0) {
        if (!c.seekable) {
            // A stream's bytes are gone once dropped: their ends of line are counted first.
            const char* const dropped = c.buf.get();
            c.lines_before_base += std::count(dropped, dropped + c.cursor, '\n');
            c.line_ended_before_base = dropped[c.cursor - 1] == '\n';
        }
        const std::size_t kept = c.fill - c.cursor;
        if (kept > 0) std::memmove(c.buf.get(), c.buf.get() + c.cursor, kept);
        c.base += static_cast<off_t>(c.cursor);
        c.fill = kept;
        c.cursor = 0;
    }
    if (c.fill == c.capacity) ensure_buffer(c, c.capacity * 2);
    ssize_t k = read_some(c, c.buf.get() + c.fill, c.capacity - c.fill, c.base + static_cast<off_t>(c.fill));
    if (k > 0) c.fill += static_cast<std::size_t>(k);
    if (k == 0) c.eof_seen = true;
    return k;
}

// Copies the next n bytes into data; returns the count copied (less at the end of the
// file) or -1 on a read error.
ssize_t get_bytes(Connection& c, char* data, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const std::size_t avail = c.fill - c.cursor;
        if (avail > 0) {
            const std::size_t k = std::min(avail, n - done);
            if (data) std::memcpy(data + done, c.buf.get() + c.cursor, k);
            c.cursor += k;
            done += k;
            continue;
        }
        if (c.eof_seen) break;
        ssize_t k = refill(c);
        if (k < 0) return -1;
    }
    return static_cast<ssize_t>(done);
}

// ---- checks shared by the transfers ----

Connection* connection_for_transfer(int unit, int& status) {
    if (unit < 0) {
        status = fail(unit, IOERR_BAD_UNIT, "not a valid unit number");
        return nullptr;
    }
    Connection* c = find(unit);
    if (!c) {
        status = fail(unit, IOERR_NOT_OPEN, "the unit is not connected to a file");
        return nullptr;
    }
    status = 0;
    return c;
}

int check_transfer(Connection& c, Form form, bool writing) {
    if (c.form != form)
        return fail(c.unit, IOERR_WRONG_FORM,
                    form == Form::Formatted ? "formatted transfer on an unformatted connection"
                                            : "unformatted transfer on a formatted connection");
    if (writing && !c.can_write) return fail(c.unit, IOERR_WRONG_ACTION, "the file is open for reading only");
    if (!writing && !c.can_read) return fail(c.unit, IOERR_WRONG_ACTION, "the file is open for writing only");
    if (c.after_end) {
        // As the reference processor does, a refused write leaves the end of the file behind
        // it (the next write appends); a refused read does not.
        if (writing) c.after_end = false;
        return fail(c.unit, IOERR_GENERAL, "read or write after the end of the file (rewind or backspace first)");
    }
    return 0;
}

int record_too_long(int unit) {
    return fail(unit, IOERR_RECORD_TOO_LONG,
                "a record longer than " + std::to_string(MAX_RECORD_LENGTH) + " characters");
}

// The rest of a record too long to be read, from the position on, passed over without being
// held: the buffer is emptied and filled again until an end of line (or of the file) comes.
// It is done by the read after the one that found the record too long, whatever the file (a
// regular one, a pipe, a device), so that a reader that stops there never waits for the end
// of a record that may never come.
int pass_over_rest_of_record(Connection& c) {
    for (;;) {
        const char* data = c.buf.get();
        if (const void* nl = std::memchr(data + c.cursor, '\n', c.fill - c.cursor)) {
            c.cursor = static_cast<std::size_t>(static_cast<const char*>(nl) - data) + 1;
            break;
        }
        c.cursor = c.fill;
        if (c.eof_seen) break;
        if (refill(c) < 0) return fail_errno(c.unit, IOERR_GENERAL, "read failed", errno);
    }
    c.inside_long_record = false;
    return 0;
}

int end_of_file(Connection& c) {
    c.after_end = true;
    fail(c.unit, IOSTAT_END, "end of file");
    return IOSTAT_END;
}

// ---- backspace ----

// Offset of the last '\n' before `limit`, or -1 when there is none; -2 on a read error,
// -3 when the bytes are no longer available (a stream).
off_t last_newline_before(Connection& c, off_t limit) {
    if (limit <= 0) return -1;
    // The buffer first: it usually holds the record just read.
    off_t low = limit;
    if (c.mode == Mode::Reading && c.fill > 0 && limit > c.base && limit <= c.base + static_cast<off_t>(c.fill)) {
        const auto n = static_cast<std::size_t>(limit - c.base);
        if (const void* p = ::memrchr(c.buf.get(), '\n', n))
            return c.base + (static_cast<const char*>(p) - c.buf.get());
        low = c.base;
    }
    if (low <= 0) return -1;
    if (!c.seekable) return -3;
    char chunk[backspace_chunk];
    while (low > 0) {
        const off_t from = std::max<off_t>(0, low - static_cast<off_t>(backspace_chunk));
        const auto n = static_cast<std::size_t>(low - from);
        std::size_t got = 0;
        while (got < n) {
            ssize_t k = read_some(c, chunk + got, n - got, from + static_cast<off_t>(got));
            if (k < 0) return -2;
            if (k == 0) return -2;
            got += static_cast<std::size_t>(k);
        }
        if (const void* p = ::memrchr(chunk, '\n', n)) return from + (static_cast<const char*>(p) - chunk);
        low = from;
    }
    return -1;
}

int read_at(Connection& c, off_t at, char* data, std::size_t n) {
    if (c.mode == Mode::Reading && at >= c.base && at + static_cast<off_t>(n) <= c.base + static_cast<off_t>(c.fill)) {
        std::memcpy(data, c.buf.get() + (at - c.base), n);
        return 0;
    }
    if (!c.seekable) return -1;
    std::size_t got = 0;
    while (got < n) {
        ssize_t k = read_some(c, data + got, n - got, at + static_cast<off_t>(got));
        if (k <= 0) return -1;
        got += static_cast<std::size_t>(k);
    }
    return 0;
}

int backspace_connection(Connection& c) {
    if (c.kind == Kind::Screen || c.kind == Kind::ErrorStream)
        return fail(c.unit, IOERR_BACKSPACE, "cannot backspace an output stream");
    if (c.after_end) {
        // Back over the end of the file: the next read meets it again.
        c.after_end = false;
        return 0;
    }
    if (int s = begin_reading(c)) return s;
    const off_t at = position(c);
    if (at == 0) return 0;
    off_t start = 0;
    if (c.form == Form::Formatted) {
        char last = 0;
        if (read_at(c, at - 1, &last, 1) != 0) return fail(c.unit, IOERR_BACKSPACE, "cannot step back over the record");
        const off_t nl = last_newline_before(c, last == '\n' ? at - 1 : at);
        if (nl < -1) return fail(c.unit, IOERR_BACKSPACE, "cannot step back over the record");
        start = nl + 1;
    } else {
        frame_length length = 0;
        if (at < static_cast<off_t>(2 * sizeof length) ||
            read_at(c, at - static_cast<off_t>(sizeof length), reinterpret_cast<char*>(&length), sizeof length) != 0 ||
            length > static_cast<frame_length>(at - static_cast<off_t>(2 * sizeof length)))
            return fail(c.unit, IOERR_BACKSPACE, "cannot step back over the record");
        start = at - static_cast<off_t>(length + 2 * sizeof length);
    }
    seek_for_reading(c, start);
    return 0;
}

}  // namespace

int rewind(int unit) {
    int status = 0;
    Connection* c = connection_for_transfer(unit, status);
    if (!c) return status;
    if (c->kind != Kind::File || !c->seekable) return fail(unit, IOERR_BACKSPACE, "cannot rewind a stream");
    if (int s = begin_reading(*c)) return s;
    c->after_end = false;
    seek_for_reading(*c, 0);
    return 0;
}

int backspace(int unit) {
    int status = 0;
    Connection* c = connection_for_transfer(unit, status);
    if (!c) return status;
    return backspace_connection(*c);
}

int flush(int unit) {
    int status = 0;
    Connection* c = connection_for_transfer(unit, status);
    if (!c) return status;
    if (c->kind == Kind::File) return flush_buffer(*c);
    if (c->kind == Kind::Screen && !table().capture) std::fflush(stdout);
    if (c->kind == Kind::ErrorStream) std::fflush(stderr);
    return 0;
}

void flush_listing() {
    Connection* c = find(table().listing_unit);
    if (c && c->kind == Kind::File) flush_buffer(*c);
}

int read_record(int unit, std::string& record) {
    // The usual case first: a formatted file being read, with the whole record (and its end
    // of line) in the buffer.
    if (unit >= 0 && unit < direct_units) {
        static UnitTable& units = table();
        Connection* const r = units.direct[unit].get();
        if (r && r->form == Form::Formatted && r->can_read && !r->after_end && r->mode == Mode::Reading && r->buf &&
            !r->inside_long_record) {
            const char* const begin = r->buf.get() + r->cursor;
            const void* nl = std::memchr(begin, '\n', r->fill - r->cursor);
            auto length = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - begin) : 0;
            if (nl && length <= MAX_RECORD_LENGTH) {
                r->cursor += length + 1;
                if (length > 0 && begin[length - 1] == '\r') --length;
                record.assign(begin, length);
                return 0;
            }
        }
    }
    int status = 0;
    Connection* c = connection_for_transfer(unit, status);
    if (!c) return status;
    if (int s = check_transfer(*c, Form::Formatted, false)) return s;
    if (int s = begin_reading(*c)) return s;
    if (c->inside_long_record)
        if (int s = pass_over_rest_of_record(*c)) return s;

    std::size_t scanned = c->cursor;
    const char* begin = nullptr;
    std::size_t length = 0;
    for (;;) {
        const char* data = c->buf ? c->buf.get() : nullptr;
        if (data && scanned < c->fill) {
            if (const void* nl = std::memchr(data + scanned, '\n', c->fill - scanned)) {
                begin = data + c->cursor;
                length = static_cast<std::size_t>(static_cast<const char*>(nl) - begin);
                c->cursor += length + 1;
                break;
            }
        }
        if (c->eof_seen) {
            if (c->cursor == c->fill) return end_of_file(*c);
            begin = data + c->cursor;  // a last record without an end of line
            length = c->fill - c->cursor;
            c->cursor = c->fill;
            break;
        }
        const std::size_t pending = c->fill - c->cursor;
        if (pending > MAX_RECORD_LENGTH) {
            record.assign(data + c->cursor, MAX_RECORD_LENGTH);
            c->cursor += MAX_RECORD_LENGTH;
            c->inside_long_record = true;
            return record_too_long(unit);
        }
        if (refill(*c) < 0) return fail_errno(unit, IOERR_GENERAL, "read failed", errno);
        scanned = pending;  // refill moved the unread bytes to the front
    }
    if (length > 0 && begin[length - 1] == '\r') --length;
    if (length > MAX_RECORD_LENGTH) {
        record.assign(begin, MAX_RECORD_LENGTH);
        return record_too_long(unit);
    }
    record.assign(begin, length);
    return 0;
}

int write_record(int unit, std::string_view record) {
    int status = 0;
    Connection* c = connection_for_transfer(unit, status);
    if (!c) return status;
    if (int s = check_transfer(*c, Form::Formatted, true)) return s;
    if (c->recl > 0 && record.size() > c->recl)
        return fail(unit, IOERR_RECORD_TOO_LONG,
                    "a record of " + std::to_string(record.size()) + " characters is longer than the record length " +
                        std::to_string(c->recl));
    if (c->kind != Kind::File) return stream_write(*c, record);
    c->last_record = ++table().records_written;
    if (unit == table().listing_unit) run_outputs_internal::remember_listing_record(record);
    if (int s = begin_writing(*c)) return s;
    if (c->buf && c->fill + record.size() + 1 <= c->capacity) {  // the usual case
        char* out = c->buf.get() + c->fill;
        std::memcpy(out, record.data(), record.size());
        out[record.size()] = '\n';
        c->fill += record.size() + 1;
        return 0;
    }
    if (int s = put_bytes(*c, record.data(), record.size())) return s;
    return put_bytes(*c, "\n", 1);
}

int write_unformatted(int unit, std::span<const std::byte> data) {
    int status = 0;
    Connection* c = connection_for_transfer(unit, status);
    if (!c) return status;
    if (int s = check_transfer(*c, Form::Unformatted, true)) return s;
    if (c->kind != Kind::File) return fail(unit, IOERR_WRONG_FORM, "unformatted transfer on a stream");
    if (int s = begin_writing(*c)) return s;
    const frame_length length = data.size();
    const char* frame = reinterpret_cast<const char*>(&length);
    if (int s = put_bytes(*c, frame, sizeof length)) return s;
    if (int s = put_bytes(*c, reinterpret_cast<const char*>(data.data()), data.size())) return s;
    return put_bytes(*c, frame, sizeof length);
}

int read_unformatted(int unit, std::span<std::byte> data) {
    int status = 0;
    Connection* c = connection_for_transfer(unit, status);
    if (!c) return status;
    if (int s = check_transfer(*c, Form::Unformatted, false)) return s;
    if (c->kind != Kind::File) return fail(unit, IOERR_WRONG_FORM, "unformatted transfer on a stream");
    if (int s = begin_reading(*c)) return s;

    frame_length length = 0;
    ssize_t got = get_bytes(*c, reinterpret_cast<char*>(&length), sizeof length);
    if (got < 0) return fail_errno(unit, IOERR_GENERAL, "read failed", errno);
    if (got == 0) return end_of_file(*c);
    if (static_cast<std::size_t>(got) < sizeof length)
        return fail(unit, IOERR_GENERAL, "the file ends inside a record");
    const std::size_t wanted = std::min<std::size_t>(length, data.size());
    got = get_bytes(*c, reinterpret_cast<char*>(data.data()), wanted);
    if (got < 0) return fail_errno(unit, IOERR_GENERAL, "read failed", errno);
    if (static_cast<std::size_t>(got) == wanted && length > wanted) {
        ssize_t skipped = get_bytes(*c, nullptr, length - wanted);
        got = skipped < 0 ? skipped : got + skipped;
    }
    frame_length trailer = 0;
    ssize_t tail = got < 0 ? -1 : get_bytes(*c, reinterpret_cast<char*>(&trailer), sizeof trailer);
    if (got < 0 || tail < 0) return fail_errno(unit, IOERR_GENERAL, "read failed", errno);
    if (static_cast<frame_length>(got) != length || static_cast<std::size_t>(tail) != sizeof trailer ||
        trailer != length)
        return fail(unit, IOERR_GENERAL, "the file ends inside a record or the record is damaged");
    if (length < data.size())
        return fail(unit, IOERR_GENERAL,
                    "a record of " + std::to_string(length) + " bytes is shorter than the " +
                        std::to_string(data.size()) + " bytes to read");
    return 0;
}

std::int64_t last_record_number(int unit) {
    Connection* c = find(unit);
    if (!c || c->kind != Kind::File || c->form != Form::Formatted || c->mode != Mode::Reading) return 0;
    if (!c->seekable) {
        // A stream: the ends of line passed, and those of the buffer up to the position.
        const char* const data = c->buf.get();
        const std::int64_t records = c->lines_before_base + std::count(data, data + c->cursor, '\n');
        const bool ended = c->cursor > 0 ? data[c->cursor - 1] == '\n' : c->line_ended_before_base;
        return ended ? records : records + 1;
    }
    const off_t at = position(*c);
    std::int64_t records = 0;
    char last = '\n';
    char chunk[backspace_chunk];
    for (off_t from = 0; from < at;) {
        const auto n = static_cast<std::size_t>(std::min<off_t>(at - from, static_cast<off_t>(backspace_chunk)));
        if (read_at(*c, from, chunk, n) != 0) return 0;
        records += std::count(chunk, chunk + n, '\n');
        last = chunk[n - 1];
        from += static_cast<off_t>(n);
    }
    // A last record without its end of line counts too.
    return last == '\n' ? records : records + 1;
}

std::int64_t unit_bytes_left(int unit) {
    Connection* c = find(unit);
    if (!c || c->kind != Kind::File || !c->seekable) return -1;
    struct stat st {};
    if (c->memory)
        st.st_size = static_cast<off_t>(c->memory->size());
    else if (::fstat(c->fd, &st) != 0)
        return -1;
    const off_t at = position(*c);
    // Bytes written but still in the buffer belong to the file as well.
    const off_t end = std::max<off_t>(st.st_size, c->mode == Mode::Writing ? at : 0);
    return static_cast<std::int64_t>(std::max<off_t>(end - at, 0));
}

// ---- units as record sinks and sources ----

int UnitSink::put_record(std::string_view record) { return write_record(unit_, record); }

std::size_t UnitSink::position_limit() const { return longest_record(unit_); }

int UnitSource::next_record(std::string& record) { return read_record(unit_, record); }

}  // namespace rt
