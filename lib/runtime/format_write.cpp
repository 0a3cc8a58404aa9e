// Formatted output: the engine that turns the items of a statement into records through a
// parsed format, and the editing of numbers behind it.
//
// Records are built in one reusable string: `pos` is the current position, the string's
// length the furthest column written. nX, TRn, Tn and TLn only move the position; blanks fill
// a gap when something is written after it, and a move past the last character written adds
// nothing to the record. Later writes overwrite earlier ones.
//
// Real numbers are edited from their exact binary value, rounded to the digits shown with
// ties to even; the digits come from decimal.h, which is exact. Gw.d chooses between its
// fixed and exponential forms by limits computed in double precision, like the reference.
//
// Fields of up to 16 digits in up to 64 columns are assembled with whole-word stores; the
// general code serves the rest. The state of a statement (record, digit buffers, the walk
// over the format) is kept from one statement to the next of the same thread, so that
// statements in a loop allocate nothing.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/decimal.h"
#include "runtime/format.h"
#include "runtime/format_tree_internal.h"
#include "runtime/format_walk_internal.h"
#include "runtime/spare_pool_internal.h"
#include "runtime/units.h"

namespace rt {

namespace {

__extension__ typedef unsigned __int128 uint128;

using decimal::pow10_double;
using decimal::POW10_U64;

constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Number of decimal digits of v (1 for 0).
int decimal_length(std::uint64_t v) {
    v |= 1;                                                       // the same count, and 1 digit for 0
    const int guess = ((64 - std::countl_zero(v)) * 1233) >> 12;  // bits × log10(2)
    return guess + (v >= POW10_U64[guess] ? 1 : 0);
}

// memset and memcpy for the short runs of a field: fixed-size (overlapping) moves instead
// of calls for up to 32 characters.
inline void fill(char* p, char c, std::size_t n) {
    if (n > 32) {
        std::memset(p, c, n);
        return;
    }
    const std::uint64_t pattern = 0x0101010101010101ull * static_cast<unsigned char>(c);
    if (n > 16) {
        const std::uint64_t four[2] = {pattern, pattern};
        std::memcpy(p, four, 16);
        std::memcpy(p + n - 16, four, 16);
    } else if (n >= 8) {
        std::memcpy(p, &pattern, 8);
        std::memcpy(p + n - 8, &pattern, 8);
    } else if (n >= 4) {
        std::memcpy(p, &pattern, 4);
        std::memcpy(p + n - 4, &pattern, 4);
    } else if (n > 0) {
        p[0] = c;
        p[n / 2] = c;
        p[n - 1] = c;
    }
}

inline void copy(char* d, const char* s, std::size_t n) {
    if (n > 32) {
        std::memcpy(d, s, n);
        return;
    }
    if (n > 16) {
        char a[16], b[16];
        std::memcpy(a, s, 16);
        std::memcpy(b, s + n - 16, 16);
        std::memcpy(d, a, 16);
        std::memcpy(d + n - 16, b, 16);
    } else if (n >= 8) {
        std::uint64_t a, b;
        std::memcpy(&a, s, 8);
        std::memcpy(&b, s + n - 8, 8);
        std::memcpy(d, &a, 8);
        std::memcpy(d + n - 8, &b, 8);
    } else if (n >= 4) {
        std::uint32_t a, b;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + n - 4, 4);
        std::memcpy(d, &a, 4);
        std::memcpy(d + n - 4, &b, 4);
    } else if (n > 0) {
        const char a = s[0], b = s[n / 2], c = s[n - 1];
        d[0] = a;
        d[n / 2] = b;
        d[n - 1] = c;
    }
}

// The eight digits of v < 10^8 as characters, the first in the lowest byte: the four-digit
// halves, then their two-digit quarters, then single digits are split in parallel lanes.
inline std::uint64_t eight_digits(std::uint32_t v) {
    const std::uint64_t halves = (v / 10000) | (std::uint64_t{v % 10000} << 32);
    const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007Full;
    const std::uint64_t pairs = hundreds | ((halves - hundreds * 100) << 16);
    const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Full;
    return (tens | ((pairs - tens * 10) << 8)) + 0x3030303030303030ull;
}

// The last n (1..8) of the eight digits of v < 10^8, stored as 8 characters at out (those
// after the n digits undefined).
inline void put_last_digits(char* out, std::uint32_t v, int n) {
    const std::uint64_t text = eight_digits(v) >> (8 * (8 - n));
    std::memcpy(out, &text, 8);
}

// Writes v as exactly `count` digits (count <= 20; leading zeros as needed) at out; `wide`:
// out has room for 24 characters, of which those after the digits are left undefined.
template <bool wide = false>
void put_digits(char* out, std::uint64_t v, int count) {
    if (count <= 0) return;
    if constexpr (!wide) {
        char buf[24];
        put_digits<true>(buf, v, count);
        copy(out, buf, static_cast<std::size_t>(count));
    } else if (count <= 8) {
        put_last_digits(out, static_cast<std::uint32_t>(v), count);
    } else if (count <= 16) {
        const std::uint64_t high = v / 100000000;
        put_last_digits(out, static_cast<std::uint32_t>(high), count - 8);
        put_last_digits(out + count - 8, static_cast<std::uint32_t>(v - high * 100000000), 8);
    } else {
        const std::uint64_t high = v / 100000000;
        const std::uint64_t top = high / 100000000;
        put_last_digits(out, static_cast<std::uint32_t>(top), count - 16);
        put_last_digits(out + count - 16, static_cast<std::uint32_t>(high - top * 100000000), 8);
        put_last_digits(out + count - 8, static_cast<std::uint32_t>(v - high * 100000000), 8);
    }
}

// Gw.d of ax > 0: the number of decimals of the fixed form, or -1 for the exponential form.
// The fixed form with d-s decimals serves [L(s-1), L(s)) for s = 0..d, where the limits
// L(s) = 10^s × (1 - 0.5×10^-d) are computed in double precision, as the reference does: a
// value whose double lies just below a computed limit stays in the lower range even when
// it rounds up to the next power of ten, and the reverse.
int g_decimals(double ax, int d) {
    const double t = 1.0 - 0.5 * pow10_double(-d);
    // ax is at least 10^e > L(e), and below L(e+1) unless it lies just below 10^(e+1)
    int s = static_cast<int>(std::clamp(long{decimal::decimal_exponent(ax)} + 1, -1L, long{d} + 1));
    while (s > -1 && ax < t * pow10_double(s - 1)) --s;
    while (s <= d && ax >= t * pow10_double(s)) ++s;
    if (s < 0 || s > d) return -1;
    return d - s;
}

// ---- fields ----------------------------------------------------------------------------

void put_asterisks(char* out, int w) {
    if (w > 0) fill(out, '*', static_cast<std::size_t>(w));
}

// Right-justifies text in a field of w (text no longer than w).
void put_right(char* out, int w, std::string_view text) {
    const std::size_t pad = static_cast<std::size_t>(w) - text.size();
    fill(out, ' ', pad);
    copy(out + pad, text.data(), text.size());
}

// Infinity and NaN in a real field.
void put_nonfinite(char* out, int w, double x) {
    if (std::isnan(x)) {
        if (w < 3) return put_asterisks(out, w);
        return put_right(out, w, "NaN");
    }
    if (x > 0) {
        if (w < 3) return put_asterisks(out, w);
        return put_right(out, w, w < 8 ? "Inf" : "Infinity");
    }
    if (w < 4) return put_asterisks(out, w);
    put_right(out, w, w < 9 ? "-Inf" : "-Infinity");
}

// A fixed-point field from the digits of n (the value times 10^d, no leading zeros): sign,
// integer part, point and d decimals, right-justified. The 0 before the point of a value
// below 1 is written when the field has room for it (always when d is 0). False (and
// asterisks) when the field is too narrow.
bool put_fixed(char* out, int w, bool negative, std::string_view n, int d) {
    const long length = static_cast<long>(n.size());
    const long int_length = length > d ? length - d : 0;
    long need = (negative ? 1 : 0) + int_length + 1 + d;
    bool lead_zero = false;
    if (int_length == 0 && (d == 0 || need < w)) {
        lead_zero = true;
        ++need;
    }
    if (need > w) {
        put_asterisks(out, w);
        return false;
    }
    char* p = out;
    fill(p, ' ', static_cast<std::size_t>(w - need));
    p += w - need;
    if (negative) *p++ = '-';
    if (lead_zero) *p++ = '0';
    copy(p, n.data(), static_cast<std::size_t>(int_length));
    p += int_length;
    *p++ = '.';
    if (length >= d) {
        copy(p, n.data() + int_length, static_cast<std::size_t>(d));
    } else {
        fill(p, '0', static_cast<std::size_t>(d - length));
        copy(p + (d - length), n.data(), static_cast<std::size_t>(length));
    }
    return true;
}

// How the digits of an exponential field stand around the point.
enum class Mantissa {
    Scaled,      // Ew.d/Dw.d under kP: 0.[-k zeros]ddd for k <= 0, k digits before the point else
    Scientific,  // ESw.d: one digit before the point
};

// An exponential field: digits[0..P) placed as `form` and `k` say, then the exponent with
// `letter` (e < 1: two digits after the letter, or three without it; else exactly e digits).
void put_exponential(char* out, int w, bool negative, const char* digits, int P, Mantissa form, int k, int exponent,
                     int e, char letter) {
    const int ax = exponent < 0 ? -exponent : exponent;
    long exp_length;
    bool with_letter = true;
    int exp_digits;
    if (e < 1) {
        if (ax > 999) return put_asterisks(out, w);
        exp_digits = ax > 99 ? 3 : 2;
        with_letter = ax <= 99;
        exp_length = 4;
    } else {
        if (decimal_length(static_cast<std::uint64_t>(ax)) > e) return put_asterisks(out, w);
        exp_digits = e;
        exp_length = long{e} + 2;
    }
    const bool leading_point = form == Mantissa::Scaled && k <= 0;
    const long mant_length = leading_point ? 1L + (-k) + P : 1L + P;
    long need = (negative ? 1 : 0) + mant_length + exp_length;
    bool lead_zero = false;
    if (leading_point && need < w) {
        lead_zero = true;
        ++need;
    }
    if (need > w) return put_asterisks(out, w);
    char* p = out;
    fill(p, ' ', static_cast<std::size_t>(w - need));
    p += w - need;
    if (negative) *p++ = '-';
    if (leading_point) {
        if (lead_zero) *p++ = '0';
        *p++ = '.';
        fill(p, '0', static_cast<std::size_t>(-k));
        p += -k;
        copy(p, digits, static_cast<std::size_t>(P));
        p += P;
    } else {
        const int before = form == Mantissa::Scientific ? 1 : k;
        copy(p, digits, static_cast<std::size_t>(before));
        p += before;
        *p++ = '.';
        copy(p, digits + before, static_cast<std::size_t>(P - before));
        p += P - before;
    }
    if (with_letter) *p++ = letter;
    *p++ = exponent < 0 ? '-' : '+';
    if (exp_digits == 2) {
        std::memcpy(p, DIGIT_PAIRS + 2 * ax, 2);
    } else if (exp_digits == 3) {
        p[0] = static_cast<char>('0' + ax / 100);
        std::memcpy(p + 1, DIGIT_PAIRS + 2 * (ax % 100), 2);
    } else {
        fill(p, '0', static_cast<std::size_t>(exp_digits));
        const int length = decimal_length(static_cast<std::uint64_t>(ax));
        put_digits(p + exp_digits - length, static_cast<std::uint64_t>(ax), length);
    }
}

// Iw and Iw.m (m < 0: absent).
void put_integer(char* out, int w, int m, std::int64_t value) {
    const bool negative = value < 0;
    const std::uint64_t magnitude =
        negative ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
    int length = (magnitude == 0 && m == 0) ? 0 : decimal_length(magnitude);
    const int shown = std::max(length, m);
    const long need = (negative ? 1L : 0L) + shown;
    if (need > w) return put_asterisks(out, w);
    char* p = out;
    fill(p, ' ', static_cast<std::size_t>(w - need));
    p += w - need;
    if (negative) *p++ = '-';
    fill(p, '0', static_cast<std::size_t>(shown - length));
    put_digits(p + (shown - length), magnitude, length);
}

// ---- the common fields, assembled with whole-word stores --------------------------------
//
// Fields of at most 16 digits in at most 64 columns: the body (digits, point, exponent) is
// built in a local buffer with 8-byte stores that may run past what they mean to write
// (later stores cover the excess, or it lies past the body), then placed in the field.
// Anything else goes the general way above.

enum class Fast {
    No,      // not a common field: nothing written
    Done,    // written
    Narrow,  // too narrow: asterisks written
};

inline void store8(char* p, std::uint64_t v) { std::memcpy(p, &v, 8); }

constexpr std::uint64_t ZERO_CHARS = 0x3030303030303030ull;

// The P digits (P <= 16) of n < 10^P as characters, the first in the lowest byte of w0.
void digit_words(std::uint64_t n, int P, std::uint64_t& w0, std::uint64_t& w1) {
    w1 = 0;
    if (P <= 8) {
        w0 = P > 0 ? eight_digits(static_cast<std::uint32_t>(n)) >> (8 * (8 - P)) : 0;
        return;
    }
    const std::uint64_t high = n / 100000000;
    const std::uint64_t h = eight_digits(static_cast<std::uint32_t>(high));
    const std::uint64_t l = eight_digits(static_cast<std::uint32_t>(n - high * 100000000));
    if (P == 16) {
        w0 = h;
        w1 = l;
        return;
    }
    const int shift = 8 * (16 - P);  // h starts with 16-P zeros
    w0 = (h >> shift) | (l << (64 - shift));
    w1 = l >> shift;
}

// The P digits held in w0, w1 at p, with a point after the first `before` (0..P); returns
// the end. Writes up to 16 characters past it.
char* put_pointed(char* p, std::uint64_t w0, std::uint64_t w1, int P, int before) {
    store8(p, w0);
    store8(p + 8, w1);
    p += before;
    *p++ = '.';
    const uint128 all = w0 | (uint128{w1} << 64);
    const uint128 rest = before < 16 ? all >> (8 * before) : 0;
    store8(p, static_cast<std::uint64_t>(rest));
    store8(p + 8, static_cast<std::uint64_t>(rest >> 64));
    return p + (P - before);
}

// A point, `zeros` zeros (at most 40), then the P digits held in w0, w1; returns the end.
// Writes up to 16 characters past it.
char* put_point_zeros(char* p, std::uint64_t w0, std::uint64_t w1, int P, int zeros) {
    *p++ = '.';
    for (int i = 0; i < zeros; i += 8) store8(p + i, ZERO_CHARS);
    p += zeros;
    store8(p, w0);
    store8(p + 8, w1);
    return p + P;
}

// The field: blanks, the sign, a 0 when `zero_lead` and the field has room for it, then the
// body, which runs from `body` to `end` with room for two characters before it; false (and
// asterisks) when it does not fit. (Branch-free as far as the sign goes: it varies.)
bool place(char* out, int w, bool negative, bool zero_lead, char* body, const char* end) {
    const long bare = (end - body) + (negative ? 1 : 0);
    const bool zero = zero_lead & (bare < w);
    char* b = body;
    b[-1] = '0';
    b -= zero ? 1 : 0;
    b[-1] = '-';
    b -= negative ? 1 : 0;
    const long length = end - b;
    if (length > w) {
        put_asterisks(out, w);
        return false;
    }
    fill(out, ' ', static_cast<std::size_t>(w - length));
    copy(out + (w - length), b, static_cast<std::size_t>(length));
    return true;
}

// A fixed-point field: round(ax × 10^q) shown with d decimals.
Fast fast_fixed(char* out, int w, bool negative, double ax, int q, int d) {
    if (w > 64 || d > 40) return Fast::No;
    std::uint64_t n = 0;
    if (!decimal::round_scaled(ax, q, n) || n >= POW10_U64[16]) return Fast::No;
    const int P = n == 0 ? 0 : decimal_length(n);
    std::uint64_t w0, w1;
    digit_words(n, P, w0, w1);
    char buffer[136];
    char* const body = buffer + 8;
    const char* end;
    bool zero_lead = false;
    if (P > d) {
        end = put_pointed(body, w0, w1, P, P - d);
    } else if (d == 0) {  // zero with no decimals: "0."
        body[0] = '0';
        body[1] = '.';
        end = body + 2;
    } else {
        end = put_point_zeros(body, w0, w1, P, d - P);
        zero_lead = true;
    }
    return place(out, w, negative, zero_lead, body, end) ? Fast::Done : Fast::Narrow;
}

// An exponential field of P digits (see put_exponential), with e < 4.
Fast fast_exponential(char* out, int w, bool negative, double ax, int P, Mantissa form, int k, int e, char letter) {
    const bool leading_point = form == Mantissa::Scaled && k <= 0;
    if (P > 16 || w > 64 || e > 3 || (leading_point && -k > 40)) return Fast::No;
    std::uint64_t n = 0;
    int exponent = 0;
    if (ax != 0) {
        int exp10;
        if (!decimal::leading_digits(ax, P, n, exp10)) return Fast::No;
        exponent = form == Mantissa::Scientific ? exp10 : exp10 + 1 - k;
    }
    std::uint64_t w0, w1;
    digit_words(n, P, w0, w1);
    char buffer[136];
    char* const body = buffer + 8;
    char* p = leading_point ? put_point_zeros(body, w0, w1, P, -k)
                            : put_pointed(body, w0, w1, P, form == Mantissa::Scientific ? 1 : k);
    const int ax_exp = exponent < 0 ? -exponent : exponent;
    const char sign = exponent < 0 ? '-' : '+';
    if (e < 1) {
        if (ax_exp > 999) {
            put_asterisks(out, w);
            return Fast::Narrow;
        }
        if (ax_exp <= 99) {
            p[0] = letter;
            p[1] = sign;
        } else {
            p[0] = sign;
            p[1] = static_cast<char>('0' + ax_exp / 100);
        }
        std::memcpy(p + 2, DIGIT_PAIRS + 2 * (ax_exp % 100), 2);
        p += 4;
    } else {
        if (static_cast<std::uint64_t>(ax_exp) >= POW10_U64[e]) {
            put_asterisks(out, w);
            return Fast::Narrow;
        }
        p[0] = letter;
        p[1] = sign;
        if (e == 3) p[2] = static_cast<char>('0' + ax_exp / 100);
        if (e >= 2) {
            std::memcpy(p + e, DIGIT_PAIRS + 2 * (ax_exp % 100), 2);
        } else {
            p[2] = static_cast<char>('0' + ax_exp);
        }
        p += e + 2;
    }
    return place(out, w, negative, leading_point, body, p) ? Fast::Done : Fast::Narrow;
}

}  // namespace

