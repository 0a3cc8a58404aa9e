// The run frame shared by TORVALE and TORVALE_ADV: what both do around their own steps.
//
// A run starts with the banner on the screen, takes the root name from the command line
// (stopping with the program's error file when there is none), empties the outputs of an
// earlier run, opens the listing fn<extension> and writes the banner to it, checks the
// library's interface version, builds the names of its files from the root name, and ends
// with the check that every output was written, the termination box and the run times. What
// lies between is each program's own: the analysis steps, and the settings of the control
// file, which both read through control_file.h.
//
// Every file a program names after its root name is in the program's table of files
// (RunFrame::files): the check of the root name at the start measures them all, and
// root_file_name makes no other name.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "runtime/fixed_text.h"
#include "runtime/services.h"
#include "runtime/units.h"
#include "utilities/file_names.h"

namespace program_frame {

inline constexpr std::size_t VERSION_TEXT_LENGTH = 40;  // the program version
inline constexpr std::size_t REQUIRED_VERSION_LENGTH = 20;

inline constexpr std::string_view REQUIRED_INTERFACE_VERSION = "1.7.3";

// The listing, the control file and the programs' other files take the first free unit of
// this range when each is opened.
inline constexpr int FIRST_UNIT = 7;
inline constexpr int LAST_UNIT = 100;

// A file of a run: the root name followed by `extension`. An output is written by the run, and
// emptied at its start when an earlier run left it. `root` is the rule its name trims the root
// name by: the data-exchange files, which the library's readers name through the registry,
// drop a leading blank of the root (RootTrim::Both); the program's own files (listing, tables,
// control file) and the parameter tables keep it (RootTrim::Right).
struct RunFile {
    std::string_view extension;
    bool output = false;
    utl::RootTrim root = utl::RootTrim::Right;
};

// The extension that the data-exchange readers take for the file of `extension` (which they
// name by a root, a point and their extension): its last part without the point, "_supri" of
// "._init._supri".
constexpr std::string_view dx_extension(std::string_view extension) {
    return extension.substr(extension.rfind('.') + 1);
}

// The part of a run's data that the frame owns.
struct RunFrame {
    // `program` names the program in the frame's texts and its error file; `banner` is the
    // format of its banner, with the version as its one item; `files` is the table of the files
    // the program names after its root name. All three must outlive the run.
    RunFrame(std::string_view program, std::string_view version, std::string_view banner,
             std::span<const RunFile> files);

