/*
 * Checks the generator of fit_case in two ways. FitNumbers recomputes from each Fit's dense
 * matrices the simulated values, the weighted normal equations, the weights and both covariances,
 * using the small row-major helpers above it that all index through at(). FitFiles writes every
 * data-exchange file with write_files and reads each one back through the library readers,
 * comparing names, counts and values against the Fit. FitCaseFiles covers the overridden error
 * variance and the large fits whose dense weight matrices stay empty. Both parameterized suites
 * draw their Specs from cases().
 */
#include "support/fit_case.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "hostexchange/dm_file.h"
#include "hostexchange/parameter_tables.h"
#include "matrices/cdm_build.h"
#include "matrices/cdmatrix.h"
#include "matrices/dx_matrices.h"
#include "modeldata/dep/residual_files.h"
#include "modeldata/sen/sensitivity_files.h"
#include "runtime/fixed_text.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "support/library_test.h"
#include "support/work_dir.h"

namespace fit_case_test {

using fit_case::Fit;
using fit_case::Spec;
using Matrix = std::vector<double>;

// One parameterized instance: the label names the test and is printed in failures; the Spec is
// what make_fit and write_files receive.
struct Case {
    const char* label;
    Spec spec;
};

// googletest prints parameter values through PrintTo, so failure messages show the label instead
// of a byte dump of the Spec.
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

// Sets only the five fields the cases vary; forward_difference, same_at_init and cev_override keep
// their defaults.
Spec make_spec(int nobs, int mpr, std::vector<int> pinc, int correlated_block, std::uint64_t seed) {
    Spec spec;
    spec.nobs = nobs;
    spec.mpr = mpr;
    spec.pinc = std::move(pinc);
    spec.correlated_block = correlated_block;
    spec.seed = seed;
    return spec;
}

// Built once and shared by FitNumbers and FitFiles. "priors_cycle_and_block_is_everything" has
// nobs 5, PINC {2, 0, 1} (npe 2), so its five priors cycle over two parameters and the block
// covers every observation. "fewer_observations_than_parameters" has 3 observations and 4
// estimated parameters; the 4 priors give ntot 7 and 3 degrees of freedom.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"defaults", Spec{}},
        {"example", fit_case::example_spec()},
        {"diagonal_without_priors", make_spec(8, 0, {1, 1}, 0, 7)},
        {"priors_cycle_and_block_is_everything", make_spec(5, 5, {2, 0, 1}, 5, 99)},
        {"fewer_observations_than_parameters", make_spec(3, 4, {1, 1, 1, 1}, 1, 3)},
    };
    return all;
}

// Computed in size_t so the product cannot overflow int on large matrices. Example: i 2, j 3, n 5
// gives 13.
std::size_t at(int i, int j, int n) {
    return static_cast<std::size_t>(i) * static_cast<std::size_t>(n) + static_cast<std::size_t>(j);
}

// a (n x m) times b (m x p), all row-major.
Matrix multiply(const Matrix& a, const Matrix& b, int n, int m, int p) {
    // Zero-filled because the loop accumulates with +=.
    Matrix c(static_cast<std::size_t>(n) * static_cast<std::size_t>(p), 0.0);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < m; ++k)
            for (int j = 0; j < p; ++j) c[at(i, j, p)] += a[at(i, k, m)] * b[at(k, j, p)];
    return c;
}

// Entry (i, j) of the n x m input goes to (j, i) of the m x n result, whose row stride is n.
Matrix transpose(const Matrix& a, int n, int m) {
    Matrix t(a.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) t[at(j, i, n)] = a[at(i, j, m)];
    return t;
}

// Returns 0 for an empty matrix; used as the scale for entries that should vanish.
double max_abs(const Matrix& a) {
    double m = 0.0;
    for (double v : a) m = std::max(m, std::abs(v));
    return m;
}

// Euclidean norm; 0 for an empty vector.
double norm(const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) s += x * x;
    return std::sqrt(s);
}

// The sensitivity columns (0-based, among the nsu) of the estimated parameters.
std::vector<int> estimated_columns(const Fit& fit) {
    // c counts only parameters with PINC 0 or more, because PINC -1 parameters have no sensitivity
    // column. Example PINC {1, 1, -1, 1, 0}: columns {0, 1, 2}, where parameter 4 sits in column
    // 2.
    std::vector<int> columns;
    for (int c = 0, j = 0; j < fit.nps; ++j) {
        if (fit.pinc[static_cast<std::size_t>(j)] < 0) continue;
        if (fit.pinc[static_cast<std::size_t>(j)] >= 1) columns.push_back(c);
        ++c;
    }
    return columns;
}

