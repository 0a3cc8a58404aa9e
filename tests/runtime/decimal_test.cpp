// The conversions between doubles and decimal: digits of doubles and values of decimal texts
// against std::to_chars and std::from_chars (both exact), at the hard cases (ties, the
// subnormal boundary, the ends of the range, long mantissas) and over seeded random sweeps.
#include "runtime/decimal.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "support/row_names.h"

namespace decimal_test {

namespace dec = rt::decimal;

std::uint64_t bits_of(double v) { return std::bit_cast<std::uint64_t>(v); }
std::uint32_t bits_of(float v) { return std::bit_cast<std::uint32_t>(v); }

double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }

// A finite positive double with random bits: every binade, subnormals included.
double random_double(std::mt19937_64& random) {
    for (;;) {
        const double x = from_bits(random() & 0x7FFFFFFFFFFFFFFFull);
        if (std::isfinite(x) && x > 0) return x;
    }
}

// ---- binary to decimal -------------------------------------------------------------------

// The first P significant digits of ax by std::to_chars, and the exponent of the first.
std::string reference_digits(double ax, int P, int& exp10) {
    char text[1024];
    const auto r = std::to_chars(text, text + sizeof text, ax, std::chars_format::scientific, P - 1);
    const std::string_view s(text, static_cast<std::size_t>(r.ptr - text));
    const std::size_t e = s.find('e');
    std::string digits;
    for (char c : s.substr(0, e))
        if (c != '.') digits += c;
    exp10 = std::stoi(std::string(s.substr(e + 1)));
    return digits;
}

// The digits of round(ax × 10^q) for q >= 0 by std::to_chars, without leading zeros.
std::string reference_rounded(double ax, int q) {
    std::vector<char> text(400 + static_cast<std::size_t>(q));
    const auto r = std::to_chars(text.data(), text.data() + text.size(), ax, std::chars_format::fixed, q);
    std::string digits;
    for (const char* p = text.data(); p != r.ptr; ++p)
        if (*p != '.' && (!digits.empty() || *p != '0')) digits += *p;
    return digits;
}

void expect_significant(double ax, int P) {
    int want_exp = 0;
    const std::string want = reference_digits(ax, P, want_exp);
    std::string conv;
    std::vector<char> got(static_cast<std::size_t>(P) + 24);
    const int got_exp = dec::significant_digits(ax, P, got.data(), conv);
    EXPECT_EQ(std::string(got.data(), static_cast<std::size_t>(P)), want) << ax << " P=" << P;
    EXPECT_EQ(got_exp, want_exp) << ax << " P=" << P;
    if (P <= 17) {
        std::uint64_t n;
        int e;
        if (dec::leading_digits(ax, P, n, e)) {
            EXPECT_EQ(std::to_string(n), want) << ax << " P=" << P;
            EXPECT_EQ(e, want_exp) << ax << " P=" << P;
        }
    }
}

void expect_rounded(double ax, int q) {
    const std::string want = reference_rounded(ax, q);
    dec::DigitBuffer buffer;
    EXPECT_EQ(dec::rounded_digits(ax, q, buffer), want) << ax << " q=" << q;
    std::uint64_t n;
    if (dec::round_scaled(ax, q, n)) {
        EXPECT_EQ(n == 0 ? std::string() : std::to_string(n), want) << ax << " q=" << q;
    }
}

TEST(DecimalLog10Pow2, ExactForEveryExponentItIsUsedFor) {
    for (int e = -1650; e <= 1650; ++e) {
        const long double exact = static_cast<long double>(e) * std::log10(2.0L);
        ASSERT_EQ(dec::log10_pow2(e), static_cast<int>(std::floor(exact))) << e;
    }
}

TEST(DecimalExponent, AtAndBesidePowersOfTen) {
    for (int k = -323; k <= 308; ++k) {
        const std::string text = "1e" + std::to_string(k);
        double p = 0;
        std::from_chars(text.data(), text.data() + text.size(), p);
        for (double x : {std::nextafter(p, 0.0), p, std::nextafter(p, HUGE_VAL)}) {
            if (!(x > 0) || !std::isfinite(x)) continue;
            int want = 0;
            reference_digits(x, 800, want);  // exact: no rounding up into the next power
            EXPECT_EQ(dec::decimal_exponent(x), want) << x;
        }
    }
    EXPECT_EQ(dec::decimal_exponent(DBL_MAX), 308);
    EXPECT_EQ(dec::decimal_exponent(DBL_TRUE_MIN), -324);
}