// ---- the engine ------------------------------------------------------------------------

struct FormattedOutput::State {
    // A state for a new statement: the one the last statement of this thread left, with its
    // buffers (statements follow one another, so their buffers serve again without being
    // allocated anew), or a new one. It carries nothing else from statement to statement.
    static std::unique_ptr<State> take(RecordSink& sink) {
        std::unique_ptr<State> s = SparePool<State>::take();
        if (!s) {
            s = std::make_unique<State>();
            s->record.resize(256);
        }
        s->sink = &sink;
        s->format = nullptr;
        s->length = 0;
        s->pos = 0;
        s->limit = 0;
        s->scale = 0;
        s->status = 0;
        s->items = 0;
        return s;
    }

    RecordSink* sink = nullptr;
    const Format* format = nullptr;
    std::optional<FormatWalker> walker;
    const FormatTree* walked = nullptr;  // the tree of `walker`
    std::string record;                  // the current record: its first `length` characters
    std::size_t length = 0;              // the furthest column written
    std::size_t pos = 0;                 // the current position (0-based)
    std::size_t limit = 0;               // the sink's record limit (0: none)
    std::size_t moves_limit = 0;         // the furthest position a format may move to
    int scale = 0;                       // the kP in force
    int status = 0;
    int items = 0;  // items handed in so far
    decimal::DigitBuffer scratch;

