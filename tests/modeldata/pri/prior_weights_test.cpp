// The prior weights, the move of items on log-transformed parameters to natural-log space
// and the printed tables.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "matrices/cdm_build.h"
#include "modeldata/pri/prior_testing.h"

namespace prior_weights_test {

using namespace prior_testing;

// The square of ln(10). A base-10-log item moves to natural-log space by ln(x) = ln(10) log10(x),
// so its variance grows by this factor and its weight is divided by it.
constexpr double kLn10Squared = 5.301898110478417;
// The echo that read_and_store prints, because it reads with echo on, for a block of three items.
const std::string kEcho3 = "\n Number of linear prior-information equations =    3\n";
// The lines that PRI_DEF writes between the group table and the item list in the correlated test.
const std::string kNaturalLogRecords =
    "  \n  \n PRIOR INFORMATION\n  (TRANSFORMED PARAMETERS AND WEIGHTS ARE REPORTED IN NATURAL LOG SPACE)\n";

// Entries of the weight matrix and its square root by row and column, counted from 1 as the calls
// below use them.
double weight(int i, int j) { return UTL_GETVAL_CDM(PRIOR.PRI_WEIGHT, i, j); }
double sqrt_weight(int i, int j) { return UTL_GETVAL_CDM(PRIOR.PRI_SQRTWEIGHT, i, j); }

// c1 and c2 share group corr, so their weights come from the 2 by 2 matrix covc and not from their
// statistics. c3 names no group and is weighted by its own variance, 0.25. Group spare has no
// members.
const char* const kCorrelatedBlocks =
    "BEGIN PRIOR_INFORMATION_GROUPS KEYWORDS\n"
    "  GROUPNAME=corr COVMATRIX=covc\n"
    "  GROUPNAME=spare PLOTSYMBOL=2 WTMULTIPLIER=0.5e-3\n"
    "END PRIOR_INFORMATION_GROUPS\n"
    "BEGIN LINEAR_PRIOR_INFORMATION KEYWORDS\n"
    "  PRIORNAME=c1 EQUATION=k1 PRIORINFOVALUE=1 STATISTIC=1 STATFLAG=VAR GROUPNAME=corr\n"
    "  PRIORNAME=c2 EQUATION=rch PRIORINFOVALUE=2 STATISTIC=1 STATFLAG=VAR GROUPNAME=corr\n"
    "  PRIORNAME=c3 EQUATION=\"k1-rch\" PRIORINFOVALUE=3 STATISTIC=0.25 STATFLAG=VAR\n"
    "END LINEAR_PRIOR_INFORMATION\n";

using PriorWeights = PriorTest;

TEST_F(PriorWeights, DiagonalWeightsAndTheLogTransform) {
    VERBOSE = 2;
    const int npri = read_and_store(kGroupedBlocks);
    install_and_process(npri);
    EXPECT_DOUBLE_EQ(lndet, std::log(0.125) + std::log(0.25) + std::log(0.5e-8));
    EXPECT_EQ(weight(1, 1), 8.0);
    EXPECT_EQ(weight(2, 2), 4.0);
    EXPECT_EQ(sqrt_weight(2, 2), 2.0);
    // The weighted values are the square root of each diagonal weight times the item's value.
    EXPECT_EQ(PRIOR.PRI_WTDVALUE, (std::vector<double>{std::sqrt(8.0) * 3.5, 2.0 * 100.0, std::sqrt(2.0e8) * 0.001}));
    EXPECT_EQ(PRIOR.PRI_GRPMEMBERS[0], texts(30, {"pk1", "prch"}));
    EXPECT_EQ(PRIOR.PRI_GRPMEMBERS[1], texts(30, {"pk2"}));
    // A group that no item names keeps an empty member list.
    EXPECT_TRUE(PRIOR.PRI_GRPMEMBERS[2].empty());
    EXPECT_EQ(PRIOR.PRI_WEIGHT.NAME, "Prior Weight");

    // PRI_DEF moves only pk2, the item on the log-transformed k2. Its value becomes ln(100), and
    // its weight and square root are divided by ln(10)^2 and ln(10). The weights of the other
    // items stay as they were.
    define(npri);
    EXPECT_EQ(listing(), kEcho3 + golden("def_listing"));
    EXPECT_EQ(PRIOR.PRI_ISLOG, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(PRIOR.PRI_PRIORVALUE, (std::vector<double>{3.5, std::log(100.0), 0.001}));
    EXPECT_EQ(weight(1, 1), 8.0);
    EXPECT_EQ(weight(2, 2), 4.0 / kLn10Squared);
    EXPECT_EQ(sqrt_weight(2, 2), 2.0 / kLn10);
    EXPECT_EQ(weight(3, 3), 2.0e8);
    // The coefficient of the log-transformed parameter is replaced in COEF only.
    EXPECT_EQ(coef, (std::vector<double>{1, 0, 2, 0, kLnCoef, 0, 0, 0, 1}));
    EXPECT_EQ(PRIOR.PRI_COEF, (std::vector<double>{1, 0, 2, 0, 1, 0, 0, 0, 1}));
}

// A PRI_DEF call whose flag already says defined must leave the listing, weights, values and COEF
// as they were.
TEST_F(PriorWeights, SecondDefinitionChangesNothing) {
    VERBOSE = 2;
    const int npri = run_to_def(kGroupedBlocks);
    const std::string before = listing();
    const std::vector<double> w = full(PRIOR.PRI_WEIGHT), s = full(PRIOR.PRI_SQRTWEIGHT);
    const std::vector<double> values = PRIOR.PRI_PRIORVALUE, kept = coef;
    bool defined = true;
    PRI_DEF(kListing, 1, npri, par.npe(), par.ipar, par.ln, par.names, kLnCoef, coef, defined);
    EXPECT_TRUE(defined);
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(full(PRIOR.PRI_WEIGHT), w);
    EXPECT_EQ(full(PRIOR.PRI_SQRTWEIGHT), s);
    EXPECT_EQ(PRIOR.PRI_PRIORVALUE, values);
    EXPECT_EQ(coef, kept);
}

// covc = [[4,1],[1,2]] has determinant 7 and inverse [[2,-1],[-1,4]]/7. c3 adds weight 1/0.25 = 4.
// So lndet = ln 7 + ln 0.25.
TEST_F(PriorWeights, CorrelatedPriorsThroughTheSymmetricDecomposition) {
    VERBOSE = 2;
    const int npri = read_and_store(kCorrelatedBlocks);
    install_and_process(npri, {matrix("covc", 2, {4.0, 1.0, 1.0, 2.0})});
    EXPECT_NEAR(lndet, std::log(7.0) + std::log(0.25), 1e-14);
    const std::vector<double> expected = {2.0 / 7, -1.0 / 7, 0, -1.0 / 7, 4.0 / 7, 0, 0, 0, 4.0};
    const std::vector<double> w = full(PRIOR.PRI_WEIGHT), s = full(PRIOR.PRI_SQRTWEIGHT);
    for (std::size_t k = 0; k < 9; ++k) {
        EXPECT_NEAR(w[k], expected[k], 1e-14) << k;
        // The arrays are column-major, with r the row and c the column of entry k. The inner sum
        // forms S times S, so the square root is checked as a symmetric factor whose square is the
        // weight matrix.
        const std::size_t r = k % 3, c = k / 3;
        double ss = 0.0;
        for (std::size_t m = 0; m < 3; ++m) ss += s[r + 3 * m] * s[m + 3 * c];
        EXPECT_NEAR(ss, expected[k], 1e-14) << k;
    }
    EXPECT_EQ(PRIOR.PRI_SQRTWEIGHT.NAME, "SQRT Prior W");

    define(npri);
    EXPECT_EQ(listing(), kEcho3 + golden("correlated_groups") + kNaturalLogRecords + golden("correlated_list"));
    EXPECT_EQ(PRIOR.PRI_GRPMEMBERS[0], texts(30, {"c1", "c2"}));
}

// Group b holds the only item. Its weight is 1/0.5 = 2 from covb, not 1/9 from its statistic.
TEST_F(PriorWeights, EachGroupTakesTheCovarianceMatrixOfItsOwnBlockEntry) {
    // More groups than items: the correlated item is in the second group of three.
    VERBOSE = 2;
    const int npri = read_and_store(
        "BEGIN PRIOR_INFORMATION_GROUPS KEYWORDS\n"
        "  GROUPNAME=a\n  GROUPNAME=b COVMATRIX=covb\n  GROUPNAME=c\n"
        "END PRIOR_INFORMATION_GROUPS\n"
        "BEGIN LINEAR_PRIOR_INFORMATION KEYWORDS\n"
        "  PRIORNAME=x1 EQUATION=k1 PRIORINFOVALUE=1 STATISTIC=9 STATFLAG=VAR GROUPNAME=b\n"
        "END LINEAR_PRIOR_INFORMATION\n");
    install_and_process(npri, {matrix("covb", 1, {0.5})});
    EXPECT_EQ(weight(1, 1), 2.0);
    PRI_WRITE_GROUPS(kListing);
    const std::string out = listing();
    // In the group table, b lists one member and its matrix. c lists none, with default plot
    // symbol 1 and multiplier 1.00.
    EXPECT_NE(out.find(" b                   1  YES        1    1.00      covb        \n"), std::string::npos) << out;
    EXPECT_NE(out.find(" c                   0  YES        1    1.00                  \n"), std::string::npos) << out;
}

// With notlog10 set, an SD of 10 is read as a native-space deviation. The code then searches for
// the base-10-log variance q whose lognormal deviation matches it, for the values 100 and 1.
TEST_F(PriorWeights, StatisticsInNativeSpaceIterateToTheLog10Variance) {
    VERBOSE = 3;
    const std::vector<bool> notlog10 = {true, true};
    const int npri = run_to_def(
        "BEGIN LINEAR_PRIOR_INFORMATION KEYWORDS\n"
        "  PRIORNAME=p100 EQUATION=\"log10(k2)\" PRIORINFOVALUE=100 STATISTIC=10 STATFLAG=SD\n"
        "  PRIORNAME=p1 EQUATION=\"log10(k2)\" PRIORINFOVALUE=1 STATISTIC=10 STATFLAG=SD\n"
        "END LINEAR_PRIOR_INFORMATION\n",
        {}, &notlog10);
    ASSERT_EQ(npri, 2);
    const std::string out = listing();
    const std::string head = "\n Number of linear prior-information equations =    2\n" + golden("notlog10_listing");
    EXPECT_EQ(out.substr(0, head.size()), head);
    // At VERBOSE 3 the weight matrix follows the golden text at once.
    EXPECT_EQ(out.substr(head.size(), 16), "\nWeight matrix:\n");
    EXPECT_NE(out.find("\nSquare-root of the weight matrix:\n"), std::string::npos);

    // The base-10-log variance q reproduces the native standard deviation within 5 per cent.
    for (int i = 1; i <= 2; ++i) {
        SCOPED_TRACE(i);
        const double v = i == 1 ? 100.0 : 1.0;
        // The weight lies in natural-log space, so q = 1/(w ln(10)^2). The native SD is
        // sqrt(10^(2L + ln10 q) (10^(ln10 q) - 1)) with L = log10(v).
        const double q = 1.0 / (weight(i, i) * kLn10Squared);
        const double L = std::log10(v);
        const double native_sd = std::sqrt(std::pow(10.0, 2 * L + kLn10 * q) * (std::pow(10.0, kLn10 * q) - 1.0));
        EXPECT_LT(std::fabs(native_sd - 10.0) / 10.0, 0.05);
        EXPECT_DOUBLE_EQ(sqrt_weight(i, i), std::sqrt(1.0 / q) / kLn10);
    }
}

// A value so small that the square of its power of ten underflows (and with it every native
// variance the iteration tries): it runs out of steps before it comes within 5 per cent. The
// last value is used, and the listing says so at every level.
class UnconvergedLog10Variance : public PriorTest, public ::testing::WithParamInterface<int> {};

// Runs at each output level from 0 to 5. The warning goes to the listing only.
TEST_P(UnconvergedLog10Variance, WarnsNamingTheItem) {
    VERBOSE = GetParam();
    const std::vector<bool> notlog10 = {true, true};
    run_to_def(
        "BEGIN LINEAR_PRIOR_INFORMATION KEYWORDS\n"
        "  PRIORNAME=Tiny_value EQUATION=\"log10(k2)\" PRIORINFOVALUE=1e-300 STATISTIC=1e-150 STATFLAG=SD\n"
        "  PRIORNAME=p100 EQUATION=\"log10(k2)\" PRIORINFOVALUE=100 STATISTIC=10 STATFLAG=SD\n"
        "END LINEAR_PRIOR_INFORMATION\n",
        {}, &notlog10);
    const std::string warning =
        "\n WARNING: The log10 variance of prior-information equation \"Tiny_value\" did not\n"
        " converge in 1001 iterations; its last value is used\n";
    const std::string out = listing();
    const std::size_t at = out.find(warning);
    ASSERT_NE(at, std::string::npos) << out;
    // The warning appears only once: p100 converges and adds none.
    EXPECT_EQ(out.find("did not\n", at + warning.size()), std::string::npos) << out;
    EXPECT_EQ(screen, "");
    // The last value stands: the native standard deviation it gives, relative to the value,
    // is far from 1e150 (the base-10 logarithms of the two compared).
    const double y = kLn10 * (1.0 / (weight(1, 1) * kLn10Squared));
    EXPECT_GT((y + std::log10(std::pow(10.0, y) - 1.0)) / 2.0, 151.0);
}

INSTANTIATE_TEST_SUITE_P(Levels, UnconvergedLog10Variance, ::testing::Range(0, 6),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Test names become Verbose0 to Verbose5.
                             return "Verbose" + std::to_string(info.param);
                         });

// A native standard deviation far below the value: the log10 variance q is about
// (sd / v)^2 / ln(10)^2, where 10^q - 1 and the difference of the two logarithms of the start
// value lose their digits to the 1 and to each other. The iteration comes within 5 per cent
// at once, with no warning, and the weight is 1 / q.
struct TightCase {
    const char* name;
    double value;
    double sd;
};

// Makes gtest print a case by its name.
void PrintTo(const TightCase& c, std::ostream* os) { *os << c.name; }

class TightLog10Variance : public PriorTest, public ::testing::WithParamInterface<TightCase> {};

TEST_P(TightLog10Variance, ConvergesWithinFivePerCent) {
    const TightCase& c = GetParam();
    VERBOSE = 3;
    const std::vector<bool> notlog10 = {true};
    // %.17g writes enough digits that each double reads back unchanged. The line stays well under
    // 200 characters.
    char item[200];
    std::snprintf(item, sizeof item,
                  "  PRIORNAME=tight EQUATION=\"log10(k2)\" PRIORINFOVALUE=%.17g STATISTIC=%.17g STATFLAG=SD\n",
                  c.value, c.sd);
    run_to_def("BEGIN LINEAR_PRIOR_INFORMATION KEYWORDS\n" + std::string(item) + "END LINEAR_PRIOR_INFORMATION\n", {},
               &notlog10);
    const std::string out = listing();
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    // The iteration table at VERBOSE 3 shows item 1 done after one step.
    EXPECT_NE(out.find("    Prior#          #Iter to estimate LOG10Var\n               1           1\n"),
              std::string::npos)
        << out;
    // The native standard deviation that q gives, relative to the value, in long double:
    // sqrt(10^y (10^y - 1)) with y = ln(10) q.
    const long double q = 1.0L / (static_cast<long double>(weight(1, 1)) * kLn10Squared);
    // y uses the same rounded ln(10) as kLn10. expm1 keeps the digits of 10^y - 1 = exp(y ln10) -
    // 1, which a plain subtraction from 1 would lose for a tiny y.
    const long double y = 2.30258509299405L * q;
    const long double relative_sd = std::sqrt(std::pow(10.0L, y) * std::expm1(y * 2.302585092994045684L));
    EXPECT_LT(std::fabs(relative_sd * c.value / c.sd - 1.0L), 0.05L) << static_cast<double>(q);
}

// Relative deviations run from 1e-12 down to 1e-150. In the last case q is about 1e-300 / ln(10)^2
// and the weight is about 1e300, which is still within double range.
INSTANTIATE_TEST_SUITE_P(Priors, TightLog10Variance,
                         ::testing::Values(TightCase{"TenDigitsBelow", 100.0, 1e-10},
                                           TightCase{"WhereTheTwoLogarithmsAgree", 100.0, 1e-15},
                                           TightCase{"FarBelowASmallValue", 1e-20, 1e-40},
                                           TightCase{"Below1e150", 1e10, 1e-140}),
                         [](const auto& info) { return std::string(info.param.name); });

// A standard deviation so far below the value that the log10 variance underflows: the weight
// would be beyond the range of a double, and the run stops naming the item.
TEST_F(PriorWeights, Log10VarianceThatUnderflowsStops) {
    // The relative deviation is 1e-160. q would be about 1e-320 / ln(10)^2 and the weight about
    // 1e320, beyond the largest double, about 1.8e308.
    VERBOSE = 3;
    const std::vector<bool> notlog10 = {true};
    const std::string blocks =
        "BEGIN LINEAR_PRIOR_INFORMATION KEYWORDS\n"
        "  PRIORNAME=Tiny_sd EQUATION=\"log10(k2)\" PRIORINFOVALUE=1e10 STATISTIC=1e-150 STATFLAG=SD\n"
        "END LINEAR_PRIOR_INFORMATION\n";
    // The stop ends with status 1 inside the definition. Its message is the last text in the
    // listing, and the screen names the item too.
    EXPECT_EQ(stop_status([&] { run_to_def(blocks, {}, &notlog10); }), 1);
    const std::string message =
        "\n Error:  The weight of prior-information item \"Tiny_sd\" in log10 space is out \n"
        "   of range: its standard deviation is too small beside its value\n\n";
    const std::string out = listing();
    ASSERT_GE(out.size(), message.size()) << out;
    EXPECT_EQ(out.substr(out.size() - message.size()), message) << out;
    EXPECT_NE(screen.find("Tiny_sd"), std::string::npos) << screen;
}

// Without notlog10 the SD of 10 is taken as base-10-log. The variance is 100, so the log10 weight
// is 0.01, divided by ln(10)^2 on the move to natural logs.
TEST_F(PriorWeights, WithoutNotlog10TheStatisticIsTakenAsBase10Log) {
    VERBOSE = 3;
    const std::vector<bool> notlog10 = {false};
    run_to_def(
        "BEGIN LINEAR_PRIOR_INFORMATION KEYWORDS\n"
        "  PRIORNAME=p100 EQUATION=\"log10(k2)\" PRIORINFOVALUE=100 STATISTIC=10 STATFLAG=SD\n"
        "END LINEAR_PRIOR_INFORMATION\n",
        {}, &notlog10);
    EXPECT_EQ(weight(1, 1), 0.01 / kLn10Squared);
    EXPECT_EQ(sqrt_weight(1, 1), 0.1 / kLn10);
    EXPECT_EQ(listing().find("NOT IN LOG10 SPACE"), std::string::npos);
}

class NonPositiveLogValue : public PriorTest, public ::testing::WithParamInterface<const char*> {};

// The test runs with values 0 and -1.5. The first item is native and passes, and the stop comes
// only in PRI_DEF, when the log of Neg_K2's value is needed.
TEST_P(NonPositiveLogValue, StopsNamingTheItem) {
    VERBOSE = 2;
    const int npri = read_and_store(std::string("BEGIN LINEAR_PRIOR_INFORMATION KEYWORDS\n"
                                                "  PRIORNAME=ok EQUATION=k1 PRIORINFOVALUE=1 STATISTIC=1 STATFLAG=SD\n"
                                                "  PRIORNAME=Neg_K2 EQUATION=\"log10(k2)\" PRIORINFOVALUE=") +
                                    GetParam() + " STATISTIC=1 STATFLAG=SD\nEND LINEAR_PRIOR_INFORMATION\n");
    install_and_process(npri);
    EXPECT_EQ(stop_status([&] { define(npri); }), 1);
    const std::string message =
        "\n Error:  The value of prior-information item \"Neg_K2\" is zero or negative, \n"
        "   but its equation cites a log-transformed parameter: the value has no \n"
        "   logarithm\n\n";
    const std::string out = listing();
    ASSERT_GE(out.size(), message.size());
    EXPECT_EQ(out.substr(out.size() - message.size()), message) << out;
}

INSTANTIATE_TEST_SUITE_P(Values, NonPositiveLogValue, ::testing::Values("0", "-1.5"));

// The weights and their square root before and after the definition, for a correlated pair
// whose first item is on the log-transformed parameter and whose second has EQUATION.
struct BeforeAndAfter {
    // Column-major 2 by 2 arrays: w and s before PRI_DEF, w2 and s2 after.
    std::vector<double> w, s, w2, s2;
};

class CorrelatedPair : public PriorTest {
protected:
    BeforeAndAfter define_pair(const std::string& equation) {
        VERBOSE = 2;
        const int npri = read_and_store(
            "BEGIN PRIOR_INFORMATION_GROUPS KEYWORDS\n"
            "  GROUPNAME=corr COVMATRIX=covc\n"
            "END PRIOR_INFORMATION_GROUPS\n"
            "BEGIN LINEAR_PRIOR_INFORMATION KEYWORDS\n"
            "  PRIORNAME=lg EQUATION=\"log10(k2)\" PRIORINFOVALUE=10 STATISTIC=1 STATFLAG=VAR GROUPNAME=corr\n"
            "  PRIORNAME=second EQUATION=\"" +
            equation +
            "\" PRIORINFOVALUE=5 STATISTIC=1 STATFLAG=VAR GROUPNAME=corr\n"
            "END LINEAR_PRIOR_INFORMATION\n");
        install_and_process(npri, {matrix("covc", 2, {4.0, 1.0, 1.0, 2.0})});
        BeforeAndAfter m{full(PRIOR.PRI_WEIGHT), full(PRIOR.PRI_SQRTWEIGHT), {}, {}};
        define(npri);
        m.w2 = full(PRIOR.PRI_WEIGHT);
        m.s2 = full(PRIOR.PRI_SQRTWEIGHT);
        return m;
    }
};

TEST_F(CorrelatedPair, MixedGroupKeepsTheWeightsSymmetric) {
    // Only the first item is on a log-transformed parameter. So W2 = D W D with D = diag(1/ln10,
    // 1): the shared entry is divided by ln10 once and the second diagonal entry is unchanged.
    const auto [w, s, w2, s2] = define_pair("rch");
    EXPECT_EQ(w2[0], w[0] / kLn10Squared);
    EXPECT_EQ(w2[1], w[1] / kLn10);
    EXPECT_EQ(w2[2], w[2] / kLn10);
    EXPECT_EQ(w2[1], w2[2]);
    EXPECT_EQ(w2[3], w[3]);
    // The square root scaled by columns: still the factor of the weights.
    EXPECT_EQ(s2[0], s[0] / kLn10);
    EXPECT_EQ(s2[1], s[1] / kLn10);
    EXPECT_EQ(s2[2], s[2]);
    EXPECT_EQ(s2[3], s[3]);
    for (std::size_t r = 0; r < 2; ++r)
        for (std::size_t c = 0; c < 2; ++c)
            EXPECT_NEAR(s2[0 + 2 * r] * s2[0 + 2 * c] + s2[1 + 2 * r] * s2[1 + 2 * c], w2[r + 2 * c], 1e-14);
}

TEST_F(CorrelatedPair, AllLogGroupScalesWholeRows) {
    // With both items on k2, D = I/ln10, and whole matrices scale by ln10^2 and ln10.
    const auto [w, s, w2, s2] = define_pair("2*log10(k2)");
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(w2[k], w[k] / kLn10Squared) << k;
        EXPECT_EQ(s2[k], s[k] / kLn10) << k;
    }
}

