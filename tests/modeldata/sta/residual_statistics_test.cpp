/*
 * Tests the residual statistics: weighted residuals stored in STA.STA_WTDRES as the square-root
 * weight matrix times the residuals, and released by STA_CLN; then the runs test, the correlation
 * critical values and comments, the order statistics with their normal scores, the _nm file of
 * those scores, and the fit table STA_UEV_FIT. Listings go to unit 31, which each listing test
 * opens in its own working directory, and they are compared with named sections of a reference
 * text file. The normal scores come from STA_EVA_PROB_NORM_DISTRB, so they are checked against it
 * directly. FitTable sets the DEP globals and accumulators in SetUp, and STA_UEV_FIT adds to those
 * accumulators on each call.
 */
#include "modeldata/sta/residual_statistics.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "matrices/cdm_build.h"
#include "modeldata/dep/group_fixture.h"
#include "modeldata/sta/normal_table.h"
#include "runtime/io.h"
#include "runtime/stop.h"
#include "support/library_test.h"
#include "support/row_names.h"
#include "support/work_dir.h"

namespace residual_statistics_test {

using library_testing::listing_text;
using library_testing::open_listing;

// The reference file is read once, on first use, into a function-local static; at() throws on an
// unknown section name, which fails the test.
std::string section(const std::string& name) {
    static const auto sections =
        library_testing::read_sections(std::string(SUITE_TEST_DATA) + "/modeldata/sta/residual_statistics.txt");
    return sections.at(name);
}

// Listing unit, shared by open_listing, listing_text and every routine that writes a listing.
constexpr int kListing = 31;

class ResidualStatistics : public library_testing::LibraryTest {};

// Tests that write a listing in a working directory of their own.
class ResidualListings : public library_testing::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // dir is a member, so it is constructed before SetUp runs and the listing opens inside it;
        // ASSERT ends the test if the open fails.
        ASSERT_EQ(open_listing(kListing), 0);
    }
    std::string listing() { return listing_text(kListing); }

    rt::testing::WorkDir dir;
};

TEST_F(ResidualStatistics, WeightedResidualsAreTheSquareRootWeightsTimesTheResiduals) {
    // A full 3 x 3 square-root weight matrix (column-major) with a zero that is not stored.
    const std::vector<double> w = {2.0, 0.5, 0.0, 0.5, 1.0, -0.25, 0.0, -0.25, 4.0};
    CDMATRIX sqrtwt;
    UTL_ARR2CDMATRIX_D(3, 3, w, sqrtwt);
    const std::vector<double> resid = {1.5, -2.0, 0.125};
    STA_INI_WTDRESID(3, resid, sqrtwt);
    ASSERT_EQ(STA.STA_WTDRES.size(), 3u);
    // Row 0: 2.0 * 1.5 + 0.5 * -2.0 = 2.0; the unstored zero adds nothing.
    EXPECT_EQ(STA.STA_WTDRES[0], 2.0 * 1.5 + 0.5 * -2.0);
    EXPECT_EQ(STA.STA_WTDRES[1], 0.5 * 1.5 + 1.0 * -2.0 + -0.25 * 0.125);
    EXPECT_EQ(STA.STA_WTDRES[2], -0.25 * -2.0 + 4.0 * 0.125);

    // A second call replaces them; the diagonal form gives the products one by one.
    CDMATRIX diagonal;
    const std::vector<double> d = {3.0, 0.0};
    // The vector becomes a diagonal matrix, so the products are -1 * 3 = -3 and 7 * 0 = 0.
    UTL_VEC2CDMATRIX_D(2, d, diagonal);
    STA_INI_WTDRESID(2, std::vector<double>{-1.0, 7.0}, diagonal);
    EXPECT_EQ(STA.STA_WTDRES, (std::vector<double>{-3.0, 0.0}));

    // STA_CLN empties the vector and clears wtdres_allocated; a second call with nothing allocated
    // must print nothing.
    STA_CLN();
    EXPECT_TRUE(STA.STA_WTDRES.empty());
    EXPECT_FALSE(STA.wtdres_allocated);
    STA_CLN();  // nothing to release
    EXPECT_EQ(screen, "");
}

