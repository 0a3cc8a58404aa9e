// Free-form (list-directed) input and output.
//
// Input is parsed in place from the current record: a value is a view of the record (or,
// for a quoted text, of one reused buffer), so reading a number allocates nothing. Reals
// are converted with correct rounding: a number of up to 19 significant digits through one
// exact floating-point operation when it allows, else through a 128-bit product with a
// table of powers of five; the rare cases these leave open (and longer numbers) through
// std::from_chars. A number after blanks or a comma in the same record takes a short path;
// everything else (nulls, repeat counts, slashes, texts, errors) takes the general one.
//
// Output follows the reference layout: integers right-aligned in 11 (4 bytes) or 20
// (8 bytes) columns, doubles as G25.17 with a three-digit exponent, single reals as G16.9
// with a two-digit exponent (both with the blanks of the exponent when written without
// one), logicals as T or F, each preceded by one blank; texts as they are, preceded by a
// blank only when the item before was not a text. Records are never split: a record
// longer than the sink takes is an error.
#include "runtime/list_io.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "runtime/units.h"

namespace rt {

namespace {

// ---------------------------------------------------------------------------------------
// Input helpers

// What an input item is; a repeated value serves items of one kind only.
enum class ItemKind { Int4, Int8, Real8, Real4, Logical, Text };

const char* kind_name(ItemKind kind) {
    switch (kind) {
    case ItemKind::Int4: return "4-byte integer";
    case ItemKind::Int8: return "8-byte integer";
    case ItemKind::Real8: return "double";
    case ItemKind::Real4: return "single real";
    case ItemKind::Logical: return "logical";
    case ItemKind::Text: return "text";
    }
    return "item";
}

// Classes of the characters that separate values.
constexpr unsigned char BLANK = 1;  // blank, tab
constexpr unsigned char COMMA = 2;  // comma, and semicolon as the reference takes it
constexpr unsigned char SLASH = 4;
constexpr std::array<unsigned char, 256> separator_classes() {
    std::array<unsigned char, 256> t{};
    t[static_cast<unsigned char>(' ')] = BLANK;
    t[static_cast<unsigned char>('\t')] = BLANK;
    t[static_cast<unsigned char>(',')] = COMMA;
    t[static_cast<unsigned char>(';')] = COMMA;
    t[static_cast<unsigned char>('/')] = SLASH;
    return t;
}
constexpr std::array<unsigned char, 256> SEPARATOR_CLASS = separator_classes();

// Passes over blanks and tabs from p; eight characters at a time while eight remain.
inline const char* skip_blanks(const char* p, const char* end) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    while (end - p >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, sizeof v);
        // The high bit of each byte that is neither a blank nor a tab.
        const auto nonzero = [](std::uint64_t x) {
            return (((x & (0x7F * ones)) + 0x7F * ones) | x) & (0x80 * ones);
        };
        const std::uint64_t other = nonzero(v ^ (' ' * ones)) & nonzero(v ^ ('\t' * ones));
        if (other != 0) return p + std::countr_zero(other) / 8;
        p += 8;
    }
    while (p != end && (*p == ' ' || *p == '\t')) ++p;
    return p;
}

inline unsigned char separator_class(char c) { return SEPARATOR_CLASS[static_cast<unsigned char>(c)]; }
inline bool is_blank_char(char c) { return separator_class(c) == BLANK; }
inline bool is_comma_char(char c) { return separator_class(c) == COMMA; }
inline bool is_digit_char(char c) { return c >= '0' && c <= '9'; }
// Characters that end an unquoted value.
inline bool ends_value(char c) { return separator_class(c) != 0; }
inline char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool equal_nocase(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower_ascii(a[i]) != lower[i]) return false;
    return true;
}

// Optional sign and one or more digits, within the range of a signed integer of `bytes`.
enum class IntResult { Ok, Bad, Range };
IntResult parse_integer(std::string_view s, int bytes, std::int64_t& out) {
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        neg = s[i] == '-';
        ++i;
    }
    if (i == s.size()) return IntResult::Bad;
    // Accumulate the magnitude as unsigned; the limit is 2^(bits-1) for a negative value.
    const std::uint64_t max_pos = bytes == 8 ? static_cast<std::uint64_t>(INT64_MAX)
                                             : static_cast<std::uint64_t>(INT32_MAX);
    const std::uint64_t limit = neg ? max_pos + 1 : max_pos;
    std::uint64_t mag = 0;
    bool over = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (!is_digit_char(c)) return IntResult::Bad;
        if (over) continue;
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (mag > (limit - d) / 10) over = true;
        else mag = mag * 10 + d;
    }
    if (over) return IntResult::Range;
    if (neg) out = mag == max_pos + 1 ? (bytes == 8 ? INT64_MIN : static_cast<std::int64_t>(INT32_MIN))
                                      : -static_cast<std::int64_t>(mag);
    else out = static_cast<std::int64_t>(mag);
    return IntResult::Ok;
}

