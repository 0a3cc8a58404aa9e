// Formatted input: golden cases captured from the reference processor (records of a file, a
// format, the items and what they receive), then internal texts, messages and status codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/fixed_text.h"
#include "runtime/format.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "support/departures.h"
#include "support/library_test.h"
#include "support/records.h"
#include "support/row_names.h"

namespace format_read_test {

// Records from memory, as a file would give them.
using RecordList = library_testing::MemorySource;
using library_testing::row_name;

struct GoldenCase {
    std::string name;
    std::string format;
    std::vector<std::string> records;
    std::vector<std::string> items;   // d s i j l c t
    std::string status;               // ok end error
    std::vector<std::string> values;  // as the fixture prints them
    bool has_next = false;
    std::string next;  // "end" or |TEXT|
};

std::string between_bars(const std::string& s) {
    auto a = s.find('|');
    auto b = s.rfind('|');
    return (a == std::string::npos || b <= a) ? std::string() : s.substr(a + 1, b - a - 1);
}

std::vector<GoldenCase> load_cases(const std::string& path) {
    std::ifstream in(path);
    std::vector<GoldenCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("case ", 0) == 0) {
            cases.emplace_back();
            cases.back().name = line.substr(5);
        } else if (cases.empty() || line.empty()) {
            continue;
        } else if (line.rfind("format ", 0) == 0) {
            cases.back().format = line.substr(7);
        } else if (line.rfind("rec ", 0) == 0) {
            cases.back().records.push_back(between_bars(line));
        } else if (line.rfind("items", 0) == 0) {
            std::istringstream words(line.substr(5));
            std::string w;
            while (words >> w) cases.back().items.push_back(w);
        } else if (line.rfind("status ", 0) == 0) {
            cases.back().status = line.substr(7);
        } else if (line.rfind("value ", 0) == 0) {
            cases.back().values.push_back(line.substr(8));  // after "value X "
        } else if (line.rfind("next ", 0) == 0) {
            cases.back().has_next = true;
            cases.back().next = line.substr(5);
        }
    }
    return cases;
}

std::string hex(std::uint64_t bits, int digits) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%0*llX", digits, static_cast<unsigned long long>(bits));
    return buf;
}

std::string status_class(int status) {
    if (status == 0) return "ok";
    if (status == rt::IOSTAT_END) return "end";
    return status > 0 ? "error" : "other " + std::to_string(status);
}

// Runs one golden case through the engine and prints the items as the fixture does.
std::vector<std::string> run_case(const GoldenCase& c, RecordList& source, std::string& status) {
    rt::FormattedInput in(source, c.format);
    std::vector<std::string> got;
    for (const std::string& item : c.items) {
        if (item == "d") {
            double v = -7.0;
            in.get_real(v);
            got.push_back(hex(std::bit_cast<std::uint64_t>(v), 16));
        } else if (item == "s") {
            float v = -7.0f;
            in.get_real4(v);
            got.push_back(hex(std::bit_cast<std::uint32_t>(v), 8));
        } else if (item == "i" || item == "j") {
            std::int64_t v = -7;
            in.get_int(v, item == "i" ? 4 : 8);
            got.push_back(std::to_string(v));
        } else if (item == "l") {
            bool v = false;
            in.get_logical(v);
            got.push_back(v ? "T" : "F");
        } else {
            std::string v(item == "c" ? 5 : 12, 'z');
            in.get_text(v.data(), v.size());
            got.push_back("|" + v + "|");
        }
    }
    status = status_class(in.finish());
    return got;
}

std::vector<GoldenCase> golden_cases() { return load_cases(std::string(SUITE_TEST_DATA) + "/runtime/format_read.txt"); }

TEST(FormatReadGolden, ReferenceCasesAreThere) { EXPECT_GE(golden_cases().size(), 70u); }