// [[1,2],[2,1]] has determinant -3. The log determinant fails, and install_and_process stops
// before PRI_DEF.
TEST_F(PriorWeights, IndefiniteCovarianceMatrixStops) {
    const int npri = read_and_store(kCorrelatedBlocks);
    EXPECT_EQ(stop_status([&] { install_and_process(npri, {matrix("covc", 2, {1.0, 2.0, 2.0, 1.0})}); }), 1);
    EXPECT_EQ(listing(), kEcho3 +
                             "\n Error:  ERROR: Failed in calculation of log determinant of \n"
                             "   variance-covariance matrix for prior information; matrix may not be \n"
                             "   invertible\n\n");
}

TEST_F(PriorWeights, MemberCountMismatchIsAProgrammerError) {
    const int npri = read_and_store(kGroupedBlocks);
    // Group logs, the second group, has one member, pk2, so the recount K = 1 disagrees with the
    // forced 4.
    PRIOR.NUMINPRIGROUP[1] = 4;
    EXPECT_EQ(stop_status([&] { install_and_process(npri); }), 1);
    EXPECT_NE(listing().find(" Programmer error: In PRI_INI_PROCESS, K (      1) does not equal NUMINPRIGROUP (      "
                             "4) for group: logs        \n"),
              std::string::npos)
        << listing();
}

