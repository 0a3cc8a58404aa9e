#include "utilities/lines.h"

#include <cstdint>
#include <string>

#include "runtime/io.h"
#include "runtime/units.h"
#include "utilities/messages.h"

namespace {

// Whether a record read into a line of `length` characters holds more than blanks and tabs
// from the line's last column on.
bool loses_text(const std::string& record, std::size_t length) {
    return record.size() >= length && record.find_first_not_of(" \t", length - 1) != std::string::npos;
}

[[noreturn]] void stop_on_lost_text(int unit, int iout, std::size_t length, std::string_view routine) {
    const std::int64_t number = rt::last_record_number(unit);
    const std::string line = number > 0 ? "Line " + std::to_string(number) : std::string("A line");
    const std::string columns = std::to_string(length - 1);
    rt::write(report_unit(iout),
              "(/,1X,'*** ERROR: ',A,' of file \"',A,'\" is longer than ',A,' characters',/,1X,'and holds more than "
              "blanks past column ',A,' -- STOP EXECUTION (',A,')')",
              line, rt::unit_file_name(unit), columns, columns, routine);
    UTL_STOP();
}

// The next record of `unit` read in place into LINE, cut or padded to its length; comment
// lines unchecked when `comments_whole`. 0, or the status of the failed read (LINE blank).
int read_into(int unit, int iout, rt::FixedText& line, std::string_view routine, bool comments_whole) {
    std::string& text = line.buffer();
    const std::size_t length = text.size();
    if (const int status = rt::read_record(unit, text)) {
        text.assign(length, ' ');
        return status;
    }
    const bool lost = length > 0 && loses_text(text, length) && !(comments_whole && text.front() == '#');
    text.resize(length, ' ');  // the line keeps its length before any stop
    if (lost) stop_on_lost_text(unit, iout, length, routine);
    return 0;
}

}  // namespace

int read_line(int unit, int iout, rt::FixedText& line, std::string_view routine) {
    return read_into(unit, iout, line, routine, false);
}

int read_significant_line(int unit, int iout, rt::FixedText& line, std::string_view routine, int echo) {
    for (;;) {
        if (const int status = read_into(unit, iout, line, routine, true)) return status;
        if (line.is_blank()) continue;
        if (line.col(1) != '#') return 0;
        if (echo >= 1) rt::write(echo, "(A)", line.trimmed());
    }
}
