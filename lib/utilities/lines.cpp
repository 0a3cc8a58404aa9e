#include "utilities/lines.h"

#include <cstdint>
#include <string>

#include "runtime/io.h"
#include "runtime/units.h"
#include "utilities/messages.h"

namespace utl {

namespace {

// The characters of data that a line of `length` carries.
std::size_t data_length(std::size_t length, LineUse use) { return use == LineUse::Parsed ? length - 1 : length; }

// Whether a record holds more than blanks and tabs past its first `data` characters.
bool loses_text(const std::string& record, std::size_t data) {
    return record.size() > data && record.find_first_not_of(" \t", data) != std::string::npos;
}

[[noreturn]] void stop_on_lost_text(int unit, int iout, std::size_t data, std::string_view routine) {
    const std::int64_t number = rt::last_record_number(unit);
    const std::string line = number > 0 ? "Line " + std::to_string(number) : std::string("A line");
    const std::string columns = std::to_string(data);
    rt::write(report_unit(iout),
              "(/,1X,'*** ERROR: ',A,' of file \"',A,'\" is longer than ',A,' characters',/,1X,'and holds more than "
              "blanks past column ',A,' -- STOP EXECUTION (',A,')')",
              line, rt::unit_file_name(unit), columns, columns, routine);
    UTL_STOP();
}

// The next record of `unit` read in place into LINE, cut or padded to its length; comment
// lines unchecked when `comments_whole`. 0, or the status of the failed read (LINE blank).
int read_into(int unit, int iout, rt::FixedText& line, std::string_view routine, bool comments_whole, LineUse use) {
    std::string& text = line.buffer();
    const std::size_t length = text.size();
    if (const int status = rt::read_record(unit, text)) {
        text.assign(length, ' ');
        return status;
    }
    const std::size_t data = length > 0 ? data_length(length, use) : 0;
    const bool lost = length > 0 && loses_text(text, data) && !(comments_whole && text.front() == '#');
    text.resize(length, ' ');  // the line keeps its length before any stop
    if (lost) stop_on_lost_text(unit, iout, data, routine);
    return 0;
}

}  // namespace

int read_line(int unit, int iout, rt::FixedText& line, std::string_view routine) {
    return read_into(unit, iout, line, routine, false, LineUse::Parsed);
}

int read_significant_line(int unit, int iout, rt::FixedText& line, std::string_view routine, int echo, LineUse use) {
    for (;;) {
        if (const int status = read_into(unit, iout, line, routine, true, use)) return status;
        if (line.is_blank()) continue;
        if (line.col(1) != '#') return 0;
        if (echo >= 1) rt::write(echo, "(A)", line.trimmed());
    }
}

}  // namespace utl
