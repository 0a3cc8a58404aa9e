#include "utilities/words.h"

#include <string>

#include "runtime/io.h"
#include "runtime/stop.h"
#include "runtime/units.h"
#include "utilities/messages.h"
#include "utilities/text.h"

namespace {

// A word longer than the conversion field cannot be converted.
constexpr std::size_t kFieldLength = 42;
constexpr std::size_t kNameLength = 2000;

bool is_separator(char c) { return c == ' ' || c == ',' || c == '\t'; }
bool is_quote(char c) { return c == '\'' || c == '"'; }

// The conversion error: the message on IOUT (0: the screen) in the unit, file or keyboard
// form, the pending message on the screen, then the stop.
[[noreturn]] void conversion_error(int iout, int in, std::string_view word, std::string_view type,
                                   std::string_view line) {
    const int unit = report_unit(iout);
    bool named = false;
    rt::FixedText name(kNameLength);
    if (iout > 0 && in > 0) {
        rt::UnitInquiry inquiry;
        if (rt::inquire_unit(in, inquiry) == 0) {
            name = inquiry.name;
            named = true;
        }
    }
    if (named)
        rt::write(unit, "(1X,/,1X,'FILE \"',A,'\": ERROR CONVERTING \"',A,'\" TO ',A,' IN LINE:',/,1X,A)",
                  name.trimmed(), word, type, line);
    else if (in > 0)
        rt::write(unit, "(1X,/,1X,'FILE UNIT ',I4,': ERROR CONVERTING \"',A,'\" TO ',A,' IN LINE:',/,1X,A)", in,
                  word, type, line);
    else
        rt::write(unit, "(1X,/,1X,'KEYBOARD INPUT: ERROR CONVERTING \"',A,'\" TO ',A,' IN LINE:',/,1X,A)", word,
                  type, line);
    if (!MSGBUFFER.is_blank()) UTL_PRINTMESSAGE();
    rt::stop(rt::EXIT_ERROR);
}

// The word parser for every result type; real_type names the type of D in the message.
template <class Int, class Real>
void get_word(int IOUT, int NCODE, bool LQUOTE, int& ICOL, rt::FixedText& LINE, int& ISTART, int& ISTOP, Int& N,
              Real& D, std::optional<int> IN, std::string_view real_type) {
    const int L = static_cast<int>(LINE.size());
    if (L >= 1) LINE.col(L) = ' ';
    ISTART = L;
    ISTOP = L;

    if (ICOL >= 1 && ICOL <= L - 1) {
        int i = ICOL;
        while (i <= L - 1 && is_separator(LINE.col(i))) ++i;
        if (i > L - 1) {
            ICOL = L;
        } else {
            int first = i;
            int j = L;
            const char c = LINE.col(i);
            if (LQUOTE && is_quote(c)) {
                first = i + 1;
                for (int k = i + 1; k <= L - 1; ++k) {
                    if (LINE.col(k) == c) {
                        j = k;
                        break;
                    }
                }
            } else {
                for (int k = i; k <= L - 1; ++k) {
                    if (is_separator(LINE.col(k))) {
                        j = k;
                        break;
                    }
                }
            }
            ICOL = j + 1;
            if (first <= j - 1) {
                ISTART = first;
                ISTOP = j - 1;
                if (NCODE == 1) {
                    for (int k = ISTART; k <= ISTOP; ++k) LINE.col(k) = rt::to_upper_ascii(LINE.col(k));
                    return;
                }
            }
        }
    }
    if (NCODE != 2 && NCODE != 3) return;

    // With no word this is the blank in column L, which reads as zero.
    const std::string_view word = L >= 1 ? LINE.cols(ISTART, ISTOP) : std::string_view();
    int status = 1;
    if (word.size() <= kFieldLength) {
        rt::FixedText field(kFieldLength);
        field.put(kFieldLength - word.size() + 1, word);
        status = NCODE == 2 ? rt::try_read_internal(field.view(), "(I42)", N)
                            : rt::try_read_internal(field.view(), "(F42.0)", D);
    }
    if (status == 0) return;

    if (IOUT < 0) {
        N = 0;
        D = 0;
        if (L >= 1) LINE.col(L) = 'E';
        return;
    }
    conversion_error(IOUT, IN.value_or(0), word, NCODE == 2 ? "AN INTEGER" : real_type, LINE.trimmed());
}

// The text of the length of a text, written with "(I4)".
std::string length_digits(std::string_view text) {
    rt::FixedText digits(4);
    (void)rt::try_write_internal(digits, "(I4)", static_cast<int>(text.size()));
    return digits.str();
}

// A lone "D" or "E" (either case, trailing blanks ignored) is not a number.
bool is_exponent_letter(std::string_view text) {
    return rt::len_trim(text) == 1 && (UTL_SAMETEXT(text, "D") || UTL_SAMETEXT(text, "E"));
}

template <class Real>
void text_to_real(int& IERR, std::string_view TEXT, Real& RESULT) {
    if (rt::is_blank(TEXT) || is_exponent_letter(TEXT)) {
        IERR = 1;
        return;
    }
    IERR = 0;
    rt::FixedText format(10);
    format.put(1, "(f");
    format.put(3, length_digits(TEXT));
    format.put(7, ".0) ");
    if (rt::try_read_internal(TEXT, format.view(), RESULT) != 0) IERR = 1;
}

// UTL_CHR2INT and UTL_CHR2LOG: the descriptor letter differs.
template <class T>
void text_to_value(int& IERR, std::string_view TEXT, T& RESULT, std::string_view head) {
    if (rt::is_blank(TEXT)) {
        IERR = 1;
        return;
    }
    IERR = 0;
    rt::FixedText format(7);
    format.put(1, head);
    format.put(3, length_digits(TEXT));
    format.put(7, ")");
    if (rt::try_read_internal(TEXT, format.view(), RESULT) != 0) IERR = 1;
}

}  // namespace