// ---- decimal to binary ----
//
// A number with at most 19 significant digits is w * 10^q. Its binary value is found from a
// 128-bit truncation of 5^q: the product w * 5^q is then known to within two units of its
// 128th bit, which settles the rounding unless the bits dropped lie within two units of the
// halfway point. Those cases, results outside the normal range and longer digit strings go
// to std::from_chars.

__extension__ typedef unsigned __int128 uint128;

// 5^q ~ (hi * 2^64 + lo) * 2^shift with 2^127 <= hi:lo < 2^128, truncated.
struct PowerOfFive {
    std::uint64_t hi;
    std::uint64_t lo;
    int shift;
};

constexpr int POW5_MIN = -348;
constexpr int POW5_MAX = 308;

// Just enough unsigned big-integer arithmetic to build the table at compile time.
struct BigNumber {
    static constexpr int LIMBS = 32;  // 1024 bits
    std::array<std::uint32_t, LIMBS> limb{};

    constexpr int bit_length() const {
        for (int i = LIMBS - 1; i >= 0; --i)
            if (limb[static_cast<std::size_t>(i)] != 0)
                return i * 32 + 32 - std::countl_zero(limb[static_cast<std::size_t>(i)]);
        return 0;
    }
    // The 128 bits below bit `len` (the top bits when len is the bit length).
    constexpr uint128 top_bits(int len) const {
        uint128 m = 0;
        for (int i = len - 1; i >= len - 128; --i) {
            const bool one = i >= 0 && ((limb[static_cast<std::size_t>(i / 32)] >> (i % 32)) & 1U) != 0;
            m = (m << 1) | (one ? 1U : 0U);
        }
        return m;
    }
    constexpr void multiply(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (auto& l : limb) {
            const std::uint64_t x = static_cast<std::uint64_t>(l) * factor + carry;
            l = static_cast<std::uint32_t>(x);
            carry = x >> 32;
        }
    }
    constexpr void divide(std::uint32_t divisor) {  // truncating
        std::uint64_t rest = 0;
        for (int i = LIMBS - 1; i >= 0; --i) {
            const std::uint64_t x = (rest << 32) | limb[static_cast<std::size_t>(i)];
            limb[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(x / divisor);
            rest = x % divisor;
        }
    }
};

// 5^n exactly for n >= 0; for n < 0, floor(2^1000 / 5^-n), which floors at each step
// of dividing by 5, so its top 128 bits are the truncation wanted.
constexpr std::array<PowerOfFive, POW5_MAX - POW5_MIN + 1> powers_of_five() {
    std::array<PowerOfFive, POW5_MAX - POW5_MIN + 1> table{};
    constexpr int SCALE = 1000;
    BigNumber up, down;
    up.limb[0] = 1;
    down.limb[SCALE / 32] = 1U << (SCALE % 32);
    for (int n = 0; n <= POW5_MAX || n <= -POW5_MIN; ++n) {
        if (n <= POW5_MAX) {
            const int len = up.bit_length();
            const uint128 m = up.top_bits(len);
            table[static_cast<std::size_t>(n - POW5_MIN)] = {static_cast<std::uint64_t>(m >> 64),
                                                             static_cast<std::uint64_t>(m), len - 128};
            up.multiply(5);
        }
        if (n <= -POW5_MIN) {
            if (n > 0) {
                const int len = down.bit_length();
                const uint128 m = down.top_bits(len);
                table[static_cast<std::size_t>(-n - POW5_MIN)] = {
                    static_cast<std::uint64_t>(m >> 64), static_cast<std::uint64_t>(m), len - 128 - SCALE};
            }
            down.divide(5);
        }
    }
    return table;
}

constexpr std::array<PowerOfFive, POW5_MAX - POW5_MIN + 1> POWERS_OF_FIVE = powers_of_five();

// 10^0 .. 10^22, each exact in a double.
constexpr std::array<double, 23> EXACT_POWERS_OF_TEN = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// w * 10^q correctly rounded into F when that is quickly settled (w > 0, the result normal).
template <class F>
[[gnu::always_inline]] inline bool decimal_to_binary(std::uint64_t w, long long q, bool neg, F& out) {
    constexpr int P = std::numeric_limits<F>::digits;  // significand bits: 53 or 24
    constexpr int EMIN = std::numeric_limits<F>::min_exponent - 1;  // -1022 or -126
    constexpr int EMAX = std::numeric_limits<F>::max_exponent - 1;  // 1023 or 127
    // Both w and 10^|q| exact in F: one correctly rounded operation.
    constexpr int EXACT_POWER = P == 53 ? 22 : 10;
    if (w <= (std::uint64_t{1} << P) && q >= -EXACT_POWER && q <= EXACT_POWER) {
        F x = static_cast<F>(w);
        const F scale = static_cast<F>(EXACT_POWERS_OF_TEN[static_cast<std::size_t>(q < 0 ? -q : q)]);
        x = q < 0 ? x / scale : x * scale;
        out = neg ? -x : x;
        return true;
    }
    if (q < POW5_MIN || q > POW5_MAX) return false;
    const PowerOfFive& pw = POWERS_OF_FIVE[static_cast<std::size_t>(q - POW5_MIN)];
    const int lz = std::countl_zero(w);
    const std::uint64_t wn = w << lz;
    const uint128 low = static_cast<uint128>(wn) * pw.lo;
    const uint128 z = static_cast<uint128>(wn) * pw.hi + (low >> 64);  // within 2 below the truth
    const auto hi = static_cast<std::uint64_t>(z >> 64);
    const auto lo = static_cast<std::uint64_t>(z);
    const int top = static_cast<int>(hi >> 63);  // 1 when z has 128 bits, 0 for 127
    const int k = 63 + top - P;                  // bits of hi dropped, then all of lo
    std::uint64_t m = hi >> k;
    const std::uint64_t dropped = hi & ((std::uint64_t{1} << k) - 1);
    const std::uint64_t half = std::uint64_t{1} << (k - 1);
    if (dropped > half || (dropped == half && lo != 0)) {
        ++m;
    } else if ((dropped == half && lo == 0) || (dropped == half - 1 && lo == ~std::uint64_t{0})) {
        return false;  // at or just below the halfway point
    }
    // value = wn * 2^-lz * 5^q * 2^q ~ z * 2^(64 + shift + q - lz) ~ m * 2^(k + 128 + shift + q - lz)
    int dropped_bits = k + 128;
    if ((m >> P) != 0) {  // rounded up to 2^P
        m >>= 1;
        ++dropped_bits;
    }
    const long long e = (P - 1) + dropped_bits + pw.shift + q - lz;
    if (e < EMIN || e > EMAX) return false;
    using Bits = std::conditional_t<P == 53, std::uint64_t, std::uint32_t>;
    const Bits bits = static_cast<Bits>((static_cast<Bits>(neg) << (sizeof(Bits) * 8 - 1)) |
                                        (static_cast<Bits>(e + EMAX) << (P - 1)) |
                                        (static_cast<Bits>(m) & ((Bits{1} << (P - 1)) - 1)));
    std::memcpy(&out, &bits, sizeof out);
    return true;
}

// A number as the grammar of a real takes it: optional sign, digits with an optional point
// (one digit at least), optional exponent (a letter E, D or Q with an optional sign, or a
// sign alone, then digits). The scan stops at the first character that does not fit.
struct NumberScan {
    const char* end = nullptr;       // where the scan stopped
    bool ok = false;                 // a number was found (the text may go on after it)
    bool neg = false;
    bool exact = false;              // w and q hold the value (19 significant digits or fewer)
    std::uint64_t w = 0;
    long long q = 0;                 // value = w * 10^q
    const char* mant = nullptr;      // the digits and point
    const char* mant_end = nullptr;
    long long fraction_digits = 0;   // digits after the point
    long long exponent = 0;          // the exponent written (capped)
};

constexpr long long EXPONENT_CAP = 1'000'000'000LL;  // beyond any range; keeps sums small

// Eight ASCII digits, loaded little-endian (the first digit in the low byte), as their value.
inline std::uint64_t eight_digits_value(std::uint64_t v) {
    v -= 0x3030303030303030ULL;
    v = v * 10 + (v >> 8);  // pairs
    return (((v & 0x000000FF000000FFULL) * 0x000F424000000064ULL) +
            (((v >> 16) & 0x000000FF000000FFULL) * 0x0000271000000001ULL)) >> 32;
}

constexpr std::array<std::uint64_t, 9> POWERS_OF_TEN = {
    1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL, 10000000ULL, 100000000ULL};

// Digits from p on, added to w (which wraps past 19 digits); returns where they end.
// Eight characters at a time while eight remain.
inline const char* add_digits(const char* p, const char* end, std::uint64_t& w) {
    while (end - p >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, sizeof v);
        // A nonzero byte for each character that is not a digit (past the first such,
        // a carry may mark more; only the first counts).
        const std::uint64_t other = ((v & 0xF0F0F0F0F0F0F0F0ULL) ^ 0x3030303030303030ULL) |
                                    (((v + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) ^
                                     0x3030303030303030ULL);
        if (other == 0) {
            w = w * 100000000ULL + eight_digits_value(v);
            p += 8;
            continue;
        }
        const int n = std::countr_zero(other) / 8;  // digits before it
        if (n > 0) {
            // The n digits moved to the high bytes behind leading zeros.
            const std::uint64_t u = (v << (8 * (8 - n))) | (0x3030303030303030ULL >> (8 * n));
            w = w * POWERS_OF_TEN[static_cast<std::size_t>(n)] + eight_digits_value(u);
        }
        return p + n;
    }
    while (p != end && is_digit_char(*p)) {
        w = w * 10 + static_cast<std::uint64_t>(*p - '0');
        ++p;
    }
    return p;
}

[[gnu::always_inline]] inline NumberScan scan_number(const char* p, const char* end) {
    NumberScan ns;
    if (p != end && (*p == '+' || *p == '-')) {
        ns.neg = *p == '-';
        ++p;
    }
    ns.mant = p;
    std::uint64_t w = 0;  // wraps when there are more than 19 digits: see below
    const char* const int_begin = p;
    p = add_digits(p, end, w);
    long long ndigits = p - int_begin;
    long long nfrac = 0;
    if (p != end && *p == '.') {
        const char* const frac_begin = ++p;
        p = add_digits(p, end, w);
        nfrac = p - frac_begin;
        ndigits += nfrac;
    }
    ns.mant_end = p;
    ns.end = p;
    if (ndigits == 0) return ns;
    ns.ok = true;
    ns.fraction_digits = nfrac;
    ns.exact = true;
    if (ndigits > 19) {  // leading zeros do not count
        long long zeros = 0;
        for (const char* z = ns.mant; z != ns.mant_end && (*z == '0' || *z == '.'); ++z)
            if (*z == '0') ++zeros;
        ns.exact = ndigits - zeros <= 19;
    }
    ns.w = w;
    ns.q = -nfrac;
    if (p != end) {
        const char* x = p;
        const char c = *x;
        if (c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q') {
            ++x;
        } else if (c != '+' && c != '-') {
            return ns;
        }
        bool eneg = false;
        if (x != end && (*x == '+' || *x == '-')) {
            eneg = *x == '-';
            ++x;
        }
        const char* const exp_digits = x;
        long long exp = 0;
        for (; x != end && is_digit_char(*x); ++x)
            if (exp < EXPONENT_CAP) exp = exp * 10 + (*x - '0');
        if (x == exp_digits) {  // a letter or sign without digits: not part of a number
            ns.ok = false;
            ns.end = x;
            return ns;
        }
        ns.exponent = eneg ? -exp : exp;
        ns.q += ns.exponent;
        ns.end = x;
    }
    return ns;
}

// The value of a scanned number through std::from_chars: every digit as one integer, with
// the exponent that goes with it. Out of range gives infinity or zero.
template <class F>
[[gnu::noinline]] F number_value_slow(const NumberScan& ns, std::string& scratch) {
    F v{};
    scratch.clear();
    long long significant = 0;
    for (const char* p = ns.mant; p != ns.mant_end; ++p) {
        if (*p == '.') continue;
        scratch += *p;
        if (significant > 0 || *p != '0') ++significant;
    }
    if (significant == 0) return ns.neg ? -v : v;
    const long long exp = ns.exponent - ns.fraction_digits;
    scratch += 'e';
    scratch += std::to_string(exp);
    const auto r = std::from_chars(scratch.data(), scratch.data() + scratch.size(), v);
    if (r.ec == std::errc::result_out_of_range)
        v = significant + exp > 0 ? std::numeric_limits<F>::infinity() : F(0);
    return ns.neg ? -v : v;
}

// The value of a scanned number, correctly rounded.
template <class F>
[[gnu::always_inline]] inline F number_value(const NumberScan& ns, std::string& scratch) {
    F v{};
    if (ns.exact) {
        if (ns.w == 0) return ns.neg ? -v : v;
        if (decimal_to_binary(ns.w, ns.q, ns.neg, v)) return v;
    }
    return number_value_slow<F>(ns, scratch);
}

// A real: optional sign; Inf, Infinity, NaN or NaN(...) in any case; or a number (above)
// that makes up the whole text.
template <class F>
bool parse_real(std::string_view s, F& out, std::string& scratch) {
    const char* p = s.data();
    const char* const end = p + s.size();
    const char* word = p;
    if (word != end && (*word == '+' || *word == '-')) ++word;
    if (word != end && (lower_ascii(*word) == 'i' || lower_ascii(*word) == 'n')) {
        const std::string_view w(word, static_cast<std::size_t>(end - word));
        F v;
        if (equal_nocase(w, "inf") || equal_nocase(w, "infinity")) {
            v = std::numeric_limits<F>::infinity();
        } else if (equal_nocase(w, "nan") ||
                   (w.size() >= 5 && equal_nocase(w.substr(0, 4), "nan(") && w.back() == ')' &&
                    w.substr(4, w.size() - 5).find(')') == std::string_view::npos)) {
            v = std::numeric_limits<F>::quiet_NaN();
        } else {
            return false;
        }
        out = *p == '-' ? -v : v;
        return true;
    }
    const NumberScan ns = scan_number(p, end);
    if (!ns.ok || ns.end != end) return false;
    out = number_value<F>(ns, scratch);
    return true;
}

// ---------------------------------------------------------------------------------------
// Output helpers

// Appends `n` blanks.
void append_blanks(std::string& out, std::size_t n) { out.append(n, ' '); }

// Appends `text` right-aligned in `width` columns.
void append_right(std::string& out, std::string_view text, std::size_t width) {
    if (text.size() < width) append_blanks(out, width - text.size());
    out.append(text);
}

// A real as the reference writes it: Gw.d with `digits` significant digits and an exponent
// of `exp_digits` digits. Values from 0.1 up to (not including) 10^digits after rounding,
// and zero, are written without exponent (followed by exp_digits + 2 blanks); others with it.
void append_real(std::string& out, double value, int digits, std::size_t width, int exp_digits) {
    if (std::isnan(value)) {
        append_right(out, "NaN", width);
        return;
    }
    if (std::isinf(value)) {
        append_right(out, value < 0 ? "-Infinity" : "Infinity", width);
        return;
    }
    // Exact decimal digits, rounded to nearest (ties to even) as the reference does.
    std::array<char, 64> sci{};
    auto r = std::to_chars(sci.data(), sci.data() + sci.size(), value, std::chars_format::scientific,
                           digits - 1);
    std::string_view s(sci.data(), static_cast<std::size_t>(r.ptr - sci.data()));
    const bool neg = s.front() == '-';
    if (neg) s.remove_prefix(1);
    // s = "d.ddd...e+XX"
    std::array<char, 40> mant{};
    int nd = 0;
    std::size_t i = 0;
    for (; i < s.size() && s[i] != 'e'; ++i)
        if (s[i] != '.') mant[static_cast<std::size_t>(nd++)] = s[i];
    int exp10 = 0;
    std::from_chars(s.data() + i + (s[i + 1] == '+' ? 2 : 1), s.data() + s.size(), exp10);
    const int k = value == 0 ? 1 : exp10 + 1;  // digits before the point in fixed form
    std::array<char, 64> buf{};
    std::size_t n = 0;
    if (neg) buf[n++] = '-';
    if (k >= 0 && k <= digits) {
        if (k == 0) buf[n++] = '0';
        for (int j = 0; j < k; ++j) buf[n++] = mant[static_cast<std::size_t>(j)];
        buf[n++] = '.';
        for (int j = k; j < nd; ++j) buf[n++] = mant[static_cast<std::size_t>(j)];
        const std::size_t pad = static_cast<std::size_t>(exp_digits) + 2;
        append_right(out, std::string_view(buf.data(), n), width - pad);
        append_blanks(out, pad);
        return;
    }
    buf[n++] = mant[0];
    buf[n++] = '.';
    for (int j = 1; j < nd; ++j) buf[n++] = mant[static_cast<std::size_t>(j)];
    buf[n++] = 'E';
    buf[n++] = exp10 < 0 ? '-' : '+';
    int e = exp10 < 0 ? -exp10 : exp10;
    std::array<char, 8> ed{};
    int ne = 0;
    do {
        ed[static_cast<std::size_t>(ne++)] = static_cast<char>('0' + e % 10);
        e /= 10;
    } while (e > 0);
    for (int j = ne; j < exp_digits; ++j) buf[n++] = '0';
    while (ne > 0) buf[n++] = ed[static_cast<std::size_t>(--ne)];
    append_right(out, std::string_view(buf.data(), n), width);
}

}  // namespace

