/*
 * Tests the dependents module, which handles observations and predictions. DEP_INI_READ parses
 * group and data blocks into counts, group tables and item lists in the global DEP object.
 * DEP_INI_ALLOC and DEP_INI_STORE then build the used names, values, variances, weight matrix, its
 * square root and log-determinant, and install derived equations. The DEP_UEV_ routines compute
 * derived values, residuals and scaled sensitivities from what was stored. Calls must come in that
 * order, read then store then evaluate, which the fixture's read and store helpers follow. Later
 * sections test input errors, group look-ups, name checks, release of storage and the 2012
 * edition's weighting rules.
 */
#include "modeldata/dep/dependents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "equations/equations.h"
#include "matrices/cdm_build.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "support/library_test.h"
#include "support/work_dir.h"
#include "utilities/filters.h"
#include "utilities/messages.h"
#include "utilities/readblock.h"
#include "utilities/run_services.h"

namespace dependents_test {

constexpr int kInput = 10;
constexpr int kListing = 20;
// Value expected where an item gives no statistic, such as the correlated items w1 and w2 in
// ItemValuesAndSlots.
constexpr double kNoValue = std::numeric_limits<double>::max();

// Golden listing sections, read once per process; at() throws for an unknown section name, failing
// the test.
std::string golden(const std::string& section) {
    static const auto sections =
        library_testing::read_sections(std::string(SUITE_TEST_DATA) + "/modeldata/dep/dependents_listings.txt");
    return sections.at(section);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---- the block files ----

// Observations in three groups: one weighted by 4, one not used, one correlated; one
// derived observation.
const std::string kObservations = R"(# observations
BEGIN OBSERVATION_GROUPS KEYWORDS
  GROUPNAME=heads PLOTSYMBOL=2 WTMULTIPLIER=4.0
  GROUPNAME=flows USEFLAG=no PLOTSYMBOL=3
  GROUPNAME=wells COVMATRIX=cwells PLOTSYMBOL=5
END OBSERVATION_GROUPS

BEGIN OBSERVATION_DATA KEYWORDS
  OBSNAME=h1 OBSVALUE=10.5 STATISTIC=0.5 STATFLAG=SD GROUPNAME=heads
  OBSNAME=h2 OBSVALUE=12.0 STATISTIC=0.25 STATFLAG=VAR GROUPNAME=HEADS
  OBSNAME=q1 OBSVALUE=-3.0 STATISTIC=0.1 STATFLAG=CV GROUPNAME=flows
  OBSNAME=w1 OBSVALUE=1.0 GROUPNAME=wells
  OBSNAME=w2 OBSVALUE=2.0 GROUPNAME=wells
END OBSERVATION_DATA

BEGIN DERIVED_OBSERVATIONS KEYWORDS
  OBSNAME=dh OBSVALUE=1.5 STATISTIC=2 STATFLAG=WT GROUPNAME=heads EQUATION="h2 - h1"
END DERIVED_OBSERVATIONS
)";

// Predictions in TABLE form, without a group block.
const std::string kPredictions = R"(BEGIN PREDICTION_DATA TABLE
  NROW=2 NCOL=4 COLUMNLABELS
  PREDNAME REFVALUE MEASSTATISTIC MEASSTATFLAG
  p1 100.0 4.0 VAR
  p2 -5 0.5 SD
END PREDICTION_DATA
BEGIN DERIVED_PREDICTIONS TABLE
  NROW=1 NCOL=6
  dp 0 1 WT DefaultPred "p1 + p2"
END DERIVED_PREDICTIONS
)";

// Both: observations without a group block, two prediction groups (one not used), a
// prediction without group and without value.
const std::string kBoth = R"(BEGIN OBSERVATION_DATA KEYWORDS
  OBSNAME=o1 OBSVALUE=3 STATISTIC=1 STATFLAG=SD
  OBSNAME=o2 OBSVALUE=4 STATISTIC=2 STATFLAG=VAR
END OBSERVATION_DATA
BEGIN PREDICTION_GROUPS KEYWORDS
  GROUPNAME=pgA PLOTSYMBOL=7
  GROUPNAME=pgB USEFLAG=false
END PREDICTION_GROUPS
BEGIN PREDICTION_DATA KEYWORDS
  PREDNAME=p1 REFVALUE=5 MEASSTATISTIC=0.1 MEASSTATFLAG=SD GROUPNAME=pgA
  PREDNAME=p2 REFVALUE=6 GROUPNAME=pgB
  PREDNAME=p3 MEASSTATISTIC=3 MEASSTATFLAG=SD
END PREDICTION_DATA
BEGIN DERIVED_PREDICTIONS KEYWORDS
  PREDNAME=dp REFVALUE=10 MEASSTATISTIC=2 MEASSTATFLAG=SD GROUPNAME=pgA EQUATION="p1 * 2"
END DERIVED_PREDICTIONS
)";

// Four observations with diagonal weights 16, 4, 0.25 and 1, in the default group.
const std::string kDiagonal = R"(BEGIN OBSERVATION_DATA KEYWORDS
  OBSNAME=head_well_1 OBSVALUE=12.25 STATISTIC=0.25 STATFLAG=SD
  OBSNAME=flow_gage_22 OBSVALUE=-0.375 STATISTIC=4 STATFLAG=WT
  OBSNAME=big_one OBSVALUE=123456.789 STATISTIC=4 STATFLAG=VAR
  OBSNAME=tiny OBSVALUE=1.0E-3 STATISTIC=1 STATFLAG=SQRWT
END OBSERVATION_DATA
)";

// A group block without the default group: one item names the default group, one has no
// group at all; neither is used.
const std::string kNoDefaultGroup = R"(BEGIN OBSERVATION_GROUPS
  GROUPNAME=heads
END OBSERVATION_GROUPS
BEGIN OBSERVATION_DATA
  OBSNAME=a1 OBSVALUE=1 STATISTIC=1 STATFLAG=SD GROUPNAME=heads
  OBSNAME=a2 OBSVALUE=2 GROUPNAME=defaultobs
  OBSNAME=a3 OBSVALUE=3
END OBSERVATION_DATA
)";

// A one-item observation block.
std::string one_observation(const std::string& item) {
    // Every item it builds is named a, so the caller's text supplies only the other keywords.
    return "BEGIN OBSERVATION_DATA KEYWORDS\n  OBSNAME=a " + item + "\nEND OBSERVATION_DATA\n";
}

// Joins trimmed names with single spaces; an empty vector gives "".
std::string names_of(const std::vector<rt::FixedText>& texts) {
    std::string out;
    for (const auto& t : texts) out += (out.empty() ? "" : " ") + std::string(t.trimmed());
    return out;
}

// Expands a compressed matrix into a full NR by NC array, zero where nothing is stored, indexed
// column by column as product and the checks below use it.
std::vector<double> dense(const CDMATRIX& a) {
    std::vector<double> full(static_cast<std::size_t>(a.NR) * static_cast<std::size_t>(a.NC), 0.0);
    UTL_CDMATRIX2ARR_D(full, a);
    return full;
}

// C = A B for n x n column-major matrices.
std::vector<double> product(const std::vector<double>& a, const std::vector<double>& b, int n) {
    // Element (i, j) sits at j * n + i, so the inner sum adds A(i, k) B(k, j); for n = 2 that puts
    // A(0,0) B(0,1) + A(0,1) B(1,1) at c[2].
    std::vector<double> c(a.size(), 0.0);
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k)
            for (int i = 0; i < n; ++i) c[j * n + i] += a[k * n + i] * b[j * n + k];
    return c;
}

CDMATRIX wells_covariance() {
    CDMATRIX m;
    const std::vector<double> v = {0.04, 0.01, 0.01, 0.09};
    UTL_ARR2CDMATRIX_D(2, 2, v, m, std::nullopt, "cwells");
    return m;
}

class Dependents : public library_testing::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(library_testing::open_listing(kListing), 0);
    }

    void reopen_listing() {
        rt::close(kListing);
        ASSERT_EQ(library_testing::open_listing(kListing), 0);
    }
    std::string listing() { return library_testing::listing_text(kListing); }

    void open_input(const std::string& text) {
        rt::close(kInput);
        rt::testing::write_file("blocks.txt", text);
        rt::OpenSpec spec;
        spec.file = "blocks.txt";
        spec.status = rt::OpenStatus::Old;
        spec.action = rt::Action::Read;
        ASSERT_EQ(rt::open(kInput, spec), 0);
    }

    // ncovgrp is passed in and comes back updated; a read adds one for each group with a
    // COVMATRIX, so 3 in becomes 5 with groups g1 and g3.
    struct Counts {
        int ncovgrp = 0, nused = 0, nderived = 0, ndirect = 0, ndep = 0;
    };
    // copies asks DEP_INI_READ for copies of the item lists; nullopt leaves the argument to its
    // default.
    Counts read(int type, const std::string& text, int ncovgrp = 0, std::optional<bool> copies = std::nullopt) {
        open_input(text);
        Counts c;
        c.ncovgrp = ncovgrp;
        DEP_INI_READ(type, kInput, kListing, c.ncovgrp, c.nused, c.nderived, c.ndirect, c.ndep, copies);
        return c;
    }

    struct Stored {
        std::vector<rt::FixedText> names;
        double lndet = 0.0;
        CDMATRIX wt, sqrtwt;
    };
    // ALLOC and STORE after READ, with room for the derived equations after NEQOFFSET.
    Stored store(int type, const std::vector<CDMATRIX>& covmats = {}, int neqoffset = 0,
                 std::optional<int> nused = std::nullopt) {
        // Storage is allocated before the equation table is sized and before DEP_INI_STORE fills
        // either.
        DEP_INI_ALLOC();
        int ifail = 0;
        // The table has room for neqoffset slots first, so derived equations land after them; with
        // offset 7 the first derived equation is slot 8.
        EQN_INI(ifail, neqoffset + DEP.DEP_NDERIVED);
        EXPECT_EQ(ifail, 0);
        Stored s;
        // A caller may size the name list differently from DEP_NUSED; a list smaller than the used
        // count stops the run, as MoreUsedItemsThanRoomIsAProgrammingError shows.
        const int n = nused.value_or(DEP.DEP_NUSED);
        s.names.assign(static_cast<std::size_t>(n), rt::FixedText(DEP_NAME_LENGTH));
        DEP_INI_STORE(type, kListing, static_cast<int>(covmats.size()), n, covmats, neqoffset, s.names, s.lndet, s.wt,
                      s.sqrtwt);
        return s;
    }

    rt::testing::WorkDir dir;
};