// W^1/2 X over the given sensitivity columns, from the dense matrices: ntot x columns.
Matrix weighted_sensitivities(const Fit& fit, const std::vector<int>& columns) {
    // Copies the chosen columns into an ntot x m X, then premultiplies by the dense W^1/2, which
    // the header leaves empty for ntot above 2000; every case in cases() is smaller.
    const int m = static_cast<int>(columns.size());
    Matrix x(static_cast<std::size_t>(fit.ntot) * columns.size());
    for (int i = 0; i < fit.ntot; ++i)
        for (int j = 0; j < m; ++j)
            x[at(i, j, m)] = fit.sensitivities[at(i, columns[static_cast<std::size_t>(j)], fit.nsu)];
    return multiply(fit.sqrt_weights, x, fit.ntot, fit.ntot, m);
}

// X b over the sensitivity columns, b of all parameters.
std::vector<double> simulated(const Fit& fit, const std::vector<double>& b) {
    // Uses the same column counter as estimated_columns, so each parameter multiplies its own
    // column. PINC 0 parameters contribute, and PINC -1 parameters are skipped.
    std::vector<double> out(static_cast<std::size_t>(fit.ntot), 0.0);
    for (int i = 0; i < fit.ntot; ++i)
        for (int c = 0, j = 0; j < fit.nps; ++j) {
            if (fit.pinc[static_cast<std::size_t>(j)] < 0) continue;
            out[static_cast<std::size_t>(i)] += fit.sensitivities[at(i, c, fit.nsu)] * b[static_cast<std::size_t>(j)];
            ++c;
        }
    return out;
}

std::vector<double> sqrt_weighted(const Fit& fit, const std::vector<double>& v) {
    // W^1/2 v as an ntot x 1 product.
    return multiply(fit.sqrt_weights, v, fit.ntot, fit.ntot, 1);
}

// |got - want| within `relative` of |want| (and of `scale`, for entries that should vanish).
void expect_close(double got, double want, double relative, double scale = 0.0) {
    // The bound is relative * max(|want|, scale). Example: want 2, relative 1e-13 allows 2e-13.
    // With want 0 and scale 0 only an exact match passes.
    EXPECT_LE(std::abs(got - want), relative * std::max(std::abs(want), scale)) << got << " against " << want;
}

// ---- the numbers ----

class FitNumbers : public ::testing::TestWithParam<Case> {};

TEST_P(FitNumbers, CountsNamesAndPriorRows) {
    const Spec& spec = GetParam().spec;
    const Fit fit = fit_case::make_fit(spec);
    const int nps = static_cast<int>(spec.pinc.size());
    // The counts are derived from the Spec here, independently of make_fit.
    const int nsu = static_cast<int>(std::count_if(spec.pinc.begin(), spec.pinc.end(), [](int p) { return p >= 0; }));
    const int npe = static_cast<int>(std::count_if(spec.pinc.begin(), spec.pinc.end(), [](int p) { return p >= 1; }));
    ASSERT_EQ(fit.nobs, spec.nobs);
    ASSERT_EQ(fit.mpr, spec.mpr);
    ASSERT_EQ(fit.ntot, spec.nobs + spec.mpr);
    ASSERT_EQ(fit.nps, nps);
    ASSERT_EQ(fit.nsu, nsu);
    ASSERT_EQ(fit.npe, npe);
    const std::size_t ntot = static_cast<std::size_t>(fit.ntot);
    EXPECT_EQ(fit.pinc, spec.pinc);
    EXPECT_EQ(fit.sensitivities.size(), ntot * static_cast<std::size_t>(nsu));
    EXPECT_EQ(fit.weights.size(), ntot * ntot);
    EXPECT_EQ(fit.covariance.size(), static_cast<std::size_t>(npe * npe));
    EXPECT_EQ(fit.covariance_init.size(), static_cast<std::size_t>(nsu * nsu));

    ASSERT_EQ(fit.names.size(), ntot);
    // A set of the names has ntot members only if no name repeats.
    EXPECT_EQ(std::set<std::string>(fit.names.begin(), fit.names.end()).size(), ntot) << "names repeat";
    bool upper = false, lower = false;
    for (const std::string& name : fit.names) {
        EXPECT_LE(name.size(), 20u) << name;
        // The case check spans all names together, not each name; it is enforced only from 2
        // observations up.
        upper = upper || std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
        lower = lower || std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    }
    if (fit.nobs >= 2) {
        EXPECT_TRUE(upper && lower);
    }
    ASSERT_EQ(fit.parameter_names.size(), static_cast<std::size_t>(nps));
    for (const std::string& name : fit.parameter_names) EXPECT_LE(name.size(), 12u) << name;
    // Observation plot symbols take min(nobs, 4) distinct values: 3 for nobs 3, 4 for nobs 10.
    EXPECT_EQ(std::set<int>(fit.plot_symbols.begin(), fit.plot_symbols.begin() + fit.nobs).size(),
              static_cast<std::size_t>(std::min(fit.nobs, 4)));

    // Prior equation k is on estimated parameter k (cycling): 1 in its column, 0 elsewhere.
    const std::vector<int> columns = estimated_columns(fit);
    // Example for priors_cycle_and_block_is_everything: estimated columns {0, 2}, so priors 0, 2
    // and 4 have their 1 in column 0 and priors 1 and 3 in column 2.
    for (int k = 0; k < fit.mpr; ++k)
        for (int c = 0; c < nsu; ++c)
            EXPECT_EQ(fit.sensitivities[at(fit.nobs + k, c, nsu)],
                      c == columns[static_cast<std::size_t>(k % npe)] ? 1.0 : 0.0)
                << "prior " << k << ", column " << c;
}