// =======================================================================================
// Output

struct ListOutput::State {
    explicit State(RecordSink& s) : sink(s) {}
    RecordSink& sink;
    std::string record;
    bool any = false;        // an item has been written
    bool last_text = false;  // the last item was a text
    int status = 0;

    // Starts an item: the blank that begins the record, or the separator before a value.
    void begin_item(bool text) {
        if (!any) {
            record.assign(1, ' ');
            any = true;
        } else if (!text || !last_text) {
            record += ' ';
        }
        last_text = text;
    }

    // Checks the record against the largest record the sink takes.
    bool end_item() {
        const std::size_t limit = sink.record_limit();
        if (limit != 0 && record.size() > limit) {
            status = sink.put_record(record);
            if (status == 0) {
                set_io_message("free-form record of " + std::to_string(record.size()) +
                               " characters exceeds the record length " + std::to_string(limit));
                status = IOERR_RECORD_TOO_LONG;
            }
            return false;
        }
        return true;
    }
};

ListOutput::ListOutput(RecordSink& sink) : state_(std::make_unique<State>(sink)) {}
ListOutput::~ListOutput() = default;

bool ListOutput::put_int(std::int64_t value, int bytes) {
    State& st = *state_;
    if (st.status != 0) return false;
    st.begin_item(false);
    std::array<char, 24> buf{};
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    append_right(st.record, std::string_view(buf.data(), static_cast<std::size_t>(r.ptr - buf.data())),
                 bytes == 8 ? 20 : 11);
    return st.end_item();
}

