/*
 * Builds a synthetic linear weighted least-squares regression from a Spec and writes it out as a
 * set of result files. make_fit checks the spec and seeds one SplitMix64 stream. It then draws, in
 * a fixed order, the parameters, row names, sensitivities, error deviations, weights and observed
 * values, solves for the optimum, and sets a perturbed initial point, so a given seed reproduces
 * the whole Fit. The weights are a dense correlated block of order c at the head plus a diagonal.
 * block_order recovers c from the size of sqrt_weight_block, so set_weights must run before
 * anything that applies W^1/2. write_files checks the Fit's array sizes, derives likelihood
 * statistics, and then writes the summary, parameter, covariance, weight, sensitivity and residual
 * files under `root` and `root._init`.
 */
#include "support/fit_case.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "hostexchange/dm_file.h"
#include "hostexchange/parameter_tables.h"
#include "matrices/cdm_build.h"
#include "matrices/cdmatrix.h"
#include "matrices/covariance.h"
#include "matrices/dx_matrices.h"
#include "matrices/dx_registry.h"
#include "runtime/fixed_text.h"
#include "runtime/io.h"
#include "support/splitmix64.h"

namespace fit_case {
namespace {

using Matrix = std::vector<double>;  // dense, row-major

// set_weights fills the dense ntot x ntot fit.weights and fit.sqrt_weights only up to this size;
// above it they stay empty. At the limit each matrix already holds 4 million doubles.
constexpr int kDenseLimit = 2000;          // largest ntot whose W and W^1/2 are kept dense
// set_initial_point turns a value of 2.0 into 2.2, and a value of exactly 0 into 0.1.
constexpr double kInitStep = 0.1;          // relative move of the estimated parameters at fn._init
// The block's covariance is D R D, with D the standard deviations and R having 1 on the diagonal
// and 0.4 elsewhere. R's eigenvalues are 1 + 0.4(c-1) and 0.6 (repeated), all positive, so the
// block is positive definite for every order c.
constexpr double kBlockCorrelation = 0.4;  // correlation of two observations of the correlated block
constexpr int kIterations = 2;             // a linear model converges in one step, checked by a second
constexpr int kNotConvergedCode = 3;       // convergence code of a regression that did not converge
// The same number appears as the repeat count in the table formats. For nsu = 1200,
// write_sensitivity_table writes blocks of 500, 500 and 200 columns.
constexpr int kTableBlock = 500;           // columns per block of a sensitivity table
// Row names are cut to this length in name_rows and made fixed-length texts of it in write_files.
constexpr std::size_t kNameLength = 20;
// Matches the A12 edit descriptor in the sensitivity table header.
constexpr std::size_t kParameterNameLength = 12;

// Parameter names cycle through these stems, observation groups through the bases.
constexpr std::string_view kParameterStems[] = {"hk", "Vani", "RCH", "ss", "Kz_top", "por"};
// Parameters take values of three magnitudes; their sensitivities the inverse magnitudes.
constexpr double kMagnitudes[] = {1.0, 0.1, 10.0};
// Indexed by parameter position modulo 3, as kMagnitudes is. A parameter near 0.1 gets
// sensitivities near 10, so each product of sensitivity and value stays near unit scale.
constexpr double kInverseMagnitudes[] = {1.0, 10.0, 0.1};
// An observation group: the stem of its row names and the plot symbol written for its rows.
struct Group {
    std::string_view base;
    int plot_symbol;
};
// name_rows assigns row i to group i*4/nobs. With nobs = 12, rows 0-2 are head, 3-5 Flow_B, 6-8
// conc and 9-11 Stage; with nobs = 1 only head is used.
constexpr Group kGroups[] = {{"head", 1}, {"Flow_B", 2}, {"conc", 3}, {"Stage", 4}};
// Distinct from the four observation groups' symbols.
constexpr int kPriorPlotSymbol = 5;

// The data stream: SplitMix64, so that a seed gives the same numbers with every compiler and
// library; every number below is made with arithmetic and square roots only.
using Generator = library_testing::SplitMix64;

// Mean 0, variance 1: the centred sum of four uniforms, scaled.
double deviate(Generator& generator) {
    double s = 0.0;
    for (int k = 0; k < 4; ++k) s += generator.uniform();
    // Four unit uniforms sum to mean 2 and variance 4/12 = 1/3. Subtracting 2 and multiplying by
    // sqrt(3) gives variance 1.
    return (s - 2.0) * std::sqrt(3.0);
}

// Row-major index computed in size_t, so that products such as ntot * nsu cannot overflow int;
// at(2, 3, 5) = 13.
std::size_t at(int i, int j, int n) {
    return static_cast<std::size_t>(i) * static_cast<std::size_t>(n) + static_cast<std::size_t>(j);
}

// 7 gives "07" and 12 gives "12"; values of 100 or more are not cut.
std::string two_digits(int k) { return (k < 10 ? "0" : "") + std::to_string(k); }

// Folds only ASCII A-Z; other bytes pass through unchanged.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// ---- small dense linear algebra ----

// The lower Cholesky factor of the symmetric n x n matrix a; false when a is not positive definite.
bool cholesky(const Matrix& a, int n, Matrix& l) {
    // Works column by column; each column uses only the columns of L already done and the lower
    // triangle of a.
    l.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0);
    for (int j = 0; j < n; ++j) {
        double d = a[at(j, j, n)];
        for (int k = 0; k < j; ++k) d -= l[at(j, k, n)] * l[at(j, k, n)];
        // Written as !(d > 0) so that a zero, negative or NaN pivot all fail. For a =
        // [[4,2],[2,5]], l00 = 2, l10 = 1, then d = 5 - 1 = 4 and l11 = 2.
        if (!(d > 0.0)) return false;
        l[at(j, j, n)] = std::sqrt(d);
        for (int i = j + 1; i < n; ++i) {
            double s = a[at(i, j, n)];
            for (int k = 0; k < j; ++k) s -= l[at(i, k, n)] * l[at(j, k, n)];
            l[at(i, j, n)] = s / l[at(j, j, n)];
        }
    }
    return true;
}

// x with L L' x = b.
std::vector<double> cholesky_solve(const Matrix& l, int n, std::vector<double> b) {
    // Forward substitution L y = b, done in place on the copy b.
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < i; ++k) b[static_cast<std::size_t>(i)] -= l[at(i, k, n)] * b[static_cast<std::size_t>(k)];
        b[static_cast<std::size_t>(i)] /= l[at(i, i, n)];
    }
    // Back substitution L' x = y, reading row i of L' as column i of L.
    for (int i = n - 1; i >= 0; --i) {
        for (int k = i + 1; k < n; ++k)
            b[static_cast<std::size_t>(i)] -= l[at(k, i, n)] * b[static_cast<std::size_t>(k)];
        b[static_cast<std::size_t>(i)] /= l[at(i, i, n)];
    }
    return b;
}

