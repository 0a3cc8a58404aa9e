// Statistic-to-weight conversion and the distribution tables.
#include "matrices/distributions.h"

#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <string>

#include "matrices/cdm_internal.h"
#include "runtime/fixed_text.h"
#include "runtime/io.h"
#include "utilities/messages.h"
#include "utilities/text.h"

using namespace mtx::cdm_internal;

namespace {

constexpr double kUnassigned = std::numeric_limits<double>::max();
// The square of the natural logarithm of 10: the variance of log10 from that of ln.
constexpr double kLn10Squared = 5.301898110478399;

// ln(1 + (x/y)^2), the log-form variance times ln(10)^2, to full precision: log1p keeps a small
// square that 1 + square would lose, and a quotient whose square (or which itself) overflows
// goes through its logarithm, 2 ln|x/y| + ln(1 + (y/x)^2), so only a variance that really
// leaves the range of a double reaches the range test.
double ln_one_plus_square(double x, double y) {
    const double c = std::fabs(x / y);
    if (c < 1e150) return std::log1p(c * c);
    const double ln_c = std::isfinite(c) ? std::log(c) : std::log(std::fabs(x)) - std::log(std::fabs(y));
    return 2.0 * ln_c + std::log1p(1.0 / c / c);
}

// One node of a table: degrees of freedom and the values there.
struct ChiNode {
    int ndf;
    double clow;
    double chigh;
};

constexpr std::array<ChiNode, 52> kChiSquare = {{
    {1, 0.000982, 5.024},
    {2, 0.05064, 7.378},
    {3, 0.2158, 9.348},
    {4, 0.4844, 11.14},
    {5, 0.8312, 12.83},
    {6, 1.237, 14.45},
    {7, 1.69, 16.01},
    {8, 2.18, 17.53},
    {9, 2.7, 19.02},
    {10, 3.247, 20.48},
    {11, 3.816, 21.92},
    {12, 4.404, 23.34},
    {13, 5.009, 24.74},
    {14, 5.629, 26.12},
    {15, 6.262, 27.49},
    {16, 6.908, 28.85},
    {17, 7.564, 30.19},
    {18, 8.231, 31.53},
    {19, 8.907, 32.85},
    {20, 9.591, 34.17},
    {21, 10.28, 35.48},
    {22, 10.98, 36.78},
    {23, 11.69, 38.08},
    {24, 12.4, 39.36},
    {25, 13.12, 40.65},
    {26, 13.84, 41.92},
    {27, 14.57, 43.19},
    {28, 15.31, 44.46},
    {29, 16.06, 45.72},
    {30, 16.79, 46.98},
    {40, 24.43, 59.34},
    {50, 32.36, 71.42},
    {60, 40.48, 83.3},
    {70, 48.76, 95.02},
    {80, 57.15, 106.63},
    {90, 65.65, 118.14},
    {100, 74.22, 129.56},
    {120, 91.57, 152.21},
    {240, 198.98, 284.8},
    {500, 439.9, 563.9},
    {1000, 914.3, 1090.0},
    {2500, 2363.0, 2640.0},
    {5000, 4806.0, 5198.0},
    {10000, 9725.0, 10279.0},
    {25000, 24564.0, 25440.0},
    {50000, 49382.0, 50622.0},
    {100000, 99125.0, 100878.0},
    {250000, 248616.0, 251388.0},
    {500000, 498042.0, 501962.0},
    {1000000, 997230.0, 1002774.0},
    {2500000, 2495619.0, 2504385.0},
    {5000000, 4993804.0, 5006200.0},
}};
// The short table ends at the node 240.
constexpr std::size_t kShortChiSquareNodes = 39;

constexpr std::array<int, 35> kTNodes = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,  16,  17, 18,
                                         19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 40, 60, 120, 240, 500};
constexpr std::array<double, 35> kT95 = {12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262,
                                         2.228,  2.201, 2.179, 2.16,  2.145, 2.131, 2.12,  2.11,  2.101,
                                         2.093,  2.086, 2.08,  2.074, 2.069, 2.064, 2.06,  2.056, 2.052,
                                         2.048,  2.045, 2.042, 2.021, 2.0,   1.98,  1.97,  1.96};

constexpr std::array<int, 19> kFNum = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 20, 24, 30, 40, 60, 120, 32000};
constexpr std::array<int, 34> kFDen = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,  17,
                                       18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 40, 60, 120, 32000};