// A negative count still marks the storage allocated, but leaves it empty.
TEST_F(ResidualStatistics, NoResidualsForANegativeCount) {
    CDMATRIX empty;
    UTL_CONSTRUCTCDMATRIX(1, 0, 0, empty);
    STA_INI_WTDRESID(-4, {}, empty);
    EXPECT_TRUE(STA.wtdres_allocated);
    EXPECT_TRUE(STA.STA_WTDRES.empty());
}

TEST_F(ResidualStatistics, AWeightMatrixOfAnotherSizeIsAProgrammingError) {
    CDMATRIX diagonal;
    UTL_VEC2CDMATRIX_D(2, std::vector<double>{1.0, 1.0}, diagonal);
    // The size check compares the matrix rows with N and stops, naming both numbers.
    EXPECT_EQ(stop_status([&] { STA_INI_WTDRESID(3, std::vector<double>{1.0, 2.0, 3.0}, diagonal); }), rt::EXIT_ERROR);
    EXPECT_NE(screen.find("STA_INI_WTDRESID"), std::string::npos) << screen;
    EXPECT_NE(screen.find("WTSQRT 2 rows; N is 3"), std::string::npos) << screen;
}

struct RunsCase {
    const char* name;
    // sumwr is the sum of the weighted residuals, n their count, n1 and n2 the positive and
    // negative ones, nruns the runs of equal sign.
    double sumwr;
    int n, n1, n2, nruns;
};

const RunsCase kRunsCases[] = {
    {"runs_equal", 2.5, 20, 10, 10, 11},    // the expected number of runs
    {"runs_many", 2.5, 20, 10, 10, 17},     // ZLOW positive
    {"runs_few", -1.0, 20, 10, 10, 5},      // ZHIGH negative
    {"runs_one_sign", 15.0, 20, 20, 0, 1},  // no negative residuals
    {"runs_none", 0.0, 0, 0, 0, 1},         // no residuals: no average to take
};

class RunsTest : public ResidualListings, public ::testing::WithParamInterface<RunsCase> {};

TEST_P(RunsTest, PrintsTheCountsAndTheStatistic) {
    const RunsCase& c = GetParam();
    STA_EVA_RUNS(c.sumwr, c.n, c.n1, c.n2, c.nruns, kListing);
    EXPECT_EQ(listing(), section(c.name));
}

INSTANTIATE_TEST_SUITE_P(Cases, RunsTest, ::testing::ValuesIn(kRunsCases), library_testing::RowNamedByName{});

class CriticalValues : public ResidualStatistics, public ::testing::WithParamInterface<int> {};

TEST_P(CriticalValues, InterpolatedInTheTable) {
    const int n = GetParam();
    double c5 = 0.0, c10 = 0.0;
    STA_EVA_CORREL_CRITVAL(n, c5, c10);
    rt::FixedText line(57);
    // I5 plus two fields of 1X,E25.17 fill 5 + 2 * 26 = 57 columns, the width of line.
    rt::write_internal(line, "(I5,2(1X,E25.17))", n, c5, c10);
    std::istringstream reference(section("critval"));
    std::string want, row;
    // The last reference row whose first five columns parse to n wins; with no match want stays
    // empty and the comparison fails.
    while (std::getline(reference, row))
        if (std::stoi(row.substr(0, 5)) == n) want = row;
    EXPECT_EQ(std::string(line.view()), want);
}

INSTANTIATE_TEST_SUITE_P(Counts, CriticalValues, ::testing::Values(20, 35, 36, 60, 100, 200, 201, 300));