    std::string_view program;
    std::string_view banner;
    std::span<const RunFile> files;
    rt::FixedText root_name{rt::FILE_NAME_LENGTH};
    rt::FixedText work_name{rt::FILE_NAME_LENGTH};  // the file name built for the next open
    int listing_unit = 0;                           // 0 until the listing's unit is chosen
    rt::DateTime start_stamp;
    rt::FixedText program_version{VERSION_TEXT_LENGTH};
    rt::FixedText required_version{REQUIRED_VERSION_LENGTH, REQUIRED_INTERFACE_VERSION};
    std::string input_file;        // the input file being read, when one is marked (ReadingFile)
    bool name_input_file = false;  // named after a message that the screen shows too
    std::string lock_warning;      // why the run goes without its lock, for the listing too
};

// Takes the start stamp and writes an empty line and the banner to the screen.
void begin_run(RunFrame& frame);

// Takes the root name (the first argument; a blank one ends the run, see below), locks the
// run (see below), then empties the outputs of frame.files that an earlier run left, and the
// hidden temporary files of its tables that a killed run left (rt::empty_earlier_outputs), so
// that a file this run does not write, or does not reach because it stops first, never shows
// an earlier run's results. When one cannot be opened, the run stops naming each that cannot
// and leaves every one as it was; when one cannot be emptied, every other is, and the run
// stops naming it.
//
// Without a root name the line "!!!! ERROR MISSING ROOTFILENAME ON <program> COMMAND LINE
// !!!" goes to the screen, then to the error file <program>.ERR, and the run stops with
// "PLEASE INCLUDE A ROOTFILENAME on the <program> COMMAND LINE".
//
// A root name that would make the name of one of frame.files longer than a file name may be
// (rt::FILE_NAME_LENGTH) ends the run at once, with a message on the screen that gives the
// lengths: no file is read or written, and no name is cut to another file's.
//
// Before any output is emptied the run locks its listing fn<listing_extension> (created when
// it does not exist, and removed again when the run stops before it empties anything;
// rt::lock_run_file): while another run of the same root and listing in that folder goes on,
// this one stops at once with a message on the screen naming the root (and the folder, for a
// root with a folder part), and leaves every file as it was. A listing that is there but
// cannot be locked (a file system without locks) is told by a warning on the screen, and in
// the listing once it is open.
void take_root_name(RunFrame& frame, std::string_view listing_extension);

// Chooses the listing's unit and opens the listing fn<extension>, created or replaced, with
// the banner. An interrupted run ends its listing with a line saying so (rt::mark_listing).
void open_listing(RunFrame& frame, std::string_view extension);

// Opens the table fn<extension> (empty until written) on the first free unit of
// first_unit..last_unit and returns the unit; no free unit stops the run. The table is put in
// place at the normal end (end_run), and comes into being only then: any other end leaves it
// empty, or leaves no file where there was none (rt::table_file).
int open_table(RunFrame& frame, std::string_view extension, int first_unit = FIRST_UNIT, int last_unit = LAST_UNIT);

// Runs the program's steps. Library routines write many of their error messages to the
// listing alone; when an error stop leaves the listing holding text that the screen does not
// show, a line naming the listing goes to the screen, and, while an input file is being read
// (ReadingFile, or the data file of a FILES block), a line naming that file goes to the
// listing after the message and the screen's line names it too.
void run_steps(RunFrame& frame, const std::function<void()>& steps);

// Marks the input file being read for as long as it lives (for the error stops, see
// run_steps); the file marked before is marked again at its end, unless a stop ends it. A
// file whose reader's messages do not name it is marked Naming::Always: a stop while it is
// read names it also when its message stands on the screen.
class ReadingFile {
public:
    enum class Naming { InListing, Always };
    ReadingFile(RunFrame& frame, std::string file, Naming naming = Naming::InListing);
    ~ReadingFile();
    ReadingFile(const ReadingFile&) = delete;
    ReadingFile& operator=(const ReadingFile&) = delete;

private:
    RunFrame& frame_;
    std::string before_;
    bool named_before_;
    int exceptions_;  // uncaught at its start
};

// Stops the run when the library's interface version is older than frame.required_version:
// the message goes to the listing when it is open (and the listing is closed), else to the
// screen.
void check_interface_version(const RunFrame& frame);

// The root name, trimmed by the rule of the file (RunFile::root), followed by the extension,
// which must be one of frame.files (else the programming-error stop). A name longer than
// rt::FILE_NAME_LENGTH is an error stop naming it (take_root_name refuses the roots that would
// make one).
std::string root_file_name(const RunFrame& frame, std::string_view extension);

// frame.work_name = root_file_name(frame, extension).
void build_file_name(RunFrame& frame, std::string_view extension);

// How a file that cannot be opened was named: after the root name (one of the run's files,
// RunFrame::files), or by a control file (the matrix file of a MATRIX_FILES block).
enum class NamedBy { Root, ControlFile };

// The message for a file that must exist and cannot be opened, naming `file` (trailing
// blanks left out), with the line " CAUSE: <cause>" after it, written to `unit`. The note
// that the data-exchange files must be present and the root name be checked (naming the
// program) follows only when the file does not exist and was named after the root name.
void write_open_error(std::string_view program, int unit, std::string_view file, std::string_view cause,
                      NamedBy named_by);

// The same message for a file that must exist and whose open has just failed, with the cause
// of open_failure (or, when that finds none, the cause the failed open gave), on the screen
// and, as the report of the error stop (rt::begin_stop_report), in the listing when it is
// open; then the error stop.
[[noreturn]] void stop_open_error(const RunFrame& frame, std::string_view file, NamedBy named_by);

// Why `file` cannot be opened for reading, as the system tells it ("No such file or
// directory"); empty when it can be, and for a pipe or a device, which is left to its reader
// unopened.
std::string open_failure(std::string_view file);

// When the input fn<extension> cannot be opened (a root name that names no files, say), the
// message for a file that must exist and cannot be opened, with the cause of open_failure,
// goes to the listing and then to the screen, before the file's reader stops the run with its
// own message: a missing file, an unreadable one and a folder of its name are told apart.
void write_open_error_if_missing(const RunFrame& frame, std::string_view extension);

// The same for a reader that opens the inputs fn<extension> in the order given and stops on
// the first that cannot be opened: the message names that one.
void write_open_error_if_missing(const RunFrame& frame, std::initializer_list<std::string_view> extensions);

// The normal end of the run (rt::finish_run), whose end is the termination box (screen, then
// listing) and the run times.
void end_run(const RunFrame& frame);

}  // namespace program_frame
