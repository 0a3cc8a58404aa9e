/*
 * Checks the routines that turn numbers into text. UTL_WRTSIG fits a value into NW columns and
 * gives back an error code and XOUT, the value its text stands for. UTL_D2A, UTL_R2A and UTL_I2A
 * write double, single and integer values into a fixed text, and fill the room with '#' when a
 * value does not fit. Worked examples and a golden table from test data drive UTL_WRTSIG, and
 * smaller tables drive the others. Each target text starts with junk, so comparing it whole
 * against the blank-padded expected text shows it was fully overwritten.
 */
#include "utilities/numtext.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/stop.h"
#include "runtime/units.h"
#include "support/library_test.h"
#include "support/row_names.h"
#include "utilities/messages.h"

namespace numtext_test {

using library_testing::row_name;

class NumText : public library_testing::LibraryTest {};

// As the cases show, PRECPR 0 is single precision, 1 is double with E and 2 is double with D. IERR
// 1 and 2 mark exponents outside the single and double ranges, and 3 a value that does not fit.
struct SigCase {
    const char* name;
    double x;
    int nw;
    int precpr;
    int flag;
    std::string string;  // the whole result text, of length NW+1 unless `length` says otherwise
    double xout;
    int ierr;
    // Zero means the text gets NW+1 columns; the extra column is room for a decimal point. The
    // zero case given only 1 column shows that without it even "0" does not fit.
    std::size_t length = 0;
};

// The scale factor is the number of digits before the point: 1.5E10 in 6 gives 15.0E9. XOUT is the
// text's value, not X, so 1.23456789E12 in 10 gives 1234.568E9 and XOUT 1.234568E12. FLAG 1 lets
// the point be dropped, as in 150E8 and 12345. With FLAG 0, 12345.4 needs the point and falls back
// to 1.2E4, which reads back as 12000.
const SigCase kNumTextWorkedExamples[] = {
    {"6A with scale factor 2 and exponent 9", 1.5e10, 6, 1, 0, "15.0E9", 1.5e10, 0},
    {"6B with three mantissa digits", 1.5e10, 5, 1, 1, "150E8", 1.5e10, 0},
    {"the letter D", 1.5e10, 6, 2, 0, "15.0D9", 1.5e10, 0},
    {"fixed point with six decimals", 123.456, 10, 1, 0, "123.456000", 123.456, 0},
    {"three leading zeros give the exponent form", 0.000123, 8, 1, 0, "1.230E-4", 0.000123, 0},
    {"zero in 3", 0.0, 3, 1, 0, "0.0", 0.0, 0},
    {"zero in 1 fits with room for the point", 0.0, 1, 1, 1, "0", 0.0, 0},
    {"zero in 1 without that room does not fit", 0.0, 1, 1, 1, " ", 0.0, 3, 1},
    {"scale factor 4, seven digits", 1.23456789e12, 10, 1, 0, "1234.568E9", 1.234568e12, 0},
    {"no leading zero when the field is full", 0.5, 8, 1, 0, ".5000000", 0.5, 0},
    {"rounded up to two leading zeros", 0.0009999999, 6, 1, 0, ".00100", 0.001, 0},
    {"three leading zeros in 6", 0.0001, 6, 1, 0, "1.0E-4", 0.0001, 0},
    {"integer text, the point blanked", 12345.4, 5, 1, 1, "12345", 12345.0, 0},
    {"the same value needing the point", 12345.4, 5, 1, 0, "1.2E4", 12000.0, 0},
    {"single precision exponent range", 2.0e39, 10, 0, 0, "", 0.0, 1},
    // 1.0E39 in double precision is 9.999999999999999E+038 to 16 digits: exponent 38.
    {"the exponent is taken after rounding to 16 digits", 1.0e39, 10, 0, 0, "1.00000E39", 1.0e39, 0},
    {"double precision exponent range", 1.0e276, 10, 1, 0, "", 0.0, 2},
    {"XOUT is the value of the text", 1.0 / 3.0, 6, 1, 0, ".33333", 0.33333, 0},
    {"22 characters hold the full form", 1.5, 22, 1, 0, "1.500000000000000E+000", 1.5, 0},
    {"also with FLAG 1", 1.5, 22, 1, 1, "1.500000000000000E+000", 1.5, 0},
    {"single precision full form", -2.5, 14, 0, 0, "-2.5000000E+00", -2.5, 0},
    {"a carry to exponent 10 is absorbed", 9.99999999e9, 5, 1, 0, "10.E9", 1.0e10, 0},
    {"zero-mantissa form for exponent -10", 1.2345e-10, 8, 1, 0, ".1234E-9", 1.234e-10, 0},
    {"an invalid PRECPR is double precision in fixed point", 123.456, 10, 7, 0, "123.456000", 123.456, 0},
    {"a fixed-point text needing a fourth decimal column", 0.01, 2, 1, 0, ".0", 0.0, 3},
};

class NumTextWorkedExamples : public NumText, public ::testing::WithParamInterface<SigCase> {};

TEST_P(NumTextWorkedExamples, WorkedExamples) {
    const SigCase& c = GetParam();
    SCOPED_TRACE(c.name);
    const std::size_t length = c.length ? c.length : static_cast<std::size_t>(c.nw + 1);
    rt::FixedText string(length, "garbage");
    // IERR starts at -99, which no case expects, so a call that leaves it unset fails.
    int ierr = -99;
    double xout = 0.0;
    UTL_WRTSIG(ierr, c.x, string, c.nw, c.precpr, xout, c.flag);
    EXPECT_EQ(ierr, c.ierr);
    EXPECT_EQ(string.str(), rt::padded(c.string, length));
    EXPECT_EQ(xout, c.xout);
    EXPECT_EQ(screen, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, NumTextWorkedExamples, ::testing::ValuesIn(kNumTextWorkedExamples),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

// NaN and both infinities, in single and double precision, give IERR 3 and a blank text, and leave
// XOUT untouched.
TEST_F(NumText, NonFiniteValuesDoNotFit) {
    const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    for (double x : values) {
        for (int precpr : {0, 1}) {
            SCOPED_TRACE(std::to_string(x) + " precpr " + std::to_string(precpr));
            rt::FixedText string(30, "garbage");
            int ierr = 0;
            double xout = 7.0;
            UTL_WRTSIG(ierr, x, string, 23, precpr, xout, 0);
            EXPECT_EQ(ierr, 3);
            EXPECT_TRUE(string.is_blank());
            EXPECT_EQ(xout, 7.0);
        }
    }
}

// An invalid PRECPR passes in fixed point, as the worked example with 7 shows. But 1.5E10 in 6
// needs the exponent form, and there the call stops with a programmer-error line on the screen.
TEST_F(NumText, InvalidPrecisionStopsInTheExponentForm) {
    rt::FixedText string(10);
    int ierr = 0;
    double xout = 0;
    int status = -1;
    try {
        UTL_WRTSIG(ierr, 1.5e10, string, 6, 3, xout, 0);
    } catch (const rt::StopRequest& s) {
        status = s.status;
    }
    EXPECT_EQ(status, rt::EXIT_ERROR);
    EXPECT_EQ(screen, " Programmer ERROR in UTL_WRTSIG--PRECPR must be 0, 1, or 2\n");
}

// One line of the golden table: XBITS NW PRECPR FLAG IERR [STRING] XOUTBITS.
struct GoldenCase {
    std::string line;
    double x = 0;
    int nw = 0, precpr = 0, flag = 0, ierr = 0;
    std::string string;
    double xout = 0;
};

// Reads 16 hex digits as the bit pattern of a double, so values pass through the table without
// decimal rounding.
double from_bits(const std::string& hex) { return std::bit_cast<double>(std::stoull(hex, nullptr, 16)); }

// Each line holds 16 hex digits of X, then blank-separated NW, PRECPR, FLAG and IERR, then the
// text in brackets, one separator and 16 hex digits of XOUT. An unreadable file gives an empty
// vector.
std::vector<GoldenCase> read_golden(const std::string& path) {
    std::vector<GoldenCase> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        GoldenCase c;
        c.line = line;
        const std::size_t open = line.find('[');
        // The text runs from the first '[' to the last ']', so it may itself hold brackets. A line
        // without both brackets, or with nothing after ']', is skipped.
        const std::size_t close = line.rfind(']');
        if (open == std::string::npos || close == std::string::npos || close + 2 > line.size()) continue;
        c.x = from_bits(line.substr(0, 16));
        std::istringstream fields(line.substr(16, open - 16));
        fields >> c.nw >> c.precpr >> c.flag >> c.ierr;
        c.string = line.substr(open + 1, close - open - 1);
        c.xout = from_bits(line.substr(close + 2, 16));
        out.push_back(c);
    }
    return out;
}

// The reference processor's texts for values, rooms, precisions and flags that reach every
// form and branch (tools/fixtures/number_text.f90).
TEST_F(NumText, GoldenTable) {
    const std::vector<GoldenCase> cases = read_golden(std::string(SUITE_TEST_DATA) + "/utilities/number_text.txt");
    // A missing file yields no cases, so this bound keeps the loop from passing on nothing.
    ASSERT_GT(cases.size(), 2000u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        rt::FixedText string(30, "?");
        int ierr = -99;
        double xout = 0.0;
        UTL_WRTSIG(ierr, c.x, string, c.nw, c.precpr, xout, c.flag);
        EXPECT_EQ(ierr, c.ierr);
        EXPECT_EQ(string.cols(1, static_cast<std::size_t>(c.nw) + 1), c.string);
        // XOUT is compared bit for bit, so -0 in place of +0, or any difference in the last bit,
        // fails.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(xout), std::bit_cast<std::uint64_t>(c.xout));
    }
}

// ---- message texts ----

struct TextCase {
    const char* name;
    double x;
    std::size_t length;
    // Unset, the room is the text length; a value limits the room, and 0 leaves the text blank.
    std::optional<int> nmax;
    std::string expected;
};

// The '#' fill covers exactly the room: 10 columns for 1.0E-300, 2 for -1.5, and 3 for infinity
// when NMAX is 3 in an 8-column text.
const TextCase kNumTextDouble[] = {
    {"full form in 29 columns at most", 1.5, 40, std::nullopt, "1.500000000000000E+000"},
    {"fixed point", 123.456, 10, std::nullopt, "123.456000"},
    {"NMAX limits the room", 123.456, 10, 6, "123.46"},
    {"negative below 1", -0.5, 8, std::nullopt, "-.500000"},
    {"compressed exponent", 1.5e10, 6, std::nullopt, "15.0E9"},
    {"exponent out of range fills with #", 1.0e-300, 10, std::nullopt, "##########"},
    {"too little room fills with #", -1.5, 2, std::nullopt, "##"},
    {"NaN fills with #", std::numeric_limits<double>::quiet_NaN(), 5, std::nullopt, "#####"},
    {"infinity fills with #", -std::numeric_limits<double>::infinity(), 8, 3, "###"},
    {"NMAX 0 leaves the text blank", 2.0, 6, 0, ""},
};

class NumTextDouble : public NumText, public ::testing::WithParamInterface<TextCase> {};

TEST_P(NumTextDouble, DoubleToText) {
    const TextCase& c = GetParam();
    SCOPED_TRACE(c.name);
    rt::FixedText string(c.length, "old text");
    UTL_D2A(c.x, string, c.nmax);
    EXPECT_EQ(string.str(), rt::padded(c.expected, c.length));
    EXPECT_EQ(screen, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, NumTextDouble, ::testing::ValuesIn(kNumTextDouble),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

// The value goes through float first, so 0.1 becomes the nearest float; fixed point in 8 columns
// still writes .1000000.
const TextCase kNumTextSingle[] = {
    {"single precision full form", 1.5, 20, std::nullopt, "1.5000000E+00"},
    {"the widened value rounds in fixed point", 0.1, 8, std::nullopt, ".1000000"},
    {"compressed exponent", 2.5e-30, 7, std::nullopt, "2.5E-30"},
    {"infinity fills with #", std::numeric_limits<double>::infinity(), 4, std::nullopt, "####"},
};

class NumTextSingle : public NumText, public ::testing::WithParamInterface<TextCase> {};

TEST_P(NumTextSingle, SingleToText) {
    const TextCase& c = GetParam();
    SCOPED_TRACE(c.name);
    rt::FixedText string(c.length, "old text");
    UTL_R2A(static_cast<float>(c.x), string, c.nmax);
    EXPECT_EQ(string.str(), rt::padded(c.expected, c.length));
}

INSTANTIATE_TEST_SUITE_P(Cases, NumTextSingle, ::testing::ValuesIn(kNumTextSingle),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

struct IntegerRow {
    int value;
    std::size_t length;
    std::optional<int> nmax;
    std::string expected;
};

// An integer whose digits and sign need more than the room fills it with '#': -100 needs 4 columns
// of 3. INT_MIN is written in full.
const IntegerRow kNumTextInteger[] = {
    {42, 10, std::nullopt, "42"},
    {-7, 3, std::nullopt, "-7"},
    {0, 1, std::nullopt, "0"},
    {123456, 5, std::nullopt, "#####"},
    {-100, 3, std::nullopt, "###"},
    {123, 40, 3, "123"},
    {123, 40, 2, "##"},
    {INT_MIN, 40, std::nullopt, "-2147483648"},
    {5, 4, 0, ""},
};

class NumTextInteger : public NumText, public ::testing::WithParamInterface<IntegerRow> {};

TEST_P(NumTextInteger, IntegerToText) {
    const IntegerRow& c = GetParam();
    SCOPED_TRACE(std::to_string(c.value) + " in " + std::to_string(c.length));
    rt::FixedText string(c.length, "old text");
    UTL_I2A(c.value, string, c.nmax);
    EXPECT_EQ(string.str(), rt::padded(c.expected, c.length));
}

INSTANTIATE_TEST_SUITE_P(Cases, NumTextInteger, ::testing::ValuesIn(kNumTextInteger),
                         [](const auto& info) { return row_name(info.index, info.param.expected); });

}  // namespace numtext_test

namespace numtext_test {

// A negative zero is written as zero: in every room and precision its text, its value read
// back and its error code are those of +0.
class NumTextNegativeZero : public NumText, public ::testing::WithParamInterface<std::tuple<int, int, int>> {};

// The == check on XOUT treats -0.0 and +0.0 as equal, so it checks the value; the text comparison
// above is what shows that no minus sign is written.
TEST_P(NumTextNegativeZero, IsWrittenAsZero) {
    const auto [nw, precpr, flag] = GetParam();
    int ierr_neg = -9, ierr_pos = -9;
    rt::FixedText neg(static_cast<std::size_t>(nw) + 1), pos(static_cast<std::size_t>(nw) + 1);
    double xout_neg = -1, xout_pos = -1;
    UTL_WRTSIG(ierr_neg, -0.0, neg, nw, precpr, xout_neg, flag);
    UTL_WRTSIG(ierr_pos, 0.0, pos, nw, precpr, xout_pos, flag);
    EXPECT_EQ(ierr_neg, ierr_pos);
    EXPECT_GE(ierr_neg, 0);
    EXPECT_EQ(neg.str(), pos.str());
    if (ierr_pos == 0) {
        EXPECT_EQ(xout_neg, 0.0);
    }
}

// 11 rooms, 3 precisions and 2 flags give 66 cases.
INSTANTIATE_TEST_SUITE_P(Rooms, NumTextNegativeZero,
                         ::testing::Combine(::testing::Values(1, 3, 5, 8, 12, 13, 14, 21, 22, 23, 29),
                                            ::testing::Values(0, 1, 2), ::testing::Values(0, 1)));

// In 29 columns, zero takes the full double and single forms without a sign. In 6 columns it takes
// fixed point with four decimals.
TEST_F(NumText, NegativeZeroInMessages) {
    rt::FixedText d(29), r(29), narrow(6);
    UTL_D2A(-0.0, d);
    EXPECT_EQ(d.trimmed(), "0.000000000000000E+000");
    UTL_R2A(-0.0f, r);
    EXPECT_EQ(r.trimmed(), "0.0000000E+00");
    UTL_D2A(-0.0, narrow);
    EXPECT_EQ(narrow.trimmed(), "0.0000");
    EXPECT_EQ(screen, "");
}

}  // namespace numtext_test
