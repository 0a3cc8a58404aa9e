/*
 * Exercises EQN_LINEAR_COEFFS, which reads a prior-information equation and reports the constant,
 * one coefficient per adjustable parameter and a value per name, or sets ifail to 1 with a
 * message. The helper linear() builds the arguments from parallel lists of names, transformation
 * codes and values, then returns what the call stored. A parameterised suite checks the message
 * for each rejected form of equation. LogEdit keeps one set of arguments across several calls to
 * test the optional editing of log-transformed parameters. The last tests check that misuse of the
 * call ends in a stop with EXIT_ERROR.
 */
#include "equations/equations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/library_test.h"
#include "utilities/messages.h"

#include "equations/equations_testing.h"

namespace linear_coefficients_test {

using equations_testing::Equations;
using equations_testing::items;
using equations_testing::names;

// ---- linear coefficients ----

struct Linear {
    // -1 is neither the success code 0 nor the failure code 1 that the tests expect, so a check
    // can only pass on a value the call stored.
    int ifail = -1;
    double constant = 0.0;
    // One entry per name in parnam; the tests show a fixed parameter keeping its value (c stays
    // 2.0) and adjustable ones set to 0.0.
    std::vector<double> x;
    std::vector<double> coef;
};

// x is prefilled with -7.0 and coef with -99.0 so that any entry the call leaves alone shows up in
// a comparison. Codes of 0 or more count as adjustable: for example, {0, 0, -10000} gives two
// coefficients.
Linear linear(const char* text, const std::vector<std::string>& parnam, const std::vector<int>& itrans,
              const std::vector<double>& parval) {
    Linear r;
    const auto pn = names(parnam, 12);
    r.x.assign(parnam.size(), -7.0);
    int nadjustable = 0;
    for (int code : itrans) nadjustable += code >= 0 ? 1 : 0;
    r.coef.assign(static_cast<std::size_t>(nadjustable), -99.0);
    EQN_LINEAR_COEFFS(r.ifail, "prior_1", text, static_cast<int>(parnam.size()), 0, pn, itrans, parval, r.constant, r.x,
                      r.coef);
    return r;
}

// Every failure message starts with this prefix, which names the equation "prior_1" that linear()
// passes.
const char* kCoeffHeader = "Cannot evaluate parameter coefficients for equation \"prior_1\": ";

TEST_F(Equations, LinearCoefficients) {
    const std::vector<std::string> abc{"a", "b", "c"};
    // c is fixed at 2.0, so it folds into the constant: 2 + 1 = 3. Only the adjustable a and b get
    // coefficients, 2 and -3.
    Linear r = linear("2*a - 3*b + c + 1", abc, {0, 0, -10000}, {9.0, 9.0, 2.0});
    ASSERT_EQ(r.ifail, 0) << message();
    EXPECT_EQ(r.constant, 3.0);
    EXPECT_EQ(r.coef, (std::vector<double>{2.0, -3.0}));
    EXPECT_EQ(r.x, (std::vector<double>{0.0, 0.0, 2.0}));

    // b is adjustable but not cited, so its coefficient is 0 rather than the prefill.
    r = linear("2*a + c + 1", abc, {0, 0, -10000}, {9.0, 9.0, 2.0});
    EXPECT_EQ(r.coef, (std::vector<double>{2.0, 0.0}));

    // From the left: a - b - c is (a - b) - c.
    r = linear("a - b - c", abc, {0, 0, 0}, {0.0, 0.0, 0.0});
    ASSERT_EQ(r.ifail, 0) << message();
    EXPECT_EQ(r.coef, (std::vector<double>{1.0, -1.0, -1.0}));

    // The only parameter cited is the fixed c, so no coefficient can be found.
    r = linear("c + 4", abc, {0, 0, -10000}, {9.0, 9.0, 2.0});
    EXPECT_EQ(r.ifail, 1);
    EXPECT_EQ(message(), std::string(kCoeffHeader) + "equation cites no adjustable parameters.");

    r = linear("p", {"p"}, {1}, {5.0});
    EXPECT_EQ(r.ifail, 1);  // p itself is 1 at the base point: not linear in its log
    // With p log-transformed, the equation must be linear in log10(p): coefficient 1, constant 0.
    r = linear("log10(p)", {"p"}, {1}, {5.0});
    ASSERT_EQ(r.ifail, 0) << message();
    EXPECT_EQ(r.constant, 0.0);
    EXPECT_EQ(r.coef, std::vector<double>{1.0});
    EXPECT_EQ(r.x, std::vector<double>{1.0});
}

// label names the instantiated case; message is the expected text after kCoeffHeader.
struct CoeffFailure {
    const char* label;
    const char* text;
    const char* message;
};
// Printing only the label keeps gtest's output for a failing case short.
std::ostream& operator<<(std::ostream& os, const CoeffFailure& c) { return os << c.label; }

class LinearFailures : public Equations, public ::testing::WithParamInterface<CoeffFailure> {};

TEST_P(LinearFailures, Message) {
    const CoeffFailure& c = GetParam();
    // a and b are adjustable; t has a negative code other than -10000, which makes it tied.
    const Linear r = linear(c.text, {"a", "b", "t"}, {0, 0, -2}, {0.0, 0.0, 0.0});
    EXPECT_EQ(r.ifail, 1);
    EXPECT_EQ(message(), std::string(kCoeffHeader) + c.message);
}

// The generator uses each label as the test name, so labels must be unique and made only of
// letters, digits and underscores.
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

// Besides the coefficient message, evaluating log10 of a native parameter at 0.0 prints the
// evaluator's own error on the screen.
TEST_F(Equations, LogOfANativeParameterPrintsTheEvaluatorsMessage) {
    linear("log10(a)", {"a"}, {0}, {0.0});
    EXPECT_NE(screen.find("Error evaluating equation \"prior_1\": cannot evaluate \"log10\" function"),
              std::string::npos)
        << screen;
}

// At p = 1.0 the equation is quadratic in log10(p), so it is rejected with the message for the log
// of a parameter.
TEST_F(Equations, NotLinearInTheLogOfAParameter) {
    const Linear r = linear("log10(p)*log10(p) + 2*log10(p)", {"p"}, {1}, {1.0});
    EXPECT_EQ(r.ifail, 1);
    EXPECT_EQ(message(),
              std::string(kCoeffHeader) + "equation is not linear with respect to the log of parameter \"p\".");
}

// EQN_LINEAR_COEFFS of equation "prior_1" with the editing of log transforms, for p
// (log-transformed) and q, both 1.0: its arguments, kept from call to call, and what it leaves
// in them.
struct LogEdit {
    // p has code 1 (log-transformed) and q code 0; both are adjustable, so coef has two entries.
    std::vector<rt::FixedText> pn = names({"p", "q"}, 12);
    std::vector<int> itrans{1, 0};
    std::vector<double> parval{1.0, 1.0};
    std::vector<double> x = std::vector<double>(2);
    std::vector<double> coef = std::vector<double>(2);
    double constant = 0.0;
    std::string edited;
    // The calls below show convert coming back false when no rewrite was done, so each test sets
    // it to true again before the next run.
    bool convert = true;
    int ifail = 0;

