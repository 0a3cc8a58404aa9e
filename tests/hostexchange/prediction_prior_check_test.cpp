/*
 * Drives the prior-information reader and the prediction-prior check together. Each test writes a
 * LINEAR_PRIOR_INFORMATION block holding the regular item r1, and sometimes a ..._FOR_PREDICTION
 * block after it. It reads the blocks to get NPRI, then runs UTLQARMO_PRED_PRI_CHECK on the
 * parameters k1, k2 and the new names. The check's listing and screen text are compared with
 * golden sections. stop_status gives -1 where these tests expect the check to pass and 1 where
 * they expect a stop. Paren6 tests the function-prefix helper on its own.
 */
#include "hostexchange/prediction_prior_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostexchange/host_files_testing.h"
#include "modeldata/pri/prior.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "support/library_test.h"
#include "support/work_dir.h"

namespace prediction_prior_check_test {

using namespace host_files_testing;

// kInput carries the prior text to the reader and kReadLog takes its log; the check itself writes
// to kListing.
constexpr int kInput = 10;
constexpr int kReadLog = 21;

// One regular prior item r1 and the prediction items given.
std::string blocks(const std::string& prediction_items) {
    std::string text =
        "BEGIN LINEAR_PRIOR_INFORMATION KEYWORDS\n"
        "  PRIORNAME=r1 EQUATION=\"k1 + 2*k2\" PRIORINFOVALUE=1 STATISTIC=1 STATFLAG=VAR\n"
        "END LINEAR_PRIOR_INFORMATION\n";
    // An empty argument leaves out the prediction block, so the reader sees only r1 and NPRI is 1.
    if (!prediction_items.empty())
        text += "BEGIN LINEAR_PRIOR_INFORMATION_FOR_PREDICTION KEYWORDS\n" + prediction_items +
                "END LINEAR_PRIOR_INFORMATION_FOR_PREDICTION\n";
    return text;
}

class PredictionPriorCheck : public HostFilesTest {
protected:
    // Reads the blocks; returns NPRI (NPRIREG is 1).
    int read(const std::string& text) {
        rt::testing::write_file("prior.in", text);
        EXPECT_EQ(rt::open(kInput, rt::named_file("prior.in", rt::OpenStatus::Old, rt::Action::Read)), 0);
        EXPECT_EQ(rt::open(kReadLog, rt::named_file("read.log", rt::OpenStatus::Replace)), 0);
        int ncovgrp = 0, npri = 0, nregpri = 0;
        PRI_INI_READ_PRED(kInput, kReadLog, false, 2, ncovgrp, npri, true, nregpri);
        // Every nonempty text from blocks holds exactly one regular item, r1.
        EXPECT_EQ(nregpri, text.empty() ? 0 : 1);
        return npri;
    }