Matrix factor_or_throw(const Matrix& a, int n, const char* what) {
    Matrix l;
    // The exception names the matrix through `what` so a failing case shows which system was
    // singular.
    if (!cholesky(a, n, l)) throw std::invalid_argument(std::string("fit_case: ") + what + " is singular");
    return l;
}

// a^-1 scaled by `factor`, exactly symmetric (the upper triangle mirrored).
Matrix scaled_inverse(const Matrix& a, int n, double factor, const char* what) {
    // Factors once, then solves for each unit vector e_j to get column j of a^-1.
    const Matrix l = factor_or_throw(a, n, what);
    Matrix inverse(a.size(), 0.0);
    for (int j = 0; j < n; ++j) {
        std::vector<double> e(static_cast<std::size_t>(n), 0.0);
        e[static_cast<std::size_t>(j)] = 1.0;
        const std::vector<double> column = cholesky_solve(l, n, e);
        // Keeps only the entries on and above the diagonal; the mirror that follows removes
        // rounding asymmetry between the two triangles.
        for (int i = 0; i <= j; ++i) inverse[at(i, j, n)] = factor * column[static_cast<std::size_t>(i)];
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j) inverse[at(i, j, n)] = inverse[at(j, i, n)];
    return inverse;
}

// ln det of the symmetric a; 0 when a is empty or not positive definite.
double log_determinant(const Matrix& a, int n) {
    Matrix l;
    // An empty matrix gives 0 (det 1). A matrix that is not positive definite also gives 0 rather
    // than an error, so callers cannot tell the two apart.
    if (n < 1 || !cholesky(a, n, l)) return 0.0;
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += std::log(l[at(i, i, n)]);
    // det a = (product of l_ii)^2. With the factor above (2, 2) this gives 2 ln 4 = ln 16.
    return 2.0 * s;
}

// a = Q diag(values) Q' for the symmetric a, by cyclic Jacobi rotations; Q's columns are the
// eigenvectors.
void eigen_decomposition(Matrix a, int n, std::vector<double>& values, Matrix& q) {
    // q starts as the identity and is multiplied by every rotation, so its columns end up as the
    // eigenvectors.
    q.assign(a.size(), 0.0);
    for (int i = 0; i < n; ++i) q[at(i, i, n)] = 1.0;
    // Squared Frobenius norm of the whole matrix, the scale for the relative stopping test.
    double total = 0.0;
    for (double v : a) total += v * v;
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0.0;
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) off += a[at(i, j, n)] * a[at(i, j, n)];
        // Stops once the off-diagonal norm falls to about 1e-18 of the whole. Otherwise it stops
        // after 100 sweeps, whatever remains.
        if (off <= 1e-36 * total) break;
        for (int p = 0; p < n; ++p) {
            for (int r = p + 1; r < n; ++r) {
                const double apr = a[at(p, r, n)];
                // An entry that is already zero needs no rotation.
                if (apr == 0.0) continue;
                // t is the smaller root of t^2 + 2 theta t - 1 = 0, taken with the sign of theta.
                // For |theta| > 1e150 it is approximated by 1/(2 theta) so that theta^2 cannot
                // overflow.
                const double theta = (a[at(r, r, n)] - a[at(p, p, n)]) / (2.0 * apr);
                const double t = std::abs(theta) > 1e150
                                     ? 0.5 / theta
                                     : (theta < 0.0 ? -1.0 : 1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
                // c and s are the cosine and sine of the rotation angle, from t = tan.
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double s = t * c;
                // The column update (A P) and then the row update (P' A) apply the same plane
                // rotation from both sides, which zeros a_pr and a_rp.
                for (int k = 0; k < n; ++k) {  // columns p and r
                    const double kp = a[at(k, p, n)], kr = a[at(k, r, n)];
                    a[at(k, p, n)] = c * kp - s * kr;
                    a[at(k, r, n)] = s * kp + c * kr;
                }
                for (int k = 0; k < n; ++k) {  // rows p and r
                    const double pk = a[at(p, k, n)], rk = a[at(r, k, n)];
                    a[at(p, k, n)] = c * pk - s * rk;
                    a[at(r, k, n)] = s * pk + c * rk;
                }
                for (int k = 0; k < n; ++k) {
                    const double kp = q[at(k, p, n)], kr = q[at(k, r, n)];
                    q[at(k, p, n)] = c * kp - s * kr;
                    q[at(k, r, n)] = s * kp + c * kr;
                }
            }
        }
    }
    // Eigenvalues are read off the diagonal, unsorted, in the order of q's columns.
    values.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) values[static_cast<std::size_t>(i)] = a[at(i, i, n)];
}

// Q diag(f) Q', exactly symmetric.
Matrix spectral(const Matrix& q, const std::vector<double>& f, int n) {
    // Forms Q diag(f) Q' for the upper triangle and mirrors it. set_weights passes 1/lambda,
    // 1/sqrt(lambda) and sqrt(lambda) to get W, W^1/2 and C^1/2 of the block.
    Matrix out(q.size(), 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j) {
            double s = 0.0;
            for (int k = 0; k < n; ++k) s += q[at(i, k, n)] * q[at(j, k, n)] * f[static_cast<std::size_t>(k)];
            out[at(i, j, n)] = s;
            out[at(j, i, n)] = s;
        }
    return out;
}

// ---- the weights of a fit ----

int block_order(const Fit& fit) {
    // The smallest c with c*c >= size: 9 entries give 3 and an empty block gives 0. check_fit
    // rejects sizes that are not a perfect square.
    int c = 0;
    while (static_cast<std::size_t>(c) * static_cast<std::size_t>(c) < fit.sqrt_weight_block.size()) ++c;
    return c;
}

