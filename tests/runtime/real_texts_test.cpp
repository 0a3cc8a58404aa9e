// Reading reals against the C library. Texts made from a fixed seed, a few million in all, are
// read by the decimal conversion that every reader uses, by the free-form reader and by the
// formatted reader, and each value is compared bit for bit with std::strtod, which rounds
// correctly (ties to even). The texts: exact midpoints between neighbouring doubles and one
// unit of the last digit either side of them, near-midpoints at every precision, short and
// long digit strings (up to 19 significant digits and well past), the point anywhere, with
// and without exponents, the subnormal range and the edge of zero, and the edge of overflow.
//
// One departure is stated: a value past the largest double, up to the largest double written
// to 16 significant digits, reads as the largest double (strtod gives infinity). A text that
// stands for a subnormal reads as that subnormal also with denormals flushed to zero, as in
// the programs: the conversions use integer arithmetic for it, as strtod does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "runtime/decimal.h"
#include "runtime/format.h"
#include "runtime/list_io.h"
#include "runtime/services.h"
#include "support/records.h"
#include "support/splitmix64.h"

namespace real_texts_test {

namespace dec = rt::decimal;
using library_testing::MemorySource;
using Random = library_testing::SplitMix64;

static_assert(std::numeric_limits<long double>::digits >= 64, "the midpoints of doubles are exact in a long double");

std::uint64_t bits_of(double v) { return std::bit_cast<std::uint64_t>(v); }

// By the bits: with denormals flushed, a comparison takes a subnormal for zero.
bool is_subnormal(double v) {
    const std::uint64_t magnitude = bits_of(v) & ~(std::uint64_t{1} << 63);
    return magnitude != 0 && magnitude < (std::uint64_t{1} << 52);
}

// ±digits × 10^exponent: the number a text stands for, with its digits as characters.
struct Number {
    char digits[64];
    int count = 0;  // 1 or more; leading zeros allowed
    int exponent = 0;
    bool negative = false;

    void set(std::uint64_t n, int e) {
        count = static_cast<int>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits);
        exponent = e;
    }
    // Plus or minus one unit of the last digit (a number of 1 or more).
    void step(bool up) {
        int k = count - 1;
        if (up) {
            while (k >= 0 && digits[k] == '9') digits[k--] = '0';
            if (k >= 0) {
                ++digits[k];
            } else {  // 99..9 + 1
                std::memmove(digits + 1, digits, static_cast<std::size_t>(count));
                digits[0] = '1';
                ++count;
            }
        } else {
            while (digits[k] == '0') digits[k--] = '9';
            --digits[k];
        }
    }
};

// The significant digits and decimal exponent of a long double x > 0 rounded to P digits
// (x ≈ d1.d2... × 10^e).
void round_to_digits(long double x, int P, Number& n) {
    char text[128];
    const auto r = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific, P - 1);
    n.count = 0;
    const char* p = text;
    for (; *p != 'e'; ++p)
        if (*p != '.') n.digits[n.count++] = *p;
    int e = 0;
    std::from_chars(p + 1 + (p[1] == '+'), r.ptr, e);
    n.exponent = e - (P - 1);
}

// ---- spelling ----------------------------------------------------------------------------

struct Text {
    char chars[128];
    int length = 0;
    void add(char c) { chars[length++] = c; }
    void add(const char* s, int n) {
        std::memcpy(chars + length, s, static_cast<std::size_t>(n));
        length += n;
    }
    std::string_view view() const { return {chars, static_cast<std::size_t>(length)}; }
};