bool ListOutput::put_real(double value) {
    State& st = *state_;
    if (st.status != 0) return false;
    st.begin_item(false);
    append_real(st.record, value, 17, 25, 3);
    return st.end_item();
}

bool ListOutput::put_real4(float value) {
    State& st = *state_;
    if (st.status != 0) return false;
    st.begin_item(false);
    append_real(st.record, static_cast<double>(value), 9, 16, 2);
    return st.end_item();
}

bool ListOutput::put_logical(bool value) {
    State& st = *state_;
    if (st.status != 0) return false;
    st.begin_item(false);
    st.record += value ? 'T' : 'F';
    return st.end_item();
}

bool ListOutput::put_text(std::string_view value) {
    State& st = *state_;
    if (st.status != 0) return false;
    st.begin_item(true);
    st.record.append(value);
    return st.end_item();
}

int ListOutput::finish() {
    State& st = *state_;
    if (st.status != 0) return st.status;
    if (!st.any) st.record.clear();
    st.status = st.sink.put_record(st.record);
    return st.status;
}

// =======================================================================================
// Input

struct ListInput::State {
    explicit State(RecordSource& s) : source(s) {}

    // A value found in the input: a view of the record or of `quoted`.
    struct Value {
        std::string_view text;
        bool quoted = false;
        bool null = false;
    };
    // What was read last, for telling a null value from the separator of a value.
    enum class Last { Start, Value, Comma };