    void fail(int code, std::string message) {
        if (status != 0) return;
        status = code;
        set_io_message(std::move(message));
    }

    // The w characters of a field at the position (blanks fill any gap before it); nullptr
    // when the record would grow beyond the sink's limit. The string keeps its size (the
    // characters after `length` are not part of the record), so writing a field is a copy.
    [[gnu::always_inline]] char* field(std::size_t w) {
        const std::size_t end = pos + w;
        if (limit != 0 && end > limit) return overflow(end);
        if (end > record.size()) grow(end);
        char* data = record.data();
        if (pos > length) fill(data + length, ' ', pos - length);
        if (end > length) length = end;
        char* out = data + pos;
        pos = end;
        return out;
    }

    [[gnu::noinline, gnu::cold]] char* overflow(std::size_t end) {
        fail(IOERR_INTERNAL_OVERFLOW,
             "internal write: " + std::to_string(end) + " characters do not fit a text of " + std::to_string(limit));
        return nullptr;
    }

    [[gnu::noinline]] void grow(std::size_t end) { record.resize(std::max(end, 2 * record.size())); }

    void put_text_at(std::string_view text) {
        if (char* out = field(text.size())) copy(out, text.data(), text.size());
    }

    void end_record() {
        if (status != 0) return;
        if (const int s = sink->put_record(std::string_view(record.data(), length))) status = s;
        length = 0;
        pos = 0;
    }