struct DigitsCase {
    double x;
    int P;
    const char* digits;
    int exp10;
};

class SignificantDigits : public testing::TestWithParam<DigitsCase> {};

TEST_P(SignificantDigits, AsStated) {
    const DigitsCase& c = GetParam();
    std::string conv;
    char out[64];
    EXPECT_EQ(dec::significant_digits(c.x, c.P, out, conv), c.exp10);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(c.P)), c.digits);
    expect_significant(c.x, c.P);
}

// Exact ties go to the even digit; values just off a tie go their own way.
INSTANTIATE_TEST_SUITE_P(
    HardCases, SignificantDigits,
    testing::Values(DigitsCase{0.5, 1, "5", -1}, DigitsCase{2.5, 1, "2", 0}, DigitsCase{3.5, 1, "4", 0},
                    DigitsCase{1.25, 2, "12", 0}, DigitsCase{1.375, 3, "138", 0}, DigitsCase{0.125, 2, "12", -1},
                    DigitsCase{9.5, 1, "1", 1}, DigitsCase{99.5, 2, "10", 2},
                    DigitsCase{0.3, 17, "29999999999999999", -1}, DigitsCase{0.1, 17, "10000000000000001", -1},
                    DigitsCase{9007199254740993.0, 16, "9007199254740992", 15},
                    DigitsCase{1e23, 17, "99999999999999992", 22}, DigitsCase{1e23, 15, "100000000000000", 23},
                    DigitsCase{DBL_MAX, 17, "17976931348623157", 308},
                    DigitsCase{DBL_MIN, 17, "22250738585072014", -308}, DigitsCase{DBL_TRUE_MIN, 2, "49", -324},
                    DigitsCase{DBL_TRUE_MIN, 1, "5", -324},
                    DigitsCase{0x0.fffffffffffffp-1022, 17, "22250738585072009", -308},
                    DigitsCase{5e-324 * 3, 1, "1", -323}, DigitsCase{0.1, 30, "100000000000000005551115123126", -1},
                    DigitsCase{1152921504606846976.0, 19, "1152921504606846976", 18}));

TEST(SignificantDigitsSweep, EveryPrecisionAgainstToChars) {
    std::mt19937_64 random(20240611);
    for (int i = 0; i < 20000; ++i) {
        const double x = random_double(random);
        expect_significant(x, 1 + static_cast<int>(random() % 17));
    }
    for (int i = 0; i < 500; ++i) expect_significant(random_double(random), 18 + static_cast<int>(random() % 40));
}

// Values with few digits, whose rounding often lands on or near a tie.
TEST(SignificantDigitsSweep, ShortDecimalsAndTies) {
    std::mt19937_64 random(77);
    for (int i = 0; i < 20000; ++i) {
        const int digits = 1 + static_cast<int>(random() % 6);
        const std::uint64_t n = random() % dec::POW10_U64[digits];
        const int k = static_cast<int>(random() % 9) - 4;
        const double x = static_cast<double>(n) * std::ldexp(1.0, k) + 0.0;
        if (x == 0) continue;
        expect_significant(x, 1 + static_cast<int>(random() % 8));
    }
}

struct RoundedCase {
    double x;
    int q;
    const char* digits;
};

class RoundedDigits : public testing::TestWithParam<RoundedCase> {};

TEST_P(RoundedDigits, AsStated) {
    const RoundedCase& c = GetParam();
    dec::DigitBuffer buffer;
    EXPECT_EQ(dec::rounded_digits(c.x, c.q, buffer), c.digits);
}

INSTANTIATE_TEST_SUITE_P(HardCases, RoundedDigits,
                         testing::Values(RoundedCase{0.0, 3, ""}, RoundedCase{0.5, 0, ""}, RoundedCase{1.5, 0, "2"},
                                         RoundedCase{2.5, 0, "2"}, RoundedCase{0.125, 2, "12"},
                                         RoundedCase{0.375, 2, "38"}, RoundedCase{1250.0, -2, "12"},
                                         RoundedCase{1350.0, -2, "14"}, RoundedCase{1251.0, -2, "13"},
                                         RoundedCase{50.0, -2, ""}, RoundedCase{51.0, -2, "1"},
                                         RoundedCase{0.049, 1, ""}, RoundedCase{0.05, 1, "1"},
                                         RoundedCase{1e22, 0, "10000000000000000000000"},
                                         RoundedCase{DBL_TRUE_MIN, 324, "5"}, RoundedCase{DBL_TRUE_MIN, 323, ""},
                                         RoundedCase{123456789012345678.0, -5, "1234567890123"},
                                         RoundedCase{0.1, 40, "1000000000000000055511151231257827021182"}));