// W^1/2 v for a vector of ntot.
std::vector<double> apply_sqrt_weights(const Fit& fit, const std::vector<double>& v) {
    // The first c entries come from the dense block times the first c entries of v; the rest are
    // scaled by the diagonal. Needs both filled by set_weights.
    const int c = block_order(fit);
    std::vector<double> out(v.size());
    for (int i = 0; i < fit.ntot; ++i) {
        const std::size_t ui = static_cast<std::size_t>(i);
        if (i < c) {
            double s = 0.0;
            for (int k = 0; k < c; ++k) s += fit.sqrt_weight_block[at(i, k, c)] * v[static_cast<std::size_t>(k)];
            out[ui] = s;
        } else {
            out[ui] = fit.sqrt_weight_diagonal[ui] * v[ui];
        }
    }
    return out;
}

// W^1/2 X over the sensitivity columns `columns` (positions 0..nsu-1): ntot x columns.size().
Matrix weighted_columns(const Fit& fit, const std::vector<int>& columns) {
    // Column j of the ntot x m result is W^1/2 applied to sensitivity column columns[j], so
    // correlated rows mix within the block.
    const int m = static_cast<int>(columns.size());
    Matrix out(static_cast<std::size_t>(fit.ntot) * columns.size());
    std::vector<double> column(static_cast<std::size_t>(fit.ntot));
    for (int j = 0; j < m; ++j) {
        for (int i = 0; i < fit.ntot; ++i)
            column[static_cast<std::size_t>(i)] =
                fit.sensitivities[at(i, columns[static_cast<std::size_t>(j)], fit.nsu)];
        const std::vector<double> weighted = apply_sqrt_weights(fit, column);
        for (int i = 0; i < fit.ntot; ++i) out[at(i, j, m)] = weighted[static_cast<std::size_t>(i)];
    }
    return out;
}

// A'A over rows first..last-1 of the rows x m matrix a.
Matrix cross_product(const Matrix& a, int m, int first, int last) {
    // Accumulates only the lower triangle, then mirrors it. The row range lets callers take
    // observations only (0..nobs) or observations with priors (0..ntot).
    Matrix out(static_cast<std::size_t>(m) * static_cast<std::size_t>(m), 0.0);
    for (int i = first; i < last; ++i)
        for (int j = 0; j < m; ++j) {
            const double aij = a[at(i, j, m)];
            for (int k = 0; k <= j; ++k) out[at(j, k, m)] += aij * a[at(i, k, m)];
        }
    for (int j = 0; j < m; ++j)
        for (int k = j + 1; k < m; ++k) out[at(j, k, m)] = out[at(k, j, m)];
    return out;
}

// X b over the sensitivity columns, b of all nps parameters.
std::vector<double> simulate(const Fit& fit, const std::vector<int>& su_parameters, const std::vector<double>& b) {
    // b is indexed by position among all parameters; su_parameters maps each sensitivity column to
    // that position, so PINC -1 parameters contribute nothing.
    std::vector<double> out(static_cast<std::size_t>(fit.ntot), 0.0);
    for (int i = 0; i < fit.ntot; ++i) {
        double s = 0.0;
        for (int c = 0; c < fit.nsu; ++c)
            s += fit.sensitivities[at(i, c, fit.nsu)] *
                 b[static_cast<std::size_t>(su_parameters[static_cast<std::size_t>(c)])];
        out[static_cast<std::size_t>(i)] = s;
    }
    return out;
}

double sum_of_squares(const std::vector<double>& v, int first, int last) {
    double s = 0.0;
    for (int i = first; i < last; ++i) s += v[static_cast<std::size_t>(i)] * v[static_cast<std::size_t>(i)];
    return s;
}

// Throws std::invalid_argument on the first broken rule.
void check_spec(const Spec& spec) {
    const auto fail = [](const std::string& what) { throw std::invalid_argument("fit_case::Spec: " + what); };
    if (spec.nobs < 1) fail("nobs must be at least 1");
    if (spec.mpr < 0) fail("mpr must not be negative");
    // A block of order 1 passes here, but make_fit treats any order below 2 as no block.
    if (spec.correlated_block < 0 || spec.correlated_block > spec.nobs) fail("correlated_block must lie in 0..nobs");
    int npe = 0;
    for (int p : spec.pinc) {
        if (p < -1) fail("a PINC below -1");
        // PINC >= 1 marks an estimated parameter, 0 a fixed one that still has a sensitivity
        // column, and -1 one with neither.
        if (p >= 1) ++npe;
    }
    if (spec.mpr > 0 && npe == 0) fail("prior equations need an estimated parameter");
    // Keeps ntot - npe > 0, the divisor of both error variances. Example: nobs 12, mpr 2 and 3
    // estimated parameters give 11 degrees.
    if (spec.nobs + spec.mpr <= npe) fail("nobs + mpr must exceed the number of estimated parameters");
    // Entries are 1-based parameter positions.
    for (int j : spec.same_at_init)
        if (j < 1 || j > static_cast<int>(spec.pinc.size())) fail("same_at_init names no parameter");
}

// ---- the files ----

// The statistics of the summary file that the counts and the error variance do not give:
// the likelihood statistics of the linear fit with its weights, the information criteria
// built on them, ln det(Xw'Xw) and the squared correlation of weighted observed and
// simulated values.
struct Statistics {
    // mlofd and mlofdp are the likelihood statistics over the observations and over observations
    // with priors; the _pri fields likewise include the prior rows.
    double mlofd = 0, mlofdp = 0, aicc = 0, bic = 0, hq = 0, kashyap = 0, kashyap_pri = 0;
    double lndet_fim = 0, lndet_fim_pri = 0, lndet_xtwx_obs = 0, lndet_xtwx_pri = 0;
    double rn2 = 0, rn2_pri = 0;
};

// Returns 0 for fewer than two points or when either vector is constant over the first n entries.
double squared_correlation(const std::vector<double>& x, const std::vector<double>& y, int n) {
    if (n < 2) return 0.0;
    double mx = 0.0, my = 0.0;
    for (int i = 0; i < n; ++i) {
        mx += x[static_cast<std::size_t>(i)];
        my += y[static_cast<std::size_t>(i)];
    }
    mx /= n;
    my /= n;
    double sxy = 0.0, sxx = 0.0, syy = 0.0;
    for (int i = 0; i < n; ++i) {
        const double dx = x[static_cast<std::size_t>(i)] - mx, dy = y[static_cast<std::size_t>(i)] - my;
        sxy += dx * dy;
        sxx += dx * dx;
        syy += dy * dy;
    }
    return sxx > 0.0 && syy > 0.0 ? sxy * sxy / (sxx * syy) : 0.0;
}