    void control(const Edit& e) {
        if (status != 0) return;
        switch (e.kind) {
        case EditKind::Literal: put_text_at(e.literal); break;
        case EditKind::X:
        case EditKind::TR: pos += static_cast<std::size_t>(e.n); break;
        case EditKind::T: pos = static_cast<std::size_t>(e.n) - 1; break;
        case EditKind::TL: {
            const std::size_t back = static_cast<std::size_t>(e.n);
            pos = pos > back ? pos - back : 0;
            break;
        }
        case EditKind::Slash:
            for (int i = 0; i < e.n && status == 0; ++i) end_record();
            break;
        case EditKind::Scale: scale = e.n; break;
        case EditKind::Group: carry_out_group(e, *this); break;
        default: break;
        }
        if (pos > moves_limit) past_limit();
    }

    // The moves of a group without data edits, '/' or literal text, all at once.
    void move(const MoveSummary& m) {
        if (!move_position(m, pos, moves_limit)) past_limit();
    }

    void past_limit() {
        fail(IOERR_RECORD_TOO_LONG, "format " + format->text() + " moves past the longest record (" +
                                        std::to_string(moves_limit) + " characters)");
    }

    // The data edit for the next item, after the control edits before it; nullptr once the
    // statement has failed.
    [[gnu::always_inline]] const Edit* next_edit() {
        if (status != 0) return nullptr;
        ++items;
        const Edit* e = walker->next_data([this](const Edit& c) { control(c); });
        if (status != 0) return nullptr;
        if (e == nullptr) {
            fail(IOERR_FORMAT_ITEMS,
                 "format " + format->text() + ": no edit descriptor for item " + std::to_string(items));
        }
        return e;
    }