TEST(RoundedDigitsSweep, AgainstToChars) {
    std::mt19937_64 random(4242);
    for (int i = 0; i < 20000; ++i) {
        // magnitudes from 10^-30 to 10^30, decimals from 0 to 40
        const double x = std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 200) - 153);
        expect_rounded(x, static_cast<int>(random() % 41));
    }
    for (int i = 0; i < 2000; ++i) expect_rounded(random_double(random), static_cast<int>(random() % 340));
}

// ---- decimal to binary -------------------------------------------------------------------

// The largest double written to 16 significant digits, which reads back as the largest
// double though its value lies past it.
constexpr long double kLargestTo16Digits = 1.797693134862316e308L;

// The value of a decimal text by std::from_chars: out of range, an infinity or zero, save
// that a double up to the largest double written to 16 significant digits is the largest
// double (told apart in long double precision, fine enough for every text given here).
template <class F>
F reference_value(const std::string& text) {
    F v{};
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
        long double wide = 0;  // which side: the range of a long double takes every text here
        std::from_chars(text.data(), text.data() + text.size(), wide);
        v = std::fabs(wide) > 1 ? std::numeric_limits<F>::infinity() : F(0);
        if (std::is_same_v<F, double> && std::fabs(wide) > 1 && std::fabs(wide) <= kLargestTo16Digits)
            v = std::numeric_limits<F>::max();
        if (text[0] == '-') v = -v;
    }
    return v;
}

template <class F>
F read(const std::string& text) {
    std::string scratch;
    const dec::DecimalText t = dec::scan(text.data(), text.data() + text.size());
    EXPECT_TRUE(t.is_number()) << text;
    EXPECT_EQ(t.end, text.data() + text.size()) << text;
    return dec::value_of<F>(t, 0, scratch);
}

template <class F>
void expect_read(const std::string& text) {
    EXPECT_EQ(bits_of(read<F>(text)), bits_of(reference_value<F>(text))) << text;
}

class ReadHardCase : public testing::TestWithParam<const char*> {};

