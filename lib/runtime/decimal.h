// Conversions between binary floating point and decimal, for the formatted and free-form
// readers and writers: the decimal digits of a double, correctly rounded at a given place
// (ties to even), and the double or single real nearest to a decimal number (ties to even).
// Each conversion has a fast path and falls back, when that cannot decide, to the exact
// conversions of the standard library (std::to_chars, std::from_chars). Why the fast paths
// are exact is set out in decimal.cpp.
//
// The callers keep their own layout (fields, exponents, blanks) and tokenising (separators,
// blanks inside a field, implied decimals, scale factors).
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rt::decimal {

// 10^k for k = 0..19: the powers of ten below 2^64.
inline constexpr std::uint64_t POW10_U64[20] = {
    1ull,
    10ull,
    100ull,
    1000ull,
    10000ull,
    100000ull,
    1000000ull,
    10000000ull,
    100000000ull,
    1000000000ull,
    10000000000ull,
    100000000000ull,
    1000000000000ull,
    10000000000000ull,
    100000000000000ull,
    1000000000000000ull,
    10000000000000000ull,
    100000000000000000ull,
    1000000000000000000ull,
    10000000000000000000ull,
};

// 10^k for k = 0..22, each exact in a double.
inline constexpr double POW10_DOUBLE[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// 1 / 10^k for k = 0..22, each rounded once.
inline constexpr std::array<double, 23> POW10_DOUBLE_INVERSE = [] {
    std::array<double, 23> t{};
    for (int k = 0; k < 23; ++k) t[k] = 1.0 / POW10_DOUBLE[k];
    return t;
}();

// 10^k in double precision: exact for 0 <= k <= 22, 1 / 10^-k rounded once for
// -22 <= k < 0, std::pow(10, k) beyond.
inline double pow10_double(int k) {
    if (k >= 0 && k <= 22) return POW10_DOUBLE[k];
    if (k < 0 && k >= -22) return POW10_DOUBLE_INVERSE[-k];
    return std::pow(10.0, k);
}

// ---- binary to decimal -------------------------------------------------------------------

// |x| = m × 2^q for a finite nonzero x (m < 2^53).
struct BinaryParts {
    std::uint64_t m;
    int q;
};

inline BinaryParts binary_parts(double x) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0) return {fraction, -1074};
    return {fraction | (std::uint64_t{1} << 52), biased - 1075};
}

// floor(log2(ax)) for a finite ax > 0.
inline int binary_exponent(double ax) {
    const BinaryParts b = binary_parts(ax);
    return b.q + 63 - std::countl_zero(b.m);
}

// floor(log10(2^e)), exact for |e| <= 1650.
inline int log10_pow2(int e) { return (e * 78913) >> 18; }

// floor(log10(ax)) for a finite ax > 0.
int decimal_exponent(double ax);

// round(ax × 10^s) with ties to even, for a finite ax >= 0, when the fast path decides it
// and it is below 2^64; false otherwise (rounded_digits then gives it).
bool round_scaled(double ax, int s, std::uint64_t& n);

// The first P significant digits (1 <= P <= 17) of a finite ax > 0, correctly rounded with
// ties to even, as the integer n (10^(P-1) <= n < 10^P), with the decimal exponent of the
// first digit (ax ≈ n × 10^(exp10 + 1 - P)). False when the fast path cannot decide
// (significant_digits then gives them).
bool leading_digits(double ax, int P, std::uint64_t& n, int& exp10);

// The first P significant digits (P >= 1) of a finite ax > 0, correctly rounded with ties to
// even, as characters at out[0..P); returns the decimal exponent of the first digit
// (ax ≈ d1.d2d3... × 10^exp10). `conv` is work space (used for P > 17 or when the fast path
// cannot decide).
int significant_digits(double ax, int P, char* out, std::string& conv);

// Room for digit strings, kept from call to call so that conversions allocate nothing once
// they have run: up to 24 digits in `small` (with room for 24 more), longer ones in
// `large`; `conv` is work space for the exact conversions.
struct DigitBuffer {
    char small[48];
    std::string large;
    std::string conv;