void UTL_GETWORD(int IOUT, int NCODE, bool LQUOTE, int& ICOL, rt::FixedText& LINE, int& ISTART, int& ISTOP,
                 int& N, double& D, std::optional<int> IN) {
    get_word(IOUT, NCODE, LQUOTE, ICOL, LINE, ISTART, ISTOP, N, D, IN, "A DOUBLE PRECISION NUMBER");
}

void UTL_GETWORD_I8(int IOUT, int NCODE, bool LQUOTE, int& ICOL, rt::FixedText& LINE, int& ISTART, int& ISTOP,
                    std::int64_t& N, double& D, std::optional<int> IN) {
    get_word(IOUT, NCODE, LQUOTE, ICOL, LINE, ISTART, ISTOP, N, D, IN, "A DOUBLE PRECISION NUMBER");
}

void UTL_GETWORD_R4(int IOUT, int NCODE, bool LQUOTE, int& ICOL, rt::FixedText& LINE, int& ISTART, int& ISTOP,
                    int& N, float& D, std::optional<int> IN) {
    get_word(IOUT, NCODE, LQUOTE, ICOL, LINE, ISTART, ISTOP, N, D, IN, "A REAL NUMBER");
}

void UTL_CHR2DBL(int& IERR, std::string_view TEXT, double& RESULT) { text_to_real(IERR, TEXT, RESULT); }

void UTL_CHR2REAL(int& IERR, std::string_view TEXT, float& RESULT) { text_to_real(IERR, TEXT, RESULT); }

void UTL_CHR2INT(int& IERR, std::string_view TEXT, int& RESULT) { text_to_value(IERR, TEXT, RESULT, "(i"); }

void UTL_CHR2LOG(int& IERR, std::string_view TEXT, bool& RESULT) { text_to_value(IERR, TEXT, RESULT, "(l"); }
