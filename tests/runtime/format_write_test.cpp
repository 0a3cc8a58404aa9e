// Formatted output: tables of cases written by the reference processor (every descriptor,
// rounding edges, non-finite values, positions, records, reversion, the formats of the
// system, pseudo-random values), run through an in-memory sink and through internal texts;
// then the errors, and the significant digits checked against std::to_chars.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/fixed_text.h"
#include "runtime/format.h"
#include "runtime/io.h"
#include "runtime/items.h"
#include "runtime/units.h"
#include "support/records.h"
#include "support/row_names.h"

namespace format_write_test {

// ---- the fixture tables ----

struct Item {
    enum Kind { Real, Real4, Int4, Int8, Logical, Text } kind = Real;
    double real = 0;
    float real4 = 0;
    std::int64_t integer = 0;
    bool logical = false;
    std::string text;
};

struct Case {
    int line = 0;  // of the "case" line, for messages
    std::string format;
    std::vector<Item> items;
    std::vector<std::string> records;
};

// The text between the first and the last '|' of a line.
std::string between_bars(const std::string& line) {
    const auto first = line.find('|');
    const auto last = line.rfind('|');
    if (first == std::string::npos || last <= first) return {};
    return line.substr(first + 1, last - first - 1);
}

std::vector<Case> load_cases(const std::string& name) {
    std::ifstream in(std::string(SUITE_TEST_DATA) + "/runtime/" + name);
    EXPECT_TRUE(in.good()) << "missing fixture " << name;
    std::vector<Case> cases;
    std::string line;
    int number = 0;
    Case current;
    while (std::getline(in, line)) {
        ++number;
        const std::string tag = line.substr(0, line.find(' '));
        const std::string rest = line.size() > tag.size() ? line.substr(tag.size() + 1) : "";
        Item item;
        if (tag == "case") {
            current = Case{};
            current.line = number;
            current.format = rest;
        } else if (tag == "r") {
            item.kind = Item::Real;
            item.real = std::bit_cast<double>(std::stoull(rest, nullptr, 16));
            current.items.push_back(item);
        } else if (tag == "s") {
            item.kind = Item::Real4;
            item.real4 = std::bit_cast<float>(static_cast<std::uint32_t>(std::stoul(rest, nullptr, 16)));
            current.items.push_back(item);
        } else if (tag == "i4" || tag == "i8") {
            item.kind = tag == "i4" ? Item::Int4 : Item::Int8;
            item.integer = std::stoll(rest);
            current.items.push_back(item);
        } else if (tag == "l") {
            item.kind = Item::Logical;
            item.logical = rest == "T";
            current.items.push_back(item);
        } else if (tag == "a") {
            item.kind = Item::Text;
            item.text = between_bars(line);
            current.items.push_back(item);
        } else if (tag == "out") {
            current.records.push_back(between_bars(line));
        } else if (tag == "end") {
            cases.push_back(current);
        } else {
            ADD_FAILURE() << name << ":" << number << ": unreadable line";
        }
    }
    return cases;
}

using library_testing::MemorySink;
using library_testing::row_name;

int put_items(rt::ItemWriter& w, const std::vector<Item>& items) {
    for (const Item& it : items) {
        bool ok = true;
        switch (it.kind) {
        case Item::Real: ok = w.put_real(it.real); break;
        case Item::Real4: ok = w.put_real4(it.real4); break;
        case Item::Int4: ok = w.put_int(it.integer, 4); break;
        case Item::Int8: ok = w.put_int(it.integer, 8); break;
        case Item::Logical: ok = w.put_logical(it.logical); break;
        case Item::Text: ok = w.put_text(it.text); break;
        }
        if (!ok) break;
    }
    return w.finish();
}

// Writes the items of `c` into an internal text of `length` characters.
int write_internal(const Case& c, rt::FixedText& text) {
    bool all_real = !c.items.empty();
    for (const Item& it : c.items) all_real = all_real && it.kind == Item::Real;
    if (all_real) {  // through the statement front-end itself
        std::vector<double> values;
        for (const Item& it : c.items) values.push_back(it.real);
        return rt::try_write_internal(text, c.format, std::span<const double>(values));
    }
    rt::TextSink sink(text.buffer().data(), text.size());
    rt::FormattedOutput out(sink, c.format);
    const int status = put_items(out, c.items);
    sink.close();
    return status;
}

std::string show(const std::vector<std::string>& records) {
    std::string s;
    for (const std::string& r : records) s += "\n  |" + r + "|";
    return s;
}

// A case of a fixture: the records through a sink; a one-record case also into an internal
// text of its exact length, a longer one (blank-padded) and, when it is not empty, a text one
// character short (an error, not a cut).
class FormatWriteReference : public ::testing::TestWithParam<Case> {};

TEST_P(FormatWriteReference, Matches) {
    const Case& c = GetParam();
    const std::string where = "line " + std::to_string(c.line) + " " + c.format;
    MemorySink sink;
    rt::FormattedOutput out(sink, c.format);
    const int status = put_items(out, c.items);
    ASSERT_TRUE(status == 0 && sink.records == c.records)
        << where << "\nstatus " << status << " " << rt::last_io_message() << "\nexpected:" << show(c.records)
        << "\nwritten:" << show(sink.records);
    if (c.records.size() != 1) return;
    const std::string& expected = c.records[0];
    rt::FixedText exact(expected.size());
    EXPECT_EQ(write_internal(c, exact), 0) << where;
    EXPECT_EQ(exact.view(), expected) << where;
    rt::FixedText longer(expected.size() + 3);
    EXPECT_EQ(write_internal(c, longer), 0) << where;
    EXPECT_EQ(longer.view(), expected + "   ") << where;
    if (!expected.empty()) {
        rt::FixedText shorter(expected.size() - 1);
        EXPECT_EQ(write_internal(c, shorter), rt::IOERR_INTERNAL_OVERFLOW) << where;
    }
}

// Rows named by the line of their case and their format.
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return row_name(static_cast<std::size_t>(info.param.line), info.param.format);
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatWriteReference, ::testing::ValuesIn(load_cases("format_write_cases.txt")),
                         case_name);
