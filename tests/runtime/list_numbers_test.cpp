// Free-form reading of numbers: every shape a real takes, at every place in records of
// every length, with every separator, against std::from_chars (which rounds correctly);
// and numbers mixed with the other items, nulls, repeats, slashes and statement ends.
#include "runtime/list_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "runtime/io.h"
#include "runtime/items.h"
#include "runtime/units.h"
#include "support/records.h"
#include "support/row_names.h"
#include "support/splitmix64.h"
#include "support/work_dir.h"

namespace list_numbers_test {

using library_testing::MemorySource;
using library_testing::row_name;

template <class F>
auto bits_of(F v) {
    using Bits = std::conditional_t<sizeof(F) == 8, std::uint64_t, std::uint32_t>;
    Bits b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// A number text as std::from_chars takes it: no '+' before the mantissa, and E for the
// exponent letters D and Q and for an exponent written with its sign alone.
std::string plain(std::string_view text) {
    std::string s(text);
    if (!s.empty() && s[0] == '+') s.erase(0, 1);
    std::size_t i = s[0] == '-' ? 1 : 0;
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
    if (i < s.size()) {
        const char c = s[i];
        if (c == '+' || c == '-')
            s.insert(i, 1, 'e');
        else
            s[i] = 'e';
    }
    return s;
}

// The value from_chars gives the text; false when it is out of range.
template <class F>
bool reference(std::string_view text, F& out) {
    const std::string s = plain(text);
    return std::from_chars(s.data(), s.data() + s.size(), out).ec == std::errc();
}

// The same sequence on every machine.
using Random = library_testing::SplitMix64;

// A number of a random shape: sign, 1 to 24 digits (leading zeros at times) with or without
// a point anywhere, and no exponent or one with a letter (any of E, D, Q in either case)
// or its sign alone, of 1 to 5 digits; its value well inside the range of a double.
std::string random_number(Random& r) {
    std::string s;
    const int sign = r.below(3);
    if (sign == 1) s += '-';
    if (sign == 2) s += '+';
    const int ndigits = 1 + r.below(24);
    const int zeros = r.below(4) == 0 ? r.below(ndigits + 1) : 0;
    std::string digits;
    for (int i = 0; i < ndigits; ++i) digits += static_cast<char>('0' + (i < zeros ? 0 : r.below(10)));
    const int point = r.below(3) == 0 ? -1 : r.below(ndigits + 1);
    if (point < 0) {
        s += digits;
    } else {
        s += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    const int form = r.below(9);
    if (form >= 7) return s;
    int exp = r.below(500) - 250;
    if (point >= 0 && r.below(4) == 0) exp = r.below(20) - 10;
    static const char* const letters[] = {"E", "e", "D", "d", "Q", "q"};
    const bool sign_only = form == 6;
    if (!sign_only) s += letters[form];
    std::string e = std::to_string(exp < 0 ? -exp : exp);
    if (r.below(5) == 0 && e.size() < 5) {
        e.insert(0, static_cast<std::size_t>(r.below(6 - static_cast<int>(e.size()))), '0');  // leading zeros
    }
    if (sign_only || exp < 0 || r.below(2) == 0) s += exp < 0 ? '-' : '+';
    return s + e;
}

// What may separate two values: blanks and tabs, with one comma or semicolon at most.
std::string random_separator(Random& r) {
    static const char* const separators[] = {" ", "  ", "\t", ",", " , ", ";", " ;", "\t,\t", "      ", ", "};
    return separators[r.below(10)];
}

struct RandomRecord {
    std::string text;
    std::vector<std::string> numbers;
};

std::vector<RandomRecord> random_records(std::uint64_t seed, int count) {
    Random r(seed);
    std::vector<RandomRecord> records;
    for (int i = 0; i < count; ++i) {
        RandomRecord rec;
        rec.text.append(static_cast<std::size_t>(r.below(4) == 0 ? r.below(60) : r.below(4)), ' ');
        const int n = 1 + (r.below(10) == 0 ? r.below(120) : r.below(8));
        for (int k = 0; k < n; ++k) {
            if (k > 0) rec.text += random_separator(r);
            rec.numbers.push_back(random_number(r));
            rec.text += rec.numbers.back();
        }
        if (r.below(3) == 0) rec.text.append(static_cast<std::size_t>(r.below(40)), ' ');
        if (r.below(8) == 0) rec.text += ",";
        records.push_back(std::move(rec));
    }
    return records;
}

// The values of the numbers, as from_chars reads them; out of the range of F, infinity or
// zero with the sign of the number.
template <class F>
std::vector<F> expected_values(const std::vector<RandomRecord>& records) {
    std::vector<F> values;
    for (const RandomRecord& rec : records) {
        for (const std::string& text : rec.numbers) {
            F v{};
            if (!reference(text, v)) {
                double d = 0;
                EXPECT_TRUE(reference(text, d)) << text;
                v = std::copysign(std::fabs(d) > 1 ? std::numeric_limits<F>::infinity() : F(0), static_cast<F>(d));
            }
            values.push_back(v);
        }
    }
    return values;
}

template <class F>
int count_differences(const std::vector<F>& got, const std::vector<F>& want, const std::vector<RandomRecord>& records) {
    std::vector<const std::string*> texts;
    for (const RandomRecord& rec : records)
        for (const std::string& t : rec.numbers) texts.push_back(&t);
    int differences = 0;
    for (std::size_t i = 0; i < want.size() && differences < 5; ++i) {
        if (bits_of(got[i]) != bits_of(want[i])) {
            ++differences;
            ADD_FAILURE() << "value " << i + 1 << " [" << *texts[i] << "] gave " << got[i] << ", not " << want[i];
        }
    }
    return differences;
}

std::vector<std::string> texts_of(const std::vector<RandomRecord>& records) {
    std::vector<std::string> texts;
    for (const RandomRecord& rec : records) texts.push_back(rec.text);
    return texts;
}

// ---- shapes and places ----

// Numbers of every shape the grammar takes, next to the limits of the ways of reading them:
// 16, 17, 19 and 20 digits, 4 and 5 exponent digits, zeros, exact ties between doubles, and
// values that are subnormal or at the ends of the range.
const char* const SHAPES[] = {
    "0",
    "-0",
    "+0.0",
    "0.",
    ".0",
    "-.0e5",
    "0e999",
    "1",
    "-7",
    "+7",
    "5.",
    ".5",
    "-.5",
    "12.5",
    "1.5e3",
    "1.5E+03",
    "1.5d-3",
    "1.5D3",
    "1.5q2",
    "1.5Q-2",
    "1.5+3",
    "1.5-3",
    "2.5e0",
    "2.5e-0",
    "1e0001",
    "1e-0001",
    "0.1234567890123456",
    "1234567890123456.",
    "1234567890123456",
    "12345678901234567",
    "0.12345678901234567",
    "1234567890123456789",
    "12345678901234567890",
    "1.2345678901234567890123",
    "9007199254740992",
    "9007199254740993",
    "9007199254740995",
    "9007199254740993.000000001",
    "7574002171670301.5",
    "2086702341021189.875",
    "1.00000000000000011102230246251565404236316680908203125",
    "1.00000000000000011102230246251565404236316680908203126",
    "0.000000000000000000001234567890123456789",
    "00000000000000000000123.5",
    "0.4534097109904209E-11",
    "-0.1341948777948226+298",
    "0.8139017823568690-149",
    "9891079680972002.",
    "-37106926.90754018",
    "7.479586851863D-07",
    "-2.3801822240302961e-12",
    "4.5E-12",
    "1.7976931348623157e308",
    "1.7976931348623158e308",
    "2.2250738585072014e-308",
    "2.2250738585072011e-308",
    "4.9406564584124654e-324",
    "1e-320",
    "123456789012345678e-330",
    "1e22",
    "1e23",
    "8.98846567431158e307",
    "3.4028234663852886e38",
    "1.17549435e-38",
    "1.4e-45",
    "1.000000059604644775390625",
    "1.000000059604644775390626",
    "12345.6789e10000",
    "1.5e-99999",
};

class ListNumbersShape : public ::testing::TestWithParam<const char*> {};

TEST_P(ListNumbersShape, AtEveryPlace) {
    const char* shape = GetParam();
    double want = 0;
    float want4 = 0;
    const bool in_range = reference(shape, want);
    const bool in_range4 = reference(shape, want4);
    for (std::size_t before = 0; before <= 40; ++before) {
        for (const char* after : {"", " ", "  ,", "\t", "/"}) {
            // Alone, and three times in one record.
            const std::string one = std::string(before, ' ') + shape + after;
            const std::string three = std::string(before, ' ') + shape + " " + shape + "," + shape + after;
            if (in_range) {
                double v = -1;
                ASSERT_EQ(rt::try_read_list_internal(one, v), 0) << "[" << one << "]";
                EXPECT_EQ(bits_of(v), bits_of(want)) << "[" << one << "]";
                std::vector<double> vs(3, -1.0);
                ASSERT_EQ(rt::try_read_list_internal(three, vs), 0) << "[" << three << "]";
                for (double x : vs) EXPECT_EQ(bits_of(x), bits_of(want)) << "[" << three << "]";
            }
            if (in_range4) {
                float v = -1;
                ASSERT_EQ(rt::try_read_list_internal(one, v), 0) << "[" << one << "]";
                EXPECT_EQ(bits_of(v), bits_of(want4)) << "[" << one << "]";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ListNumbersShape, ::testing::ValuesIn(SHAPES),
                         [](const auto& info) { return row_name(info.index, info.param); });

// The shapes are read as doubles at more than 10000 places: nearly all are in range.
TEST(ListNumbers, EveryShapeAtEveryPlace) {
    int checked = 0;
    for (const char* shape : SHAPES) {
        double want = 0;
        if (reference(shape, want)) checked += 41 * 5;  // places before it, endings after it
    }
    EXPECT_GT(checked, 10000);
}

struct OutOfRangeCase {
    const char* text;
    double value;
};

const OutOfRangeCase kOutOfRange[] = {
    {"1e309", std::numeric_limits<double>::infinity()},
    {"-1.8e308", -std::numeric_limits<double>::infinity()},
    {"12345.6789e10000", std::numeric_limits<double>::infinity()},
    {"1e-400", 0.0},
    {"-1.5e-99999", -0.0},
    {"2e-324", 0.0},
    {"99999999999999999999999e400", std::numeric_limits<double>::infinity()},
};

class ListNumbersOutOfRange : public ::testing::TestWithParam<OutOfRangeCase> {};

TEST_P(ListNumbersOutOfRange, GivesInfinityOrZero) {
    const OutOfRangeCase& c = GetParam();
    for (const std::string& record : {std::string(c.text), "  " + std::string(c.text) + " 1.0"}) {
        double v = -1;
        ASSERT_EQ(rt::try_read_list_internal(record, v), 0) << c.text;
        EXPECT_EQ(bits_of(v), bits_of(c.value)) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Numbers, ListNumbersOutOfRange, ::testing::ValuesIn(kOutOfRange),
                         [](const auto& info) { return row_name(info.index, info.param.text); });

// The largest double written to 16 significant digits ("no value" as G25.16 writes it) reads
// back as the largest double, also in a row, which takes finite values only; one digit more
// is too large.
const OutOfRangeCase kLargestTo16Digits[] = {
    {"0.1797693134862316E+309", std::numeric_limits<double>::max()},
    {"-0.1797693134862316D+309", -std::numeric_limits<double>::max()},
    {"1.797693134862316e308", std::numeric_limits<double>::max()},
    {"0.1797693134862317E+309", std::numeric_limits<double>::infinity()},
};

class ListNumbersLargest : public ::testing::TestWithParam<OutOfRangeCase> {};

TEST_P(ListNumbersLargest, ReadsAsTheLargestDouble) {
    const OutOfRangeCase& c = GetParam();
    for (const std::string& record : {std::string(c.text), "  " + std::string(c.text) + " 1.0"}) {
        double v = -1;
        ASSERT_EQ(rt::try_read_list_internal(record, v), 0) << c.text;
        EXPECT_EQ(bits_of(v), bits_of(c.value)) << c.text;
        double row = -1, next = -1;
        const int status = rt::try_read_list_row(record + " 2.0", row, next);
        EXPECT_EQ(status, std::isfinite(c.value) ? 0 : rt::IOERR_ROW_FAULT) << c.text;
        if (std::isfinite(c.value)) {
            EXPECT_EQ(row, c.value) << c.text;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Numbers, ListNumbersLargest, ::testing::ValuesIn(kLargestTo16Digits),
                         [](const auto& info) { return row_name(info.index, info.param.text); });

// Reading a single real must round the text once: not the double nearest to it, then the
// single real nearest to that.
TEST(ListNumbers, SingleRealsRoundTheTextItself) {
    float a = 0, b = 0;
    double d = 0;
    ASSERT_EQ(rt::try_read_list_internal("1.000000059604644775390626 1.000000059604644775390626", d, a), 0);
    EXPECT_EQ(static_cast<float>(d), 1.0f);  // through the double: a tie, to even
    EXPECT_EQ(a, 1.00000011920928955078125f);
    ASSERT_EQ(rt::try_read_list_internal("2.5 1.000000059604644775390626", d, b), 0);
    EXPECT_EQ(b, 1.00000011920928955078125f);
}

// Random records of random numbers and separators, long and short, read with one statement
// for all, one per record, and one per record for part of it, as doubles and single reals.
TEST(ListNumbers, RandomRecordsRoundLikeFromChars) {
    const std::vector<RandomRecord> records = random_records(20250101, 3000);
    const std::vector<double> want = expected_values<double>(records);
    const std::vector<float> want4 = expected_values<float>(records);

    {
        MemorySource source(texts_of(records));
        rt::ListInput in(source);
        std::vector<double> got(want.size(), -1.0);
        EXPECT_EQ(rt::io_internal::get_all(in, got), 0);
        EXPECT_EQ(count_differences(got, want, records), 0);
    }
    {
        MemorySource source(texts_of(records));
        rt::ListInput in(source);
        std::vector<float> got(want4.size(), -1.0f);
        EXPECT_EQ(rt::io_internal::get_all(in, got), 0);
        EXPECT_EQ(count_differences(got, want4, records), 0);
    }
    {
        MemorySource source(texts_of(records));
        std::vector<double> got(want.size(), -1.0);
        std::size_t at = 0;
        for (const RandomRecord& rec : records) {
            rt::ListInput in(source);
            std::span<double> part(got.data() + at, rec.numbers.size());
            EXPECT_EQ(rt::io_internal::get_all(in, part), 0);
            at += rec.numbers.size();
        }
        EXPECT_EQ(count_differences(got, want, records), 0);
    }
    {
        // The first half of each record's values; the rest of the record is passed over.
        MemorySource source(texts_of(records));
        std::size_t at = 0;
        int differences = 0;
        for (const RandomRecord& rec : records) {
            rt::ListInput in(source);
            std::vector<double> part((rec.numbers.size() + 1) / 2, -1.0);
            EXPECT_EQ(rt::io_internal::get_all(in, part), 0);
            for (std::size_t k = 0; k < part.size() && differences < 5; ++k) {
                if (bits_of(part[k]) != bits_of(want[at + k])) {
                    ++differences;
                    ADD_FAILURE() << rec.numbers[k] << " gave " << part[k];
                }
            }
            at += rec.numbers.size();
        }
    }
}

// The same through a unit: a file of random records, some ending in "\r\n" and the last
// without an end of line.
TEST(ListNumbers, RandomRecordsThroughAUnit) {
    rt::testing::WorkDir dir;
    const std::vector<RandomRecord> records = random_records(77, 2000);
    std::string file;
    for (std::size_t i = 0; i < records.size(); ++i) {
        file += records[i].text;
        if (i + 1 < records.size()) file += i % 7 == 0 ? "\r\n" : "\n";
    }
    rt::testing::write_file("numbers.txt", file);
    const std::vector<double> want = expected_values<double>(records);
    rt::OpenSpec spec;
    spec.file = "numbers.txt";
    spec.status = rt::OpenStatus::Old;
    spec.action = rt::Action::Read;

    ASSERT_EQ(rt::open(21, spec), 0);
    std::vector<double> got(want.size(), -1.0);
    EXPECT_EQ(rt::try_read_list(21, got), 0);
    EXPECT_EQ(count_differences(got, want, records), 0);
    double more = 0;
    EXPECT_EQ(rt::try_read_list(21, more), rt::IOSTAT_END);
    rt::close(21);

    ASSERT_EQ(rt::open(21, spec), 0);
    std::fill(got.begin(), got.end(), -1.0);
    std::size_t at = 0;
    for (const RandomRecord& rec : records) {
        EXPECT_EQ(rt::try_read_list(21, std::span<double>(got.data() + at, rec.numbers.size())), 0);
        at += rec.numbers.size();
    }
    EXPECT_EQ(count_differences(got, want, records), 0);
    rt::close(21);
}

// ---- numbers among other items ----

struct Statement {
    std::string items;     // d: double, f: single real, i: integer, t: text of 3, l: logical
    std::string expected;  // the items after the statement, and its status class
};
struct MixedCase {
    std::vector<std::string> records;
    std::vector<Statement> statements;
};

// One statement's items, starting from -1 (t: "###", l: F), reported as "v v v ... status".
std::string run_statement(rt::RecordSource& source, const std::string& items) {
    rt::ListInput in(source);
    std::string report;
    bool going = true;
    for (char kind : items) {
        char buf[64];
        switch (kind) {
        case 'd': {
            double v = -1;
            if (going) going = in.get_real(v);
            std::snprintf(buf, sizeof buf, "%.17g", v);
            break;
        }
        case 'f': {
            float v = -1;
            if (going) going = in.get_real4(v);
            std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
            break;
        }
        case 'i': {
            std::int64_t v = -1;
            if (going) going = in.get_int(v, 4);
            std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
            break;
        }
        case 't': {
            std::string v(3, '#');
            if (going) going = in.get_text(v.data(), v.size());
            std::snprintf(buf, sizeof buf, "[%s]", v.c_str());
            break;
        }
        default: {
            bool v = false;
            if (going) going = in.get_logical(v);
            std::snprintf(buf, sizeof buf, "%c", v ? 'T' : 'F');
            break;
        }
        }
        report += buf;
        report += ' ';
    }
    const int status = in.finish();
    return report + (status == 0 ? "ok" : status < 0 ? "end" : "error");
}

const MixedCase kMixedCases[] = {
    // Other items between numbers, in one record.
    {{"1.5 2.5 abc 3.5 7 4.5 T 5.5"}, {{"ddtdidld", "1.5 2.5 [abc] 3.5 7 4.5 T 5.5 ok"}}},
    {{"1.5 0.1 2.5"}, {{"dfd", "1.5 0.100000001 2.5 ok"}}},
    {{"1.5,2.5 ,3.5; 4.5\t5.5"}, {{"ddddd", "1.5 2.5 3.5 4.5 5.5 ok"}}},
    // Nulls leave the item as it was.
    {{"1.5,,2.5"}, {{"ddd", "1.5 -1 2.5 ok"}}},
    {{"1.5, ,2.5 , , 3.5"}, {{"ddddd", "1.5 -1 2.5 -1 3.5 ok"}}},
    {{",1.5"}, {{"dd", "-1 1.5 ok"}}},
    {{"1.5 2.5,", ",3.5"}, {{"dddd", "1.5 2.5 -1 3.5 ok"}}},
    {{"1.5 2.5,", "3.5"}, {{"ddd", "1.5 2.5 3.5 ok"}}},
    {{"1.5 2.5", ",3.5"}, {{"ddd", "1.5 2.5 3.5 ok"}}},
    {{"1.5", "", "   ", "2.5"}, {{"dd", "1.5 2.5 ok"}}},
    // Repeats.
    {{"1.5 3*2.5 4.5"}, {{"ddddd", "1.5 2.5 2.5 2.5 4.5 ok"}}},
    {{"1.5 2* 4.5"}, {{"dddd", "1.5 -1 -1 4.5 ok"}}},
    // A slash ends the statement; the next starts on the next record.
    {{"1.5 2.5/ 3.5", "4.5"}, {{"ddd", "1.5 2.5 -1 ok"}, {"d", "4.5 ok"}}},
    {{"1.5 2.5 / 3.5", "4.5"}, {{"ddd", "1.5 2.5 -1 ok"}, {"d", "4.5 ok"}}},
    // A statement passes over the rest of its last record.
    {{"1.5 2.5 3.5", "4.5 5.5", "6.5"}, {{"d", "1.5 ok"}, {"ddd", "4.5 5.5 6.5 ok"}}},
    // End of file.
    {{"1.5 2.5"}, {{"ddd", "1.5 2.5 -1 end"}, {"d", "-1 end"}}},
    // A bad item ends the statement; the next reads on.
    {{"1.5 x 2.5", "3.5"}, {{"ddd", "1.5 -1 -1 error"}, {"d", "3.5 ok"}}},
    {{"1.5 2.5e 3.5", "3.5 1.5'a' 2.5"}, {{"ddd", "1.5 -1 -1 error"}, {"dd", "3.5 -1 error"}}},
    {{"1 2 3 4.5.6"}, {{"dddd", "1 2 3 -1 error"}}},
    {{"1.5 'abc' 2.5"}, {{"ddd", "1.5 -1 -1 error"}}},
    // Infinities and NaN in words.
    {{"1.5 inf -Infinity 2.5"}, {{"dddd", "1.5 inf -inf 2.5 ok"}}},
};

class ListNumbersAmongOtherItems : public ::testing::TestWithParam<MixedCase> {};

TEST_P(ListNumbersAmongOtherItems, Statements) {
    const MixedCase& c = GetParam();
    MemorySource source(c.records);
    for (const Statement& s : c.statements)
        EXPECT_EQ(run_statement(source, s.items), s.expected) << c.records.front() << " / " << s.items;
}

INSTANTIATE_TEST_SUITE_P(Records, ListNumbersAmongOtherItems, ::testing::ValuesIn(kMixedCases),
                         [](const auto& info) { return row_name(info.index, info.param.records.front()); });

// The message of a bad item names it by its number, counting the numbers before it.
TEST(ListNumbers, BadItemCountsTheNumbersBefore) {
    std::vector<double> v(6, 0.0);
    EXPECT_EQ(rt::try_read_list_internal("1 2.5 3e1 4 5x 6", v), rt::IOERR_BAD_VALUE);
    EXPECT_NE(rt::last_io_message().find("\"5x\""), std::string::npos) << rt::last_io_message();
    EXPECT_NE(rt::last_io_message().find("(item 5)"), std::string::npos) << rt::last_io_message();
    EXPECT_EQ(v[3], 4.0);
    EXPECT_EQ(v[4], 0.0);
}

// Two statements under way at once (one begun while the other is not finished) keep their
// own records and places.
TEST(ListNumbers, TwoStatementsAtOnce) {
    MemorySource first({"1.5 2.5 3.5"});
    MemorySource second({"9.5 8.5"});
    rt::ListInput a(first);
    double x = 0;
    ASSERT_TRUE(a.get_real(x));
    EXPECT_EQ(x, 1.5);
    {
        rt::ListInput b(second);
        ASSERT_TRUE(b.get_real(x));
        EXPECT_EQ(x, 9.5);
        ASSERT_TRUE(a.get_real(x));
        EXPECT_EQ(x, 2.5);
        ASSERT_TRUE(b.get_real(x));
        EXPECT_EQ(x, 8.5);
        EXPECT_EQ(b.finish(), 0);
    }
    ASSERT_TRUE(a.get_real(x));
    EXPECT_EQ(x, 3.5);
    EXPECT_EQ(a.finish(), 0);
}

// A record far longer than the ones before it, and records of every length up to it.
TEST(ListNumbers, RecordsOfEveryLength) {
    std::vector<std::string> records;
    std::vector<double> want;
    std::string record;
    for (int n = 1; n <= 400; ++n) {
        record += (n % 3 == 0 ? "," : " ") + std::to_string(n) + ".25";
        records.push_back(record);
        for (int k = 1; k <= n; ++k) want.push_back(k + 0.25);
    }
    MemorySource source(records);
    std::size_t at = 0;
    for (int n = 1; n <= 400; ++n) {
        std::vector<double> got(static_cast<std::size_t>(n), -1.0);
        rt::ListInput in(source);
        ASSERT_EQ(rt::io_internal::get_all(in, got), 0) << n;
        for (std::size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k], want[at + k]) << n;
        at += static_cast<std::size_t>(n);
    }
}

}  // namespace list_numbers_test