// The number as text: a sign at times, the point at any place or none, zeros after the point
// or after the digits at times, and an exponent letter e or E with the exponent that
// goes with the layout (also 0 at times).
void spell(const Number& n, Random& r, Text& t) {
    t.length = 0;
    if (n.negative) {
        t.add('-');
    } else if (r.below(8) == 0) {
        t.add('+');
    }
    char all[80];
    std::memcpy(all, n.digits, static_cast<std::size_t>(n.count));
    int count = n.count;
    int exponent = n.exponent;
    if (r.below(6) == 0) {  // zeros after the digits
        const int zeros = 1 + r.below(8);
        std::memset(all + count, '0', static_cast<std::size_t>(zeros));
        count += zeros;
        exponent -= zeros;
    }
    const int form = r.below(4);
    if (form == 0) {  // no point
        t.add(all, count);
    } else {
        const int point = r.below(count + 1);  // digits before it
        if (point == 0 && r.below(3) == 0) {
            t.add('0');
        }
        t.add(all, point);
        t.add('.');
        if (point == 0 && r.below(4) == 0) {  // zeros after the point
            const int zeros = 1 + r.below(5);
            for (int k = 0; k < zeros; ++k) t.add('0');
            exponent += zeros;
        }
        t.add(all + point, count - point);
        exponent += count - point;
    }
    if (exponent != 0 || r.below(8) == 0) {
        t.add(r.below(2) == 0 ? 'e' : 'E');
        if (exponent < 0) {
            t.add('-');
        } else if (r.below(2) == 0) {
            t.add('+');
        }
        char e[16];
        const auto end = std::to_chars(e, e + sizeof e, exponent < 0 ? -exponent : exponent).ptr;
        t.add(e, static_cast<int>(end - e));
    }
    t.chars[t.length] = '\0';
}

// ---- what each text must give ------------------------------------------------------------

// Whether the number is at most the largest double written to 16 significant digits,
// 0.1797693134862316 × 10^309.
bool within_largest_16(const Number& n) {
    int first = 0;
    while (first < n.count && n.digits[first] == '0') ++first;
    int last = n.count;
    while (last > first && n.digits[last - 1] == '0') --last;
    if (first == last) return true;
    const int e = n.exponent + n.count - first;  // 0.d1d2... × 10^e
    if (e != 309) return e < 309;
    return std::string_view(n.digits + first, static_cast<std::size_t>(last - first)) <= "1797693134862316";
}

// What strtod gives, with the departure above; `departed` tells whether it applied.
double expected_value(const Text& t, const Number& n, bool& departed) {
    const double v = std::strtod(t.chars, nullptr);
    departed = std::isinf(v) && within_largest_16(n);
    return departed ? std::copysign(DBL_MAX, v) : v;
}

// ---- the readers -------------------------------------------------------------------------

constexpr int BATCH = 1000;  // texts made and read together
// The conversion takes every text; the free-form and the formatted reader, which add their
// own scanning to it, one batch in READER_SHARE (they are slow in a debug build).
constexpr int READER_SHARE = 16;
constexpr int PER_RECORD = 50;  // texts in one record of the free-form and the formatted reader
constexpr int FIELD = 80;       // the width of each formatted field: wider than every text
constexpr const char* FORMAT = "(50F80.0)";

struct Readers {
    const char* what;
    int differences = 0;
    int texts = 0;
    int batches = 0;
    int largest_for_infinity = 0;  // texts past the largest double that read as it
    int subnormal = 0;             // texts whose value is a subnormal

    std::vector<Text> texts_of_batch = std::vector<Text>(BATCH);
    std::vector<double> want = std::vector<double>(BATCH);
    std::vector<double> got = std::vector<double>(BATCH);
    int size = 0;

    void add(const Number& n, Random& r) {
        Text& t = texts_of_batch[static_cast<std::size_t>(size)];
        spell(n, r, t);
        bool departed = false;
        const double v = expected_value(t, n, departed);
        want[static_cast<std::size_t>(size)] = v;
        largest_for_infinity += departed;
        subnormal += is_subnormal(v);
        if (++size == BATCH) read_batch();
    }

    void compare(const char* reader) {
        for (int i = 0; i < size; ++i) {
            const auto k = static_cast<std::size_t>(i);
            if (bits_of(got[k]) == bits_of(want[k])) continue;
            if (++differences <= 5) {
                ADD_FAILURE() << what << ", " << reader << ": [" << texts_of_batch[k].view() << "] gave "
                              << std::hexfloat << got[k] << ", not " << want[k] << std::defaultfloat;
            }
        }
    }