    bool mismatch(const Edit& e, const char* what) {
        fail(IOERR_FORMAT_ITEMS, "format " + format->text() + ": item " + std::to_string(items) + " is " + what +
                                     ", which " + edit_descriptor_text(e) + " cannot write");
        return false;
    }

    bool scale_out_of_range(const Edit& e) {
        fail(IOERR_BAD_FORMAT, "format " + format->text() + ": scale factor " + std::to_string(scale) +
                                   "P out of range for " + edit_descriptor_text(e));
        return false;
    }

    bool width_missing(const Edit& e) {
        fail(IOERR_BAD_FORMAT, "format " + format->text() + ": " + edit_descriptor_text(e) + " has no width for item " +
                                   std::to_string(items));
        return false;
    }

    bool write_integer(const Edit& e, std::int64_t v) {
        if (e.w < 1) return width_missing(e);
        if (char* out = field(static_cast<std::size_t>(e.w))) {
            put_integer(out, e.w, e.kind == EditKind::I ? e.m : -1, v);
        }
        return status == 0;
    }

    bool write_logical(const Edit& e, bool v) {
        if (e.w < 1) return width_missing(e);
        if (char* out = field(static_cast<std::size_t>(e.w))) {
            fill(out, ' ', static_cast<std::size_t>(e.w - 1));
            out[e.w - 1] = v ? 'T' : 'F';
        }
        return status == 0;
    }