// ======================================================================================
// Reading, groups and counts
// ======================================================================================

struct CountCase {
    std::string label;
    int type;
    std::string text;
    // Count passed in to the read; the expected ncovgrp below is that count plus the groups that
    // name a COVMATRIX.
    int ncovgrp_in;
    // expected
    int ncovgrp;
    std::vector<int> groups;  // NGRP, NOBSGRP, NPREDGRP
    std::vector<int> items;   // NDEP, NOBS, NPRED, NDIRECT, NDERIVED
    std::vector<int> used;    // NUSED, NOBSUSED, NPREDUSED
    std::string group_table;  // name:members:use:type per group
    std::string depgrp;       // DEP_DEPGRP in list order
    std::string depuse;       // DEP_DEPUSE as 0/1
};

// Lets gtest print a case by its label in failure messages.
std::ostream& operator<<(std::ostream& os, const CountCase& c) { return os << c.label; }

class ReadAndCount : public Dependents, public ::testing::WithParamInterface<CountCase> {};

TEST_P(ReadAndCount, GroupsMembersAndCounts) {
    const CountCase& c = GetParam();
    const Counts got = read(c.type, c.text, c.ncovgrp_in);

    EXPECT_EQ(got.ncovgrp, c.ncovgrp);
    EXPECT_EQ((std::vector<int>{DEP.DEP_NGRP, DEP.DEP_NOBSGRP, DEP.DEP_NPREDGRP}), c.groups);
    EXPECT_EQ((std::vector<int>{DEP.DEP_NDEP, DEP.DEP_NOBS, DEP.DEP_NPRED, DEP.DEP_NDIRECT, DEP.DEP_NDERIVED}),
              c.items);
    EXPECT_EQ((std::vector<int>{DEP.DEP_NUSED, DEP.DEP_NOBSUSED, DEP.DEP_NPREDUSED}), c.used);
    // The counts handed back through the read's arguments must equal the fields it set in DEP.
    EXPECT_EQ((std::vector<int>{got.nused, got.nderived, got.ndirect, got.ndep}),
              (std::vector<int>{DEP.DEP_NUSED, DEP.DEP_NDERIVED, DEP.DEP_NDIRECT, DEP.DEP_NDEP}));

    std::string table;
    for (std::size_t g = 0; g < DEP.DEP_GRPNAME.size(); ++g)
        table += (g ? " " : "") + std::string(DEP.DEP_GRPNAME[g].trimmed()) + ":" + std::to_string(DEP.DEP_GRPNMEM[g]) +
                 ":" + (DEP.DEP_GRPUSE[g] ? "T" : "F") + ":" + std::to_string(DEP.DEP_GRPTYPE[g]);
    EXPECT_EQ(table, c.group_table);
    EXPECT_EQ(names_of(DEP.DEP_DEPGRP), c.depgrp);
    std::string use;
    for (bool u : DEP.DEP_DEPUSE) use += u ? '1' : '0';
    EXPECT_EQ(use, c.depuse);
    // One used-group entry per used item.
    EXPECT_EQ(DEP.DEP_USEDGRP.size(), static_cast<std::size_t>(DEP.DEP_NUSED));
    // Reading never installs equations; DEP_EQUATION is only filled by DEP_INI_STORE.
    EXPECT_TRUE(DEP.DEP_EQUATION.empty());
    EXPECT_EQ(screen, "");
}

// Worked first case: kObservations has five data items plus dh, so NDEP 6, NDIRECT 5, NDERIVED 1.
// q1 is in flows, whose USEFLAG is no, so 5 are used and the use string is 110111. HEADS matches
// heads ignoring case, so heads has h1, h2 and dh. wells names a COVMATRIX, raising ncovgrp from 0
// to 1. In EquationDecidesDirectOrDerived, an EQUATION other than "_" makes an item derived in
// either block. In DefaultGroupMissingFromTheGroupBlock, a2 and a3 fall into a default group that
// is not defined, so only a1 is used.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ReadAndCount,
    ::testing::Values(
        CountCase{"ObservationsKeywordsForm",
                  1,
                  kObservations,
                  0,
                  1,
                  {3, 3, 0},
                  {6, 6, 0, 5, 1},
                  {5, 5, 0},
                  "heads:3:T:1 flows:1:F:0 wells:2:T:1",
                  "heads heads flows wells wells heads",
                  "110111"},
        CountCase{"PredictionsTableFormDefaultGroup",
                  2,
                  kPredictions,
                  0,
                  0,
                  {1, 0, 1},
                  {3, 0, 3, 2, 1},
                  {3, 0, 3},
                  "DefaultPred:3:T:2",
                  "DefaultPred DefaultPred DefaultPred",
                  "111"},
        CountCase{"BothPredictionWithoutGroupJoinsDefaultObs",
                  3,
                  kBoth,
                  0,
                  0,
                  {3, 1, 2},
                  {6, 2, 4, 5, 1},
                  {5, 3, 2},
                  "DefaultObs:3:T:1 pgA:2:T:2 pgB:1:F:0",
                  "DefaultObs DefaultObs pgA pgB DefaultObs pgA",
                  "111011"},
        CountCase{"ObservationsWithoutGroupBlock",
                  1,
                  kDiagonal,
                  0,
                  0,
                  {1, 1, 0},
                  {4, 4, 0, 4, 0},
                  {4, 4, 0},
                  "DefaultObs:4:T:1",
                  "DefaultObs DefaultObs DefaultObs DefaultObs",
                  "1111"},
        CountCase{"BothWithoutPredictionGroups",
                  3,
                  "BEGIN OBSERVATION_DATA\n OBSNAME=o1 OBSVALUE=1\nEND OBSERVATION_DATA\n"
                  "BEGIN PREDICTION_DATA\n PREDNAME=p1\n PREDNAME=p2\nEND PREDICTION_DATA\n",
                  0,
                  0,
                  {1, 1, 0},
                  {3, 1, 2, 3, 0},
                  {3, 3, 0},
                  "DefaultObs:3:T:1",
                  "DefaultObs DefaultObs DefaultObs",
                  "111"},
        CountCase{"EquationDecidesDirectOrDerived",
                  1,
                  "BEGIN OBSERVATION_DATA\n OBSNAME=a EQUATION=\"b*2\"\n OBSNAME=b\nEND OBSERVATION_DATA\n"
                  "BEGIN DERIVED_OBSERVATIONS\n OBSNAME=c EQUATION=_\n OBSNAME=d EQUATION=a+b\n"
                  "END DERIVED_OBSERVATIONS\n",
                  0,
                  0,
                  {1, 1, 0},
                  {4, 4, 0, 2, 2},
                  {4, 4, 0},
                  "DefaultObs:4:T:1",
                  "DefaultObs DefaultObs DefaultObs DefaultObs",
                  "1111"},
        CountCase{"DefaultGroupMissingFromTheGroupBlock",
                  1,
                  kNoDefaultGroup,
                  0,
                  0,
                  {1, 1, 0},
                  {3, 3, 0, 3, 0},
                  {1, 1, 0},
                  "heads:1:T:1",
                  "heads defaultobs DefaultObs",
                  "100"},
        CountCase{"TwoCovarianceGroupsObservations",
                  1,
                  "BEGIN OBSERVATION_GROUPS\n GROUPNAME=g1 COVMATRIX=m1\n GROUPNAME=g2\n GROUPNAME=g3 "
                  "COVMATRIX=m3\nEND OBSERVATION_GROUPS\nBEGIN OBSERVATION_DATA\n OBSNAME=a GROUPNAME=G2\n"
                  "END OBSERVATION_DATA\n",
                  3,
                  5,
                  {3, 3, 0},
                  {1, 1, 0, 1, 0},
                  {1, 1, 0},
                  "g1:0:T:1 g2:1:T:1 g3:0:T:1",
                  "g2",
                  "1"},
        CountCase{"TwoCovarianceGroupsPredictions",
                  2,
                  "BEGIN PREDICTION_GROUPS\n GROUPNAME=g1 COVMATRIX=m1\n GROUPNAME=g2 COVMATRIX=m2\n"
                  "END PREDICTION_GROUPS\nBEGIN PREDICTION_DATA\n PREDNAME=a GROUPNAME=g1\nEND PREDICTION_DATA\n",
                  0,
                  2,
                  {2, 0, 2},
                  {1, 0, 1, 1, 0},
                  {1, 0, 1},
                  "g1:1:T:2 g2:0:T:2",
                  "g1",
                  "1"},
        CountCase{"TwoCovarianceGroupsBoth",
                  3,
                  "BEGIN OBSERVATION_GROUPS\n GROUPNAME=g1 COVMATRIX=m1\nEND OBSERVATION_GROUPS\n"
                  "BEGIN OBSERVATION_DATA\n OBSNAME=a GROUPNAME=g1\nEND OBSERVATION_DATA\n"
                  "BEGIN PREDICTION_GROUPS\n GROUPNAME=g2 COVMATRIX=m2 USEFLAG=F\nEND PREDICTION_GROUPS\n"
                  "BEGIN PREDICTION_DATA\n PREDNAME=p GROUPNAME=g2\nEND PREDICTION_DATA\n",
                  1,
                  3,
                  {2, 1, 1},
                  {2, 1, 1, 2, 0},
                  {1, 1, 0},
                  "g1:1:T:1 g2:1:F:0",
                  "g1 g2",
                  "10"},
        CountCase{"ObservationsTableDefaultColumns",
                  1,
                  "BEGIN OBSERVATION_GROUPS TABLE\n NROW=2 NCOL=2 COLUMNLABELS\n GROUPNAME USEFLAG\n g1 yes\n g2 no\n"
                  "END OBSERVATION_GROUPS\nBEGIN OBSERVATION_DATA TABLE\n NROW=3 NCOL=6\n"
                  " a 1.0 0.1 SD g1 _\n b 2.0 0.1 SD g2 _\n c 3.0 0.1 SD g1 a+b\nEND OBSERVATION_DATA\n",
                  0,
                  0,
                  {2, 2, 0},
                  {3, 3, 0, 2, 1},
                  {2, 2, 0},
                  "g1:2:T:1 g2:1:F:0",
                  "g1 g2 g1",
                  "101"}),
    [](const auto& info) { return info.param.label; });