    void read_batch() {
        texts += size;
        // the conversion alone
        std::string scratch;
        for (int i = 0; i < size; ++i) {
            const auto k = static_cast<std::size_t>(i);
            const Text& t = texts_of_batch[k];
            const dec::DecimalText scanned = dec::scan(t.chars, t.chars + t.length);
            got[k] = scanned.is_number() && scanned.end == t.chars + t.length
                         ? dec::value_of<double>(scanned, 0, scratch)
                         : -777.0;
        }
        compare("conversion");
        if (batches++ % READER_SHARE != 0) {
            size = 0;
            return;
        }
        // the free-form reader: records of blank-separated texts, one statement for all
        std::vector<std::string> records;
        for (int i = 0; i < size; ++i) {
            if (i % PER_RECORD == 0) records.emplace_back();
            records.back() += texts_of_batch[static_cast<std::size_t>(i)].view();
            records.back() += ' ';
        }
        {
            MemorySource source(records);
            rt::ListInput in(source);
            for (int i = 0; i < size; ++i) got[static_cast<std::size_t>(i)] = -777.0;
            for (int i = 0; i < size && in.get_real(got[static_cast<std::size_t>(i)]); ++i) {
            }
            EXPECT_EQ(in.finish(), 0) << what;
        }
        compare("free-form reader");
        // the formatted reader: the texts right-justified in fields of Fw.0
        for (std::string& record : records) record.clear();
        for (int i = 0; i < size; ++i) {
            const Text& t = texts_of_batch[static_cast<std::size_t>(i)];
            std::string& record = records[static_cast<std::size_t>(i / PER_RECORD)];
            record.append(static_cast<std::size_t>(FIELD - t.length), ' ');
            record += t.view();
        }
        {
            MemorySource source(records);
            rt::FormattedInput in(source, FORMAT);
            for (int i = 0; i < size; ++i) got[static_cast<std::size_t>(i)] = -777.0;
            for (int i = 0; i < size && in.get_real(got[static_cast<std::size_t>(i)]); ++i) {
            }
            EXPECT_EQ(in.finish(), 0) << what;
        }
        compare("formatted reader");
        size = 0;
    }

    // Reads what is left and checks that every text agreed.
    void finish(int at_least) {
        if (size > 0) read_batch();
        EXPECT_EQ(differences, 0) << what << ": texts that differ from strtod, of " << texts;
        EXPECT_GE(texts, at_least) << what;
    }
};

// ---- the texts ---------------------------------------------------------------------------

// The midpoint between a double a >= 0 and the next one up (2^1024 above the largest), exact.
long double midpoint_above(double a) {
    const double b = std::nextafter(a, HUGE_VAL);
    const long double upper = std::isinf(b) ? std::ldexp(1.0L, 1024) : static_cast<long double>(b);
    return (static_cast<long double>(a) + upper) / 2;
}

// The midpoint written to P significant digits (1 to 19 mostly, up to 40 at times), and one
// unit of its last digit below and above that.
void add_near_midpoint(double a, Random& r, Readers& readers) {
    const int P = r.below(4) == 0 ? 20 + r.below(21) : 1 + r.below(19);
    Number n;
    round_to_digits(midpoint_above(a), P, n);
    n.negative = r.below(4) == 0;
    readers.add(n, r);
    Number below = n;
    below.step(false);
    readers.add(below, r);
    n.step(true);
    readers.add(n, r);
}

// Exact midpoints between neighbouring doubles in [2^50, 2^64), all of which have at most 20
// significant digits (at most 19 below 10^19), and one unit of the last digit either side.
TEST(RealTexts, MidpointsOf19DigitsAndTheirNeighbours) {
    Random r(20250611);
    Readers readers{"midpoints in [2^50, 2^64)"};
    for (int i = 0; i < 400000; ++i) {
        const std::uint64_t M = (std::uint64_t{1} << 52) | (r.next() >> 12);  // a = M × 2^(e2 - 52)
        const int e2 = 50 + r.below(14);
        const std::uint64_t odd = 2 * M + 1;  // the midpoint is odd × 2^(e2 - 53)
        Number n;
        if (e2 >= 53) {
            n.set(odd << (e2 - 53), 0);
        } else {
            n.set(odd * (dec::POW10_U64[53 - e2] >> (53 - e2)), e2 - 53);  // odd × 5^k / 10^k
        }
        n.negative = r.below(4) == 0;
        const int variant = r.below(3);  // the midpoint, one unit below, one above
        if (variant > 0) n.step(variant == 2);
        readers.add(n, r);
    }
    readers.finish(400000);
}