    bool write_text(const Edit& e, std::string_view v) {
        if (e.w < 0) {
            put_text_at(v);
        } else if (char* out = field(static_cast<std::size_t>(e.w))) {
            const std::size_t w = static_cast<std::size_t>(e.w);
            if (v.size() >= w) {
                copy(out, v.data(), w);
            } else {
                fill(out, ' ', w - v.size());
                copy(out + (w - v.size()), v.data(), v.size());
            }
        }
        return status == 0;
    }

    // Ew.dEe, Dw.d (letter 'D') and ESw.dEe of a finite x at out[0..w).
    bool exponential(char* out, const Edit& e, double x, char letter) {
        const int w = e.w;
        const int d = e.d;
        const bool negative = std::signbit(x);
        const double ax = std::fabs(x);
        const bool scientific = e.kind == EditKind::ES;
        const int k = scientific ? 0 : scale;
        if (!scientific && (k <= -d || long{k} >= long{d} + 2)) return scale_out_of_range(e);
        // The point, at least d digits and the exponent alone do not fit: no need to find them.
        if (long{d} + 1 + (e.e < 1 ? 4L : long{e.e} + 2) > w) {
            put_asterisks(out, w);
            return true;
        }
        const int P = (scientific || k > 0) ? d + 1 : d + k;
        const Mantissa form = scientific ? Mantissa::Scientific : Mantissa::Scaled;
        if (fast_exponential(out, w, negative, ax, P, form, k, e.e, letter) != Fast::No) {
            return true;
        }
        // The P digits and the point alone do not fit: no need to find them.
        if (P >= w) {
            put_asterisks(out, w);
            return true;
        }
        char* digits = scratch.space(static_cast<std::size_t>(P));
        int exponent = 0;
        if (ax == 0) {
            fill(digits, '0', static_cast<std::size_t>(P));
        } else {
            const int exp10 = decimal::significant_digits(ax, P, digits, scratch.conv);
            exponent = scientific ? exp10 : exp10 + 1 - k;
        }
        put_exponential(out, w, negative, digits, P, form, k, exponent, e.e, letter);
        return true;
    }

