#include "utilities/numtext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "runtime/io.h"
#include "utilities/messages.h"

namespace {

constexpr std::size_t kWorkLength = 29;
constexpr std::size_t kFormatLength = 14;
constexpr std::size_t kBufferLength = 32;
constexpr int kMaxRealText = 29;
constexpr int kMaxIntegerText = 30;

// Where UTL_WRTSIG goes next.
enum class Step { Accept, Exponent, Done };

// One call of UTL_WRTSIG: its arguments, the derived quantities (sign, exponent, room) and the
// work texts.
struct Sig {
    int& ierr;
    double x;
    rt::FixedText& string;
    int precpr;
    int flag;
    int expo = 0;
    int s = 0;
    int w = 0;
    rt::FixedText work{kWorkLength};
    rt::FixedText format{kFormatLength};
};

// The formats of the trial writes, built at run time (a number below 10 leaves a blank).
int build_fixed(rt::FixedText& format, int w, int d) {
    return rt::try_write_internal(format, "('(F',I2,'.',I2,')')", w, d);
}
int build_whole(rt::FixedText& format, int w) { return rt::try_write_internal(format, "('(F',I2,'.0)')", w); }
int build_scaled(rt::FixedText& format, int kp, int w, int d) {
    return rt::try_write_internal(format, "('(',I2,'pE',I2,'.',I2,'E3)')", kp, w, d);
}

// Writes x with the scale factor kp in exponent editing of width w with d decimals into
// the work text; false when the format cannot be built or the write fails.
bool write_scaled(Sig& g, int kp, int w, int d) {
    return build_scaled(g.format, kp, w, d) == 0 && rt::try_write_internal(g.work, g.format.view(), g.x) == 0;
}

// The exponent form in the work text, compressed: the mantissa without the blank of a
// positive number (up to the letter; or up to the point, which is then dropped), the
// letter, "-" for a negative exponent and the exponent digits without leading zeros.
std::string compressed(std::string_view work, bool drop_point, char letter) {
    const std::size_t e = work.find('E');
    if (e == std::string_view::npos) return std::string(work);
    std::string_view mantissa = rt::trim_left(work.substr(0, e));
    if (drop_point && !mantissa.empty() && mantissa.back() == '.') mantissa.remove_suffix(1);
    std::string out(mantissa);
    out += letter;
    std::string_view exponent = rt::trim_right(work.substr(e + 1));
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) {
        if (exponent[0] == '-') out += '-';
        exponent.remove_prefix(1);
    }
    while (exponent.size() > 1 && exponent[0] == '0') exponent.remove_prefix(1);
    out += exponent;
    return out;
}

// The exponent form, compressed (no plus signs, no leading exponent zeros), into STRING.
void compress_into_string(Sig& g, bool drop_point, bool zero_mantissa) {
    char letter = 'E';
    if (g.precpr == 2) {
        letter = 'D';
    } else if (g.precpr != 0 && g.precpr != 1) {
        MSGBUFFER = "Programmer ERROR in UTL_WRTSIG--PRECPR must be 0, 1, or 2";
        UTL_STOP();
    }
    std::string text = compressed(g.work.view(), drop_point, letter);
    if (zero_mantissa) {
        const std::size_t point = text.find('.');
        if (point != std::string::npos && point > 0 && text[point - 1] == '0') text.erase(point - 1, 1);
    }
    g.string.blank();
    g.string.put(1, text);
}

bool has_star(const rt::FixedText& t) { return t.view().find('*') != std::string_view::npos; }

// The fixed-point form in W columns; falls back to an exponent form when it does not fit.
Step fixed_point(Sig& g) {
    const int W = g.w;
    if (g.flag == 1 && (g.expo == g.s + W - 2 || g.expo == g.s + W - 3)) {
        // The integer part fills the room: written with a trailing point in column W+1.
        if (build_whole(g.format, W + 1) == 0 && rt::try_write_internal(g.string, g.format.view(), g.x) == 0 &&
            !has_star(g.string) && g.string.size() >= 1 && g.string.col(1) != ' ') {
            if (W + 1 >= 1 && W + 1 <= static_cast<int>(g.string.size())) g.string.col(W + 1) = ' ';
            return Step::Accept;
        }
    }
    const int D = std::min(g.s + W - 2, g.s + W - g.expo - 3);
    bool written = false;
    for (int d = D; d >= 0; --d) {
        if (build_fixed(g.format, W, d) != 0 || rt::try_write_internal(g.string, g.format.view(), g.x) != 0)
            return Step::Exponent;
        if (!has_star(g.string)) {
            written = true;
            break;
        }
    }
    if (!written) return Step::Exponent;

    const std::size_t point = g.string.view().find('.');
    if (point == std::string_view::npos) {
        g.ierr = -1;
        return Step::Done;
    }
    const int p = static_cast<int>(point) + 1;
    if (p == 1 || (p == 2 && g.x < 0)) {
        // No digit before the point: up to three leading zeros decide.
        for (int c = p + 1; c <= p + 3; ++c) {
            if (c > W) {
                g.ierr = 3;
                return Step::Done;
            }
            if (g.string.col(c) != '0') return Step::Accept;
        }
        return Step::Exponent;
    }
    return Step::Accept;
}

