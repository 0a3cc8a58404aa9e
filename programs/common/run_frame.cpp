#include "common/run_frame.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "runtime/fixed_text.h"
#include "runtime/io.h"
#include "runtime/run_outputs.h"
#include "runtime/services.h"
#include "runtime/stop.h"
#include "runtime/units.h"
#include "utilities/messages.h"
#include "utilities/readblock.h"
#include "utilities/run_services.h"

namespace program_frame {

namespace {

std::string text(std::string_view view) { return std::string(view); }

void write_banner(const RunFrame& frame, int unit) { rt::write(unit, frame.banner, frame.program_version); }

[[noreturn]] void stop_missing_root_name(const RunFrame& frame, int unit) {
    const std::string message =
        "(' !!!! ERROR MISSING ROOTFILENAME ON " + text(frame.program) + " ','COMMAND LINE !!!')";
    // On the screen first: the message is shown whatever becomes of the error file.
    rt::write(rt::SCREEN, message);
    rt::open_or_stop(unit, rt::named_file(text(frame.program) + ".ERR", rt::OpenStatus::Replace));
    rt::write(unit, message);
    // A failure to write the error file is reported at the end of the run, after the stop text.
    (void)rt::close(unit);
    UTL_STOP(" PLEASE INCLUDE A ROOTFILENAME on the " + text(frame.program) + " COMMAND LINE");
}

// The root name of `length` characters, refused when the longest extension of the program's
// files after it would pass rt::FILE_NAME_LENGTH. The message leaves the root out, so that
// nothing of it is cut.
void stop_if_too_long(const RunFrame& frame, std::size_t length) {
    std::string_view longest;
    for (const RunFile& file : frame.files)
        if (file.extension.size() > longest.size()) longest = file.extension;
    if (length + longest.size() <= rt::FILE_NAME_LENGTH) return;
    MSGBUFFER = "ERROR: The root name is too long for its file names: it has " + std::to_string(length) +
                " characters, so the name of file fn" + text(longest) + " would have " +
                std::to_string(length + longest.size()) + ", more than the limit of " +
                std::to_string(rt::FILE_NAME_LENGTH) + " characters (" + text(frame.program) + ")";
    UTL_STOP();
}

// Empties the outputs of frame.files that an earlier run left (rt::empty_earlier_outputs):
// when one cannot be, the run stops naming each that cannot.
void empty_earlier_outputs(RunFrame& frame) {
    std::vector<rt::EarlierOutput> outputs;
    for (const RunFile& output : frame.files) {
        if (!output.output) continue;
        build_file_name(frame, output.extension);
        outputs.push_back({std::string(frame.work_name.trimmed())});
    }
    const std::vector<rt::EmptyingFailure> failures = rt::empty_earlier_outputs(outputs);
    if (failures.empty()) return;
    // One message each; the stop prints the last, which is still pending.
    for (const rt::EmptyingFailure& failure : failures) {
        MSGBUFFER = "ERROR: unable to empty the earlier file " + failure.file + ": " + std::strerror(failure.error) +
                    " (" + text(frame.program) + ")";
        if (&failure != &failures.back()) UTL_PRINTMESSAGE();
    }
    UTL_STOP();
}

// The folder of `file` as a message names it: "this folder" for a name without a folder
// part, else the folder in quotes ("/" for a file at the top).
std::string folder_of(std::string_view file) {
    const std::size_t slash = file.rfind('/');
    if (slash == std::string_view::npos) return "this folder";
    return "folder \"" + text(slash == 0 ? file.substr(0, 1) : file.substr(0, slash)) + "\"";
}

// The run's lock, on its listing: a run of the same root (and listing) in the listing's folder
// that holds it stops this one before any of its files is touched.
void lock_run_or_stop(RunFrame& frame, std::string_view listing_extension) {
    build_file_name(frame, listing_extension);
    const std::string listing(frame.work_name.trimmed());
    std::string why;
    const rt::RunLock lock = rt::lock_run_file(listing, rt::LockedFile::Output, &why);
    if (lock == rt::RunLock::Absent && !why.empty()) {
        frame.lock_warning = "WARNING: The listing " + listing + " cannot be locked (" + why +
                             "): another run of the same root in " + folder_of(listing) + " would not be held back (" +
                             text(frame.program) + ")";
        rt::write(rt::SCREEN, "(1X,A)", frame.lock_warning);
    }
    if (lock != rt::RunLock::Busy) return;
    // The stop's own text, so that a long root name is shown whole.
    UTL_STOP("ERROR: Another run is using the root name \"" + text(frame.root_name.trimmed()) + "\" in " +
             folder_of(listing) + ": its listing " + listing + " is locked (" + text(frame.program) + ")");
}

// The input file being read: the data file of a FILES block while one is read, else the
// file marked (ReadingFile).
std::string file_being_read(const RunFrame& frame) {
    const std::string_view data_file = utl::readblock_data_file();
    return data_file.empty() ? frame.input_file : std::string(data_file);
}

// After an error stop: when the listing holds text that the screen does not show (the
// message of a routine that writes to the listing alone), the lines that point to it. A file
// marked to be named always (ReadingFile::Naming::Always) is named after a message that the
// screen shows too, on the screen and in the listing.
void point_to_listing(const RunFrame& frame) {
    if (frame.listing_unit < 1 || !rt::unit_is_open(frame.listing_unit)) return;
    const std::string program = "(" + text(frame.program) + ")";
    const std::string file = file_being_read(frame);
    if (!rt::written_after_screen(frame.listing_unit)) {
        if (!frame.name_input_file || file.empty()) return;
        const std::string line = "ERROR: The error above is in file " + file + " " + program;
        (void)rt::try_write(frame.listing_unit, "(1X,A)", line);
        (void)rt::try_write(rt::SCREEN, "(1X,A)", line);
        return;
    }
    std::string line = "ERROR: The run stopped on an error";
    if (!file.empty()) {
        (void)rt::try_write(frame.listing_unit, "(1X,A)", "ERROR: The error above is in file " + file + " " + program);
        line += " in file " + file;
    }
    const std::string listing(rt::unit_file_name(frame.listing_unit));
    (void)rt::try_write(rt::SCREEN, "(/,1X,A)", line + "; its message is in the listing " + listing + " " + program);
}

}  // namespace

RunFrame::RunFrame(std::string_view program, std::string_view version, std::string_view banner,
                   std::span<const RunFile> files)
    : program(program), banner(banner), files(files), program_version(VERSION_TEXT_LENGTH, version) {}

void begin_run(RunFrame& frame) {
    frame.start_stamp = rt::now();
    rt::write_list(rt::SCREEN);
    write_banner(frame, rt::SCREEN);
}

void take_root_name(RunFrame& frame, std::string_view listing_extension) {
    frame.root_name = UTL_GETARG(1).view();
    if (frame.root_name.is_blank()) stop_missing_root_name(frame, UTL_FIND_FREE_UNIT(FIRST_UNIT, LAST_UNIT));
    // The argument as given: a root longer than the root name's text is not cut to fit it.
    stop_if_too_long(frame, rt::len_trim(rt::get_argument(1)));
    lock_run_or_stop(frame, listing_extension);
    empty_earlier_outputs(frame);
}

void open_listing(RunFrame& frame, std::string_view extension) {
    frame.listing_unit = UTL_FIND_FREE_UNIT(FIRST_UNIT, LAST_UNIT);
    build_file_name(frame, extension);
    rt::open_or_stop(frame.listing_unit, rt::named_file(frame.work_name.view(), rt::OpenStatus::Unknown));
    if (const int status = rt::mark_listing(frame.listing_unit)) rt::io_failure(frame.listing_unit, status);
    write_banner(frame, frame.listing_unit);
    if (!frame.lock_warning.empty()) rt::write(frame.listing_unit, "(1X,A)", frame.lock_warning);
}

int open_table(RunFrame& frame, std::string_view extension, int first_unit, int last_unit) {
    build_file_name(frame, extension);
    const int unit = UTL_FIND_FREE_UNIT(first_unit, last_unit);
    if (unit < 0) {
        MSGBUFFER =
            "ERROR: No free unit for file " + text(frame.work_name.trimmed()) + " (" + text(frame.program) + ")";
        UTL_PRINTMESSAGE(frame.listing_unit);
        UTL_STOP();
    }
    rt::open_or_stop(unit, rt::table_file(frame.work_name.view()));
    return unit;
}

void run_steps(RunFrame& frame, const std::function<void()>& steps) {
    try {
        steps();
    } catch (const rt::StopRequest& stop) {
        if (stop.status != rt::EXIT_NORMAL) point_to_listing(frame);
        throw;
    }
}

ReadingFile::ReadingFile(RunFrame& frame, std::string file, Naming naming)
    : frame_(frame),
      before_(std::move(frame.input_file)),
      named_before_(frame.name_input_file),
      exceptions_(std::uncaught_exceptions()) {
    frame_.input_file = std::move(file);
    frame_.name_input_file = naming == Naming::Always;
}

ReadingFile::~ReadingFile() {
    // A stop leaves the mark for run_steps, which reports it.
    if (std::uncaught_exceptions() > exceptions_) return;
    frame_.input_file = std::move(before_);
    frame_.name_input_file = named_before_;
}

void check_interface_version(const RunFrame& frame) {
    int status = 0;
    UTL_VERSION_CHECK(frame.required_version.view(), status);
    if (status >= 0) return;
    MSGBUFFER = " Programming error:  Version " + text(frame.required_version.trimmed()) +
                " of ORVANTE API is required.  Version in use is " + text(api_version().trimmed()) +
                " -- Please download newer version " + "of ORVANTE API from NORDALE" + " ORVANTE web site.";
    UTL_PRINTMESSAGE(frame.listing_unit, "yes", "yes", "yes");
    if (frame.listing_unit >= 1) (void)rt::close(frame.listing_unit);
    UTL_STOP();
}

std::string root_file_name(const RunFrame& frame, std::string_view extension) {
    const auto file = std::find_if(frame.files.begin(), frame.files.end(),
                                   [extension](const RunFile& file) { return file.extension == extension; });
    if (file == frame.files.end()) {
        MSGBUFFER = "The extension \"" + text(extension) + "\" is not among the files of " + text(frame.program);
        UTL_PROGERROR("root_file_name");
    }
    return utl::file_name_of(frame.root_name.view(), extension, file->root, frame.program);
}

void build_file_name(RunFrame& frame, std::string_view extension) {
    frame.work_name = root_file_name(frame, extension);
}

namespace {

// Whether `file` does not exist: no such file, or a folder of its name that is not one. The
// note on files that must be present and on the root name is for such a file alone.
bool is_missing(std::string_view file) {
    const std::string name(rt::trim_right(file));
    struct stat status {};
    return ::stat(name.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

void write_open_error(std::string_view program, int unit, std::string_view file, std::string_view cause,
                      NamedBy named_by) {
    const std::string note =
        ",/,' NOTE: DATA-EXCHANGE FILES FROM A SUCCESSFUL REGRESSION WITH THE',/,'    ROOT FILENAME SPECIFIED ON THE "
        "COMMAND LINE MUST BE PRESENT',/,'    IN THE DIRECTORY FOR INPUT TO " +
        text(program) + "',/,'    If that has been done, check that the root filename on',/,'    the " + text(program) +
        " command line is correct.',/";
    const std::string format = "(/,/,' ERROR OPENING FILE \"',A,'\" -- STOP EXECUTION',/,' CAUSE: ',A,/" +
                               (named_by == NamedBy::Root && is_missing(file) ? note : std::string()) + ")";
    rt::write(unit, format, rt::trim_right(file), cause);
}

void stop_open_error(const RunFrame& frame, std::string_view file, NamedBy named_by) {
    // The system's cause, or else the one the failed open gave.
    std::string cause = open_failure(file);
    if (cause.empty()) cause = rt::last_io_cause();
    rt::begin_stop_report();
    write_open_error(frame.program, rt::SCREEN, file, cause, named_by);
    UTL_STOP();
}

std::string open_failure(std::string_view file) {
    const std::string name(rt::trim_right(file));
    struct stat status {};
    if (::stat(name.c_str(), &status) != 0) return std::strerror(errno);
    if (S_ISDIR(status.st_mode)) return std::strerror(EISDIR);
    // A pipe or a device is left to its reader: opening it here could wait for a writer, or
    // take what a writer sends.
    if (!S_ISREG(status.st_mode)) return {};
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return {};
}

void write_open_error_if_missing(const RunFrame& frame, std::string_view extension) {
    write_open_error_if_missing(frame, {extension});
}

void write_open_error_if_missing(const RunFrame& frame, std::initializer_list<std::string_view> extensions) {
    for (const std::string_view extension : extensions) {
        const std::string file = root_file_name(frame, extension);
        const std::string cause = open_failure(file);
        if (cause.empty()) continue;
        write_open_error(frame.program, frame.listing_unit, file, cause, NamedBy::Root);
        write_open_error(frame.program, rt::SCREEN, file, cause, NamedBy::Root);
        return;
    }
}

void end_run(const RunFrame& frame) {
    const std::string box =
        "(/,1X,80('*'),/,2X,'Normal termination of " + text(frame.program) + ", Version: ',A,/,1X,80('*'),/,/)";
    // A failure of these writes is found by the end itself, which then says so after them.
    rt::finish_run([&] {
        (void)rt::try_write(rt::SCREEN, box, frame.program_version.trimmed());
        (void)rt::try_write(frame.listing_unit, box, frame.program_version.trimmed());
        UTL_ENDTIME(frame.start_stamp, frame.listing_unit);
    });
}

}  // namespace program_frame