// Each case resets the module first, because a second read in one run stops as a programming
// error, and reopens the listing so only this read's count table is compared.
TEST_F(Dependents, ReadWritesTheCountTable) {
    struct Case {
        int type;
        std::string text, section;
    };
    for (const Case& c : {Case{1, kObservations, "counts_obs"}, Case{2, kPredictions, "counts_pred"},
                          Case{3, kBoth, "counts_both"}, Case{1, kNoDefaultGroup, "group_not_found"}}) {
        SCOPED_TRACE(c.section);
        reset_dependents_module();
        reopen_listing();
        read(c.type, c.text);
        EXPECT_EQ(listing(), golden(c.section));
    }
}

// At VERBOSE 0 the missing-group warning is left out, while a2 and a3 still stay unused.
TEST_F(Dependents, WarningOfAMissingGroupNeedsVerbose) {
    VERBOSE = 0;
    read(1, kNoDefaultGroup);
    EXPECT_FALSE(contains(listing(), "Warning"));
    EXPECT_EQ(DEP.DEP_NUSED, 1);
}

TEST_F(Dependents, EchoesAtVerboseFiveInOrder) {
    VERBOSE = 5;
    read(3, kBoth);
    const std::string text = listing();
    std::size_t at = 0;
    for (const std::string heading :
         {" Echo OBSERVATION_GROUPS input:", " Echo observation input:", " Echo observation input:",
          " Observations after inserting group information:", " Echo PREDICTION_GROUPS input:",
          " Echo prediction input:", " Echo prediction input:", " Predictions after inserting group information:",
          " OBSERVATIONS AND PREDICTIONS", " DEPENDENT-GROUP INFORMATION:"}) {
        // Each heading is searched for after the end of the previous one, so the test fails if
        // they appear out of order.
        const std::size_t found = text.find(heading, at);
        ASSERT_NE(found, std::string::npos) << heading;
        at = found + heading.size();
    }
}

TEST_F(Dependents, GroupTableBeforeInsertingAtVerboseFive) {
    VERBOSE = 5;
    read(1, kObservations);
    const std::string text = listing();
    const std::size_t before = text.find(" OBSERVATION-GROUP INFORMATION (before inserting group information):");
    ASSERT_NE(before, std::string::npos);
    // Before group information is inserted, heads shows 0 members; the later table shows the
    // counts 3, 1 and 2 with the use flags.
    EXPECT_NE(text.find(" heads               0   T         2    4.00                     OBS   ", before),
              std::string::npos);
    EXPECT_NE(text.find(" heads               3   T         2    4.00                     OBS   \n"
                        " flows               1   F         3    1.00                     UNUSED\n"
                        " wells               2   T         5    1.00      cwells         OBS   \n\n"),
              std::string::npos);
}

// With copies requested, separate lists are made whose first items are the first observation and
// the first prediction.
TEST_F(Dependents, CopiesOfTheItemListsOnRequest) {
    read(3, kBoth, 0, true);
    ASSERT_TRUE(DEP.DEP_DATACOPY);
    ASSERT_TRUE(DEP.DEP_PREDCOPY);
    EXPECT_NE(DEP.DEP_DATACOPY.get(), DEP.DEP_DATALISTS.get());
    EXPECT_EQ(DEP.DEP_DATACOPY->FIRSTNODE->VALUE, "o1");
    EXPECT_EQ(DEP.DEP_PREDCOPY->FIRSTNODE->VALUE, "p1");

    // Reset before the second read, since a read is allowed once per run.
    reset_dependents_module();
    read(3, kBoth, 0, false);
    EXPECT_FALSE(DEP.DEP_DATACOPY);
    EXPECT_FALSE(DEP.DEP_PREDCOPY);
}

// ======================================================================================
// Storage, weights and the tables
// ======================================================================================

TEST_F(Dependents, StoreWritesTheDependentsAndGroupTables) {
    struct Case {
        int type;
        std::string text, section;
        std::vector<CDMATRIX> covmats;
    };
    // Observations need the cwells matrix because wells is correlated; without it the store stops,
    // as CorrelatedGroupWithoutItsMatrix shows.
    for (const Case& c : {Case{1, kObservations, "store_obs", {wells_covariance()}},
                          Case{2, kPredictions, "store_pred", {}}, Case{3, kBoth, "store_both", {}}}) {
        SCOPED_TRACE(c.section);
        reset_dependents_module();
        read(c.type, c.text);
        // Reopened after the read, so the golden section holds only what the store writes.
        reopen_listing();
        store(c.type, c.covmats);
        EXPECT_EQ(listing(), golden(c.section));
        EXPECT_EQ(screen, "");
    }
}

TEST_F(Dependents, StoreAtVerboseTwoWritesNothing) {
    read(1, kObservations);
    reopen_listing();
    // At level 2 the store writes nothing to the listing.
    VERBOSE = 2;
    store(1, {wells_covariance()});
    EXPECT_EQ(listing(), "");
}

TEST_F(Dependents, ItemValuesAndSlots) {
    read(1, kObservations);
    const Stored s = store(1, {wells_covariance()}, 7);

    // Only used items are named: q1 is dropped because its group is not used.
    EXPECT_EQ(names_of(s.names), "h1 h2 w1 w2 dh");
    EXPECT_EQ(names_of(DEP.DEP_USEDGRP), "heads heads wells wells heads");
    EXPECT_EQ(DEP.DEP_DEPVALUE, (std::vector<double>{10.5, 12.0, 1.0, 2.0, 1.5}));
    EXPECT_EQ(DEP.DEP_STATISTIC, (std::vector<double>{0.5, 0.25, kNoValue, kNoValue, 2.0}));
    // Variances include the heads multiplier of 4: h1 SD 0.5 gives 0.25 / 4 = 1/16, h2 VAR 0.25
    // gives 1/16, and dh WT 2 gives 1/2 / 4 = 1/8.
    EXPECT_EQ(DEP.DEP_VARIANCE, (std::vector<double>{1.0 / 16.0, 1.0 / 16.0, kNoValue, kNoValue, 1.0 / 8.0}));
    EXPECT_EQ(DEP.DEP_CORRELATED, (std::vector<bool>{false, false, true, true, false}));
    EXPECT_EQ(names_of(DEP.DEP_DIRECTNAME), "h1 h2 q1 w1 w2");
    // The position of each direct item among the used items, with -1 for the unused q1; dh then
    // takes used position 5.
    EXPECT_EQ(DEP.DEP_DIRECTUSED, (std::vector<int>{1, 2, -1, 3, 4}));
    EXPECT_EQ(names_of(DEP.DEP_DERIVEDNAME), "dh");
    EXPECT_EQ(DEP.DEP_DERIVEDUSED, (std::vector<int>{5}));
    EXPECT_EQ(DEP.DEP_EQUATION, (std::vector<std::string>{"h2 - h1"}));
    EXPECT_EQ(names_of(DEP.DEP_DEPNAME), "h1 h2 q1 w1 w2 dh");
    // Evaluation names cover every dependent, direct and derived, used or not.
    EXPECT_EQ(names_of(DEP.DEP_EVALNAME), "h1 h2 q1 w1 w2 dh");
    // Installed after the offset.
    rt::FixedText name(EQN_NAME_LENGTH);
    int ifail = 1;
    // Offset 7 plus the first derived equation gives slot 8.
    EQN_GETNAME(ifail, 8, name);
    EXPECT_EQ(ifail, 0);
    EXPECT_EQ(name.trimmed(), "dh");
    // Released by the storage step.
    EXPECT_TRUE(DEP.DEP_DEPUSE.empty());
    EXPECT_TRUE(DEP.DEP_ISDERIVED.empty());
}

TEST_F(Dependents, DiagonalWeightsAndTheirSquareRoots) {
    read(1, kDiagonal);
    const Stored s = store(1);
    // Weights are the inverse variances: SD 0.25 gives 16, WT 4 gives 4, VAR 4 gives 0.25 and
    // SQRWT 1 gives 1. Only the four diagonal entries are stored.
    EXPECT_EQ(dense(s.wt), (std::vector<double>{16, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0.25, 0, 0, 0, 0, 1}));
    EXPECT_EQ(dense(s.sqrtwt), (std::vector<double>{4, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1}));
    EXPECT_EQ(s.wt.NNZ, 4);
    EXPECT_EQ(s.sqrtwt.NNZ, 4);
    // The log-determinant is that of the variance matrix: log(1/16) + log(1/4) + log(4) + log(1).
    EXPECT_NEAR(s.lndet, std::log(1.0 / 16.0) + std::log(0.25) + std::log(4.0), 1e-14);
}

TEST_F(Dependents, CorrelatedGroupTakesItsCovarianceMatrix) {
    read(1, kObservations);
    const Stored s = store(1, {wells_covariance()});
    // The variance-covariance matrix of h1 h2 w1 w2 dh.
    std::vector<double> v(25, 0.0);
    // Diagonal entries of a 5 by 5 column-major matrix sit at 0, 6, 12, 18 and 24; w1 and w2 are
    // rows 2 and 3, so their covariance goes at 13 and 17.
    v[0] = v[6] = 1.0 / 16.0;
    v[12] = 0.04;
    v[13] = v[17] = 0.01;
    v[18] = 0.09;
    v[24] = 1.0 / 8.0;
    const std::vector<double> w = dense(s.wt), r = dense(s.sqrtwt);
    const std::vector<double> wv = product(w, v, 5), rr = product(r, r, 5);
    for (int i = 0; i < 25; ++i) {
        // W V must be the identity, whose entries at i % 6 == 0 are the diagonal; R R must give
        // back W.
        EXPECT_NEAR(wv[i], i % 6 == 0 ? 1.0 : 0.0, 1e-12) << i;
        EXPECT_NEAR(rr[i], w[i], 1e-10) << i;
    }
    // The wells block adds the log of its 2 by 2 determinant, 0.04 * 0.09 - 0.01 * 0.01.
    EXPECT_NEAR(s.lndet, std::log(1.0 / 16.0) * 2 + std::log(0.04 * 0.09 - 0.01 * 0.01) + std::log(0.125), 1e-12);
}

struct WtosCase {
    std::string label;
    std::string item;
    std::string wtosuse;
    double wtosconst;
};

std::ostream& operator<<(std::ostream& os, const WtosCase& c) { return os << c.label; }

