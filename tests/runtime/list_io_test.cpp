// Free-form input and output against reference tables (tests/data/runtime/list_*.txt,
// made by the programs in tools/fixtures/), plus the messages and rules of our own.
#include "runtime/list_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "runtime/fixed_text.h"
#include "runtime/io.h"
#include "runtime/items.h"
#include "runtime/units.h"
#include "support/departures.h"
#include "support/records.h"
#include "support/row_names.h"
#include "support/splitmix64.h"
#include "support/work_dir.h"

namespace list_io_test {

using library_testing::MemorySink;
using library_testing::MemorySource;
using library_testing::row_name;

// ---- fixture files ----

std::vector<std::string> fixture_lines(const std::string& name) {
    std::ifstream in(std::string(SUITE_TEST_DATA) + "/runtime/" + name);
    EXPECT_TRUE(in) << "missing fixture " << name;
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The text between the first '[' and the last ']' of a line.
std::string bracketed(std::string_view line) {
    const auto open = line.find('[');
    const auto close = line.rfind(']');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        ADD_FAILURE() << "no [text] in: " << line;
        return {};
    }
    return std::string(line.substr(open + 1, close - open - 1));
}

// "\t" in a fixture record stands for a tab.
std::string untab(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 't') {
            out += '\t';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    std::istringstream in{std::string(s)};
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

std::string hex_bits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(b));
    return buf;
}
std::string hex_bits(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(b));
    return buf;
}
double double_from_hex(const std::string& s) {
    const std::uint64_t b = std::stoull(s, nullptr, 16);
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}
float float_from_hex(const std::string& s) {
    const std::uint32_t b = static_cast<std::uint32_t>(std::stoul(s, nullptr, 16));
    float v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

const char* status_class(int status) { return status == 0 ? "ok" : status < 0 ? "end" : "error"; }

// ---- reading ----

struct ReadStatement {
    std::vector<std::string> types;  // i4 i8 r8 r4 l aN
    std::string expected;            // "ok 1 2 -777", as the reference reported it
};
struct ReadCase {
    std::string name;
    std::vector<std::string> records;
    std::vector<ReadStatement> reads;
};

std::vector<ReadCase> read_cases() {
    std::vector<ReadCase> cases;
    for (const std::string& line : fixture_lines("list_read.txt")) {
        if (starts_with(line, "case ")) {
            cases.push_back({line.substr(5), {}, {}});
        } else if (starts_with(line, "rec ")) {
            cases.back().records.push_back(untab(bracketed(line)));
        } else if (starts_with(line, "read")) {
            cases.back().reads.push_back({words(line.substr(4)), {}});
        } else if (starts_with(line, "got ")) {
            cases.back().reads.back().expected = line.substr(4);
        }
    }
    return cases;
}

// One read statement with the reference's starting values (-777, '#' texts and the given
// logical), reported as the reference does. Items after a failed one are not asked for,
// as the statement front-end does.
std::vector<std::string> run_read(rt::RecordSource& source, const ReadStatement& rs, bool logical_start, int& status) {
    rt::ListInput in(source);
    std::vector<std::string> values;
    bool going = true;
    for (const std::string& t : rs.types) {
        if (t == "i4" || t == "i8") {
            std::int64_t v = -777;
            if (going) going = in.get_int(v, t == "i8" ? 8 : 4);
            values.push_back(std::to_string(v));
        } else if (t == "r8") {
            double v = -777.0;
            if (going) going = in.get_real(v);
            values.push_back(hex_bits(v));
        } else if (t == "r4") {
            float v = -777.0f;
            if (going) going = in.get_real4(v);
            values.push_back(hex_bits(v));
        } else if (t == "l") {
            bool v = logical_start;
            if (going) going = in.get_logical(v);
            values.push_back(v ? "T" : "F");
        } else {
            std::string v(std::stoul(t.substr(1)), '#');
            if (going) going = in.get_text(v.data(), v.size());
            values.push_back("[" + v + "]");
        }
    }
    status = in.finish();
    return values;
}

// All statements of a case, in order on one source. A logical is run from both starting
// values, so that one left unchanged shows as "?".
std::vector<std::string> run_read_case(const ReadCase& c, std::vector<int>& statuses) {
    MemorySource from_false(c.records), from_true(c.records);
    std::vector<std::string> reports;
    statuses.clear();
    for (const ReadStatement& rs : c.reads) {
        int s1 = 0, s2 = 0;
        std::vector<std::string> a = run_read(from_false, rs, false, s1);
        std::vector<std::string> b = run_read(from_true, rs, true, s2);
        EXPECT_EQ(s1, s2) << c.name;
        std::string report = status_class(s1);
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (rs.types[i] == "l" && a[i] != b[i]) a[i] = "?";
            report += " " + a[i];
        }
        reports.push_back(report);
        statuses.push_back(s1);
    }
    return reports;
}