INSTANTIATE_TEST_SUITE_P(RandomValues, FormatWriteReference, ::testing::ValuesIn(load_cases("format_write_random.txt")),
                         case_name);

TEST(FormatWrite, ReferenceCases) { EXPECT_GE(load_cases("format_write_cases.txt").size(), 400u); }

TEST(FormatWrite, ReferenceRandomValues) { EXPECT_GE(load_cases("format_write_random.txt").size(), 700u); }

// ---- statements through the front-end ----

TEST(FormatWrite, InternalTextsThroughTheFrontEnd) {
    rt::FixedText text(24);
    ASSERT_EQ(rt::try_write_internal(text, "(A,I4,1X,L1,F8.3)", "ab", 42, true, -0.5), 0);
    EXPECT_EQ(text.view(), "ab  42 T  -0.500        ");
    ASSERT_EQ(rt::try_write_internal(text, "(1X,1PG14.6)", 1.0f / 3.0f), 0);
    EXPECT_EQ(text.view(), "   0.333333             ");

    // A parsed format serves as well as its text.
    std::string error;
    auto parsed = rt::Format::parse("(3(I3,:,','))", error);
    ASSERT_NE(parsed, nullptr) << error;
    ASSERT_EQ(rt::try_write_internal(text, *parsed, std::vector<int>{1, 2, 3}), 0);
    EXPECT_EQ(text.view(), "  1,  2,  3             ");

    // No items still writes (and blanks) the text.
    rt::FixedText blank(5, "xxxxx");
    ASSERT_EQ(rt::try_write_internal(blank, "(1X)"), 0);
    EXPECT_EQ(blank.view(), "     ");
}

// A real edit descriptor with more decimals or exponent digits than its field holds, or a
// scale factor that gives the value more integer digits than that, writes asterisks at once,
// however many digits it asks for (none of them is worked out).
struct NarrowFieldRow {
    const char* format;
    double value;
    const char* out;
};

class FormatWriteNarrowField : public ::testing::TestWithParam<NarrowFieldRow> {};