    bool fixed(char* out, const Edit& e, double x) {
        const int w = e.w;
        const double ax = std::fabs(x);
        if (ax > 0) {  // far too many integer digits (kP counted): no need to find them
            if (long{decimal::log10_pow2(decimal::binary_exponent(ax))} + 1 + scale > w) {
                put_asterisks(out, w);
                return true;
            }
        }
        if (e.d >= w) {  // the decimals and the point alone do not fit
            put_asterisks(out, w);
            return true;
        }
        const bool negative = std::signbit(x);
        // Zero has no digits whatever kP says (a value above zero with a large kP has had its
        // asterisks above).
        const int q = ax == 0 ? e.d : e.d + scale;
        if (fast_fixed(out, w, negative, ax, q, e.d) == Fast::No) {
            put_fixed(out, w, negative, decimal::rounded_digits(ax, q, scratch), e.d);
        }
        return true;
    }

    // Gw.dEe of a finite x: the fixed form Fw'.d' followed by 4 blanks (e+2 with Ee) for
    // zero and for values within the limits of g_decimals, else Ew.dEe. Asterisks fill the
    // whole field when the fixed form does not fit. Gw.0 is always Ew.0, which a scale
    // factor of 1 allows and any other refuses.
    bool general(char* out, const Edit& e, double x) {
        const int w = e.w;
        const int d = e.d;
        if (d == 0) return exponential(out, e, x, 'E');
        const long blanks = e.e < 1 ? 4 : long{e.e} + 2;
        const long fw = w - blanks;
        const bool negative = std::signbit(x);
        const double ax = std::fabs(x);
        const int decimals = ax == 0 ? d - 1 : g_decimals(ax, d);
        if (decimals < 0) return exponential(out, e, x, 'E');
        bool fits = false;
        if (fw > decimals) {  // else the decimals and the point alone do not fit
            const int width = static_cast<int>(fw);
            const Fast fast = fast_fixed(out, width, negative, ax, decimals, decimals);
            fits = fast == Fast::No
                       ? put_fixed(out, width, negative, decimal::rounded_digits(ax, decimals, scratch), decimals)
                       : fast == Fast::Done;
        }
        if (fits) {
            fill(out + fw, ' ', static_cast<std::size_t>(blanks));
        } else {
            put_asterisks(out, w);
        }
        return true;
    }

