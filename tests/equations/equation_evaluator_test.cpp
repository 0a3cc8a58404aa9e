/*
 * Tests the evaluator. Each case either parses a text with EQN_PARSE and evaluates it with
 * equation number 0 and a name, or evaluates an equation stored by EQN_INI and EQN_INI_INSTALL by
 * its number. EQN_EVALUATE takes parallel lists of variable names and values. It returns a number
 * with itype 0, a logical with itype 1, or ifail 1 with a message that the fixture's message()
 * reads back. Parameterised suites pair each text with its expected value or message. Separate
 * tests cover unassigned and unknown names, values that are not finite, and wrong call arguments.
 */
#include "equations/equations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/library_test.h"
#include "utilities/messages.h"

#include "equations/equations_testing.h"

namespace equation_evaluator_test {

using equations_testing::Equations;
using equations_testing::items;
using equations_testing::names;

// ---- evaluation ----

struct ValueCase {
    // Used as the gtest case name by the name lambda of the suite and by operator<<, so it must be
    // a valid identifier and unique within the suite.
    const char* label;
    const char* text;
    double value;         // expected number (ITYPE 0)
    int logical;          // -1 for a number, else the expected logical (ITYPE 1)
    std::string message;  // expected message after the header, or "" on success
};

// The message of a function whose argument is outside its domain or whose result is out of range.
std::string out_of_range(const std::string& function) {
    // Gives one wording for every function domain or range failure, so that the log, sqrt, exp,
    // min, cosh and sinh cases all compare against the same text; out_of_range("log") yields
    // "cannot evaluate \"log\" function in expression because ...".
    return "cannot evaluate \"" + function +
           "\" function in expression because function argument is illegal or out of range.";
}
// Prints only the label, so a failing case is reported by name instead of as the raw bytes of the
// struct.
std::ostream& operator<<(std::ostream& os, const ValueCase& c) { return os << c.label; }

// Joins the equations fixture to a ValueCase parameter, so each entry of the Values list runs as a
// separate test with a fresh fixture.
class Evaluate : public Equations, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(Evaluate, ValueOrMessage) {
    const ValueCase& c = GetParam();
    int ifail = 0;
    EQN_PARSE(ifail, "eq", c.text);
    // Stops here on a parse failure and shows the message, because evaluating a table the parser
    // refused would test nothing.
    ASSERT_EQ(ifail, 0) << message();
    // Seven names in the same order as varval. The name big drives the overflow and large-argument
    // cases, and neg8 gives a negative base for a fractional power.
    const auto varname = names({"a", "b", "c", "d", "x", "big", "neg8"});
    const std::vector<double> varval{5.0, 3.0, 1.0, 2.0, 0.5, 1e101, -8.0};
    // Seeded with values that no result uses: itype -1 is neither 0 nor 1, so an evaluator that
    // sets no type fails the itype check.
    int itype = -1;
    double rval = -99.0;
    bool lval = false;
    // Equation 0 means the table just left by EQN_PARSE, so the name "eq" must be given and
    // appears in messages. The 7 is the count of names used, and std::nullopt passes no "not
    // assigned" marker value.
    EQN_EVALUATE(ifail, 0, 7, varname, varval, itype, rval, lval, std::nullopt, "eq");
    // A failing case checks only ifail and the message under the "Error evaluating equation"
    // header; itype and the result values are then not compared.
    if (!c.message.empty()) {
        EXPECT_EQ(ifail, 1);
        EXPECT_EQ(message(), "Error evaluating equation \"eq\": " + c.message);
        return;
    }
    ASSERT_EQ(ifail, 0) << message();
    if (c.logical < 0) {
        EXPECT_EQ(itype, 0);
        // EXPECT_DOUBLE_EQ allows a few units in the last place, so results such as exp(500) or
        // asin(0.5) match the <cmath> values even if the evaluator rounds differently.
        EXPECT_DOUBLE_EQ(rval, c.value);
    } else {
        EXPECT_EQ(itype, 1);
        // In logical cases, a logical value of 1 expects true and 0 expects false.
        EXPECT_EQ(lval, c.logical == 1);
    }
}

// acos(-1) gives pi to double precision for LongPi, and for Atan, where atan(c) with c = 1 is
// pi/4.
const double kPi = std::acos(-1.0);

// Worked traces: "a-b-c" is (5-3)-1 = 1, so minus groups from the left; "2^3^2" is 2^9 = 512, so
// power groups from the right; "-2^2" is -(4), so unary minus binds looser than power; "mod(-7,3)"
// gives -1, keeping the sign of the first argument. The lambda turns each label into the test
// name.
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
        ValueCase{"Exponents", "1.5e-3*1000 + 2.d0 + 2d1", 23.5, -1, ""},
        // Numbers longer than their item, less the last digits of their fraction, which
        // change their value by less than 10^-9.
        ValueCase{"LongPi", "3.14159265358979323846264338", kPi, -1, ""},
        ValueCase{"LongOneTimesA", "1.000000000000000000000000*a", 5.0, -1, ""},
        ValueCase{"LongSmallFractionTimesA", "0.000012345678901234567890123*a", 6.172839450617283945e-5, -1, ""},
        ValueCase{"LongNegativeWithZerosBeforeTheLastDigit", "-12345.000000000000000000000001+a", -12340.0, -1, ""},
        ValueCase{"Abs", "abs(-a)", 5.0, -1, ""}, ValueCase{"AcosOfOne", "acos(c)", 0.0, -1, ""},
        ValueCase{"Asin", "asin(x)", std::asin(0.5), -1, ""}, ValueCase{"Atan", "atan(c)", kPi / 4, -1, ""},
        ValueCase{"Cos", "cos(0)", 1.0, -1, ""}, ValueCase{"Cosh", "cosh(x)", std::cosh(0.5), -1, ""},
        ValueCase{"Exp500", "exp(500)", std::exp(500.0), -1, ""}, ValueCase{"Log", "log(a)", std::log(5.0), -1, ""},
        ValueCase{"Log10", "log10(1000)", 3.0, -1, ""}, ValueCase{"Sin", "sin(x)", std::sin(0.5), -1, ""},
        ValueCase{"Sinh", "sinh(x)", std::sinh(0.5), -1, ""}, ValueCase{"Sqrt", "sqrt(a+4)", 3.0, -1, ""},
        ValueCase{"Tan", "tan(x)", std::tan(0.5), -1, ""}, ValueCase{"Tanh", "tanh(x)", std::tanh(0.5), -1, ""},
        ValueCase{"Max", "max(1,5,3)", 5.0, -1, ""},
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
        ValueCase{"LogOfZero", "log(0)", 0, -1, out_of_range("log")},
        ValueCase{"SqrtOfNegative", "sqrt(-1)", 0, -1, out_of_range("sqrt")},
        ValueCase{"Exp501", "exp(501)", 0, -1, out_of_range("exp")},
        ValueCase{"MinOfOne", "min(2)", 0, -1, out_of_range("min")},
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
        ValueCase{"CoshOverflows", "cosh(1000)", 0, -1, out_of_range("cosh")},
        ValueCase{"SinhOverflows", "sinh(-1000)", 0, -1, out_of_range("sinh")},
        ValueCase{"OverflowIntoAFunction", "atan(1e300*1e300)", 0, -1, "result is not a finite number."},
        // Large but finite results are kept.
        ValueCase{"LargeProduct", "1e300*1e8", 1e308, -1, ""},
        ValueCase{"LargePower", "2^1023", std::ldexp(1.0, 1023), -1, ""},
        ValueCase{"Cosh700", "cosh(700)", std::cosh(700.0), -1, ""},
        ValueCase{"UnderflowToZero", "1e-300*1e-300", 0.0, -1, ""}),
    [](const auto& info) { return std::string(info.param.label); });

