// The prior blocks read into the module, the items stored with their weights and linear
// coefficients, and the equations installed.
#include <string>
#include <vector>

#include "modeldata/pri/prior_testing.h"
#include "utilities/run_services.h"

namespace prior_input_test {

using namespace prior_testing;

// Turns fixed-width texts into strings through trimmed(), so whole columns can be compared with
// string literals.
std::vector<std::string> trimmed(const std::vector<rt::FixedText>& v) {
    std::vector<std::string> out;
    for (const auto& t : v) out.emplace_back(t.trimmed());
    return out;
}

using PriorInput = PriorTest;

TEST_F(PriorInput, GroupedBlocksFillGroupsItemsAndCoefficients) {
    // None of these groups names a covariance matrix, so the preset count of 4 is expected to stay
    // as it was after reading.
    ncovgrp = 4;
    const int npri = read_and_store(kGroupedBlocks);
    ASSERT_EQ(npri, 3);
    const PriorModule& p = PRIOR;
    EXPECT_EQ(p.PRI_NGRP, 3);
    EXPECT_EQ(trimmed(p.PRI_GRPNAME), (std::vector<std::string>{"natives", "logs", "unused"}));
    EXPECT_EQ(p.PRI_GRPUSE, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(p.PRI_GRPPLOT, (std::vector<int>{3, 5, 6}));
    // Groups with no WTMULTIPLIER get 1.0.
    EXPECT_EQ(p.PRI_GRPWTMULT, (std::vector<double>{2.0, 1.0, 0.5e-3}));
    EXPECT_EQ(p.NUMINPRIGROUP, (std::vector<int>{2, 1, 0}));  // "NATIVES" counts in "natives"
    EXPECT_EQ(ncovgrp, 4);

    EXPECT_EQ(trimmed(p.PRI_PRIORNAME), (std::vector<std::string>{"pk1", "pk2", "prch"}));
    // Until the equations are installed, the stored equation keeps the case it was read in.
    EXPECT_EQ(p.PRI_EQUATION[0].trimmed(), "K1 + 2*rch");
    EXPECT_EQ(p.PRI_PRIORVALUE, (std::vector<double>{3.5, 100.0, 0.001}));
    // Variances: the group multiplier 2 reaches the items of "natives".
    EXPECT_DOUBLE_EQ(p.PRI_STATISTIC[0], 0.25 / 2.0);
    EXPECT_DOUBLE_EQ(p.PRI_STATISTIC[1], 0.25);
    EXPECT_DOUBLE_EQ(p.PRI_STATISTIC[2], 1.0e-8 / 2.0);
    // Each item takes its group's plot symbol; the 6 of "unused" is never used, because that group
    // has no items.
    EXPECT_EQ(p.PRI_PLOTSYMBOL, (std::vector<int>{3, 5, 3}));
    EXPECT_EQ(p.PRI_CORRELATED, (std::vector<bool>{false, false, false}));
    // One column per item, one row per adjustable parameter (k1, k2, rch).
    EXPECT_EQ(p.PRI_COEF, (std::vector<double>{1.0, 0.0, 2.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0}));
    // The count is right-aligned in a field of five characters.
    EXPECT_EQ(listing(), "\n Number of linear prior-information equations =    3\n");
}

TEST_F(PriorInput, WithoutGroupBlockOneDefaultGroup) {
    ncovgrp = 1;
    const int npri = read_and_store(
        "BEGIN LINEAR_PRIOR_INFORMATION KEYWORDS\n"
        "  PRIORNAME=a EQUATION=k1 PRIORINFOVALUE=1.0 STATISTIC=2.0 STATFLAG=wt\n"
        "  PRIORNAME=b EQUATION=rch PRIORINFOVALUE=2.0 STATISTIC=4.0 STATFLAG=SQRWT PLOTSYMBOL=9\n"
        "END LINEAR_PRIOR_INFORMATION\n");
    ASSERT_EQ(npri, 2);
    const PriorModule& p = PRIOR;
    EXPECT_EQ(p.PRI_NGRP, 1);
    // With no groups block every item goes into the one group "DefaultPrior", which is used, has
    // plot symbol 1 and multiplier 1.
    EXPECT_EQ(trimmed(p.PRI_GRPNAME), (std::vector<std::string>{"DefaultPrior"}));
    EXPECT_EQ(p.PRI_GRPUSE, (std::vector<bool>{true}));
    EXPECT_EQ(p.PRI_GRPPLOT, (std::vector<int>{1}));
    EXPECT_EQ(p.PRI_GRPWTMULT, (std::vector<double>{1.0}));
    EXPECT_EQ(p.NUMINPRIGROUP, (std::vector<int>{2}));
    EXPECT_EQ(ncovgrp, 1);
    EXPECT_EQ(trimmed(p.PRI_GROUPNAME), (std::vector<std::string>{"DefaultPrior", "DefaultPrior"}));
    EXPECT_EQ(p.PRI_PLOTSYMBOL, (std::vector<int>{1, 9}));
    // STATFLAG=WT is converted to a variance of 1/weight, so 2 becomes 0.5; SQRWT squares first,
    // so 4 becomes 1/16.
    EXPECT_DOUBLE_EQ(p.PRI_STATISTIC[0], 0.5);
    EXPECT_DOUBLE_EQ(p.PRI_STATISTIC[1], 1.0 / 16.0);
}

TEST_F(PriorInput, NoBlocksNoItems) {
    const int npri = read_only("BEGIN OTHER KEYWORDS\n  A=1\nEND OTHER\n");
    // Zero items still leave the one default group.
    EXPECT_EQ(npri, 0);
    EXPECT_EQ(PRIOR.PRI_NGRP, 1);
    // The other block is left for the next reader.
    std::string record;
    // The reader stops at the start of a block it does not know, so that block's first record is
    // still there to be read.
    ASSERT_EQ(rt::read_record(kInput, record), 0);
    EXPECT_EQ(record, "BEGIN OTHER KEYWORDS");
    // Storing zero items reports -1 rather than 0 or the error status 1.
    EXPECT_EQ(store_status(npri), -1);
    EXPECT_EQ(listing(), "");
}

TEST_F(PriorInput, GroupCovarianceMatrixCountedAndReachesItsItems) {
    const int npri = read_and_store(
        "BEGIN PRIOR_INFORMATION_GROUPS KEYWORDS\n"
        "  GROUPNAME=corr COVMATRIX=covc\n"
        "  GROUPNAME=plain\n"
        "END PRIOR_INFORMATION_GROUPS\n"
        "BEGIN LINEAR_PRIOR_INFORMATION KEYWORDS\n"
        "  PRIORNAME=c1 EQUATION=k1 PRIORINFOVALUE=1 STATISTIC=1 STATFLAG=VAR GROUPNAME=corr\n"
        "  PRIORNAME=c2 EQUATION=rch PRIORINFOVALUE=2 STATISTIC=1 STATFLAG=VAR GROUPNAME=plain\n"
        "END LINEAR_PRIOR_INFORMATION\n");
    ASSERT_EQ(npri, 2);
    // Only "corr" names a matrix, so it is counted once.
    EXPECT_EQ(ncovgrp, 1);
    // grp_covmatrix is kept per group and PRI_COVMATRIX per item; the item in "plain" gets an
    // empty name and is not marked as correlated.
    EXPECT_EQ(trimmed(PRIOR.grp_covmatrix), (std::vector<std::string>{"covc", ""}));
    EXPECT_EQ(trimmed(PRIOR.PRI_COVMATRIX), (std::vector<std::string>{"covc", ""}));
    EXPECT_EQ(PRIOR.PRI_CORRELATED, (std::vector<bool>{true, false}));
}

TEST_F(PriorInput, UnusedItemNeedsItsStatisticCountsAndHasZeroCoefficients) {
    const int npri = read_and_store(
        "BEGIN LINEAR_PRIOR_INFORMATION KEYWORDS\n"
        "  PRIORNAME=off EQUATION=\"k1 + rch\" PRIORINFOVALUE=1 STATISTIC=0.5 STATFLAG=sd USEFLAG=no\n"
        "  PRIORNAME=on EQUATION=\"3*rch\" PRIORINFOVALUE=1 STATISTIC=0.5 STATFLAG=sd\n"
        "END LINEAR_PRIOR_INFORMATION\n");
    ASSERT_EQ(npri, 2);
    // The unused item's column is all zeros, while "on" = 3*rch gives (0, 0, 3).
    EXPECT_EQ(PRIOR.PRI_COEF, (std::vector<double>{0.0, 0.0, 0.0, 0.0, 0.0, 3.0}));
    // Both items still count in the default group, and the unused one's SD of 0.5 is still squared
    // to 0.25.
    EXPECT_EQ(PRIOR.NUMINPRIGROUP, (std::vector<int>{2}));
    EXPECT_DOUBLE_EQ(PRIOR.PRI_STATISTIC[0], 0.25);

    // Starts again from an empty module, because the same STATISTIC check must hold for an unused
    // item on its own.
    reset_prior_module();
    EXPECT_EQ(store_status(read_only("BEGIN LINEAR_PRIOR_INFORMATION KEYWORDS\n"
                                     "  PRIORNAME=off EQUATION=\"k1 + rch\" PRIORINFOVALUE=1 STATFLAG=sd USEFLAG=no\n"
                                     "END LINEAR_PRIOR_INFORMATION\n")),
              1);
    EXPECT_NE(listing().find("Error: STATISTIC is undefined for prior-information equation \"off\""),
              std::string::npos);
}

// ---- errors of the item values ----

struct ItemErrorCase {
    const char* name;
    const char* item;     // the keywords of the one item after its name
    const char* listing;  // what the listing ends with
};

void PrintTo(const ItemErrorCase& c, std::ostream* os) { *os << c.name; }

class ItemErrors : public PriorTest, public ::testing::WithParamInterface<ItemErrorCase> {};

// The item always follows PRIORNAME=pz, so each message names "pz"; only the end of the listing is
// checked, because the count line comes before it.
TEST_P(ItemErrors, StopTheRunWithTheirMessages) {
    const int npri = read_only(std::string("BEGIN LINEAR_PRIOR_INFORMATION KEYWORDS\n  PRIORNAME=pz ") +
                               GetParam().item + "\nEND LINEAR_PRIOR_INFORMATION\n");
    EXPECT_EQ(store_status(npri), 1);
    const std::string out = listing();
    const std::string tail = GetParam().listing;
    ASSERT_GE(out.size(), tail.size()) << out;
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Store, ItemErrors,
    ::testing::Values(
        ItemErrorCase{"NoStatistic", "EQUATION=k1 PRIORINFOVALUE=1 STATFLAG=SD",
                      " Error: STATISTIC is undefined for prior-information equation \"pz\"\n"},
        ItemErrorCase{"NoStatflag", "EQUATION=k1 PRIORINFOVALUE=1 STATISTIC=1",
                      " Error: STATFLAG is undefined for prior-information equation \"pz\"\n"},
        ItemErrorCase{"NeitherOne", "EQUATION=k1 PRIORINFOVALUE=1",
                      " Error: STATISTIC is undefined for prior-information equation \"pz\"\n"
                      " Error: STATFLAG is undefined for prior-information equation \"pz\"\n"},
        ItemErrorCase{"UnknownStatflag", "EQUATION=k1 PRIORINFOVALUE=1 STATISTIC=1 STATFLAG=sigma",
                      " *** ERROR: Invalid STATFLAG \"SIGMA\" for \"pz\"\n"},
        ItemErrorCase{"ZeroVariance", "EQUATION=k1 PRIORINFOVALUE=1 STATISTIC=0 STATFLAG=var",
                      " *** ERROR: Variance = 0.0 for \"pz\"\n"},
        ItemErrorCase{"ZeroMultiplier", "EQUATION=k1 PRIORINFOVALUE=1 STATISTIC=1 STATFLAG=var WTMULTIPLIER=0",
                      " Error: WTMULTIPLIER is non-positive for prior-information equation \"pz\"\n"},
        ItemErrorCase{"NegativeMultiplier", "EQUATION=k1 PRIORINFOVALUE=1 STATISTIC=1 STATFLAG=var WTMULTIPLIER=-0.5",
                      " Error: WTMULTIPLIER is non-positive for prior-information equation \"pz\"\n"},
        ItemErrorCase{"WeightOutOfRange", "EQUATION=k1 PRIORINFOVALUE=1e200 STATISTIC=1e200 STATFLAG=cv",
                      " *** ERROR: Weight out of range for \"pz\"\n"},
        ItemErrorCase{"ValueNotANumber", "EQUATION=k1 PRIORINFOVALUE=one STATISTIC=1 STATFLAG=var",
                      " *** ERROR: For keyword \"PRIORINFOVALUE\" the value \"one\"\n"
                      "  can't be interpreted as a DOUBLE PRECISION -- STOP EXECUTION (UTL_FILTERLIST_D)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PriorInput, ValueThatDoesNotConvertStopsAtTheFirstItem) {
    const int npri = read_only(
        "BEGIN LINEAR_PRIOR_INFORMATION KEYWORDS\n"
        "  PRIORNAME=good EQUATION=k1 PRIORINFOVALUE=1 STATISTIC=1 STATFLAG=VAR\n"
        "  PRIORNAME=bad EQUATION=k1 PRIORINFOVALUE=1 STATISTIC=1 STATFLAG=VAR PLOTSYMBOL=x\n"
        "END LINEAR_PRIOR_INFORMATION\n");
    EXPECT_EQ(store_status(npri), 1);
    // The first item's weight was never computed.
    EXPECT_DOUBLE_EQ(PRIOR.PRI_STATISTIC[0], 1.0);
    // The group count is not filled in either.
    EXPECT_EQ(PRIOR.NUMINPRIGROUP, (std::vector<int>{0}));
}

TEST_F(PriorInput, GroupValueThatDoesNotConvertStops) {
    // Group values are checked while the groups are read, and the reading itself stops the run.
    EXPECT_EQ(stop_status([&] {
                  read_only(
                      "BEGIN PRIOR_INFORMATION_GROUPS KEYWORDS\n"
                      "  GROUPNAME=g1 PLOTSYMBOL=three\n"
                      "  GROUPNAME=g2 WTMULTIPLIER=heavy\n"
                      "END PRIOR_INFORMATION_GROUPS\n");
              }),
              1);
    const std::string out = listing();
    // Both bad values are reported, so the reader goes on after the first one before stopping.
    EXPECT_NE(out.find("three"), std::string::npos) << out;
    EXPECT_NE(out.find("heavy"), std::string::npos) << out;
    // The listing ends with the error count and the name of the reader.
    const std::string count = "\n\n     2 Error(s) -- STOP EXECUTION (PRI_INI_READ)\n";
    ASSERT_GE(out.size(), count.size());
    EXPECT_EQ(out.substr(out.size() - count.size()), count) << out;
}

const char* const kPredictionGroupZeroMultiplier =
    "BEGIN PRIOR_INFORMATION_GROUPS KEYWORDS\n"
    "  GROUPNAME=reg\n"
    "END PRIOR_INFORMATION_GROUPS\n"
    "BEGIN PRIOR_INFORMATION_GROUPS_FOR_PREDICTION KEYWORDS\n"
    "  GROUPNAME=pa\n"
    "  GROUPNAME=pb WTMULTIPLIER=0\n"
    "END PRIOR_INFORMATION_GROUPS_FOR_PREDICTION\n"
    "BEGIN LINEAR_PRIOR_INFORMATION KEYWORDS\n"
    "  PRIORNAME=r1 EQUATION=k1 PRIORINFOVALUE=1 STATISTIC=1 STATFLAG=VAR GROUPNAME=reg\n"
    "END LINEAR_PRIOR_INFORMATION\n";

// A group multiplier that is zero or negative, of a regular or a prediction group, stops the
// reading of the groups, each named, then the count.
struct GroupMultiplierCase {
    const char* name;
    bool prediction_blocks;  // PRI_INI_READ_PRED with PREDFLAG, else PRI_INI_READ
    const char* blocks;
    const char* listing;  // what the listing ends with
};

void PrintTo(const GroupMultiplierCase& c, std::ostream* os) { *os << c.name; }

class GroupMultipliers : public PriorTest, public ::testing::WithParamInterface<GroupMultiplierCase> {};

TEST_P(GroupMultipliers, NotPositiveStops) {
    const GroupMultiplierCase& c = GetParam();
    // Each case chooses between the regular reader and the prediction reader with PREDFLAG set.
    open_input(c.blocks);
    int npri = 0, nregpri = 0;
    EXPECT_EQ(stop_status([&] {
                  if (c.prediction_blocks)
                      PRI_INI_READ_PRED(kInput, kListing, false, par.npe(), ncovgrp, npri, true, nregpri);
                  else
                      PRI_INI_READ(kInput, kListing, false, par.npe(), ncovgrp, npri);
              }),
              1);
    const std::string out = listing();
    const std::string tail = c.listing;
    ASSERT_GE(out.size(), tail.size()) << out;
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Groups, GroupMultipliers,
    ::testing::Values(
        GroupMultiplierCase{"Zero", false,
                            "BEGIN PRIOR_INFORMATION_GROUPS KEYWORDS\n  GROUPNAME=Natives WTMULTIPLIER=0\n"
                            "END PRIOR_INFORMATION_GROUPS\n",
                            " Error: WTMULTIPLIER is non-positive for prior-information group \"Natives\"\n"
                            "\n     1 Error(s) -- STOP EXECUTION (PRI_INI_READ)\n"},
        GroupMultiplierCase{"ZeroOfACorrelatedGroupAndNegative", false,
                            "BEGIN PRIOR_INFORMATION_GROUPS KEYWORDS\n  GROUPNAME=g1 COVMATRIX=c1 WTMULTIPLIER=0.\n"
                            "  GROUPNAME=g2\n  GROUPNAME=g3 WTMULTIPLIER=-4\nEND PRIOR_INFORMATION_GROUPS\n",
                            " Error: WTMULTIPLIER is non-positive for prior-information group \"g1\"\n"
                            " Error: WTMULTIPLIER is non-positive for prior-information group \"g3\"\n"
                            "\n     2 Error(s) -- STOP EXECUTION (PRI_INI_READ)\n"},
        GroupMultiplierCase{"ZeroOfAGroupNotUsed", false,
                            "BEGIN PRIOR_INFORMATION_GROUPS KEYWORDS\n  GROUPNAME=off USEFLAG=no WTMULTIPLIER=0\n"
                            "END PRIOR_INFORMATION_GROUPS\n",
                            " Error: WTMULTIPLIER is non-positive for prior-information group \"off\"\n"
                            "\n     1 Error(s) -- STOP EXECUTION (PRI_INI_READ)\n"},
        GroupMultiplierCase{"ZeroOfAPredictionGroup", true, kPredictionGroupZeroMultiplier,
                            " Error: WTMULTIPLIER is non-positive for prior-information group \"pb\"\n"
                            "\n     1 Error(s) -- STOP EXECUTION (PRI_INI_READ_PRED)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PriorInput, AdjustableCountOtherThanNpeIsAProgrammingError) {
    const int npri = read_only(kGroupedBlocks);
    // The adjustable count passed in must match NPE; the stop message names the store routine and
    // both counts.
    EXPECT_EQ(store_status(npri, {0, 1, 0, 0}), 1);  // four adjustable parameters for NPE 3
    EXPECT_NE(screen.find("PRI_INI_STORE"), std::string::npos) << screen;
    EXPECT_NE(screen.find("4 adjustable parameters for 3 coefficient rows"), std::string::npos) << screen;
}

TEST_F(PriorInput, CoefficientFailureStops) {
    const int npri = read_only(
        "BEGIN LINEAR_PRIOR_INFORMATION KEYWORDS\n"
        "  PRIORNAME=sq EQUATION=\"k1*k1\" PRIORINFOVALUE=1 STATISTIC=1 STATFLAG=VAR\n"
        "END LINEAR_PRIOR_INFORMATION\n");
    // k1*k1 is not linear in k1, so extracting its coefficients fails and storing stops.
    EXPECT_EQ(store_status(npri), 1);
    EXPECT_NE(screen.find("EQN_LINEAR_COEFFS reports failure"), std::string::npos) << screen;
}

// ---- the reader of both sets ----

struct PredCase {
    const char* name;
    const char* blocks;
    bool predflag;
    // Expected counts after reading: all items, regular items, all groups, regular groups,
    // prediction groups and groups with a covariance matrix.
    int npri, nregpri, ngrp, nreggrp, npredgrp, ncovgrp;
    // The expected group names in order, then the item count of each group after storing.
    std::vector<std::string> groups;
    std::vector<int> members;
};

const char* const kAllFourBlocks =
    "BEGIN PRIOR_INFORMATION_GROUPS KEYWORDS\n"
    "  GROUPNAME=reg PLOTSYMBOL=2 COVMATRIX=cr\n"
    "END PRIOR_INFORMATION_GROUPS\n"
    "BEGIN PRIOR_INFORMATION_GROUPS_FOR_PREDICTION KEYWORDS\n"
    "  GROUPNAME=pa PLOTSYMBOL=4\n"
    "  GROUPNAME=pb COVMATRIX=cp WTMULTIPLIER=3\n"
    "END PRIOR_INFORMATION_GROUPS_FOR_PREDICTION\n"
    "BEGIN LINEAR_PRIOR_INFORMATION KEYWORDS\n"
    "  PRIORNAME=r1 EQUATION=k1 PRIORINFOVALUE=1 STATISTIC=1 STATFLAG=VAR GROUPNAME=REG\n"
    "END LINEAR_PRIOR_INFORMATION\n"
    "BEGIN LINEAR_PRIOR_INFORMATION_FOR_PREDICTION KEYWORDS\n"
    "  PRIORNAME=q1 EQUATION=rch PRIORINFOVALUE=2 STATISTIC=1 STATFLAG=VAR GROUPNAME=pa\n"
    "  PRIORNAME=q2 EQUATION=k1 PRIORINFOVALUE=3 STATISTIC=1 STATFLAG=VAR GROUPNAME=pa\n"
    "END LINEAR_PRIOR_INFORMATION_FOR_PREDICTION\n";

const char* const kPredictionOnly =
    "BEGIN PRIOR_INFORMATION_GROUPS KEYWORDS\n"
    "  GROUPNAME=reg PLOTSYMBOL=2\n"
    "END PRIOR_INFORMATION_GROUPS\n"
    "BEGIN PRIOR_INFORMATION_GROUPS_FOR_PREDICTION KEYWORDS\n"
    "  GROUPNAME=pa PLOTSYMBOL=4\n"
    "END PRIOR_INFORMATION_GROUPS_FOR_PREDICTION\n"
    "BEGIN LINEAR_PRIOR_INFORMATION_FOR_PREDICTION KEYWORDS\n"
    "  PRIORNAME=q1 EQUATION=rch PRIORINFOVALUE=2 STATISTIC=1 STATFLAG=VAR GROUPNAME=pa\n"
    "END LINEAR_PRIOR_INFORMATION_FOR_PREDICTION\n";

const char* const kRegularOnlyNoGroups =
    "BEGIN LINEAR_PRIOR_INFORMATION KEYWORDS\n"
    "  PRIORNAME=r1 EQUATION=k1 PRIORINFOVALUE=1 STATISTIC=1 STATFLAG=VAR\n"
    "END LINEAR_PRIOR_INFORMATION\n"
    "BEGIN LINEAR_PRIOR_INFORMATION_FOR_PREDICTION KEYWORDS\n"
    "  PRIORNAME=q1 EQUATION=rch PRIORINFOVALUE=2 STATISTIC=1 STATFLAG=VAR\n"
    "END LINEAR_PRIOR_INFORMATION_FOR_PREDICTION\n";

void PrintTo(const PredCase& c, std::ostream* os) { *os << c.name; }

class ReadPred : public PriorTest, public ::testing::WithParamInterface<PredCase> {};

TEST_P(ReadPred, CountsGroupsAndItemsOfBothSets) {
    const PredCase& c = GetParam();
    open_input(c.blocks);
    int npri = -1, nregpri = -1;
    // The listing flag is true here, so the reader writes the count line checked below.
    PRI_INI_READ_PRED(kInput, kListing, true, par.npe(), ncovgrp, npri, c.predflag, nregpri);
    EXPECT_EQ(npri, c.npri);
    EXPECT_EQ(nregpri, c.nregpri);
    EXPECT_EQ(PRIOR.PRI_NREGPRI, c.nregpri);
    EXPECT_EQ(PRIOR.PRI_NGRP, c.ngrp);
    EXPECT_EQ(PRIOR.PRI_NREGGRP, c.nreggrp);
    EXPECT_EQ(PRIOR.PRI_NPREDGRP, c.npredgrp);
    EXPECT_EQ(ncovgrp, c.ncovgrp);
    EXPECT_EQ(trimmed(PRIOR.PRI_GRPNAME), c.groups);
    // Right-aligns the count in four columns after the space, so 3 appears as "   3".
    EXPECT_EQ(listing(), "\n Number of linear prior-information equations = " +
                             std::string(4 - std::to_string(c.npri).size(), ' ') + std::to_string(c.npri) + "\n");

    bool edit = false;
    int ierr = -1;
    PRI_INI_STORE_PRED(kListing, npri, par.npe(), par.npar(), par.itrans, par.names, par.values, ierr, edit, c.predflag,
                       nregpri);
    // Every case stores without error.
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(PRIOR.NUMINPRIGROUP, c.members);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, ReadPred,
    ::testing::Values(
        PredCase{"AllFour", kAllFourBlocks, true, 3, 1, 3, 1, 2, 2, {"reg", "pa", "pb"}, {1, 2, 0}},
        PredCase{"PredictionBlocksNotRead", kRegularOnlyNoGroups, false, 1, 1, 1, 1, 0, 0, {"DefaultPrior"}, {1}},
        PredCase{"NoRegularItems", kPredictionOnly, true, 1, 0, 1, 0, 1, 0, {"pa"}, {1}},
        PredCase{"DefaultGroupForBoth", kRegularOnlyNoGroups, true, 2, 1, 1, 1, 0, 0, {"DefaultPrior"}, {2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PriorInput, PredictionGroupsFollowTheRegularOnes) {
    open_input(kAllFourBlocks);
    int npri = 0, nregpri = 0;
    PRI_INI_READ_PRED(kInput, kListing, false, par.npe(), ncovgrp, npri, true, nregpri);
    // The prediction groups come after the regular ones; "pb" has no PLOTSYMBOL, so it gets 1, and
    // its multiplier of 3 is kept.
    EXPECT_EQ(PRIOR.PRI_GRPPLOT, (std::vector<int>{2, 4, 1}));
    EXPECT_EQ(PRIOR.PRI_GRPWTMULT, (std::vector<double>{1.0, 1.0, 3.0}));
    EXPECT_EQ(trimmed(PRIOR.grp_covmatrix), (std::vector<std::string>{"cr", "", "cp"}));
    bool edit = false;
    int ierr = 0;
    PRI_INI_STORE_PRED(kListing, npri, par.npe(), par.npar(), par.itrans, par.names, par.values, ierr, edit, true,
                       nregpri);
    EXPECT_EQ(trimmed(PRIOR.PRI_PRIORNAME), (std::vector<std::string>{"r1", "q1", "q2"}));
    EXPECT_EQ(PRIOR.PRI_PRIORVALUE, (std::vector<double>{1.0, 2.0, 3.0}));
    // q1 and q2 take the 4 of "pa".
    EXPECT_EQ(PRIOR.PRI_PLOTSYMBOL, (std::vector<int>{2, 4, 4}));
    // Columns r1 = k1, q1 = rch and q2 = k1 give (1,0,0), (0,0,1) and (1,0,0).
    EXPECT_EQ(PRIOR.PRI_COEF, (std::vector<double>{1, 0, 0, 0, 0, 1, 1, 0, 0}));
}

TEST_F(PriorInput, CopiesOfTheChainsWhenAsked) {
    open_input(kAllFourBlocks);
    int npri = 0, nregpri = 0;
    // The last argument asks for copies of both chains that were read.
    PRI_INI_READ_PRED(kInput, kListing, false, par.npe(), ncovgrp, npri, true, nregpri, true);
    ASSERT_TRUE(PRIOR.list_copies[0]);
    ASSERT_TRUE(PRIOR.list_copies[1]);
    // The copy is a separate object from the chain the module keeps.
    EXPECT_NE(PRIOR.list_copies[0].get(), PRIOR.PRI_LISTS[0].get());
    // Index 1 is the prediction chain, and its second list starts with "q2".
    EXPECT_EQ(PRIOR.list_copies[1]->NEXTLIST->FIRSTNODE->VALUE, "q2");

    reset_prior_module();
    open_input(kAllFourBlocks);
    PRI_INI_READ_PRED(kInput, kListing, false, par.npe(), ncovgrp, npri, true, nregpri);
    // Without the last argument no copies are made.
    EXPECT_FALSE(PRIOR.list_copies[0]);
}

TEST_F(PriorInput, TheEdition2012MakesNoCopies) {
    library_edition = LibraryEdition::edition_2012;
    open_input(kAllFourBlocks);
    int npri = 0, nregpri = 0;
    // Under the 2012 edition copies are not made even when asked for.
    PRI_INI_READ_PRED(kInput, kListing, false, par.npe(), ncovgrp, npri, true, nregpri, true);
    EXPECT_FALSE(PRIOR.list_copies[0]);
    EXPECT_FALSE(PRIOR.list_copies[1]);
    EXPECT_EQ(PRIOR.PRI_LISTS[1]->NEXTLIST->FIRSTNODE->VALUE, "q2");  // read as in the current edition

    reset_prior_module();
    open_input(kGroupedBlocks);
    // The regular reader follows the same rule.
    PRI_INI_READ(kInput, kListing, false, par.npe(), ncovgrp, npri, true);
    EXPECT_TRUE(PRIOR.PRI_LISTS[0]);
    EXPECT_FALSE(PRIOR.list_copies[0]);
}

// ---- rewriting of the equations ----

TEST_F(PriorInput, EditRewritesOnlyComputedItemsFromABlankBuffer) {
    open_input(
        "BEGIN LINEAR_PRIOR_INFORMATION KEYWORDS\n"
        "  PRIORNAME=lone EQUATION=k2 PRIORINFOVALUE=5 STATISTIC=1 STATFLAG=VAR\n"
        "  PRIORNAME=unused EQUATION=k2 PRIORINFOVALUE=5 STATISTIC=1 STATFLAG=VAR USEFLAG=false\n"
        "  PRIORNAME=sum EQUATION=\"k1+rch\" PRIORINFOVALUE=1 STATISTIC=1 STATFLAG=VAR\n"
        "END LINEAR_PRIOR_INFORMATION\n"
        "BEGIN LINEAR_PRIOR_INFORMATION_FOR_PREDICTION KEYWORDS\n"
        "  PRIORNAME=plog EQUATION=\"log10(k2)\" PRIORINFOVALUE=5 STATISTIC=1 STATFLAG=VAR\n"
        "END LINEAR_PRIOR_INFORMATION_FOR_PREDICTION\n");
    int npri = 0, nregpri = 0;
    PRI_INI_READ_PRED(kInput, kListing, false, par.npe(), ncovgrp, npri, true, nregpri);
    bool edit = true;
    // One flag for each of the four items; storing may set them to false.
    std::vector<bool> conv(4, true);
    int ierr = 0;
    PRI_INI_STORE_PRED(kListing, npri, par.npe(), par.npar(), par.itrans, par.names, par.values, ierr, edit, true,
                       nregpri, &conv);
    EXPECT_TRUE(edit);
    // Only "lone", a used regular item on k2 alone, is rewritten, as "log10(k2)"; the unused item
    // keeps "k2", and "sum" and the prediction item keep their text.
    EXPECT_EQ(trimmed(PRIOR.PRI_EQUATION), (std::vector<std::string>{"log10(k2)", "k2", "k1+rch", "log10(k2)"}));
    // Only the entry of the rewritten item stays true.
    EXPECT_EQ(conv, (std::vector<bool>{true, false, false, false}));
    // Columns: lone (0,1,0), unused (0,0,0), sum (1,0,1) and plog (0,1,0).
    EXPECT_EQ(PRIOR.PRI_COEF, (std::vector<double>{0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0}));
}

TEST_F(PriorInput, InstallPutsLowerCaseEquationsAfterTheOffset) {
    const int npri = read_and_store(kGroupedBlocks);
    PRI_INI_ALLOC_EVAL(npri);
    // Allocation zeroes one evaluated value per item and starts with an empty weight matrix.
    EXPECT_EQ(PRIOR.PRI_EVALVALUE, (std::vector<double>(3, 0.0)));
    EXPECT_EQ(PRIOR.PRI_WEIGHT.NNZ, 0);
    int ifail = 0;
    // Sets up room for the equations before the offset and one equation after it for each item.
    EQN_INI(ifail, kOffset + npri);
    PRI_INI_INSTALL_EQNS(kListing, npri, kOffset);
    // Installing lowercases the stored equations.
    EXPECT_EQ(PRIOR.PRI_EQUATION[0].trimmed(), "k1 + 2*rch");
    EXPECT_EQ(trimmed(PRIOR.PRI_EQNAME), (std::vector<std::string>{"pk1", "pk2", "prch"}));
    for (int i = 1; i <= npri; ++i) {
        rt::FixedText name(12);
        // Equation kOffset+i carries the name of item i.
        EQN_GETNAME(ifail, kOffset + i, name);
        EXPECT_EQ(ifail, 0);
        EXPECT_EQ(name.trimmed(), PRIOR.PRI_EQNAME[static_cast<std::size_t>(i - 1)].trimmed());
    }
    // The equation just before the offset is left empty.
    EXPECT_EQ(EQUATIONS.EQN_EQUATION[kOffset - 1].NITEMS, 0);

    // A second installation over the same numbers fails.
    EXPECT_EQ(stop_status([&] { PRI_INI_INSTALL_EQNS(kListing, npri, kOffset); }), 1);
    const std::string tail =
        "\n Number of linear prior-information equations =    3\n\n"
        " Error:  Error in subroutine EQN_INI_INSTALL: the number \"8\" has already been \n"
        "   allocated to another equation.\n";
    // The listing shows the count line and then the error of the equation routine.
    EXPECT_EQ(listing(), tail);
    EXPECT_NE(screen.find("EQN_INI_INSTALL reported failure"), std::string::npos);
}

TEST_F(PriorInput, NoopZeroes) {
    int i = 17;
    // PRI_NOOP sets its argument to zero.
    PRI_NOOP(i);
    EXPECT_EQ(i, 0);
}

}  // namespace prior_input_test
