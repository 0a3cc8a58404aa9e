/*
 * Tests the library's distribution routines through the shared matrix I/O fixture, which captures
 * the listing and the screen. The tests cover the conversion of a statistic to a weight and a
 * variance, the chi-square and Student t tables, and the F table of critical values. The weight
 * tests run one parameterized row per flag and edge case, and each row checks the weight, the
 * variance, the error count and the single listing line. The table tests check exact values at the
 * nodes, interpolation between nodes, clamping beyond the last node, and the stop when degrees of
 * freedom fall below one. The interior of the F table is checked on its own terms by integrating
 * the beta density.
 */
#include "matrices/distributions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "matrices/matrix_io_testing.h"

namespace distributions_test {

using matrix_io_testing::kListing;

using Distributions = matrix_io_testing::MatrixIoTest;

// The weight and variance every rejected row expects, so an error case is told apart from any
// value a valid statistic could produce.
constexpr double kBig = std::numeric_limits<double>::max();

// One row of the weight table: what goes into UTL_STATWEIGHT (flag, statistic, observed value,
// multiplier, log form or not) and the outputs and listing line expected back.
struct WeightCase {
    const char* label;
    const char* statflag;
    double statistic;
    double obsval;
    double wtmult;
    bool log_form;
    double weight;     // expected; kBig after an error
    double variance;   // expected
    // The test treats any non-empty line as an error case and then expects nerr to rise by exactly
    // one.
    const char* line;  // the error line, or "" for none
};

// gtest prints a failing parameter through this operator, so a failure names the row by its label
// instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& os, const WeightCase& c) { return os << c.label; }

class StatWeight : public Distributions, public ::testing::WithParamInterface<WeightCase> {};

TEST_P(StatWeight, WeightVarianceAndErrorLine) {
    const WeightCase& c = GetParam();
    // nerr starts at 3 and both outputs at -1, so every row can see that the call raised the count
    // by exactly one or left it alone, and that it wrote both outputs.
    int nerr = 3;
    double weight = -1.0, variance = -1.0;
    // Only the log-form call passes the trailing true; the other rows use the call form without
    // it.
    if (c.log_form)
        UTL_STATWEIGHT(kListing, "obs_one             ", c.statflag, c.statistic, c.obsval, c.wtmult, nerr, weight,
                       variance, true);
    else
        UTL_STATWEIGHT(kListing, "obs_one             ", c.statflag, c.statistic, c.obsval, c.wtmult, nerr, weight,
                       variance);
    const bool error = *c.line != '\0';
    EXPECT_EQ(nerr, error ? 4 : 3);
    EXPECT_DOUBLE_EQ(weight, c.weight);
    EXPECT_DOUBLE_EQ(variance, c.variance);
    // On success the listing must be empty; on error it must hold the one message line plus its
    // newline, and nothing more.
    EXPECT_EQ(listing(), error ? std::string(c.line) + "\n" : "");
}

// By the formula under it, this is the log-form variance when the coefficient is 1: ln(1 + 1^2) =
// ln 2, divided by the squared constant. The SD, VAR and CV log-form rows with statistic 1 and
// value 1 expect this variance and its reciprocal as the weight.
const double kLn2Log10 = std::log(2.0) / 5.301898110478399;

// The log-form variance ln(1 + c^2) / ln(10)^2 of a small coefficient c, from the series
// x - x^2/2 + x^3/3 of ln(1 + x) in long double.
double small_log_variance(double c) {
    // The series is summed in long double from x = c^2 and never forms 1 + c^2, which would lose x
    // in a double: for c = 2e-8, x = 4e-16 is about the size of one unit of 1 + x.
    const long double x = static_cast<long double>(c) * c;
    return static_cast<double>((x - x * x / 2 + x * x * x / 3) / 5.301898110478399L);
}

// The same of a large c, as 2 ln c (1 + c^-2 is 1 to long double precision).
double large_log_variance(double c) {
    // For c = 1e200, c^2 overflows a double, so the variance is taken as 2 ln c / ln(10)^2 ≈ 2 ×
    // 460.5 / 5.302 ≈ 173.7.
    return static_cast<double>(2 * std::log(static_cast<long double>(c)) / 5.301898110478399L);
}

// Worked rows: CV 0.1 of the value 50 gives an SD of 5 and a variance of 25, and the multiplier 3
// makes the variance 25/3 and the weight 0.12. VAR 4 with multiplier 2 gives variance 2 and weight
// 0.5. WT 2.5 × 2 gives weight 5 and variance 0.2. SQRWT 3 squares to weight 9. In the
// out-of-range rows the square or product leaves the normal double range, for example (1e-170)^2 =
// 1e-340, and 1e-307 is the smallest VAR still accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatWeight,
    ::testing::Values(
        WeightCase{"SdLowerCase", "sd    ", 2.0, 7.0, 1.0, false, 0.25, 4.0, ""},
        WeightCase{"VarMixedCaseWithMultiplier", "Var", 4.0, 7.0, 2.0, false, 0.5, 2.0, ""},
        WeightCase{"SqrWt", "SQRWT", 3.0, 7.0, 1.0, false, 9.0, 1.0 / 9.0, ""},
        WeightCase{"Wt", "WT", 2.5, 7.0, 2.0, false, 5.0, 0.2, ""},
        WeightCase{"CvScalesByTheValue", "CV", 0.1, 50.0, 3.0, false, 0.04 * 3.0, 25.0 / 3.0, ""},
        WeightCase{"SdLogForm", "SD", 1.0, 1.0, 1.0, true, 1.0 / kLn2Log10, kLn2Log10, ""},
        WeightCase{"VarLogForm", "VAR", 1.0, 1.0, 1.0, true, 1.0 / kLn2Log10, kLn2Log10, ""},
        WeightCase{"CvLogForm", "CV", 1.0, 1.0, 1.0, true, 1.0 / kLn2Log10, kLn2Log10, ""},
        WeightCase{"WtZeroGivesInfiniteVariance", "WT", 0.0, 7.0, 1.0, false, 0.0,
                   std::numeric_limits<double>::infinity(), ""},
        WeightCase{"NegativeVarAccepted", "VAR", -4.0, 7.0, 1.0, false, -0.25, -4.0, ""},
        WeightCase{"CvOfAZeroValue", "CV", 0.1, 0.0, 1.0, false, kBig, kBig,
                   " *** Error: STATFLAG cannot be CV for dependent \"obs_one\" because observed value is zero"},
        WeightCase{"CvOfZero", "CV", 0.0, 5.0, 1.0, false, kBig, kBig,
                   " *** Error: STATFLAG cannot be CV for dependent \"obs_one\" because observed value is zero"},
        WeightCase{"SdZero", "SD", 0.0, 5.0, 1.0, false, kBig, kBig, " *** ERROR: Variance = 0.0 for \"obs_one\""},
        WeightCase{"VarZero", "VAR", 0.0, 5.0, 1.0, false, kBig, kBig, " *** ERROR: Variance = 0.0 for \"obs_one\""},
        WeightCase{"BlankFlag", "      ", 1.0, 5.0, 1.0, false, kBig, kBig,
                   " *** ERROR: No STATFLAG entered for \"obs_one\""},
        WeightCase{"UndefinedFlag", "xxxxxx", 1.0, 5.0, 1.0, false, kBig, kBig,
                   " *** ERROR: Invalid STATFLAG \"xxxxxx\" for \"obs_one\""},
        WeightCase{"LongerWord", "CVX", 1.0, 5.0, 1.0, false, kBig, kBig,
                   " *** ERROR: Invalid STATFLAG \"CVX\" for \"obs_one\""},
        WeightCase{"LeadingBlank", " SD", 1.0, 5.0, 1.0, false, kBig, kBig,
                   " *** ERROR: Invalid STATFLAG \" SD\" for \"obs_one\""},
        WeightCase{"Unassigned", "SD", kBig, 5.0, 1.0, false, kBig, kBig,
                   " *** ERROR: Weight not assigned for \"obs_one\""},
        // Weights and variances beyond the range of a double.
        WeightCase{"CvWhoseProductUnderflows", "CV", 1e-200, 1e-200, 1.0, false, kBig, kBig,
                   " *** ERROR: Weight out of range for \"obs_one\""},
        WeightCase{"CvWhoseProductOverflows", "CV", 1e200, 1e200, 1.0, false, kBig, kBig,
                   " *** ERROR: Weight out of range for \"obs_one\""},
        WeightCase{"SdWhoseSquareUnderflows", "SD", 1e-170, 5.0, 1.0, false, kBig, kBig,
                   " *** ERROR: Weight out of range for \"obs_one\""},
        WeightCase{"SubnormalVar", "VAR", 1e-310, 5.0, 1.0, false, kBig, kBig,
                   " *** ERROR: Weight out of range for \"obs_one\""},
        WeightCase{"SqrWtWhoseSquareOverflows", "SQRWT", 1e200, 5.0, 1.0, false, kBig, kBig,
                   " *** ERROR: Weight out of range for \"obs_one\""},
        WeightCase{"SqrWtWhoseSquareUnderflows", "SQRWT", 1e-200, 5.0, 1.0, false, kBig, kBig,
                   " *** ERROR: Weight out of range for \"obs_one\""},
        WeightCase{"SmallestNormalVar", "VAR", 1e-307, 5.0, 1.0, false, 1e307, 1e-307, ""},
        // The log form needs the observed value as the divisor of a coefficient of variation.
        WeightCase{"SdLogFormOfAZeroValue", "SD", 1.0, 0.0, 1.0, true, kBig, kBig,
                   " *** Error: STATFLAG cannot be SD in log form for dependent \"obs_one\" because observed value "
                   "is zero"},
        WeightCase{"VarLogFormOfAZeroValue", "VAR", 1.0, 0.0, 1.0, true, kBig, kBig,
                   " *** Error: STATFLAG cannot be VAR in log form for dependent \"obs_one\" because observed value "
                   "is zero"},
        WeightCase{"CvLogFormOfAZeroValue", "CV", 1.0, 0.0, 1.0, true, kBig, kBig,
                   " *** Error: STATFLAG cannot be CV for dependent \"obs_one\" because observed value is zero"},
        WeightCase{"NegativeVarLogForm", "VAR", -4.0, 7.0, 1.0, true, kBig, kBig,
                   " *** ERROR: Variance < 0.0 for \"obs_one\""},
        WeightCase{"NegativeSdLogForm", "SD", -1.0, 1.0, 1.0, true, 1.0 / kLn2Log10, kLn2Log10, ""},
        // The log form of a small or large coefficient of variation keeps its digits; only a
        // weight or variance that does not fit a double is out of range.
        WeightCase{"SdLogFormOfASmallCoefficient", "SD", 2e-8, 1.0, 1.0, true, 1.0 / small_log_variance(2e-8),
                   small_log_variance(2e-8), ""},
        WeightCase{"CvLogFormOfATinyCoefficient", "CV", 1e-10, 3.0, 1.0, true, 1.0 / small_log_variance(1e-10),
                   small_log_variance(1e-10), ""},
        WeightCase{"VarLogFormOfASmallCoefficient", "VAR", 1e-18, 0.5, 2.0, true, 2.0 / small_log_variance(2e-9),
                   small_log_variance(2e-9) / 2.0, ""},
        WeightCase{"SdLogFormOfALargeCoefficient", "SD", 1e200, 1.0, 1.0, true, 1.0 / large_log_variance(1e200),
                   large_log_variance(1e200), ""},
        WeightCase{"SdLogFormWhoseQuotientOverflows", "SD", 1e200, 1e-200, 1.0, true,
                   1.0 / large_log_variance(1e200) / 2.0, large_log_variance(1e200) * 2.0, ""},
        WeightCase{"CvLogFormWhoseProductOverflows", "CV", 1e10, 1e300, 1.0, true, 1.0 / large_log_variance(1e10),
                   large_log_variance(1e10), ""},
        WeightCase{"CvLogFormWhoseProductUnderflows", "CV", 1e-10, 1e-300, 1.0, true, 1.0 / small_log_variance(1e-10),
                   small_log_variance(1e-10), ""},
        WeightCase{"SdLogFormWhoseWeightOverflows", "SD", 1e-170, 5.0, 1.0, true, kBig, kBig,
                   " *** ERROR: Weight out of range for \"obs_one\""},
        WeightCase{"CvLogFormWhoseWeightOverflows", "CV", 1e-200, 1e-200, 1.0, true, kBig, kBig,
                   " *** ERROR: Weight out of range for \"obs_one\""}),
    [](const auto& info) { return std::string(info.param.label); });