TEST_P(FitNumbers, OptimumSolvesTheWeightedNormalEquations) {
    const Fit fit = fit_case::make_fit(GetParam().spec);
    const std::vector<int> columns = estimated_columns(fit);
    const int npe = fit.npe;
    const Matrix xw = weighted_sensitivities(fit, columns);

    // The weighted residuals are W^1/2 (observed - simulated), the simulated values X b.
    const std::vector<double> sim = simulated(fit, fit.optimum);
    std::vector<double> residual(sim.size());
    for (std::size_t i = 0; i < sim.size(); ++i) {
        // Scale 1.0 keeps near-zero simulated values from requiring exact agreement.
        expect_close(fit.simulated[i], sim[i], 1e-13, 1.0);
        residual[i] = fit.observed[i] - sim[i];
    }
    const std::vector<double> e = sqrt_weighted(fit, residual);
    const std::vector<double> yw = sqrt_weighted(fit, fit.observed);
    const std::vector<double> sw = sqrt_weighted(fit, fit.simulated);
    for (std::size_t i = 0; i < e.size(); ++i) {
        // Residuals are measured against the norm of e, since a single residual may be near zero.
        expect_close(fit.weighted_residuals[i], e[i], 1e-12, norm(e));
        expect_close(fit.weighted_observed[i], yw[i], 1e-13);
        expect_close(fit.weighted_simulated[i], sw[i], 1e-13, norm(sw));
    }

    // Xw' e = 0, each column relative to |Xw_j| |yw|.
    const Matrix gradient = multiply(transpose(xw, fit.ntot, npe), fit.weighted_residuals, npe, fit.ntot, 1);
    for (int j = 0; j < npe; ++j) {
        std::vector<double> column(static_cast<std::size_t>(fit.ntot));
        for (int i = 0; i < fit.ntot; ++i) column[static_cast<std::size_t>(i)] = xw[at(i, j, npe)];
        EXPECT_LE(std::abs(gradient[static_cast<std::size_t>(j)]), 1e-10 * norm(column) * norm(yw))
            << "parameter " << j;
    }

    // CEV = SSWR / (ntot - npe); parameters with PINC 0 or -1 keep their value.
    expect_close(fit.cev, std::pow(norm(fit.weighted_residuals), 2) / (fit.ntot - npe), 1e-13);
    // Only estimated parameters move between the two points; the rest must match exactly.
    for (int j = 0; j < fit.nps; ++j) {
        if (fit.pinc[static_cast<std::size_t>(j)] < 1) {
            EXPECT_EQ(fit.optimum[static_cast<std::size_t>(j)], fit.initial[static_cast<std::size_t>(j)]);
        }
    }
}