TEST_F(ResidualStatistics, CriticalValuesAtTheTableRows) {
    double c5 = 0.0, c10 = 0.0;
    STA_EVA_CORREL_CRITVAL(60, c5, c10);
    // The tolerance covers single-precision table values widened to double.
    EXPECT_NEAR(c5, 0.9625, 1e-7);
    EXPECT_NEAR(c10, 0.9675, 1e-7);
    STA_EVA_CORREL_CRITVAL(131, c5, c10);
    // At 131 the results equal float constants exactly, so the table's values come back without
    // interpolation.
    EXPECT_EQ(c5, static_cast<double>(0.980f));
    EXPECT_EQ(c10, static_cast<double>(0.983f));
}

class CorrelationComments : public ResidualListings, public ::testing::WithParamInterface<int> {};

TEST_P(CorrelationComments, ForTheNumberOfObservationsAndPriors) {
    const int n = GetParam();
    // n - 4 observations and 4 priors total n, the number the reference section is named after.
    STA_EVA_CORREL_WRITE(kListing, n - 4, 4);
    EXPECT_EQ(listing(), section("correl_" + std::to_string(n)));
}

INSTANTIATE_TEST_SUITE_P(Counts, CorrelationComments, ::testing::Values(34, 100, 201));

// Four observations whose used dependents' groups give the plot symbols 7, 3, 3 and 1, and two
// priors; equal weighted residuals among them.
struct OrderCase {
    std::vector<rt::FixedText> obsnames = {rt::FixedText(20, "head_well_1"), rt::FixedText(20, "flow_gage_22"),
                                           rt::FixedText(20, "h3"), rt::FixedText(20, "conc_7")};
    std::vector<rt::FixedText> prinames = {rt::FixedText(20, "prior_k1"), rt::FixedText(20, "prior_sum")};
    std::vector<double> obswr = {0.5, -1.25, 0.5, 2.0};
    std::vector<double> priwr = {-1.25, 0.0};
    std::vector<int> priplot = {5, 6};
    OrderCase() {
        // Groups are given in observation order: head_well_1 is in flows (7), the next two in
        // heads (3), and conc_7 in a group not listed.
        library_testing::set_dependent_groups({{"heads", 3}, {"flows", 7}}, {},
                                              {"flows", "heads", "heads", "elsewhere"});
    }
};

TEST_F(ResidualStatistics, OrderStatisticsPutTheLastOfEqualResidualsFirst) {
    const OrderCase c;
    // The -9 fill shows any entry left unwritten; res holds six residuals, then their six plot
    // symbols.
    std::vector<double> res(12, -9.0), ordstat(6, -9.0);
    std::vector<rt::FixedText> names(6, rt::FixedText(20));
    STA_EVA_ORDERSTAT(2, 4, c.obsnames, c.priplot, c.prinames, c.obswr, c.priwr, res, ordstat, names);
    // Ties keep the later entry first: prior_k1 before flow_gage_22 at -1.25, h3 before
    // head_well_1 at 0.5.
    const std::vector<std::string> order = {"prior_k1", "flow_gage_22", "prior_sum", "h3", "head_well_1", "conc_7"};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(names[i], order[i]) << i;
    EXPECT_EQ(std::vector<double>(res.begin(), res.begin() + 6),
              (std::vector<double>{-1.25, -1.25, 0.0, 0.5, 0.5, 2.0}));
    EXPECT_EQ(std::vector<double>(res.begin() + 6, res.end()), (std::vector<double>{5, 3, 6, 3, 7, 1}));
    // Probabilities 1/12, 3/12, ...: symmetric about 0.
    for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(ordstat[j], -ordstat[5 - j], 1e-12) << j;
    // The second order statistic has probability (2 * 2 - 1) / 12 = 0.25, so it must equal the
    // inverse lookup of 0.25 exactly.
    double u = 0.25;
    double z = 0.0;
    STA_EVA_PROB_NORM_DISTRB(z, u, -1);
    EXPECT_EQ(ordstat[1], z);
}