class WeightingOnValues : public Dependents, public ::testing::WithParamInterface<WtosCase> {};

TEST_P(WeightingOnValues, StoredWordAndConstant) {
    const WtosCase& c = GetParam();
    // Every case has value 2 and statistic 0.1; only the STATFLAG and weighting keywords differ.
    read(1, one_observation("OBSVALUE=2 STATISTIC=0.1 " + c.item));
    store(1);
    ASSERT_EQ(DEP.DEP_WTOSUSE.size(), 1u);
    EXPECT_EQ(DEP.DEP_WTOSUSE[0].trimmed(), c.wtosuse);
    EXPECT_EQ(DEP.DEP_WTOSUSE[0].size(), DEP_WTOSUSE_LENGTH);
    EXPECT_EQ(DEP.DEP_WTOSCONST[0], c.wtosconst);
}

// With CV, a nonzero constant and no WTOSUSE, the word becomes CONVERTOS, and a zero constant
// gives OBS. NONE turns into OBS and drops the constant. SIM keeps its constant. Any flag other
// than CV gives OBS and 0 whatever was asked.
INSTANTIATE_TEST_SUITE_P(
    Items, WeightingOnValues,
    ::testing::Values(WtosCase{"CvWithConstantConverts", "STATFLAG=CV WTOSCONSTANT=2.5", "CONVERTOS", 2.5},
                      WtosCase{"CvWithoutConstantUsesObs", "STATFLAG=CV WTOSCONSTANT=0", "OBS", 0.0},
                      WtosCase{"CvNoneUsesObsWithoutConstant", "STATFLAG=cv WTOSCONSTANT=2.5 WTOSUSE=none", "OBS", 0.0},
                      WtosCase{"CvSim", "STATFLAG=CV WTOSCONSTANT=1 WTOSUSE=Sim", "SIM", 1.0},
                      WtosCase{"CvConvertosWithoutConstant", "STATFLAG=CV WTOSUSE=CONVERTOS", "CONVERTOS", 0.0},
                      WtosCase{"OtherFlagKeepsObs", "STATFLAG=SD WTOSUSE=SIM", "OBS", 0.0}),
    [](const auto& info) { return info.param.label; });

struct NondetectCase {
    std::string label;
    std::string value;
    double ndvalue;
};

std::ostream& operator<<(std::ostream& os, const NondetectCase& c) { return os << c.label; }

class Nondetect : public Dependents, public ::testing::WithParamInterface<NondetectCase> {};

TEST_P(Nondetect, ValueKeptForNondetects) {
    const NondetectCase& c = GetParam();
    read(1, one_observation("OBSVALUE=0.75 STATISTIC=1 STATFLAG=SD NONDETECT=" + c.value));
    store(1);
    // The observed value 0.75 is kept only for yes, y, true or t in any case; any other word gives
    // 0.
    EXPECT_EQ(DEP.DEP_NDVALUE, (std::vector<double>{c.ndvalue}));
}

INSTANTIATE_TEST_SUITE_P(Items, Nondetect,
                         ::testing::Values(NondetectCase{"Yes", "yes", 0.75}, NondetectCase{"Y", "y", 0.75},
                                           NondetectCase{"True", "TRUE", 0.75}, NondetectCase{"T", "t", 0.75},
                                           NondetectCase{"No", "no", 0.0}, NondetectCase{"OtherWord", "maybe", 0.0}),
                         [](const auto& info) { return info.param.label; });

TEST_F(Dependents, UnusedItemsKeepTheirSlotsWithoutPosition) {
    read(1, kNoDefaultGroup);
    const Stored s = store(1);
    EXPECT_EQ(names_of(s.names), "a1");
    EXPECT_EQ(names_of(DEP.DEP_DIRECTNAME), "a1 a2 a3");
    // a2 and a3 keep their direct slots with -1, and the weight matrix is 1 by 1 for a1, whose SD
    // 1 gives weight 1.
    EXPECT_EQ(DEP.DEP_DIRECTUSED, (std::vector<int>{1, -1, -1}));
    EXPECT_EQ(dense(s.wt), (std::vector<double>{1.0}));
}

TEST_F(Dependents, NothingUsedStoresNothing) {
    read(1,
         "BEGIN OBSERVATION_GROUPS\n GROUPNAME=off USEFLAG=no\nEND OBSERVATION_GROUPS\n"
         "BEGIN OBSERVATION_DATA\n OBSNAME=a GROUPNAME=off\nEND OBSERVATION_DATA\n");
    const Stored s = store(1);
    EXPECT_EQ(DEP.DEP_NUSED, 0);
    EXPECT_EQ(s.wt.NNZ, 0);
    // With nothing used, the weight matrix is empty and the log-determinant stays 0.
    EXPECT_EQ(s.lndet, 0.0);
    EXPECT_EQ(DEP.DEP_DIRECTUSED, (std::vector<int>{-1}));
}

// A group with USEFLAG=no whose multiplier is not positive: its items are never weighted,
// so the run goes on and stores what it stores without the group and its items.
struct UnusedGroupCase {
    std::string label;
    int type;
    std::string with_group;
    std::string without_group;
};

std::ostream& operator<<(std::ostream& os, const UnusedGroupCase& c) { return os << c.label; }

class UnusedGroupMultiplier : public Dependents, public ::testing::WithParamInterface<UnusedGroupCase> {};

