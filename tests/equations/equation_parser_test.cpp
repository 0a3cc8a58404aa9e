/*
 * Tests EQN_PARSE, which splits text into items in the shared item table that items() prints
 * separated by blanks. The parser lowercases the text, turns "**" and "* *" into "^", and wraps
 * each function call or unary sign in a "start(n) ... end" pair. It cuts names to 25 characters.
 * It cuts numbers only when just trailing fraction digits are lost, and refuses them otherwise.
 * Errors leave ifail 1 and a message under an "Error in equation" header. Further tests cover the
 * length and item limits, a unary sign on a full table, and the operator tables before
 * initialisation.
 */
#include "equations/equations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/library_test.h"
#include "utilities/messages.h"

#include "equations/equations_testing.h"

namespace equation_parser_test {

using equations_testing::Equations;
using equations_testing::items;
using equations_testing::names;

// ---- the parser ----

struct ParseCase {
    // Used as the case name by the suite's name lambda and by operator<<.
    const char* label;
    const char* text;
    const char* items;    // expected items, or "" on failure
    const char* message;  // expected message after the header, or "" on success
};
// Prints only the label, so gtest reports a failed case by name.
std::ostream& operator<<(std::ostream& os, const ParseCase& c) { return os << c.label; }

// Joins the equations fixture to a ParseCase parameter, one test per entry.
class Parse : public Equations, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(Parse, ItemsOrMessage) {
    const ParseCase& c = GetParam();
    // Seeded with -5, so both the success value 0 and the failure value 1 must be written by the
    // parser.
    int ifail = -5;
    EQN_PARSE(ifail, "eq_one", c.text);
    // An empty message marks a case that must parse; in that case only items() is compared.
    if (*c.message == '\0') {
        ASSERT_EQ(ifail, 0) << message();
        EXPECT_EQ(items(), c.items);
    } else {
        EXPECT_EQ(ifail, 1);
        EXPECT_EQ(message(), std::string("Error in equation \"eq_one\": ") + c.message);
    }
}

// Worked traces: "ae-3" stays the name ae minus 3, because an e after letters starts no exponent,
// while "1.5e-3" stays one number. A 30-character name keeps "abcdefghijklmnopqrstuvwxy", its
// first 25 letters. In "0.000000000000001000000001" the dropped digit is 1e-24 against about
// 1e-15, a relative change just under 1e-9, so the cut is kept. Dropping 1.0000001e-24 instead is
// just over 1e-9, so that number is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, Parse,
    ::testing::Values(
        ParseCase{"FunctionCall", "2*LOG(P1)+p2", "2 * start(8) p1 end + p2", ""},
        ParseCase{"UnaryMinusTakesThePower", "-a^2", "start(15) a ^ 2 end", ""},
        ParseCase{"UnaryAfterOperator", "a*-b", "a * start(15) b end", ""},
        ParseCase{"UnaryPlus", "+a", "start(16) a end", ""},
        ParseCase{"UnaryBeforeGroup", "-(a+b)*c", "start(15) ( a + b ) end * c", ""},
        ParseCase{"PowerOfANegative", "a^-b", "a ^ start(15) b end", ""},
        ParseCase{"DoubleSign", "--a", "start(15) start(15) a end end", ""},
        ParseCase{"ExponentKeptInTheNumber", "1.5e-3*x", "1.5e-3 * x", ""},
        ParseCase{"ExponentInAnArgumentList", "max(1e-3,b)", "start(18) 1e-3 , b end", ""},
        ParseCase{"NameEndingInE", "ae-3", "ae - 3", ""},
        ParseCase{"DoublePrecisionExponent", "2.d0 + 3D+1", "2.d0 + 3d+1", ""},
        ParseCase{"Relationals", "a .LT. b .AND. c .ge. d", "a .lt. b .and. c .ge. d", ""},
        ParseCase{"StarStar", "a**b", "a ^ b", ""}, ParseCase{"StarBlankStar", "a* *b", "a ^ b", ""},
        ParseCase{"ArgumentList", "max(a,b,c)", "start(18) a , b , c end", ""},
        ParseCase{"NestedCalls", "sin(cos(a)+(b))", "start(10) start(5) a end + ( b ) end", ""},
        ParseCase{"LongNameCut", "abcdefghijklmnopqrstuvwxyz0123+1", "abcdefghijklmnopqrstuvwxy + 1", ""},
        ParseCase{"NumberOfTwentyFiveKept", "1234567890123456789012345+1", "1234567890123456789012345 + 1", ""},
        // A number longer than its item keeps its first 25 characters when they drop only
        // the last digits of its fraction and keep its value to a relative change below 10^-9.
        ParseCase{"LongPi", "3.14159265358979323846264338", "3.14159265358979323846264", ""},
        ParseCase{"LongOneTimesA", "1.000000000000000000000000*a", "1.00000000000000000000000 * a", ""},
        ParseCase{"LongFractionInAnArgumentList", "max(-12.34567890123456789012345678,b)",
                  "start(18) start(15) 12.3456789012345678901234 end , b end", ""},
        ParseCase{"LongFractionKeepingADigit", "a*0.0000000000000000000001234", "",
                  "number \"0.0000000000000000000001234\" is longer than 25 characters."},
        ParseCase{"LongNumberWithLeadingZerosCutAtThePoint", "0000000000000000000000001.5*a", "",
                  "number \"0000000000000000000000001.5\" is longer than 25 characters."},
        ParseCase{"LongNegativeNumberWithLeadingZeros", "-000000000000000000000002.75+a", "",
                  "number \"000000000000000000000002.75\" is longer than 25 characters."},
        ParseCase{"LongSmallFractionKeepingOneDigit", "0.0000000000000000000000123*a", "",
                  "number \"0.0000000000000000000000123\" is longer than 25 characters."},
        ParseCase{"LongNumberChangedJustBelowABillionth", "0.000000000000001000000001*a",
                  "0.00000000000000100000000 * a", ""},
        ParseCase{"LongNumberChangedJustAboveABillionth", "0.0000000000000010000000010000001*a", "",
                  "number \"0.0000000000000010000000010000001\" is longer than 25 characters."},
        ParseCase{"LongNumberKeepingTenDigits", "0.000000000000099999999999999999*a", "0.00000000000009999999999 * a",
                  ""},
        ParseCase{"LongNumberWithLeadingZerosKeepingElevenDigits", "00000000000001.2345678901234567*a",
                  "00000000000001.2345678901 * a", ""},
        ParseCase{"LongNumberLosingOnlyZeros", "0.00000000000000000000001000000*a", "0.00000000000000000000001 * a",
                  ""},
        ParseCase{"NumberWithLeadingZerosOfTwentyFiveKept", "0000000000000000000001.25*a",
                  "0000000000000000000001.25 * a", ""},
        ParseCase{"LongNumberCutAfterThePoint", "123456789012345678901234.56*a", "123456789012345678901234. * a", ""},
        ParseCase{"LongNumberCutAtThePoint", "1234567890123456789012345.5*a", "1234567890123456789012345 * a", ""},
        ParseCase{"LongNumberCutInItsExponent", "1.5000000000000000000E+0001*x", "",
                  "number \"1.5000000000000000000e+0001\" is longer than 25 characters."},
        ParseCase{"LongInteger", "1234567890123456789012345678", "",
                  "number \"1234567890123456789012345678\" is longer than 25 characters."},
        ParseCase{"LongFraction", "a*0.0000000000000000000000012345", "",
                  "number \"0.0000000000000000000000012345\" is longer than 25 characters."},
        ParseCase{"LongNumberWithExponent", "1.00000000000000000000000001e-5*x", "",
                  "number \"1.00000000000000000000000001e-5\" is longer than 25 characters."},
        ParseCase{"LongNumberInAnArgumentList", "max(12345678901234567890123456,b)", "",
                  "number \"12345678901234567890123456\" is longer than 25 characters."},
        ParseCase{"LongNameReadingAsANumberWhenCut", "1234567890123456789012345x", "",
                  "number \"1234567890123456789012345x\" is longer than 25 characters."},
        ParseCase{"Log10", "log10(x)", "start(9) x end", ""},
        ParseCase{"CommaBeforeGroup", "max(a,(b))", "", "illegal function name  \",\"."},
        ParseCase{"UnknownFunction", "foo(x)", "", "illegal function name  \"foo\"."},
        ParseCase{"NumberBeforeGroup", "2(x)", "", "illegal function name  \"2\"."},
        ParseCase{"GroupBeforeGroup", "(a)(b)", "", "illegal function name  \")\"."},
        ParseCase{"ReversedParentheses", ")a(", "", "illegal function name  \"a\"."},
        ParseCase{"FunctionWithoutClose", ")sin(a", "", "unbalanced parentheses."},
        ParseCase{"Unbalanced", "(a", "", "unbalanced parentheses."},
        ParseCase{"Equals", "a=b", "", "illegal equation syntax."},
        ParseCase{"TrailingOperator", "a+", "", "illegal equation syntax."},
        ParseCase{"Empty", "   ", "", "equation is empty."}),
    [](const auto& info) { return std::string(info.param.label); });