TEST_P(FitNumbers, WeightsAndCovariancesAgree) {
    const Fit fit = fit_case::make_fit(GetParam().spec);
    const int n = fit.ntot;

    // W symmetric, W^1/2 symmetric, W^1/2 W^1/2 = W; the compact form matches the dense one.
    EXPECT_EQ(fit.weights, transpose(fit.weights, n, n));
    EXPECT_EQ(fit.sqrt_weights, transpose(fit.sqrt_weights, n, n));
    const Matrix square = multiply(fit.sqrt_weights, fit.sqrt_weights, n, n, n);
    for (std::size_t k = 0; k < square.size(); ++k)
        expect_close(square[k], fit.weights[k], 1e-12, max_abs(fit.weights));
    // A block order of 0 or 1 means diagonal weights, so the expected block is empty.
    const int c = GetParam().spec.correlated_block >= 2 ? GetParam().spec.correlated_block : 0;
    ASSERT_EQ(fit.weight_block.size(), static_cast<std::size_t>(c * c));
    // For every row: diagonal equals the compact diagonal exactly and is positive; inside the
    // leading c x c block entries match weight_block; outside it every off-diagonal entry is 0.
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(fit.weight_diagonal[static_cast<std::size_t>(i)], fit.weights[at(i, i, n)]);
        EXPECT_EQ(fit.sqrt_weight_diagonal[static_cast<std::size_t>(i)], fit.sqrt_weights[at(i, i, n)]);
        EXPECT_GT(fit.weights[at(i, i, n)], 0.0);
        for (int j = 0; j < n; ++j) {
            if (i < c && j < c) {
                EXPECT_EQ(fit.weights[at(i, j, n)], fit.weight_block[at(i, j, c)]);
            } else if (i != j) {
                EXPECT_EQ(fit.weights[at(i, j, n)], 0.0) << i << ", " << j;
            }
        }
    }
    if (c > 0) {
        // A block that happened to be diagonal would pass the checks above, so one off-diagonal
        // entry must be nonzero.
        EXPECT_NE(fit.weights[at(0, 1, n)], 0.0) << "the block is correlated";
    }

    // covariance (Xw'Xw) = CEV I over the estimated parameters; the same with CEV_init over
    // every parameter of the sensitivity files.
    const auto check = [&](const std::vector<int>& columns, const Matrix& covariance, double cev) {
        const int m = static_cast<int>(columns.size());
        const Matrix xw = weighted_sensitivities(fit, columns);
        const Matrix product = multiply(covariance, multiply(transpose(xw, n, m), xw, m, n, m), m, m, m);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j) expect_close(product[at(i, j, m)], i == j ? cev : 0.0, 1e-10, cev);
        EXPECT_EQ(covariance, transpose(covariance, m, m));
    };
    check(estimated_columns(fit), fit.covariance, fit.cev);
    std::vector<int> all(static_cast<std::size_t>(fit.nsu));
    for (int k = 0; k < fit.nsu; ++k) all[static_cast<std::size_t>(k)] = k;
    // The second check takes every one of the nsu columns, PINC 0 parameters included.
    check(all, fit.covariance_init, fit.cev_init);

    // CEV_init from the simulated values at the non-optimal point.
    const std::vector<double> sim = simulated(fit, fit.initial);
    std::vector<double> residual(sim.size());
    for (std::size_t i = 0; i < sim.size(); ++i) residual[i] = fit.observed[i] - sim[i];
    // The divisor stays n - npe even though covariance_init spans nsu parameters.
    expect_close(fit.cev_init, std::pow(norm(sqrt_weighted(fit, residual)), 2) / (n - fit.npe), 1e-12);
    // The optimum minimizes the weighted sum of squares over the estimated parameters with the
    // same divisor, so moving them can only raise it; a strict rise is required.
    EXPECT_GT(fit.cev_init, fit.cev);
}

