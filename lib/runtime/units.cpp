// The unit table, records on files, the screen and the keyboard.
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
//
// Tests and fuzz targets may keep every named file in memory instead (use_memory_files): a
// file is then a string of the memory directory, and a connection to it reads and writes
// that string where it would read and write its descriptor; the buffering, positioning and
// messages are those of a file on disk.
#include "runtime/units.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>

#include "runtime/fixed_text.h"
#include "runtime/items.h"
#include "runtime/stop.h"

namespace rt {

namespace {

constexpr std::size_t buffer_size = 256 * 1024;
// A file in memory needs no large transfers: its buffer starts small and grows as records do.
constexpr std::size_t memory_buffer_size = 4 * 1024;
constexpr std::size_t backspace_chunk = 64 * 1024;
constexpr int direct_units = 1024;      // units below this are looked up by index
constexpr int internal_text_unit = -1;  // rt::INTERNAL_TEXT of io.h
using frame_length = std::uint64_t;     // length field of an unformatted record

enum class Kind { File, Screen, ErrorStream, Keyboard };
enum class Mode { Reading, Writing };

struct Connection {
    int unit = 0;
    Kind kind = Kind::File;
    int fd = -1;
    std::string name;  // as opened (trailing blanks removed); the temporary name for scratch
    std::string path;  // absolute, for deleting
    dev_t dev = 0;
    ino_t ino = 0;
    Form form = Form::Formatted;
    bool can_read = false;
    bool can_write = false;
    bool scratch = false;
    bool seekable = false;
    std::size_t recl = 0;

    Mode mode = Mode::Reading;
    std::unique_ptr<char[]> buf;
    std::size_t capacity = 0;
    off_t base = 0;
    std::size_t fill = 0;
    std::size_t cursor = 0;
    bool eof_seen = false;   // reading: nothing after base + fill
    bool after_end = false;  // an end of file was read: positioned after the last record

    // The first failure to write out records of this connection (a write, a flush or the
    // cut of the file), as the cause of its message; empty while none, or once reported.
    std::string failure;

    // A file of the memory directory (or a scratch file in memory): its bytes, in place of
    // the descriptor.
    std::shared_ptr<std::string> memory;

    // The number of the last formatted record written here among those of every unit (0: none).
    std::uint64_t last_record = 0;
};

struct UnitTable {
    std::unique_ptr<Connection> direct[direct_units];
    std::unordered_map<int, std::unique_ptr<Connection>> others;
    std::string* capture = nullptr;
    std::string message;
    int output_failure_unit = -1;         // the message is a failure to write out this unit's records
    std::vector<std::string> unreported;  // screen lines of failures of units since closed
    std::uint64_t records_written = 0;    // formatted records written to any unit

    // The files in memory, by name, while they are in use instead of the disk.
    bool memory_files = false;
    std::unordered_map<std::string, std::shared_ptr<std::string>> memory_directory;
    int memory_scratch_count = 0;