Statistics statistics(const Fit& fit) {
    constexpr double two_pi = 6.283185307179586;
    const int c = block_order(fit);
    // ln det of the observation weights: the dense block's ln det plus the logs of the diagonal
    // weights after it.
    double lndet_w_obs = log_determinant(fit.weight_block, c);
    for (int i = c; i < fit.nobs; ++i) lndet_w_obs += std::log(fit.weight_diagonal[static_cast<std::size_t>(i)]);
    double lndet_w = lndet_w_obs;
    // Adds the prior rows' diagonal weights for the statistics that include priors.
    for (int i = fit.nobs; i < fit.ntot; ++i) lndet_w += std::log(fit.weight_diagonal[static_cast<std::size_t>(i)]);

    std::vector<int> estimated;
    // column advances for every parameter with a sensitivity column, so `estimated` holds column
    // positions. For PINC {1,1,-1,1,0}, columns 0..3 belong to parameters 1, 2, 4 and 5, and
    // estimated = {0, 1, 2}.
    for (int column = 0, j = 0; j < fit.nps; ++j) {
        if (fit.pinc[static_cast<std::size_t>(j)] < 0) continue;
        if (fit.pinc[static_cast<std::size_t>(j)] >= 1) estimated.push_back(column);
        ++column;
    }
    const int npe = static_cast<int>(estimated.size());
    const Matrix xw = weighted_columns(fit, estimated);

    Statistics s;
    const double sswr_obs = sum_of_squares(fit.weighted_residuals, 0, fit.nobs);
    const double sswr = sum_of_squares(fit.weighted_residuals, 0, fit.ntot);
    // n ln(2 pi) - ln det W + weighted sum of squared residuals, first over nobs rows, then over
    // all ntot rows.
    s.mlofd = fit.nobs * std::log(two_pi) - lndet_w_obs + sswr_obs;
    s.mlofdp = fit.ntot * std::log(two_pi) - lndet_w + sswr;
    s.aicc = s.mlofd + 2.0 * npe;
    // The small-sample term is added only when nobs - npe - 1 > 0. For nobs 12 and npe 3 it is
    // 2*3*4/8 = 3.
    if (fit.nobs - npe - 1 > 0) s.aicc += 2.0 * npe * (npe + 1) / (fit.nobs - npe - 1);
    s.bic = s.mlofd + npe * std::log(static_cast<double>(fit.nobs));
    // ln ln n is negative for n = 2 and undefined for n = 1, so below 3 the penalty is left out.
    s.hq = fit.nobs >= 3 ? s.mlofd + 2.0 * npe * std::log(std::log(static_cast<double>(fit.nobs))) : s.mlofd;
    s.lndet_xtwx_obs = log_determinant(cross_product(xw, npe, 0, fit.nobs), npe);
    s.lndet_xtwx_pri = log_determinant(cross_product(xw, npe, 0, fit.ntot), npe);
    // A non-positive error variance contributes no log term instead of a NaN.
    const double lncev = fit.cev > 0.0 ? std::log(fit.cev) : 0.0;
    // The information matrix is X'WX / cev, so its ln det subtracts npe ln cev.
    s.lndet_fim = s.lndet_xtwx_obs - npe * lncev;
    s.lndet_fim_pri = s.lndet_xtwx_pri - npe * lncev;
    s.kashyap = s.mlofd + npe * std::log(fit.nobs / two_pi) + s.lndet_fim;
    s.kashyap_pri = s.mlofdp + npe * std::log(fit.ntot / two_pi) + s.lndet_fim_pri;
    s.rn2 = squared_correlation(fit.weighted_observed, fit.weighted_simulated, fit.nobs);
    // Same correlation, taken over all ntot rows including priors.
    s.rn2_pri = squared_correlation(fit.weighted_observed, fit.weighted_simulated, fit.ntot);
    return s;
}

// UTL_DX_OPEN returning a unit below 1 is treated as failure; "REPLACE" asks for the file to be
// replaced if it exists.
int open_for_writing(const std::string& root, std::string_view ext) {
    const int unit = UTL_DX_OPEN(root, ext, "REPLACE");
    if (unit < 1) throw std::runtime_error("fit_case: cannot create " + root + "." + std::string(ext));
    return unit;
}

// Each name becomes a fixed-length text of `length` characters.
std::vector<rt::FixedText> fixed_texts(const std::vector<std::string>& texts, std::size_t length) {
    std::vector<rt::FixedText> out;
    out.reserve(texts.size());
    for (const std::string& t : texts) out.emplace_back(length, t);
    return out;
}

// Rows first..first+rows-1 (0-based) of the sensitivities in the sensitivity table layout,
// in blocks of 500 columns.
void write_sensitivity_table(const Fit& fit, const std::string& root, std::string_view ext, int first_row, int rows,
                             const std::vector<rt::FixedText>& columns, const std::vector<rt::FixedText>& names) {
    // The do-while writes at least one block, so a header line is written even when nsu is 0.
    const int unit = open_for_writing(root, ext);
    int first = 0;
    do {
        // Columns first..first+width-1 of this block; the last block takes what remains.
        const int width = std::min(fit.nsu - first, kTableBlock);
        rt::write(unit, "(1X,'\"OBSERVATION NAME\" \"PLOT SYMBOL\"',500(1X,'\"',A12,'\"',:))",
                  std::span<const rt::FixedText>(columns).subspan(static_cast<std::size_t>(first),
                                                                  static_cast<std::size_t>(width)));
        // Each row writes its name, its plot symbol and the block's slice of the row, which starts
        // at at(i, first, nsu).
        for (int i = first_row; i < first_row + rows; ++i)
            rt::write(unit, "(1X,A,1X,I6,5X,500(1X,G25.16))", names[static_cast<std::size_t>(i)],
                      fit.plot_symbols[static_cast<std::size_t>(i)],
                      std::span<const double>(fit.sensitivities)
                          .subspan(at(i, first, fit.nsu), static_cast<std::size_t>(width)));
        first += width;
    } while (first < fit.nsu);
    // The file is closed by extension, not by the unit returned from open_for_writing.
    UTL_DX_CLOSE(ext);
}