// Node entries are compared exactly and interpolated ones to within DOUBLE_EQ. UTL_CHISQ_BOUNDS
// stops at its last node, 240, while UTLQARMO_CHISQ_BOUNDS carries the table further.
TEST_F(Distributions, ChiSquareAtNodesBetweenThemAndBeyond) {
    double high, low;
    UTL_CHISQ_BOUNDS(1, high, low);
    EXPECT_EQ(low, 0.000982);
    EXPECT_EQ(high, 5.024);
    UTL_CHISQ_BOUNDS(30, high, low);
    EXPECT_EQ(low, 16.79);
    EXPECT_EQ(high, 46.98);
    UTL_CHISQ_BOUNDS(35, high, low);
    EXPECT_DOUBLE_EQ(low, 20.61);
    EXPECT_DOUBLE_EQ(high, 53.16);
    UTL_CHISQ_BOUNDS(240, high, low);
    EXPECT_DOUBLE_EQ(low, 198.98);
    EXPECT_DOUBLE_EQ(high, 284.8);
    // Every ndf past 240, however large, returns exactly the 240 entries.
    for (int ndf : {241, 100000}) {
        UTL_CHISQ_BOUNDS(ndf, high, low);
        EXPECT_EQ(low, 198.98) << ndf;
        EXPECT_EQ(high, 284.8) << ndf;
    }
    UTLQARMO_CHISQ_BOUNDS(100000, high, low);
    EXPECT_DOUBLE_EQ(low, 99125.0);
    EXPECT_DOUBLE_EQ(high, 100878.0);
    // 370 is halfway between the nodes 240 and 500, so both bounds are the means of the
    // neighbouring entries.
    UTLQARMO_CHISQ_BOUNDS(370, high, low);  // halfway between 240 and 500
    EXPECT_DOUBLE_EQ(low, (198.98 + 439.9) / 2);
    EXPECT_DOUBLE_EQ(high, (284.8 + 563.9) / 2);
    // Well past the QARMO table's nodes the bounds are still checked exactly, which pins whatever
    // rule the routine uses there.
    UTLQARMO_CHISQ_BOUNDS(6000000, high, low);
    EXPECT_EQ(low, 4993804.0);
    EXPECT_EQ(high, 5006200.0);
}

