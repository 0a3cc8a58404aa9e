#include "utilities/lines.h"

#include <cstdint>
#include <string>

#include "runtime/io.h"
#include "runtime/run_outputs.h"
#include "runtime/units.h"
#include "utilities/messages.h"

namespace utl {

namespace {

// The characters of data that a line of `length` carries.
std::size_t data_length(std::size_t length, LineUse use) { return use == LineUse::Parsed ? length - 1 : length; }

// "Line <n>" of the record last read from `unit`, for the messages.
std::string line_of(int unit) {
    const std::int64_t number = rt::last_record_number(unit);
    return number > 0 ? "Line " + std::to_string(number) : std::string("A line");
}

[[noreturn]] void stop_on_lost_text(int unit, int iout, std::size_t data, std::string_view routine) {
    const std::string columns = std::to_string(data);
    rt::write(report_unit(iout),
              "(/,1X,'*** ERROR: ',A,' of file \"',A,'\" is longer than ',A,' characters',/,1X,'and holds more than "
              "blanks past column ',A,' -- STOP EXECUTION (',A,')')",
              line_of(unit), rt::unit_file_name(unit), columns, columns, routine);
    UTL_STOP();
}

// The report of a failed read goes to IOUT, or to the screen, where the report of the error
// stop begins with it, so that the listing holds it as well.
int failure_unit(int iout) {
    if (iout < 1) rt::begin_stop_report();
    return report_unit(iout);
}

void write_record_too_long(int unit, int iout, std::string_view routine) {
    rt::write(failure_unit(iout),
              "(/,1X,'*** ERROR: ',A,' of file \"',A,'\" is longer than ',A,' characters, the most a line',/,1X,"
              "'may hold -- STOP EXECUTION (',A,')')",
              line_of(unit), rt::unit_file_name(unit), std::to_string(rt::MAX_RECORD_LENGTH), routine);
}

void write_unreadable(int unit, int iout, std::string_view routine) {
    rt::write(failure_unit(iout),
              "(/,1X,'*** ERROR: File \"',A,'\" cannot be read after its line ',A,':',/,1X,A,' -- STOP EXECUTION (',A,"
              "')')",
              rt::unit_file_name(unit), std::to_string(rt::last_record_number(unit)), rt::last_io_message(), routine);
}

// The message of a read that failed with `status`, for another cause than the end of the file.
void write_failure(int unit, int iout, int status, std::string_view routine) {
    if (status == rt::IOERR_RECORD_TOO_LONG)
        write_record_too_long(unit, iout, routine);
    else
        write_unreadable(unit, iout, routine);
}

// A read that fails for another cause than the end of the file: it must not pass for one.
[[noreturn]] void stop_on_failed_read(int unit, int iout, int status, std::string_view routine) {
    write_failure(unit, iout, status, routine);
    UTL_STOP();
}

// The next record of `unit` read in place into LINE, cut or padded to its length; comment
// lines unchecked when `comments_whole`. 0, or the status of the failed read (LINE blank).
int read_into(int unit, int iout, rt::FixedText& line, std::string_view routine, bool comments_whole, LineUse use) {
    std::string& text = line.buffer();
    const std::size_t length = text.size();
    const int status = rt::read_record(unit, text);
    const bool too_long = status == rt::IOERR_RECORD_TOO_LONG;
    if (status != 0 && !too_long) {
        text.assign(length, ' ');
        if (status != rt::IOSTAT_END && !rt::after_end_of_file(unit)) stop_on_failed_read(unit, iout, status, routine);
        return status;
    }
    const bool comment = comments_whole && text.starts_with('#');
    const std::size_t data = length > 0 ? data_length(length, use) : 0;
    const bool lost = length > 0 && !rt::is_blank_line(text, data) && !comment;
    text.resize(length, ' ');  // the line keeps its length before any stop
    if (too_long && !comment) stop_on_failed_read(unit, iout, status, routine);
    if (lost) stop_on_lost_text(unit, iout, data, routine);
    return 0;
}

}  // namespace

int read_whole_line(int unit, int iout, std::string& record, std::string_view routine) {
    const int status = rt::read_record(unit, record);
    if (status == rt::IOERR_RECORD_TOO_LONG && record.starts_with('#')) return 0;
    if (status > 0 && !rt::after_end_of_file(unit)) stop_on_failed_read(unit, iout, status, routine);
    return status;
}

bool read_failed(int unit, int status) {
    switch (status) {
    case 0:
    case rt::IOERR_BAD_VALUE:
    case rt::IOERR_FORMAT_ITEMS:
    case rt::IOERR_ROW_FAULT:
    case rt::IOERR_BAD_FORMAT:
    case rt::IOERR_INTERNAL_OVERFLOW: return false;
    default:
        // Past the end of the file a read fails as at the end itself; a unit with no file is
        // the reader's to name.
        return status > 0 && !rt::after_end_of_file(unit) && rt::unit_is_open(unit);
    }
}

bool tell_failed_read(int unit, int status, int iout, std::string_view routine) {
    if (!read_failed(unit, status)) return false;
    write_failure(unit, iout, status, routine);
    return true;
}

std::string file_ends_early(std::string_view file, std::int64_t rows, std::string_view what, std::int64_t expected,
                            std::string_view expected_what) {
    return "File " + std::string(file) + " ends after " + std::to_string(rows) + " rows of " + std::string(what) +
           "; " + std::to_string(expected) + " " + std::string(expected_what) + " are expected";
}

int read_line(int unit, int iout, rt::FixedText& line, std::string_view routine) {
    return read_into(unit, iout, line, routine, false, LineUse::Parsed);
}

int read_significant_line(int unit, int iout, rt::FixedText& line, std::string_view routine, int echo, LineUse use) {
    for (;;) {
        if (const int status = read_into(unit, iout, line, routine, true, use)) return status;
        if (rt::is_blank_line(line.view())) continue;
        if (line.col(1) != '#') return 0;
        if (echo >= 1) rt::write(echo, "(A)", line.trimmed());
    }
}

}  // namespace utl