TEST_F(ResidualListings, NormalScoresFileMatchesTheReferenceAndReadsBack) {
    const OrderCase c;
    STA_UEV_DX_WRITE_NM(2, 4, c.obsnames, "fn", c.priplot, c.prinames, c.obswr, c.priwr);
    EXPECT_EQ(rt::testing::read_file("fn._nm"), section("nm"));
    // The check requires that no unit stays registered for _nm once the file is written.
    EXPECT_EQ(UTL_DX_GETUNIT("_nm"), 0);

    // Read back free-form: residual, normal score, plot symbol, name.
    rt::OpenSpec spec;
    spec.file = "fn._nm";
    spec.status = rt::OpenStatus::Old;
    ASSERT_EQ(rt::open(40, spec), 0);
    // A read with no items passes over the first record.
    rt::read_list(40);
    std::vector<double> res(12), ordstat(6);
    std::vector<rt::FixedText> names(6, rt::FixedText(20));
    STA_EVA_ORDERSTAT(2, 4, c.obsnames, c.priplot, c.prinames, c.obswr, c.priwr, res, ordstat, names);
    for (std::size_t i = 0; i < 6; ++i) {
        double value = 0.0, score = 0.0;
        int symbol = 0;
        rt::FixedText name(20);
        rt::read_list(40, value, score, symbol, name);
        EXPECT_EQ(value, res[i]);
        // Residuals and symbols read back exactly, while scores match only to 5e-6, so the file
        // holds the scores rounded.
        EXPECT_NEAR(score, ordstat[i], 5e-6);
        EXPECT_EQ(symbol, static_cast<int>(res[6 + i]));
        EXPECT_EQ(name, names[i]);
    }
    rt::close(40);
}

TEST_F(ResidualListings, NormalScoresFileThatCannotBeOpenedStops) {
    const OrderCase c;
    EXPECT_EQ(stop_status([&] {
                  STA_UEV_DX_WRITE_NM(2, 4, c.obsnames, "missing/fn", c.priplot, c.prinames, c.obswr, c.priwr);
              }),
              rt::EXIT_ERROR);
    // The message names the path with the _nm extension appended to the root.
    EXPECT_EQ(screen, " Error encountered in STA_UEV_DX_WRITE_NM: Unable to open file missing/fn._nm\n");
}

// Five observations (the second omitted, the third and fifth nondetect, the fourth and fifth
// with full weights) and two priors (the second flagged nondetect, with full weights).
class FitTable : public ResidualListings {
protected:
    void SetUp() override {
        ResidualListings::SetUp();
        library_testing::set_dependent_groups({{"heads", 3}, {"flows", 7}, {"conc", 9}}, {},
                                              {"heads", "flows", "heads", "conc", "conc"});
        DEP.DEP_NOBS = 5;
        DEP.DEP_NOBSUSED = 4;
        DEP.DEP_NDVALUE = {0.0, 0.0, 7.5, 0.0, 1.0e-7};
        // Diagonal square-root weights; the omitted second observation and the zero-weighted last
        // two still need entries.
        UTL_VEC2CDMATRIX_D(5, std::vector<double>{2.0, 1.0, 0.5, 0.0, 0.0}, sqrtwtobs);
        UTL_VEC2CDMATRIX_D(2, std::vector<double>{4.0, 0.0}, sqrtwtpri);
        // STA_INI_STATS resets the accumulators: sumwr to 0 and nruns to 1, as the first test
        // checks.
        STA_INI_STATS(sumwr, npos, nneg, nruns, sswrobs, sswrall);
    }