// Limits: 2001 characters is too long. "a" followed by 250 "+a" makes 1 + 500 = 501 items, one
// past the item limit, while 249 repeats (499 items) fit.
TEST_F(Equations, ParserLimits) {
    int ifail = 0;
    EQN_PARSE(ifail, "long", std::string(2001, 'a'));
    EXPECT_EQ(message(), "Error in equation \"long\": equation is too long.");
    EXPECT_EQ(ifail, 1);

    std::string text = "a";
    for (int i = 0; i < 250; ++i) text += "+a";  // 501 items
    EQN_PARSE(ifail, "many", text);
    EXPECT_EQ(ifail, 1);
    EXPECT_EQ(message(), "Error in equation \"many\": to many items in expression.");

    text = "a";
    for (int i = 0; i < 249; ++i) text += "+a";  // 499 items
    EQN_PARSE(ifail, "many", text);
    EXPECT_EQ(ifail, 0);
    // A leading minus adds a start item and an end item to the 499, so the end would be the 501st
    // item and the parse fails.
    EQN_PARSE(ifail, "many", "-" + text);  // the sign makes 500 items, its end would be the 501st
    EXPECT_EQ(ifail, 1);
    EXPECT_EQ(message(), "Error in equation \"many\": to many items in expression.");
}

TEST_F(Equations, UnarySignOfAFullTableIsRefusedBeforeTheTableChanges) {
    // Fills the item table directly, with NITEM at EQN_MAXITEMS and alternating "-" and "a", so
    // the table is full before EQN_UNARY_TO_FUNCTION runs.
    EQN_ITEMTABLE_DATA& t = EQUATIONS.EQN_ITEMTABLE;
    t.NITEM = EQN_MAXITEMS;
    for (int i = 0; i < EQN_MAXITEMS; ++i) t.TEXT[static_cast<std::size_t>(i)] = i % 2 == 0 ? "-" : "a";
    int ifail = 0;
    EQN_UNARY_TO_FUNCTION(ifail, 1, 1);
    EXPECT_EQ(ifail, 1);
    // The count and the first and last items are unchanged, so the refusal happens before any item
    // is shifted or inserted.
    EXPECT_EQ(t.NITEM, EQN_MAXITEMS);
    EXPECT_EQ(t.TEXT[0], "-");
    EXPECT_EQ(t.TEXT[EQN_MAXITEMS - 1], "a");
    EXPECT_TRUE(message().ends_with("to many items in expression.")) << message();
}

// Reads entries of the operator, relational and function tables without calling EQN_INI. It then
// parses with ifail preset to 1 to show that a successful parse clears it.
TEST_F(Equations, TablesAreUsableBeforeInitialisation) {
    EXPECT_EQ(EQN_OPERATORS[0], '^');
    EXPECT_EQ(EQN_OPERATORS[7], '\x0e');
    EXPECT_EQ(EQN_RELATIONALS[7], ".or.");
    EXPECT_EQ(EQN_FUNCTIONS[8], "log10");
    int ifail = 1;
    EQN_PARSE(ifail, "x", "a.ne.b");
    EXPECT_EQ(ifail, 0);
    EXPECT_EQ(items(), "a .ne. b");
}

}  // namespace equation_parser_test
