// Conversions between binary floating point and decimal: why the fast paths are exact.
//
// ---- 1. The table ------------------------------------------------------------------------
//
// POW10[s] holds 10^s for s in [-350, 350] as a 128-bit mantissa T = hi × 2^64 + lo, cut
// (not rounded), and a binary exponent e with 2^127 <= T < 2^128 and T = floor(10^s / 2^e):
//
//     10^s = (T + δ) × 2^e,    0 <= δ < 1,                                             (1)
//
// with δ = 0 exactly when 10^s / 2^e is an integer, which is for s in [0, 55] (10^s =
// 5^s × 2^s, and 5^55 < 2^128 < 5^56). 10^s and 5^s have the same mantissa, so this is also
// the table of 128-bit truncated powers of five of the Eisel-Lemire algorithm (section 3).
// The rows are literal data, printed with exact integer arithmetic by
// tools/gen_pow10_table.py into decimal_pow10.inc.
//
// ---- 2. Binary to decimal ----------------------------------------------------------------
//
// Digits are always round(x × 10^s) for a double x = m × 2^q and some s, with ties to even:
// s is the number of decimals for fixed-point digits, and P - 1 - floor(log10 x) for the
// first P significant digits. The fast path multiplies by a truncated power of ten, bounds
// the error of the product and gives up when the bound cannot decide the rounding; the
// digits then come from std::to_chars, which is exact. This is the scheme of the
// fixed-precision conversion of Ryu printf (U. Adams, "Ryū revisited: printf floating point
// conversion", OOPSLA 2019) with the error-bounded, fall-back-when-unsure fast path of Grisu
// (F. Loitsch, "Printing floating-point numbers quickly and accurately with integers",
// PLDI 2010).
//
// The bound. By (1), x × 10^s = m × (T + δ) × 2^(q+e). The top 128 bits of the 192-bit
// product m × T are taken exactly: prod = m × hi + floor(m × lo / 2^64) = floor(m × T / 2^64),
// for m × hi is an integer. In units u = 2^(q+e+64) the exact value is then
//
//     X = x × 10^s / u = prod + r / 2^64 + m × δ / 2^64,    r = (m × lo) mod 2^64,       (2)
//
// and as r < 2^64, δ < 1 and m < 2^64 (m < 2^53 for round_scaled, m moved to [2^63, 2^64)
// for leading_digits, so that the integer part is in the high word of prod):
//
//     prod <= X < prod + 2.                                                            (3)
//
// With sh = -(q + e + 64) the integer part of the value is at bit sh of prod; let f be the
// bits below it (the fraction in units u), one = 2^sh and half = 2^(sh-1). By (3):
//   - f + 2 <= half: the exact fraction is below one half; round down, for certain;
//   - half < f <= one - 2: it is above one half and the integer part does not change;
//     round up, for certain;
//   - δ = 0 (s in [0, 55]): (2) is exact with X - prod = r / 2^64 < 1, so the integer part
//     is prod >> sh, the value is above one half when f > half or f = half and r != 0, and
//     a tie exactly when f = half and r = 0 (then to even).
// Otherwise (the fraction within 2 units of one half or of one) the fast path gives up.
// When x is an integer below 2^64 (q in [0, 11]) and s in [-19, -1], round(x / 10^-s) is
// found exactly with an integer division instead. A value whose integer part reaches 2^64
// is left to the exact conversion too.
//
// floor(log10(2^e)) is (e × 78913) >> 18 for |e| <= 1650, the multiplier of Ryu:
// 78913 / 2^18 lies below log10(2) by less than 8 × 10^-7, and for no such e does e × log10(2)
// lie that close above an integer (decimal_test checks every e).
//
// floor(log10(x)) (decimal_exponent): with e2 = floor(log2(x)) and k = floor(log10(2^e2)),
// 10^k <= 2^e2 <= x < 2^(e2+1), so the answer is k, or k + 1 when 10^(k+1) <= x, which needs
// 10^(k+1) in the binade [2^e2, 2^(e2+1)) of x. Then, with mn the 64 leading bits of x
// (x = mn × 2^(e2-63), exact), x >= 10^(k+1) exactly when mn >= ceil(10^(k+1) / 2^(e2-63)),
// which is hi of row k + 1 when that power has at most 64 significant bits, and hi + 1
// otherwise. mn ends in 11 zero bits; the hi of no row in the range of doubles with more
// than 64 significant bits does (tools/gen_pow10_table.py asserts it), so mn >= hi decides.
//
// ---- 3. Decimal to binary ----------------------------------------------------------------
//
// A decimal w × 10^q with w < 2^64 (at most 19 significant digits) goes through two fast
// paths; longer mantissas, and what the fast paths leave open, through std::from_chars.
//
// Clinger's fast path (W. D. Clinger, "How to read floating point numbers accurately",
// PLDI 1990): when w <= 2^53 and |q| <= 22, both w and 10^|q| are exact doubles (5^22 < 2^53),
// so w × 10^q or w / 10^-q is one IEEE operation on exact operands, correctly rounded with
// ties to even (round to nearest in force, SSE2 arithmetic without extended precision). A
// single real: w <= 2^24 and |q| <= 10 (5^10 < 2^24), in single precision.
//
// The Eisel-Lemire algorithm (D. Lemire, "Number parsing at a gigabyte per second",
// Software: Practice and Experience 51(8), 2021; N. Mushtak and D. Lemire, "Fast number
// parsing without fallback", SPE 53(6), 2023), in a form with the cut power of (1). Let
// wn = w × 2^lz in [2^63, 2^64). By (1), w × 10^q = wn × (T + δ) × 2^(e-lz), and as in (2)
// and (3), z = floor(wn × T / 2^64) (hi:lo, 128 bits) lies below the exact Z = wn × (T+δ) / 2^64
// by less than 2. As wn >= 2^63 and T >= 2^127, 2^126 <= z < 2^128; when z < 2^127 it is
// doubled, with Z, and then lies below it by less than 4. The result's P-bit significand
// (P = 53, or 24 for a single real) is the top P bits of z, m = hi >> K with K = 64 - P;
// below them are the dropped bits D = (hi mod 2^K) × 2^64 + lo, against the halfway point
// H = 2^(K-1) × 2^64, and the exact dropped part lies in [D, D + 4) (past 2^(K+64) it carries
// into m, which rounding up gives as well). So:
//   - D > H: above halfway, round up; D <= H - 4: below it, round down; both for certain;
//   - D in [H - 3, H]: the exact value may be below, at or above halfway: give up. These are
//     dropped = 2^(K-1) - 1 with lo >= 2^64 - 3, and dropped = 2^(K-1) with lo = 0.
// Rounding up to 2^P gives 2^(P-1) with the exponent one more. Only normal results are
// taken; for a subnormal result the rounding would fall at another bit, and an overflow is
// no number.
//
// The exact fallback, std::from_chars, is given every digit with the exponent that goes
// with them. Out of range it gives an infinity or zero, told apart by the sign of
// (significant digits + exponent): the value is 0.d1d2... × 10^(that sum), at least 0.1
// times that power and below it. One range of values too large for a double reads as the
// largest double instead: those up to 0.1797693134862316 × 10^309, the largest double written
// to 16 significant digits (its 16 digits round up), compared digit by digit.
#include "runtime/decimal.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>
#include <type_traits>

