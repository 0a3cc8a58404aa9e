// The unit table: integer unit numbers connected to files, the screen and the keyboard.
//
// Units 0 (standard error), 5 (standard input, the keyboard) and 6 (standard output, the
// screen) are connected when the program starts; each record written to unit 0 or 6 is sent
// on at once, also when the stream goes to a file or a pipe. Every other unit is connected by
// `open` and disconnected by `close`; the stop closes every unit that is still open.
//
// Formatted files are sequences of text records, one per line ('\n' ends a record; one
// trailing '\r' is dropped on reading). Unformatted files are sequences of binary records.
// Status codes follow one convention everywhere: 0 success, IOSTAT_END at end of file,
// IOSTAT_EOR at end of record, a positive value for an error; the text of the last error is
// kept in `last_io_message()`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

inline constexpr int IOSTAT_END = -1;
inline constexpr int IOSTAT_EOR = -2;

// Positive error codes.
enum IoError : int {
    IOERR_GENERAL = 1,             // anything else
    IOERR_NOT_OPEN = 2,            // the unit is not connected
    IOERR_OPEN_FAILED = 3,         // the file could not be opened or created
    IOERR_STATUS = 4,              // OLD file missing, NEW file present, SCRATCH with a name ...
    IOERR_ALREADY_OPEN = 5,        // the file is connected to another unit
    IOERR_BAD_UNIT = 6,            // negative unit number
    IOERR_WRONG_FORM = 7,          // formatted transfer on an unformatted unit or the reverse
    IOERR_WRONG_ACTION = 8,        // reading a write-only unit or writing a read-only one
    IOERR_RECORD_TOO_LONG = 9,     // a record longer than the record length of the connection
    IOERR_BAD_FORMAT = 10,         // a malformed format
    IOERR_BAD_VALUE = 11,          // an item that cannot be read as its type
    IOERR_FORMAT_ITEMS = 12,       // data item and edit descriptor do not match
    IOERR_INTERNAL_OVERFLOW = 13,  // an internal write that does not fit its text
    IOERR_BACKSPACE = 14,          // backspace or rewind not possible
    IOERR_ROW_FAULT = 15,          // a row of data that a '/' ends early, or with a value that is not finite
};

// The longest record a unit reads, and the furthest position a format may reach on a unit
// without a record length of its own: well above the longest records the data files use, so
// that only a file that is not a text file (or is damaged) meets it.
inline constexpr std::size_t MAX_RECORD_LENGTH = 8 * 1024 * 1024;

// The length of the fixed-length texts that hold the name of a file (as given in an input
// file, made from a root name, or inquired of a unit).
inline constexpr std::size_t FILE_NAME_LENGTH = 2000;

inline constexpr int STDERR_UNIT = 0;
inline constexpr int KEYBOARD = 5;
inline constexpr int SCREEN = 6;

enum class OpenStatus { Old, New, Replace, Unknown, Scratch };
enum class Form { Formatted, Unformatted };
// Default: read and write when the file permits it, else read only, else write only.
enum class Action { Default, Read, Write, ReadWrite };
enum class Position { AsIs, Rewind, Append };

struct OpenSpec {
    std::string file;  // ignored (must be empty) for Scratch
    OpenStatus status = OpenStatus::Unknown;
    Form form = Form::Formatted;
    Action action = Action::Default;
    Position position = Position::AsIs;
    long recl = 0;  // longest record written (formatted); 0: unlimited
    // A table of the run (run_outputs.h), opened with status Replace and marked at once: a
    // file of its name that does not exist is not made by the open, the table coming into
    // being only when the normal end puts it in place.
    bool table = false;
};

// The request for a named file (trailing blanks of the name left out).
inline OpenSpec named_file(std::string_view file, OpenStatus status, Action action = Action::Default) {
    OpenSpec spec;
    const std::size_t end = file.find_last_not_of(' ');
    spec.file = std::string(file.substr(0, end == std::string_view::npos ? 0 : end + 1));
    spec.status = status;
    spec.action = action;
    return spec;
}

// The request for the table `file` of the run (see OpenSpec::table).
inline OpenSpec table_file(std::string_view file) {
    OpenSpec spec = named_file(file, OpenStatus::Replace);
    spec.table = true;
    return spec;
}

// Connects `unit` to a file. A unit that is already connected to another file is closed
// first (kept); reconnecting the same file to the same unit changes nothing. A file that is
// connected to another unit (the same file by identity, whatever the name text) is refused.
int open(int unit, const OpenSpec& spec);

enum class CloseStatus { Keep, Delete };
// Closing a unit that is not open does nothing (0). A scratch file is always deleted: its
// name is removed from the directory as soon as it is opened (in $TMPDIR, else /tmp), so that
// no end of the run leaves it behind.
//
// Records that could not be written out are never lost silently: a failed write or flush is
// remembered by its unit, and the close returns it (or a failure of its own last flush or
// of the close itself), with its text in `last_io_message()`. Until it is reported on the
// screen (by `close_or_stop`, `io_failure`, `check_output_or_stop` or the end of the run),
// the unit table keeps it, also when the caller drops the status of the close.
int close(int unit, CloseStatus status = CloseStatus::Keep);
// `close`, ending the run with the message naming the file when it fails.
void close_or_stop(int unit, CloseStatus status = CloseStatus::Keep);
// Flushes and closes every unit (the end of a run calls this). The screen and keyboard stay.
// Returns the screen lines of the output failures not yet reported (one per file, naming its
// unit and the file), which are then taken as reported.
std::vector<std::string> close_all();
// The check before a program announces its normal end: every open unit is flushed, and the
// screen; when any output failure is not yet reported, of an open unit or of one since closed,
// or the screen could not be written, each is written to the screen (one line naming the unit
// and the file) and the run ends with the error stop.
void check_output_or_stop();
// The same check without the stop: whether there was a failure to report (it was reported,
// and the report of an error stop begun, begin_stop_report).
bool report_output_failures();