TEST_P(FormatWriteNarrowField, IsFilledWithAsterisks) {
    const NarrowFieldRow& r = GetParam();
    rt::FixedText text(std::string_view(r.out).size());
    ASSERT_EQ(rt::try_write_internal(text, r.format, r.value), 0) << rt::last_io_message();
    EXPECT_EQ(text.view(), r.out);
}

const NarrowFieldRow kNarrowFieldRows[] = {
    {"(E10.2000000000)", 1.5, "**********"},
    {"(D10.2000000000)", -2.5e-300, "**********"},
    {"(ES10.2000000000)", 1e300, "**********"},
    {"(1PE10.2000000000)", 0.1, "**********"},
    {"(F6.2000000000)", 0.5, "******"},
    {"(F6.2000000000)", 0.0, "******"},
    {"(G10.2000000000)", 0.5, "**********"},
    {"(G10.2000000000E3)", 123.0, "**********"},
    {"(E20.3E900000)", 1.5, "********************"},
    {"(ES20.3E2000000000)", -1e-300, "********************"},
    {"(G20.3E900000)", 1e300, "********************"},
    {"(1000000000P,F10.2)", 1e-300, "**********"},
    {"(1000000000P,F10.2)", 0.5, "**********"},
    {"(-1000000000P,F10.2)", 1e300, "      0.00"},
    {"(2147483647P,F10.2)", 1e-300, "**********"},
    {"(2147483647P,F10.2)", 0.0, "      0.00"},
    {"(E10.2147483647)", 0.5, "**********"},
    {"(1PE10.2147483647)", 0.0, "**********"},
    {"(G10.3E2147483647)", 0.5, "**********"},
    {"(E6.5)", 1.5, "******"},
    {"(F3.3)", 0.5, "***"},
    {"(E10.3)", 1.5, " 0.150E+01"},
    {"(F5.3)", 0.5, "0.500"},
};

INSTANTIATE_TEST_SUITE_P(Fields, FormatWriteNarrowField, ::testing::ValuesIn(kNarrowFieldRows),
                         [](const auto& info) { return row_name(info.index, info.param.format); });

Item real(double v) { return Item{Item::Real, v, 0, 0, false, {}}; }
Item int4(std::int64_t v) { return Item{Item::Int4, 0, 0, v, false, {}}; }
Item logical(bool v) { return Item{Item::Logical, 0, 0, 0, v, {}}; }
Item text(std::string v) { return Item{Item::Text, 0, 0, 0, false, std::move(v)}; }

// One record longer than its text, whether by data, literal, position or a second record.
struct OverflowRow {
    Case statement;
    std::size_t length;
};

const std::vector<OverflowRow> kOverflowRows = {
    {{0, "(I6)", {int4(1)}, {}}, 5},
    {{0, "('abcdef')", {}, {}}, 5},
    {{0, "(T5,A)", {text("ab")}, {}}, 5},
    {{0, "(A,/,A)", {text("ab"), text("cd")}, {}}, 5},
    {{0, "(10000(I1))", std::vector<Item>(200, int4(1)), {}}, 99},
    {{0, "(F5.1)", {real(1)}, {}}, 0},
};

class FormatWriteOverflow : public ::testing::TestWithParam<OverflowRow> {};

TEST_P(FormatWriteOverflow, IsAnError) {
    const OverflowRow& r = GetParam();
    rt::FixedText out(r.length);
    rt::set_io_message("");
    EXPECT_EQ(write_internal(r.statement, out), rt::IOERR_INTERNAL_OVERFLOW) << r.statement.format;
    EXPECT_NE(rt::last_io_message().find("internal write"), std::string::npos) << rt::last_io_message();
}

INSTANTIATE_TEST_SUITE_P(Records, FormatWriteOverflow, ::testing::ValuesIn(kOverflowRows),
                         [](const auto& info) { return row_name(info.index, info.param.statement.format); });

TEST(FormatWrite, RecordsThatDoNotFit) {
    // A move past the end without writing there is no error.
    rt::FixedText text(3);
    EXPECT_EQ(rt::try_write_internal(text, "(A,T20,10X)", "ab"), 0);
    EXPECT_EQ(text.view(), "ab ");

    // A sink with a record limit: the engine stops before sending anything.
    MemorySink sink(8);
    rt::FormattedOutput out(sink, "(A,F8.3)");
    EXPECT_TRUE(out.put_text("ab"));
    EXPECT_FALSE(out.put_real(1.0));
    EXPECT_FALSE(out.put_real(2.0));
    EXPECT_EQ(out.finish(), rt::IOERR_INTERNAL_OVERFLOW);
    EXPECT_TRUE(sink.records.empty());
    EXPECT_EQ(sink.refused, 0);
}