    RecordSource& source;
    std::string record;
    std::size_t pos = 0;
    bool started = false;  // the statement's first record has been read
    bool ended = false;    // slash, end of file or failure: later items are not touched
    int status = 0;
    int item = 0;          // number of the current item, from 1
    Last last = Last::Start;
    // The rest of an "r*c" or "r*": values still to hand out.
    long repeat = 0;
    Value repeat_value;
    ItemKind repeat_kind = ItemKind::Int4;
    std::string quoted;    // content of the last quoted text
    std::string scratch;   // a long number rewritten for from_chars

    bool next_record() {
        const int s = source.next_record(record);
        pos = 0;
        if (s != 0) {
            status = s;
            ended = true;
            return false;
        }
        return true;
    }

    void fail(std::string message) {
        set_io_message(std::move(message) + " (item " + std::to_string(item) + ")");
        status = IOERR_BAD_VALUE;
        ended = true;
    }

    static std::string shown(const Value& v) {
        std::string s = "\"";
        if (v.quoted) s += '\'';
        s.append(v.text);
        if (v.quoted) s += '\'';
        s += '"';
        return s;
    }

    void fail_value(const char* what, const Value& v) { fail(std::string("bad ") + what + " " + shown(v)); }

    // A quoted text from the opening quote at `pos`; it may go on over the next records.
    bool scan_quoted(Value& v) {
        const char q = record[pos++];
        quoted.clear();
        std::size_t raw_begin = pos - 1;
        for (;;) {
            if (pos >= record.size()) {
                if (!next_record()) return false;
                raw_begin = 0;
                continue;
            }
            const std::size_t at = record.find(q, pos);
            if (at == std::string::npos) {
                quoted.append(record, pos, std::string::npos);
                pos = record.size();
                continue;
            }
            quoted.append(record, pos, at - pos);
            if (at + 1 < record.size() && record[at + 1] == q) {
                quoted += q;
                pos = at + 2;
                continue;
            }
            pos = at + 1;
            break;
        }
        if (pos < record.size() && !ends_value(record[pos])) {
            std::size_t stop = pos;
            while (stop < record.size() && !ends_value(record[stop])) ++stop;
            Value bad{std::string_view(record).substr(raw_begin, stop - raw_begin), false, false};
            fail_value("text", bad);
            return false;
        }
        v.text = quoted;
        v.quoted = true;
        return true;
    }