struct UnitInquiry {
    bool exists = false;  // every unit number of 0 or more exists
    bool opened = false;
    std::string name;    // file name as opened (empty for scratch and unconnected units)
    std::string form;    // "FORMATTED", "UNFORMATTED" or "UNDEFINED"
    std::string access;  // "SEQUENTIAL" or "UNDEFINED"
    std::string read;    // "YES", "NO" or "UNKNOWN"
    std::string write;   // "YES", "NO" or "UNKNOWN"
};
int inquire_unit(int unit, UnitInquiry& result);

struct FileInquiry {
    bool exists = false;
    bool opened = false;
    int unit = -1;  // the unit it is connected to, -1 when none
};
int inquire_file(std::string_view name, FileInquiry& result);
// Shorthands.
bool unit_is_open(int unit);
bool file_exists(std::string_view name);

int rewind(int unit);
// Steps back over the record last read or written (formatted or unformatted).
int backspace(int unit);
int flush(int unit);
// Writes out the records buffered for the run's listing (the unit marked by mark_listing), so
// that its file holds all the run has written to it. Each record to the screen does this
// first: the listing on disk goes at least as far as the screen. A program calls it before a
// step that can take long. A failure is remembered by the unit, as that of any write.
void flush_listing();

// Formatted records. A record read is returned whole, without its end of line; the record
// length of a connection limits only the records written, and a record longer than
// MAX_RECORD_LENGTH is a read error (IOERR_RECORD_TOO_LONG): `record` then holds its first
// MAX_RECORD_LENGTH characters, and the next read first passes over its rest without holding
// it, so that it reads the next record, from any file (a regular one, a pipe, a device). A
// reader that stops on the error reads no further: it never waits for the end of a record
// that a device may never send.
int read_record(int unit, std::string& record);
int write_record(int unit, std::string_view record);

// The line in its file of the formatted record last read from `unit`: the number of records
// from the start of the file up to the position (a pipe's too, counted as they pass). 0 when
// that cannot be told (no file being read); for messages.
std::int64_t last_record_number(int unit);

// Unformatted records: one call writes or reads one whole record.
int write_unformatted(int unit, std::span<const std::byte> data);
// Reads the next record into `data`; IOSTAT_END at the end, an error when the record is
// shorter than `data` (a longer record is read in part and its rest skipped).
int read_unformatted(int unit, std::span<std::byte> data);

// Text of the last failure of any I/O call, naming the unit and the file.
const std::string& last_io_message();
// The same text without the "unit N, file ..." that begins it, for a message that names the
// file itself.
std::string last_io_cause();
void set_io_message(std::string message);

// Whether a formatted record was written to `unit` after the last one written to the screen:
// then the unit holds text the screen does not show.
bool written_after_screen(int unit);

// Name of the file connected to the unit ("" when none), for messages.
std::string unit_file_name(int unit);

// Whether the unit is positioned after the end of its file: an end of file was read, and no
// rewind or backspace came since (a read then fails, as at the end itself).
bool after_end_of_file(int unit);

// Bytes of the file connected to `unit` from its position to its end, and the size of the
// named file: -1 when that cannot be known (no such file or connection, a device, a pipe).
// Readers compare the counts a file announces with them before allocating for its values.
std::int64_t unit_bytes_left(int unit);
std::int64_t file_size(std::string_view name);

// The furthest position a format may reach in a record written to `unit`: its record length,
// or MAX_RECORD_LENGTH when it has none.
std::size_t longest_record(int unit);

// Ends the run with a message describing the failed I/O on `unit` (the last message and the
// file) on the screen and in the listing (begin_stop_report), then the error stop. The message
// is made before it is written, so that a failure of the listing's write cannot change it.
[[noreturn]] void io_failure(int unit, int iostat);

// `open`, ending the run through `io_failure` when it fails.
inline void open_or_stop(int unit, const OpenSpec& spec) {
    if (const int status = open(unit, spec)) io_failure(unit, status);
}

// Tests: capture what the program writes to the screen (nullptr restores standard output),
// and bring the table back to its start-up state (every file closed, scratch files deleted).
void set_screen_capture(std::string* sink);
void reset_units();

// Tests and fuzz targets: files in memory instead of on disk. While they are in use, every
// named file that a unit opens, that an inquiry or a size asks about, or that a close deletes
// is a file of a directory held in memory, and scratch files are made there too; the disk is
// not touched. Transfers, positioning, statuses and messages are those of files on disk (a
// file holds what was written out of a unit's buffer, as on disk). `use_memory_files` first
// closes every file unit, then starts with an empty directory (true) or goes back to the disk
// (false); `reset_units` goes back to the disk as well.
void use_memory_files(bool on);
bool memory_files_in_use();
// Puts a file of `contents` in the memory directory under `name`, replacing one of that name
// (a unit connected to that one keeps it).
void set_memory_file(std::string_view name, std::string_view contents);
// The contents of a file of the memory directory; nothing when there is none. A file in
// memory has no size limit unless a test harness sets one (memory_files_internal.h).
std::optional<std::string> memory_file(std::string_view name);

}  // namespace rt