namespace rt::decimal {

namespace {

__extension__ typedef unsigned __int128 uint128;

// ---- the table ---------------------------------------------------------------------------

struct Pow10 {
    std::uint64_t hi;
    std::uint64_t lo;
    int exp2;
};

constexpr int POW10_MIN = -350;
constexpr int POW10_MAX = 350;

constexpr Pow10 POW10[POW10_MAX - POW10_MIN + 1] = {
#include "runtime/decimal_pow10.inc"
};

inline const Pow10& pow10_row(int s) { return POW10[s - POW10_MIN]; }

// ---- binary to decimal -------------------------------------------------------------------

// Rounds m × 2^q × 10^s (m < 2^53) to an integer with ties to even when the product decides
// it for certain (section 2): `whole` gets the integer part and `up` whether it rounds up.
[[gnu::always_inline]] inline bool scaled_round(std::uint64_t m, int q, int s, std::uint64_t& whole, bool& up) {
    if (s < POW10_MIN || s > POW10_MAX) return false;
    const Pow10& p = pow10_row(s);
    const uint128 low = uint128{m} * p.lo;
    const uint128 prod = uint128{m} * p.hi + (low >> 64);
    const int shift = -(q + p.exp2 + 64);
    if (shift <= 0) return false;
    if (shift >= 128) {  // prod < 2^117, so the value is below 2^-11
        whole = 0;
        up = false;
        return true;
    }
    const uint128 high = prod >> shift;
    if (high >> 64) return false;
    const uint128 one = uint128{1} << shift;
    const uint128 frac = prod & (one - 1);
    const uint128 half = one >> 1;
    whole = static_cast<std::uint64_t>(high);
    // Branch-free: s varies from value to value.
    const bool exact = static_cast<unsigned>(s) <= 55;
    const bool above = frac > half;
    const bool at_half = frac == half;
    const bool rest_zero = static_cast<std::uint64_t>(low) == 0;
    up = above | (exact & at_half & (!rest_zero | ((whole & 1) != 0)));
    const bool certain = exact | (frac + 2 <= half) | (above & (frac <= one - 2));
    if (certain) return !(up & (whole == UINT64_MAX));
    if (s < 0 && s >= -19 && q >= 0 && q <= 11) {
        // an integer below 2^64 divided by a power of ten, exactly
        const std::uint64_t x = m << q;
        const std::uint64_t divisor = POW10_U64[-s];
        const std::uint64_t rest = x % divisor;
        whole = x / divisor;
        up = rest > divisor - rest || (rest == divisor - rest && (whole & 1) != 0);
        return true;
    }
    return false;
}

// round(m × 2^q × 10^s) by scaled_round, out of line (seldom needed).
[[gnu::noinline]] bool rounded_slowly(std::uint64_t m, int q, int s, std::uint64_t& n) {
    std::uint64_t whole;
    bool up;
    if (!scaled_round(m, q, s, whole, up)) return false;
    n = whole + (up ? 1 : 0);
    return true;
}

// floor(log10(m × 2^q)) for m > 0 (section 2).
inline int exponent_of(std::uint64_t m, int q) {
    const int zeros = std::countl_zero(m);
    const int log2 = q + 63 - zeros;  // 2^log2 <= x < 2^(log2+1)
    const int e = log10_pow2(log2);   // 10^e <= 2^log2
    const Pow10& next = pow10_row(e + 1);
    return e + static_cast<int>((next.exp2 + 127 == log2) & ((m << zeros) >= next.hi));
}

// Reads the exponent of a to_chars scientific text ("e+05", "e-310") starting at 'e'.
int parse_exponent(const char* p, const char* end) {
    ++p;
    const bool negative = *p == '-';
    ++p;
    int v = 0;
    while (p < end) v = v * 10 + (*p++ - '0');
    return negative ? -v : v;
}

// The first P significant digits of ax > 0 by std::to_chars, at out[0..P).
int exact_significant_digits(double ax, int P, char* out, std::string& conv) {
    const std::size_t need = static_cast<std::size_t>(P) + 16;
    if (conv.size() < need) conv.resize(need);
    char* s = conv.data();
    const auto r = std::to_chars(s, s + need, ax, std::chars_format::scientific, P - 1);
    out[0] = s[0];
    if (P > 1) std::memcpy(out + 1, s + 2, static_cast<std::size_t>(P - 1));
    return parse_exponent(s + (P > 1 ? P + 1 : 1), r.ptr);
}

// The exact decimal expansion of ax > 0: its significant digits without trailing zeros, and
// (returned) the decimal exponent of the first.
int exact_expansion(double ax, std::string& conv, std::string_view& digits) {
    constexpr int precision = 780;  // a double has at most 767 significant digits
    constexpr std::size_t size = precision + 16;
    if (conv.size() < size) conv.resize(size);
    char* s = conv.data();
    const auto r = std::to_chars(s, s + size, ax, std::chars_format::scientific, precision);
    const char* e = s + precision + 2;  // "d." then the digits, then 'e'
    const int exp10 = parse_exponent(e, r.ptr);
    s[1] = s[0];  // the digits, without the point, from s + 1
    std::size_t length = static_cast<std::size_t>(e - (s + 1));
    while (length > 1 && s[length] == '0') --length;
    digits = std::string_view(s + 1, length);
    return exp10;
}

}  // namespace

int decimal_exponent(double ax) {
    const BinaryParts b = binary_parts(ax);
    return exponent_of(b.m, b.q);
}

bool round_scaled(double ax, int s, std::uint64_t& n) {
    if (ax == 0) {
        n = 0;
        return true;
    }
    const BinaryParts b = binary_parts(ax);
    std::uint64_t whole;
    bool up;
    if (!scaled_round(b.m, b.q, s, whole, up)) return false;
    n = whole + (up ? 1 : 0);
    return true;
}

// The arithmetic of scaled_round with the value's mantissa moved to the top of 64 bits, so
// that the integer part of the product lies in its upper word (section 2).
bool leading_digits(double ax, int P, std::uint64_t& n, int& exp10) {
    const BinaryParts b = binary_parts(ax);
    const int zeros = std::countl_zero(b.m);
    const std::uint64_t mn = b.m << zeros;  // ax = mn × 2^qn, 2^63 <= mn < 2^64
    const int qn = b.q - zeros;
    int e = exponent_of(b.m, b.q);
    // Another attempt when the integer part falls short of P digits: the product lies below
    // the exact value, which may be 10^(P-1) exactly.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int s = P - 1 - e;
        const Pow10& p = pow10_row(s);
        const uint128 low = uint128{mn} * p.lo;
        const uint128 prod = uint128{mn} * p.hi + (low >> 64);
        const int sh = -(qn + p.exp2 + 64) - 64;  // the integer part is (prod >> 64) >> sh
        if (sh < 1 || sh > 63) return false;
        const std::uint64_t top = static_cast<std::uint64_t>(prod >> 64);
        const std::uint64_t whole = top >> sh;
        if (whole >= POW10_U64[P]) {
            ++e;
            continue;
        }
        if (whole < POW10_U64[P - 1]) {
            --e;
            continue;
        }
        // the fraction, and one half and one in its units
        const std::uint64_t one_top = std::uint64_t{1} << sh;
        const uint128 frac = (uint128{top & (one_top - 1)} << 64) | static_cast<std::uint64_t>(prod);
        const uint128 half = uint128{one_top >> 1} << 64;
        const uint128 one = uint128{one_top} << 64;
        const bool exact = static_cast<unsigned>(s) <= 55;
        const bool rest_zero = static_cast<std::uint64_t>(low) == 0;
        const bool above = frac > half;
        const bool up = above | (exact & (frac == half) & (!rest_zero | ((whole & 1) != 0)));
        const bool certain = exact | (frac + 2 <= half) | (above & (frac <= one - 2));
        if (certain) {
            n = whole + (up ? 1 : 0);
        } else {
            if (!rounded_slowly(b.m, b.q, s, n)) return false;
        }
        if (n == POW10_U64[P]) {  // 9.99... rounded up to 10.0...
            n = POW10_U64[P - 1];
            ++e;
        }
        exp10 = e;
        return true;
    }
    return false;
}