    // Where the next value is: the statement has ended, `v` holds a null or repeated value,
    // or a value starts at `pos`.
    enum class Next { Ended, Ready, Here };

    // The next value for an item of `kind`; false when the statement has ended.
    bool next_value(ItemKind kind, Value& v) {
        switch (locate(kind, v)) {
        case Next::Ended: return false;
        case Next::Ready: return true;
        case Next::Here: break;
        }
        return take_value(kind, v);
    }

    Next locate(ItemKind kind, Value& v) {
        if (ended) return Next::Ended;
        ++item;
        if (!started) {
            started = true;
            if (!next_record()) return Next::Ended;
        }
        if (repeat > 0) {
            --repeat;
            if (!repeat_value.null && kind != repeat_kind) {
                fail(std::string("repeated value ") + shown(repeat_value) + " of a " +
                     kind_name(repeat_kind) + " read into a " + kind_name(kind));
                return Next::Ended;
            }
            v = repeat_value;
            return Next::Ready;
        }
        // Pass over blanks and ends of record; one comma after a value is its separator.
        for (;;) {
            const char* data = record.data();
            const std::size_t size = record.size();
            while (pos < size && is_blank_char(data[pos])) ++pos;
            if (pos == size) {
                if (!next_record()) return Next::Ended;
                continue;
            }
            const unsigned char c = separator_class(data[pos]);
            if (c == COMMA) {
                ++pos;
                if (last == Last::Value) {
                    last = Last::Comma;
                    continue;
                }
                last = Last::Comma;
                v = Value{{}, false, true};
                return Next::Ready;
            }
            if (c == SLASH) {
                ended = true;
                return Next::Ended;
            }
            last = Last::Value;
            return Next::Here;
        }
    }