TEST(ListRead, ReferenceCasesAreThere) { EXPECT_GT(read_cases().size(), 100u); }

// Where this reader departs from the reference on purpose: case, statement (from 1), what it
// reports instead. A value past the largest double, up to the largest double written to 16
// significant digits, reads as the largest double (so that the library's "no value" marker
// written in 16 digits reads back); the reference overflows to infinity.
constexpr library_testing::Departure kDepartures[] = {{"real_largest", 1, "ok 7FEFFFFFFFFFFFFF 7FEFFFFFFFFFFFFF"}};

std::string expected_report(const ReadCase& c, std::size_t statement) {
    return library_testing::expected_report(kDepartures, c.name, statement, c.reads[statement - 1].expected);
}

TEST(ListRead, DeparturesNameReferenceStatements) {
    const std::vector<ReadCase> cases = read_cases();
    library_testing::expect_departures_differ(
        kDepartures, [&](std::string_view name, std::size_t statement) -> const std::string* {
            const auto c = std::find_if(cases.begin(), cases.end(), [&](const ReadCase& r) { return r.name == name; });
            if (c == cases.end() || statement < 1 || statement > c->reads.size()) return nullptr;
            return &c->reads[statement - 1].expected;
        });
}

class ListReadReference : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ListReadReference, Matches) {
    const ReadCase& c = GetParam();
    std::vector<int> statuses;
    const std::vector<std::string> got = run_read_case(c, statuses);
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
        EXPECT_EQ(got[i], expected_report(c, i + 1)) << "case " << c.name << ", statement " << i + 1;
        if (statuses[i] > 0) {
            EXPECT_EQ(statuses[i], rt::IOERR_BAD_VALUE) << "case " << c.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ListReadReference, ::testing::ValuesIn(read_cases()),
                         library_testing::RowNamedByName());

TEST(ListRead, RealsMatchReferenceBitForBit) {
    int count = 0;
    for (const std::string& line : fixture_lines("list_reals.txt")) {
        if (!starts_with(line, "r ")) continue;
        const std::string text = bracketed(line);
        const std::vector<std::string> bits = words(line.substr(line.rfind(']') + 1));
        ASSERT_EQ(bits.size(), 2u) << line;
        double d = 0;
        float f = 0;
        ASSERT_EQ(rt::try_read_list_internal(text, d), 0) << text;
        ASSERT_EQ(rt::try_read_list_internal(text, f), 0) << text;
        EXPECT_EQ(hex_bits(d), bits[0]) << text;
        EXPECT_EQ(hex_bits(f), bits[1]) << text;
        ++count;
    }
    EXPECT_GT(count, 1000);
}

// Reals of every shape and size against std::from_chars (which rounds correctly), so that
// each way of converting is checked far beyond the reference tables: numbers written with
// 17 and 9 digits come back exactly, and random digit strings round alike.
TEST(ListRead, RealsRoundLikeFromChars) {
    library_testing::SplitMix64 random(12345);
    auto next = [&random] { return random.next(); };
    int failures = 0;
    auto check = [&failures](const std::string& text, auto want) {
        decltype(want) got = 0;
        const int status = rt::try_read_list_internal(text, got);
        if (status != 0 || hex_bits(got) != hex_bits(want)) {
            ++failures;
            ADD_FAILURE() << text << " gave " << hex_bits(got) << " (status " << status << "), not " << hex_bits(want);
        }
    };
    char buf[64];
    for (int i = 0; i < 40000 && failures < 10; ++i) {
        // A double and a single real from random bits, written with just enough digits.
        double d;
        const std::uint64_t bits = next();
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d)) {
            std::snprintf(buf, sizeof buf, "%.16e", d);
            check(buf, d);
        }
        float f;
        const auto bits4 = static_cast<std::uint32_t>(next());
        std::memcpy(&f, &bits4, sizeof f);
        if (std::isfinite(f)) {
            std::snprintf(buf, sizeof buf, "%.8e", static_cast<double>(f));
            check(buf, f);
        }
        // Random digits, point and exponent in one of the forms taken.
        const int ndigits = 1 + static_cast<int>(next() % 24);
        std::string digits;
        for (int j = 0; j < ndigits; ++j) digits += static_cast<char>('0' + next() % 10);
        const int point = static_cast<int>(next() % static_cast<std::uint64_t>(ndigits + 1));
        const int exp = static_cast<int>(next() % 700) - 350;
        static const char* const forms[] = {"e", "E", "d", "D", "q", "", "+-"};
        const std::string form = forms[next() % 7];
        std::string text =
            digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
        if (form == "+-")
            text += (exp < 0 ? "-" : "+") + std::to_string(exp < 0 ? -exp : exp);
        else if (!form.empty())
            text += form + std::to_string(exp);
        // The same number as from_chars takes it; out of range is in the reference tables.
        const std::string plain = digits + "e" + std::to_string((form.empty() ? 0 : exp) - (ndigits - point));
        double want = 0;
        if (std::from_chars(plain.data(), plain.data() + plain.size(), want).ec == std::errc()) check(text, want);
        float want4 = 0;
        if (std::from_chars(plain.data(), plain.data() + plain.size(), want4).ec == std::errc()) check(text, want4);
    }
    EXPECT_EQ(failures, 0);
}