TEST_P(ReadHardCase, AsFromChars) {
    expect_read<double>(GetParam());
    expect_read<float>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(HalfwayAndBoundaries, ReadHardCase,
                         testing::Values(
                             // ties between doubles, and a hair either side of them
                             "9007199254740993", "9007199254740995", "9007199254740993.0000000000000001",
                             "9007199254740992.9999999999", "1.00000000000000011102230246251565404236316680908203125",
                             "1.00000000000000011102230246251565404236316680908203124",
                             "1.00000000000000011102230246251565404236316680908203126", "0.1", "0.3", "2.5",
                             // single reals: ties at 2^24 + 1
                             "16777217", "16777219", "16777217.000001", "3.4028235e38", "3.4028236e38",
                             "1.17549435e-38",
                             // the largest double and the edge of infinity
                             "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308",
                             "179769313486231580793728971405301e276", "1e309",
                             // the smallest normal, the subnormals and the edge of zero
                             "2.2250738585072014e-308", "2.2250738585072011e-308", "2.2250738585072009e-308",
                             "4.9406564584124654e-324", "2.4703282292062327e-324", "2.4703282292062328e-324", "1e-320",
                             "1e-400",
                             // 17, 19 and 20 digits, and long mantissas
                             "12345678901234567", "1234567890123456789", "12345678901234567890", "18446744073709551615",
                             "18446744073709551616", "0.000000000000000000000000000000123456789012345678901234567890",
                             "123456789012345678901234567890123456789012345678901234567890e-40",
                             // Clinger's range and just past it
                             "9007199254740992e22", "9007199254740993e22", "1e22", "1e23", "123e-22", "123e-23"));

// The largest double written to 16 significant digits, in its spellings, and the values
// between it and the largest double read as the largest double; anything larger is still
// too large.
struct LargestCase {
    const char* text;
    bool largest;  // else infinite
};

void PrintTo(const LargestCase& c, std::ostream* os) { *os << c.text; }

class ReadLargest : public testing::TestWithParam<LargestCase> {};

TEST_P(ReadLargest, SixteenDigitsOfTheLargestDouble) {
    const LargestCase& c = GetParam();
    const double magnitude = c.largest ? DBL_MAX : HUGE_VAL;
    const double want = c.text[0] == '-' ? -magnitude : magnitude;
    EXPECT_EQ(bits_of(read<double>(c.text)), bits_of(want)) << c.text;
    // A single real overflows all the same.
    EXPECT_EQ(read<float>(c.text), c.text[0] == '-' ? -HUGE_VALF : HUGE_VALF) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReadLargest,
    testing::Values(
        LargestCase{"0.1797693134862316E+309", true}, LargestCase{"1.797693134862316e308", true},
        LargestCase{"1797693134862316D293", true}, LargestCase{"0.1797693134862316d309", true},
        LargestCase{"+000.1797693134862316E309", true}, LargestCase{"17976931348623160000e289", true},
        LargestCase{"-0.1797693134862316E+309", true}, LargestCase{"1.7976931348623159e308", true},
        // halfway between the largest double and 2^1024, exactly
        LargestCase{
            "1797693134862315807937289714053034150799341327100378269361737789804449682927647509466490179775872070"
            "9633028641669288791094655554785194040263065748867150582068190890200070838367627385484581771153176447"
            "5730270069855571366959622842914819860834936475292719074168444365510704342711559699508093042880177904"
            "174497792",
            true},
        LargestCase{"1.7976931348623160000000000000000001e308", false}, LargestCase{"0.1797693134862317E+309", false},
        LargestCase{"1.797693134862316e309", false}, LargestCase{"-1.8e308", false}, LargestCase{"1e309", false}),
    [](const auto& info) { return library_testing::row_name(info.index, info.param.text); });

// The value counts, with the scale that the formatted reader adds to the exponent.
TEST(ReadLargestScaled, ScaleCountsInTheValue) {
    const std::string text = "1797693134862316";
    const dec::DecimalText t = dec::scan(text.data(), text.data() + text.size());
    std::string scratch;
    EXPECT_EQ(dec::value_of<double>(t, 293, scratch), DBL_MAX);
    EXPECT_EQ(dec::value_of<double>(t, 294, scratch), HUGE_VAL);
}

TEST(ReadSweep, RandomDecimalsAgainstFromChars) {
    std::mt19937_64 random(99991);
    for (int i = 0; i < 40000; ++i) {
        const int digits = 1 + static_cast<int>(random() % (i % 4 == 0 ? 40 : 19));
        std::string text = random() % 2 ? "-" : "";
        for (int k = 0; k < digits; ++k) text += static_cast<char>('0' + random() % 10);
        text += 'e' + std::to_string(static_cast<int>(random() % 700) - 350);
        expect_read<double>(text);
        if (i % 4 == 1) expect_read<float>(text);
    }
}

// Every double written with 17 significant digits (and with the shortest digits) reads back
// as itself.
TEST(ReadSweep, RoundTripsOfDoubles) {
    std::mt19937_64 random(31337);
    std::string conv;
    for (int i = 0; i < 20000; ++i) {
        const double x = random_double(random);
        char digits[32];
        const int e = dec::significant_digits(x, 17, digits, conv);
        const std::string text = std::string(digits, 17) + "e" + std::to_string(e - 16);
        EXPECT_EQ(bits_of(read<double>(text)), bits_of(x)) << text;
        char shortest[40];
        const auto r = std::to_chars(shortest, shortest + sizeof shortest, x);
        EXPECT_EQ(bits_of(read<double>(std::string(shortest, r.ptr))), bits_of(x)) << std::string(shortest, r.ptr);
    }
}

// Halfway points between neighbouring doubles, written exactly, round to the even one.
TEST(ReadSweep, ExactHalfwayPointsRoundToEven) {
    std::mt19937_64 random(5);
    std::string conv;
    for (int i = 0; i < 2000; ++i) {
        const double a = random_double(random);
        const double b = std::nextafter(a, HUGE_VAL);
        if (!std::isfinite(b)) continue;
        // (a + b) / 2 exactly: a's digits and b's added in long decimal form
        char ta[1500], tb[1500];
        const auto ra = std::to_chars(ta, ta + sizeof ta, a, std::chars_format::fixed, 1080);
        const auto rb = std::to_chars(tb, tb + sizeof tb, b, std::chars_format::fixed, 1080);
        const std::size_t n = static_cast<std::size_t>(ra.ptr - ta);
        if (rb.ptr - tb != ra.ptr - ta) continue;  // b has one integer digit more
        std::string sum(n + 1, '0');               // a + b, digit by digit, one place more in front
        int carry = 0;
        for (std::size_t k = n; k-- > 0;) {
            if (ta[k] == '.') {
                sum[k + 1] = '.';
                continue;
            }
            const int d = (ta[k] - '0') + (tb[k] - '0') + carry;
            sum[k + 1] = static_cast<char>('0' + d % 10);
            carry = d / 10;
        }
        sum[0] = static_cast<char>('0' + carry);
        // halved: a + b has a 0 in its last place (1080 decimals exceed those of a double)
        std::string half(sum.size(), '0');
        int rest = 0;
        for (std::size_t k = 0; k < sum.size(); ++k) {
            if (sum[k] == '.') {
                half[k] = '.';
                continue;
            }
            const int d = rest * 10 + (sum[k] - '0');
            half[k] = static_cast<char>('0' + d / 2);
            rest = d % 2;
        }
        ASSERT_EQ(rest, 0);
        const double want = (bits_of(a) & 1) == 0 ? a : b;
        EXPECT_EQ(bits_of(read<double>(half)), bits_of(want)) << a;
    }
}

TEST(ToDoubles, ConvertsUntilTheFirstItLeavesOpen) {
    // 2^53 + 1 is a tie the product cannot settle
    const std::array<dec::Decimal, 5> in = {dec::Decimal{15, -1, false}, dec::Decimal{0, 0, true},
                                            dec::Decimal{17976931348623157ull, 292, false},
                                            dec::Decimal{9007199254740993ull, 0, false}, dec::Decimal{1, 0, false}};
    std::array<double, 5> out{};
    ASSERT_EQ(dec::to_doubles(in.data(), 5, out.data()), 3u);
    EXPECT_EQ(out[0], 1.5);
    EXPECT_EQ(bits_of(out[1]), bits_of(-0.0));
    EXPECT_EQ(out[2], DBL_MAX);
    double single = 0;
    EXPECT_FALSE(dec::to_binary(in[3], single));
    EXPECT_FALSE(dec::to_binary(dec::Decimal{1, -320, false}, single));  // subnormal: not taken
    float f = 0;
    ASSERT_TRUE(dec::to_binary(dec::Decimal{123456789, -4, true}, f));
    EXPECT_EQ(bits_of(f), bits_of(-12345.6789f));
}

// ---- scanning ----------------------------------------------------------------------------

struct ScanCase {
    const char* text;
    bool number;  // is_number()
    int end;      // where the scan stops
    long long digits;
    long long exponent;
    bool exact;
};

class Scan : public testing::TestWithParam<ScanCase> {};

TEST_P(Scan, StopsAndCountsAsStated) {
    const ScanCase& c = GetParam();
    const std::string_view text = c.text;
    const dec::DecimalText t = dec::scan(text.data(), text.data() + text.size());
    EXPECT_EQ(t.is_number(), c.number);
    EXPECT_EQ(t.end - text.data(), c.end);
    EXPECT_EQ(t.digits, c.digits);
    EXPECT_EQ(t.exponent, c.exponent);
    EXPECT_EQ(t.exact, c.exact);
}

INSTANTIATE_TEST_SUITE_P(
    Grammar, Scan,
    testing::Values(ScanCase{"1.5e+3x", true, 6, 2, 3, true}, ScanCase{"-.5D-02", true, 7, 1, -2, true},
                    ScanCase{"+7q5", true, 4, 1, 5, true}, ScanCase{"1.5-3", true, 5, 2, -3, true},
                    ScanCase{"1.5e", false, 4, 2, 0, true}, ScanCase{"1.5e+", false, 5, 2, 0, true},
                    ScanCase{"1.5x", true, 3, 2, 0, true}, ScanCase{"1.2.3", true, 3, 2, 0, true},
                    ScanCase{".", false, 1, 0, 0, true}, ScanCase{"E5", false, 2, 0, 5, true},
                    ScanCase{"", false, 0, 0, 0, true}, ScanCase{"1e99999999999", true, 13, 1, 9999999999, true},
                    ScanCase{"12345678901234567890", true, 20, 20, 0, false},
                    ScanCase{"0000000000000000000000001.5", true, 27, 26, 0, true},
                    ScanCase{"0.000000000000000000001234567890123456789", true, 41, 40, 0, true},
                    ScanCase{"0.0000000000000000000012345678901234567891", true, 42, 41, 0, false}));

// ---- cutting a number text ---------------------------------------------------------------

struct CutCase {
    const char* text;
    std::size_t length;
    bool kept;  // cut_keeps_value
};

class CutNumberText : public testing::TestWithParam<CutCase> {};

TEST_P(CutNumberText, KeptOnlyWhereItKeepsTheValue) {
    const CutCase& c = GetParam();
    EXPECT_EQ(dec::cut_keeps_value(c.text, c.length), c.kept) << c.text << " cut at " << c.length;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CutNumberText,
    testing::Values(
        // Nothing cut: whatever the text, at the length limit too.
        CutCase{"1.2345678901234", 15, true}, CutCase{"0.00000000012345E-3", 19, true}, CutCase{"", 0, true},
        CutCase{"name", 15, true}, CutCase{"000000000012.75", 15, true}, CutCase{"0.0000000000001", 15, true},
        CutCase{"0000000000000000000001.25", 25, true},
        // Only digits of the fraction cut, the value kept to a relative change below 10^-9.
        CutCase{"1.23456789012345678", 15, true}, CutCase{"-1.2345678901234", 15, true},
        CutCase{"+12.345678901234567", 15, true}, CutCase{".12345678901234567", 15, true},
        CutCase{"-.12345678901234567", 15, true}, CutCase{"3.14159265358979323846264338", 25, true},
        CutCase{"1.000000000000000000000000", 25, true}, CutCase{"1.50", 3, true},
        CutCase{"0.00012345678901234", 15, true}, CutCase{"0000012.34567890123", 15, true},
        CutCase{"0.000012345678901234567890123", 25, true}, CutCase{"12345.000000000000000000000001", 25, true},
        // Only zeros cut: no change, after few significant digits or from a zero.
        CutCase{"0.00000000000010000", 15, true}, CutCase{"0.000000000000000000", 15, true},
        CutCase{"-0.00000000000000000", 15, true}, CutCase{"2.50000000000000000", 15, true},
        // Ten significant digits kept: the change stays below 10^-9 whatever is cut.
        CutCase{"0.000100000000099999", 15, true}, CutCase{"0.000999999999999999", 15, true},
        // Nine kept: a change just below 10^-9 (1 / 1000000001) is kept, 10^-9 or more refused.
        CutCase{"0.00001000000001", 15, true}, CutCase{"0.0000100000000099999", 15, true},
        CutCase{"0.000010000000010000001", 15, false}, CutCase{"0.00001000000002", 15, false},
        CutCase{"0.0000123456789999", 15, false},
        // The point with the whole fraction, or after it, from a number that keeps its
        // integer digits.
        CutCase{"12345678901234.56", 15, true}, CutCase{"123456789012345.6", 15, true},
        CutCase{"123456789012345.", 15, true}, CutCase{"-12345678901234.", 15, true},
        CutCase{"0.1234567890123456789012345678901234567890123456789", 15, true},
        CutCase{"1234567890123456789012345.5", 25, true}, CutCase{"123456789012345678901234.56", 25, true},
        // Most of the value cut off: leading zeros, a small value without an exponent, or
        // few integer digits before the point.
        CutCase{"1.5", 1, false}, CutCase{"123.456", 3, false}, CutCase{"0.00000000000012345", 15, false},
        CutCase{"0.000000000001234", 15, false}, CutCase{"-0000000000001.5", 15, false},
        CutCase{"00000000000012.75", 15, false}, CutCase{"0000000000000000000000001.5", 25, false},
        CutCase{"000000000000000000000002.75", 25, false}, CutCase{"0.0000000000000000000000123", 25, false},
        CutCase{"0.0000000000000000000001234", 25, false},
        // An exponent, or part of one, cut off.
        CutCase{"0.00000000012345E-3", 15, false}, CutCase{"1.50000000E+0001", 15, false},
        CutCase{"1.5000000000000E", 15, false}, CutCase{"1.50000000000000D0", 15, false},
        CutCase{"1.50000000000000-3", 15, false}, CutCase{"1.5E+1234567890123", 15, false},
        CutCase{"1.2345678901234e5", 15, false},
        // Every significant digit cut off: the number would be cut to zero.
        CutCase{"0.0000000000000000000000012345", 25, false}, CutCase{"-0.000000000000012345", 15, false},
        // Integer digits or the sign cut off, or digits left without a point.
        CutCase{"123456789012345678", 15, false}, CutCase{"1234567890123456.5", 15, false}, CutCase{"-1", 0, false},
        CutCase{"-.5", 2, false}, CutCase{"1.5", 0, false}, CutCase{"123456789012345..6", 15, false},
        // What is kept or cut is no plain decimal number.
        CutCase{"1.2345678901234x5", 15, false}, CutCase{"abcdefghijklmnopq", 15, false},
        CutCase{"1.2.345678901234567", 15, false}, CutCase{"1.23456789012345 7", 15, false},
        CutCase{"--1.234567890123456", 15, false}, CutCase{"Infinity0000000000", 15, false}));

// Against the relative change of the values themselves, where doubles decide it: for random
// digit strings cut at random places, the cut is kept exactly when |whole - kept| / |whole|,
// worked out in long double on values far from the boundary, is below 10^-9.
TEST(CutNumberText, AgreesWithTheRelativeChangeOfTheValues) {
    std::mt19937_64 random(20240611);
    int decided = 0;
    for (int n = 0; n < 200000; ++n) {
        const int integer_digits = static_cast<int>(random() % 4);
        const int fraction_digits = 1 + static_cast<int>(random() % 20);
        const int leading_zeros = static_cast<int>(random() % 8);
        std::string text(static_cast<std::size_t>(integer_digits), '0');
        for (char& c : text) c = static_cast<char>('0' + random() % 10);
        text += '.';
        text.append(static_cast<std::size_t>(leading_zeros), '0');
        for (int k = leading_zeros; k < fraction_digits + leading_zeros; ++k)
            text += static_cast<char>('0' + random() % 10);
        const std::size_t point = static_cast<std::size_t>(integer_digits);
        const std::size_t length = point + 2 + random() % (text.size() - point - 1);
        if (length >= text.size()) continue;
        const long double whole = std::strtold(text.c_str(), nullptr);
        const long double kept = std::strtold(text.substr(0, length).c_str(), nullptr);
        if (whole == 0) continue;
        const long double change = (whole - kept) / whole;
        if (std::fabs(change - 1e-9L) < 1e-15L) continue;  // too close for long double to tell
        ++decided;
        EXPECT_EQ(dec::cut_keeps_value(text, length), change < 1e-9L) << text << " cut at " << length;
    }
    EXPECT_GT(decided, 100000);
}

TEST(ValueOf, ScaleMovesTheDecimalPoint) {
    const std::string text = "12345";
    const dec::DecimalText t = dec::scan(text.data(), text.data() + text.size());
    std::string scratch;
    EXPECT_EQ(dec::value_of<double>(t, -2, scratch), 123.45);
    EXPECT_EQ(dec::value_of<double>(t, 400, scratch), HUGE_VAL);
    EXPECT_EQ(dec::value_of<double>(t, -400, scratch), 0.0);
    const std::string none = "-.E5";
    const dec::DecimalText z = dec::scan(none.data(), none.data() + none.size());
    EXPECT_EQ(bits_of(dec::value_of<double>(z, 0, scratch)), bits_of(-0.0));
}

TEST(Pow10Double, ExactPowersAndOnceRoundedInverses) {
    for (int k = 0; k <= 22; ++k) {
        EXPECT_EQ(dec::pow10_double(k), std::stod("1e" + std::to_string(k)));
        EXPECT_EQ(dec::pow10_double(-k), 1.0 / std::stod("1e" + std::to_string(k)));
    }
    EXPECT_EQ(dec::pow10_double(30), std::pow(10.0, 30));
}

}  // namespace decimal_test