// The exponent form with a point in the mantissa.
Step exponent_with_point(Sig& g) {
    const int expo = g.expo;
    const int a = std::abs(expo);
    int N = g.w - 7 + g.s + (expo >= 0 ? 1 : 0) + (a < 10 ? 2 : (a < 100 ? 1 : 0));
    int KP = 1;
    int M = 0;
    bool zero_mantissa = false;
    if (expo >= 100 && expo - N < 99) {
        ++N;
        KP = expo - 98;
        M = 99;
    } else if (expo >= 10 && expo < 100 && expo - N < 9) {
        ++N;
        KP = expo - 8;
        M = 9;
    } else if (expo == -10 || expo == -100) {
        ++N;
        KP = 0;
        zero_mantissa = true;
    }

    bool first = true;
    for (;;) {
        if (N <= 0) {
            g.ierr = 3;
            return Step::Done;
        }
        if (zero_mantissa) {
            if (!write_scaled(g, 0, N + 8, N)) {
                g.ierr = 3;
                return Step::Done;
            }
            break;
        }
        if (!write_scaled(g, KP, N + 7, N - 1)) {
            g.ierr = 3;
            return Step::Done;
        }
        int shown = 0;
        if (rt::try_read_internal(g.work.cols(N + 4, N + 7), "(I4)", shown) != 0) {
            g.ierr = -2;
            return Step::Done;
        }
        if (!first || (shown != 10 && shown != 100)) break;
        // Rounding carried the mantissa over into one more exponent digit.
        const bool carried = (shown == 10 && (expo == 9 || M == 9)) || (shown == 100 && (expo == 99 || M == 99));
        if (!carried) break;
        first = false;
        if (M == 0) {
            if (N == 1) {
                g.ierr = 3;
                return Step::Done;
            }
            ++KP;
        } else if (M == 9) {
            if (expo - N < 8)
                ++KP;
            else
                --N;
        } else {
            if (expo - N < 98)
                ++KP;
            else
                --N;
        }
    }
    compress_into_string(g, false, zero_mantissa);
    return Step::Accept;
}

// The exponent form with an integer mantissa (the point dropped to save a column).
Step exponent_integer(Sig& g) {
    const int W = g.w;
    const int e0 = g.expo - W + 3;
    int P;
    if (e0 >= 0 && e0 < 10)
        P = W - 2;
    else if ((e0 >= 10 && e0 < 100) || (e0 > -10 && e0 < 0))
        P = W - 3;
    else if (e0 >= 100 || (e0 > -100 && e0 <= -10))
        P = W - 4;
    else
        P = W - 5;
    if (g.x < 0) --P;

    int marker = 0;
    bool retry = false;
    rt::FixedText saved(kWorkLength);
    for (;;) {
        if (P <= 0) {
            if (retry) {
                g.ierr = 3;
                return Step::Done;
            }
            ++P;
            retry = true;
            continue;
        }
        if (!write_scaled(g, P, P + 7, P - 1)) {
            g.ierr = 3;
            return Step::Done;
        }
        const std::size_t e = g.work.view().find('E');
        if (e == std::string_view::npos || e == 0 || g.work[e - 1] != '.') {
            g.ierr = -1;
            return Step::Done;
        }
        const int L = static_cast<int>(compressed(g.work.view(), true, 'E').size());
        if (L < W) {
            if (marker == -1) break;
            saved = g.work;
            ++P;
            marker = 1;
        } else if (L == W) {
            break;
        } else {
            if (marker == 1) {
                g.work = saved;
                break;
            }
            if (retry) {
                g.ierr = 3;
                return Step::Done;
            }
            --P;
            marker = -1;
        }
    }
    compress_into_string(g, true, false);
    return Step::Accept;
}

