#include "utilities/messages.h"

#include <algorithm>
#include <string>

#include "runtime/io.h"
#include "runtime/run_outputs.h"
#include "runtime/stop.h"
#include "runtime/units.h"
#include "utilities/text.h"

rt::FixedText MSGBUFFER(MSGBUFFER_LENGTH);
int VERBOSE = 3;

namespace {

constexpr std::size_t kLineWidth = 78;
constexpr std::size_t kIndentSearch = 20;

bool flag_set(const std::optional<std::string_view>& flag) { return flag && UTL_SAMETEXT(*flag, "YES"); }

std::string prefixed(std::string_view prefix, std::string_view text) {
    std::string out(prefix);
    out.append(text);
    return out;
}

int target_unit(const std::optional<int>& iout) { return report_unit(iout.value_or(0)); }

// Writes the message lines; returns false when a line could not be written.
bool write_lines(int unit) {
    const std::string_view msg = MSGBUFFER.view();
    const std::size_t l = MSGBUFFER.len_trim();

    // Continuation indent: one more than the column of the first non-blank among 1..20.
    std::size_t k = kIndentSearch + 1;
    for (std::size_t col = 1; col <= kIndentSearch; ++col) {
        if (msg[col - 1] != ' ') {
            k = col;
            break;
        }
    }
    const std::size_t c = k + 1;

    std::string line;
    std::size_t h = 0;  // last column written
    std::size_t indent = 0;
    for (;;) {
        const std::size_t e = h - indent + kLineWidth;
        // The first character of the line's text that is not a blank; a line must show it.
        std::size_t text = h + 1;
        while (text <= l && msg[text - 1] == ' ') ++text;
        if (text > e) {
            // Blanks fill all the room: they are passed over rather than written as a line.
            h = text - 1;
            continue;
        }
        std::size_t last;
        if (e >= l) {
            last = l;
        } else {
            // A break at a blank before the text would write a line of blanks only, so the
            // line breaks after some of its text, or hard inside an over-long word.
            const std::size_t lowest = text + 1;
            std::size_t b = 0;
            for (std::size_t col = e; col >= lowest; --col) {
                if (msg[col - 1] == ' ') {
                    b = col;
                    break;
                }
            }
            last = b ? b : e;
        }
        line.assign(indent, ' ');
        line.append(msg.substr(h, last - h));
        if (rt::try_write(unit, "(A)", line) != 0) return false;
        if (last >= l) return true;
        h = last;
        indent = c;
    }
}

}  // namespace

void UTL_PRINTMESSAGE(std::optional<int> IOUT, std::optional<std::string_view> ERRFLAG,
                      std::optional<std::string_view> BLANKBEFORE, std::optional<std::string_view> BLANKAFTER) {
    if (MSGBUFFER.is_blank()) return;
    if (MSGBUFFER.col(1) != ' ') MSGBUFFER = prefixed(" ", MSGBUFFER.trimmed());
    const int unit = target_unit(IOUT);

    if (flag_set(BLANKBEFORE)) (void)rt::try_write_list(unit);
    if (flag_set(ERRFLAG)) MSGBUFFER = prefixed(" Error: ", MSGBUFFER.trimmed());

    if (!write_lines(unit)) {
        if (unit != rt::SCREEN) (void)write_lines(rt::SCREEN);
        rt::stop(rt::EXIT_ERROR);
    }

    if (flag_set(BLANKAFTER)) (void)rt::try_write_list(unit);
}

void UTL_STOP(std::optional<std::string_view> TEXT, std::optional<int> IOUT) {
    rt::begin_stop_report();
    if (!MSGBUFFER.is_blank()) {
        if (IOUT)
            UTL_PRINTMESSAGE(*IOUT);
        else
            UTL_PRINTMESSAGE();
    }
    if (TEXT && !rt::is_blank(*TEXT)) {
        const int unit = IOUT ? *IOUT : rt::SCREEN;
        (void)rt::try_write(unit >= 0 ? unit : rt::SCREEN, "(/,1X,A)", *TEXT);
    }
    rt::stop(rt::EXIT_ERROR);
}

void UTL_PROGERROR(std::string_view NAME) {
    rt::begin_stop_report();
    (void)rt::try_write(rt::SCREEN, "(/,' *** PROGRAMMING ERROR CALLING SUBROUTINE ',A,' ***')", rt::trim_right(NAME));
    if (!MSGBUFFER.is_blank()) UTL_PRINTMESSAGE();
    rt::stop(rt::EXIT_ERROR);
}

void require_size(std::size_t have, std::int64_t need, std::string_view routine, std::string_view what) {
    if (need <= 0 || have >= static_cast<std::uint64_t>(need)) return;
    MSGBUFFER =
        std::string(what) + " holds " + std::to_string(have) + " elements, " + std::to_string(need) + " are needed";
    UTL_PROGERROR(routine);
}

int report_unit(int IOUT) { return IOUT >= 1 ? IOUT : rt::SCREEN; }

void stop_file_name_too_long(std::string_view name, std::string_view routine) {
    MSGBUFFER.blank();  // the message is the stop's own text, whole
    UTL_STOP("ERROR: The file name \"" + std::string(name) + "\" has " + std::to_string(name.size()) +
             " characters, more than the " + std::to_string(rt::FILE_NAME_LENGTH) + " a file name may have (" +
             std::string(routine) + ")");
}

void reset_messages_module() {
    MSGBUFFER.blank();
    VERBOSE = 3;
}