// Rules of our own where the reference leaves a choice: the message of a bad item names the
// item and its text; the item that fails keeps its value (the reference leaves part of a
// value in some), and so do the items after it.
struct BadItemCase {
    std::string types;
    std::vector<std::string> records;
    std::string report;
    std::string message;  // empty at end of file
};

const BadItemCase kBadItems[] = {
    {"i4 i4 i4", {"7 1.5 8"}, "error 7 -777 -777", "bad integer \"1.5\" (item 2)"},
    {"i4 i4 i4", {"5 2147483648 6"}, "error 5 -777 -777", "integer out of range \"2147483648\" (item 2)"},
    {"i4 i4 i4", {"1 2 'x'"}, "error 1 2 -777", "bad integer \"'x'\" (item 3)"},
    {"i4", {"0*5"}, "error -777", "zero repeat count \"0*5\" (item 1)"},
    {"i4 r8",
     {"2*5"},
     "error 5 C088480000000000",
     "repeated value \"5\" of a 4-byte integer read into a double (item 2)"},
    {"r8 r8", {"1 1e5.5"}, "error 3FF0000000000000 C088480000000000", "bad real \"1e5.5\" (item 2)"},
    {"r8 r8", {"1 ."}, "error 3FF0000000000000 C088480000000000", "bad real \".\" (item 2)"},
    {"r4", {"+."}, "error C4424000", "bad real \"+.\" (item 1)"},
    {"l l", {"T x"}, "error T ?", "bad logical \"x\" (item 2)"},
    {"a4 a4", {"ab 'abc'def"}, "error [ab  ] [####]", "bad text \"'abc'def\" (item 2)"},
    {"a4 a4", {"ab 'abc"}, "end [ab  ] [####]", ""},
    {"a4", {"'abc", "def''"}, "end [####]", ""},
};

class ListReadBadItem : public ::testing::TestWithParam<BadItemCase> {};