    // Regular parameters k1, k2; new ones kp and kq (adjustable unless said otherwise).
    int check(int npri, bool echo, std::vector<bool> adjustable = {true, true, true, true},
              std::vector<std::string> new_names = {"kp", "kq"}) {
        std::vector<std::string> all = {"k1", "k2"};
        all.insert(all.end(), new_names.begin(), new_names.end());
        const auto names = texts(12, all);
        // NPRI counts r1 together with the prediction items, so kTwoItems gives NPRI 3 with
        // NREGPRI 1, and NPRI 0 means there is no prior at all.
        const int nregpri = npri >= 1 ? 1 : 0;
        return stop_status([&] {
            // The first 2 of the all.size() names are regular, so the rest (kp and kq by default)
            // are the new parameters the prediction priors must cover; adjustable holds one flag
            // per parameter.
            UTLQARMO_PRED_PRI_CHECK(kListing, npri, nregpri, static_cast<int>(all.size()), 2, adjustable, names, echo);
        });
    }
};

const std::string kTwoItems =
    "  PRIORNAME=q1 EQUATION=log10(kp) PRIORINFOVALUE=1 STATISTIC=1 STATFLAG=VAR\n"
    "  PRIORNAME=q2 EQUATION=KQ PRIORINFOVALUE=1 STATISTIC=1 STATFLAG=VAR\n";

TEST_F(PredictionPriorCheck, EchoOfEveryPriorEquation) {
    const int npri = read(blocks(kTwoItems));
    ASSERT_EQ(npri, 3);
    // q2 names KQ in upper case: names are compared ignoring case.
    EXPECT_EQ(check(npri, true), -1);
    std::string expected = golden("pred_pri_echo");
    // The golden text spells the name kq, but the echo shows the equation as written, so the
    // expected text is patched to KQ.
    expected.replace(expected.find("kq"), 2, "KQ");
    EXPECT_EQ(listing(), expected);
}

TEST_F(PredictionPriorCheck, CountMismatchIsOnlyAWarning) {
    const int npri = read(blocks(kTwoItems));
    // A third new parameter, not adjustable, needs no prediction prior.
    EXPECT_EQ(check(npri, false, {true, true, true, true, false}, {"kp", "kq", "kr"}), -1);
    EXPECT_EQ(listing(), golden("pred_pri_mismatch"));
    // The count warning stays in the listing; nothing reaches the screen.
    EXPECT_EQ(screen, "");
}

TEST_F(PredictionPriorCheck, NoPriorEquationsPrintedEvenWithoutEcho) {
    EXPECT_EQ(check(0, false, {true, true}, {}), -1);
    EXPECT_EQ(listing(), golden("pred_pri_none"));
}

TEST_F(PredictionPriorCheck, NoPredictionPriorsAndNoNewParametersOnlyEchoes) {
    const int npri = read(blocks(""));
    ASSERT_EQ(npri, 1);
    EXPECT_EQ(check(npri, false, {true, true}, {}), -1);
    // With echo off and nothing to check, the listing stays empty.
    EXPECT_EQ(listing(), "");
}

// A prediction item whose equation names no new parameter: the name the check derives.
struct IllegalCase {
    const char* name;
    const char* equation;
    // The name the check derives from q1's equation; it takes the place of log10(kp) in the golden
    // listing.
    const char* derived;
};

class IllegalName : public PredictionPriorCheck, public ::testing::WithParamInterface<IllegalCase> {};

TEST_P(IllegalName, StopsNamingTheDerivedParameter) {
    const IllegalCase& c = GetParam();
    // q1 carries the case's equation and q2 names kq, so only q1 can be illegal.
    const int npri = read(blocks("  PRIORNAME=q1 EQUATION=\"" + std::string(c.equation) +
                                 "\" PRIORINFOVALUE=1 STATISTIC=1 STATFLAG=VAR\n"
                                 "  PRIORNAME=q2 EQUATION=kq PRIORINFOVALUE=1 STATISTIC=1 STATFLAG=VAR\n"));
    EXPECT_EQ(check(npri, true), 1);
    std::string expected = golden("pred_pri_illegal");
    // 9 is the length of log10(kp) as it stands in the golden text.
    expected.replace(expected.find("log10(kp)"), 9, c.derived);
    EXPECT_EQ(listing(), expected);
    // The screen repeats the listing text and then adds the stop message.
    EXPECT_EQ(screen, expected + "\n ILLEGAL PARAMETER in LINEAR_PRIOR_INFORMATION_FOR_PREDICTION\n");
}

// LOG10(kp) comes back as log10(kp), in lower case, because the upper-case function is not taken
// as log10. In log10(kp)*2 the closing parenthesis becomes a blank and the text after it stays,
// giving kp *2. log10((kp)) gives a blank name. kp + kq + k1 is exactly twelve characters long, so
// it is kept whole.
INSTANTIATE_TEST_SUITE_P(Equations, IllegalName,
                         ::testing::Values(IllegalCase{"UpperCaseFunctionIsNotRecognised", "LOG10(kp)", "log10(kp)"},
                                           IllegalCase{"TextAfterTheParenthesisStays", "log10(kp)*2", "kp *2"},
                                           IllegalCase{"ParenthesisAfterTheFunctionGivesABlankName", "log10((kp))", ""},
                                           IllegalCase{"FirstTwelveCharacters", "kp + kq + k1", "kp + kq + k1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PredictionPriorCheck, PredictionPriorsWithoutNewParametersStop) {
    const int npri = read(blocks(kTwoItems));
    // Two prediction items but no new parameter: the mismatch warning is written first, then the
    // no-new message, then the stop.
    EXPECT_EQ(check(npri, true, {true, true}, {}), 1);
    EXPECT_EQ(listing(), golden("pred_pri_mismatch") + golden("pred_pri_no_new"));
    EXPECT_EQ(screen, golden("pred_pri_no_new") + "\n TERMINATING : Evaluate Input\n");
}

TEST_F(PredictionPriorCheck, AdjustableNewParameterWithoutPriorStops) {
    // One prediction item covers kp, but kq is also new and adjustable, so it lacks a prior and
    // the check stops.
    const int npri = read(blocks("  PRIORNAME=q1 EQUATION=log10(kp) PRIORINFOVALUE=1 STATISTIC=1 STATFLAG=VAR\n"));
    EXPECT_EQ(check(npri, true), 1);
    EXPECT_EQ(listing(), golden("pred_pri_mismatch") + golden("pred_pri_missing"));
    EXPECT_EQ(screen,
              golden("pred_pri_missing") + "\n MISSING information in LINEAR_PRIOR_INFORMATION_FOR_PREDICTION\n");
}

TEST_F(PredictionPriorCheck, Paren6) {
    int flag = -1;
    // The flag starts at -1, so each call here is seen to set it: 1 for log10(kp), 0 for log1(kp)
    // and for abc.
    UTLQARMO_PAREN6("log10(kp)", flag);
    EXPECT_EQ(flag, 1);
    UTLQARMO_PAREN6("log1(kp)", flag);
    EXPECT_EQ(flag, 0);
    UTLQARMO_PAREN6("abc", flag);
    EXPECT_EQ(flag, 0);
}

}  // namespace prediction_prior_check_test