// Test names come from the labels, which must hold only letters, digits and underscores for
// googletest.
INSTANTIATE_TEST_SUITE_P(Specs, FitNumbers, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

TEST(FitCase, NonOptimalPointMovesEstimatedParametersOnly) {
    // PINC {1, 1, 0, -1, 2} estimates indices 0, 1 and 4. same_at_init {2} is 1-based and pins
    // index 1, so only 0 and 4 move, by the factor 1.1; indices 2 and 3 are not estimated.
    Spec spec = make_spec(6, 1, {1, 1, 0, -1, 2}, 3, 1);
    spec.same_at_init = {2};
    const Fit fit = fit_case::make_fit(spec);
    for (int j : {0, 4})
        expect_close(fit.initial[static_cast<std::size_t>(j)], 1.1 * fit.optimum[static_cast<std::size_t>(j)], 1e-15);
    for (int j : {1, 2, 3})
        EXPECT_EQ(fit.initial[static_cast<std::size_t>(j)], fit.optimum[static_cast<std::size_t>(j)]) << j;
}

TEST(FitCase, TheSeedDecides) {
    const Spec spec;
    // Two fits of one Spec must agree bit for bit; changing only the seed must change the
    // observations.
    const Fit a = fit_case::make_fit(spec), b = fit_case::make_fit(spec);
    EXPECT_EQ(a.observed, b.observed);
    EXPECT_EQ(a.sensitivities, b.sensitivities);
    EXPECT_EQ(a.covariance, b.covariance);
    Spec other = spec;
    other.seed = 2;
    EXPECT_NE(fit_case::make_fit(other).observed, a.observed);
}

TEST(FitCase, SpecsThatCannotMakeAFitAreRefused) {
    // The default Spec has three parameters, so parameter 4 is outside 1..nps.
    Spec same_at_init_outside;
    same_at_init_outside.same_at_init = {4};
    const Spec refused[] = {
        make_spec(0, 2, {1, 1, 1}, 0, 1),    // no observations
        make_spec(10, -1, {1, 1, 1}, 3, 1),  // negative number of priors
        make_spec(2, 2, {1, 1, 1}, 3, 1),    // block larger than the observations
        make_spec(10, 2, {1, -2}, 3, 1),     // PINC below -1
        make_spec(10, 1, {0, -1}, 3, 1),     // a prior equation without estimated parameters
        make_spec(2, 0, {1, 1}, 0, 1),       // no degrees of freedom
        same_at_init_outside,
    };
    // Remaining refusals: prior equation with PINC {0, -1} has no estimated parameter (npe 0);
    // nobs 2 with two estimated parameters and no priors leaves ntot - npe = 0.
    for (const Spec& spec : refused) EXPECT_THROW(fit_case::make_fit(spec), std::invalid_argument);
}

// ---- the files ----

class FitFiles : public library_testing::LibraryTest, public ::testing::WithParamInterface<Case> {
protected:
    rt::testing::WorkDir dir;
};

// n blank texts of a fixed width: 20 for observation names and 12 for parameter names, as the
// readers below use.
std::vector<rt::FixedText> texts(std::size_t n, std::size_t length) {
    return std::vector<rt::FixedText>(n, rt::FixedText(length));
}

// The full matrix of a compressed one, row-major (the matrices are symmetric).
Matrix full(const CDMATRIX& a) {
    // NR x NC entries; UTL_CDMATRIX2ARR_D fills them from the compressed form.
    Matrix m(static_cast<std::size_t>(a.NR) * static_cast<std::size_t>(a.NC));
    UTL_CDMATRIX2ARR_D(m, a);
    return m;
}

// Rows and columns first..first+n-1 of the ntot x ntot matrix a.
Matrix section(const Matrix& a, int ntot, int first, int n) {
    // _wt holds the observation rows and _wtpri the prior rows, so each file is compared with its
    // own diagonal section of W.
    Matrix s;
    for (int i = first; i < first + n; ++i)
        for (int j = first; j < first + n; ++j) s.push_back(a[at(i, j, ntot)]);
    return s;
}

void expect_close_all(const std::vector<double>& got, const std::vector<double>& want, double relative) {
    // ASSERT here ends only this helper, not the calling test.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) expect_close(got[k], want[k], relative);
}

TEST_P(FitFiles, EveryFileReadsBackThroughTheLibrary) {
    const Spec& spec = GetParam().spec;
    const Fit fit = fit_case::make_fit(spec);
    fit_case::write_files(fit, spec, "fn");

    // These twelve files are written for every fit; prior equations add the three below.
    std::vector<std::string> expected = {"fn._dm",       "fn._init", "fn._init._dm", "fn._init._mv",
                                         "fn._init._su", "fn._mv",   "fn._paopt",    "fn._su",
                                         "fn._w",        "fn._ws",   "fn._wt",       "fn._ww"};
    if (fit.mpr > 0)
        for (const char* name : {"fn._init._supri", "fn._supri", "fn._wtpri"}) expected.push_back(name);
    // Sorted first, since the comparison with dir.entries() is an ordered vector equality.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.entries(), expected);
    // write_files must leave every unit closed; the keyboard and screen units are exempt.
    for (int unit = 1; unit <= 1000; ++unit)
        if (unit != rt::KEYBOARD && unit != rt::SCREEN) {
            EXPECT_FALSE(rt::unit_is_open(unit)) << "unit " << unit;
        }

    const std::size_t nps = static_cast<std::size_t>(fit.nps), nsu = static_cast<std::size_t>(fit.nsu);
    const std::size_t npe = static_cast<std::size_t>(fit.npe), ntot = static_cast<std::size_t>(fit.ntot);
    const std::size_t nobs = static_cast<std::size_t>(fit.nobs), mpr = static_cast<std::size_t>(fit.mpr);
    // Both lists keep parameter order: su_names for PINC 0 or more, estimated_names for PINC 1 or
    // more.
    std::vector<std::string> su_names, estimated_names;
    for (std::size_t j = 0; j < nps; ++j) {
        if (fit.pinc[j] >= 0) su_names.push_back(fit.parameter_names[j]);
        if (fit.pinc[j] >= 1) estimated_names.push_back(fit.parameter_names[j]);
    }

    {  // the summary files
        int idum = -1, iterp = 0, mprr = 0, ndinc = 0, npe_orig = 0, nperd = 0, npsr = 0, nobsr = 0;
        double aicc, bic, lndet, hq, kashyap, mlofd, mlofdp, rn2, rn2pri, stderr_, cev, lndetpri, kashyappri, xtwx_obs,
            xtwx_pri;
        rt::FixedText converge(3), length(12), mass(12), model(12), time(12), fd(3);
        UTLQARMO_DX_READ_DM(idum, "fn", aicc, bic, lndet, hq, converge, iterp, kashyap, mlofd, mlofdp, length, mass,
                            model, time, mprr, ndinc, npe_orig, nperd, npsr, nobsr, rn2, rn2pri, stderr_, cev, 0,
                            &lndetpri, &kashyappri, &fd, &xtwx_obs, &xtwx_pri);
        // In the summary file nperd carries npe and npe_orig carries nsu; ndinc and nobsr both
        // carry nobs.
        EXPECT_EQ(nperd, fit.npe);
        EXPECT_EQ(npe_orig, fit.nsu);
        EXPECT_EQ(npsr, fit.nps);
        EXPECT_EQ(ndinc, fit.nobs);
        EXPECT_EQ(nobsr, fit.nobs);
        EXPECT_EQ(mprr, fit.mpr);
        // The text is compared at its full width of 3; the override test below expects " NO"
        // there.
        EXPECT_EQ(converge, "YES");
        expect_close(cev, fit.cev, 1e-11);
        expect_close(stderr_, std::sqrt(fit.cev), 1e-11);
        EXPECT_EQ(fd, spec.forward_difference ? "YES" : "NO");
        EXPECT_GE(rn2, 0.0);
        EXPECT_LE(rn2, 1.0);

        PARTABLE init(nps);
        double cev_init = 0.0;
        UTLQARMO_DX_READ_INIT(fit.nps, 0, "fn", cev_init, init.LN, init.PARNAM, init.PINC, init.PVAL);
        // fn._init carries the error variance of the non-optimal point alongside the parameter
        // table.
        expect_close(cev_init, fit.cev_init, 1e-11);
        PARTABLE opt(nps);
        UTLQARMO_DX_READ_PAOPT(fit.nps, "fn", opt.LN, opt.PARNAM, opt.PINC, opt.PVAL);
        for (std::size_t j = 0; j < nps; ++j) {
            EXPECT_EQ(opt.PARNAM[j], fit.parameter_names[j]);
            EXPECT_EQ(init.PARNAM[j], fit.parameter_names[j]);
            EXPECT_EQ(opt.PINC[j], fit.pinc[j]);
            EXPECT_EQ(init.PINC[j], fit.pinc[j]);
            EXPECT_EQ(opt.LN[j], 0);
            // Relative 1e-15 demands the values survive the round trip essentially unchanged.
            expect_close(opt.PVAL[j], fit.optimum[j], 1e-15);
            expect_close(init.PVAL[j], fit.initial[j], 1e-15);
        }
    }
    {  // parameter covariances
        std::vector<rt::FixedText> names = texts(npe, 12);
        Matrix v(npe * npe);
        // fn._mv covers the npe estimated parameters; fn._init._mv below covers all nsu.
        UTL_DX_READ_MCMV("_mv", fit.npe, "fn", names, v);
        for (std::size_t j = 0; j < npe; ++j) EXPECT_EQ(names[j], estimated_names[j]);
        expect_close_all(v, fit.covariance, 1e-15);
        names = texts(nsu, 12);
        v.assign(nsu * nsu, 0.0);
        UTL_DX_READ_MCMV("_mv", fit.nsu, "fn._init", names, v);
        for (std::size_t j = 0; j < nsu; ++j) EXPECT_EQ(names[j], su_names[j]);
        expect_close_all(v, fit.covariance_init, 1e-15);
    }
    {  // weights
        CDMATRIX w, sqrt_w;
        // Fills compressed W and W^1/2 from fn._wt; nothing may reach the fixture's screen text
        // (checked after both reads).
        UTL_DX_READ_WT(rt::SCREEN, "fn", "_wt", w, sqrt_w);
        expect_close_all(full(w), section(fit.weights, fit.ntot, 0, fit.nobs), 1e-15);
        expect_close_all(full(sqrt_w), section(fit.sqrt_weights, fit.ntot, 0, fit.nobs), 1e-15);
        if (fit.mpr > 0) {
            UTL_DX_READ_WT(rt::SCREEN, "fn", "_wtpri", w, sqrt_w);
            expect_close_all(full(w), section(fit.weights, fit.ntot, fit.nobs, fit.mpr), 1e-15);
            expect_close_all(full(sqrt_w), section(fit.sqrt_weights, fit.ntot, fit.nobs, fit.mpr), 1e-15);
        }
        EXPECT_EQ(screen, "");
    }
    // sensitivities, at both points
    for (const std::string root : {"fn", "fn._init"}) {
        // Reads `rows` rows of one file and compares them with rows first..first+rows-1 of the
        // Fit's sensitivities, names and plot symbols.
        const auto read = [&](const char* ext, std::size_t first, std::size_t rows) {
            SCOPED_TRACE(root + "." + ext);
            std::vector<rt::FixedText> obsnames = texts(rows, 20), parnames = texts(nsu, 12);
            std::vector<int> plot(rows);
            Matrix sens(rows * nsu);
            SEN_UEV_DX_READ_SU(static_cast<int>(rows), fit.nsu, obsnames, root, parnames, plot, sens, ext);
            for (std::size_t j = 0; j < nsu; ++j) EXPECT_EQ(parnames[j], su_names[j]);
            for (std::size_t i = 0; i < rows; ++i) {
                EXPECT_EQ(obsnames[i], fit.names[first + i]);
                EXPECT_EQ(plot[i], fit.plot_symbols[first + i]);
            }
            expect_close_all(sens,
                             Matrix(fit.sensitivities.begin() + static_cast<std::ptrdiff_t>(first * nsu),
                                    fit.sensitivities.begin() + static_cast<std::ptrdiff_t>((first + rows) * nsu)),
                             1e-15);
        };
        read("_su", 0, nobs);
        // Prior rows follow the observations in the Fit, so they start at nobs.
        if (mpr > 0) read("_supri", nobs, mpr);
    }
    {  // residual files
        std::vector<double> a(ntot), b(ntot), c(ntot), d(ntot);
        std::vector<int> plot_ws(ntot), plot_ww(ntot);
        std::vector<rt::FixedText> names_ws = texts(ntot, 20), names_ww = texts(ntot, 20);
        // fn._ws carries simulated values and weighted residuals; fn._ww carries weighted
        // simulated and weighted observed values.
        DEP_UEV_DX_READ_WS(fit.ntot, "fn", a, b, plot_ws, names_ws);
        UTLQARMO_DX_READ_WW(fit.ntot, "fn", c, d, plot_ww, names_ww);
        expect_close_all(a, fit.simulated, 1e-14);
        expect_close_all(b, fit.weighted_residuals, 1e-14);
        expect_close_all(c, fit.weighted_simulated, 1e-14);
        expect_close_all(d, fit.weighted_observed, 1e-14);
        for (std::size_t i = 0; i < ntot; ++i) {
            EXPECT_EQ(names_ws[i], fit.names[i]);
            EXPECT_EQ(names_ww[i], fit.names[i]);
            EXPECT_EQ(plot_ws[i], fit.plot_symbols[i]);
            EXPECT_EQ(plot_ww[i], fit.plot_symbols[i]);
        }

        // fn._w has no reader in the library (TORVALE reads it itself): free-form rows.
        rt::open_or_stop(20, rt::named_file("fn._w", rt::OpenStatus::Old));
        std::string record;
        ASSERT_EQ(rt::read_record(20, record), 0);
        // The header record must match exactly, quotes and spacing included.
        EXPECT_EQ(record, R"( "WEIGHTED RESIDUAL"   "PLOT SYMBOL" "OBSERVATION or PRIOR NAME")");
        for (std::size_t i = 0; i < ntot; ++i) {
            double wres = 0.0;
            int plot = 0;
            rt::FixedText name(20);
            ASSERT_EQ(rt::try_read_list_row(20, record, wres, plot, name), 0) << "row " << i;
            expect_close(wres, fit.weighted_residuals[i], 1e-14);
            EXPECT_EQ(plot, fit.plot_symbols[i]);
            EXPECT_EQ(name, fit.names[i]);
        }
        // Exactly ntot rows: the next read must hit end of file.
        EXPECT_EQ(rt::read_record(20, record), rt::IOSTAT_END);
        // Closed here so no unit stays open for later checks.
        rt::close(20);
    }
}

INSTANTIATE_TEST_SUITE_P(Specs, FitFiles, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

class FitCaseFiles : public library_testing::LibraryTest {
protected:
    rt::testing::WorkDir dir;

    // Returns only the four items these tests check; the other outputs land in locals, and no
    // optional trailing arguments are passed.
    static void read_dm(const char* root, int& nperd, int& nobs, double& cev, rt::FixedText& converge) {
        int idum, iterp, mpr, ndinc, npe, nps;
        double aicc, bic, lndet, hq, kashyap, mlofd, mlofdp, rn2, rn2pri, stderr_;
        rt::FixedText length(12), mass(12), model(12), time(12);
        UTLQARMO_DX_READ_DM(idum, root, aicc, bic, lndet, hq, converge, iterp, kashyap, mlofd, mlofdp, length, mass,
                            model, time, mpr, ndinc, npe, nperd, nps, nobs, rn2, rn2pri, stderr_, cev);
    }
};

// The override must reach fn._dm alone: converge reads " NO", fn._init keeps the computed
// cev_init, and fit.cev keeps its own value.
TEST_F(FitCaseFiles, OverriddenErrorVarianceGoesToTheSummaryFileOnly) {
    Spec spec;
    spec.cev_override = DM_NOT_CONVERGED;
    const Fit fit = fit_case::make_fit(spec);
    fit_case::write_files(fit, spec, "fn");
    int nperd = 0, nobs = 0;
    double cev = 0.0;
    rt::FixedText converge(3);
    read_dm("fn", nperd, nobs, cev, converge);
    EXPECT_EQ(cev, DM_NOT_CONVERGED);
    EXPECT_EQ(converge, " NO");
    PARTABLE init(static_cast<std::size_t>(fit.nps));
    double cev_init = 0.0;
    UTLQARMO_DX_READ_INIT(fit.nps, 1, "fn", cev_init, init.LN, init.PARNAM, init.PINC, init.PVAL);
    expect_close(cev_init, fit.cev_init, 1e-11);
    // Checks that the override left the computed fit.cev in the Fit unchanged.
    EXPECT_LT(fit.cev, 1e3);
}

// The size the benchmarks use: diagonal weights are never stored dense.
TEST_F(FitCaseFiles, LargeDiagonalFitKeepsItsWeightsCompact) {
    // ntot 12000 exceeds 2000, so W and W^1/2 are not stored dense; block 0 leaves the block
    // empty.
    const Spec spec = make_spec(12000, 0, std::vector<int>(50, 1), 0, 5);
    const Fit fit = fit_case::make_fit(spec);
    EXPECT_TRUE(fit.weights.empty());
    EXPECT_TRUE(fit.sqrt_weights.empty());
    EXPECT_TRUE(fit.weight_block.empty());
    ASSERT_EQ(fit.weight_diagonal.size(), 12000u);
    ASSERT_EQ(fit.sqrt_weight_diagonal.size(), 12000u);
    // Samples every 997th entry: 0, 997, ..., 11964, thirteen in all.
    for (std::size_t i = 0; i < 12000; i += 997)
        expect_close(fit.sqrt_weight_diagonal[i] * fit.sqrt_weight_diagonal[i], fit.weight_diagonal[i], 1e-15);
    fit_case::write_files(fit, spec, "big");

    int nperd = 0, nobs = 0;
    double cev = 0.0;
    rt::FixedText converge(3);
    read_dm("big", nperd, nobs, cev, converge);
    EXPECT_EQ(nperd, 50);
    EXPECT_EQ(nobs, 12000);
    CDMATRIX w, sqrt_w;
    UTL_DX_READ_WT(rt::SCREEN, "big", "_wt", w, sqrt_w);
    // Only the 12000 diagonal entries are stored.
    EXPECT_EQ(w.NNZ, 12000);
    EXPECT_EQ(sqrt_w.NNZ, 12000);
    expect_close_all(UTL_DIAGONAL_CDM_D(w), fit.weight_diagonal, 1e-15);
    std::vector<rt::FixedText> obsnames = texts(12000, 20), parnames = texts(50, 12);
    std::vector<int> plot(12000);
    Matrix sens(12000 * 50);
    // Reads the sensitivities at the non-optimal point and spot-checks the last name and the last
    // entry.
    SEN_UEV_DX_READ_SU(12000, 50, obsnames, "big._init", parnames, plot, sens);
    EXPECT_EQ(obsnames.back(), fit.names.back());
    expect_close(sens.back(), fit.sensitivities.back(), 1e-15);
}

// A correlated block in a large fit: W stays block diagonal in the compact form and in the file.
TEST_F(FitCaseFiles, LargeFitWithACorrelatedBlock) {
    // ntot 2403 exceeds 2000, so dense weights stay empty while the block of order 4 keeps 16
    // entries.
    const Spec spec = make_spec(2400, 3, {1, 1, 1, 0}, 4, 11);
    const Fit fit = fit_case::make_fit(spec);
    EXPECT_TRUE(fit.weights.empty());
    ASSERT_EQ(fit.weight_block.size(), 16u);
    fit_case::write_files(fit, spec, "fn");
    CDMATRIX w, sqrt_w;
    UTL_DX_READ_WT(rt::SCREEN, "fn", "_wt", w, sqrt_w);
    // The 4 x 4 block plus the diagonal of the 2396 remaining observations; the prior rows go to
    // _wtpri.
    EXPECT_EQ(w.NNZ, 16 + 2400 - 4);
    // UTL_GETVAL_CDM is indexed from 1, hence at(i - 1, j - 1, 4).
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j)
            expect_close(UTL_GETVAL_CDM(sqrt_w, i, j), fit.sqrt_weight_block[at(i - 1, j - 1, 4)], 1e-15);
    // The last observation, row 2400, lies outside the block and takes the diagonal weight.
    expect_close(UTL_GETVAL_CDM(w, 2400, 2400), fit.weight_diagonal[2399], 1e-15);
}

}  // namespace fit_case_test