int significant_digits(double ax, int P, char* out, std::string& conv) {
    if (P <= 17) {
        std::uint64_t n;
        int e;
        if (leading_digits(ax, P, n, e)) {
            std::to_chars(out, out + P, n);  // P digits: n >= 10^(P-1)
            return e;
        }
    }
    return exact_significant_digits(ax, P, out, conv);
}

std::string_view rounded_digits(double ax, int q, DigitBuffer& buffer) {
    if (ax == 0) return {};
    std::uint64_t n;
    if (round_scaled(ax, q, n)) {
        if (n == 0) return {};
        const auto r = std::to_chars(buffer.small, buffer.small + sizeof buffer.small, n);
        return std::string_view(buffer.small, static_cast<std::size_t>(r.ptr - buffer.small));
    }
    std::string_view exact;
    const int exp10 = exact_expansion(ax, buffer.conv, exact);
    const long kept = long{exp10} + 1 + q;  // digits before the rounding position
    if (kept < 0) return {};
    if (kept == 0) {  // the result is 0 or 1: above one half rounds up, one half to 0
        if (exact[0] > '5' || (exact[0] == '5' && exact.size() > 1)) return "1";
        return {};
    }
    const std::size_t k = static_cast<std::size_t>(kept);
    char* out = buffer.space(k + 1) + 1;  // one place in front for a carry
    if (exact.size() >= k) {
        std::memcpy(out, exact.data(), k);
    } else {
        std::memcpy(out, exact.data(), exact.size());
        std::memset(out + exact.size(), '0', k - exact.size());
    }
    bool round_up = false;
    if (exact.size() > k) {
        const char first = exact[k];
        round_up = first > '5' || (first == '5' && (exact.size() > k + 1 || ((out[k - 1] - '0') & 1) != 0));
    }
    if (!round_up) return std::string_view(out, k);
    std::size_t i = k;
    while (i > 0 && out[i - 1] == '9') out[--i] = '0';
    if (i > 0) {
        ++out[i - 1];
        return std::string_view(out, k);
    }
    out[-1] = '1';
    return std::string_view(out - 1, k + 1);
}