    // The value that starts at `pos`: a quoted text, or an unquoted one with or without a
    // repeat count.
    bool take_value(ItemKind kind, Value& v) {
        if (record[pos] == '\'' || record[pos] == '"') return scan_quoted(v);
        // An unquoted value, perhaps with a repeat count.
        const std::size_t begin = pos;
        std::size_t i = pos;
        while (i < record.size() && is_digit_char(record[i])) ++i;
        if (i > begin && i < record.size() && record[i] == '*') {
            std::string_view digits(record.data() + begin, i - begin);
            long count = 0;
            for (char d : digits) {
                count = count * 10 + (d - '0');
                if (count > 1'000'000'000L) break;
            }
            pos = i + 1;
            if (count == 0 || count > 1'000'000'000L) {
                std::size_t stop = pos;
                while (stop < record.size() && !ends_value(record[stop])) ++stop;
                fail(std::string(count == 0 ? "zero" : "bad") + " repeat count \"" +
                     record.substr(begin, stop - begin) + "\"");
                return false;
            }
            if (pos >= record.size() || ends_value(record[pos])) {
                v = Value{{}, false, true};
            } else if (record[pos] == '\'' || record[pos] == '"') {
                if (!scan_quoted(v)) return false;
            } else {
                std::size_t stop = pos;
                while (stop < record.size() && !ends_value(record[stop])) ++stop;
                v = Value{std::string_view(record).substr(pos, stop - pos), false, false};
                pos = stop;
            }
            repeat = count - 1;
            repeat_value = v;
            repeat_kind = kind;
            return true;
        }
        while (i < record.size() && !ends_value(record[i])) ++i;
        v = Value{std::string_view(record).substr(begin, i - begin), false, false};
        pos = i;
        return true;
    }

    // The usual case, read in place: a number after blanks, ends of record or one comma
    // that follows a value, ending at a separator. False for anything else, after passing
    // over what separates it from the value before (the general path then reads it).
    template <class F>
    bool take_plain_number(F& value) {
        if (!started || ended || repeat > 0) return false;
        const char* data = record.data();
        const char* end = data + record.size();
        const char* p = skip_blanks(data + pos, end);
        for (;;) {
            if (p == end) {
                if (!next_record()) return false;
                data = record.data();
                end = data + record.size();
                p = skip_blanks(data, end);
                continue;
            }
            if (!is_comma_char(*p) || last != Last::Value) break;
            last = Last::Comma;  // the separator of the value before
            p = skip_blanks(p + 1, end);
        }
        pos = static_cast<std::size_t>(p - data);
        const NumberScan ns = scan_number(p, end);
        if (!ns.ok || (ns.end != end && !ends_value(*ns.end))) return false;
        value = number_value<F>(ns, scratch);
        pos = static_cast<std::size_t>(ns.end - data);
        last = Last::Value;
        ++item;
        return true;
    }

    // A number at `pos` that ends at a separator; false, with nothing changed, for anything
    // else.
    template <class F>
    bool take_number(F& value) {
        const char* const data = record.data();
        const char* const end = data + record.size();
        const NumberScan ns = scan_number(data + pos, end);
        if (!ns.ok || (ns.end != end && !ends_value(*ns.end))) return false;
        value = number_value<F>(ns, scratch);
        pos = static_cast<std::size_t>(ns.end - data);
        return true;
    }

    template <class F>
    bool get_real(F& value, ItemKind kind) {
        if (take_plain_number(value)) return true;
        Value v;
        switch (locate(kind, v)) {
        case Next::Ended: return false;
        case Next::Ready: break;
        case Next::Here:
            if (take_number(value)) return true;
            if (!take_value(kind, v)) return false;
            break;
        }
        if (v.null) return true;
        F x;
        if (v.quoted || !parse_real(v.text, x, scratch)) {
            fail_value("real", v);
            return false;
        }
        value = x;
        return true;
    }
};

ListInput::ListInput(RecordSource& source) : state_(std::make_unique<State>(source)) {}
ListInput::~ListInput() = default;

bool ListInput::get_int(std::int64_t& value, int bytes) {
    State& st = *state_;
    State::Value v;
    if (!st.next_value(bytes == 8 ? ItemKind::Int8 : ItemKind::Int4, v)) return false;
    if (v.null) return true;
    std::int64_t x = 0;
    const IntResult r = v.quoted ? IntResult::Bad : parse_integer(v.text, bytes, x);
    if (r == IntResult::Range) {
        st.fail(std::string("integer out of range ") + State::shown(v));
        return false;
    }
    if (r == IntResult::Bad) {
        st.fail_value("integer", v);
        return false;
    }
    value = x;
    return true;
}

bool ListInput::get_real(double& value) { return state_->get_real(value, ItemKind::Real8); }

bool ListInput::get_real4(float& value) { return state_->get_real(value, ItemKind::Real4); }

bool ListInput::get_logical(bool& value) {
    State& st = *state_;
    State::Value v;
    if (!st.next_value(ItemKind::Logical, v)) return false;
    if (v.null) return true;
    std::string_view s = v.text;
    if (!v.quoted && !s.empty() && s.front() == '.') s.remove_prefix(1);
    const char c = s.empty() ? '\0' : lower_ascii(s.front());
    if (v.quoted || (c != 't' && c != 'f')) {
        st.fail_value("logical", v);
        return false;
    }
    value = c == 't';
    return true;
}

bool ListInput::get_text(char* text, std::size_t length) {
    State& st = *state_;
    State::Value v;
    if (!st.next_value(ItemKind::Text, v)) return false;
    if (v.null) return true;
    const std::size_t n = v.text.size() < length ? v.text.size() : length;
    if (n > 0) std::memcpy(text, v.text.data(), n);
    if (n < length) std::memset(text + n, ' ', length - n);
    return true;
}

int ListInput::finish() {
    State& st = *state_;
    // A statement without items passes over one record.
    if (!st.started && !st.ended) {
        st.started = true;
        st.next_record();
    }
    st.ended = true;
    return st.status;
}

}  // namespace rt