TEST_P(UnusedGroupMultiplier, StoresAsWithoutTheGroup) {
    const UnusedGroupCase& c = GetParam();
    // The first pass reads and stores with the unused group present, recording its used count
    // before the state is reset.
    read(c.type, c.with_group);
    const Stored with = store(c.type);
    const int nused = DEP.DEP_NUSED;
    EXPECT_EQ(screen, "");

    // Reset before the second read, since a read is allowed once per run.
    restart();
    reopen_listing();
    read(c.type, c.without_group);
    const Stored without = store(c.type);

    EXPECT_EQ(nused, DEP.DEP_NUSED);
    EXPECT_EQ(names_of(with.names), names_of(without.names));
    EXPECT_EQ(dense(with.wt), dense(without.wt));
    EXPECT_EQ(dense(with.sqrtwt), dense(without.sqrtwt));
    EXPECT_EQ(with.lndet, without.lndet);
    // A nonzero log-determinant keeps the equality above from holding only because both sides are
    // 0.
    EXPECT_NE(with.lndet, 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, UnusedGroupMultiplier,
    ::testing::Values(
        UnusedGroupCase{"ZeroOfAnObservationGroup", 1,
                        "BEGIN OBSERVATION_GROUPS\n GROUPNAME=heads WTMULTIPLIER=4\n"
                        " GROUPNAME=flows USEFLAG=no WTMULTIPLIER=0\nEND OBSERVATION_GROUPS\n"
                        "BEGIN OBSERVATION_DATA\n OBSNAME=h1 OBSVALUE=1 STATISTIC=0.5 STATFLAG=SD GROUPNAME=heads\n"
                        " OBSNAME=q1 OBSVALUE=2 STATISTIC=0.1 STATFLAG=CV GROUPNAME=flows\n"
                        " OBSNAME=h2 OBSVALUE=3 STATISTIC=2 STATFLAG=VAR GROUPNAME=heads\nEND OBSERVATION_DATA\n",
                        "BEGIN OBSERVATION_GROUPS\n GROUPNAME=heads WTMULTIPLIER=4\nEND OBSERVATION_GROUPS\n"
                        "BEGIN OBSERVATION_DATA\n OBSNAME=h1 OBSVALUE=1 STATISTIC=0.5 STATFLAG=SD GROUPNAME=heads\n"
                        " OBSNAME=h2 OBSVALUE=3 STATISTIC=2 STATFLAG=VAR GROUPNAME=heads\nEND OBSERVATION_DATA\n"},
        UnusedGroupCase{
            "NegativeOfAnObservationGroup", 1,
            "BEGIN OBSERVATION_GROUPS\n GROUPNAME=off USEFLAG=F WTMULTIPLIER=-1\n GROUPNAME=DefaultObs\n"
            "END OBSERVATION_GROUPS\nBEGIN OBSERVATION_DATA\n OBSNAME=a OBSVALUE=1 STATISTIC=0.5 STATFLAG=SD\n"
            " OBSNAME=b OBSVALUE=2 STATISTIC=1 STATFLAG=SD GROUPNAME=off\nEND OBSERVATION_DATA\n",
            "BEGIN OBSERVATION_DATA\n OBSNAME=a OBSVALUE=1 STATISTIC=0.5 STATFLAG=SD\n"
            "END OBSERVATION_DATA\n"},
        UnusedGroupCase{"ZeroOfAPredictionGroup", 3,
                        "BEGIN OBSERVATION_DATA\n OBSNAME=o1 OBSVALUE=3 STATISTIC=1 STATFLAG=SD\nEND OBSERVATION_DATA\n"
                        "BEGIN PREDICTION_GROUPS\n GROUPNAME=pgA\n GROUPNAME=pgB USEFLAG=no WTMULTIPLIER=0.0\n"
                        "END PREDICTION_GROUPS\nBEGIN PREDICTION_DATA\n"
                        " PREDNAME=p1 REFVALUE=5 MEASSTATISTIC=0.1 MEASSTATFLAG=SD GROUPNAME=pgA\n"
                        " PREDNAME=p2 REFVALUE=6 MEASSTATISTIC=2 MEASSTATFLAG=SD GROUPNAME=pgB\nEND PREDICTION_DATA\n",
                        "BEGIN OBSERVATION_DATA\n OBSNAME=o1 OBSVALUE=3 STATISTIC=1 STATFLAG=SD\nEND OBSERVATION_DATA\n"
                        "BEGIN PREDICTION_GROUPS\n GROUPNAME=pgA\nEND PREDICTION_GROUPS\nBEGIN PREDICTION_DATA\n"
                        " PREDNAME=p1 REFVALUE=5 MEASSTATISTIC=0.1 MEASSTATFLAG=SD GROUPNAME=pgA\n"
                        "END PREDICTION_DATA\n"}),
    [](const auto& info) { return info.param.label; });

TEST_F(Dependents, PredictionWithoutGroupStoredInTheDefaultObservationGroup) {
    read(3, kBoth);
    const Stored s = store(3);
    // p2 is dropped because pgB is not used; p3, which has no group, is stored with the
    // observations.
    EXPECT_EQ(names_of(s.names), "o1 o2 p1 p3 dp");
    EXPECT_EQ(names_of(DEP.DEP_USEDGRP), "DefaultObs DefaultObs pgA DefaultObs pgA");
    // p3 has no REFVALUE, so its value is 0.
    EXPECT_EQ(DEP.DEP_DEPVALUE[3], 0.0);  // a prediction without value
    // Three used items count as observations because p3 joins the default observation group.
    EXPECT_EQ(DEP.DEP_NOBSUSED, 3);
    EXPECT_EQ(DEP.DEP_NPREDUSED, 2);
}

TEST_F(Dependents, DerivedNamesInLowerCase) {
    read(1,
         "BEGIN OBSERVATION_DATA\n OBSNAME=Head1 OBSVALUE=1 STATISTIC=1 STATFLAG=SD\nEND OBSERVATION_DATA\n"
         "BEGIN DERIVED_OBSERVATIONS\n OBSNAME=Twice OBSVALUE=2 STATISTIC=1 STATFLAG=SD EQUATION=\"2*HEAD1\"\n"
         "END DERIVED_OBSERVATIONS\n");
    const Stored s = store(1);
    EXPECT_EQ(names_of(s.names), "Head1 Twice");
    // Derived names are lowercased in DEP_DEPNAME, and every name is lowercased in DEP_EVALNAME
    // and in the equation text; the stored names keep their input case.
    EXPECT_EQ(names_of(DEP.DEP_DEPNAME), "Head1 twice");
    EXPECT_EQ(names_of(DEP.DEP_EVALNAME), "head1 twice");
    EXPECT_EQ(DEP.DEP_EQUATION[0], "2*head1");
}

// ======================================================================================
// Errors
// ======================================================================================

struct ErrorCase {
    std::string label;
    int type;
    std::string text;
    bool at_store;        // else at DEP_INI_READ
    std::string listing;  // expected in the listing ("" for nothing to check)
    std::string screen;   // expected on the screen ("" for nothing to check)
};

std::ostream& operator<<(std::ostream& os, const ErrorCase& c) { return os << c.label; }

class InputErrors : public Dependents, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(InputErrors, StopTheRunWithTheirMessage) {
    const ErrorCase& c = GetParam();
    // Errors found at read time stop before the store; at_store cases need both steps.
    const int status = stop_status([&] {
        read(c.type, c.text);
        if (c.at_store) store(c.type);
    });
    EXPECT_EQ(status, rt::EXIT_ERROR);
    // An empty expected text skips that check.
    if (!c.listing.empty()) {
        EXPECT_TRUE(contains(listing(), c.listing)) << listing();
    }
    if (!c.screen.empty()) {
        EXPECT_TRUE(contains(screen, c.screen)) << screen;
    }
}

// In WeightErrorsCounted, both item errors are reported before a single stop that gives the total.
// ValueStartsAfreshForEachItem shows b does not inherit a's value of 5. In
// ZeroMultiplierOfAGroupUsedByItsFlag, only the used group "on" is reported. The unmatched
// CovMatrix name appears padded to 12 characters.
INSTANTIATE_TEST_SUITE_P(
    Items, InputErrors,
    ::testing::Values(
        ErrorCase{"StatisticUndefined", 1, one_observation("OBSVALUE=1 STATFLAG=SD"), true,
                  " Error: STATISTIC is undefined for dependent \"a\"\n", ""},
        ErrorCase{"StatisticNonPositive", 1, one_observation("OBSVALUE=1 STATISTIC=0 STATFLAG=SD"), true,
                  " Error: STATISTIC is non-positive for dependent \"a\"\n", ""},
        ErrorCase{"StatflagUndefined", 1, one_observation("OBSVALUE=1 STATISTIC=1"), true,
                  " Error: STATFLAG is undefined for dependent \"a\"\n", ""},
        ErrorCase{"BothUndefined", 1, one_observation("OBSVALUE=1"), true,
                  " Error: STATISTIC is undefined for dependent \"a\"\n"
                  " Error: STATFLAG is undefined for dependent \"a\"\n",
                  ""},
        ErrorCase{"InvalidWtosuse", 1, one_observation("OBSVALUE=1 STATISTIC=1 STATFLAG=CV WTOSUSE=both"), true, "",
                  "\n IF ASSIGNED, WTOSUSE must be: CONVERTOS, OBS, SIM, or NONE\n"},
        ErrorCase{"ConstantWithoutCv", 1, one_observation("OBSVALUE=1 STATISTIC=1 STATFLAG=VAR WTOSCONSTANT=1"), true,
                  "", "\n WEIGHTING WITH NONZERO WTCOSONSTANT REQUIRES StatFlag = CV \n"},
        ErrorCase{"WeightErrorsCounted", 1,
                  "BEGIN OBSERVATION_DATA\n OBSNAME=a OBSVALUE=0 STATISTIC=1 STATFLAG=CV\n"
                  " OBSNAME=b OBSVALUE=1 STATISTIC=1 STATFLAG=SDX\nEND OBSERVATION_DATA\n",
                  true,
                  " *** Error: STATFLAG cannot be CV for dependent \"a\" because observed value is zero\n"
                  " *** ERROR: Invalid STATFLAG \"SDX\" for \"b\"\n"
                  "      2 ERRORS -- STOP EXECUTION (DEP_INI_FILTERLIST)\n",
                  ""},
        ErrorCase{"ValueStartsAfreshForEachItem", 1,
                  "BEGIN OBSERVATION_DATA\n OBSNAME=a OBSVALUE=5 STATISTIC=1 STATFLAG=SD\n"
                  " OBSNAME=b STATISTIC=1 STATFLAG=SD\nEND OBSERVATION_DATA\n",
                  true,
                  " Error: value is undefined for dependent \"b\"\n"
                  "      1 ERRORS -- STOP EXECUTION (DEP_INI_FILTERLIST)\n",
                  ""},
        ErrorCase{"ValueNotANumber", 1, one_observation("OBSVALUE=1.2.3 STATISTIC=1 STATFLAG=SD"), true,
                  " Error: OBSVALUE value \"1.2.3\" is not a number for dependent \"a\"\n", ""},
        ErrorCase{"StatisticNotANumber", 2,
                  "BEGIN PREDICTION_DATA\n PREDNAME=p REFVALUE=1 MEASSTATISTIC=high MEASSTATFLAG=SD\n"
                  "END PREDICTION_DATA\n",
                  true, " Error: MEASSTATISTIC value \"high\" is not a number for dependent \"p\"\n", ""},
        ErrorCase{"ConstantNotANumber", 1, one_observation("OBSVALUE=1 STATISTIC=1 STATFLAG=CV WTOSCONSTANT=x"), true,
                  " Error: WTOSCONSTANT value \"x\" is not a number for dependent \"a\"\n", ""},
        ErrorCase{"EquationThatDoesNotParse", 1,
                  "BEGIN OBSERVATION_DATA\n OBSNAME=a OBSVALUE=1 STATISTIC=1 STATFLAG=SD\n"
                  " OBSNAME=b OBSVALUE=1 STATISTIC=1 STATFLAG=SD EQUATION=\"a +\"\nEND OBSERVATION_DATA\n",
                  true, " Error: ", "\n EQN_INI_INSTALL reported failure\n"},
        ErrorCase{"NameAgainstTheConvention", 1,
                  "BEGIN OBSERVATION_DATA\n OBSNAME=9a OBSVALUE=1 STATISTIC=1 STATFLAG=SD\nEND OBSERVATION_DATA\n",
                  true, "ERROR: Name \"9a\" does not comply with naming convention", ""},
        ErrorCase{"GroupValuesThatDoNotConvert", 1,
                  "BEGIN OBSERVATION_GROUPS\n GROUPNAME=g PLOTSYMBOL=x WTMULTIPLIER=heavy\nEND OBSERVATION_GROUPS\n"
                  "BEGIN OBSERVATION_DATA\n OBSNAME=a GROUPNAME=g\nEND OBSERVATION_DATA\n",
                  false, "      2 ERRORS -- STOP EXECUTION (DEP_INI_READ)\n", ""},
        ErrorCase{"PredictionGroupValueThatDoesNotConvert", 3,
                  "BEGIN OBSERVATION_DATA\n OBSNAME=a\nEND OBSERVATION_DATA\n"
                  "BEGIN PREDICTION_GROUPS\n GROUPNAME=g WTMULTIPLIER=1..5\nEND PREDICTION_GROUPS\n",
                  false, "      1 ERRORS -- STOP EXECUTION (DEP_INI_READ)\n", ""},
        ErrorCase{
            "ZeroMultiplierOfAGroup", 1,
            "BEGIN OBSERVATION_GROUPS\n GROUPNAME=Heads WTMULTIPLIER=0\n GROUPNAME=flows\nEND OBSERVATION_GROUPS\n"
            "BEGIN OBSERVATION_DATA\n OBSNAME=a OBSVALUE=1 STATISTIC=1 STATFLAG=SD GROUPNAME=heads\n"
            "END OBSERVATION_DATA\n",
            false,
            " Error: WTMULTIPLIER is non-positive for group \"Heads\"\n"
            "      1 ERRORS -- STOP EXECUTION (DEP_INI_READ)\n",
            ""},
        ErrorCase{"ZeroMultiplierOfACorrelatedGroup", 1,
                  "BEGIN OBSERVATION_GROUPS\n GROUPNAME=wells COVMATRIX=cwells WTMULTIPLIER=0.0\n"
                  "END OBSERVATION_GROUPS\n"
                  "BEGIN OBSERVATION_DATA\n OBSNAME=w1 OBSVALUE=1 GROUPNAME=wells\n"
                  " OBSNAME=w2 OBSVALUE=2 GROUPNAME=wells\nEND OBSERVATION_DATA\n",
                  false,
                  " Error: WTMULTIPLIER is non-positive for group \"wells\"\n"
                  "      1 ERRORS -- STOP EXECUTION (DEP_INI_READ)\n",
                  ""},
        ErrorCase{"NegativeMultipliersCounted", 1,
                  "BEGIN OBSERVATION_GROUPS\n GROUPNAME=g1 WTMULTIPLIER=-2\n GROUPNAME=g2 WTMULTIPLIER=-1e-300\n"
                  "END OBSERVATION_GROUPS\n"
                  "BEGIN OBSERVATION_DATA\n OBSNAME=a OBSVALUE=1 STATISTIC=1 STATFLAG=SD GROUPNAME=g1\n"
                  "END OBSERVATION_DATA\n",
                  false,
                  " Error: WTMULTIPLIER is non-positive for group \"g1\"\n"
                  " Error: WTMULTIPLIER is non-positive for group \"g2\"\n"
                  "      2 ERRORS -- STOP EXECUTION (DEP_INI_READ)\n",
                  ""},
        ErrorCase{"ZeroMultiplierOfAGroupUsedByItsFlag", 1,
                  "BEGIN OBSERVATION_GROUPS\n GROUPNAME=off USEFLAG=no WTMULTIPLIER=0\n"
                  " GROUPNAME=on USEFLAG=yes WTMULTIPLIER=0\nEND OBSERVATION_GROUPS\n"
                  "BEGIN OBSERVATION_DATA\n OBSNAME=a OBSVALUE=1 STATISTIC=1 STATFLAG=SD GROUPNAME=off\n"
                  " OBSNAME=b OBSVALUE=1 STATISTIC=1 STATFLAG=SD GROUPNAME=on\nEND OBSERVATION_DATA\n",
                  false,
                  " Error: WTMULTIPLIER is non-positive for group \"on\"\n"
                  "      1 ERRORS -- STOP EXECUTION (DEP_INI_READ)\n",
                  ""},
        ErrorCase{"ZeroMultiplierOfAPredictionGroup", 3,
                  "BEGIN OBSERVATION_DATA\n OBSNAME=a OBSVALUE=1 STATISTIC=1 STATFLAG=SD\nEND OBSERVATION_DATA\n"
                  "BEGIN PREDICTION_GROUPS\n GROUPNAME=pg WTMULTIPLIER=0\nEND PREDICTION_GROUPS\n",
                  false,
                  " Error: WTMULTIPLIER is non-positive for group \"pg\"\n"
                  "      1 ERRORS -- STOP EXECUTION (DEP_INI_READ)\n",
                  ""},
        ErrorCase{"UndefinedGroup", 1,
                  "BEGIN OBSERVATION_GROUPS\n GROUPNAME=g\nEND OBSERVATION_GROUPS\n"
                  "BEGIN OBSERVATION_DATA\n OBSNAME=a GROUPNAME=h\nEND OBSERVATION_DATA\n",
                  false, "\"H\" group not defined", ""},
        ErrorCase{"MissingDataBlock", 1, "BEGIN OBSERVATION_GROUPS\n GROUPNAME=g\nEND OBSERVATION_GROUPS\n", false,
                  " End-of-file encountered while looking for \n OBSERVATION_DATA block\n", ""},
        ErrorCase{"DependentTypeFour", 4, kDiagonal, false, "",
                  " Probable programmer error: IDEPTYPE neither 1, 2, nor 3 in DEP_INI_READ\n"},
        ErrorCase{"CorrelatedGroupWithoutItsMatrix", 1, kObservations, true,
                  "ERROR: No match found for CovMatrix \"cwells      \" (UTL_COVMAT)", ""}),
    [](const auto& info) { return info.param.label; });

TEST_F(Dependents, CovarianceMatrixNotPositiveDefiniteStops) {
    read(1, kObservations);
    CDMATRIX singular;
    const std::vector<double> v = {1.0, 2.0, 2.0, 1.0};  // eigenvalues 3 and -1
    UTL_ARR2CDMATRIX_D(2, 2, v, singular, std::nullopt, "cwells");
    // A matrix that is not positive definite makes the log-determinant fail during the store.
    EXPECT_EQ(stop_status([&] { store(1, {singular}); }), rt::EXIT_ERROR);
    EXPECT_TRUE(contains(listing(), " Error:  ERROR: Failed in calculation of log determinant of \n")) << listing();
}

TEST_F(Dependents, StoreOfTypeFourStops) {
    read(1, kDiagonal);
    EXPECT_EQ(stop_status([&] { store(4); }), rt::EXIT_ERROR);
    EXPECT_TRUE(contains(screen, " Probable programmer error: IDEPTYPE neither 1, 2, nor 3 in DEP_INI_STORE\n"));
}

TEST_F(Dependents, MoreUsedItemsThanRoomIsAProgrammingError) {
    read(1, kDiagonal);
    // Room for 3 names while 4 items are used stops the run.
    EXPECT_EQ(stop_status([&] { store(1, {}, 0, 3); }), rt::EXIT_ERROR);
    EXPECT_TRUE(contains(screen, "PROGRAMMING ERROR CALLING SUBROUTINE DEP_INI_FILTERLIST"));
}

TEST_F(Dependents, InputIsReadOncePerRun) {
    read(1, kDiagonal);
    // Releasing storage does not permit another read; the second read still stops.
    DEP_DEALLOCATE();
    EXPECT_EQ(stop_status([&] { read(1, kDiagonal); }), rt::EXIT_ERROR);
    EXPECT_TRUE(contains(screen, "PROGRAMMING ERROR CALLING SUBROUTINE DEP_INI_READ"));
}

TEST_F(Dependents, WritingDependentsOfAnUnknownTypeStops) {
    read(1, kDiagonal);
    const Stored s = store(1);
    reopen_listing();
    // A type of 4 is above the number of types the table writer knows and stops after one message
    // line.
    EXPECT_EQ(stop_status([&] { DEP_INI_WRITEDEPS(kListing, 4, 4, s.names, s.wt); }), rt::EXIT_ERROR);
    EXPECT_EQ(listing(), "\n *** Programmer ERROR: ITYPE > NTYPES in call to DEP_INI_WRITEDEPS\n");
}

// ======================================================================================
// Derived values
// ======================================================================================

TEST_F(Dependents, DerivedChainUsesEarlierDerivedValues) {
    read(1,
         "BEGIN OBSERVATION_DATA\n OBSNAME=a OBSVALUE=1 STATISTIC=1 STATFLAG=SD\n"
         " OBSNAME=b OBSVALUE=1 STATISTIC=1 STATFLAG=SD\nEND OBSERVATION_DATA\n"
         "BEGIN DERIVED_OBSERVATIONS\n OBSNAME=s OBSVALUE=1 STATISTIC=1 STATFLAG=SD EQUATION=\"a + b\"\n"
         " OBSNAME=t OBSVALUE=1 STATISTIC=1 STATFLAG=SD EQUATION=\"2 * S - a\"\nEND DERIVED_OBSERVATIONS\n");
    // Offset 3 matches the 3 passed to DEP_UEV_DERIVE below, together with 2 derived and 2 direct
    // items.
    store(1, {}, 3);
    std::vector<double> derived(2, -1.0);
    DEP_UEV_DERIVE(kListing, 2, 2, 3, std::vector<double>{1.5, 4.0}, derived);
    // a = 1.5 and b = 4 give s = 5.5 and t = 2 * 5.5 - 1.5 = 9.5; S in the equation matches s
    // ignoring case. The second call gives s = -0.75 and t = -1.5 + 1 = -0.5.
    EXPECT_EQ(derived, (std::vector<double>{5.5, 9.5}));
    DEP_UEV_DERIVE(kListing, 2, 2, 3, std::vector<double>{-1.0, 0.25}, derived);
    EXPECT_EQ(derived, (std::vector<double>{-0.75, -0.5}));
}

TEST_F(Dependents, DerivedValueCitingALaterOneHasNoValue) {
    read(1,
         "BEGIN OBSERVATION_DATA\n OBSNAME=a OBSVALUE=1 STATISTIC=1 STATFLAG=SD\nEND OBSERVATION_DATA\n"
         "BEGIN DERIVED_OBSERVATIONS\n OBSNAME=s OBSVALUE=1 STATISTIC=1 STATFLAG=SD EQUATION=\"t + 1\"\n"
         " OBSNAME=t OBSVALUE=1 STATISTIC=1 STATFLAG=SD EQUATION=\"a * 2\"\nEND DERIVED_OBSERVATIONS\n");
    store(1);
    reopen_listing();
    std::vector<double> derived(2, -1.0);
    // s is evaluated first and cites t, which has no value yet, so the run stops.
    EXPECT_EQ(stop_status([&] { DEP_UEV_DERIVE(kListing, 2, 1, 0, std::vector<double>{3.0}, derived); }),
              rt::EXIT_ERROR);
    EXPECT_TRUE(contains(listing(),
                         "Cannot evaluate equation \"s\": a value has not been assigned to the \n   variable \"t\"."))
        << listing();
    EXPECT_TRUE(contains(screen, "\n EQN_EVALUATE failed while evaluating derived dependent\n"));
}

TEST_F(Dependents, DerivedValueOfALogicalEquationStopsNamingTheDependent) {
    read(1,
         "BEGIN OBSERVATION_DATA\n OBSNAME=h1 OBSVALUE=1 STATISTIC=1 STATFLAG=SD\n"
         " OBSNAME=h2 OBSVALUE=1 STATISTIC=1 STATFLAG=SD\nEND OBSERVATION_DATA\n"
         "BEGIN DERIVED_OBSERVATIONS\n OBSNAME=Head_Rise_Upstream OBSVALUE=1 STATISTIC=1 STATFLAG=SD"
         " EQUATION=\"h2 .gt. h1\"\nEND DERIVED_OBSERVATIONS\n");
    store(1);
    reopen_listing();
    std::vector<double> derived(1, -1.0);
    EXPECT_EQ(stop_status([&] {
                  DEP_UEV_DERIVE(kListing, 1, 2, 0, std::vector<double>{3.0, 4.0}, derived);
              }),
              rt::EXIT_ERROR);
    const std::string text =
        " Error:  Cannot evaluate derived dependent \"head_rise_upstream\": derived \n"
        "   dependent equation must not have logical outcome.";
    EXPECT_TRUE(contains(listing(), text)) << listing();
    EXPECT_TRUE(contains(screen, text)) << screen;
    EXPECT_TRUE(contains(screen, "\n EQN_EVALUATE gave a logical outcome for derived dependent\n")) << screen;
    // The output is left as it was when the equation has a logical outcome.
    EXPECT_EQ(derived, std::vector<double>{-1.0});
}

TEST_F(Dependents, DeriveWithAnotherCopyCountIsAProgrammingError) {
    read(1, kObservations);
    store(1, {wells_covariance()});
    std::vector<double> derived(1, 0.0);
    // Counts that do not match what was stored stop as a programming error.
    EXPECT_EQ(stop_status([&] { DEP_UEV_DERIVE(kListing, 1, 4, 0, std::vector<double>(5, 1.0), derived); }),
              rt::EXIT_ERROR);
    EXPECT_TRUE(contains(screen, "PROGRAMMING ERROR CALLING SUBROUTINE DEP_UEV_DERIVE"));
}

// ======================================================================================
// Residuals
// ======================================================================================

TEST_F(Dependents, ResidualsAndTheirTable) {
    VERBOSE = 0;
    read(1, kDiagonal);
    const Stored s = store(1);
    const std::vector<double> sim = {12.5, 0.125, 123000.0, 2.5e-3};
    std::vector<double> res(4), wtdres(4);
    // Residuals are observed minus simulated, and weighted residuals are the square-root weights
    // times them: 4, 2, 0.5 and 1 here.
    DEP_UEV_RESIDUALS(4, sim, s.sqrtwt, res, wtdres);
    EXPECT_EQ(res, (std::vector<double>{12.25 - 12.5, -0.375 - 0.125, 123456.789 - 123000.0, 1.0e-3 - 2.5e-3}));
    EXPECT_EQ(wtdres, (std::vector<double>{4 * res[0], 2 * res[1], 0.5 * res[2], res[3]}));
    reopen_listing();
    DEP_UEV_WRITE_RESIDUALS(kListing, 4, sim, s.names, res, wtdres);
    EXPECT_EQ(listing(), golden("residuals"));
}

TEST_F(Dependents, WeightedResidualsOfACorrelatedGroup) {
    read(1, kObservations);
    const Stored s = store(1, {wells_covariance()});
    const std::vector<double> sim = {10.0, 12.5, 1.2, 1.7, 2.5};
    std::vector<double> res(5), wtdres(5);
    DEP_UEV_RESIDUALS(5, sim, s.sqrtwt, res, wtdres);
    const std::vector<double> r = dense(s.sqrtwt);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(res[i], DEP.DEP_DEPVALUE[i] - sim[i]);
        double direct = 0.0;
        // Weighted residual i is row i of the square-root weight matrix times the residual vector,
        // with r stored column by column.
        for (int j = 0; j < 5; ++j) direct += r[j * 5 + i] * res[j];
        EXPECT_NEAR(wtdres[i], direct, 1e-13) << i;
    }
    EXPECT_EQ(wtdres[0], 4 * res[0]);  // uncorrelated: the square root of the weight
    EXPECT_NE(wtdres[2] * res[3], 0.0);
}