// ---- decimal to binary -------------------------------------------------------------------

namespace {

// w × 10^q (w > 0) correctly rounded into F by the Eisel-Lemire product (section 3), when
// that settles it and the result is normal. Without a branch that depends on the digits.
template <class F>
[[gnu::always_inline]] inline bool product_to_binary(std::uint64_t w, long long q, bool neg, F& out) {
    constexpr int P = std::numeric_limits<F>::digits;               // 53 or 24
    constexpr int EMIN = std::numeric_limits<F>::min_exponent - 1;  // -1022 or -126
    constexpr int EMAX = std::numeric_limits<F>::max_exponent - 1;  // 1023 or 127
    constexpr int K = 64 - P;                                       // bits of the high word below the significand
    constexpr std::uint64_t HALF = std::uint64_t{1} << (K - 1);
    if (static_cast<unsigned long long>(q - POW10_MIN) > POW10_MAX - POW10_MIN) [[unlikely]]
        return false;
    const Pow10& pw = POW10[q - POW10_MIN];
    const int lz = std::countl_zero(w);
    const std::uint64_t wn = w << lz;
    // z = hi:lo = floor(wn × T / 2^64)
    const uint128 upper = static_cast<uint128>(wn) * pw.hi;
    const auto cross = static_cast<std::uint64_t>((static_cast<uint128>(wn) * pw.lo) >> 64);
    std::uint64_t lo = static_cast<std::uint64_t>(upper) + cross;
    std::uint64_t hi = static_cast<std::uint64_t>(upper >> 64) + (lo < cross);
    // doubled when it has 127 bits, so that it has 128: the top bit of lo carries into hi
    const std::uint64_t doubled = ~hi >> 63;
    hi += (hi & (0 - doubled)) + ((lo >> 63) & doubled);
    lo += lo & (0 - doubled);
    std::uint64_t m = hi >> K;
    const std::uint64_t dropped = hi & ((std::uint64_t{1} << K) - 1);
    // D in [H - 3, H]: undecided
    const std::uint64_t lo3 = lo + 3;
    if ((dropped + (lo3 < 3) == HALF) & (lo3 <= 3)) [[unlikely]]
        return false;
    m += dropped >= HALF;
    const auto carry = static_cast<unsigned>(m >> P);  // rounded up to 2^P
    m >>= carry;
    const long long e =
        (P - 1) + K + 128 + static_cast<long long>(carry) - static_cast<long long>(doubled) + pw.exp2 - lz;
    if (static_cast<unsigned long long>(e - EMIN) > EMAX - EMIN) [[unlikely]]
        return false;
    using Bits = std::conditional_t<P == 53, std::uint64_t, std::uint32_t>;
    const Bits bits = static_cast<Bits>((static_cast<Bits>(neg) << (sizeof(Bits) * 8 - 1)) |
                                        (static_cast<Bits>(e + EMAX) << (P - 1)) |
                                        (static_cast<Bits>(m) & ((Bits{1} << (P - 1)) - 1)));
    std::memcpy(&out, &bits, sizeof out);
    return true;
}

// w × 10^q (w > 0) correctly rounded into F when that is quickly settled: by Clinger's fast
// path when w and 10^|q| are exact in F, else by the product (section 3).
template <class F>
[[gnu::always_inline]] inline bool fast_to_binary(std::uint64_t w, long long q, bool neg, F& out) {
    constexpr int P = std::numeric_limits<F>::digits;
    constexpr int EXACT_POWER = P == 53 ? 22 : 10;
    if (w <= (std::uint64_t{1} << P) && q >= -EXACT_POWER && q <= EXACT_POWER) {
        F x = static_cast<F>(static_cast<std::int64_t>(w));
        const F scale = static_cast<F>(POW10_DOUBLE[q < 0 ? -q : q]);
        x = q < 0 ? x / scale : x * scale;
        out = neg ? -x : x;
        return true;
    }
    return product_to_binary(w, q, neg, out);
}

template <class F>
bool decimal_to_binary(const Decimal& d, F& out) {
    if (d.w == 0) {
        out = d.neg ? -F(0) : F(0);
        return true;
    }
    return product_to_binary(d.w, d.q, d.neg, out);
}

constexpr long long EXPONENT_CAP = 1'000'000'000LL;  // beyond any range; keeps sums small

// Eight ASCII digits, loaded little-endian (the first digit in the low byte), as their value.
inline std::uint64_t eight_digits_value(std::uint64_t v) {
    v -= 0x3030303030303030ULL;
    v = v * 10 + (v >> 8);  // pairs
    return (((v & 0x000000FF000000FFULL) * 0x000F424000000064ULL) +
            (((v >> 16) & 0x000000FF000000FFULL) * 0x0000271000000001ULL)) >>
           32;
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits from p on, added to w (which wraps past 19 digits); returns where they end.
// Eight characters at a time while eight remain.
inline const char* add_digits(const char* p, const char* end, std::uint64_t& w) {
    while (end - p >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, sizeof v);
        // A nonzero byte for each character that is not a digit (past the first such,
        // a carry may mark more; only the first counts).
        const std::uint64_t other = ((v & 0xF0F0F0F0F0F0F0F0ULL) ^ 0x3030303030303030ULL) |
                                    (((v + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) ^ 0x3030303030303030ULL);
        if (other == 0) {
            w = w * 100000000ULL + eight_digits_value(v);
            p += 8;
            continue;
        }
        const int n = std::countr_zero(other) / 8;  // digits before it
        if (n > 0) {
            // The n digits moved to the high bytes behind leading zeros.
            const std::uint64_t u = (v << (8 * (8 - n))) | (0x3030303030303030ULL >> (8 * n));
            w = w * POW10_U64[n] + eight_digits_value(u);
        }
        return p + n;
    }
    while (p != end && is_digit(*p)) {
        w = w * 10 + static_cast<std::uint64_t>(*p - '0');
        ++p;
    }
    return p;
}

// The largest double written to 16 significant digits is 0.1797693134862316 × 10^309, which
// lies past the largest double. So that the largest double ("no value") written with 16
// significant digits reads back, a value above the largest double up to this one reads as the
// largest double (section 3).
constexpr std::string_view LARGEST_16_DIGITS = "1797693134862316";
constexpr long long LARGEST_16_EXPONENT = 309;

// Whether 0.d1d2... × 10^exp10 (digits: the significant digits, the first not zero) is at most
// the largest double written to 16 significant digits.
bool within_largest_16(std::string_view digits, long long exp10) {
    if (exp10 != LARGEST_16_EXPONENT) return exp10 < LARGEST_16_EXPONENT;
    while (!digits.empty() && digits.back() == '0') digits.remove_suffix(1);
    return digits <= LARGEST_16_DIGITS;  // as fractions: a shorter text that begins alike is less
}

// The value of a scanned number through std::from_chars: every digit as one integer, with
// the exponent that goes with it. Out of range gives infinity or zero (section 3), or, for a
// double up to the largest double written to 16 significant digits, the largest double.
template <class F>
[[gnu::noinline]] F value_slowly(const DecimalText& t, long long scale, std::string& scratch) {
    F v{};
    scratch.clear();
    long long significant = 0;
    std::size_t first_significant = 0;
    for (const char* p = t.mant; p != t.mant_end; ++p) {
        if (*p == '.') continue;
        if (significant == 0) first_significant = scratch.size();
        scratch += *p;
        if (significant > 0 || *p != '0') ++significant;
    }
    if (significant == 0) return t.neg ? -v : v;
    const std::size_t digits = scratch.size();
    const long long exp = t.exponent - t.fraction_digits + scale;
    scratch += 'e';
    scratch += std::to_string(exp);
    const auto r = std::from_chars(scratch.data(), scratch.data() + scratch.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
        if (significant + exp <= 0) {
            v = F(0);
        } else if (std::is_same_v<F, double> &&
                   within_largest_16(std::string_view(scratch).substr(first_significant, digits - first_significant),
                                     significant + exp)) {
            v = std::numeric_limits<F>::max();
        } else {
            v = std::numeric_limits<F>::infinity();
        }
    }
    return t.neg ? -v : v;
}

}  // namespace

bool to_binary(const Decimal& d, double& out) { return decimal_to_binary(d, out); }
bool to_binary(const Decimal& d, float& out) { return decimal_to_binary(d, out); }

unsigned to_doubles(const Decimal* in, unsigned n, double* out) {
    for (unsigned k = 0; k < n; ++k) {
        const Decimal& d = in[k];
        if (d.w == 0) {
            out[k] = d.neg ? -0.0 : 0.0;
        } else if (!product_to_binary(d.w, d.q, d.neg, out[k])) [[unlikely]] {
            return k;
        }
    }
    return n;
}

DecimalText scan(const char* p, const char* end) {
    DecimalText t;
    if (p != end && (*p == '+' || *p == '-')) {
        t.neg = *p == '-';
        ++p;
    }
    t.mant = p;
    std::uint64_t w = 0;  // wraps when there are more than 19 digits: see below
    const char* const int_begin = p;
    p = add_digits(p, end, w);
    long long digits = p - int_begin;
    if (p != end && *p == '.') {
        t.point = true;
        const char* const frac_begin = ++p;
        p = add_digits(p, end, w);
        t.fraction_digits = p - frac_begin;
        digits += t.fraction_digits;
    }
    t.mant_end = p;
    t.end = p;
    t.digits = digits;
    t.complete = true;
    t.exact = true;
    if (digits > 19) {  // leading zeros do not count
        long long zeros = 0;
        for (const char* z = t.mant; z != t.mant_end && (*z == '0' || *z == '.'); ++z)
            if (*z == '0') ++zeros;
        t.exact = digits - zeros <= 19;
    }
    t.w = w;
    if (p == end) return t;
    const char* x = p;
    const char c = *x;
    if (c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q') {
        ++x;
    } else if (c != '+' && c != '-') {
        return t;
    }
    bool negative = false;
    if (x != end && (*x == '+' || *x == '-')) {
        negative = *x == '-';
        ++x;
    }
    const char* const exp_digits = x;
    long long exp = 0;
    for (; x != end && is_digit(*x); ++x)
        if (exp < EXPONENT_CAP) exp = exp * 10 + (*x - '0');
    t.end = x;
    if (x == exp_digits) {  // a letter or sign without digits
        t.complete = false;
        return t;
    }
    t.has_exponent = true;
    t.exponent = negative ? -exp : exp;
    return t;
}

bool cut_keeps_value(std::string_view text, std::size_t length) {
    if (text.size() <= length) return true;
    const std::string_view kept = text.substr(0, length);
    const std::string_view cut = text.substr(length);
    // The point may go with the whole fraction, from a number that keeps its integer digits.
    const bool point_cut = cut.front() == '.';
    const std::string_view dropped = point_cut ? cut.substr(1) : cut;
    if (!std::all_of(dropped.begin(), dropped.end(), is_digit)) return false;
    const DecimalText t = scan(kept.data(), kept.data() + kept.size());
    if (t.end != kept.data() + kept.size() || !t.is_number() || t.has_exponent) return false;
    if (point_cut == t.point) return false;
    // T (tail): the digits cut off, without their leading zeros.
    const std::size_t first_cut = dropped.find_first_not_of('0');
    if (first_cut == std::string_view::npos) return true;  // only zeros: no change
    const std::string_view tail = dropped.substr(first_cut);
    // D: the digits kept from the first that is not 0, then every digit cut off.
    std::string kept_digits;
    for (const char* p = t.mant; p != t.mant_end; ++p)
        if (*p != '.' && (*p != '0' || !kept_digits.empty())) kept_digits += *p;
    if (kept_digits.empty()) return false;  // cut to zero
    const std::size_t d_length = kept_digits.size() + dropped.size();
    // T × 10^9 (T, then nine zeros) against D, both without leading zeros: the longer is
    // the larger, and of two as long the first digit that differs decides.
    constexpr std::size_t CHANGE_DIGITS = 9;  // a relative change below 10^-9
    const std::size_t a_length = tail.size() + CHANGE_DIGITS;
    if (a_length != d_length) return a_length < d_length;
    for (std::size_t i = 0; i < d_length; ++i) {
        const char a = i < tail.size() ? tail[i] : '0';
        const char d = i < kept_digits.size() ? kept_digits[i] : dropped[i - kept_digits.size()];
        if (a != d) return a < d;
    }
    return false;  // equal: not for a nonzero number (decimal.h)
}

template <class F>
F value_of(const DecimalText& t, long long scale, std::string& scratch) {
    if (t.exact) {
        F v{};
        if (t.w == 0) return t.neg ? -v : v;
        if (fast_to_binary(t.w, t.exponent - t.fraction_digits + scale, t.neg, v)) return v;
    }
    return value_slowly<F>(t, scale, scratch);
}

template double value_of<double>(const DecimalText&, long long, std::string&);
template float value_of<float>(const DecimalText&, long long, std::string&);

}  // namespace rt::decimal