// Nodes 1 and 30 are exact. 35 falls between nodes and is interpolated to 2.0315. From 500 onward
// the value is 1.96, exactly at 501.
TEST_F(Distributions, StudentT) {
    double t;
    UTL_T95(1, t);
    EXPECT_EQ(t, 12.706);
    UTL_T95(30, t);
    EXPECT_EQ(t, 2.042);
    UTL_T95(35, t);
    EXPECT_DOUBLE_EQ(t, 2.0315);
    UTL_T95(180, t);
    EXPECT_DOUBLE_EQ(t, 1.975);
    UTL_T95(500, t);
    EXPECT_DOUBLE_EQ(t, 1.96);
    UTL_T95(501, t);
    EXPECT_EQ(t, 1.96);
}

// stop_status runs the call, catches the stop and returns its status, so each routine can be shown
// to end with EXIT_ERROR when any degree of freedom is below 1.
TEST_F(Distributions, DegreesOfFreedomBelowOneAreProgrammingErrors) {
    double a, b;
    EXPECT_EQ(stop_status([&] { UTL_CHISQ_BOUNDS(0, a, b); }), rt::EXIT_ERROR);
    EXPECT_EQ(stop_status([&] { UTLQARMO_CHISQ_BOUNDS(-3, a, b); }), rt::EXIT_ERROR);
    EXPECT_EQ(stop_status([&] { UTL_T95(0, a); }), rt::EXIT_ERROR);
    EXPECT_EQ(stop_status([&] { UTL_FDIST_CRIT(1, 0, a); }), rt::EXIT_ERROR);
    EXPECT_EQ(stop_status([&] { UTL_FDIST_CRIT(0, 1, a); }), rt::EXIT_ERROR);
    // screen has collected the output of all five calls; only the last call's message is looked
    // for by name and value.
    EXPECT_NE(screen.find("UTL_FDIST_CRIT"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Degrees of freedom 0 below 1"), std::string::npos) << screen;
}

// The numerator and denominator nodes of the F table.
const std::vector<int> kNum = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 20, 24, 30, 40, 60, 120, 32000};
// Together with kNum, these are the nodes the tests below call exact. A lookup beyond 32000 in
// either direction is expected to reuse the 32000 entries.
const std::vector<int> kDen = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,  17,
                               18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 40, 60, 120, 32000};

