#include "utilities/words.h"

#include <string>
#include <type_traits>

#include "runtime/io.h"
#include "runtime/stop.h"
#include "runtime/units.h"
#include "utilities/messages.h"
#include "utilities/text.h"

namespace {

// A word longer than the conversion field cannot be converted.
constexpr std::size_t kFieldLength = 42;

bool is_separator(char c) { return c == ' ' || c == ',' || c == '\t'; }
bool is_quote(char c) { return c == '\'' || c == '"'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether a text has the shape of a number: blanks aside (the numeric fields ignore them), an
// optional sign and digits; for a real also a point with a digit before or after it, and an
// exponent: E or D (either case) with an optional sign, or a sign alone, then digits. Letters
// otherwise, a lone sign or point, and an exponent without a mantissa are not numbers; a
// blank text is (it reads as zero).
bool number_shape(std::string_view text, bool integer) {
    std::string s;
    for (char c : text)
        if (c != ' ') s += c;
    if (s.empty()) return true;
    std::size_t i = 0;
    const auto sign = [&] {
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    };
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && is_digit(s[i])) ++i;
        return i - from;
    };
    sign();
    std::size_t mantissa = digits();
    if (integer) return mantissa > 0 && i == s.size();
    if (i < s.size() && s[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i == s.size()) return true;
    const char c = s[i];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
        ++i;
        sign();
    } else if (c == '+' || c == '-') {
        ++i;
    } else {
        return false;
    }
    return digits() > 0 && i == s.size();
}

// The conversion error: the message on IOUT (0: the screen) in the unit, file or keyboard
// form, the pending message on the screen, then the stop.
[[noreturn]] void conversion_error(int iout, int in, std::string_view word, std::string_view type,
                                   std::string_view line) {
    const int unit = report_unit(iout);
    bool named = false;
    rt::FixedText name(rt::FILE_NAME_LENGTH);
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
        rt::write(unit, "(1X,/,1X,'FILE UNIT ',I4,': ERROR CONVERTING \"',A,'\" TO ',A,' IN LINE:',/,1X,A)", in, word,
                  type, line);
    else
        rt::write(unit, "(1X,/,1X,'KEYBOARD INPUT: ERROR CONVERTING \"',A,'\" TO ',A,' IN LINE:',/,1X,A)", word, type,
                  line);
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
        if (number_shape(word, NCODE == 2))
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

template <class Real>
void text_to_real(int& IERR, std::string_view TEXT, Real& RESULT) {
    if (rt::is_blank(TEXT) || !number_shape(TEXT, false)) {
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
    if (rt::is_blank(TEXT) || (std::is_same_v<T, int> && !number_shape(TEXT, true))) {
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

void UTL_GETWORD(int IOUT, int NCODE, bool LQUOTE, int& ICOL, rt::FixedText& LINE, int& ISTART, int& ISTOP, int& N,
                 double& D, std::optional<int> IN) {
    get_word(IOUT, NCODE, LQUOTE, ICOL, LINE, ISTART, ISTOP, N, D, IN, "A DOUBLE PRECISION NUMBER");
}

void UTL_GETWORD_I8(int IOUT, int NCODE, bool LQUOTE, int& ICOL, rt::FixedText& LINE, int& ISTART, int& ISTOP,
                    std::int64_t& N, double& D, std::optional<int> IN) {
    get_word(IOUT, NCODE, LQUOTE, ICOL, LINE, ISTART, ISTOP, N, D, IN, "A DOUBLE PRECISION NUMBER");
}

void UTL_GETWORD_R4(int IOUT, int NCODE, bool LQUOTE, int& ICOL, rt::FixedText& LINE, int& ISTART, int& ISTOP, int& N,
                    float& D, std::optional<int> IN) {
    get_word(IOUT, NCODE, LQUOTE, ICOL, LINE, ISTART, ISTOP, N, D, IN, "A REAL NUMBER");
}

void UTL_CHR2DBL(int& IERR, std::string_view TEXT, double& RESULT) { text_to_real(IERR, TEXT, RESULT); }

void UTL_CHR2REAL(int& IERR, std::string_view TEXT, float& RESULT) { text_to_real(IERR, TEXT, RESULT); }

void UTL_CHR2INT(int& IERR, std::string_view TEXT, int& RESULT) { text_to_value(IERR, TEXT, RESULT, "(i"); }

void UTL_CHR2LOG(int& IERR, std::string_view TEXT, bool& RESULT) { text_to_value(IERR, TEXT, RESULT, "(l"); }