// kFTable[row of NDF2][column of NDF1].
constexpr std::array<std::array<double, 19>, 34> kFTable =
#include "matrices/fdist_table.inc"
    ;

// Degrees of freedom below 1 lie outside every table.
void require_dof(std::string_view routine, int ndf) {
    if (ndf < 1) programming_error(routine, "Degrees of freedom " + std::to_string(ndf) + " below 1");
}

// The bracket of `ndf` among the nodes after the directly indexed ones: the index (0-based)
// of the first node N >= ndf and the fraction (ndf - N') / (N - N') from the node N' before it.
struct Bracket {
    std::size_t upper;
    double fraction;
};

template <class Nodes>
Bracket bracket(const Nodes& nodes, std::size_t direct, std::size_t count, int ndf) {
    std::size_t k = direct;
    while (k + 1 < count && ndf > nodes(k)) ++k;
    const int below = nodes(k - 1);
    const int above = nodes(k);
    return {k, static_cast<double>(ndf - below) / static_cast<double>(above - below)};
}

double between(double low, double high, double fraction) { return low + (high - low) * fraction; }

void chisq_bounds(std::string_view routine, std::size_t count, int NDF, double& CHIGH, double& CLOW) {
    require_dof(routine, NDF);
    if (NDF <= 30) {
        CLOW = kChiSquare[static_cast<std::size_t>(NDF - 1)].clow;
        CHIGH = kChiSquare[static_cast<std::size_t>(NDF - 1)].chigh;
        return;
    }
    const ChiNode& last = kChiSquare[count - 1];
    if (NDF > last.ndf) {
        CLOW = last.clow;
        CHIGH = last.chigh;
        return;
    }
    const Bracket b = bracket([](std::size_t k) { return kChiSquare[k].ndf; }, 30, count, NDF);
    const ChiNode& lo = kChiSquare[b.upper - 1];
    const ChiNode& hi = kChiSquare[b.upper];
    CLOW = between(lo.clow, hi.clow, b.fraction);
    CHIGH = between(lo.chigh, hi.chigh, b.fraction);
}

// The F value of row `row` (an NDF2 node) at NDF1: direct up to 10, interpolated up to
// 32000, the last column above it.
double f_in_row(std::size_t row, int ndf1) {
    if (ndf1 <= 10) return kFTable[row][static_cast<std::size_t>(ndf1 - 1)];
    if (ndf1 > kFNum.back()) return kFTable[row].back();
    const Bracket b = bracket([](std::size_t k) { return kFNum[k]; }, 10, kFNum.size(), ndf1);
    return between(kFTable[row][b.upper - 1], kFTable[row][b.upper], b.fraction);
}

}  // namespace