void write_residual_files(const Fit& fit, const std::string& root, const std::vector<rt::FixedText>& names) {
    // Opens root+ext, writes the heading, writes one line per row for all ntot rows (observations
    // then priors), and closes.
    const auto each_row = [&](std::string_view ext, const char* heading, auto&& row) {
        const int unit = open_for_writing(root, ext);
        rt::write(unit, heading);
        for (int i = 0; i < fit.ntot; ++i) row(unit, static_cast<std::size_t>(i));
        UTL_DX_CLOSE(ext);
    };
    each_row("_w", "(1X,'\"WEIGHTED RESIDUAL\"',3X,'\"PLOT SYMBOL\"',' \"OBSERVATION or PRIOR NAME\"')",
             [&](int unit, std::size_t i) {
                 rt::write(unit, "(G22.15,3X,I10,3X,A)", fit.weighted_residuals[i], fit.plot_symbols[i], names[i]);
             });
    each_row("_ws",
             "(1X,'\"SIMULATED EQUIVALENT\"',4X,'\"WEIGHTED RESIDUAL\"',3X,'\"PLOT SYMBOL\"',2X,"
             "'\"OBSERVATION or PRIOR NAME\"')",
             [&](int unit, std::size_t i) {
                 rt::write(unit, "(2X,G22.15,2X,G22.15,3X,I10,4X,A)", fit.simulated[i], fit.weighted_residuals[i],
                           fit.plot_symbols[i], names[i]);
             });
    each_row("_ww",
             "(1X,'\"WEIGHTED SIMULATED EQUIVALENT\"',' \"WEIGHTED OBSERVED or PRIOR VALUE\"',"
             "' \"PLOT SYMBOL\" \"OBSERVATION or PRIOR NAME\"')",
             [&](int unit, std::size_t i) {
                 rt::write(unit, "(2X,G22.15,9X,G22.15,14X,I10,4X,A)", fit.weighted_simulated[i],
                           fit.weighted_observed[i], fit.plot_symbols[i], names[i]);
             });
}

// The weight matrix (or its square root) of the observations and of the prior equations.
void weight_matrices(const Fit& fit, bool square_root, CDMATRIX& observations, CDMATRIX& priors) {
    // The same routine builds either W or W^1/2, picking the block, the diagonal and the matrix
    // names together.
    const std::vector<double>& block = square_root ? fit.sqrt_weight_block : fit.weight_block;
    const std::vector<double>& diagonal = square_root ? fit.sqrt_weight_diagonal : fit.weight_diagonal;
    const std::string obs_name = square_root ? "SQRTWT_OBS" : "WT_OBS";
    const int c = block_order(fit);
    // The diagonal entries after the block. Only the first nobs - c of them are observation
    // weights; the rest belong to the priors.
    const std::span<const double> rest = std::span<const double>(diagonal).subspan(static_cast<std::size_t>(c));
    // Three layouts: no block gives a diagonal matrix, a block covering every observation gives a
    // dense one, and otherwise the block is combined with a diagonal tail.
    if (c == 0) {
        UTL_VEC2CDMATRIX_D(fit.nobs, rest, observations, std::nullopt, obs_name);
    } else if (c == fit.nobs) {
        UTL_ARR2CDMATRIX_D(c, c, block, observations, std::nullopt, obs_name);
    } else {
        CDMATRIX head, tail;
        UTL_ARR2CDMATRIX_D(c, c, block, head);
        UTL_VEC2CDMATRIX_D(fit.nobs - c, rest, tail);
        UTL_COMBINESQMATRIX(head, tail, observations, obs_name);
    }
    // Prior weights are always diagonal, taken from the diagonal after row nobs; with no priors
    // the priors matrix is left untouched.
    if (fit.mpr > 0)
        UTL_VEC2CDMATRIX_D(fit.mpr, std::span<const double>(diagonal).subspan(static_cast<std::size_t>(fit.nobs)),
                           priors, std::nullopt, square_root ? "SQRTWT_PRIOR" : "WT_PRIOR");
}

// Checks every array size against nobs, mpr, ntot, nps, nsu and npe before anything is written, so
// a hand-edited Fit fails with a message rather than reading out of bounds.
void check_fit(const Fit& fit) {
    const auto need = [](bool ok, const char* what) {
        if (!ok) throw std::invalid_argument(std::string("fit_case::write_files: ") + what);
    };
    const auto n = [](int k) { return static_cast<std::size_t>(k); };
    need(fit.ntot == fit.nobs + fit.mpr && fit.nobs >= 1 && fit.mpr >= 0, "inconsistent counts");
    need(fit.pinc.size() == n(fit.nps) && fit.parameter_names.size() == n(fit.nps) &&
             fit.optimum.size() == n(fit.nps) && fit.initial.size() == n(fit.nps),
         "parameter arrays do not match nps");
    need(fit.names.size() == n(fit.ntot) && fit.plot_symbols.size() == n(fit.ntot) &&
             fit.simulated.size() == n(fit.ntot) && fit.weighted_residuals.size() == n(fit.ntot) &&
             fit.weighted_simulated.size() == n(fit.ntot) && fit.weighted_observed.size() == n(fit.ntot) &&
             fit.weight_diagonal.size() == n(fit.ntot) && fit.sqrt_weight_diagonal.size() == n(fit.ntot),
         "observation arrays do not match ntot");
    need(fit.sensitivities.size() == n(fit.ntot) * n(fit.nsu), "sensitivities do not match ntot x nsu");
    const int c = block_order(fit);
    // c is recovered from sqrt_weight_block, so weight_block must have the same order.
    need(fit.weight_block.size() == n(c) * n(c) && fit.sqrt_weight_block.size() == n(c) * n(c) && c <= fit.nobs,
         "weight blocks not square or larger than the observations");
    // The optimum covariance covers the estimated parameters; the initial one covers every
    // sensitivity column.
    need(fit.covariance.size() == n(fit.npe) * n(fit.npe) && fit.covariance_init.size() == n(fit.nsu) * n(fit.nsu),
         "covariances do not match npe and nsu");
}

// The parameters that the sensitivity files and the estimation take, and the true values.
struct Parameters {
    std::vector<int> su_parameters;         // positions among all parameters of the sensitivity columns
    std::vector<int> estimated_columns;     // positions among the sensitivity columns of the estimated ones
    std::vector<int> estimated_parameters;  // positions among all parameters of the estimated ones
    // The true value of each of the nps parameters, used to build the observed values.
    std::vector<double> truth;
};