    void fit(bool table, bool stats, bool sswr, bool nondetect) {
        using D = std::vector<double>;
        using I = std::vector<int>;
        // kept receives the weighted residuals of the kept observations and priors, followed by
        // their plot symbols; six residuals fill all twelve entries.
        STA_UEV_FIT(kListing, 7, table, stats, sswr, nondetect, names, D{12.25, 0.0, 3.0, 1.0e5, 2.0e-7},
                    D{12.5, -0.375, 1.0e-3, 99999.5, 1.5e-7}, D{-0.25, 0.375, 2.999, 0.5, 5.0e-8},
                    D{-0.5, 0.0, 1.4995, 0.75, -3.25e-3}, I{1, -1, 1, 1, 1}, I{0, 0, 0, 1, 1}, sqrtwtobs, prinames,
                    D{2.0, 0.1}, D{2.5, 0.0}, D{-0.5, 0.1}, D{-2.0, 0.2}, I{5, 6}, I{0, 1}, I{0, 1}, sqrtwtpri, kept,
                    sumwr, npos, nneg, nruns, sswrobs, sswrall);
    }

    std::vector<rt::FixedText> names = {rt::FixedText(20, "head_well_1"), rt::FixedText(20, "flow_gage_22"),
                                        rt::FixedText(20, "h3"), rt::FixedText(20, "conc_7"),
                                        rt::FixedText(20, "conc_8")};
    std::vector<rt::FixedText> prinames = {rt::FixedText(20, "prior_k1"), rt::FixedText(20, "prior_sum")};
    CDMATRIX sqrtwtobs, sqrtwtpri;
    // The -9 and -1 starts show which outputs the routines set.
    std::vector<double> kept = std::vector<double>(12, -9.0);
    double sumwr = -1.0, sswrobs = -1.0, sswrall = -1.0;
    int npos = -1, nneg = -1, nruns = -1;
};

TEST_F(FitTable, RowsStatisticsAndSumsOfSquares) {
    EXPECT_EQ(nruns, 1);
    EXPECT_EQ(sumwr, 0.0);
    fit(true, true, true, false);
    EXPECT_EQ(listing(), section("fit"));
    // The second observation, marked -1, is dropped; its neighbours keep their symbols 3, 3, 9, 9,
    // and the priors add 5 and 6.
    EXPECT_EQ(kept, (std::vector<double>{-0.5, 1.4995, 0.75, -3.25e-3, -2.0, 0.2, 3, 3, 9, 9, 5, 6}));
    EXPECT_EQ(npos, 3);
    EXPECT_EQ(nneg, 3);
    // Signs -, +, +, -, -, + form the runs (-)(++)(--)(+): four runs, three of each sign.
    EXPECT_EQ(nruns, 4);
    // The priors add (-2.0)^2 + 0.2^2 to the observations' sum of squares.
    EXPECT_EQ(sswrall, sswrobs + 4.0 + 0.2 * 0.2);
}

TEST_F(FitTable, SecondCallWithTheNondetectFormsRunsOnTheAccumulators) {
    // With every output flag false, the call only adds to the accumulators.
    fit(false, false, false, false);
    EXPECT_EQ(listing(), "");
    const double first_sum = sumwr;
    fit(true, true, true, true);
    EXPECT_EQ(listing(), section("fit_nondetect"));
    // The accumulators carry over between calls, so the same residuals give twice the first sum.
    EXPECT_EQ(sumwr, 2 * first_sum);
    EXPECT_EQ(npos, 6);
    EXPECT_EQ(nneg, 6);
    EXPECT_EQ(nruns, 7);
}

TEST_F(FitTable, MoreKeptResidualsThanTheOutputHoldsIsAProgrammingError) {
    DEP.DEP_NOBSUSED = 3;
    // Ten entries hold fewer than the twelve that six kept residuals and their symbols fill, so
    // the call must end in the error stop.
    kept.resize(10);
    EXPECT_EQ(stop_status([&] { fit(false, false, false, false); }), rt::EXIT_ERROR);
    EXPECT_NE(screen.find("More residuals are kept"), std::string::npos) << screen;
}

}  // namespace residual_statistics_test