    [[gnu::always_inline]] bool write_real(const Edit& e, double x) {
        if (e.w < 1 || e.d < 0) return width_missing(e);
        char* out = field(static_cast<std::size_t>(e.w));
        if (out == nullptr) return false;
        if (!std::isfinite(x)) {
            put_nonfinite(out, e.w, x);
            return true;
        }
        switch (e.kind) {
        case EditKind::F: return fixed(out, e, x);
        case EditKind::E:
        case EditKind::ES: return exponential(out, e, x, 'E');
        case EditKind::D: return exponential(out, e, x, 'D');
        default: return general(out, e, x);
        }
    }

    bool real(double x) {
        const Edit* e = next_edit();
        if (e == nullptr) return false;
        switch (e->kind) {
        case EditKind::F:
        case EditKind::E:
        case EditKind::ES:
        case EditKind::D:
        case EditKind::G: return write_real(*e, x);
        default: return mismatch(*e, "a real");
        }
    }

    int finish() {
        if (status != 0) return status;
        walker->finish([this](const Edit& c) { control(c); });
        end_record();
        return status;
    }
};

namespace {

// Out of memory inside the engine: the statement fails instead of throwing.
int out_of_memory() {
    set_io_message("formatted write: out of memory");
    return IOERR_GENERAL;
}

}  // namespace

FormattedOutput::FormattedOutput(RecordSink& sink, FormatRef format) : state_(State::take(sink)) {
    State& s = *state_;
    std::string error;
    try {
        s.format = format.resolve(error);
        if (s.format == nullptr) {
            s.status = IOERR_BAD_FORMAT;
            set_io_message(error);
            return;
        }
        const FormatTree& tree = s.format->tree();
        if (s.walker && s.walked == &tree) {
            s.walker->restart();  // the format of the last statement again
        } else {
            s.walker.emplace(tree);
            s.walked = &tree;
        }
    } catch (const std::bad_alloc&) {
        s.status = out_of_memory();
        return;
    }
    s.limit = sink.record_limit();
    s.moves_limit = sink.position_limit();
}

FormattedOutput::~FormattedOutput() { SparePool<State>::give_back(std::move(state_)); }

bool FormattedOutput::put_int(std::int64_t value, int /*bytes*/) {
    State& s = *state_;
    try {
        const Edit* e = s.next_edit();
        if (e == nullptr) return false;
        if (e->kind == EditKind::I || e->kind == EditKind::G) return s.write_integer(*e, value);
        return s.mismatch(*e, "an integer");
    } catch (const std::bad_alloc&) {
        s.status = out_of_memory();
        return false;
    }
}

bool FormattedOutput::put_real(double value) {
    State& s = *state_;
    try {
        return s.real(value);
    } catch (const std::bad_alloc&) {
        s.status = out_of_memory();
        return false;
    }
}

bool FormattedOutput::put_real4(float value) { return put_real(static_cast<double>(value)); }

bool FormattedOutput::put_logical(bool value) {
    State& s = *state_;
    try {
        const Edit* e = s.next_edit();
        if (e == nullptr) return false;
        if (e->kind == EditKind::L || e->kind == EditKind::G) return s.write_logical(*e, value);
        return s.mismatch(*e, "a logical");
    } catch (const std::bad_alloc&) {
        s.status = out_of_memory();
        return false;
    }
}

bool FormattedOutput::put_text(std::string_view value) {
    State& s = *state_;
    try {
        const Edit* e = s.next_edit();
        if (e == nullptr) return false;
        if (e->kind == EditKind::A || e->kind == EditKind::G) return s.write_text(*e, value);
        return s.mismatch(*e, "a text");
    } catch (const std::bad_alloc&) {
        s.status = out_of_memory();
        return false;
    }
}

int FormattedOutput::finish() {
    State& s = *state_;
    try {
        return s.finish();
    } catch (const std::bad_alloc&) {
        s.status = out_of_memory();
        return s.status;
    }
}

}  // namespace rt