// Midpoints between doubles of every binade, to every precision, and their neighbours.
TEST(RealTexts, NearMidpointsAtEveryPrecision) {
    Random r(77031);
    Readers readers{"near midpoints"};
    for (int i = 0; i < 200000; ++i) {
        const int biased = r.below(2047);  // every binade alike
        const double a = std::bit_cast<double>((std::uint64_t(biased) << 52) | (r.next() >> 12));
        add_near_midpoint(a, r, readers);
    }
    readers.finish(600000);
}

// Random digit strings: short ones around one, and up to 45 digits across the whole range and
// past both ends of it.
TEST(RealTexts, ShortAndLongDigitStrings) {
    Random r(4711);
    Readers readers{"digit strings"};
    for (int i = 0; i < 600000; ++i) {
        Number n;
        const bool short_one = i % 3 == 0;
        n.count = short_one ? 1 + r.below(6) : (r.below(4) == 0 ? 20 + r.below(26) : 1 + r.below(19));
        for (int k = 0; k < n.count; ++k) n.digits[k] = static_cast<char>('0' + r.below(10));
        if (r.below(50) != 0 && n.digits[0] == '0') n.digits[0] = '1';    // zero at times
        const int e = short_one ? r.below(51) - 25 : r.below(680) - 345;  // of the first digit
        n.exponent = e - (n.count - 1);
        n.negative = r.below(3) == 0;
        readers.add(n, r);
    }
    readers.finish(600000);
}

// Subnormals, the smallest normals, and the edge of zero (half the smallest subnormal),
// near their midpoints; once as the process starts and once with denormals flushed to zero.
void subnormal_texts(std::uint64_t seed, Readers& readers) {
    Random r(seed);
    for (int i = 0; i < 70000; ++i) {
        std::uint64_t bits = 0;
        switch (r.below(4)) {
        case 0: bits = static_cast<std::uint64_t>(r.below(64)); break;  // the smallest, and zero
        case 1: bits = r.next() >> 12; break;                           // any subnormal
        case 2: bits = (std::uint64_t{1} << 52) - 32 + static_cast<std::uint64_t>(r.below(64)); break;  // DBL_MIN
        default: bits = (static_cast<std::uint64_t>(1 + r.below(8)) << 52) | (r.next() >> 12); break;
        }
        add_near_midpoint(std::bit_cast<double>(bits), r, readers);
    }
}

TEST(RealTexts, SubnormalsAndTheEdgeOfZero) {
    Readers readers{"subnormals"};
    subnormal_texts(9091, readers);
    readers.finish(210000);
    EXPECT_GT(readers.subnormal, 100000);
}

TEST(RealTexts, SubnormalsWithDenormalsFlushed) {
    rt::flush_denormals_to_zero();
    Readers readers{"subnormals, denormals flushed"};
    subnormal_texts(9092, readers);
    readers.finish(210000);
    EXPECT_GT(readers.subnormal, 100000);
}

// The largest doubles, the midpoint above the largest (past which strtod overflows), and the
// largest double written to 16 significant digits with the digits after it.
TEST(RealTexts, TheEdgeOfOverflow) {
    Random r(31337);
    Readers readers{"edge of overflow"};
    for (int i = 0; i < 50000; ++i) {
        add_near_midpoint(std::bit_cast<double>(std::bit_cast<std::uint64_t>(DBL_MAX) - std::uint64_t(r.below(200))), r,
                          readers);
        Number n;
        const int more = r.below(4);  // digits after the 16
        n.set(1797693134862316ull * dec::POW10_U64[more], 293 - more);
        const int variant = r.below(3);
        if (variant > 0) n.step(variant == 2);
        n.negative = r.below(4) == 0;
        readers.add(n, r);
    }
    readers.finish(200000);
    EXPECT_GT(readers.largest_for_infinity, 10000);
}

}  // namespace real_texts_test