// ---- errors ----

struct ErrorRow {
    const char* format;
    std::vector<Item> items;
    int status;
    std::vector<std::string> message_parts;
    std::vector<std::string> records;  // sent before the failure
};

const std::vector<ErrorRow> kErrorRows = {
    {"(1X,F5.1)", {int4(3)}, rt::IOERR_FORMAT_ITEMS, {"item 1", "F5.1", "integer"}, {}},
    {"(I5,I5)", {int4(1), text("x")}, rt::IOERR_FORMAT_ITEMS, {"item 2", "I5", "text"}, {}},
    {"(I5)", {real(1.5)}, rt::IOERR_FORMAT_ITEMS, {"item 1", "I5", "real"}, {}},
    {"(A8)", {real(1.5)}, rt::IOERR_FORMAT_ITEMS, {"A8"}, {}},
    {"(E12.4E3)", {logical(true)}, rt::IOERR_FORMAT_ITEMS, {"E12.4E3", "logical"}, {}},
    {"(L2)", {int4(1)}, rt::IOERR_FORMAT_ITEMS, {"L2"}, {}},
    {"(ES9.2,/,D9.2)", {real(1), text("t")}, rt::IOERR_FORMAT_ITEMS, {"item 2", "D9.2"}, {" 1.00E+00"}},
    // a malformed format: the parser's message
    {"(F5.1", {real(1)}, rt::IOERR_BAD_FORMAT, {"(F5.1", "missing"}, {}},
    {"(Q5)", {}, rt::IOERR_BAD_FORMAT, {"(Q5)"}, {}},
    // no data edit for an item
    {"('abc')", {int4(1)}, rt::IOERR_FORMAT_ITEMS, {"item 1"}, {}},
    {"(I2,('x'))", {int4(1), int4(2)}, rt::IOERR_FORMAT_ITEMS, {"item 2"}, {}},
    // a scale factor out of range for E and D (G only when it takes the exponential form)
    {"(-4P,E12.4)", {real(1)}, rt::IOERR_BAD_FORMAT, {"-4P", "E12.4"}, {}},
    {"(6P,D12.4)", {real(1)}, rt::IOERR_BAD_FORMAT, {"6P", "D12.4"}, {}},
    {"(E12.0)", {real(1)}, rt::IOERR_BAD_FORMAT, {"E12.0"}, {}},
    {"(-5P,G12.4)", {real(12345.678)}, rt::IOERR_BAD_FORMAT, {"G12.4"}, {}},
    // Gw.0 is Ew.0 for every value, so a scale factor other than 1 is out of range
    {"(G8.0)", {real(1.5)}, rt::IOERR_BAD_FORMAT, {"0P", "G8.0"}, {}},
    {"(2P,G8.0)", {real(0.0)}, rt::IOERR_BAD_FORMAT, {"2P", "G8.0"}, {}},
    {"(-1P,G10.0E3)", {real(0.3)}, rt::IOERR_BAD_FORMAT, {"-1P", "G10.0E3"}, {}},
};

class FormatWriteError : public ::testing::TestWithParam<ErrorRow> {};

TEST_P(FormatWriteError, StatusMessageAndRecords) {
    const ErrorRow& r = GetParam();
    MemorySink sink;
    rt::set_io_message("");
    rt::FormattedOutput out(sink, r.format);
    EXPECT_EQ(put_items(out, r.items), r.status) << r.format;
    for (const std::string& part : r.message_parts) {
        EXPECT_NE(rt::last_io_message().find(part), std::string::npos)
            << r.format << ": \"" << part << "\" not in: " << rt::last_io_message();
    }
    EXPECT_EQ(sink.records, r.records) << r.format;
}

INSTANTIATE_TEST_SUITE_P(Errors, FormatWriteError, ::testing::ValuesIn(kErrorRows),
                         [](const auto& info) { return row_name(info.index, info.param.format); });

