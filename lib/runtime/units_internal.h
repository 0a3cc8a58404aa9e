// The unit table as the pieces of the units module share it: the connections, the table of
// units, and the routines that one piece of the module calls in another.
//
// Internal to the units module (units.cpp, unit_open.cpp, unit_records.cpp, memory_files.cpp) and to the
// outputs of a run that it writes (run_tables.cpp, run_listing.cpp): not installed, and not
// included by other modules or layers, which use units.h.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/units.h"

namespace rt::units_internal {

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
    bool scratch_linked = false;  // a scratch file whose name could not be removed when it was made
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
    // Reading: the position is inside a record too long to be read, whose rest the next read
    // passes over before its own record.
    bool inside_long_record = false;
    // Reading a stream (a pipe, a device), whose bytes cannot be read again: the ends of line
    // before `base`, and whether the last byte there ends a line, so that a record can still
    // be named by its line.
    std::int64_t lines_before_base = 0;
    bool line_ended_before_base = true;

    // The first failure to write out records of this connection (a write, a flush or the
    // cut of the file), as the cause of its message; empty while none, or once reported.
    std::string failure;

    // A file of the memory directory (or a scratch file in memory): its bytes, in place of
    // the descriptor.
    std::shared_ptr<std::string> memory;

    // The number of the last formatted record written here among those of every unit (0: none).
    std::uint64_t last_record = 0;

    // A table of the run (run_outputs.h): its index among the marks, which keep its temporary
    // file once the unit is closed; -1 for any other file.
    int table_index = -1;
};

struct UnitTable {
    std::unique_ptr<Connection> direct[direct_units];
    std::unordered_map<int, std::unique_ptr<Connection>> others;
    std::string* capture = nullptr;
    std::string message;
    std::size_t message_where = 0;        // the length of the "unit N, file ..." that begins it; 0 if none
    int output_failure_unit = -1;         // the message is a failure to write out this unit's records
    std::vector<std::string> unreported;  // screen lines of failures of units since closed
    std::uint64_t records_written = 0;    // formatted records written to any unit
    int listing_unit = -1;                // the run's listing (mark_listing): written out before the screen
    bool screen_failure_told = false;     // the screen's failure has had its line

    // The files in memory, by name, while they are in use instead of the disk.
    bool memory_files = false;
    std::unordered_map<std::string, std::shared_ptr<std::string>> memory_directory;
    int memory_scratch_count = 0;
    std::size_t memory_file_limit = static_cast<std::size_t>(-1);  // bytes of one file

    UnitTable() { preconnect(); }
    ~UnitTable();
    void preconnect();
};

inline UnitTable& table() {
    static UnitTable t;
    return t;
}

inline Connection* find(int unit) {
    if (unit >= 0 && unit < direct_units) return table().direct[unit].get();
    if (unit < 0) return nullptr;
    auto& others = table().others;
    auto it = others.find(unit);
    return it == others.end() ? nullptr : it->second.get();
}

inline std::unique_ptr<Connection>& slot(int unit) {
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

// ---- messages (units.cpp) ----

int fail(int unit, int code, std::string_view what);
int fail_errno(int unit, int code, std::string_view what, int err);
int fail_output(Connection& c, std::string_view what, int err);
int stream_write(Connection& c, std::string_view record);
// The screen written out: when it cannot be, or could not be before, the screen line of that
// failure (its text the last message) the first time it is asked for; else empty. A screen
// captured by the tests never fails.
std::string screen_failure();
// Whether the screen could not be written at some time of the run, and the line that says so.
bool screen_has_failed();
std::string screen_failure_line();
// Closes every file unit but `kept` (the listing, say); the failures to write out their
// records are kept among the unreported ones.
void close_file_units(int kept);
int open_fail(int unit, int code, const std::string& name, std::string_view what);
void close_everything();
// The connection of the file of that device and inode (none: null; files in memory aside).
Connection* find_by_identity(dev_t dev, ino_t ino);

// ---- buffered file access (unit_records.cpp) ----

int flush_buffer(Connection& c);

// ---- files in memory (memory_files.cpp) ----

std::string memory_key(std::string_view name);
std::shared_ptr<std::string> memory_file_of(const std::string& key);
Connection* find_by_memory(const std::shared_ptr<std::string>& file);
int open_in_memory(int unit, const OpenSpec& request, const std::string& name, bool scratch);

}  // namespace rt::units_internal