TEST_P(ListReadBadItem, AndItsMessage) {
    const BadItemCase& c = GetParam();
    rt::set_io_message("");
    std::vector<int> statuses;
    const ReadCase rc{"", c.records, {{words(c.types), c.report}}};
    EXPECT_EQ(run_read_case(rc, statuses).at(0), c.report) << c.records[0];
    EXPECT_EQ(statuses.at(0), c.message.empty() ? rt::IOSTAT_END : rt::IOERR_BAD_VALUE);
    if (!c.message.empty()) {
        EXPECT_EQ(rt::last_io_message(), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(Items, ListReadBadItem, ::testing::ValuesIn(kBadItems),
                         [](const auto& info) { return row_name(info.index, info.param.records.front()); });

// ---- writing ----

struct WriteItem {
    std::string type;  // i4 i8 r8 r4 l a
    std::string value;
};

bool put(rt::ItemWriter& out, const WriteItem& item) {
    if (item.type == "i4" || item.type == "i8") return out.put_int(std::stoll(item.value), item.type == "i8" ? 8 : 4);
    if (item.type == "r8") return out.put_real(double_from_hex(item.value));
    if (item.type == "r4") return out.put_real4(float_from_hex(item.value));
    if (item.type == "l") return out.put_logical(item.value == "T");
    return out.put_text(item.value);
}

struct WriteCase {
    std::string name;
    std::size_t internal = 0;  // length of the internal text, 0 for a file
    std::vector<WriteItem> items;
    std::vector<std::string> records;
    std::string status = "ok";
};

std::vector<WriteCase> write_cases() {
    std::vector<WriteCase> cases;
    for (const std::string& line : fixture_lines("list_write.txt")) {
        if (starts_with(line, "case ")) {
            cases.emplace_back();
            cases.back().name = line.substr(5);
        } else if (starts_with(line, "internal ")) {
            cases.emplace_back();
            cases.back().name = line;
            cases.back().internal = std::stoul(line.substr(9));
        } else if (starts_with(line, "item a ")) {
            cases.back().items.push_back({"a", bracketed(line)});
        } else if (starts_with(line, "item ")) {
            const std::vector<std::string> w = words(line);
            cases.back().items.push_back({w.at(1), w.at(2)});
        } else if (starts_with(line, "rec ") || starts_with(line, "text ")) {
            cases.back().records.push_back(bracketed(line));
        } else if (starts_with(line, "got ")) {
            cases.back().status = line.substr(4);
        }
    }
    return cases;
}

TEST(ListWrite, ReferenceCasesAreThere) { EXPECT_GT(write_cases().size(), 30u); }

class ListWriteReference : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ListWriteReference, Matches) {
    const WriteCase& c = GetParam();
    if (c.internal == 0) {
        MemorySink sink;
        rt::ListOutput out(sink);
        for (const WriteItem& item : c.items) ASSERT_TRUE(put(out, item)) << c.name;
        EXPECT_EQ(out.finish(), 0) << c.name;
        EXPECT_EQ(sink.records, c.records) << c.name;
    } else {
        std::string text(c.internal, 'z');
        rt::TextSink sink(text.data(), text.size());
        rt::ListOutput out(sink);
        for (const WriteItem& item : c.items)
            if (!put(out, item)) break;
        const int status = out.finish();
        sink.close();
        EXPECT_STREQ(status_class(status), c.status.c_str()) << c.name;
        if (status == 0) {
            EXPECT_EQ(std::vector<std::string>{text}, c.records) << c.name;
        } else {
            EXPECT_EQ(status, rt::IOERR_INTERNAL_OVERFLOW) << c.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ListWriteReference, ::testing::ValuesIn(write_cases()),
                         library_testing::RowNamedByName());

TEST(ListWrite, RealsMatchReference) {
    int count = 0;
    for (const std::string& line : fixture_lines("list_reals.txt")) {
        const bool single = starts_with(line, "w4 ");
        if (!single && !starts_with(line, "w8 ")) continue;
        const std::string bits = words(line).at(1);
        MemorySink sink;
        rt::ListOutput out(sink);
        if (single)
            out.put_real4(float_from_hex(bits));
        else
            out.put_real(double_from_hex(bits));
        ASSERT_EQ(out.finish(), 0);
        ASSERT_EQ(sink.records.size(), 1u);
        EXPECT_EQ(sink.records[0], bracketed(line)) << line;
        ++count;
    }
    EXPECT_GT(count, 1500);
}

// A record longer than the sink takes fails at the item that makes it too long; the items
// after it are refused and no record is written.
TEST(ListWrite, RecordLongerThanTheSinkTakes) {
    MemorySink sink(30);
    rt::ListOutput out(sink);
    EXPECT_TRUE(out.put_int(1, 4));
    EXPECT_TRUE(out.put_int(2, 4));
    EXPECT_FALSE(out.put_int(3, 4));
    EXPECT_FALSE(out.put_text("x"));
    EXPECT_EQ(out.finish(), rt::IOERR_RECORD_TOO_LONG);
    EXPECT_TRUE(sink.records.empty());
    EXPECT_EQ(sink.refused, 1);  // offered once, so that the sink's own error stands
}

// ---- through the statement front-end ----

TEST(ListIo, InternalTexts) {
    rt::FixedText text(40);
    ASSERT_EQ(rt::try_write_list_internal(text, 12, true, "ab"), 0);
    EXPECT_EQ(text, "          12 T ab");
    std::int64_t n = 0;
    bool flag = false;
    std::string word(4, ' ');
    ASSERT_EQ(rt::try_read_list_internal(text.view(), n, flag, word), 0);
    EXPECT_EQ(n, 12);
    EXPECT_TRUE(flag);
    EXPECT_EQ(word, "ab  ");
    std::int64_t m = -1;
    EXPECT_EQ(rt::try_read_list_internal("7", n, m), rt::IOSTAT_END);  // one record only
    EXPECT_EQ(n, 7);
    EXPECT_EQ(m, -1);
    rt::FixedText small(20);
    EXPECT_EQ(rt::try_write_list_internal(small, 1.5, 2), rt::IOERR_INTERNAL_OVERFLOW);
}

// A text item taken whole: as long as it is written, quoted over records too; a null value
// keeps what the text held, a '/' ends the statement.
TEST(ListIo, WholeTexts) {
    const std::string long_word = "1." + std::string(5000, '7');
    MemorySource source({long_word + " 'a b", "c' ,, next / ignored"});
    rt::ListInput in(source);
    std::string first, second, third = "kept", fourth, fifth = "kept too";
    EXPECT_TRUE(in.get_whole_text(first));
    EXPECT_TRUE(in.get_whole_text(second));
    EXPECT_TRUE(in.get_whole_text(third));
    EXPECT_TRUE(in.get_whole_text(fourth));
    EXPECT_FALSE(in.get_whole_text(fifth));
    EXPECT_EQ(in.finish(), 0);
    EXPECT_EQ(first, long_word);
    EXPECT_EQ(second, "a bc");
    EXPECT_EQ(third, "kept");
    EXPECT_EQ(fourth, "next");
    EXPECT_EQ(fifth, "kept too");
}

// A text item read to a length is the text item read whole, cut or padded to that length:
// plain, quoted over records, repeated, null (both keep what they held) and after a '/'.
TEST(ListIo, TextToALengthIsTheWholeTextCutOrPadded) {
    const std::vector<std::string> records = {"abcdefgh 'x y", "z' 2*pq ,, 3* 'it''s' / ignored"};
    constexpr std::size_t kItems = 9;
    constexpr std::size_t kLength = 5;
    MemorySource whole_source(records);
    rt::ListInput whole_in(whole_source);
    std::vector<std::string> whole(kItems, "held");
    std::vector<bool> whole_going;
    for (std::string& text : whole) whole_going.push_back(whole_in.get_whole_text(text));
    EXPECT_EQ(whole_in.finish(), 0);

    MemorySource cut_source(records);
    rt::ListInput cut_in(cut_source);
    std::vector<std::string> cut(kItems, rt::padded("held", kLength));
    for (std::size_t k = 0; k < kItems; ++k) {
        EXPECT_EQ(cut_in.get_text(cut[k].data(), kLength), whole_going[k]) << "item " << k + 1;
        EXPECT_EQ(cut[k], rt::padded(std::string_view(whole[k]).substr(0, kLength), kLength)) << "item " << k + 1;
    }
    EXPECT_EQ(cut_in.finish(), 0);
    EXPECT_EQ(whole,
              (std::vector<std::string>{"abcdefgh", "x yz", "pq", "pq", "held", "held", "held", "held", "it's"}));
}

TEST(ListIo, ThroughAUnit) {
    rt::testing::WorkDir dir;
    rt::OpenSpec spec;
    spec.file = "values.txt";
    spec.status = rt::OpenStatus::Replace;
    ASSERT_EQ(rt::open(20, spec), 0);
    const std::vector<double> written = {1.0, -2.5e-300, 0.1, 3.0e17};
    rt::write_list(20, "header", 4);
    rt::write_list(20, written);
    rt::write_list(20);
    rt::write_list(20, std::int64_t{9}, 'c', 2.5f);
    rt::close(20);
    EXPECT_EQ(rt::testing::read_file("values.txt"),
              " header           4\n"
              "   1.0000000000000000       -2.5000000000000000E-300  0.10000000000000001     "
              "   3.0000000000000000E+017\n"
              "\n"
              "                    9 c   2.50000000    \n");

    spec.status = rt::OpenStatus::Old;
    ASSERT_EQ(rt::open(20, spec), 0);
    std::vector<double> values(4, 0.0);
    int count = 0;
    rt::read_list(20);  // passes over the header
    rt::read_list(20, values);
    EXPECT_EQ(values, written);
    EXPECT_EQ(rt::try_read_list(20, count), 0);  // the empty record is passed over
    EXPECT_EQ(count, 9);
    EXPECT_EQ(rt::try_read_list(20, count), rt::IOSTAT_END);
    rt::close(20);
}

// ---- rows of data ----

struct RowCase {
    const char* name;
    std::string record;
    int status;
};

class ListRow : public ::testing::TestWithParam<RowCase> {};

// A row of a data file gives every item a finite value: a '/' before the last item, or a
// real that is infinite or not a number, is a row fault; the message quotes the row.
TEST_P(ListRow, EveryItemFinite) {
    const RowCase& c = GetParam();
    rt::FixedText name(12);
    double value = 7.0;
    int ln = 0, pinc = 0;
    EXPECT_EQ(rt::try_read_list_row(c.record, name, value, ln, pinc), c.status);
    if (c.status == rt::IOERR_ROW_FAULT) {
        EXPECT_EQ(rt::last_io_message().rfind("row \"" + std::string(rt::trim(c.record)) + "\": ", 0), 0u)
            << rt::last_io_message();
    }
}

INSTANTIATE_TEST_SUITE_P(Records, ListRow,
                         ::testing::Values(RowCase{"complete", " p1 1.5 0 1", 0},
                                           RowCase{"slash_after_the_items", " p1 1.5 0 1 / x", 0},
                                           RowCase{"not_a_number", " p1 nan 0 1", rt::IOERR_ROW_FAULT},
                                           RowCase{"infinite", " p1 -inf 0 1", rt::IOERR_ROW_FAULT},
                                           RowCase{"slash_in_the_name", " p/1 1.5 0 1", rt::IOERR_ROW_FAULT},
                                           RowCase{"slash_before_the_last_item", " p1 1.5 0 /", rt::IOERR_ROW_FAULT},
                                           RowCase{"short", " p1 1.5 0", rt::IOERR_BAD_VALUE},
                                           RowCase{"bad_value", " p1 x 0 1", rt::IOERR_BAD_VALUE}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ListRow, EveryElementOfARangeIsChecked) {
    std::vector<double> values(3, 0.0);
    EXPECT_EQ(rt::try_read_list_row(std::string_view(" 1 2 3"), values), 0);
    EXPECT_EQ(rt::try_read_list_row(std::string_view(" 1 2 nan"), values), rt::IOERR_ROW_FAULT);
    std::vector<float> singles(2, 0.0f);
    EXPECT_EQ(rt::try_read_list_row(std::string_view(" 1e39 2"), singles) != 0, true);
}

}  // namespace list_io_test