// Parameters: names, true values, and which ones the sensitivity files and the estimation
// take (positions among all parameters, and among the sensitivity columns).
Parameters draw_parameters(Fit& fit, Generator& generator) {
    // Two uniforms are drawn per parameter in a fixed order, which keeps the stream reproducible.
    // The sign is negative when the first falls below 0.25, and the size lies in 0.5..5 times the
    // parameter's magnitude.
    Parameters p;
    p.truth.resize(static_cast<std::size_t>(fit.nps));
    for (int j = 0; j < fit.nps; ++j) {
        // Parameter 1 is hk_01 and parameter 7 is hk_07; stems repeat every six parameters.
        fit.parameter_names.push_back(std::string(kParameterStems[j % 6]) + "_" + two_digits(j + 1));
        const double sign = generator.uniform() < 0.25 ? -1.0 : 1.0;
        p.truth[static_cast<std::size_t>(j)] = sign * generator.uniform(0.5, 5.0) * kMagnitudes[j % 3];
        const int pinc = fit.pinc[static_cast<std::size_t>(j)];
        if (pinc >= 0) p.su_parameters.push_back(j);
        if (pinc >= 1) {
            // The column just pushed onto su_parameters is this parameter's sensitivity column.
            p.estimated_columns.push_back(static_cast<int>(p.su_parameters.size()) - 1);
            p.estimated_parameters.push_back(j);
        }
    }
    // nsu and npe are set here and read by every later step.
    fit.nsu = static_cast<int>(p.su_parameters.size());
    fit.npe = static_cast<int>(p.estimated_parameters.size());
    return p;
}

// Observations in four groups of consecutive rows, then the prior equations; prior k is on
// estimated parameter k, cycling. The sensitivity column of each prior equation.
std::vector<int> name_rows(Fit& fit, const Parameters& p) {
    int group_count[4] = {0, 0, 0, 0};
    for (int i = 0; i < fit.nobs; ++i) {
        // The product is taken in long long so that i*4 cannot overflow for large nobs.
        const int g = static_cast<int>(static_cast<long long>(i) * 4 / fit.nobs);
        fit.names.push_back(std::string(kGroups[g].base) + "_" + two_digits(++group_count[g]));
        fit.plot_symbols.push_back(kGroups[g].plot_symbol);
    }
    std::vector<int> prior_column(static_cast<std::size_t>(fit.mpr));
    for (int k = 0; k < fit.mpr; ++k) {
        // Requires npe >= 1 whenever mpr > 0, which check_spec enforces. With 3 estimated
        // parameters, prior 3 returns to the first parameter with cycle 1, giving a name such as
        // "prior2_hk_01".
        const int e = k % fit.npe, cycle = k / fit.npe;
        prior_column[static_cast<std::size_t>(k)] = p.estimated_columns[static_cast<std::size_t>(e)];
        const std::string parameter =
            lower(fit.parameter_names[static_cast<std::size_t>(p.estimated_parameters[static_cast<std::size_t>(e)])]);
        fit.names.push_back(
            ("prior" + (cycle > 0 ? std::to_string(cycle + 1) : "") + "_" + parameter).substr(0, kNameLength));
        fit.plot_symbols.push_back(kPriorPlotSymbol);
    }
    return prior_column;
}

// Sensitivities: random, with one column of each row made dominant in turn (well
// conditioned), scaled against the magnitude of the parameter; a prior row is 1 on its
// parameter.
void draw_sensitivities(Fit& fit, Generator& generator, const Parameters& p, const std::vector<int>& prior_column) {
    // Each observation row i adds 2 to column i mod nsu, so that entry lies in 1..3 against -1..1
    // for the others. Rows thus take turns favouring each column, which keeps X'WX well
    // conditioned.
    const int nsu = fit.nsu;
    fit.sensitivities.assign(static_cast<std::size_t>(fit.ntot) * static_cast<std::size_t>(nsu), 0.0);
    for (int i = 0; i < fit.nobs; ++i)
        for (int c = 0; c < nsu; ++c) {
            double x = generator.uniform(-1.0, 1.0);
            if (i % nsu == c) x += 2.0;
            fit.sensitivities[at(i, c, nsu)] = x * kInverseMagnitudes[p.su_parameters[static_cast<std::size_t>(c)] % 3];
        }
    // Prior rows stay zero except for a 1 in the column of their parameter.
    for (int k = 0; k < fit.mpr; ++k)
        fit.sensitivities[at(fit.nobs + k, prior_column[static_cast<std::size_t>(k)], nsu)] = 1.0;
}

// Standard deviations of the observation errors and of the prior values.
std::vector<double> draw_standard_deviations(const Fit& fit, Generator& generator, const Parameters& p,
                                             const std::vector<int>& prior_column) {
    std::vector<double> sd(static_cast<std::size_t>(fit.ntot));
    // Observation deviations lie in 0.2..2; a prior's deviation is 5-20% of the absolute true
    // value of its parameter.
    for (int i = 0; i < fit.nobs; ++i) sd[static_cast<std::size_t>(i)] = generator.uniform(0.2, 2.0);
    for (int k = 0; k < fit.mpr; ++k) {
        // Maps the prior's sensitivity column back to its position among all parameters.
        const int j = p.su_parameters[static_cast<std::size_t>(prior_column[static_cast<std::size_t>(k)])];
        sd[static_cast<std::size_t>(fit.nobs + k)] =
            generator.uniform(0.05, 0.2) * std::abs(p.truth[static_cast<std::size_t>(j)]);
    }
    return sd;
}