TEST(FormatWrite, LaterItemsAreIgnoredAfterAFailure) {
    MemorySink sink;
    rt::FormattedOutput out(sink, "(I3,1X,I3)");
    EXPECT_TRUE(out.put_int(1, 4));
    EXPECT_FALSE(out.put_real(2.0));
    EXPECT_FALSE(out.put_int(3, 4));
    EXPECT_FALSE(out.put_text("x"));
    EXPECT_FALSE(out.put_logical(true));
    EXPECT_EQ(out.finish(), rt::IOERR_FORMAT_ITEMS);
    EXPECT_TRUE(sink.records.empty());
}

// ---- digits: the fast path against std::to_chars ----

// ESw.dE3 shows the first d+1 significant digits and the exponent of the first; they must be
// those of std::to_chars with precision d, for every count of digits the fast path serves and
// a few beyond it.
TEST(FormatWrite, SignificantDigitsMatchToChars) {
    std::mt19937_64 random(20240611);
    std::vector<double> values;
    for (int i = 0; i < 8000; ++i) {
        double v;
        do {
            v = std::bit_cast<double>(random());
        } while (!std::isfinite(v));
        values.push_back(v);
    }
    // ties and near-ties at 16 and 17 digits, integers, powers of ten and their neighbours
    for (double v :
         {2251799813685248.5, 2251799813685249.5, 4503599627370495.5, 0.125, 0.375, 1e23, 9.999999999999999e22, 1e-5,
          5e-324, 1.7976931348623157e308, 2.2250738585072014e-308, 123456789012345678.0, 31488024800327240.0, 1e17,
          1e18, 1e19, 1152921504606846976.0, 12345678901234567890.0}) {
        for (double n : {v, std::nextafter(v, 0.0), std::nextafter(v, INFINITY)}) {
            if (std::isfinite(n)) values.push_back(n);
        }
    }
    for (int e = -320; e <= 308; ++e) values.push_back(std::pow(10.0, e));
    int failures = 0;
    for (int digits = 1; digits <= 20 && failures < 10; ++digits) {
        const std::string format = "(ES" + std::to_string(digits + 8) + "." + std::to_string(digits - 1) + "E3)";
        for (double v : values) {
            rt::FixedText out(static_cast<std::size_t>(digits + 8));
            ASSERT_EQ(rt::try_write_internal(out, format, v), 0);
            char buf[64];
            const auto r =
                std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, digits - 1);
            const std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));  // d.ddde+XX
            const auto e = text.find('e');
            const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
            char exp_text[16];
            std::snprintf(exp_text, sizeof exp_text, "E%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
            std::string expected(static_cast<std::size_t>(digits + 8), ' ');
            std::string body = std::signbit(v) ? "-" : "";
            body.append(text.substr(0, e));
            if (digits == 1) body.push_back('.');
            body.append(exp_text);
            expected.replace(expected.size() - body.size(), body.size(), body);
            if (out.view() != expected) {
                ADD_FAILURE() << format << " of " << std::bit_cast<std::uint64_t>(v) << ": |" << out.view()
                              << "| expected |" << expected << "|";
                if (++failures >= 10) break;
            }
        }
    }
}

// Fw.d rounds the exact value at the d-th decimal: std::to_chars in fixed notation does too.
TEST(FormatWrite, FixedDigitsMatchToChars) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-12, 17);
    int failures = 0;
    for (int i = 0; i < 20000 && failures < 10; ++i) {
        const double v = mantissa(random) * std::pow(10.0, exponent(random)) * (i % 2 ? -1 : 1);
        const int d = i % 9;
        const std::string format = "(F40." + std::to_string(d) + ")";
        rt::FixedText out(40);
        ASSERT_EQ(rt::try_write_internal(out, format, v), 0);
        char buf[80];
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, d);
        std::string expected(buf, r.ptr);
        if (d == 0) expected += '.';
        expected.insert(0, 40 - expected.size(), ' ');
        if (out.view() != expected) {
            ADD_FAILURE() << format << " of " << v << ": |" << out.view() << "| expected |" << expected << "|";
            ++failures;
        }
    }
}

}  // namespace format_write_test