// ======================================================================================
// Scaled sensitivities
// ======================================================================================

// SS and CSS of NPAR = 2 parameters (IPAR 3 and 1 of three) over the used dependents,
// checked against W^1/2 applied to the scaled X directly.
void check_scaled_sensitivities(const CDMATRIX& wt, const CDMATRIX& sqrtwt) {
    // Parameter values and floors are indexed by IPAR: parameter 3 has value 0.5 and floor 2, so
    // scale 2; parameter 1 has value -4 and floor 1, so scale 4 by magnitude.
    const int nobs = sqrtwt.NR, npar = 2;
    const std::vector<double> b = {-4.0, 99.0, 0.5}, bscal = {1.0, 1.0, 2.0};
    const std::vector<int> ipar = {3, 1}, ln = {0, 0, 0};
    const std::vector<double> scale = {2.0, 4.0};
    // xt holds one row per dependent, with the sensitivity to parameter j of dependent c at c *
    // npar + j.
    std::vector<double> xt(static_cast<std::size_t>(npar * nobs));
    for (std::size_t i = 0; i < xt.size(); ++i) xt[i] = std::sin(1.0 + static_cast<double>(i)) * 3.0;
    // Prefilled with 7 so any output left unwritten fails the checks.
    std::vector<double> ss(xt.size(), 7.0), css(npar, 7.0);
    DEP_UEV_SCALESENS(nobs, npar, 0, b, bscal, 1, ipar, ln, wt, sqrtwt, xt, css, ss);

    const std::vector<double> r = dense(sqrtwt);
    for (int j = 0; j < npar; ++j) {
        double sum = 0.0;
        for (int i = 0; i < nobs; ++i) {
            double direct = 0.0;
            for (int c = 0; c < nobs; ++c) direct += r[c * nobs + i] * scale[j] * xt[c * npar + j];
            EXPECT_NEAR(ss[i * npar + j], direct, 1e-12 * (1.0 + std::abs(direct))) << j << " " << i;
            sum += direct * direct;
        }
        // The composite value is the root mean square of the parameter's scaled sensitivities over
        // all dependents.
        EXPECT_NEAR(css[j], std::sqrt(sum / nobs), 1e-12);
    }
}