    void run(const char* text) {
        // Passing the addresses of edited and convert turns on the editing of log-transformed
        // parameters.
        EQN_LINEAR_COEFFS(ifail, "prior_1", text, 2, 0, pn, itrans, parval, constant, x, coef, &edited, &convert);
    }
};

TEST_F(Equations, LogTransformEditing) {
    LogEdit e;
    // The upper-case "P" still matches p and is rewritten to its log form, giving the coefficient
    // 1 on p and 0 on q.
    e.run("P");
    ASSERT_EQ(e.ifail, 0) << message();
    EXPECT_EQ(e.edited, "log10(p)");
    EXPECT_TRUE(e.convert);
    EXPECT_EQ(e.coef, (std::vector<double>{1.0, 0.0}));

    e.convert = true;
    e.run("p + 1");
    EXPECT_EQ(e.ifail, 1);
    // Printed (the buffer keeps the printed form).
    EXPECT_EQ(rt::trim(MSGBUFFER.view()),
              "A log transformed parameter  appears in an unacceptable form in EQN_PARSE_EDIT -- encountered too "
              "many terms log10(p)+");

    e.convert = true;
    // Clearing the screen limits the following find to what this call prints.
    screen.clear();
    e.run("2*p");
    EXPECT_EQ(e.ifail, 1);
    EXPECT_EQ(rt::trim(MSGBUFFER.view()),
              "A log transformed parameter p appears in an unacceptable form in EQN_PARSE_EDIT");
    EXPECT_NE(screen.find("A log transformed parameter p appears"), std::string::npos) << screen;
    EXPECT_FALSE(e.convert);

    // Already in log form: no rewrite.
    e.convert = true;
    // The edited text comes back with its blanks removed, even though nothing is rewritten.
    e.run("log10(p) + q");
    ASSERT_EQ(e.ifail, 0) << message();
    EXPECT_EQ(e.edited, "log10(p)+q");
    EXPECT_FALSE(e.convert);
    EXPECT_EQ(e.coef, (std::vector<double>{1.0, 1.0}));

    // Entering with convert false while p needs rewriting is treated as a programmer error and
    // stops the run.
    e.convert = false;
    EXPECT_EQ(stop_status([&] { e.run("p"); }), rt::EXIT_ERROR);
    EXPECT_NE(screen.find("Probable programmer error: used ATEXT_TRANSFORM without CONVERT_STAT"), std::string::npos)
        << screen;
}

TEST_F(Equations, LongNumberRefusedWhenLogTransformsAreEdited) {
    LogEdit e;
    // The number is 31 characters, which is over the limit of 25 that applies when log transforms
    // are edited.
    e.run("q + 0.00000000000000000000000012345");
    EXPECT_EQ(e.ifail, 1);
    // Printed (the buffer keeps the printed form).
    EXPECT_EQ(rt::trim(MSGBUFFER.view()),
              "Error in equation \"prior_1\": number \"0.00000000000000000000000012345\" is longer than 25 "
              "characters.");
    EXPECT_NE(screen.find("number \"0.00000000000000000000000012345\""), std::string::npos) << screen;
}

// coef holds one element for two adjustable parameters, so the call stops instead of writing past
// it.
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

}  // namespace linear_coefficients_test