// Turns the routine's out-parameter into a return value, so the tests can write table expressions
// inline.
double fcrit(int ndf1, int ndf2) {
    double f;
    UTL_FDIST_CRIT(ndf1, ndf2, f);
    return f;
}

TEST_F(Distributions, FTableEdgesHoldThePublishedValues) {
    // Each row vector is in kNum order (19 entries), and each column vector is in kDen order (34
    // entries).
    const std::vector<double> row1 = {161.45, 199.5,  215.71, 224.58, 230.16, 233.99, 236.77, 238.88, 240.54, 241.88,
                                      243.91, 245.95, 248.01, 249.05, 250.09, 251.14, 252.2,  253.25, 254.32};
    const std::vector<double> row30 = {4.1709, 3.3158, 2.9223, 2.6896, 2.5336, 2.4205, 2.3343, 2.2662, 2.2107, 2.1646,
                                       2.0921, 2.0148, 1.9317, 1.8874, 1.8409, 1.7918, 1.7396, 1.6835, 1.6223};
    const std::vector<double> row_inf = {3.8415, 2.9957, 2.6049, 2.3719, 2.2141, 2.0986, 2.0096, 1.9384, 1.8799, 1.8307,
                                         1.7522, 1.6664, 1.5705, 1.5173, 1.4591, 1.394,  1.318,  1.2214, 1.0};
    const std::vector<double> col1 = {161.45, 18.513, 10.128, 7.7086, 6.6079, 5.9874, 5.5914, 5.3177, 5.1174,
                                      4.9646, 4.8443, 4.7472, 4.6672, 4.6001, 4.5431, 4.494,  4.4513, 4.4139,
                                      4.3808, 4.3513, 4.3248, 4.3009, 4.2793, 4.2597, 4.2417, 4.2252, 4.21,
                                      4.196,  4.183,  4.1709, 4.0848, 4.0012, 3.9201, 3.8415};
    const std::vector<double> col_inf = {254.32, 19.496, 8.5265, 5.6281, 4.365,  3.6688, 3.2298, 2.9276, 2.7067,
                                         2.5379, 2.4045, 2.2962, 2.2064, 2.1307, 2.0658, 2.0096, 1.9604, 1.9168,
                                         1.878,  1.8432, 1.8117, 1.7831, 1.757,  1.7331, 1.711,  1.6906, 1.6717,
                                         1.6541, 1.6377, 1.6223, 1.5089, 1.3893, 1.2539, 1.0};
    // Checks denominator 1, 30 and 40000 across every numerator node; 40000 lies beyond the last
    // denominator node.
    for (std::size_t j = 0; j < kNum.size(); ++j) {
        EXPECT_DOUBLE_EQ(fcrit(kNum[j], 1), row1[j]) << kNum[j];
        EXPECT_DOUBLE_EQ(fcrit(kNum[j], 30), row30[j]) << kNum[j];
        // Beyond the last denominator node: the row of infinity.
        EXPECT_DOUBLE_EQ(fcrit(kNum[j], 40000), row_inf[j]) << kNum[j];
    }
    // Checks numerator 1 and 32000 down every denominator node.
    for (std::size_t i = 0; i < kDen.size(); ++i) {
        EXPECT_DOUBLE_EQ(fcrit(1, kDen[i]), col1[i]) << kDen[i];
        EXPECT_DOUBLE_EQ(fcrit(32000, kDen[i]), col_inf[i]) << kDen[i];
    }
}