TEST_F(Dependents, ScaledSensitivitiesWithDiagonalWeights) {
    read(1, kDiagonal);
    const Stored s = store(1);
    check_scaled_sensitivities(s.wt, s.sqrtwt);
}

TEST_F(Dependents, ScaledSensitivitiesWithFullWeights) {
    read(1, kObservations);
    const Stored s = store(1, {wells_covariance()});
    check_scaled_sensitivities(s.wt, s.sqrtwt);
}

struct ScaleCase {
    std::string label;
    double b, bscal;
    int ln;
    double ss;
};

std::ostream& operator<<(std::ostream& os, const ScaleCase& c) { return os << c.label; }

class SensitivityScale : public Dependents, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(SensitivityScale, OfOneParameter) {
    const ScaleCase& c = GetParam();
    CDMATRIX wt, sqrtwt;
    // Only the second weight is 0, while its square root is 3, so zero sensitivity follows the
    // weight matrix, not its square root.
    UTL_VEC2CDMATRIX_D(2, std::vector<double>{4.0, 0.0}, wt);
    UTL_VEC2CDMATRIX_D(2, std::vector<double>{2.0, 3.0}, sqrtwt);  // the second weight is 0: no sensitivity
    std::vector<double> ss(2, 9.0), css(1, 9.0);
    DEP_UEV_SCALESENS(2, 1, 0, std::vector<double>{c.b}, std::vector<double>{c.bscal}, 1, std::vector<int>{1},
                      std::vector<int>{c.ln}, wt, sqrtwt, std::vector<double>{1.0, 1.0}, css, ss);
    // ss is the square-root weight 2 times the scale times 1: scale 3 gives 6, scale 7 by
    // magnitude gives 14, floor 2 gives 4, and a log-transformed parameter uses scale 1, giving 2.
    EXPECT_EQ(ss, (std::vector<double>{c.ss, 0.0}));
    EXPECT_EQ(css[0], std::sqrt(c.ss * c.ss / 2.0));
}

INSTANTIATE_TEST_SUITE_P(Parameters, SensitivityScale,
                         ::testing::Values(ScaleCase{"ValueAboveFloor", 3.0, 1.0, 0, 6.0},
                                           ScaleCase{"NegativeValueByMagnitude", -7.0, 0.0, 0, 14.0},
                                           ScaleCase{"FloorAboveValue", -0.5, 2.0, 0, 4.0},
                                           ScaleCase{"LogTransformedByOne", 100.0, 1.0, 1, 2.0}),
                         [](const auto& info) { return info.param.label; });

TEST_F(Dependents, ScaledSensitivitiesFlagTwoZeroesOnly) {
    CDMATRIX wt, sqrtwt;
    UTL_VEC2CDMATRIX_D(1, std::vector<double>{4.0}, wt);
    UTL_VEC2CDMATRIX_D(1, std::vector<double>{2.0}, sqrtwt);
    std::vector<double> ss = {9.0}, css = {9.0};
    DEP_UEV_SCALESENS(1, 1, 0, std::vector<double>{1.0}, std::vector<double>{1.0}, 2, std::vector<int>{1},
                      std::vector<int>{0}, wt, sqrtwt, std::vector<double>{1.0}, css, ss);
    // Flag 2 writes the scaled sensitivities but leaves the composite value untouched.
    EXPECT_EQ(ss, (std::vector<double>{0.0}));
    EXPECT_EQ(css, (std::vector<double>{9.0}));

    EXPECT_EQ(stop_status([&] {
                  DEP_UEV_SCALESENS(1, 1, 0, std::vector<double>{1.0}, std::vector<double>{1.0}, 3, std::vector<int>{1},
                                    std::vector<int>{0}, wt, sqrtwt, std::vector<double>{1.0}, css, ss);
              }),
              rt::EXIT_ERROR);
    EXPECT_EQ(screen, " Programmer error: IFLAG must be 1 or 2 in DEP_UEV_SCALESENS\n");
}

TEST_F(Dependents, CompositeScaledSensitivityWithoutDependentsIsZero) {
    CDMATRIX empty;
    std::vector<double> css = {9.0, 9.0};
    DEP_UEV_SCALESENS(0, 2, 0, std::vector<double>{1.0}, std::vector<double>{1.0}, 1, std::vector<int>{1, 1},
                      std::vector<int>{0}, empty, empty, std::vector<double>{}, css, std::span<double>());
    EXPECT_EQ(css, (std::vector<double>{0.0, 0.0}));
}

// ======================================================================================
// Look-ups, name checks, release
// ======================================================================================

struct GroupCase {
    std::string label;
    int idep;
    std::optional<std::string> set;
    std::string group;
    int iplot;
};

std::ostream& operator<<(std::ostream& os, const GroupCase& c) { return os << c.label; }

class GroupLookup : public Dependents, public ::testing::WithParamInterface<GroupCase> {
protected:
    void SetUp() override {
        Dependents::SetUp();
        // Filled by hand: three dependents, two used, and two groups whose plot symbols are 4 and
        // 6.
        DEP.DEP_NDEP = 3;
        DEP.DEP_NUSED = 2;
        DEP.DEP_NGRP = 2;
        DEP.DEP_DEPGRP = {rt::FixedText(12, "heads"), rt::FixedText(12, "HEADS"), rt::FixedText(12, "none")};
        DEP.DEP_USEDGRP = {rt::FixedText(12, "wells"), rt::FixedText(12, "heads")};
        DEP.DEP_GRPNAME = {rt::FixedText(12, "heads"), rt::FixedText(12, "wells")};
        DEP.DEP_GRPPLOT = {4, 6};
        DEP.DEP_GRPWTMULT = {2.5, 0.5};
    }
};