// Acceptance: the text must fit the room; XOUT is the value read back from it.
void accept(Sig& g, double& XOUT) {
    if (static_cast<int>(g.string.len_trim()) > g.w) {
        g.ierr = -2;
        return;
    }
    if (build_fixed(g.format, g.w, 0) != 0 || rt::try_read_internal(g.string.view(), g.format.view(), XOUT) != 0)
        g.ierr = -3;
}

// UTL_D2A and UTL_R2A.
void real_to_text(double x, rt::FixedText& STRING, std::optional<int> NMAX, int precpr, std::string_view name) {
    STRING.blank();
    int n = std::min(static_cast<int>(STRING.size()), kMaxRealText);
    if (NMAX) n = std::min(n, *NMAX);
    rt::FixedText buffer(kBufferLength);
    int ierr = 0;
    double xout = 0;
    UTL_WRTSIG(ierr, x, buffer, n, precpr, xout, 0);
    if (ierr < 0) UTL_PROGERROR(name);
    if (ierr > 0)
        STRING = std::string(static_cast<std::size_t>(std::max(n, 0)), '#');
    else
        STRING = rt::adjust_left(buffer.view());
}

}  // namespace

void UTL_WRTSIG(int& IERR, double X, rt::FixedText& STRING, int NW, int PRECPR, double& XOUT, int FLAG) {
    // A negative zero counts as a positive one: it is written as 0, without the sign that
    // would make its texts one character longer than the room reckoned for them.
    if (X == 0.0) X = 0.0;
    Sig g{IERR, X, STRING, PRECPR, FLAG};
    STRING.blank();
    // A value with no decimal exponent does not fit any room.
    if (!std::isfinite(X) || rt::try_write_internal(g.work, "(1P,E23.15E3)", X) != 0 ||
        rt::try_read_internal(g.work.cols(20, 23), "(I4)", g.expo) != 0) {
        IERR = 3;
        return;
    }
    g.s = X >= 0 ? 1 : 0;
    const int NWC = std::min(NW, PRECPR == 0 ? 15 : 23);
    const int K = g.s + (FLAG == 1 ? 1 : 0);

    if (PRECPR == 0 && std::abs(g.expo) > 38) {
        IERR = 1;
        return;
    }
    if (std::abs(g.expo) > 275) {
        IERR = 2;
        return;
    }
    IERR = 0;

    // Full precision when the room holds it.
    const char* full = nullptr;
    if (PRECPR == 0) {
        if (X >= 0 && NWC >= 13)
            full = "(1P,E13.7)";
        else if (X < 0 && NWC >= 14)
            full = "(1P,E14.7)";
    } else {
        if (X >= 0 && NWC >= 22)
            full = "(1P,E22.15E3)";
        else if (X < 0 && NWC >= 23)
            full = "(1P,E23.15E3)";
    }

    Step next;
    g.w = NWC;
    if (full) {
        next = rt::try_write_internal(STRING, full, X) == 0 ? Step::Accept : Step::Exponent;
    } else {
        const int T = (PRECPR == 0 ? 14 : 23) - K;
        if (NWC >= T) {
            g.w = T;
            next = Step::Exponent;
        } else {
            next = fixed_point(g);
        }
    }
    if (next == Step::Exponent) {
        STRING.blank();
        next = FLAG == 0 ? exponent_with_point(g) : exponent_integer(g);
    }
    if (next == Step::Accept) accept(g, XOUT);
}

void UTL_D2A(double XVAL, rt::FixedText& STRING, std::optional<int> NMAX) {
    real_to_text(XVAL, STRING, NMAX, 1, "UTL_D2A");
}

void UTL_R2A(float XVAL, rt::FixedText& STRING, std::optional<int> NMAX) {
    real_to_text(static_cast<double>(XVAL), STRING, NMAX, 0, "UTL_R2A");
}

void UTL_I2A(int IVAL, rt::FixedText& STRING, std::optional<int> NMAX) {
    STRING.blank();
    int n = std::min(static_cast<int>(STRING.size()), kMaxIntegerText);
    if (NMAX) n = std::min(n, *NMAX);
    const std::size_t width = static_cast<std::size_t>(std::max(n, 0));
    rt::FixedText digits(4);
    (void)rt::try_write_internal(digits, "(I4)", n);
    const std::string format = "(i" + digits.str() + ")";
    rt::FixedText field(width);
    const int status = rt::try_write_internal(field, format, IVAL);
    STRING.put(1, field.view());
    STRING = rt::adjust_left(STRING.view());
    if (status != 0 || (STRING.size() >= 1 && STRING[0] == '*')) STRING = std::string(width, '#');
}