    UnitTable() { preconnect(); }
    ~UnitTable();
    void preconnect();
};

UnitTable& table() {
    static UnitTable t;
    return t;
}

Connection* find(int unit) {
    if (unit >= 0 && unit < direct_units) return table().direct[unit].get();
    if (unit < 0) return nullptr;
    auto& others = table().others;
    auto it = others.find(unit);
    return it == others.end() ? nullptr : it->second.get();
}

std::unique_ptr<Connection>& slot(int unit) {
    if (unit < direct_units) return table().direct[unit];
    return table().others[unit];
}

template <class F>
void for_each_connection(F&& f) {
    for (auto& c : table().direct)
        if (c) f(*c);
    for (auto& [unit, c] : table().others)
        if (c) f(*c);
}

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

void UnitTable::preconnect() {
    direct[STDERR_UNIT] = make_standard(STDERR_UNIT, Kind::ErrorStream, 2, "stderr");
    direct[KEYBOARD] = make_standard(KEYBOARD, Kind::Keyboard, 0, "stdin");
    direct[SCREEN] = make_standard(SCREEN, Kind::Screen, 1, "stdout");
}

// ---- messages ----

std::string context_of(int unit) {
    std::string s = "unit " + std::to_string(unit);
    if (Connection* c = find(unit)) s += ", file \"" + c->name + "\"";
    return s;
}

int fail(int unit, int code, std::string_view what) {
    std::string m = context_of(unit);
    m += ": ";
    m += what;
    table().message = std::move(m);
    table().output_failure_unit = -1;
    return code;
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

std::string report_line(const std::string& where, const std::string& cause) {
    return " *** I/O ERROR (" + where + "): " + cause;
}

// The screen line of a failed I/O on `unit`, from the last message.
std::string failure_line(int unit, int iostat) {
    const std::string where = unit == internal_text_unit ? "internal text" : context_of(unit);
    std::string cause;
    if (iostat == IOSTAT_END) {
        cause = "end of file";
    } else if (iostat == IOSTAT_EOR) {
        cause = "end of record";
    } else {
        cause = table().message;
        // Our own messages begin with the same unit and file: say them once.
        if (cause.size() > where.size() + 2 && cause.compare(0, where.size(), where) == 0 &&
            cause.compare(where.size(), 2, ": ") == 0)
            cause.erase(0, where.size() + 2);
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

// ---- the screen ----

int screen_write(std::string_view record) {
    if (Connection* screen = find(SCREEN)) screen->last_record = ++table().records_written;
    if (std::string* sink = table().capture) {
        sink->append(record);
        sink->push_back('\n');
        return 0;
    }
    if (std::fwrite(record.data(), 1, record.size(), stdout) != record.size() || std::fputc('\n', stdout) == EOF)
        return IOERR_GENERAL;
    return 0;
}

int stream_write(Connection& c, std::string_view record) {
    if (c.kind == Kind::Screen) {
        if (screen_write(record) != 0) return fail(c.unit, IOERR_GENERAL, "cannot write to standard output");
        return 0;
    }
    if (std::fwrite(record.data(), 1, record.size(), stderr) != record.size() || std::fputc('\n', stderr) == EOF)
        return fail(c.unit, IOERR_GENERAL, "cannot write to standard error");
    return 0;
}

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

// Puts the connection at `at` for reading, keeping buffered bytes that are still valid.
void seek_for_reading(Connection& c, off_t at) {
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

// ---- closing ----

// Writes out what is buffered and closes the file. Every failure to get the records out, of
// this close or remembered from before, is kept among the unreported failures and its status
// returned (its text the last message).
int close_connection(Connection& c, CloseStatus status) {
    if (c.kind == Kind::File && c.memory) {
        flush_buffer(c);
        if (!c.scratch && status == CloseStatus::Delete) {
            auto& directory = table().memory_directory;
            if (auto it = directory.find(c.path); it != directory.end() && it->second == c.memory) directory.erase(it);
        }
    } else if (c.kind == Kind::File) {
        flush_buffer(c);
        if (::close(c.fd) != 0) fail_output(c, "close failed", errno);
        if (c.scratch || status == CloseStatus::Delete) ::unlink(c.path.c_str());
    } else if (c.kind == Kind::Screen && !table().capture) {
        std::fflush(stdout);
    }
    if (c.failure.empty()) return 0;
    table().unreported.push_back(take_failure(c));
    return IOERR_GENERAL;
}

// The unreported failures of units since closed, then forgotten.
std::vector<std::string> take_unreported() { return std::exchange(table().unreported, {}); }

void close_everything() {
    for_each_connection([](Connection& c) {
        if (c.kind == Kind::File) close_connection(c, CloseStatus::Keep);
    });
    for (auto& c : table().direct)
        if (c && c->kind == Kind::File) c.reset();
    for (auto it = table().others.begin(); it != table().others.end();)
        it = (it->second && it->second->kind == Kind::File) ? table().others.erase(it) : std::next(it);
    std::fflush(stdout);
}

UnitTable::~UnitTable() {
    for (auto& c : direct)
        if (c && c->kind == Kind::File) close_connection(*c, CloseStatus::Keep);
    for (auto& [unit, c] : others)
        if (c && c->kind == Kind::File) close_connection(*c, CloseStatus::Keep);
}

// ---- files in memory ----

// The name of a file in the memory directory: the name as opened, without "." steps and
// doubled separators, so that "./a.txt" is "a.txt".
std::string memory_key(std::string_view name) {
    std::string key;
    std::size_t pos = 0;
    while (pos <= name.size()) {
        std::size_t end = name.find('/', pos);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(pos, end - pos);
        if (!part.empty() && part != ".") {
            if (!key.empty() || name[0] == '/') key.push_back('/');
            key.append(part);
        }
        pos = end + 1;
    }
    return key.empty() && !name.empty() && name[0] == '/' ? "/" : key;
}

std::shared_ptr<std::string> memory_file_of(const std::string& key) {
    auto& directory = table().memory_directory;
    auto it = directory.find(key);
    return it == directory.end() ? nullptr : it->second;
}

Connection* find_by_memory(const std::shared_ptr<std::string>& file) {
    Connection* found = nullptr;
    for_each_connection([&](Connection& c) {
        if (!found && c.kind == Kind::File && c.memory == file) found = &c;
    });
    return found;
}

// ---- opening ----

std::string absolute_path(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    std::string dir(PATH_MAX, '\0');
    if (!::getcwd(dir.data(), dir.size())) return name;
    dir.resize(std::strlen(dir.c_str()));
    if (dir.empty() || dir.back() != '/') dir.push_back('/');
    return dir + name;
}

Connection* find_by_identity(dev_t dev, ino_t ino) {
    Connection* found = nullptr;
    for_each_connection([&](Connection& c) {
        if (!found && c.kind == Kind::File && !c.memory && c.dev == dev && c.ino == ino) found = &c;
    });
    return found;
}

const char* status_word(OpenStatus s) {
    switch (s) {
    case OpenStatus::Old: return "OLD";
    case OpenStatus::New: return "NEW";
    case OpenStatus::Replace: return "REPLACE";
    case OpenStatus::Unknown: return "UNKNOWN";
    case OpenStatus::Scratch: return "SCRATCH";
    }
    return "?";
}

int open_fail(int unit, int code, const std::string& name, std::string_view what) {
    std::string m = "unit " + std::to_string(unit) + ", file \"" + name + "\": ";
    m += what;
    table().message = std::move(m);
    table().output_failure_unit = -1;
    return code;
}

// Opens the named file with the access modes to try in turn; the descriptor or -1.
int open_named(const std::string& name, const OpenSpec& request, bool& can_read, bool& can_write) {
    int create = 0;
    switch (request.status) {
    case OpenStatus::Old: create = 0; break;
    case OpenStatus::New: create = O_CREAT | O_EXCL; break;
    case OpenStatus::Replace: create = O_CREAT | O_TRUNC; break;
    default: create = O_CREAT; break;
    }
    int modes[3] = {O_RDWR, -1, -1};
    switch (request.action) {
    case Action::Read: modes[0] = O_RDONLY; break;
    case Action::Write: modes[0] = O_WRONLY; break;
    case Action::ReadWrite: break;
    case Action::Default:
        // A file made by this open must be writable; an existing one may be read only.
        if (request.status == OpenStatus::New || request.status == OpenStatus::Replace) {
            modes[1] = O_WRONLY;
        } else {
            modes[1] = O_RDONLY;
            modes[2] = O_WRONLY;
        }
        break;
    }
    int fd = -1;
    for (int mode : modes) {
        if (mode < 0) break;
        fd = ::open(name.c_str(), mode | create | O_CLOEXEC, 0666);
        if (fd >= 0) {
            can_read = mode != O_WRONLY;
            can_write = mode != O_RDONLY;
            return fd;
        }
        if (errno != EACCES && errno != EROFS && errno != EPERM) break;
    }
    return -1;
}

int open_scratch(std::string& path) {
    const char* dir = std::getenv("TMPDIR");
    path = (dir && *dir) ? dir : "/tmp";
    if (path.back() != '/') path.push_back('/');
    path += "scratch_XXXXXX";
    return ::mkostemp(path.data(), O_CLOEXEC);
}

// `open` of a named or scratch file while the files are in memory: the same checks and
// results as on disk.
int open_in_memory(int unit, const OpenSpec& request, const std::string& name, bool scratch) {
    std::string key;
    std::shared_ptr<std::string> file;
    if (!scratch) {
        key = memory_key(name);
        file = memory_file_of(key);
        if (file) {
            if (Connection* other = find_by_memory(file)) {
                if (other->unit == unit) return 0;
                return open_fail(unit, IOERR_ALREADY_OPEN, name,
                                 "the file is already connected to unit " + std::to_string(other->unit));
            }
        }
    }
    close(unit, CloseStatus::Keep);
    if (scratch) {
        file = std::make_shared<std::string>();
    } else {
        if (key.empty() || key == "/") return open_fail(unit, IOERR_OPEN_FAILED, name, "is a directory");
        if (file && request.status == OpenStatus::New)
            return open_fail(unit, IOERR_STATUS, name, "the file exists already (status NEW)");
        if (!file && request.status == OpenStatus::Old)
            return open_fail(unit, IOERR_STATUS, name, "no such file (status OLD)");
        if (!file) {
            file = std::make_shared<std::string>();
            table().memory_directory[key] = file;
        } else if (request.status == OpenStatus::Replace) {
            file->clear();
        }
    }
    auto c = std::make_unique<Connection>();
    c->unit = unit;
    c->form = request.form;
    c->scratch = scratch;
    c->recl = static_cast<std::size_t>(request.recl);
    c->memory = file;
    c->seekable = true;
    c->can_read = request.action != Action::Write;
    c->can_write = request.action != Action::Read;
    if (scratch) {
        c->name = "scratch_" + std::to_string(++table().memory_scratch_count);
        c->path = c->name;
    } else {
        c->name = name;
        c->path = key;
    }
    if (request.position == Position::Append) c->base = static_cast<off_t>(file->size());
    slot(unit) = std::move(c);
    return 0;
}

}  // namespace

// ---- the interface ----

int open(int unit, const OpenSpec& request) {
    if (unit < 0)
        return open_fail(unit, IOERR_BAD_UNIT, std::string(trim_right(request.file)), "not a valid unit number");
    const std::string name(trim_right(request.file));
    const bool scratch = request.status == OpenStatus::Scratch;
    if (scratch && !name.empty()) return open_fail(unit, IOERR_STATUS, name, "a scratch file cannot have a name");
    if (!scratch && name.empty()) return open_fail(unit, IOERR_STATUS, name, "no file name given");
    if (request.recl < 0) return open_fail(unit, IOERR_GENERAL, name, "negative record length");
    if (table().memory_files) return open_in_memory(unit, request, name, scratch);

    // A file held by a unit is refused, or is a no-op on its own unit; the unit stays as it was.
    struct stat st {};
    bool exists = false;
    int stat_error = 0;
    if (!scratch) {
        exists = ::stat(name.c_str(), &st) == 0;
        if (!exists) stat_error = errno;
        if (exists) {
            if (Connection* other = find_by_identity(st.st_dev, st.st_ino)) {
                if (other->unit == unit) return 0;
                return open_fail(unit, IOERR_ALREADY_OPEN, name,
                                 "the file is already connected to unit " + std::to_string(other->unit));
            }
        }
    }

    // Otherwise whatever the unit was connected to is closed first.
    close(unit, CloseStatus::Keep);

    if (!scratch) {
        if (exists && S_ISDIR(st.st_mode)) return open_fail(unit, IOERR_OPEN_FAILED, name, "is a directory");
        if (exists && request.status == OpenStatus::New)
            return open_fail(unit, IOERR_STATUS, name, "the file exists already (status NEW)");
        if (!exists && request.status == OpenStatus::Old && stat_error == ENOENT)
            return open_fail(unit, IOERR_STATUS, name, "no such file (status OLD)");
    }

    auto c = std::make_unique<Connection>();
    c->unit = unit;
    c->form = request.form;
    c->scratch = scratch;
    c->recl = static_cast<std::size_t>(request.recl);
    if (scratch) {
        c->fd = open_scratch(c->path);
        if (c->fd < 0)
            return open_fail(unit, IOERR_OPEN_FAILED, c->path,
                             std::string("cannot create the scratch file: ") + std::strerror(errno));
        c->name = c->path;
        c->can_read = c->can_write = true;
    } else {
        c->fd = open_named(name, request, c->can_read, c->can_write);
        if (c->fd < 0) {
            const int err = errno;
            return open_fail(
                unit, IOERR_OPEN_FAILED, name,
                std::string("cannot open (status ") + status_word(request.status) + "): " + std::strerror(err));
        }
        c->name = name;
        c->path = absolute_path(name);
    }
    struct stat opened {};
    if (::fstat(c->fd, &opened) != 0 || S_ISDIR(opened.st_mode)) {
        ::close(c->fd);
        return open_fail(unit, IOERR_OPEN_FAILED, c->name, "not a file");
    }
    c->dev = opened.st_dev;
    c->ino = opened.st_ino;
    c->seekable = S_ISREG(opened.st_mode);
    if (request.position == Position::Append && c->seekable) c->base = opened.st_size;
    slot(unit) = std::move(c);
    return 0;
}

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
    screen_write(line);
    stop(EXIT_ERROR);
}

std::vector<std::string> close_all() {
    close_everything();
    return take_unreported();
}

void check_output_or_stop() {
    for_each_connection([](Connection& c) {
        if (c.kind == Kind::File) flush_buffer(c);
    });
    std::vector<std::string> lines = take_unreported();
    for_each_connection([&](Connection& c) {
        if (!c.failure.empty()) lines.push_back(take_failure(c));
    });
    if (lines.empty()) return;
    for (const std::string& line : lines) screen_write(line);
    stop(EXIT_ERROR);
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

int read_record(int unit, std::string& record) {
    // The usual case first: a formatted file being read, with the whole record (and its end
    // of line) in the buffer.
    if (unit >= 0 && unit < direct_units) {
        static UnitTable& units = table();
        Connection* const r = units.direct[unit].get();
        if (r && r->form == Form::Formatted && r->can_read && !r->after_end && r->mode == Mode::Reading && r->buf) {
            const char* const begin = r->buf.get() + r->cursor;
            if (const void* nl = std::memchr(begin, '\n', r->fill - r->cursor)) {
                auto length = static_cast<std::size_t>(static_cast<const char*>(nl) - begin);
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
        if (pending > MAX_RECORD_LENGTH) return record_too_long(unit);
        if (refill(*c) < 0) return fail_errno(unit, IOERR_GENERAL, "read failed", errno);
        scanned = pending;  // refill moved the unread bytes to the front
    }
    if (length > 0 && begin[length - 1] == '\r') --length;
    if (length > MAX_RECORD_LENGTH) return record_too_long(unit);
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

const std::string& last_io_message() { return table().message; }

void set_io_message(std::string message) {
    table().message = std::move(message);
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
    // The unit's output failed: its remembered failure is reported here, not again later.
    if (Connection* c = find(unit); c && table().output_failure_unit == unit) c->failure.clear();
    screen_write(line);
    stop(EXIT_ERROR);
}

void set_screen_capture(std::string* sink) {
    if (!sink) std::fflush(stdout);
    table().capture = sink;
}

void reset_units() {
    close_everything();
    for (auto& c : table().direct) c.reset();
    table().others.clear();
    table().preconnect();
    table().capture = nullptr;
    table().message.clear();
    table().output_failure_unit = -1;
    table().unreported.clear();
    table().memory_files = false;
    table().memory_directory.clear();
    table().memory_scratch_count = 0;
}

void use_memory_files(bool on) {
    close_everything();
    table().memory_files = on;
    table().memory_directory.clear();
    table().memory_scratch_count = 0;
}

bool memory_files_in_use() { return table().memory_files; }

void set_memory_file(std::string_view name, std::string_view contents) {
    table().memory_directory[memory_key(trim_right(name))] = std::make_shared<std::string>(contents);
}

std::optional<std::string> memory_file(std::string_view name) {
    const std::shared_ptr<std::string> file = memory_file_of(memory_key(trim_right(name)));
    if (!file) return std::nullopt;
    return *file;
}

// ---- units as record sinks and sources ----

int UnitSink::put_record(std::string_view record) { return write_record(unit_, record); }

std::size_t UnitSink::position_limit() const { return longest_record(unit_); }

int UnitSource::next_record(std::string& record) { return read_record(unit_, record); }

}  // namespace rt