// Where this reader departs from the reference on purpose: case, item (from 1), the value it
// gives instead. Aw reading a field that runs past the end of the record into a variable of
// fewer than w characters: the field is padded with blanks to w characters and the variable
// takes its last ones, blanks here; the reference takes the last characters that the record
// holds.
constexpr library_testing::Departure kDepartures[] = {
    {"text_wide_field_past_end_of_record", 1, "|     |"},
    {"text_wide_field_past_end_of_record", 2, "|ijklmnop    |"},
};

TEST(FormatReadGolden, DeparturesNameReferenceItems) {
    const std::vector<GoldenCase> cases = golden_cases();
    library_testing::expect_departures_differ(
        kDepartures, [&](std::string_view name, std::size_t item) -> const std::string* {
            const auto c =
                std::find_if(cases.begin(), cases.end(), [&](const GoldenCase& g) { return g.name == name; });
            if (c == cases.end() || item < 1 || item > c->values.size()) return nullptr;
            return &c->values[item - 1];
        });
}

class FormatReadReference : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(FormatReadReference, MatchesTheReferenceProcessor) {
    const GoldenCase& c = GetParam();
    SCOPED_TRACE("case " + c.name + " format " + c.format);
    RecordList source(c.records);
    std::string status;
    std::vector<std::string> got = run_case(c, source, status);
    EXPECT_EQ(status, c.status) << rt::last_io_message();
    std::vector<std::string> want;
    for (std::size_t i = 0; i < c.values.size(); ++i)
        want.push_back(library_testing::expected_report(kDepartures, c.name, i + 1, c.values[i]));
    EXPECT_EQ(got, want);
    if (c.has_next) {
        std::string record;
        int s = source.next_record(record);
        if (c.next == "end") {
            EXPECT_EQ(s, rt::IOSTAT_END);
        } else {
            while (!record.empty() && record.back() == ' ') record.pop_back();
            EXPECT_EQ(s, 0);
            EXPECT_EQ(record, between_bars(c.next));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Golden, FormatReadReference, ::testing::ValuesIn(golden_cases()),
                         library_testing::RowNamedByName());

// ---- internal texts ----

TEST(FormatReadInternal, ReadsMixedItems) {
    std::int32_t count = 0;
    std::int64_t big = 0;
    double x = 0;
    float y = 0;
    bool flag = false;
    std::string name(6, '?');
    char c = '?';
    int s = rt::try_read_internal("   42 -9000000000  1.5E3  2.5 T station7x", "(I5,I12,F7.0,F5.1,L2,1X,A,A)", count,
                                  big, x, y, flag, name, c);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(count, 42);
    EXPECT_EQ(big, -9000000000LL);
    EXPECT_EQ(x, 1500.0);
    EXPECT_EQ(y, 2.5f);
    EXPECT_TRUE(flag);
    EXPECT_EQ(name, "statio");
    EXPECT_EQ(c, 'n');
}

TEST(FormatReadInternal, RangesTakeOneFieldEach) {
    std::vector<double> v(4, -1.0);
    EXPECT_EQ(rt::try_read_internal("  1.0  2.0  3.0", "(4F5.1)", v), 0);
    EXPECT_EQ(v, (std::vector<double>{1.0, 2.0, 3.0, 0.0}));
}

TEST(FormatReadInternal, SecondRecordIsEndOfFile) {
    int a = -1, b = -1;
    EXPECT_EQ(rt::try_read_internal("    1", "(I5/I5)", a, b), rt::IOSTAT_END);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, -1);
}

// The largest scale factors divide (or multiply) a field without an exponent by 10^k in
// full, with the implied decimals counted as well, however far that takes the value.
TEST(FormatReadInternal, LargestScaleFactorsScaleTheWholeWay) {
    double a = -1.0, b = -1.0;
    EXPECT_EQ(rt::try_read_internal("       1", "(2147483647P,F8.2)", a), 0);
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(rt::try_read_internal("       1", "(-2147483647P,F8.2)", b), 0);
    EXPECT_EQ(b, std::numeric_limits<double>::infinity());
}

TEST(FormatReadInternal, ReadsTheRecordWithNoItems) {
    EXPECT_EQ(rt::try_read_internal("anything", "(I5)"), 0);
    EXPECT_EQ(rt::try_read_internal("anything", "(/)"), rt::IOSTAT_END);
}

struct ErrorCase {
    const char* text;
    const char* format;
    char item;  // i (4 bytes), j (8 bytes), d, l, c (text of 5)
    int status;
    const char* message;
};

// Failures of the second item (the first one is always an I1 "1"): the status, and the
// message, which names the field and the descriptor.
const ErrorCase kErrorCases[] = {
    {"1  1.5", "(I1,I5)", 'i', rt::IOERR_BAD_VALUE, "bad value \"1.5\" for I5 (item 2)"},
    {"1 12x", "(I1,I4)", 'i', rt::IOERR_BAD_VALUE, "bad value \"12x\" for I4 (item 2)"},
    {"1  -  ", "(I1,I5)", 'i', rt::IOERR_BAD_VALUE, "bad value \"-\" for I5 (item 2)"},
    {"1 1,2", "(I1,I5)", 'i', rt::IOERR_BAD_VALUE, "bad value \"1,2\" for I5 (item 2)"},
    {"1 2147483648", "(I1,I11)", 'i', rt::IOERR_BAD_VALUE,
     "value \"2147483648\" out of range of a 4-byte integer for I11 (item 2)"},
    {"1 9223372036854775808", "(I1,I20)", 'j', rt::IOERR_BAD_VALUE,
     "value \"9223372036854775808\" out of range of a 8-byte integer for I20 (item 2)"},
    {"1 1.5x", "(I1,F6.2)", 'd', rt::IOERR_BAD_VALUE, "bad value \"1.5x\" for F6.2 (item 2)"},
    {"1 1,5", "(I1,E8.2E3)", 'd', rt::IOERR_BAD_VALUE, "bad value \"1,5\" for E8.2E3 (item 2)"},
    {"1 1.E10000", "(I1,G9.2)", 'd', rt::IOERR_BAD_VALUE, "bad value \"1.E10000\" for G9.2 (item 2)"},
    {"1  x", "(I1,L3)", 'l', rt::IOERR_BAD_VALUE, "bad value \"x\" for L3 (item 2)"},
    {"1    ", "(I1,L3)", 'l', rt::IOERR_BAD_VALUE, "bad value \"\" for L3 (item 2)"},
    {"1 1.5", "(I1,F4.1)", 'i', rt::IOERR_FORMAT_ITEMS, "F4.1 cannot read an integer item (item 2)"},
    {"1   12", "(I1,I5)", 'd', rt::IOERR_FORMAT_ITEMS, "I5 cannot read a real item (item 2)"},
    {"1 12345", "(I1,A5)", 'd', rt::IOERR_FORMAT_ITEMS, "A5 cannot read a real item (item 2)"},
    {"1 T", "(I1,L2)", 'i', rt::IOERR_FORMAT_ITEMS, "L2 cannot read an integer item (item 2)"},
    {"1 abc", "(I1,I4)", 'c', rt::IOERR_FORMAT_ITEMS, "I4 cannot read a text item (item 2)"},
    {"1 abc", "(I1,D9.2)", 'l', rt::IOERR_FORMAT_ITEMS, "D9.2 cannot read a logical item (item 2)"},
    {"1ab 2", "(I1,'ab',I2)", 'i', rt::IOERR_BAD_FORMAT, "literal 'ab' in the input format \"(I1,'ab',I2)\""},
    {"1 2", "(I1,(1X))", 'i', rt::IOERR_FORMAT_ITEMS,
     "format \"(I1,(1X))\" has no data edit descriptor for item 2 (an integer item)"},
};

class FormatReadBadField : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(FormatReadBadField, StatusAndMessage) {
    const ErrorCase& c = GetParam();
    SCOPED_TRACE(std::string(c.format) + " on \"" + c.text + "\"");
    int first = -1;
    int third = -1;
    int s = 0;
    switch (c.item) {
    case 'i': {
        int v = -7;
        s = rt::try_read_internal(c.text, c.format, first, v, third);
        EXPECT_EQ(v, -7);
        break;
    }
    case 'j': {
        std::int64_t v = -7;
        s = rt::try_read_internal(c.text, c.format, first, v, third);
        EXPECT_EQ(v, -7);
        break;
    }
    case 'd': {
        double v = -7;
        s = rt::try_read_internal(c.text, c.format, first, v, third);
        EXPECT_EQ(v, -7.0);
        break;
    }
    case 'l': {
        bool v = false;
        s = rt::try_read_internal(c.text, c.format, first, v, third);
        EXPECT_FALSE(v);
        break;
    }
    default: {
        std::string v = "zzzzz";
        s = rt::try_read_internal(c.text, c.format, first, v, third);
        EXPECT_EQ(v, "zzzzz");
        break;
    }
    }
    EXPECT_EQ(s, c.status);
    EXPECT_EQ(rt::last_io_message(), c.message);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(third, -1);  // not touched after the failure
}

INSTANTIATE_TEST_SUITE_P(Internal, FormatReadBadField, ::testing::ValuesIn(kErrorCases), [](const auto& info) {
    return row_name(info.index, std::string(info.param.format) + " " + info.param.text);
});

// The largest double, which marks a value that was not assigned, written with 16 significant
// digits reads back as itself, whatever descriptor wrote it and whatever real descriptor
// reads it.
struct LargestCase {
    const char* name;
    const char* write;  // the format that writes it
    const char* read;   // the format that reads the text
};

void PrintTo(const LargestCase& c, std::ostream* os) { *os << c.name; }

class FormatReadLargest : public ::testing::TestWithParam<LargestCase> {};

TEST_P(FormatReadLargest, WrittenWithSixteenDigitsReadsBack) {
    const LargestCase& c = GetParam();
    rt::FixedText text(25);
    ASSERT_EQ(rt::try_write_internal(text, c.write, std::numeric_limits<double>::max()), 0);
    double back = 0;
    ASSERT_EQ(rt::try_read_internal(text.view(), c.read, back), 0) << text.view();
    EXPECT_EQ(back, std::numeric_limits<double>::max()) << text.view();
    // Negative, the same.
    ASSERT_EQ(rt::try_write_internal(text, c.write, -std::numeric_limits<double>::max()), 0);
    ASSERT_EQ(rt::try_read_internal(text.view(), c.read, back), 0) << text.view();
    EXPECT_EQ(back, -std::numeric_limits<double>::max()) << text.view();
}

INSTANTIATE_TEST_SUITE_P(Internal, FormatReadLargest,
                         ::testing::Values(LargestCase{"G25_16", "(G25.16)", "(G25.16)"},
                                           LargestCase{"E25_16ReadAsF", "(E25.16)", "(F25.0)"},
                                           LargestCase{"D25_16ReadAsE", "(D25.16)", "(E25.3)"},
                                           LargestCase{"ScaledE", "(1PE25.15)", "(D25.10)"},
                                           LargestCase{"ES", "(ES25.15E3)", "(G25.16)"}),
                         library_testing::RowNamedByName());

// A text of 16 significant digits past the largest double reads as the largest double only
// when the digits are those of the largest double; implied decimals count in its value.
TEST(FormatReadInternal, SixteenDigitsPastTheLargestDouble) {
    double x = 0;
    ASSERT_EQ(rt::try_read_internal("1797693134862316E309", "(F20.16)", x), 0);
    EXPECT_EQ(x, std::numeric_limits<double>::max());
    ASSERT_EQ(rt::try_read_internal("0.1797693134862317E+309", "(E23.16)", x), 0);
    EXPECT_EQ(x, std::numeric_limits<double>::infinity());
}

TEST(FormatReadInternal, BadFormatIsReportedBeforeAnyRecord) {
    int a = -1;
    EXPECT_EQ(rt::try_read_internal("   12", "(I5,Q3)", a), rt::IOERR_BAD_FORMAT);
    EXPECT_EQ(rt::last_io_message(), "bad format \"(I5,Q3)\": unknown edit descriptor \"Q\" at column 5");
    EXPECT_EQ(a, -1);
}

TEST(FormatReadInternal, ParsedFormatsAndCachedTextsReadAlike) {
    std::string error;
    auto parsed = rt::Format::parse("(2(F6.2,1X),I3)", error);
    ASSERT_NE(parsed, nullptr);
    double a = 0, b = 0;
    int n = 0;
    EXPECT_EQ(rt::try_read_internal("  1.25   2.5   7", *parsed, a, b, n), 0);
    EXPECT_EQ(a, 1.25);
    EXPECT_EQ(b, 2.5);
    EXPECT_EQ(n, 7);
}

// Random records through every kind of field: any outcome but a crash or a status other than
// success, a bad value or the end of the file is a failure.
TEST(FormatReadInternal, RandomFieldsNeverCrash) {
    std::mt19937 rng(2024);
    const std::string alphabet = "0123456789+-.eEdDqQ ,infatINFATx(";
    const char* formats[] = {"(F7.2,I4,1PE9.2,L3,A4,G6.1,I3)", "(2(TL3,D8.0,TR2,ES7.1E2),I20)",
                             "(T4,F3.0,T1,I2,/,F5.5)"};
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        int len = static_cast<int>(rng() % 40);
        for (int i = 0; i < len; ++i) text += alphabet[rng() % alphabet.size()];
        double a = 0, b = 0, c = 0;
        int i = 0;
        std::int64_t j = 0;
        bool l = false;
        std::string t(4, ' ');
        int s = 0;
        switch (round % 3) {
        case 0: s = rt::try_read_internal(text, formats[0], a, i, b, l, t, c, i); break;
        case 1: s = rt::try_read_internal(text, formats[1], a, b, c, a, j); break;
        default: {
            RecordList source({text, text});
            rt::FormattedInput in(source, formats[2]);
            float f = 0;
            in.get_real(a);
            in.get_int(j, 8);
            in.get_real4(f);
            s = in.finish();
            break;
        }
        }
        EXPECT_TRUE(s == 0 || s == rt::IOERR_BAD_VALUE || s == rt::IOSTAT_END) << text << " " << s;
    }
}

// A file through a real unit: records, '/', a comma that ends a field, the end of the file.
class FormatReadUnit : public library_testing::LibraryTest {};

TEST_F(FormatReadUnit, ReadsRecordsOfAFile) {
    const std::string path = ::testing::TempDir() + "format_read_unit.txt";
    {
        std::ofstream out(path);
        out << "  1.5  2.5\n    3\n,7\n";
    }
    rt::OpenSpec spec;
    spec.file = path;
    spec.status = rt::OpenStatus::Old;
    ASSERT_EQ(rt::open(21, spec), 0) << rt::last_io_message();
    double x = 0, y = 0;
    int k = 0, m = -1;
    EXPECT_EQ(rt::try_read(21, "(2F5.1/I5)", x, y, k), 0);
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(y, 2.5);
    EXPECT_EQ(k, 3);
    EXPECT_EQ(rt::try_read(21, "(2I5)", k, m), 0);  // a comma ends a field of a file
    EXPECT_EQ(k, 0);
    EXPECT_EQ(m, 7);
    EXPECT_EQ(rt::try_read(21, "(I5)", k), rt::IOSTAT_END);
    rt::close(21, rt::CloseStatus::Delete);
}

}  // namespace format_read_test
