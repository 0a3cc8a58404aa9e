/*
 * Tests UTL_GETWORD and its twins _I8 and _R4, which find the next word of a fixed-length line
 * starting at column ICOL, return its first and last column, advance ICOL, and can uppercase the
 * word (NCODE 1) or convert it to an integer (2) or a real (3). Column L, the last of the line, is
 * blanked before each search and receives 'E' when a conversion fails in silent mode, which a
 * negative first argument selects; with 0 the error goes to the screen and with a positive unit to
 * that listing, and both of those stop the run. IN, the optional last argument, names where the
 * line came from in the message. The whole-text routines UTL_CHR2DBL, UTL_CHR2REAL, UTL_CHR2INT
 * and UTL_CHR2LOG report failure through ierr instead, and a shared suite checks that non-numbers
 * are refused everywhere.
 */
#include "utilities/words.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/stop.h"
#include "runtime/units.h"
#include "support/library_test.h"
#include "support/row_names.h"
#include "utilities/messages.h"

namespace words_test {

using library_testing::row_name;

using Words = library_testing::LibraryTest;
using library_testing::read_file;

// Returns the status of rt::open, which is 0 on success.
int open_file(int unit, const std::string& path, rt::OpenStatus status) {
    rt::OpenSpec request;
    request.file = path;
    request.status = status;
    return rt::open(unit, request);
}

// ---- locating words ----

struct Found {
    int istart, istop, icol;
};

struct PositionCase {
    const char* name;
    std::string line;
    // L, the length of the field; the line text is padded with blanks to it.
    std::size_t length;
    bool lquote;
    int icol;
    std::vector<Found> calls;  // successive calls, each from the ICOL the previous one returned
};

// For the first row, ICOL 1 finds "alpha" in columns 3 to 7 and moves ICOL to 9, past the comma;
// when no word is found both columns come back as L, and ICOL then follows each row's listed
// value.
const PositionCase kWordPositions[] = {
    {"words, then past the end of the line", "  alpha,beta", 13, false, 1, {{3, 7, 9}, {9, 12, 14}, {13, 13, 14}}},
    {"separators only from ICOL on", "x , \t ,  ", 10, false, 2, {{10, 10, 10}}},
    {"ICOL below 1 is left alone", "word", 8, false, 0, {{8, 8, 0}}},
    {"ICOL at L-1 finds the word there", "abcd", 5, false, 4, {{4, 4, 6}}},
    {"ICOL at L finds nothing", "abcd", 5, false, 5, {{5, 5, 5}}},
    {"the tab separates", "a\tbc", 6, false, 1, {{1, 1, 3}, {3, 4, 6}, {6, 6, 6}}},
    {"column L is blanked before the search", "abcdef", 6, false, 1, {{1, 5, 7}}},
    {"a quoted word holds blanks", "'two words' x", 20, true, 1, {{2, 10, 12}, {13, 13, 15}}},
    {"the other quote and commas belong to the word", "\"it's, ok\"", 12, true, 1, {{2, 9, 11}}},
    {"an unclosed quote runs to column L-1", "\"abc def", 12, true, 1, {{2, 11, 13}}},
    {"two quotes side by side are no word", "'' next", 10, true, 1, {{10, 10, 3}, {4, 7, 9}}},
    {"an opening quote in column L-1 is no word", "   '", 5, true, 1, {{5, 5, 6}}},
    {"text glued to a closing quote starts the next word", "'ab'cd", 10, true, 1, {{2, 3, 5}, {5, 6, 8}}},
    {"without LQUOTE quotes are ordinary characters", "'a b'", 8, false, 1, {{1, 2, 4}, {4, 5, 7}}},
};

class WordPositions : public Words, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(WordPositions, WordPositions) {
    const PositionCase& c = GetParam();
    SCOPED_TRACE(c.name);
    rt::FixedText line(c.length, c.line);
    // n and d start at -7 to show that NCODE 0 never touches them.
    int icol = c.icol, istart = -1, istop = -1, n = -7;
    double d = -7.0;
    for (const Found& f : c.calls) {
        UTL_GETWORD(-1, 0, c.lquote, icol, line, istart, istop, n, d);
        EXPECT_EQ(istart, f.istart);
        EXPECT_EQ(istop, f.istop);
        EXPECT_EQ(icol, f.icol);
    }
    // Column L was blanked by the search even in rows where the text filled it.
    EXPECT_EQ(line.col(c.length), ' ');
    EXPECT_EQ(n, -7);
    EXPECT_EQ(d, -7.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, WordPositions, ::testing::ValuesIn(kWordPositions),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

TEST_F(Words, UpperCaseInPlaceTouchesOnlyTheWordsLetters) {
    rt::FixedText line(30, "keep keyWord_9.x? tail");
    int icol = 5, istart = 0, istop = 0, n = 0;
    double d = 0;
    // NCODE 1 uppercases the word in place; blanks, commas and tabs are the only separators, so
    // "keyWord_9.x?" runs from column 6 to 17.
    UTL_GETWORD(0, 1, false, icol, line, istart, istop, n, d);
    EXPECT_EQ(istart, 6);
    EXPECT_EQ(istop, 17);
    EXPECT_EQ(icol, 19);
    EXPECT_EQ(line.str(), "keep KEYWORD_9.X? tail        ");

    rt::FixedText quoted(12, "'mixed Up'z");
    icol = 1;
    UTL_GETWORD(0, 1, true, icol, quoted, istart, istop, n, d);
    // In a quoted word only the text inside the quotes changes, and the quotes stay where they
    // are.
    EXPECT_EQ(quoted.str(), "'MIXED UP'z ");
}

// ---- conversions ----

struct ConversionCase {
    std::string line;
    int ncode;
    bool lquote;
    std::int64_t n;  // expected N (NCODE 2), else N is left alone
    double d;        // expected D (NCODE 3), else D is left alone
};

// Sentinels showing that the output the NCODE does not ask for keeps its value.
const std::int64_t keep_n = -999;
const double keep_d = -999.5;

// A D exponent is read, a comma ends the word so "1,5" gives 1, a line with no word gives 0, and
// 41 leading zeros still leave a 42-character number that reads as 9.
const ConversionCase kWordConversions[] = {
    {"1.5D2", 3, false, keep_n, 150.0}, {"7", 3, false, keep_n, 7.0},
    {"1,5", 3, false, keep_n, 1.0},     {"-2.5e-1 x", 3, false, keep_n, -0.25},
    {"'3.25'", 3, true, keep_n, 3.25},  {" , ,", 3, false, keep_n, 0.0},
    {"  -0012", 2, false, -12, keep_d}, {"2147483647", 2, false, 2147483647, keep_d},
    {"\t,", 2, false, 0, keep_d},       {std::string(41, '0') + "9", 2, false, 9, keep_d},
};

class WordConversions : public Words, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(WordConversions, ConvertsToIntegerAndDouble) {
    const ConversionCase& c = GetParam();
    SCOPED_TRACE(c.line);
    rt::FixedText line(60, c.line);
    int icol = 1, istart = 0, istop = 0;
    // n is a 32-bit int here, so the sentinel is narrowed to fit it.
    int n = static_cast<int>(keep_n);
    double d = keep_d;
    UTL_GETWORD(0, c.ncode, c.lquote, icol, line, istart, istop, n, d);
    EXPECT_EQ(n, c.n);
    EXPECT_EQ(d, c.d);
    // A blank column 60 means no failure mark was set.
    EXPECT_EQ(line.col(60), ' ');
    EXPECT_EQ(screen, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, WordConversions, ::testing::ValuesIn(kWordConversions),
                         [](const auto& info) { return row_name(info.index, info.param.line); });

TEST_F(Words, TwinsConvertToTheirOwnTypes) {
    rt::FixedText line(40, "12345678901 0.1");
    int icol = 1, istart = 0, istop = 0, n4 = 0;
    std::int64_t n8 = 0;
    double d = 0;
    float f = 0;
    // The 64-bit twin holds 12345678901, which does not fit in 32 bits; the R4 call below goes on
    // from the ICOL this call left.
    UTL_GETWORD_I8(0, 2, false, icol, line, istart, istop, n8, d);
    EXPECT_EQ(n8, 12345678901);
    UTL_GETWORD_R4(0, 3, false, icol, line, istart, istop, n4, f);
    EXPECT_EQ(f, 0.1f);
    EXPECT_EQ(screen, "");
}

struct SilentCase {
    const char* name;
    std::string line;
    int ncode;
    int twin;  // 0 UTL_GETWORD, 1 UTL_GETWORD_I8, 2 UTL_GETWORD_R4
};

// 43 characters fail as a word, while real42 has 42 characters and converts, which marks the
// length limit between them.
const std::string digits43(43, '1');
const std::string real42 = std::string(39, '0') + "1.5";

// Every row fails silently: text that is not a number, a decimal read as an integer, a value
// beyond 32 bits, or a word that is too long.
const SilentCase kWordSilentFailures[] = {
    {"letters as an integer", "abc", 2, 0},
    {"a decimal number as an integer", "1.5", 2, 0},
    {"beyond 32 bits", "12345678901", 2, 0},
    {"43 digits as a double", digits43, 3, 0},
    {"43 digits as a 64-bit integer", digits43, 2, 1},
    {"letters as a single real", "x1", 3, 2},
    {"a quoted word still converts and fails", "'1 2 x'", 3, 0},
};

class WordSilentFailures : public Words, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(WordSilentFailures, SilentFailureMarksTheLastColumn) {
    const SilentCase& c = GetParam();
    SCOPED_TRACE(c.name);
    rt::FixedText line(50, c.line);
    int icol = 1, istart = 0, istop = 0, n = 5;
    std::int64_t n8 = 5;
    double d = 5;
    float f = 5;
    if (c.twin == 0) UTL_GETWORD(-1, c.ncode, true, icol, line, istart, istop, n, d);
    if (c.twin == 1) UTL_GETWORD_I8(-1, c.ncode, true, icol, line, istart, istop, n8, d);
    if (c.twin == 2) UTL_GETWORD_R4(-3, c.ncode, true, icol, line, istart, istop, n, f);
    // The failure writes only the 'E' in column L, leaves columns 1 to 49 as they were and sets
    // the numeric outputs to 0.
    EXPECT_EQ(line.col(50), 'E');
    EXPECT_EQ(line.cols(1, 49), rt::padded(c.line, 49));
    if (c.twin == 1)
        EXPECT_EQ(n8, 0);
    else
        EXPECT_EQ(n, 0);
    if (c.twin == 2)
        EXPECT_EQ(f, 0.0f);
    else
        EXPECT_EQ(d, 0.0);
    EXPECT_EQ(screen, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, WordSilentFailures, ::testing::ValuesIn(kWordSilentFailures),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

TEST_F(Words, SilentFailureMarksTheLastColumn) {
    // The mark is cleared by the next call; a 42-character number still converts.
    rt::FixedText line(50, real42);
    // An 'E' left by an earlier failure is cleared by this call, which then converts normally.
    line.col(50) = 'E';
    int icol = 1, istart = 0, istop = 0, n = 0;
    double d = 0;
    UTL_GETWORD(-1, 3, false, icol, line, istart, istop, n, d);
    EXPECT_EQ(line.col(50), ' ');
    EXPECT_EQ(d, 1.5);
}

// Three records each: an empty one (the 1X before the first '/' writes nothing), the text
// with the word in double quotes, the line after one blank.
struct ErrorRow {
    const char* name;
    // When absent or 0 the message uses the keyboard form; otherwise the unit number is printed
    // right-aligned in five columns.
    std::optional<int> in;
    int twin;
    std::string expected;
};

// From ICOL 3 the word is "abc"; the message names the type asked for, an integer for NCODE 2 and
// a real number for the single-precision twin.
const ErrorRow kWordConversionErrors[] = {
    {"keyboard form without IN", std::nullopt, 0,
     "\n KEYBOARD INPUT: ERROR CONVERTING \"abc\" TO AN INTEGER IN LINE:\n  x  abc , 3\n"},
    {"keyboard form for IN 0", 0, 0,
     "\n KEYBOARD INPUT: ERROR CONVERTING \"abc\" TO AN INTEGER IN LINE:\n  x  abc , 3\n"},
    {"unit form on the screen", 7, 0,
     "\n FILE UNIT    7: ERROR CONVERTING \"abc\" TO AN INTEGER IN LINE:\n  x  abc , 3\n"},
    {"the single-precision twin names its type", 12, 2,
     "\n FILE UNIT   12: ERROR CONVERTING \"abc\" TO A REAL NUMBER IN LINE:\n  x  abc , 3\n"},
};

class WordConversionErrors : public Words, public ::testing::WithParamInterface<ErrorRow> {};

TEST_P(WordConversionErrors, ConversionErrorOnTheScreen) {
    const ErrorRow& c = GetParam();
    SCOPED_TRACE(c.name);
    screen.clear();
    rt::FixedText line(20, " x  abc , 3");
    int icol = 3, istart = 0, istop = 0, n = 0;
    double d = 0;
    float f = 0;
    const int ncode = c.twin == 2 ? 3 : 2;
    EXPECT_EQ(stop_status([&] {
                  if (c.twin == 2)
                      UTL_GETWORD_R4(0, ncode, false, icol, line, istart, istop, n, f, c.in);
                  else
                      UTL_GETWORD(0, ncode, false, icol, line, istart, istop, n, d, c.in);
              }),
              rt::EXIT_ERROR);
    EXPECT_EQ(screen, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, WordConversionErrors, ::testing::ValuesIn(kWordConversionErrors),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

TEST_F(Words, ConversionErrorInTheListingNamesTheFile) {
    const std::string listing = testing::TempDir() + "words_listing.txt";
    const std::string input = testing::TempDir() + "words_input.txt";
    // Unit 21 is open on the input file, so passing it as IN lets the message name that file's
    // path.
    ASSERT_EQ(open_file(21, input, rt::OpenStatus::Replace), 0);
    const std::string word(43, '9');
    const std::string text = "SIZE " + word;

    // With IN: the file form, then the pending message on the screen, then the stop.
    ASSERT_EQ(open_file(20, listing, rt::OpenStatus::Replace), 0);
    MSGBUFFER = "reading block SIZES";
    rt::FixedText line(80, text);
    // From column 5 the word is the 43 nines, too long to convert as a double.
    int icol = 5, istart = 0, istop = 0, n = 0;
    double d = 0;
    EXPECT_EQ(stop_status([&] { UTL_GETWORD(20, 3, false, icol, line, istart, istop, n, d, 21); }), rt::EXIT_ERROR);
    // With a listing unit the error record goes to the listing, and only the pending MSGBUFFER
    // reaches the screen before the stop.
    EXPECT_EQ(screen, " reading block SIZES\n");
    rt::close(20);
    EXPECT_EQ(read_file(listing), "\n FILE \"" + input + "\": ERROR CONVERTING \"" + word +
                                      "\" TO A DOUBLE PRECISION NUMBER IN LINE:\n " + text + "\n");

    // Without IN: the keyboard form in the listing; nothing pending, nothing on the screen.
    screen.clear();
    MSGBUFFER.blank();
    ASSERT_EQ(open_file(20, listing, rt::OpenStatus::Replace), 0);
    // Back at column 1 the word is "SIZE", which fails as an integer; without IN the keyboard form
    // is used.
    icol = 1;
    std::int64_t n8 = 0;
    EXPECT_EQ(stop_status([&] { UTL_GETWORD_I8(20, 2, false, icol, line, istart, istop, n8, d); }), rt::EXIT_ERROR);
    rt::close(20);
    EXPECT_EQ(screen, "");
    EXPECT_EQ(read_file(listing),
              "\n KEYBOARD INPUT: ERROR CONVERTING \"SIZE\" TO AN INTEGER IN LINE:\n " + text + "\n");
    std::remove(listing.c_str());
    std::remove(input.c_str());
}

// ---- whole-text conversions ----

struct TextRow {
    std::string text;
    int ierr;
    double value;
};

// An exponent letter with no mantissa, an empty text or a blank text is refused; leading and
// trailing blanks are allowed, and a lower-case d serves as the exponent letter.
const TextRow kWordTextToReal[] = {
    {"e", 1, 0},     {"D   ", 1, 0},  {"", 1, 0},         {"    ", 1, 0},
    {"abc", 1, 0},   {"2.5", 0, 2.5}, {"1e3", 0, 1000.0}, {"  -1.25d-1 ", 0, -0.125},
    {"12", 0, 12.0}, {"E5", 1, 0},    {"De", 1, 0},       {std::string(25, ' ') + "3.5", 0, 3.5},
};

class WordTextToReal : public Words, public ::testing::WithParamInterface<TextRow> {};

TEST_P(WordTextToReal, TextToDoubleAndReal) {
    // An exponent without a mantissa ("E5") is not a number.
    const TextRow& c = GetParam();
    SCOPED_TRACE("[" + c.text + "]");
    // ierr starts at -5 so the test proves the call writes it.
    int ierr = -5;
    double result = -1;
    UTL_CHR2DBL(ierr, c.text, result);
    EXPECT_EQ(ierr, c.ierr);
    if (c.ierr == 0) {
        EXPECT_EQ(result, c.value);
    }
    float single = -1;
    ierr = -5;
    UTL_CHR2REAL(ierr, c.text, single);
    EXPECT_EQ(ierr, c.ierr);
    if (c.ierr == 0) {
        // The single-precision result must equal the expected value rounded to float.
        EXPECT_EQ(single, static_cast<float>(c.value));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WordTextToReal, ::testing::ValuesIn(kWordTextToReal),
                         [](const auto& info) { return row_name(info.index, info.param.text); });

TEST_F(Words, TextToIntegerAndLogical) {
    struct IntCase {
        const char* text;
        int ierr;
        int value;
    };
    // A decimal point, an empty or blank text, or a value beyond 32 bits is refused as an integer.
    for (const IntCase& c : std::vector<IntCase>{{"12.0", 1, 0},
                                                 {"", 1, 0},
                                                 {"   ", 1, 0},
                                                 {"42", 0, 42},
                                                 {"  -17  ", 0, -17},
                                                 {"e", 1, 0},
                                                 {"99999999999", 1, 0}}) {
        SCOPED_TRACE(c.text);
        int ierr = -5, result = -1;
        UTL_CHR2INT(ierr, c.text, result);
        EXPECT_EQ(ierr, c.ierr);
        if (c.ierr == 0) {
            EXPECT_EQ(result, c.value);
        }
    }
    struct LogCase {
        const char* text;
        int ierr;
        bool value;
    };
    // T, .true., .f and False are accepted with leading blanks, while x and a blank text are
    // refused.
    for (const LogCase& c : std::vector<LogCase>{{"T", 0, true},
                                                 {"  .true.", 0, true},
                                                 {".f", 0, false},
                                                 {"False", 0, false},
                                                 {"x", 1, false},
                                                 {" ", 1, false}}) {
        SCOPED_TRACE(c.text);
        int ierr = -5;
        bool result = !c.value;
        UTL_CHR2LOG(ierr, c.text, result);
        EXPECT_EQ(ierr, c.ierr);
        if (c.ierr == 0) {
            EXPECT_EQ(result, c.value);
        }
    }
}

// ---- words that are not numbers ----

// Each text, as a word and as a whole text: refused as a double, a single real and an
// integer, with no message in silent mode.
class WordsNotNumbers : public library_testing::LibraryTest, public ::testing::WithParamInterface<std::string> {};

// Both NCODE 2 and NCODE 3 must fail with the silent mark and zeroed outputs, then the three
// whole-text conversions must return ierr 1, and nothing may be printed.
TEST_P(WordsNotNumbers, AreRefusedByEveryConversion) {
    const std::string text = GetParam();
    for (const int ncode : {2, 3}) {
        SCOPED_TRACE(ncode);
        rt::FixedText line(30, text);
        int icol = 1, istart = 0, istop = 0, n = 5;
        double d = 5;
        UTL_GETWORD(-1, ncode, false, icol, line, istart, istop, n, d);
        EXPECT_EQ(line.col(30), 'E');
        EXPECT_EQ(n, 0);
        EXPECT_EQ(d, 0.0);
    }
    rt::FixedText line(30, text);
    int icol = 1, istart = 0, istop = 0, n = 5;
    float f = 5;
    UTL_GETWORD_R4(-1, 3, false, icol, line, istart, istop, n, f);
    EXPECT_EQ(line.col(30), 'E');

    int ierr = -5;
    double d = -1;
    UTL_CHR2DBL(ierr, text, d);
    EXPECT_EQ(ierr, 1);
    ierr = -5;
    UTL_CHR2REAL(ierr, text, f);
    EXPECT_EQ(ierr, 1);
    ierr = -5;
    UTL_CHR2INT(ierr, text, n);
    EXPECT_EQ(ierr, 1);
    EXPECT_EQ(screen, "");
}

// The rows cover a lone exponent, point or sign, nan and infinity, an exponent with no digits, a
// doubled sign, two points, hex, and trailing letters.
INSTANTIATE_TEST_SUITE_P(Texts, WordsNotNumbers,
                         ::testing::Values("e5", "D-3", ".", "+", "-", "+.", "nan", "NaN", "inf", "-Infinity", "1e",
                                           "1.5e+", "1.0+", "--1", "1.2.3", "0x10", "1e5x"));

TEST_F(Words, NumbersInEveryWrittenForm) {
    struct Case {
        const char* text;
        double value;
    };
    // A signed exponent may omit its letter, so "1.0+100" is 1e100 and "1.0-2" is 0.01, and either
    // a leading or a trailing point is accepted.
    for (const Case& c : std::vector<Case>{{".5", 0.5},
                                           {"5.", 5.0},
                                           {"-.5e-3", -0.0005},
                                           {"+2", 2.0},
                                           {"1.0+100", 1.0e100},
                                           {"1.0-2", 0.01},
                                           {"1.5D2", 150.0},
                                           {"2d+1", 20.0}}) {
        SCOPED_TRACE(c.text);
        rt::FixedText line(30, c.text);
        int icol = 1, istart = 0, istop = 0, n = 0;
        double d = 0;
        UTL_GETWORD(-1, 3, false, icol, line, istart, istop, n, d);
        EXPECT_EQ(line.col(30), ' ');
        EXPECT_DOUBLE_EQ(d, c.value);
        int ierr = -5;
        double whole = 0;
        UTL_CHR2DBL(ierr, c.text, whole);
        EXPECT_EQ(ierr, 0);
        EXPECT_DOUBLE_EQ(whole, c.value);
    }
    int ierr = -5, n = 0;
    // A leading plus sign is also accepted for integers.
    UTL_CHR2INT(ierr, "+7", n);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(n, 7);
}

}  // namespace words_test