// Weights: the correlated block of order c at the head (covariance sd_i sd_j r, i != j; its
// inverse has no zero) through its eigen-decomposition, then the reciprocal variances. C^1/2
// of the block, for the errors.
Matrix set_weights(Fit& fit, const std::vector<double>& sd, int c) {
    const std::size_t ntot = static_cast<std::size_t>(fit.ntot);
    Matrix half_covariance;
    if (c > 0) {
        Matrix covariance(static_cast<std::size_t>(c) * static_cast<std::size_t>(c));
        for (int i = 0; i < c; ++i)
            for (int j = i; j < c; ++j) {
                const double v = sd[static_cast<std::size_t>(i)] * sd[static_cast<std::size_t>(j)] *
                                 (i == j ? 1.0 : kBlockCorrelation);
                covariance[at(i, j, c)] = v;
                covariance[at(j, i, c)] = v;
            }
        std::vector<double> lambda;
        Matrix q;
        eigen_decomposition(covariance, c, lambda, q);
        std::vector<double> inverse(lambda.size()), inverse_root(lambda.size()), root(lambda.size());
        for (std::size_t k = 0; k < lambda.size(); ++k) {
            // Guards against eigenvalues made non-positive by rounding; the block construction
            // itself keeps them positive.
            if (!(lambda[k] > 0.0)) throw std::invalid_argument("fit_case: correlated block not positive definite");
            inverse[k] = 1.0 / lambda[k];
            root[k] = std::sqrt(lambda[k]);
            inverse_root[k] = 1.0 / root[k];
        }
        // W = Q diag(1/lambda) Q' and W^1/2 = Q diag(1/sqrt(lambda)) Q', both exact inverses of
        // the block's covariance and its square root.
        fit.weight_block = spectral(q, inverse, c);
        fit.sqrt_weight_block = spectral(q, inverse_root, c);
        half_covariance = spectral(q, root, c);
    }
    fit.weight_diagonal.resize(ntot);
    fit.sqrt_weight_diagonal.resize(ntot);
    for (int i = 0; i < fit.ntot; ++i) {
        const std::size_t ui = static_cast<std::size_t>(i);
        // Inside the block the diagonal arrays repeat the block's diagonal entries, so they always
        // hold ntot values even though apply_sqrt_weights uses the block for i < c.
        fit.weight_diagonal[ui] = i < c ? fit.weight_block[at(i, i, c)] : 1.0 / (sd[ui] * sd[ui]);
        fit.sqrt_weight_diagonal[ui] = i < c ? fit.sqrt_weight_block[at(i, i, c)] : 1.0 / sd[ui];
    }
    if (fit.ntot <= kDenseLimit) {
        fit.weights.assign(ntot * ntot, 0.0);
        fit.sqrt_weights.assign(ntot * ntot, 0.0);
        for (int i = 0; i < fit.ntot; ++i) {
            fit.weights[at(i, i, fit.ntot)] = fit.weight_diagonal[static_cast<std::size_t>(i)];
            fit.sqrt_weights[at(i, i, fit.ntot)] = fit.sqrt_weight_diagonal[static_cast<std::size_t>(i)];
        }
        // The block then overwrites the head of the dense matrices, including its diagonal.
        for (int i = 0; i < c; ++i)
            for (int j = 0; j < c; ++j) {
                fit.weights[at(i, j, fit.ntot)] = fit.weight_block[at(i, j, c)];
                fit.sqrt_weights[at(i, j, fit.ntot)] = fit.sqrt_weight_block[at(i, j, c)];
            }
    }
    return half_covariance;
}

// Observed values: X b_true plus errors of covariance W^-1.
void draw_observed(Fit& fit, Generator& generator, const Parameters& p, const std::vector<double>& sd,
                   const Matrix& half_covariance, int c) {
    // All ntot deviates are drawn before any is used, so the stream order does not depend on c.
    std::vector<double> z(static_cast<std::size_t>(fit.ntot));
    for (double& v : z) v = deviate(generator);
    fit.observed = simulate(fit, p.su_parameters, p.truth);
    for (int i = 0; i < fit.ntot; ++i) {
        double error = 0.0;
        // C^1/2 z has covariance C for the block rows; the other rows get sd_i z_i.
        if (i < c)
            for (int k = 0; k < c; ++k) error += half_covariance[at(i, k, c)] * z[static_cast<std::size_t>(k)];
        else
            error = sd[static_cast<std::size_t>(i)] * z[static_cast<std::size_t>(i)];
        fit.observed[static_cast<std::size_t>(i)] += error;
    }
}

// The optimum: weighted least squares over the estimated parameters, the others fixed; the
// simulated and weighted values there, the error variance and the parameters' covariance.
void fit_optimum(Fit& fit, const Parameters& p) {
    const int npe = fit.npe;
    const std::size_t ntot = static_cast<std::size_t>(fit.ntot);
    const Matrix xw = weighted_columns(fit, p.estimated_columns);
    const Matrix normal = cross_product(xw, npe, 0, fit.ntot);
    // The fixed parameters (PINC 0, and -1 through the column map) are subtracted from the
    // observations, so only the estimated ones remain to be solved.
    std::vector<double> fixed = p.truth;
    for (int j : p.estimated_parameters) fixed[static_cast<std::size_t>(j)] = 0.0;
    std::vector<double> reduced = simulate(fit, p.su_parameters, fixed);
    for (std::size_t i = 0; i < ntot; ++i) reduced[i] = fit.observed[i] - reduced[i];
    const std::vector<double> yw = apply_sqrt_weights(fit, reduced);
    std::vector<double> rhs(static_cast<std::size_t>(npe), 0.0);
    // rhs = Xw' yw, the right side of the weighted normal equations (X'WX) b = X'W y.
    for (int j = 0; j < npe; ++j)
        for (int i = 0; i < fit.ntot; ++i)
            rhs[static_cast<std::size_t>(j)] += xw[at(i, j, npe)] * yw[static_cast<std::size_t>(i)];
    const std::vector<double> estimate =
        cholesky_solve(factor_or_throw(normal, npe, "the weighted normal matrix"), npe, rhs);
    // Non-estimated parameters keep their true values at the optimum.
    fit.optimum = p.truth;
    for (int j = 0; j < npe; ++j)
        fit.optimum[static_cast<std::size_t>(p.estimated_parameters[static_cast<std::size_t>(j)])] =
            estimate[static_cast<std::size_t>(j)];

    fit.simulated = simulate(fit, p.su_parameters, fit.optimum);
    std::vector<double> residuals(ntot);
    for (std::size_t i = 0; i < ntot; ++i) residuals[i] = fit.observed[i] - fit.simulated[i];
    fit.weighted_residuals = apply_sqrt_weights(fit, residuals);
    fit.weighted_simulated = apply_sqrt_weights(fit, fit.simulated);
    fit.weighted_observed = apply_sqrt_weights(fit, fit.observed);
    // Positive by the check in check_spec.
    const int degrees = fit.ntot - npe;
    fit.cev = sum_of_squares(fit.weighted_residuals, 0, fit.ntot) / degrees;
    // The parameter covariance is cev (X'WX)^-1 over the estimated parameters.
    fit.covariance = scaled_inverse(normal, npe, fit.cev, "the weighted normal matrix");
}