TEST_P(GroupLookup, NameAndPlotSymbol) {
    const GroupCase& c = GetParam();
    rt::FixedText group(12, "junk");
    int iplot = 99;
    if (c.set)
        DEP_GET_GROUP(c.idep, group, iplot, *c.set);
    else
        DEP_GET_GROUP(c.idep, group, iplot);
    EXPECT_EQ(group.trimmed(), c.group);
    EXPECT_EQ(iplot, c.iplot);
}

// By default DEP_DEPGRP is looked up, and USED looks in DEP_USEDGRP. A group name matching exactly
// gives its plot symbol, any other gives 1. An index of 0 or above the set's size gives a blank
// name and -1, even with an invalid set word.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupLookup,
    ::testing::Values(GroupCase{"AllByDefault", 1, std::nullopt, "heads", 4},
                      GroupCase{"OtherCaseGetsSymbolOne", 2, std::nullopt, "HEADS", 1},
                      GroupCase{"NoSuchGroup", 3, "All", "none", 1}, GroupCase{"Zero", 0, std::nullopt, "", -1},
                      GroupCase{"AboveAll", 4, "ALL", "", -1}, GroupCase{"Used", 1, "used", "wells", 6},
                      GroupCase{"AboveUsed", 3, "USED", "", -1}, GroupCase{"OtherWordWithZero", 0, "some", "", -1}),
    [](const auto& info) { return info.param.label; });

TEST_F(Dependents, GroupLookupsByExactName) {
    DEP.DEP_GRPNAME = {rt::FixedText(12, "heads"), rt::FixedText(12, "wells")};
    DEP.DEP_GRPPLOT = {4, 6};
    DEP.DEP_GRPWTMULT = {2.5, 0.5};
    double wtmult = 0.0;
    // The multiplier is found only under the exact name; any other name gives 1.0.
    DEP_GET_WTMULTIPLIER("wells", wtmult);
    EXPECT_EQ(wtmult, 0.5);
    DEP_GET_WTMULTIPLIER("Wells", wtmult);
    EXPECT_EQ(wtmult, 1.0);
    // Trailing blanks are ignored but case is not; no match returns the default passed in, here 9.
    EXPECT_EQ(DEP_GET_PLOTSYMBOL("heads       ", 9), 4);
    EXPECT_EQ(DEP_GET_PLOTSYMBOL("HEADS", 9), 9);

    DEP.DEP_NDEP = 1;
    DEP.DEP_DEPGRP = {rt::FixedText(12, "heads")};
    rt::FixedText group(12);
    int iplot = 0;
    // With index 1 in range, a set word other than ALL or USED stops the run.
    EXPECT_EQ(stop_status([&] { DEP_GET_GROUP(1, group, iplot, "some"); }), rt::EXIT_ERROR);
    EXPECT_TRUE(contains(
        screen, " Programmer error in call to DEP_GET_GROUP: Argument DEPSET must be either \n   ALL or USED.\n"))
        << screen;
}

TEST_F(Dependents, RepeatedNamesIgnoringCaseStop) {
    // AA, aa and Aa, and h1 and H1, repeat ignoring case, so the uniqueness check stops and lists
    // them.
    read(1,
         "BEGIN OBSERVATION_DATA\n OBSNAME=AA OBSVALUE=1 STATISTIC=1 STATFLAG=SD\n"
         " OBSNAME=h1 OBSVALUE=1 STATISTIC=1 STATFLAG=SD\n OBSNAME=aa OBSVALUE=1 STATISTIC=1 STATFLAG=SD\n"
         " OBSNAME=H1 OBSVALUE=1 STATISTIC=1 STATFLAG=SD\n OBSNAME=Aa OBSVALUE=1 STATISTIC=1 STATFLAG=SD\n"
         "END OBSERVATION_DATA\n");
    store(1);
    reopen_listing();
    EXPECT_EQ(stop_status([&] { DEP_CHECK_UNIQUE_NAMES(kListing); }), rt::EXIT_ERROR);
    EXPECT_EQ(listing(), golden("duplicates"));
    EXPECT_TRUE(contains(screen, " OBSERVATIONS OF ALL TYPES MUST HAVE UNIQUE NAMES \n"));
}

TEST_F(Dependents, NamesListRefusesDum) {
    const std::vector<rt::FixedText> fine = {rt::FixedText(20, "a"), rt::FixedText(20, "dummy")};
    // Only the name DUM itself is refused; "dummy" passes, and a check over no dependents writes
    // nothing.
    DEP_CHECK_NAMES_LIST(kListing, 2, fine);
    DEP.DEP_NDEP = 0;
    DEP_CHECK_UNIQUE_NAMES(kListing);
    EXPECT_EQ(listing(), "");

    const std::vector<rt::FixedText> dum = {rt::FixedText(20, "a"), rt::FixedText(20, "DUM")};
    EXPECT_EQ(stop_status([&] { DEP_CHECK_NAMES_LIST(kListing, 2, dum); }), rt::EXIT_ERROR);
    EXPECT_EQ(listing(), "\n\n Error:  \"DUM\" cannot be used as a name\n\n");
}

TEST_F(Dependents, DeallocateReleasesWhatTheRunNoLongerNeeds) {
    read(1, kObservations, 0, true);
    store(1, {wells_covariance()});
    DEP_DEALLOCATE();
    EXPECT_TRUE(DEP.DEP_GRPNAME.empty());
    EXPECT_TRUE(DEP.DEP_GRPCOV.empty());
    EXPECT_TRUE(DEP.DEP_DEPGRP.empty());
    EXPECT_TRUE(DEP.DEP_DEPVALUE.empty());
    EXPECT_TRUE(DEP.DEP_VARIANCE.empty());
    EXPECT_TRUE(DEP.DEP_CORRELATED.empty());
    EXPECT_FALSE(DEP.DEP_GRPLISTS);
    EXPECT_FALSE(DEP.DEP_DATALISTS);
    // Kept to the end of the run.
    EXPECT_EQ(DEP.DEP_GRPTYPE.size(), 3u);
    EXPECT_EQ(DEP.DEP_USEDGRP.size(), 5u);
    EXPECT_EQ(DEP.DEP_DEPNAME.size(), 6u);
    EXPECT_EQ(DEP.DEP_DERIVEDNAME.size(), 1u);
    EXPECT_TRUE(DEP.DEP_DATACOPY);
}

// ======================================================================================
// The 2012 edition
// ======================================================================================

class Dependents2012 : public Dependents {
protected:
    void SetUp() override {
        Dependents::SetUp();
        // Switches the library to the 2012 edition rules for every test of this fixture.
        library_edition = LibraryEdition::edition_2012;
    }
};

TEST_F(Dependents2012, MakesNoCopiesOfTheItemLists) {
    // Copies are asked for but none are made, while the original lists still hold the items.
    const Counts c = read(3, kBoth, 0, true);
    EXPECT_FALSE(DEP.DEP_DATACOPY);
    EXPECT_FALSE(DEP.DEP_PREDCOPY);
    EXPECT_EQ(c.ndep, DEP.DEP_NDEP);
    EXPECT_EQ(DEP.DEP_DATALISTS->FIRSTNODE->VALUE, "o1");
}

// Items that both editions accept: the 2012 edition keeps the constant whatever the STATFLAG
// and has no weighting words.
struct Wtos2012Case {
    std::string label;
    std::string item;
    double wtosconst;
};

std::ostream& operator<<(std::ostream& os, const Wtos2012Case& c) { return os << c.label; }

class WeightingOnValues2012 : public Dependents2012, public ::testing::WithParamInterface<Wtos2012Case> {};

TEST_P(WeightingOnValues2012, ConstantStoredWithoutAWord) {
    const Wtos2012Case& c = GetParam();
    read(1, one_observation("OBSVALUE=2 STATISTIC=0.1 " + c.item));
    store(1);
    // The 2012 edition stores no weighting words, only the constant.
    EXPECT_TRUE(DEP.DEP_WTOSUSE.empty());
    ASSERT_EQ(DEP.DEP_WTOSCONST.size(), 1u);
    EXPECT_EQ(DEP.DEP_WTOSCONST[0], c.wtosconst);
}

INSTANTIATE_TEST_SUITE_P(
    Items, WeightingOnValues2012,
    ::testing::Values(Wtos2012Case{"CvWithConstant", "STATFLAG=CV WTOSCONSTANT=2.5", 2.5},
                      // WTOSUSE is an unknown keyword there, so not even an invalid word stops.
                      Wtos2012Case{"WtosuseIgnored", "STATFLAG=CV WTOSCONSTANT=2.5 WTOSUSE=both", 2.5},
                      Wtos2012Case{"NoneDoesNotDropTheConstant", "STATFLAG=CV WTOSCONSTANT=1 WTOSUSE=NONE", 1.0},
                      // Tested against the STATFLAG read before it; kept for a later other STATFLAG.
                      Wtos2012Case{"KeptWhateverTheFinalStatflag", "STATFLAG=CV WTOSCONSTANT=3 STATFLAG=SD", 3.0},
                      Wtos2012Case{"ZeroWithoutCv", "STATFLAG=VAR WTOSCONSTANT=0", 0.0}),
    [](const auto& info) { return info.param.label; });

struct Wtos2012Stop {
    std::string label;
    std::string item;
};

std::ostream& operator<<(std::ostream& os, const Wtos2012Stop& c) { return os << c.label; }

class WeightingOnValues2012Stops : public Dependents2012, public ::testing::WithParamInterface<Wtos2012Stop> {};

TEST_P(WeightingOnValues2012Stops, WithTheOlderMessage) {
    const Wtos2012Stop& c = GetParam();
    EXPECT_EQ(stop_status([&] {
                  read(1, one_observation("OBSVALUE=2 STATISTIC=0.1 " + c.item));
                  store(1);
              }),
              rt::EXIT_ERROR);
    // A nonzero constant stops unless a CV flag was read before it, so a constant given ahead of
    // STATFLAG=CV also stops.
    EXPECT_EQ(screen, "\n WEIGHTING BASED ON OBS&SIM VALUES REQUIRES StatFlag = CV \n");
}

INSTANTIATE_TEST_SUITE_P(Items, WeightingOnValues2012Stops,
                         ::testing::Values(Wtos2012Stop{"OtherStatflag", "STATFLAG=VAR WTOSCONSTANT=1"},
                                           Wtos2012Stop{"StatflagAfterTheConstant", "WTOSCONSTANT=-1 STATFLAG=CV"}),
                         [](const auto& info) { return info.param.label; });

}  // namespace dependents_test
