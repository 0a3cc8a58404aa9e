/*
 * Tests the equation library against its observable results: the parser that turns text into items
 * in the shared work table EQUATIONS.EQN_ITEMTABLE, the evaluator EQN_EVALUATE, the store of
 * numbered equations, and the linear-coefficient routine EQN_LINEAR_COEFFS. Each test calls
 * library routines and checks the returned ifail, the numeric or logical outputs, and the trimmed
 * message buffer. Several suites are parameterised, with one case struct per suite whose label
 * names the generated test. The items helper reads whatever the latest parse or load left in the
 * work table, so it is only meaningful right after EQN_PARSE or EQN_LOAD_ITEMS.
 */
#include "equations/equations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/library_test.h"
#include "utilities/messages.h"

namespace {

// Fixture shared by every test here; it adds only a helper that reads the message left by the most
// recent library call.
class Equations : public library_testing::LibraryTest {
protected:
    // Copies the trimmed buffer into a std::string so that EXPECT_EQ can compare it with string
    // literals.
    static std::string message() { return std::string(MSGBUFFER.trimmed()); }
};

// The items of the work table, with the codes and markers spelled out: start(n), end, and
// .lt. ... .or. for the codes 14..21.
std::string items() {
    // Walks the first NITEM entries of the table and joins them with single spaces, with no space
    // before the first item, so the expected strings in the cases can be written as readable text.
    std::string out;
    const EQN_ITEMTABLE_DATA& t = EQUATIONS.EQN_ITEMTABLE;
    for (int i = 0; i < t.NITEM; ++i) {
        std::string it = t.TEXT[static_cast<std::size_t>(i)];
        // rfind with position 0 is a prefix test, so "~#str_8" becomes "start(8)"; the number
        // after the prefix is kept as it stands.
        if (it.rfind("~#str_", 0) == 0) it = "start(" + it.substr(6) + ")";
        if (it == "~#fin_") it = "end";
        // A one-character item whose code lies from 14 to 21 indexes EQN_RELATIONALS by code minus
        // 14, so code 14 maps to index 0 and code 21 maps to index 7, which holds ".or.".
        if (it.size() == 1 && it[0] >= 14 && it[0] <= 21) it = std::string(EQN_RELATIONALS[it[0] - 14]);
        out += (i ? " " : "") + it;
    }
    return out;
}

// Builds fixed-length name entries, 20 characters by default; the linear-coefficient tests pass 12
// instead.
std::vector<rt::FixedText> names(const std::vector<std::string>& list, std::size_t length = 20) {
    std::vector<rt::FixedText> out;
    for (const std::string& n : list) out.emplace_back(length, n);
    return out;
}

// ---- the parser ----

struct ParseCase {
    // Used as the generated test name by the instantiation lambda and printed by operator<<.
    const char* label;
    const char* text;
    const char* items;    // expected items, or "" on failure
    const char* message;  // expected message after the header, or "" on success
};
// Printing only the label keeps gtest's failure output short and names the failing case.
std::ostream& operator<<(std::ostream& os, const ParseCase& c) { return os << c.label; }

class Parse : public Equations, public ::testing::WithParamInterface<ParseCase> {};

// ifail starts at -5, so a routine that never sets it fails both branches, which expect 0 or 1.
TEST_P(Parse, ItemsOrMessage) {
    const ParseCase& c = GetParam();
    int ifail = -5;
    EQN_PARSE(ifail, "eq_one", c.text);
    // An empty expected message selects the success branch; otherwise the parse must fail.
    if (*c.message == '\0') {
        // ASSERT stops the test here, so items() is never read after a failed parse; the message
        // is streamed out to help diagnose the failure.
        ASSERT_EQ(ifail, 0) << message();
        EXPECT_EQ(items(), c.items);
    } else {
        EXPECT_EQ(ifail, 1);
        // Failure messages carry a header that quotes the equation name passed to EQN_PARSE.
        EXPECT_EQ(message(), std::string("Error in equation \"eq_one\": ") + c.message);
    }
}

// Traced cases: names are lowered ("LOG(P1)" gives "start(8) p1 end"); a unary minus becomes
// start(15) wrapping its whole operand, power included ("-a^2" gives "start(15) a ^ 2 end"), and a
// unary plus becomes start(16); "**" and "* *" both become "^"; "ae-3" stays a name followed by a
// minus, while "1.5e-3" is kept as one number. Names are cut to 25 characters, but numbers longer
// than 25 are refused. A group that directly follows a comma, number, ")" or unlisted name is
// reported as an illegal function name.
INSTANTIATE_TEST_SUITE_P(
    Cases, Parse,
    ::testing::Values(ParseCase{"FunctionCall", "2*LOG(P1)+p2", "2 * start(8) p1 end + p2", ""},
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
                      ParseCase{"NumberOfTwentyFiveKept", "1234567890123456789012345+1",
                                "1234567890123456789012345 + 1", ""},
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

// Checks both limits: text length (2001 characters is refused) and item count (the table takes at
// most 500 items).
TEST_F(Equations, ParserLimits) {
    int ifail = 0;
    // The parse fails on length alone; the text is never split into items.
    EQN_PARSE(ifail, "long", std::string(2001, 'a'));
    EXPECT_EQ(message(), "Error in equation \"long\": equation is too long.");
    EXPECT_EQ(ifail, 1);

    std::string text = "a";
    // One leading "a" plus two items for each pass gives 1 + 2*250 items.
    for (int i = 0; i < 250; ++i) text += "+a";  // 501 items
    EQN_PARSE(ifail, "many", text);
    EXPECT_EQ(ifail, 1);
    EXPECT_EQ(message(), "Error in equation \"many\": to many items in expression.");

    text = "a";
    // 1 + 2*249 = 499 items, one below the limit, so this parse succeeds.
    for (int i = 0; i < 249; ++i) text += "+a";  // 499 items
    EQN_PARSE(ifail, "many", text);
    EXPECT_EQ(ifail, 0);
    EQN_PARSE(ifail, "many", "-" + text);  // the sign makes 500 items, its end would be the 501st
    EXPECT_EQ(ifail, 1);
    EXPECT_EQ(message(), "Error in equation \"many\": to many items in expression.");
}

// Fills the table to EQN_MAXITEMS before calling EQN_UNARY_TO_FUNCTION, then checks that the
// refusal leaves the count and the first and last items untouched.
TEST_F(Equations, UnarySignOfAFullTableIsRefusedBeforeTheTableChanges) {
    EQN_ITEMTABLE_DATA& t = EQUATIONS.EQN_ITEMTABLE;
    t.NITEM = EQN_MAXITEMS;
    for (int i = 0; i < EQN_MAXITEMS; ++i) t.TEXT[static_cast<std::size_t>(i)] = i % 2 == 0 ? "-" : "a";
    int ifail = 0;
    EQN_UNARY_TO_FUNCTION(ifail, 1, 1);
    EXPECT_EQ(ifail, 1);
    // The item count and the two end items must be unchanged after the refused call.
    EXPECT_EQ(t.NITEM, EQN_MAXITEMS);
    EXPECT_EQ(t.TEXT[0], "-");
    EXPECT_EQ(t.TEXT[EQN_MAXITEMS - 1], "a");
    EXPECT_TRUE(message().ends_with("to many items in expression.")) << message();
}

// No EQN_INI call precedes these reads, so the operator, relational and function tables must be
// filled before any initialisation, and EQN_PARSE must work on them.
TEST_F(Equations, TablesAreUsableBeforeInitialisation) {
    EXPECT_EQ(EQN_OPERATORS[0], '^');
    // '\x0e' is 14, the lowest code that items() maps to a relational.
    EXPECT_EQ(EQN_OPERATORS[7], '\x0e');
    EXPECT_EQ(EQN_RELATIONALS[7], ".or.");
    // log10 sits at index 8, and the parser cases show "log10(x)" as start(9).
    EXPECT_EQ(EQN_FUNCTIONS[8], "log10");
    int ifail = 1;
    EQN_PARSE(ifail, "x", "a.ne.b");
    EXPECT_EQ(ifail, 0);
    EXPECT_EQ(items(), "a .ne. b");
}

// ---- evaluation ----

struct ValueCase {
    // Also serves as the generated test name.
    const char* label;
    const char* text;
    double value;         // expected number (ITYPE 0)
    int logical;          // -1 for a number, else the expected logical (ITYPE 1)
    const char* message;  // expected message after the header, or "" on success
};
std::ostream& operator<<(std::ostream& os, const ValueCase& c) { return os << c.label; }

class Evaluate : public Equations, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(Evaluate, ValueOrMessage) {
    const ValueCase& c = GetParam();
    int ifail = 0;
    // ieqn 0 below evaluates the items left in the work table by this parse, under the name "eq".
    EQN_PARSE(ifail, "eq", c.text);
    ASSERT_EQ(ifail, 0) << message();
    const auto varname = names({"a", "b", "c", "d", "x", "big", "neg8"});
    const std::vector<double> varval{5.0, 3.0, 1.0, 2.0, 0.5, 1e101, -8.0};
    // itype and rval start at values no case expects, so an output that is never written shows up
    // as a mismatch.
    int itype = -1;
    double rval = -99.0;
    bool lval = false;
    // The nullopt argument holds no "not assigned" marker; SubstitutionMessages passes -1e35 in
    // this place to enable that check.
    EQN_EVALUATE(ifail, 0, 7, varname, varval, itype, rval, lval, std::nullopt, "eq");
    if (*c.message != '\0') {
        EXPECT_EQ(ifail, 1);
        EXPECT_EQ(message(), std::string("Error evaluating equation \"eq\": ") + c.message);
        return;
    }
    ASSERT_EQ(ifail, 0) << message();
    if (c.logical < 0) {
        EXPECT_EQ(itype, 0);
        // EXPECT_DOUBLE_EQ allows a few units of rounding, which the transcendental cases need.
        EXPECT_DOUBLE_EQ(rval, c.value);
    } else {
        EXPECT_EQ(itype, 1);
        EXPECT_EQ(lval, c.logical == 1);
    }
}

// pi from acos(-1), used for atan(1) = pi/4.
const double kPi = std::acos(-1.0);

// Worked values: a-b-c is (5-3)-1 = 1, so chains run from the left; 2^3^2 is 2^9 = 512, so powers
// run from the right; -2^2 is -(4). mod(-7,3) is -1, taking the sign of its first argument.
// Non-finite values are refused even at an inner step: 1/(1e300*1e300) would otherwise give 0. The
// limits are exp(500) accepted and exp(501) refused, cosh(700) accepted and cosh(1000) refused.
// Underflow to 0 is kept as a result.
INSTANTIATE_TEST_SUITE_P(
    Cases, Evaluate,
    ::testing::Values(
        // a = 5, b = 3, c = 1, d = 2, x = 0.5
        ValueCase{"SubtractionChainFromTheLeft", "a-b-c", 1.0, -1, ""},
        ValueCase{"MinusThenPlus", "a-b+c", 3.0, -1, ""}, ValueCase{"PlusThenMinus", "a+b-c", 7.0, -1, ""},
        ValueCase{"DivisionChainFromTheLeft", "8/4/2", 1.0, -1, ""},
        ValueCase{"DivideThenMultiply", "a/b*c*3", 5.0, -1, ""},
        ValueCase{"MultiplyThenDivideTwice", "a*b/c/d", 7.5, -1, ""},
        ValueCase{"ProductsBeforeDifferences", "a-b*c-d", 0.0, -1, ""},
        ValueCase{"LongMixedChain", "a-b+c-d+a", 6.0, -1, ""}, ValueCase{"PowerFromTheRight", "2^3^2", 512.0, -1, ""},
        ValueCase{"UnaryMinusBelowPower", "-2^2", -4.0, -1, ""},
        ValueCase{"PowerOfNegativeGroup", "(-8)^2", 64.0, -1, ""},
        ValueCase{"StarStarIsPower", "d**3 + d* *2", 12.0, -1, ""},
        ValueCase{"Parentheses", "(a-b)*(c+d)", 6.0, -1, ""},
        ValueCase{"Exponents", "1.5e-3*1000 + 2.d0 + 2d1", 23.5, -1, ""}, ValueCase{"Abs", "abs(-a)", 5.0, -1, ""},
        ValueCase{"AcosOfOne", "acos(c)", 0.0, -1, ""}, ValueCase{"Asin", "asin(x)", std::asin(0.5), -1, ""},
        ValueCase{"Atan", "atan(c)", kPi / 4, -1, ""}, ValueCase{"Cos", "cos(0)", 1.0, -1, ""},
        ValueCase{"Cosh", "cosh(x)", std::cosh(0.5), -1, ""}, ValueCase{"Exp500", "exp(500)", std::exp(500.0), -1, ""},
        ValueCase{"Log", "log(a)", std::log(5.0), -1, ""}, ValueCase{"Log10", "log10(1000)", 3.0, -1, ""},
        ValueCase{"Sin", "sin(x)", std::sin(0.5), -1, ""}, ValueCase{"Sinh", "sinh(x)", std::sinh(0.5), -1, ""},
        ValueCase{"Sqrt", "sqrt(a+4)", 3.0, -1, ""}, ValueCase{"Tan", "tan(x)", std::tan(0.5), -1, ""},
        ValueCase{"Tanh", "tanh(x)", std::tanh(0.5), -1, ""}, ValueCase{"Max", "max(1,5,3)", 5.0, -1, ""},
        ValueCase{"MaxFromTheFirstArgument", "max(-big,-big*2)", -1e101, -1, ""},
        ValueCase{"MinFromTheFirstArgument", "min(big,big*2)", 1e101, -1, ""},
        ValueCase{"MinOfExpressions", "min(a-b, c*4, sqrt(d*2))", 2.0, -1, ""},
        ValueCase{"Mod", "mod(7,3)", 1.0, -1, ""}, ValueCase{"ModNegative", "mod(-7,3)", -1.0, -1, ""},
        ValueCase{"Relational", "a .lt. b .or. b .lt. c", 0, 0, ""},
        ValueCase{"RelationalsJoined", "c .lt. b .and. b .lt. a", 0, 1, ""},
        ValueCase{"EveryRelational", "(a.le.a).and.(a.eq.a).and.(b.gt.c).and.(b.ge.b).and.(a.ne.b)", 0, 1, ""},
        ValueCase{"NegativeBaseFractionalPower", "neg8^(1/3)", 0, -1, "negative number raised to fractional power."},
        ValueCase{"ZeroToNegativePower", "0^(-1)", 0, -1, "divide by zero."},
        ValueCase{"DivideByZero", "x/0", 0, -1, "divide by zero."},
        ValueCase{"LogOfZero", "log(0)", 0, -1,
                  "cannot evaluate \"log\" function in expression because function argument is illegal or out of "
                  "range."},
        ValueCase{"SqrtOfNegative", "sqrt(-1)", 0, -1,
                  "cannot evaluate \"sqrt\" function in expression because function argument is illegal or out of "
                  "range."},
        ValueCase{"Exp501", "exp(501)", 0, -1,
                  "cannot evaluate \"exp\" function in expression because function argument is illegal or out of "
                  "range."},
        ValueCase{"MinOfOne", "min(2)", 0, -1,
                  "cannot evaluate \"min\" function in expression because function argument is illegal or out of "
                  "range."},
        ValueCase{"LogicalPlusNumber", "(a .lt. b) + 1", 0, -1, "number and/or logical value in unexpected location."},
        ValueCase{"NumberAndLogical", "a + b .and. c", 0, -1, "number occurs where logical value expected."},
        ValueCase{"LogicalsCompared", "(a .lt. b) .eq. (b .lt. c)", 0, -1,
                  "logical value occurs where number expected."},
        ValueCase{"LogicalArgument", "sin(a .lt. b)", 0, -1, "logical value occurs where number expected."},
        ValueCase{"ModByZero", "mod(7,0)", 0, -1, "second argument of mod function must not be zero."},
        ValueCase{"ModOfThree", "mod(7,3,1)", 0, -1, "illegal argument to mod function."},
        ValueCase{"MaxAlone", "max()", 0, -1, "illegal expression."},
        ValueCase{"MaxWithoutArguments", "1+max()", 0, -1, "illegal argument to max, min or mod function."},
        ValueCase{"CommaInParentheses", "(,)", 0, -1, "illegal expression."},
        // A logical argument of min, max or mod has no number.
        ValueCase{"LogicalArgumentOfMax", "max((a .gt. b), -5)", 0, -1, "logical value occurs where number expected."},
        ValueCase{"LogicalArgumentOfMin", "min(c, a .lt. b)", 0, -1, "logical value occurs where number expected."},
        ValueCase{"LogicalFirstArgumentOfMod", "mod(a .gt. b, 3)", 0, -1,
                  "logical value occurs where number expected."},
        ValueCase{"LogicalSecondArgumentOfMod", "mod(7, a .gt. b)", 0, -1,
                  "logical value occurs where number expected."},
        // Results that are not finite, also on the way to a finite or logical result.
        ValueCase{"ProductOverflows", "1e300*1e300", 0, -1, "result is not a finite number."},
        ValueCase{"PowerOverflows", "2^5000", 0, -1, "result is not a finite number."},
        ValueCase{"QuotientOverflows", "1e300/1e-300", 0, -1, "result is not a finite number."},
        ValueCase{"SumOverflows", "1.7e308 + 1.7e308", 0, -1, "result is not a finite number."},
        ValueCase{"DifferenceOverflows", "-1.7e308 - 1.7e308", 0, -1, "result is not a finite number."},
        ValueCase{"OverflowDividedInto", "1/(1e300*1e300)", 0, -1, "result is not a finite number."},
        ValueCase{"OverflowCompared", "big*big*big*big .gt. a", 0, -1, "result is not a finite number."},
        ValueCase{"OverflowInAnArgumentList", "min(a, 2^5000)", 0, -1, "result is not a finite number."},
        ValueCase{"ModOverflows", "mod(1e300, 1e-300)", 0, -1, "result is not a finite number."},
        ValueCase{"CoshOverflows", "cosh(1000)", 0, -1,
                  "cannot evaluate \"cosh\" function in expression because function argument is illegal or out of "
                  "range."},
        ValueCase{"SinhOverflows", "sinh(-1000)", 0, -1,
                  "cannot evaluate \"sinh\" function in expression because function argument is illegal or out of "
                  "range."},
        ValueCase{"OverflowIntoAFunction", "atan(1e300*1e300)", 0, -1, "result is not a finite number."},
        // Large but finite results are kept.
        ValueCase{"LargeProduct", "1e300*1e8", 1e308, -1, ""},
        ValueCase{"LargePower", "2^1023", std::ldexp(1.0, 1023), -1, ""},
        ValueCase{"Cosh700", "cosh(700)", std::cosh(700.0), -1, ""},
        ValueCase{"UnderflowToZero", "1e-300*1e-300", 0.0, -1, ""}),
    [](const auto& info) { return std::string(info.param.label); });

// Checks the substitution stage, whose messages use the header "Cannot evaluate equation" rather
// than "Error evaluating equation".
TEST_F(Equations, SubstitutionMessages) {
    int ifail = 0, itype = 0;
    double rval = 0.0;
    bool lval = false;
    const auto varname = names({"a", "b"});
    // b holds -1e35, the same value passed below as the "not assigned" marker.
    const std::vector<double> varval{1.0, -1e35};
    // Only the parse result is asserted inside the lambda; each caller checks the outcome of the
    // evaluation.
    const auto evaluate = [&](const char* text) {
        EQN_PARSE(ifail, "sub", text);
        EXPECT_EQ(ifail, 0);
        // -1e35 enables the check for variables that hold the "not assigned" marker.
        EQN_EVALUATE(ifail, 0, 2, varname, varval, itype, rval, lval, -1e35, "sub");
    };
    evaluate("a + zz");
    EXPECT_EQ(ifail, 1);
    EXPECT_EQ(message(), "Cannot evaluate equation \"sub\": unknown variable \"zz\".");
    evaluate("a + b");
    EXPECT_EQ(message(), "Cannot evaluate equation \"sub\": a value has not been assigned to the variable \"b\".");
    // The blank stays inside one name, "a b", which the evaluator refuses.
    evaluate("a b + 1");
    EXPECT_EQ(message(), "Cannot evaluate equation \"sub\": variable name \"a b\" cannot include blank character.");
    evaluate("a + 1");  // b holds the "not assigned" value but is not cited
    EXPECT_EQ(ifail, 0);
    EXPECT_EQ(rval, 2.0);
}

TEST_F(Equations, LogicalArgumentOfAnInstalledMaxDoesNotTakeAnEarlierNumber) {
    int ifail = 0, itype = 0;
    double rval = 0.0;
    bool lval = false;
    // Two slots are allocated, and both are filled before any evaluation.
    EQN_INI(ifail, 2);
    EQN_INI_INSTALL(ifail, 1, "maxlogical", "max((a .gt. b), -5)");
    ASSERT_EQ(ifail, 0);
    EQN_INI_INSTALL(ifail, 2, "fifteen", "a*b");
    ASSERT_EQ(ifail, 0);
    const auto varname = names({"a", "b"});
    const std::vector<double> varval{5.0, 3.0};
    // Evaluates equation 1, then 2, then 1 again; the third call checks that the 15 computed by
    // equation 2 is not taken as a number by the logical max argument.
    for (int ieqn : {1, 2, 1}) {
        EQN_EVALUATE(ifail, ieqn, 2, varname, varval, itype, rval, lval);
        if (ieqn == 2) {
            EXPECT_EQ(ifail, 0);
            EXPECT_EQ(rval, 15.0);
            continue;
        }
        EXPECT_EQ(ifail, 1);
        EXPECT_EQ(message(), "Error evaluating equation \"maxlogical\": logical value occurs where number expected.");
    }
}

// Case for a value, or a literal number, that is not finite before evaluation starts.
struct NonFiniteCase {
    const char* label;
    const char* text;
    double value;  // of the name a
    const char* message;
};
std::ostream& operator<<(std::ostream& os, const NonFiniteCase& c) { return os << c.label; }

class NonFiniteValue : public Equations, public ::testing::WithParamInterface<NonFiniteCase> {};

// A value that is not finite does not enter the evaluation, where a later step could turn it
// into a finite number or a logical.
TEST_P(NonFiniteValue, IsRefusedNamingTheItem) {
    const NonFiniteCase& c = GetParam();
    int ifail = 0, itype = 0;
    double rval = 0.0;
    bool lval = false;
    EQN_PARSE(ifail, "nonfinite", c.text);
    ASSERT_EQ(ifail, 0) << message();
    // Only the name a is supplied, so each case's value reaches the expression through a or
    // through a number literal that overflows.
    EQN_EVALUATE(ifail, 0, 1, names({"a"}), std::vector<double>{c.value}, itype, rval, lval, std::nullopt, "nonfinite");
    EXPECT_EQ(ifail, 1);
    // The item named is either the variable or the literal text, e.g. "1d400".
    EXPECT_EQ(message(), std::string("Cannot evaluate equation \"nonfinite\": ") + c.message);
}

// 1e999 and 1d400 overflow when read, so they are refused as items, just as a variable holding
// infinity or NaN is.
INSTANTIATE_TEST_SUITE_P(
    Cases, NonFiniteValue,
    ::testing::Values(NonFiniteCase{"Infinity", "a", HUGE_VAL, "value of \"a\" is not a finite number."},
                      NonFiniteCase{"MinusInfinity", "a", -HUGE_VAL, "value of \"a\" is not a finite number."},
                      NonFiniteCase{"NaN", "a", std::nan(""), "value of \"a\" is not a finite number."},
                      NonFiniteCase{"InfinityDividedInto", "1/a", HUGE_VAL, "value of \"a\" is not a finite number."},
                      NonFiniteCase{"NaNCompared", "a .lt. 1", std::nan(""), "value of \"a\" is not a finite number."},
                      NonFiniteCase{"NumberTooLarge", "1e999", 1.0, "value of \"1e999\" is not a finite number."},
                      NonFiniteCase{"NumberTooLargeDividedInto", "1/1d400", 1.0,
                                    "value of \"1d400\" is not a finite number."}),
    [](const auto& info) { return std::string(info.param.label); });

// The first call runs before any EQN_INI, with ieqn 0 and no name argument.
TEST_F(Equations, CallErrorsOfTheEvaluator) {
    int ifail = 0, itype = 0;
    double rval = 0.0;
    bool lval = false;
    const auto varname = names({"a"});
    const std::vector<double> varval{1.0};
    EQN_EVALUATE(ifail, 0, 1, varname, varval, itype, rval, lval);
    EXPECT_EQ(message(),
              "Error in call to subroutine EQN_EVALUATE: if IEQN is zero optional argument ANAME must be supplied.");
    EQN_INI(ifail, 2);
    // After EQN_INI(2), slot 3 is out of range and slot 2 exists but has no equation installed.
    EQN_EVALUATE(ifail, 3, 1, varname, varval, itype, rval, lval);
    EXPECT_EQ(message(), "Error in call to subroutine EQN_EVALUATE: IEQN argument is out of range.");
    EQN_EVALUATE(ifail, 2, 1, varname, varval, itype, rval, lval);
    EXPECT_EQ(ifail, 1);
    EXPECT_EQ(message(), "Error in call to subroutine EQN_EVALUATE: IEQN argument references an uninstalled equation.");
}

// ---- store ----

TEST_F(Equations, InstallLoadAndEvaluateStoredEquations) {
    int ifail = 0;
    // Slots are numbered from 1 to 3 and kept at EQN_EQUATION[n-1].
    EQN_INI(ifail, 3);
    ASSERT_EQ(ifail, 0);
    EQN_INI_INSTALL(ifail, 2, "second_equation_long", "a + 1.5e-3");
    ASSERT_EQ(ifail, 0);
    // Index 1 holds equation 2.
    const EQN_RECORD& e = EQUATIONS.EQN_EQUATION[1];
    EXPECT_EQ(e.NITEMS, 3);
    // Items are kept without blanks: "a+1.5e-3" has 8 characters, and ITEMSTART gives the 1-based
    // start of each of the 3 items.
    EXPECT_EQ(e.NCHARS, 8);
    EXPECT_EQ(e.ITEMSTART, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(e.ITEMCHARS, "a+1.5e-3");
    // The stored name is cut to 12 characters.
    EXPECT_EQ(e.NAME.view(), "second_equat");

    EQN_INI_INSTALL(ifail, 2, "again", "b");
    // A slot that is already taken returns -1, not 1, and the old items stay in place, as the next
    // check shows.
    EXPECT_EQ(ifail, -1);
    EXPECT_EQ(message(),
              "Error in subroutine EQN_INI_INSTALL: the number \"2\" has already been allocated to another equation.");
    EXPECT_EQ(EQUATIONS.EQN_EQUATION[1].ITEMCHARS, "a+1.5e-3");

    EQN_INI_INSTALL(ifail, 4, "x", "a");
    EXPECT_EQ(ifail, 1);
    EXPECT_EQ(message(),
              "Error in subroutine EQN_INI_INSTALL: equation number is greater than the number of allocated "
              "equations.");
    EQN_INI_INSTALL(ifail, 0, "x", "a");
    EXPECT_EQ(message(), "Error in subroutine EQN_INI_INSTALL: the provided equation number is less than 1.");
    EQN_INI_INSTALL(ifail, 1, "bad", "a+");
    EXPECT_EQ(ifail, 1);
    EXPECT_EQ(message(), "Error in equation \"bad\": illegal equation syntax.");
    // A failed parse leaves slot 1 empty.
    EXPECT_EQ(EQUATIONS.EQN_EQUATION[0].NITEMS, 0);

    // Evaluation reloads the stored items each time.
    EQN_INI_INSTALL(ifail, 3, "third", "a*b - 1");
    const auto varname = names({"a", "b"});
    int itype = 0;
    double rval = 0.0;
    bool lval = false;
    // The results 2*10-1 = 19 and 4*10-1 = 39 show that the stored items are used again on each
    // call.
    for (double a : {2.0, 4.0}) {
        const std::vector<double> varval{a, 10.0};
        EQN_EVALUATE(ifail, 3, 2, varname, varval, itype, rval, lval);
        ASSERT_EQ(ifail, 0);
        EXPECT_EQ(rval, a * 10.0 - 1.0);
    }
    EQN_EVALUATE(ifail, 2, 2, varname, std::vector<double>{1.0, 0.0}, itype, rval, lval);
    // Equation 2 with a = 1 gives 1 + 0.0015.
    EXPECT_DOUBLE_EQ(rval, 1.0015);

    // Buffer of 12 characters, the length the stored names are cut to.
    rt::FixedText name(12);
    EQN_GETNAME(ifail, 3, name);
    EXPECT_EQ(ifail, 0);
    EXPECT_EQ(name.trimmed(), "third");
    EQN_GETNAME(ifail, 1, name);
    EXPECT_EQ(message(), "Error in call to subroutine EQN_GETNAME: IEQN argument references an uninstalled equation.");
    EQN_GETNAME(ifail, 9, name);
    EXPECT_EQ(message(), "Error in call to subroutine EQN_GETNAME: IEQN argument is out of range.");

    // Loads equation 3 into the work table; the search for "A" then finds the lower-case a exactly
    // once.
    EQN_LOAD_ITEMS(3, name);
    int count = 0;
    EQN_COUNT_ITEM(ifail, count, "A");
    EXPECT_EQ(count, 1);

    // Deallocation leaves no slots, so NEQ is 0 and the vector is empty.
    EQN_DEALLOCATE();
    EXPECT_EQ(EQUATIONS.NEQ, 0);
    EXPECT_TRUE(EQUATIONS.EQN_EQUATION.empty());
}

TEST_F(Equations, InitialisationEdges) {
    int ifail = 0;
    // A negative count is refused, while a count of 0 succeeds with no slots, so any install then
    // fails as out of range.
    EQN_INI(ifail, -1);
    EXPECT_EQ(ifail, 1);
    EXPECT_EQ(message(), "Error in subroutine EQN_INI: attempt to initialise with negative number of equations.");
    EQN_INI(ifail, 0);
    EXPECT_EQ(ifail, 0);
    EQN_INI_INSTALL(ifail, 1, "x", "a");
    EXPECT_EQ(message(),
              "Error in subroutine EQN_INI_INSTALL: equation number is greater than the number of allocated "
              "equations.");
    // A second initialisation replaces a live store.
    EQN_INI(ifail, 2);
    EQN_INI_INSTALL(ifail, 1, "x", "a");
    // Re-initialising to one slot discards the equation installed just before, so slot 1 is empty
    // again.
    EQN_INI(ifail, 1);
    EXPECT_EQ(EQUATIONS.NEQ, 1);
    EXPECT_EQ(EQUATIONS.EQN_EQUATION[0].NITEMS, 0);
}

// ---- linear coefficients ----

struct Linear {
    // Each field starts at a value the routine is not expected to produce, so unwritten outputs
    // show up in the checks.
    int ifail = -1;
    double constant = 0.0;
    std::vector<double> x;
    std::vector<double> coef;
};

// Wraps EQN_LINEAR_COEFFS with names of 12 characters; x is preset to -7 and coef to -99 so that
// the entries actually written can be seen.
Linear linear(const char* text, const std::vector<std::string>& parnam, const std::vector<int>& itrans,
              const std::vector<double>& parval) {
    Linear r;
    const auto pn = names(parnam, 12);
    r.x.assign(parnam.size(), -7.0);
    int nadjustable = 0;
    // Only parameters with a transform code of 0 or more count as adjustable, and coef is sized to
    // that count.
    for (int code : itrans) nadjustable += code >= 0 ? 1 : 0;
    r.coef.assign(static_cast<std::size_t>(nadjustable), -99.0);
    EQN_LINEAR_COEFFS(r.ifail, "prior_1", text, static_cast<int>(parnam.size()), 0, pn, itrans, parval, r.constant, r.x,
                      r.coef);
    return r;
}

const char* kCoeffHeader = "Cannot evaluate parameter coefficients for equation \"prior_1\": ";

TEST_F(Equations, LinearCoefficients) {
    const std::vector<std::string> abc{"a", "b", "c"};
    // c is fixed (code -10000) at 2, so the constant is 2 + 1 = 3. The coefficients of a and b are
    // 2 and -3, and x is 0 for the adjustable parameters but keeps c's value of 2.
    Linear r = linear("2*a - 3*b + c + 1", abc, {0, 0, -10000}, {9.0, 9.0, 2.0});
    ASSERT_EQ(r.ifail, 0) << message();
    EXPECT_EQ(r.constant, 3.0);
    EXPECT_EQ(r.coef, (std::vector<double>{2.0, -3.0}));
    EXPECT_EQ(r.x, (std::vector<double>{0.0, 0.0, 2.0}));

    r = linear("2*a + c + 1", abc, {0, 0, -10000}, {9.0, 9.0, 2.0});
    // A parameter that is not cited gets a zero coefficient.
    EXPECT_EQ(r.coef, (std::vector<double>{2.0, 0.0}));

    // From the left: a - b - c is (a - b) - c.
    r = linear("a - b - c", abc, {0, 0, 0}, {0.0, 0.0, 0.0});
    ASSERT_EQ(r.ifail, 0) << message();
    EXPECT_EQ(r.coef, (std::vector<double>{1.0, -1.0, -1.0}));

    r = linear("c + 4", abc, {0, 0, -10000}, {9.0, 9.0, 2.0});
    EXPECT_EQ(r.ifail, 1);
    // Only a fixed parameter is cited, so no adjustable one remains and the call fails.
    EXPECT_EQ(message(), std::string(kCoeffHeader) + "equation cites no adjustable parameters.");

    r = linear("p", {"p"}, {1}, {5.0});
    EXPECT_EQ(r.ifail, 1);  // p itself is 1 at the base point: not linear in its log
    // p has code 1; the tests treat this as log-transformed, so log10(p) is the accepted form:
    // coefficient 1, constant 0 and x of 1.
    r = linear("log10(p)", {"p"}, {1}, {5.0});
    ASSERT_EQ(r.ifail, 0) << message();
    EXPECT_EQ(r.constant, 0.0);
    EXPECT_EQ(r.coef, std::vector<double>{1.0});
    EXPECT_EQ(r.x, std::vector<double>{1.0});
}

// Case for a linear prior equation that must be refused with the given message.
struct CoeffFailure {
    const char* label;
    const char* text;
    const char* message;
};
std::ostream& operator<<(std::ostream& os, const CoeffFailure& c) { return os << c.label; }

class LinearFailures : public Equations, public ::testing::WithParamInterface<CoeffFailure> {};

TEST_P(LinearFailures, Message) {
    const CoeffFailure& c = GetParam();
    // a and b are adjustable; t has code -2, which the "Tied" case treats as a tied parameter.
    const Linear r = linear(c.text, {"a", "b", "t"}, {0, 0, -2}, {0.0, 0.0, 0.0});
    EXPECT_EQ(r.ifail, 1);
    EXPECT_EQ(message(), std::string(kCoeffHeader) + c.message);
}

// Distinct messages are kept apart: a*a and a*a + a are invalid prior equations, while a*a + 2*a
// is not linear in a. Division, power, groups and functions break the protocol; a logical result,
// a tied parameter, and log10 of a parameter without a log transform are each refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinearFailures,
    ::testing::Values(
        CoeffFailure{"Square", "a*a", "equation is not a valid linear prior information equation."},
        CoeffFailure{"SquarePlusOne", "a*a + a", "equation is not a valid linear prior information equation."},
        CoeffFailure{"NotLinear", "a*a + 2*a", "equation is not linear with respect to parameter \"a\"."},
        CoeffFailure{"Division", "a/2", "equation does not respect protocol for linear prior information."},
        CoeffFailure{"Power", "a^2", "equation does not respect protocol for linear prior information."},
        CoeffFailure{"Group", "(a+b)", "equation does not respect protocol for linear prior information."},
        CoeffFailure{"Max", "max(a,b)", "equation does not respect protocol for linear prior information."},
        CoeffFailure{"Sin", "sin(a)", "equation does not respect protocol for linear prior information."},
        CoeffFailure{"Logical", "a .lt. b", "linear prior information equation must not have logical outcome."},
        CoeffFailure{"Tied", "a + t", "tied parameter cannot appear in linear prior information equation."},
        CoeffFailure{"LogOfNative", "log10(a)",
                     "equation does not respect protocol for linear prior information or does not respect the fact "
                     "that at least some cited parameters are (or are not) log-transformed in inversion process."}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Equations, LogOfANativeParameterPrintsTheEvaluatorsMessage) {
    // a is 0 here, so log10 cannot be evaluated and the evaluator's own message reaches the
    // screen.
    linear("log10(a)", {"a"}, {0}, {0.0});
    EXPECT_NE(screen.find("Error evaluating equation \"prior_1\": cannot evaluate \"log10\" function"),
              std::string::npos)
        << screen;
}

TEST_F(Equations, NotLinearInTheLogOfAParameter) {
    // p = 1 gives log10(p) = 0; the squared term makes the equation non-linear in the log.
    const Linear r = linear("log10(p)*log10(p) + 2*log10(p)", {"p"}, {1}, {1.0});
    EXPECT_EQ(r.ifail, 1);
    EXPECT_EQ(message(),
              std::string(kCoeffHeader) + "equation is not linear with respect to the log of parameter \"p\".");
}

// Passes the edited-text and convert pointers, which let the routine rewrite a bare
// log-transformed parameter as log10(p) and report whether it did so through convert.
TEST_F(Equations, LogTransformEditing) {
    const auto pn = names({"p", "q"}, 12);
    const std::vector<int> itrans{1, 0};
    const std::vector<double> parval{1.0, 1.0};
    std::vector<double> x(2), coef(2);
    double constant = 0.0;
    std::string edited;
    bool convert = true;
    int ifail = 0;
    // "P" is rewritten to "log10(p)" and convert stays true; p gets coefficient 1 and q gets 0.
    EQN_LINEAR_COEFFS(ifail, "prior_1", "P", 2, 0, pn, itrans, parval, constant, x, coef, &edited, &convert);
    ASSERT_EQ(ifail, 0) << message();
    EXPECT_EQ(edited, "log10(p)");
    EXPECT_TRUE(convert);
    EXPECT_EQ(coef, (std::vector<double>{1.0, 0.0}));

    convert = true;
    // A log-transformed parameter plus a further term cannot be rewritten, and the message is
    // printed as well as kept in the buffer.
    EQN_LINEAR_COEFFS(ifail, "prior_1", "p + 1", 2, 0, pn, itrans, parval, constant, x, coef, &edited, &convert);
    EXPECT_EQ(ifail, 1);
    // Printed (the buffer keeps the printed form).
    EXPECT_EQ(rt::trim(MSGBUFFER.view()),
              "A log transformed parameter  appears in an unacceptable form in EQN_PARSE_EDIT -- encountered too "
              "many terms log10(p)+");

    convert = true;
    screen.clear();
    // 2*p cannot be rewritten either, and convert is cleared to false.
    EQN_LINEAR_COEFFS(ifail, "prior_1", "2*p", 2, 0, pn, itrans, parval, constant, x, coef, &edited, &convert);
    EXPECT_EQ(ifail, 1);
    EXPECT_EQ(rt::trim(MSGBUFFER.view()),
              "A log transformed parameter p appears in an unacceptable form in EQN_PARSE_EDIT");
    EXPECT_NE(screen.find("A log transformed parameter p appears"), std::string::npos) << screen;
    EXPECT_FALSE(convert);

    // Already in log form: no rewrite.
    convert = true;
    // Text that is already in log form is only stripped of blanks, and convert is set to false.
    EQN_LINEAR_COEFFS(ifail, "prior_1", "log10(p) + q", 2, 0, pn, itrans, parval, constant, x, coef, &edited, &convert);
    ASSERT_EQ(ifail, 0) << message();
    EXPECT_EQ(edited, "log10(p)+q");
    EXPECT_FALSE(convert);
    EXPECT_EQ(coef, (std::vector<double>{1.0, 1.0}));

    convert = false;
    // Entering with convert false when a rewrite is needed stops the program with an error exit
    // status.
    EXPECT_EQ(stop_status([&] {
                  EQN_LINEAR_COEFFS(ifail, "prior_1", "p", 2, 0, pn, itrans, parval, constant, x, coef, &edited,
                                    &convert);
              }),
              rt::EXIT_ERROR);
    EXPECT_NE(screen.find("Probable programmer error: used ATEXT_TRANSFORM without CONVERT_STAT"), std::string::npos)
        << screen;
}

// With the edit pointers given, a number longer than 25 characters fails the parse; the message is
// kept in the buffer and also printed.
TEST_F(Equations, LongNumberRefusedWhenLogTransformsAreEdited) {
    const auto pn = names({"p", "q"}, 12);
    const std::vector<int> itrans{1, 0};
    const std::vector<double> parval{1.0, 1.0};
    std::vector<double> x(2), coef(2);
    double constant = 0.0;
    std::string edited;
    bool convert = true;
    int ifail = 0;
    // The long number sits after an adjustable q, so the parse error alone makes the call fail.
    EQN_LINEAR_COEFFS(ifail, "prior_1", "q + 0.00000000000000000000000012345", 2, 0, pn, itrans, parval, constant, x,
                      coef, &edited, &convert);
    EXPECT_EQ(ifail, 1);
    // Printed (the buffer keeps the printed form).
    EXPECT_EQ(rt::trim(MSGBUFFER.view()),
              "Error in equation \"prior_1\": number \"0.00000000000000000000000012345\" is longer than 25 "
              "characters.");
    EXPECT_NE(screen.find("number \"0.00000000000000000000000012345\""), std::string::npos) << screen;
}

// Both parameters are adjustable but coef has room for only one, so the call stops with an error
// exit and names EQN_LINEAR_COEFFS on the screen.
TEST_F(Equations, CoefficientArrayShorterThanTheAdjustableParameters) {
    const auto pn = names({"a", "b"}, 12);
    std::vector<double> x(2), coef(1);
    double constant = 0.0;
    int ifail = 0;
    EXPECT_EQ(stop_status([&] {
                  EQN_LINEAR_COEFFS(ifail, "prior_1", "a+b", 2, 0, pn, std::vector<int>{0, 0},
                                    std::vector<double>{0, 0}, constant, x, coef);
              }),
              rt::EXIT_ERROR);
    EXPECT_NE(screen.find("EQN_LINEAR_COEFFS"), std::string::npos) << screen;
}

}  // namespace
