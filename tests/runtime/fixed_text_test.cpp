/*
 * Tests rt::FixedText, a text held at a declared length, and the free functions on string views
 * that go with it. Assignment, construction and assign() cut a longer value or pad a shorter one
 * with blanks. Copy and move assignment keep the target's own length. Columns are counted from 1,
 * and writes past the end are dropped. Trimming and blank padding treat only ' ' as a blank, and
 * case change touches ASCII letters only. Tables of rows drive most suites through TEST_P.
 */
#include "runtime/fixed_text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/row_names.h"

namespace fixed_text_test {

using library_testing::row_name;

using rt::FixedText;

// One assignment case: the declared length, the value assigned into a text of that length, and the
// text expected after cutting or padding, e.g. {5, "abcdefgh", "abcde"}.
struct AssignmentRow {
    std::size_t length;
    std::string value;
    std::string expected;
};

// The rows cover a shorter value, an exact fit and a longer value, an empty value that becomes all
// blanks, length zero that drops everything, and leading and inner blanks that are kept as they
// are.
const AssignmentRow kFixedTextAssignment[] = {
    {5, "abc", "abc  "}, {5, "abcde", "abcde"}, {5, "abcdefgh", "abcde"},
    {3, "", "   "},      {0, "abc", ""},        {4, "  x ", "  x "},
};

class FixedTextAssignment : public ::testing::TestWithParam<AssignmentRow> {};

TEST_P(FixedTextAssignment, AssignmentCutsOrPadsToTheDeclaredLength) {
    const AssignmentRow& c = GetParam();
    // Labels each failure with the value and the length, since one row runs three checks.
    SCOPED_TRACE(c.value + " into " + std::to_string(c.length));
    FixedText assigned(c.length);
    assigned = c.value;
    EXPECT_EQ(assigned.str(), c.expected);
    // Construction with a value must give the same result as assigning into a blank text of that
    // length.
    EXPECT_EQ(FixedText(c.length, c.value).str(), c.expected);
    // Filled with 'z' first, so padding that was skipped would show: assigning "abc" at length 5
    // must give "abc  ", not "abczz".
    FixedText via_assign(c.length, "zzzzzzzzzz");
    via_assign.assign(c.value);
    EXPECT_EQ(via_assign.str(), c.expected);
}

// Names each generated test from the row's index and its "value into length" label, so a failing
// row can be told apart.
INSTANTIATE_TEST_SUITE_P(Cases, FixedTextAssignment, ::testing::ValuesIn(kFixedTextAssignment), [](const auto& info) {
    return row_name(info.index, info.param.value + " into " + std::to_string(info.param.length));
});

TEST(FixedText, AssignmentCutsOrPadsToTheDeclaredLength) {
    // A text built with only a length starts as that many blanks, and a default-built text has
    // length zero.
    EXPECT_EQ(FixedText(4).str(), "    ");
    EXPECT_EQ(FixedText().size(), 0u);
}

TEST(FixedText, CopyAndMoveAssignmentKeepTheOwnLength) {
    FixedText longer(8, "abcdefgh");
    FixedText shorter(3);
    // The target keeps its length of 3, so "abcdefgh" is cut to "abc"; the next assignment, back
    // into the 8-long text, pads "abc" to 8.
    shorter = longer;
    EXPECT_EQ(shorter.str(), "abc");
    longer = shorter;
    EXPECT_EQ(longer.str(), "abc     ");
    FixedText moved(5);
    // Moving from a temporary of length 2 still leaves the target at length 5 and pads "xy".
    moved = FixedText(2, "xy");
    EXPECT_EQ(moved.str(), "xy   ");
    FixedText copy(longer);  // construction copies the length too
    EXPECT_EQ(copy.size(), 8u);
    // Assigning a view into the text itself.
    FixedText self(6, "abcdef");
    // The source view points into the text's own storage, so the overlapping copy must still give
    // "cdef" followed by two blanks.
    self = self.view().substr(2);
    EXPECT_EQ(self.str(), "cdef  ");
}

TEST(FixedText, ColumnsAndPut) {
    FixedText t(6, "abcdef");
    // col() counts from 1 while operator[] counts from 0, so col(1) and t[5] are the first and the
    // last character.
    EXPECT_EQ(t.col(1), 'a');
    EXPECT_EQ(t[5], 'f');
    // cols(first, last) includes both ends: columns 2 to 4 give "bcd"; last before first gives an
    // empty view, and a last past the end is clipped, so 5..99 gives "ef".
    EXPECT_EQ(t.cols(2, 4), "bcd");
    EXPECT_EQ(t.cols(4, 3), "");
    EXPECT_EQ(t.cols(5, 99), "ef");
    // put() writes from column 5 and drops what runs past column 6, so only "XY" lands and 'Z' is
    // lost; a start at column 7, past the end, changes nothing.
    t.put(5, "XYZ");
    EXPECT_EQ(t.str(), "abcdXY");
    t.put(7, "Q");
    EXPECT_EQ(t.str(), "abcdXY");
    // col() hands back a writable reference, so assigning through it changes the text in place.
    t.col(1) = 'A';
    EXPECT_EQ(t.str(), "AbcdXY");
    // blank() fills with blanks and keeps the length at 6.
    t.blank();
    EXPECT_TRUE(t.is_blank());
    EXPECT_EQ(t.size(), 6u);
}

// One trimming case: the text, its length without trailing blanks, and the expected results of
// trim_left, trim, adjust_left and adjust_right.
struct TrimmingRow {
    std::string text;
    std::size_t len_trim;
    std::string trim_left, trim, adjust_left, adjust_right;
};

// adjust_left and adjust_right keep the length and move the blanks to the other side, e.g. "  ab c
// " becomes "ab c    " or "    ab c".
const TrimmingRow kFixedTextTrimming[] = {
    {"  ab c  ", 6, "ab c  ", "ab c", "ab c    ", "    ab c"},
    {"", 0, "", "", "", ""},
    {"    ", 0, "", "", "    ", "    "},
    {"x", 1, "x", "x", "x", "x"},
    {"\tx ", 2, "\tx ", "\tx", "\tx ", " \tx"},  // only blanks count, not tabs
};

// Long blank tails, as the padding of line and item buffers has them, with the last character
// that is not a blank at every place of a stretch of eight and more.
TEST(FixedText, TrimmedLengthOfLongBlankTails) {
    // With length 9 and a tab at index 4, the trimmed length is 5; each length is checked for
    // every position of the last non-blank and for four kinds of non-blank byte.
    for (std::size_t length : {7u, 8u, 9u, 16u, 17u, 2000u}) {
        EXPECT_EQ(rt::len_trim(std::string(length, ' ')), 0u) << length;
        for (std::size_t last = 0; last < length; ++last) {
            for (const char c : {'x', '\t', '\0', static_cast<char>(0xA0)}) {
                std::string text(length, ' ');
                text[last] = c;
                // ASSERT stops at the first mismatch, so one fault does not flood the log with
                // thousands of lines.
                ASSERT_EQ(rt::len_trim(text), last + 1) << length << " " << last;
                ASSERT_EQ(FixedText(length, text).trimmed().size(), last + 1) << length << " " << last;
            }
        }
    }
}

class FixedTextTrimming : public ::testing::TestWithParam<TrimmingRow> {};

TEST_P(FixedTextTrimming, TrimmedLengthsAndAdjustment) {
    const TrimmingRow& c = GetParam();
    SCOPED_TRACE("[" + c.text + "]");
    EXPECT_EQ(rt::len_trim(c.text), c.len_trim);
    // trim_right must equal the prefix of the text up to len_trim.
    EXPECT_EQ(rt::trim_right(c.text), c.text.substr(0, c.len_trim));
    EXPECT_EQ(rt::trim_left(c.text), c.trim_left);
    EXPECT_EQ(rt::trim(c.text), c.trim);
    EXPECT_EQ(rt::adjust_left(c.text), c.adjust_left);
    EXPECT_EQ(rt::adjust_right(c.text), c.adjust_right);
    // A text counts as blank exactly when its trimmed length is zero.
    EXPECT_EQ(rt::is_blank(c.text), c.len_trim == 0);
    // Built at exactly the text's size, so the member functions see the row unchanged, with no
    // padding added.
    FixedText f(c.text.size(), c.text);
    EXPECT_EQ(f.len_trim(), c.len_trim);
    EXPECT_EQ(f.trimmed(), c.text.substr(0, c.len_trim));
}

INSTANTIATE_TEST_SUITE_P(Cases, FixedTextTrimming, ::testing::ValuesIn(kFixedTextTrimming),
                         [](const auto& info) { return row_name(info.index, info.param.text); });

TEST(FixedText, TrimmedLengthsAndAdjustment) {
    // padded() pads a short text with blanks and cuts a long one to the given length.
    EXPECT_EQ(rt::padded("abc", 5), "abc  ");
    EXPECT_EQ(rt::padded("abcdef", 2), "ab");
}

// One comparison case: equal means the texts match once the shorter is padded with blanks;
// equal_nocase also ignores ASCII letter case.
struct ComparisonRow {
    std::string a, b;
    bool equal, equal_nocase;
};

// Leading blanks and trailing tabs still make texts differ; "@`[{" sits next to the letter ranges
// and may only match itself.
const ComparisonRow kFixedTextComparison[] = {
    {"abc", "abc   ", true, true}, {"abc  ", "abc", true, true},   {"abc", "abd", false, false},
    {"abc", "ABC ", false, true},  {"", "   ", true, true},        {"", "x", false, false},
    {" abc", "abc", false, false}, {"abc\t", "abc", false, false}, {"a-Z[", "A-z[", false, true},
    {"@`[{", "@`[{", true, true},
};

class FixedTextComparison : public ::testing::TestWithParam<ComparisonRow> {};

TEST_P(FixedTextComparison, ComparisonAfterBlankPadding) {
    const ComparisonRow& c = GetParam();
    SCOPED_TRACE("[" + c.a + "] vs [" + c.b + "]");
    EXPECT_EQ(rt::equal_padded(c.a, c.b), c.equal);
    // Both orders are checked, so the comparison must be symmetric whichever side is shorter.
    EXPECT_EQ(rt::equal_padded(c.b, c.a), c.equal);
    EXPECT_EQ(rt::equal_padded_nocase(c.a, c.b), c.equal_nocase);
    // FixedText compared with FixedText, or with a plain view, must follow the same padded rule
    // across different lengths.
    EXPECT_EQ(FixedText(c.a.size(), c.a) == FixedText(c.b.size(), c.b), c.equal);
    EXPECT_EQ(FixedText(c.a.size(), c.a) == std::string_view(c.b), c.equal);
}

INSTANTIATE_TEST_SUITE_P(Cases, FixedTextComparison, ::testing::ValuesIn(kFixedTextComparison),
                         [](const auto& info) { return row_name(info.index, info.param.a + " vs " + info.param.b); });

TEST(FixedText, CaseChangeTouchesAsciiLettersOnly) {
    // Bytes next to the letter ranges and bytes above 127 stay as they are.
    const std::string mixed = "aZ@[`{09 \xe9\xc9\xff-q";
    EXPECT_EQ(rt::to_upper(mixed), "AZ@[`{09 \xe9\xc9\xff-Q");
    EXPECT_EQ(rt::to_lower(mixed), "az@[`{09 \xe9\xc9\xff-q");
    // Goes through all 256 byte values; where char is signed the high bytes come out negative and
    // fall outside both letter ranges, so only ASCII letters shift by 32.
    for (int i = 0; i < 256; ++i) {
        const char c = static_cast<char>(i);
        const bool lower = c >= 'a' && c <= 'z';
        const bool upper = c >= 'A' && c <= 'Z';
        EXPECT_EQ(rt::to_upper_ascii(c), lower ? static_cast<char>(c - 32) : c) << i;
        EXPECT_EQ(rt::to_lower_ascii(c), upper ? static_cast<char>(c + 32) : c) << i;
    }
}

}  // namespace fixed_text_test