// The value -1e35 is passed both as b's value and as the "not assigned" marker. Citing b therefore
// fails, while a text that omits b evaluates normally.
TEST_F(Equations, SubstitutionMessages) {
    int ifail = 0, itype = 0;
    double rval = 0.0;
    bool lval = false;
    const auto varname = names({"a", "b"});
    const std::vector<double> varval{1.0, -1e35};
    // Each call reparses into the shared table and evaluates it as equation 0 under the name
    // "sub", so the texts cannot affect each other.
    const auto evaluate = [&](const char* text) {
        EQN_PARSE(ifail, "sub", text);
        // All four texts parse. Unknown names, unassigned names and names with blanks are found
        // only when names are matched at evaluation.
        EXPECT_EQ(ifail, 0);
        EQN_EVALUATE(ifail, 0, 2, varname, varval, itype, rval, lval, -1e35, "sub");
    };
    evaluate("a + zz");
    EXPECT_EQ(ifail, 1);
    // Substitution failures use the "Cannot evaluate equation" header, not the "Error evaluating
    // equation" header of arithmetic failures.
    EXPECT_EQ(message(), "Cannot evaluate equation \"sub\": unknown variable \"zz\".");
    evaluate("a + b");
    EXPECT_EQ(message(), "Cannot evaluate equation \"sub\": a value has not been assigned to the variable \"b\".");
    evaluate("a b + 1");
    EXPECT_EQ(message(), "Cannot evaluate equation \"sub\": variable name \"a b\" cannot include blank character.");
    evaluate("a + 1");  // b holds the "not assigned" value but is not cited
    EXPECT_EQ(ifail, 0);
    // Exact comparison is enough here: 1.0 + 1 is exactly 2.0.
    EXPECT_EQ(rval, 2.0);
}

