/*
 * Tests the equation store. EQN_INI sizes EQUATIONS.EQN_EQUATION for a count. EQN_INI_INSTALL
 * parses a text and records its items in slot number - 1. EQN_EVALUATE with that number reloads
 * the stored items into the table on every call. EQN_GETNAME, EQN_LOAD_ITEMS and EQN_COUNT_ITEM
 * read back a stored equation, and EQN_DEALLOCATE empties the store. A parameterised suite
 * installs numbers longer than one item, and a last test covers zero, negative and repeated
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

namespace equation_store_test {

using equations_testing::Equations;
using equations_testing::items;
using equations_testing::names;

// ---- store ----

TEST_F(Equations, InstallLoadAndEvaluateStoredEquations) {
    int ifail = 0;
    EQN_INI(ifail, 3);
    ASSERT_EQ(ifail, 0);
    EQN_INI_INSTALL(ifail, 2, "second_equation_long", "a + 1.5e-3");
    ASSERT_EQ(ifail, 0);
    // Equation number 2 is stored at index 1 of the zero-based vector.
    const EQN_RECORD& e = EQUATIONS.EQN_EQUATION[1];
    EXPECT_EQ(e.NITEMS, 3);
    EXPECT_EQ(e.NCHARS, 8);
    // Items are stored joined in ITEMCHARS without blanks, with ITEMSTART holding 1-based start
    // positions. "a" starts at 1, "+" at 2 and "1.5e-3" at 3, and NCHARS is 1 + 1 + 6 = 8.
    EXPECT_EQ(e.ITEMSTART, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(e.ITEMCHARS, "a+1.5e-3");
    // The 20-character name is kept to its first 12 characters.
    EXPECT_EQ(e.NAME.view(), "second_equat");

    EQN_INI_INSTALL(ifail, 2, "again", "b");
    // Reinstalling an occupied number returns -1, distinct from the 1 of other failures, and
    // leaves the stored items as they were.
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
    // A text that fails to parse leaves slot 1 with no items, so it still counts as uninstalled,
    // as the later EQN_GETNAME call on number 1 shows.
    EXPECT_EQ(EQUATIONS.EQN_EQUATION[0].NITEMS, 0);

    // Evaluation reloads the stored items each time.
    EQN_INI_INSTALL(ifail, 3, "third", "a*b - 1");
    const auto varname = names({"a", "b"});
    int itype = 0;
    double rval = 0.0;
    bool lval = false;
    // Two runs with a = 2 and a = 4 give 19 and 39, showing the stored items are reloaded each
    // time instead of reusing the previous result.
    for (double a : {2.0, 4.0}) {
        const std::vector<double> varval{a, 10.0};
        EQN_EVALUATE(ifail, 3, 2, varname, varval, itype, rval, lval);
        ASSERT_EQ(ifail, 0);
        EXPECT_EQ(rval, a * 10.0 - 1.0);
    }
    EQN_EVALUATE(ifail, 2, 2, varname, std::vector<double>{1.0, 0.0}, itype, rval, lval);
    // 1 + 1.5e-3 = 1.0015, compared within a few units in the last place because neither 1.5e-3
    // nor the sum is exact in binary.
    EXPECT_DOUBLE_EQ(rval, 1.0015);

    // Twelve characters, the same length as a stored name.
    rt::FixedText name(12);
    EQN_GETNAME(ifail, 3, name);
    EXPECT_EQ(ifail, 0);
    EXPECT_EQ(name.trimmed(), "third");
    EQN_GETNAME(ifail, 1, name);
    EXPECT_EQ(message(), "Error in call to subroutine EQN_GETNAME: IEQN argument references an uninstalled equation.");
    EQN_GETNAME(ifail, 9, name);
    EXPECT_EQ(message(), "Error in call to subroutine EQN_GETNAME: IEQN argument is out of range.");

    EQN_LOAD_ITEMS(3, name);
    int count = 0;
    // The stored item is "a", yet counting "A" finds 1 match, so the count ignores case.
    EQN_COUNT_ITEM(ifail, count, "A");
    EXPECT_EQ(count, 1);

    EQN_DEALLOCATE();
    // Deallocation sets the count to 0 and empties the slot vector.
    EXPECT_EQ(EQUATIONS.NEQ, 0);
    EXPECT_TRUE(EQUATIONS.EQN_EQUATION.empty());
}

// Numbers longer than their 25-character item: installed and evaluated when the cut drops only
// the last digits of a fraction and keeps the value to a relative change below 10^-9, refused
// otherwise.
struct LongNumberCase {
    // Used as the case name by the suite's name lambda and by operator<<.
    const char* label;
    const char* text;
    const char* stored;   // the items as stored, or "" when refused
    double value;         // with a = 5
    const char* message;  // after the header, when refused
};
// Prints only the label, so gtest reports a failed case by name.
std::ostream& operator<<(std::ostream& os, const LongNumberCase& c) { return os << c.label; }

// Joins the equations fixture to a LongNumberCase parameter, one test per entry.
class LongNumber : public Equations, public ::testing::WithParamInterface<LongNumberCase> {};

TEST_P(LongNumber, InstalledAndEvaluatedOrRefused) {
    const LongNumberCase& c = GetParam();
    int ifail = 0;
    EQN_INI(ifail, 1);
    ASSERT_EQ(ifail, 0);
    EQN_INI_INSTALL(ifail, 1, "long", c.text);
    if (*c.stored == '\0') {
        EXPECT_EQ(ifail, 1);
        EXPECT_EQ(message(), std::string("Error in equation \"long\": ") + c.message);
        // A refused number leaves the only slot with no items.
        EXPECT_EQ(EQUATIONS.EQN_EQUATION[0].NITEMS, 0);
        return;
    }
    ASSERT_EQ(ifail, 0) << message();
    // Compared against ITEMCHARS, the items joined without blanks.
    EXPECT_EQ(EQUATIONS.EQN_EQUATION[0].ITEMCHARS, c.stored);
    int itype = -1;
    double rval = 0.0;
    bool lval = false;
    EQN_EVALUATE(ifail, 1, 1, names({"a"}), std::vector<double>{5.0}, itype, rval, lval);
    ASSERT_EQ(ifail, 0) << message();
    EXPECT_EQ(itype, 0);
    // Exact equality: the expected values are the doubles of the kept texts, for example
    // 0.00001234567890123456789 * 5.0 for SmallFraction.
    EXPECT_EQ(rval, c.value);
}

// Refusals keep the number's text as written, up to a lowercased exponent letter, which the
// message quotes. The leading zeros of "0000000000000000000000001.5" are digits before the point,
// so cutting there is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, LongNumber,
    ::testing::Values(
        LongNumberCase{"Pi", "3.14159265358979323846264338", "3.14159265358979323846264", std::acos(-1.0), ""},
        LongNumberCase{"OneTimesA", "1.000000000000000000000000*a", "1.00000000000000000000000*a", 5.0, ""},
        LongNumberCase{"ExponentCut", "a+1.5000000000000000000E+0001", "", 0.0,
                       "number \"1.5000000000000000000e+0001\" is longer than 25 characters."},
        LongNumberCase{"IntegerDigitsCut", "a+123456789012345678901234567", "", 0.0,
                       "number \"123456789012345678901234567\" is longer than 25 characters."},
        LongNumberCase{"SmallFraction", "0.000012345678901234567890123*a", "0.00001234567890123456789*a",
                       0.00001234567890123456789 * 5.0, ""},
        LongNumberCase{"ZerosBeforeTheLastDigit", "-12345.000000000000000000000001+a",
                       "~#str_1512345.0000000000000000000~#fin_+a", -12340.0, ""},
        LongNumberCase{"LeadingZerosCutAtThePoint", "0000000000000000000000001.5*a", "", 0.0,
                       "number \"0000000000000000000000001.5\" is longer than 25 characters."},
        LongNumberCase{"LeadingZerosOfANegative", "-000000000000000000000002.75+a", "", 0.0,
                       "number \"000000000000000000000002.75\" is longer than 25 characters."},
        LongNumberCase{"SmallFractionKeepingOneDigit", "0.0000000000000000000000123*a", "", 0.0,
                       "number \"0.0000000000000000000000123\" is longer than 25 characters."}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Equations, InitialisationEdges) {
    int ifail = 0;
    // A negative count fails. A count of zero succeeds but leaves no slot, so installing number 1
    // then exceeds the count.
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
    EQN_INI(ifail, 1);
    // A second EQN_INI over a store with an installed equation gives one empty slot, so earlier
    // installs do not survive.
    EXPECT_EQ(EQUATIONS.NEQ, 1);
    EXPECT_EQ(EQUATIONS.EQN_EQUATION[0].NITEMS, 0);
}

}  // namespace equation_store_test