// The non-optimal point: the estimated parameters moved by a relative step; the error
// variance there and the covariance of the sensitivity columns' parameters.
void set_initial_point(Fit& fit, const Spec& spec, const Parameters& p) {
    const std::size_t ntot = static_cast<std::size_t>(fit.ntot);
    const int nsu = fit.nsu;
    fit.initial = fit.optimum;
    for (int j : p.estimated_parameters) {
        // same_at_init holds 1-based positions; the parameters it names stay at their optimum
        // values.
        if (std::find(spec.same_at_init.begin(), spec.same_at_init.end(), j + 1) != spec.same_at_init.end()) continue;
        double& b = fit.initial[static_cast<std::size_t>(j)];
        b = b == 0.0 ? kInitStep : b * (1.0 + kInitStep);
    }
    const std::vector<double> simulated_init = simulate(fit, p.su_parameters, fit.initial);
    std::vector<double> residuals(ntot);
    for (std::size_t i = 0; i < ntot; ++i) residuals[i] = fit.observed[i] - simulated_init[i];
    const int degrees = fit.ntot - fit.npe;
    fit.cev_init = sum_of_squares(apply_sqrt_weights(fit, residuals), 0, fit.ntot) / degrees;
    std::vector<int> all_columns(static_cast<std::size_t>(nsu));
    for (int k = 0; k < nsu; ++k) all_columns[static_cast<std::size_t>(k)] = k;
    // Uses every sensitivity column, including the fixed PINC 0 parameters, scaled by the error
    // variance at this point.
    fit.covariance_init = scaled_inverse(cross_product(weighted_columns(fit, all_columns), nsu, 0, fit.ntot), nsu,
                                         fit.cev_init, "the weighted normal matrix of the sensitivity columns");
}

}  // namespace

// The steps run in this order because each reads what the previous ones set: nsu and npe, prior
// columns, the weights before draw_observed, the optimum before the initial point.
Fit make_fit(const Spec& spec) {
    check_spec(spec);
    Fit fit;
    fit.nobs = spec.nobs;
    fit.mpr = spec.mpr;
    fit.ntot = spec.nobs + spec.mpr;
    fit.nps = static_cast<int>(spec.pinc.size());
    fit.pinc = spec.pinc;
    Generator generator(spec.seed);

    const Parameters parameters = draw_parameters(fit, generator);
    const std::vector<int> prior_column = name_rows(fit, parameters);
    draw_sensitivities(fit, generator, parameters, prior_column);
    const std::vector<double> sd = draw_standard_deviations(fit, generator, parameters, prior_column);
    // A block of order 0 or 1 means no block: every row is weighted through the diagonal.
    const int c = spec.correlated_block >= 2 ? spec.correlated_block : 0;
    const Matrix half_covariance = set_weights(fit, sd, c);
    draw_observed(fit, generator, parameters, sd, half_covariance, c);
    fit_optimum(fit, parameters);
    set_initial_point(fit, spec, parameters);
    return fit;
}

// Writes the optimum's files under root and the non-optimal point's files under root._init.
void write_files(const Fit& fit, const Spec& spec, const std::string& root) {
    check_fit(fit);
    const std::string init = root + "._init";
    const std::vector<rt::FixedText> parameter_names = fixed_texts(fit.parameter_names, kParameterNameLength);
    const std::vector<rt::FixedText> names = fixed_texts(fit.names, kNameLength);
    const std::vector<int> log_flags(static_cast<std::size_t>(fit.nps), 0);
    // The covariance files name their parameters by these 1-based positions among all parameters.
    std::vector<int> su_index, estimated_index;  // 1-based positions among all parameters
    std::vector<rt::FixedText> su_names;
    for (int j = 0; j < fit.nps; ++j) {
        const int pinc = fit.pinc[static_cast<std::size_t>(j)];
        if (pinc >= 0) {
            su_index.push_back(j + 1);
            su_names.push_back(parameter_names[static_cast<std::size_t>(j)]);
        }
        if (pinc >= 1) estimated_index.push_back(j + 1);
    }

    // The summary file, and the parameter tables at the two points.
    const Statistics s = statistics(fit);
    // A non-zero override replaces the computed error variance in the summary only; matching
    // DM_NOT_CONVERGED sets the convergence code to 3.
    const double cev = spec.cev_override != 0.0 ? spec.cev_override : fit.cev;
    STA_UEV_DX_WRITE_DM(s.aicc, s.bic, s.lndet_fim, s.hq, cev == DM_NOT_CONVERGED ? kNotConvergedCode : 0, kIterations,
                        s.kashyap, s.mlofd, s.mlofdp, "m", "kg", "LinearFit", "d", fit.mpr, fit.nobs, fit.nsu, fit.npe,
                        fit.nps, fit.nobs, root, s.rn2, s.rn2_pri, cev);
    UTLQARMO_DX_WRITE_DM(root, s.lndet_fim_pri, s.kashyap_pri, spec.forward_difference ? "YES" : "NO", fit.npe,
                         s.lndet_xtwx_obs, s.lndet_xtwx_pri);
    UTLQARMO_DX_WRITE_PAOPT(fit.nps, log_flags, root, parameter_names, fit.pinc, fit.optimum);
    UTLQARMO_DX_WRITE_INIT(fit.nps, fit.cev_init, log_flags, root, parameter_names, fit.pinc, fit.initial);

    // Parameter covariances: the estimated parameters at the optimum, the parameters of the
    // sensitivity files at the non-optimal point.
    UTL_DX_WRITE_MCMV("_mv", fit.npe, 0, estimated_index, root, parameter_names, fit.covariance);
    UTL_DX_WRITE_MCMV("_mv", fit.nsu, 0, su_index, init, parameter_names, fit.covariance_init);

    // Weights and their square roots.
    CDMATRIX w_obs, w_pri, sqrt_obs, sqrt_pri;
    weight_matrices(fit, false, w_obs, w_pri);
    weight_matrices(fit, true, sqrt_obs, sqrt_pri);
    UTL_DX_WRITE_WT(root, "_wt", w_obs, sqrt_obs);
    // The prior weight file is written only when there are prior equations.
    if (fit.mpr > 0) UTL_DX_WRITE_WT(root, "_wtpri", w_pri, sqrt_pri);

    // Sensitivities (the same at both points: the model is linear) and the residual files.
    for (const std::string& r : {root, init}) {
        write_sensitivity_table(fit, r, "_su", 0, fit.nobs, su_names, names);
        if (fit.mpr > 0) write_sensitivity_table(fit, r, "_supri", fit.nobs, fit.mpr, su_names, names);
    }
    write_residual_files(fit, root, names);
}

// PINC {1,1,-1,1,0} gives nps 5, nsu 4 and npe 3. With 12 observations and 2 priors, ntot is 14
// and there are 11 degrees of freedom; the first 3 observations are correlated.
Spec example_spec() {
    Spec spec;
    spec.nobs = 12;
    spec.mpr = 2;
    spec.pinc = {1, 1, -1, 1, 0};
    spec.correlated_block = 3;
    spec.seed = 2026;
    spec.forward_difference = true;
    return spec;
}

}  // namespace fit_case