struct VerboseCase {
    int verbose;
    // Printed by PRI_DEF from VERBOSE 3.
    bool weights;       // the weight matrices with the prior names
    // Printed only from VERBOSE 4.
    bool coefficients;  // the coefficient matrix and the unlabelled weight matrix
};

class DefinitionPrints : public PriorTest, public ::testing::WithParamInterface<VerboseCase> {};

TEST_P(DefinitionPrints, ByOutputLevel) {
    VERBOSE = GetParam().verbose;
    run_to_def(kGroupedBlocks);
    const std::string out = listing();
    EXPECT_EQ(out.find("\nWeight matrix:\n") != std::string::npos, GetParam().weights);
    EXPECT_EQ(out.find("\nSquare-root of the weight matrix:\n") != std::string::npos, GetParam().weights);
    EXPECT_EQ(out.find("\n Prior-information sensitivity matrix:\n") != std::string::npos, GetParam().coefficients);
    EXPECT_EQ(out.find("\n Prior-information weight matrix:\n") != std::string::npos, GetParam().coefficients);
    if (GetParam().coefficients) {
        EXPECT_NE(out.find(" k2 "), std::string::npos);  // a coefficient row label
    }
}

// Level 2 prints neither part, 3 the named weight matrices, and 4 also the coefficient and
// unlabelled weight matrices.
INSTANTIATE_TEST_SUITE_P(Levels, DefinitionPrints,
                         ::testing::Values(VerboseCase{2, false, false}, VerboseCase{3, true, false},
                                           VerboseCase{4, true, true}),
                         [](const auto& info) { return "Verbose" + std::to_string(info.param.verbose); });

}  // namespace prior_weights_test