void UTL_STATWEIGHT(int IOUT, std::string_view NAME, std::string_view STATFLAG, double STATISTIC, double OBSVAL,
                    double WTMULT, int& NERR, double& WEIGHT, double& VARIANCE, std::optional<bool> LOGFLAG) {
    const std::string_view name = rt::trim_right(NAME);
    const bool log_form = LOGFLAG.value_or(false);
    // The outputs stay the largest double when the statistic gives no weight.
    WEIGHT = kUnassigned;
    VARIANCE = kUnassigned;
    if (STATISTIC == kUnassigned) {
        ++NERR;
        rt::write(IOUT, "(1X,'*** ERROR: Weight not assigned for \"',A,'\"')", name);
        return;
    }
    const auto variance_error = [&] {
        ++NERR;
        rt::write(IOUT, "(1X,'*** ERROR: Variance = 0.0 for \"',A,'\"')", name);
    };
    // The log form divides by the observed value, as a coefficient of variation does.
    const auto zero_value_in_log_form = [&](std::string_view word) {
        ++NERR;
        rt::write(IOUT,
                  "(1X,'*** Error: STATFLAG cannot be ',A,' in log form for dependent \"',A,'\"',"
                  "' because observed value is zero')",
                  word, name);
    };
    double w;
    if (UTL_SAMETEXT(STATFLAG, "CV")) {
        // A zero coefficient of variation or observed value; a product that underflows is
        // left to the range test below.
        if (STATISTIC == 0.0 || OBSVAL == 0.0) {
            ++NERR;
            rt::write(IOUT,
                      "(1X,'*** Error: STATFLAG cannot be CV for dependent \"',A,'\"',"
                      "' because observed value is zero')",
                      name);
            return;
        }
        const double s = STATISTIC * OBSVAL;
        // In the log form the coefficient itself when the product left the normal range.
        const double c = std::isnormal(s) ? s / OBSVAL : STATISTIC;
        w = 1.0 / (log_form ? ln_one_plus_square(c, 1.0) / kLn10Squared : s * s);
    } else if (UTL_SAMETEXT(STATFLAG, "SD")) {
        if (STATISTIC == 0.0) return variance_error();
        if (log_form && OBSVAL == 0.0) return zero_value_in_log_form("SD");
        w = 1.0 / (log_form ? ln_one_plus_square(STATISTIC, OBSVAL) / kLn10Squared : STATISTIC * STATISTIC);
    } else if (UTL_SAMETEXT(STATFLAG, "VAR")) {
        if (STATISTIC == 0.0) return variance_error();
        if (log_form && STATISTIC < 0.0) {  // a standard deviation is needed
            ++NERR;
            rt::write(IOUT, "(1X,'*** ERROR: Variance < 0.0 for \"',A,'\"')", name);
            return;
        }
        if (log_form && OBSVAL == 0.0) return zero_value_in_log_form("VAR");
        w = 1.0 / (log_form ? ln_one_plus_square(std::sqrt(STATISTIC), OBSVAL) / kLn10Squared : STATISTIC);
    } else if (UTL_SAMETEXT(STATFLAG, "WT")) {
        w = STATISTIC;
    } else if (UTL_SAMETEXT(STATFLAG, "SQRWT")) {
        w = STATISTIC * STATISTIC;
    } else {
        ++NERR;
        if (rt::trim_right(STATFLAG).empty())
            rt::write(IOUT, "(1X,'*** ERROR: No STATFLAG entered for \"',A,'\"')", name);
        else
            rt::write(IOUT, "(1X,'*** ERROR: Invalid STATFLAG \"',A,'\" for \"',A,'\"')", rt::trim_right(STATFLAG),
                      name);
        return;
    }
    const double weight = w * WTMULT;
    const double variance = 1.0 / weight;
    // A weight or variance beyond the range of a double (a square, product or reciprocal that
    // overflows or underflows). A zero WT or SQRWT, or a zero multiplier, gives weight 0 and an
    // infinite variance, as documented.
    if (!std::isfinite(weight) || (STATISTIC != 0.0 && WTMULT != 0.0 && !std::isfinite(variance))) {
        ++NERR;
        rt::write(IOUT, "(1X,'*** ERROR: Weight out of range for \"',A,'\"')", name);
        return;
    }
    WEIGHT = weight;
    VARIANCE = variance;
}

void UTL_CHISQ_BOUNDS(int NDF, double& CHIGH, double& CLOW) {
    chisq_bounds("UTL_CHISQ_BOUNDS", kShortChiSquareNodes, NDF, CHIGH, CLOW);
}

void UTLQARMO_CHISQ_BOUNDS(int NDF, double& CHIGH, double& CLOW) {
    chisq_bounds("UTLQARMO_CHISQ_BOUNDS", kChiSquare.size(), NDF, CHIGH, CLOW);
}

void UTL_T95(int NDF, double& T) {
    require_dof("UTL_T95", NDF);
    if (NDF <= 30) {
        T = kT95[static_cast<std::size_t>(NDF - 1)];
    } else if (NDF > kTNodes.back()) {
        T = kT95.back();
    } else {
        const Bracket b = bracket([](std::size_t k) { return kTNodes[k]; }, 30, kTNodes.size(), NDF);
        T = between(kT95[b.upper - 1], kT95[b.upper], b.fraction);
    }
}

void UTL_FDIST_CRIT(int NDF1, int NDF2, double& F) {
    require_dof("UTL_FDIST_CRIT", NDF1);
    require_dof("UTL_FDIST_CRIT", NDF2);
    const int last = kFDen.back();
    if (NDF2 <= 30) {
        F = f_in_row(static_cast<std::size_t>(NDF2 - 1), NDF1);
    } else if (NDF1 > kFNum.back()) {
        F = 1.0;
    } else if (NDF2 > last) {
        F = f_in_row(kFDen.size() - 1, NDF1);
    } else {
        const Bracket b = bracket([](std::size_t k) { return kFDen[k]; }, 30, kFDen.size(), NDF2);
        F = between(f_in_row(b.upper - 1, NDF1), f_in_row(b.upper, NDF1), b.fraction);
    }
}