TEST_F(Distributions, FLookupBetweenAndBeyondTheNodes) {
    // 11 lies halfway between the numerator nodes 10 and 12, so the value is the mean of 2.1646
    // and 2.0921, which is 2.12835.
    EXPECT_DOUBLE_EQ(fcrit(11, 30), (2.1646 + 2.0921) / 2);  // halfway between the columns 10 and 12
    // 35 lies halfway between the denominator nodes 30 and 40, so the value averages the two
    // entries in column 10.
    EXPECT_DOUBLE_EQ(fcrit(10, 35), (2.1646 + fcrit(10, 40)) / 2);
    EXPECT_DOUBLE_EQ(fcrit(40000, 30), 1.6223);  // the column of infinity
    EXPECT_EQ(fcrit(40000, 31), 1.0);
    EXPECT_EQ(fcrit(40000, 100000), 1.0);
    // A numerator above 32000 at a denominator node gives the 32000 column's entry.
    EXPECT_DOUBLE_EQ(fcrit(40000, 12), fcrit(32000, 12));
    // Bilinear: first along the rows 30 and 40, then between them.
    const double r30 = fcrit(12, 30) + (fcrit(15, 30) - fcrit(12, 30)) / 3;
    // 13 lies a third of the way from node 12 to node 15, so each row is interpolated by 1/3
    // first. 31 then lies a tenth of the way from row 30 to row 40.
    const double r40 = fcrit(12, 40) + (fcrit(15, 40) - fcrit(12, 40)) / 3;
    EXPECT_DOUBLE_EQ(fcrit(13, 30), r30);
    EXPECT_DOUBLE_EQ(fcrit(13, 31), r30 + (r40 - r30) / 10);
    // Denominator 100000 uses the 32000 row, and 16 lies a fifth of the way from numerator node 15
    // to node 20.
    EXPECT_DOUBLE_EQ(fcrit(16, 100000), fcrit(15, 32000) + (fcrit(20, 32000) - fcrit(15, 32000)) / 5);
}