// Two installed equations are evaluated in the order 1, 2, 1. Equation 2 yields the number 15
// between the two runs of equation 1. The second run must still reject the logical first argument
// of max rather than take a number left behind by the earlier evaluation.
TEST_F(Equations, LogicalArgumentOfAnInstalledMaxDoesNotTakeAnEarlierNumber) {
    int ifail = 0, itype = 0;
    double rval = 0.0;
    bool lval = false;
    // Reserves slots 1 and 2; install numbers outside 1..2 are refused.
    EQN_INI(ifail, 2);
    EQN_INI_INSTALL(ifail, 1, "maxlogical", "max((a .gt. b), -5)");
    ASSERT_EQ(ifail, 0);
    EQN_INI_INSTALL(ifail, 2, "fifteen", "a*b");
    ASSERT_EQ(ifail, 0);
    const auto varname = names({"a", "b"});
    const std::vector<double> varval{5.0, 3.0};
    for (int ieqn : {1, 2, 1}) {
        // No name argument is passed, since a stored equation carries its own name into the
        // message.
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

struct NonFiniteCase {
    // Used as the case name by the suite's name lambda and by operator<<.
    const char* label;
    const char* text;
    double value;  // of the name a
    // Text that follows the "Cannot evaluate equation" header.
    const char* message;
};
std::ostream& operator<<(std::ostream& os, const NonFiniteCase& c) { return os << c.label; }

// Joins the fixture to a NonFiniteCase parameter, one test per entry.
class NonFiniteValue : public Equations, public ::testing::WithParamInterface<NonFiniteCase> {};

// A value that is not finite does not enter the evaluation, where a later step could turn it
// into a finite number or a logical.
TEST_P(NonFiniteValue, IsRefusedNamingTheItem) {
    const NonFiniteCase& c = GetParam();
    int ifail = 0, itype = 0;
    double rval = 0.0;
    bool lval = false;
    // Even "1e999" parses. A literal too large for a double is refused only when evaluated, and
    // the message then names the literal's text instead of a variable.
    EQN_PARSE(ifail, "nonfinite", c.text);
    ASSERT_EQ(ifail, 0) << message();
    // A single name a, carrying the case's value; the number cases set it to 1.0, which the text
    // never reads.
    EQN_EVALUATE(ifail, 0, 1, names({"a"}), std::vector<double>{c.value}, itype, rval, lval, std::nullopt, "nonfinite");
    EXPECT_EQ(ifail, 1);
    EXPECT_EQ(message(), std::string("Cannot evaluate equation \"nonfinite\": ") + c.message);
}

// HUGE_VAL is positive infinity on IEEE platforms, and std::nan("") is a quiet NaN. The
// "DividedInto" and "Compared" cases show the value is refused before 1/inf could become 0 or a
// comparison could yield a logical.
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

// Argument errors use the "Error in call to subroutine EQN_EVALUATE" header.
TEST_F(Equations, CallErrorsOfTheEvaluator) {
    int ifail = 0, itype = 0;
    double rval = 0.0;
    bool lval = false;
    const auto varname = names({"a"});
    const std::vector<double> varval{1.0};
    // Equation number 0 without a name is refused before any table is read.
    EQN_EVALUATE(ifail, 0, 1, varname, varval, itype, rval, lval);
    EXPECT_EQ(message(),
              "Error in call to subroutine EQN_EVALUATE: if IEQN is zero optional argument ANAME must be supplied.");
    // After EQN_INI(ifail, 2), number 3 exceeds the count, while number 2 is in range but was
    // never installed. Each error has its own message.
    EQN_INI(ifail, 2);
    EQN_EVALUATE(ifail, 3, 1, varname, varval, itype, rval, lval);
    EXPECT_EQ(message(), "Error in call to subroutine EQN_EVALUATE: IEQN argument is out of range.");
    EQN_EVALUATE(ifail, 2, 1, varname, varval, itype, rval, lval);
    EXPECT_EQ(ifail, 1);
    EXPECT_EQ(message(), "Error in call to subroutine EQN_EVALUATE: IEQN argument references an uninstalled equation.");
}

}  // namespace equation_evaluator_test
