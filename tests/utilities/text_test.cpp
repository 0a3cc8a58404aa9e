/*
 * Tests the text utilities, which work on blank-padded rt::FixedText fields of fixed length: case
 * conversion, case-insensitive comparison, checking and sorting names, name lookup from a hint,
 * small string routines and scatter into an array. The names helper builds lists of fields that
 * all have the same length, as the name routines expect. Programming errors are checked through
 * stop_status and the captured screen text, and the lookup cases run as a parameterised suite.
 */
#include "utilities/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/stop.h"
#include "runtime/units.h"
#include "support/library_test.h"
#include "support/row_names.h"
#include "utilities/messages.h"

namespace text_test {

using library_testing::row_name;

using Text = library_testing::LibraryTest;

// Makes one field of length len for each value, in the order given.
std::vector<rt::FixedText> names(std::size_t len, std::initializer_list<const char*> values) {
    std::vector<rt::FixedText> out;
    for (const char* v : values) out.emplace_back(len, v);
    return out;
}

TEST_F(Text, CaseConversion) {
    rt::FixedText out3(3), out2(2), out8(8);
    // With no mode the text is uppercased; -1 lowercases it, 0 copies it unchanged, and a byte
    // above 127 passes through untouched.
    UTL_CASE("Abc", out3);
    EXPECT_EQ(out3.str(), "ABC");
    UTL_CASE("aB_9.\xE9z", out8, -1);
    EXPECT_EQ(out8.str(), "ab_9.\xE9z ");
    UTL_CASE("aB", out8, 0);
    EXPECT_EQ(out8.str(), "aB      ");
    // An output field shorter than the input text is a programming error that stops the run.
    EXPECT_EQ(stop_status([&] { UTL_CASE("Abc", out2); }), rt::EXIT_ERROR);
    EXPECT_NE(screen.find("STRING-LENGTH ERROR IN UTL_CASE"), std::string::npos);
}

TEST_F(Text, CaseTransInPlaceAndItsProgrammingError) {
    rt::FixedText s(6, "MiXed");
    // The selector is matched with trailing blanks ignored but in lower case only, so "HI" stops
    // the run.
    UTL_CASETRANS(s, "lo");
    EXPECT_EQ(s.str(), "mixed ");
    UTL_CASETRANS(s, "hi  ");
    EXPECT_EQ(s.str(), "MIXED ");
    EXPECT_EQ(stop_status([&] { UTL_CASETRANS(s, "HI"); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, "\n *** PROGRAMMING ERROR CALLING SUBROUTINE UTL_CASETRANS ***\n");
}

TEST_F(Text, SameText) {
    // The comparison ignores case and trailing blanks, so an empty text equals a blank one.
    EXPECT_TRUE(UTL_SAMETEXT("yes", "YES  "));
    EXPECT_FALSE(UTL_SAMETEXT("YES", "Y"));
    EXPECT_TRUE(UTL_SAMETEXT("", "   "));
}

TEST_F(Text, CheckNamesAcceptsLeftAdjustsAndListsEveryBadName) {
    // Letters, digits and _ . : & # @ are accepted, an empty name passes, and a leading blank is
    // removed in place.
    auto good = names(20, {"A1_b.c:d&e#f", " abc", "", "x@"});
    UTL_CHECK_NAMES(rt::SCREEN, 4, good);
    EXPECT_EQ(good[1].trimmed(), "abc");
    EXPECT_EQ(screen, "");

    auto bad = names(20, {"1abc", "ok", "ab-c", "ab c"});
    // Every bad name gets its own line before the single stop, while "ok" is skipped; a leading
    // digit, a hyphen or an inner blank each fail.
    EXPECT_EQ(stop_status([&] { UTL_CHECK_NAMES(rt::SCREEN, 4, bad); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen,
              " ERROR: Name \"1abc\" does not comply with naming convention (UTL_CHECK_NAMES)\n"
              " ERROR: Name \"ab-c\" does not comply with naming convention (UTL_CHECK_NAMES)\n"
              " ERROR: Name \"ab c\" does not comply with naming convention (UTL_CHECK_NAMES)\n");
}

TEST_F(Text, SortNamesIsCaseSensitiveAscii) {
    // The order is plain character code, so upper case sorts first and "alph" comes before
    // "alpha".
    auto v = names(4, {"b", "B", "a", "A"});
    UTL_SORT_NAMES(4, v);
    EXPECT_EQ(v[0].str() + v[1].str() + v[2].str() + v[3].str(), "A   B   a   b   ");

    auto w = names(6, {"delta", "alpha", "Echo", "charl", "bravo", "alph", "zulu"});
    UTL_SORT_NAMES(7, w);
    std::vector<std::string> got;
    for (const auto& n : w) got.emplace_back(n.trimmed());
    EXPECT_EQ(got, (std::vector<std::string>{"Echo", "alph", "alpha", "bravo", "charl", "delta", "zulu"}));
}

struct FindRow {
    const char* name;
    int hint_in;
    int ifail, hint_out;
};

// The search starts at the hint, or at 1 when the hint is out of range, and matches without regard
// to case; the hint is updated only on success.
const FindRow kTextFindName[] = {
    {"beta", 0, 0, 2},   // hint 0 starts at 1, found forward
    {"BETA", 5, 0, 2},   // hint out of range: starts at 1
    {"alpha", 3, 0, 1},  // found by the backward search
    {"gamma", 3, 0, 3},  // the hint itself
    {"delta", 2, 1, 2},  // absent: hint unchanged
};

class TextFindName : public Text, public ::testing::WithParamInterface<FindRow> {};

TEST_P(TextFindName, FindNameFromTheHint) {
    const auto list = names(8, {"alpha", "Beta", "gamma"});
    const FindRow& c = GetParam();
    SCOPED_TRACE(c.name);
    rt::FixedText name(8, c.name);
    // ifail starts at -1 so the test proves the call writes it.
    int ifail = -1, hint = c.hint_in;
    UTL_FINDNAME(ifail, 3, hint, list, name);
    EXPECT_EQ(ifail, c.ifail);
    EXPECT_EQ(hint, c.hint_out);
    // The searched name itself is uppercased in place, keeping its length.
    EXPECT_EQ(name.str(), rt::padded(rt::to_upper(c.name), 8));
}

INSTANTIATE_TEST_SUITE_P(Cases, TextFindName, ::testing::ValuesIn(kTextFindName),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

TEST_F(Text, SmallRoutines) {
    EXPECT_EQ(UTL_ACHAR(14), '\x0E');
    // The code is taken modulo 256, so 256 + 65 yields 'A'.
    EXPECT_EQ(UTL_ACHAR(256 + 65), 'A');

    rt::FixedText q(12);
    // Only inner blanks count: "a b" is quoted and "ab  " is not.
    UTL_QUOTE_IF_BLANK("a b", q);
    EXPECT_EQ(q.str(), "\"a b\"       ");
    UTL_QUOTE_IF_BLANK("ab  ", q);
    EXPECT_EQ(q.str(), "ab          ");

    rt::FixedText s(12, "  a   b  c");
    UTL_SQUEEZE_BLANKS(s);
    // Each run of blanks becomes one blank, the leading run included, and the freed columns move
    // to the end.
    EXPECT_EQ(s.str(), " a b c      ");

    // Overlapping matches count: "aa" sits at columns 1, 2 and 3 of "aaaa".
    EXPECT_EQ(UTL_COUNT_SUBSTR("aaaa", "aa"), 3);
    EXPECT_EQ(UTL_COUNT_SUBSTR("ab", "abc"), 0);

    rt::FixedText r(10, "xabyabz");
    // Each match is overwritten with blanks, so the text keeps its columns.
    UTL_REMOVE_SUBSTRING(r, "ab");
    EXPECT_EQ(r.str(), "x  y  z   ");

    int ifail = 0, istart = 0, istop = 0;
    // The search starts after the given column and returns 1-based columns; from column 7 at the
    // end of the text there is no word, so ifail is 1.
    UTL_NEXT_WORD(0, "  ab cd", 7, ifail, istart, istop);
    EXPECT_EQ((std::vector<int>{ifail, istart, istop}), (std::vector<int>{0, 3, 4}));
    UTL_NEXT_WORD(4, "  ab cd", 7, ifail, istart, istop);
    EXPECT_EQ((std::vector<int>{ifail, istart, istop}), (std::vector<int>{0, 6, 7}));
    UTL_NEXT_WORD(7, "  ab cd", 7, ifail, istart, istop);
    EXPECT_EQ(ifail, 1);

    rt::FixedText between(5);
    // The columns of the two delimiters bound the text; leading blanks are dropped, blanks alone
    // give ifail 2 and nothing at all gives ifail 1.
    UTL_TEXT_BETWEEN("(  abc)", ifail, 1, 7, between);
    EXPECT_EQ(ifail, 0);
    EXPECT_EQ(between.str(), "abc  ");
    UTL_TEXT_BETWEEN("(   )", ifail, 1, 5, between);
    EXPECT_EQ(ifail, 2);
    UTL_TEXT_BETWEEN("()", ifail, 1, 2, between);
    EXPECT_EQ(ifail, 1);

    rt::FixedText tabs(20, "a\tb\tc");
    UTL_EXPAND_TABS(tabs);
    // Tab stops fall every eight columns, putting b in column 9 and c in column 17.
    EXPECT_EQ(tabs.str(), "a       b       c   ");

    std::vector<char> carr(5, 'x');
    UTL_STR2CHARARRAY(5, "abc   ", carr);
    EXPECT_EQ(std::string(carr.begin(), carr.end()), "abc  ");
}

TEST_F(Text, ScatterPlacesValuesAndRefusesIndicesOutsideTheArray) {
    const std::vector<double> base = {1, 2, 3, 4};
    const std::vector<int> idx = {2, 4, 2};
    const std::vector<double> vals = {20, 40, 21};
    // Indices are 1-based and later entries win, so index 2 first takes 20 and then 21, while
    // positions 1 and 3 keep their base values.
    EXPECT_EQ(UTL_SCATTER_D(3, 4, idx, vals, base), (std::vector<double>{1, 21, 3, 40}));
    const std::vector<int> bad = {5};
    std::vector<double> out(4);
    // Index 5 lies outside the four-element array, so the call stops the run.
    EXPECT_EQ(stop_status([&] { UTL_SCATTER_SUB_D(1, 4, bad, vals, base, out); }), rt::EXIT_ERROR);
    EXPECT_NE(screen.find("PROGRAMMING ERROR CALLING SUBROUTINE UTL_SCATTER_SUB_D"), std::string::npos);
}

}  // namespace text_test