// The upper tail of F(d1, d2) above f, as 1 - I_x(d1/2, d2/2) with x = d1 f / (d1 f + d2): the
// beta density integrated from x to 1 by composite Simpson in a variable that removes the end
// singularities (d1, d2 >= 2 here, so the density is bounded).
double f_upper_tail(int d1, int d2, double f) {
    // x0 maps f onto the beta variable. For d1 = d2 = 2 and f = 19, x0 = 38/40 = 0.95, and the
    // tail of Beta(1, 1) above that point is 0.05.
    const double a = d1 / 2.0, b = d2 / 2.0;
    const double x0 = d1 * f / (d1 * f + d2);
    // The log of 1/B(a, b) is taken from lgamma, so a large d (Γ(60) at d = 120) does not overflow
    // before the subtraction.
    const double log_norm = std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b);
    const auto density = [&](double x) {
        // At x = 1 the density is zero when b > 1. When b == 1, that is d2 = 2, it is the
        // normalizing constant, so Simpson's end term stays finite.
        if (x <= 0.0 || x >= 1.0) return (x >= 1.0 && b == 1.0) ? std::exp(log_norm) * std::pow(1.0, a - 1) : 0.0;
        return std::exp(log_norm + (a - 1) * std::log(x) + (b - 1) * std::log1p(-x));
    };
    // Simpson's rule needs an even number of intervals; 200000 is even.
    const int n = 200000;
    const double h = (1.0 - x0) / n;
    double s = density(x0) + density(1.0);
    // Interior points weigh 4 at odd k and 2 at even k; the two end points, added above, weigh 1.
    for (int k = 1; k < n; ++k) s += density(x0 + k * h) * (k % 2 ? 4.0 : 2.0);
    return s * h / 3.0;
}

TEST_F(Distributions, FTableInteriorIsTheFivePercentPointToFiveFigures) {
    // A sample of computed entries, checked independently: the upper tail at the entry minus
    // and plus half a unit of its fifth significant figure brackets 0.05.
    const std::vector<std::pair<int, int>> sample = {{2, 2},  {2, 29},  {3, 7},   {4, 60},    {5, 13}, {8, 120},
                                                     {10, 4}, {12, 6},  {15, 40}, {20, 21},   {24, 9}, {30, 60},
                                                     {40, 3}, {60, 17}, {120, 2}, {120, 120}, {6, 2},  {9, 25}};
    for (const auto& [d1, d2] : sample) {
        const double v = fcrit(d1, d2);
        // One unit of the fifth significant figure: for v = 2.1646, floor(log10 v) = 0 and unit =
        // 1e-4, so the bracket is 2.16455 to 2.16465; for v = 19.0 the unit is 1e-3.
        const double unit = std::pow(10.0, std::floor(std::log10(v)) - 4);
        // The tail falls as f grows. A tail above 0.05 at the lower point and below 0.05 at the
        // upper point puts the true 5% point within half a unit of the tabulated v.
        EXPECT_GT(f_upper_tail(d1, d2, v - unit / 2), 0.05) << d1 << "," << d2 << " " << v;
        EXPECT_LT(f_upper_tail(d1, d2, v + unit / 2), 0.05) << d1 << "," << d2 << " " << v;
    }
}

}  // namespace distributions_test