    char* space(std::size_t n) {
        if (n <= 24) return small;
        if (large.size() < n) large.resize(n);
        return large.data();
    }
};

// The digits of round(ax × 10^q), ties to even, for a finite ax >= 0, without leading zeros
// (empty for zero), held in `buffer`.
std::string_view rounded_digits(double ax, int q, DigitBuffer& buffer);

// ---- decimal to binary -------------------------------------------------------------------

// ±w × 10^q.
struct Decimal {
    std::uint64_t w;
    int q;
    bool neg;
};

// d correctly rounded to a double or a single real by the fast path, when that decides it
// and the result is normal (or d is zero); false otherwise.
bool to_binary(const Decimal& d, double& out);
bool to_binary(const Decimal& d, float& out);

// Converts in[0..n) to out[0..n) in order by the fast path, stopping at the first it leaves
// open; returns how many were converted.
unsigned to_doubles(const Decimal* in, unsigned n, double* out);

// A decimal number as text: [sign] digits [. digits] [exponent], where the exponent is a
// letter E, D or Q (either case) with an optional sign, or a sign alone, then digits. The
// mantissa may lack digits: callers decide whether that is a number.
struct DecimalText {
    const char* end = nullptr;  // where the scan stopped (at what does not fit)
    bool neg = false;
    bool complete = false;  // no exponent marker without its digits
    bool point = false;     // the mantissa has a point
    bool has_exponent = false;
    long long digits = 0;           // digits of the mantissa
    long long fraction_digits = 0;  // of them after the point
    long long exponent = 0;         // the exponent written (below 10^10 in magnitude: capped)
    const char* mant = nullptr;     // the mantissa: digits and point
    const char* mant_end = nullptr;
    bool exact = false;   // w holds the mantissa digits (19 significant or fewer)
    std::uint64_t w = 0;  // the digits of the mantissa as an integer, when exact

    // Digits, and every exponent marker with its digits.
    bool is_number() const { return complete && digits > 0; }
};

// Scans the text at [p, end) as far as it fits the grammar above.
DecimalText scan(const char* p, const char* end);

// Whether cutting `text` to its first `length` characters keeps its value: true when nothing
// is cut, or when the cut leaves a number within a relative change below 10^-9 of the whole
// (so that the two agree in their first 10 significant digits at least). The cut may drop
// only the last digits of the fraction of a plain decimal number (the part kept an optional
// sign and digits with a point among or after them, no exponent; the part cut off digits),
// or its point with the whole fraction (the part kept an optional sign and digits). False for
// any other cut: one that takes an exponent or part of one, a sign or an integer digit, or a
// cut of a text that is no plain decimal number.
//
// The change is measured exactly on the digits, not on rounded values. A cut of the last
// digits truncates towards zero: with D the integer that all the digits of the mantissa form
// (the point passed over) and T the integer of the digits cut off, the whole number is
// ±D × 10^s and the kept one ±(D - T) × 10^s for one s, so the relative change is T / D, and
// the cut is kept when T × 10^9 < D, compared as digit strings (of any length). A cut that
// drops only zeros (T = 0) changes nothing and is kept, which keeps a zero a zero; a nonzero
// number cut to zero (T = D) is refused. T × 10^9 = D never holds for a nonzero number: the
// digits kept would have to form a multiple of 10^9 - 1, which makes T too long for its digits.
bool cut_keeps_value(std::string_view text, std::size_t length);

// The value of a scanned number (is_number(), or a mantissa without digits, which is zero)
// times 10^scale, correctly rounded: the mantissa digits as an integer times
// 10^(exponent - fraction_digits + scale). Too large gives an infinity, too small a zero;
// but a double past the largest double up to 0.1797693134862316 × 10^309, the largest double
// written to 16 significant digits, gives the largest double, so that it reads back.
// `scratch` is work space for long mantissas and ranges the fast path does not take.
template <class F>
F value_of(const DecimalText& text, long long scale, std::string& scratch);

extern template double value_of<double>(const DecimalText&, long long, std::string&);
extern template float value_of<float>(const DecimalText&, long long, std::string&);

}  // namespace rt::decimal
