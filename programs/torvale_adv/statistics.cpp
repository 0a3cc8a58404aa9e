// The weighted sensitivities, the error factor G, the statistics EM, SLP and QINT, the normal
// scores and the ordered weighted residuals of TORVALE_ADV, and the print of I - R (the only
// use of the full NTOT x NTOT matrix).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "matrices/printers.h"
#include "matrices/products.h"
#include "matrices/sparse_walk.h"
#include "modeldata/sta/normal_table.h"
#include "runtime/io.h"
#include "torvale_adv/dense_kernels.h"
#include "torvale_adv/hat_product.h"
#include "torvale_adv/torvale_adv.h"
#include "torvale_adv/torvale_adv_internal.h"

namespace torvale_adv {

namespace {

constexpr std::string_view kStatistics =
    "(/,1X,'MEAN WEIGHTED RESIDUAL (EM) --------- = ',1P,E12.4,' (SHOULD ~ 0.00)',/,1X,'SLOPE (SLP) "
    "------------------------- = ',1P,E12.4,' (SHOULD ~ 0.00)',/,1X,'(SLOPE OF THE PLOT OF WEIGHTED RESIDUALS VS "
    "','WEIGHTED SIMULATED EQUIVALENTS)',/,1X,'INTRINSIC NONLINEARITY MEASURE (QINT) = ',1P,E12.4,' (SHOULD BE "
    "<<',1P,E12.4,')')";
constexpr std::string_view kFlatSlopeWarning =
    "(/,1X,'WARNING: All weighted simulated equivalents are equal, so the slope (SLP) of the',/,1X,'weighted "
    "residuals against them is undefined; it is printed as 0.')";
constexpr std::string_view kOrderedHeading =
    "(/,9X,'ORDERED, WEIGHTED RESIDUALS',/,10X,'OBSERVATION',/,4X,'NO.',6X,'NAME',20X,'E',9X,'FRQ. (%)')";
constexpr std::string_view kIdentityMinusHatHeading =
    "(/,23X,'IDENTITY MINUS HAT MATRIX',/,3X,'OBSERVATION NAME',15X,'I-R')";

constexpr int kIdentityMinusHatPrintCode = 4;
// Rows of the hat matrix computed together (one stretch of each column).
constexpr std::size_t kHatRows = 256;
// Values compared at once by the exchange ordering while it looks for the next smaller one.
constexpr std::size_t kScanBlock = 16;

// XW := WTSQRT X with X = S transposed; then S := XW transposed (XWT). Returns the diagonal
// of X'wX = XW' XW: the squared lengths of the columns of XW.
std::vector<double> weight_sensitivities(AnalysisData& d) {
    const std::size_t n = count_of(d.NTOT), p = count_of(d.NPERD);
    std::vector<double> x(n * p);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < p; ++k) x[i + k * n] = d.S[k + i * p];
    d.XW.assign(n * p, 0.0);
    UTL_MATMUL_SUB_CDM_ODM_D(d.NTOT, d.NPERD, d.WTSQRT, x, d.XW);
    std::vector<double> squared_lengths(p, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < p; ++k) {
            const double v = d.XW[i + k * n];
            d.S[k + i * p] = v;
            squared_lengths[k] += v * v;
        }
    return squared_lengths;
}

// The products with the hat matrix R = XW V XW' / CEV are never larger than the bound
// b |z| for a vector z, with b the sum over k and l of c(k) |V(k,l)| c(l) / CEV and c(k) the
// length of column k of XW: every sum they form stays below it. A bound beyond the largest
// double stops the run before any product is formed.
void check_hat_bound(const RunData& run, const std::vector<double>& squared_lengths) {
    const AnalysisData& d = run.data;
    const std::size_t p = count_of(d.NPERD);
    double bound = 0.0;
    for (std::size_t k = 0; k < p; ++k)
        for (std::size_t l = 0; l < p; ++l)
            bound += std::sqrt(squared_lengths[k]) * std::abs(d.V[k + l * p]) * std::sqrt(squared_lengths[l]);
    if (std::isfinite(bound / d.CEV)) return;
    stop_with_message(run, "ERROR: The products with the hat matrix, computed from files " +
                               file_list(hat_matrix_files(run)) +
                               ", would pass the largest double: the weighted sensitivities and the parameter "
                               "covariance of these files are too large (TORVALE_ADV)");
}

// T := V XWT (NPERD x NTOT), each element summed from 0 in ascending inner index.
std::vector<double> hat_coefficients(const AnalysisData& d) {
    const std::size_t n = count_of(d.NTOT), p = count_of(d.NPERD);
    std::vector<double> t(p * n, 0.0);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t l = 0; l < p; ++l)
            for (std::size_t k = 0; k < p; ++k) t[k + j * p] = t[k + j * p] + d.V[k + l * p] * d.S[l + j * p];
    return t;
}

// R(i0 + q, j) for q < rows into out: the sum over k of XWT(k, i) T(k, j) in ascending k,
// divided by CEV (acc holds `rows` values of room).
void hat_entries(const AnalysisData& d, const std::vector<double>& t, std::size_t j, std::size_t i0, std::size_t rows,
                 double* acc, double* out) {
    const std::size_t n = count_of(d.NTOT), p = count_of(d.NPERD);
    std::fill(acc, acc + rows, 0.0);
    for (std::size_t k = 0; k < p; ++k) {
        const double tkj = t[k + j * p];
        const double* xw = d.XW.data() + k * n + i0;
        for (std::size_t q = 0; q < rows; ++q) acc[q] = acc[q] + xw[q] * tkj;
    }
    for (std::size_t q = 0; q < rows; ++q) out[q] = acc[q] / d.CEV;
}

// IR := XW V XW' / CEV, the hat matrix R, element by element.
void build_hat_matrix(AnalysisData& d) {
    const std::size_t n = count_of(d.NTOT);
    const std::vector<double> t = hat_coefficients(d);
    d.IR.resize(n * n);  // every element is written below
    const std::size_t tiles = (n + kHatRows - 1) / kHatRows;
    for_each_range(tiles, 1, [&](std::size_t t0, std::size_t t1) {
        std::vector<double> acc(kHatRows);
        for (std::size_t tile = t0; tile < t1; ++tile) {
            const std::size_t i0 = tile * kHatRows;
            const std::size_t rows = std::min(kHatRows, n - i0);
            for (std::size_t j = 0; j < n; ++j) hat_entries(d, t, j, i0, rows, acc.data(), d.IR.data() + j * n + i0);
        }
    });
}

// q := R E through the factors of R. QINT of residuals orthogonal to the sensitivities is
// rounding noise alone: its printed digits depend on the order of the sums.
std::vector<double> hat_times_residuals(const AnalysisData& d) {
    std::vector<double> q(count_of(d.NTOT));
    const HatFactors hat = hat_factors(d);
    HatWork work(hat);
    multiply_hat(hat, d.E, q, work);
    return q;
}

// SSWR from its plain sum `sum_e2`: where that sum leaves the bounds (weighted residuals tiny
// or huge), the sum is formed again on the residuals scaled by a power of two to magnitudes
// near 1, and kept with its scale, from which the spread of the simulated sets follows as it
// does from the plain sum. SSWR itself is then the unscaled sum as a double: 0 where it lies
// below the normal doubles, which the run's arithmetic flushes to zero.
void form_sswr(AnalysisData& d, double sum_e2) {
    d.sswr_scaled = sum_e2;
    d.sswr_scale = 1.0;
    if (!torvale_adv_internal::sum_within_bounds(sum_e2)) {
        const double scale = torvale_adv_internal::scale_of(d.E, 0.0);
        double sum = 0.0;
        for (double e : d.E) sum = sum + (e * scale) * (e * scale);
        d.sswr_scaled = sum;
        d.sswr_scale = scale;
    }
    d.SSWR = std::ldexp(d.sswr_scaled, -2 * std::ilogb(d.sswr_scale));
}

// EM, SLP, QINT and SSWR from E, Y and the factors of R; writes them to the listing.
void compute_statistics(const RunData& run, AnalysisData& d) {
    const std::size_t n = count_of(d.NTOT);
    const std::vector<double> q = hat_times_residuals(d);
    double sum_e = 0.0, sum_e2 = 0.0, sum_y = 0.0, sum_ey = 0.0, qint = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        sum_e = sum_e + d.E[i];
        sum_e2 = sum_e2 + d.E[i] * d.E[i];
        sum_y = sum_y + d.Y[i];
        sum_ey = sum_ey + d.E[i] * d.Y[i];
        qint = qint + q[i] * q[i];
    }
    const double count = static_cast<double>(d.NTOT);
    form_sswr(d, sum_e2);
    d.QINT = qint;
    d.EM = sum_e / count;
    const double ybar = sum_y / count;
    double syy = 0.0;
    for (std::size_t i = 0; i < n; ++i) syy = syy + (d.Y[i] - ybar) * (d.Y[i] - ybar);
    if (syy == 0.0) {
        d.SLP = 0.0;
        rt::write(run.listing_unit, kFlatSlopeWarning);
    } else {
        d.SLP = (sum_ey - sum_y * d.EM) / syy;
    }
    rt::write(run.listing_unit, kStatistics, d.EM, d.SLP, d.QINT, d.SSWR);
}

// G := VOBS^1/2 W^1/2: in place in the full F, or from the stored entries of the two
// compressed matrices.
void form_error_factor(const RunData& run, AnalysisData& d) {
    std::vector<std::string> files = weight_files(run);
    files.push_back(d.error_covariance_file);
    const std::string_view what =
        "The products of the square roots of the observation-error covariance and the weights";
    if (d.full_error_factor) {
        multiply_by_compressed_in_place(d.NTOT, d.F, d.WTSQRT);
        require_finite(run, d.F, what, files);
        return;
    }
    CDMATRIX g;
    mtx::multiply_compressed(d.VOBS_SQRT, d.WTSQRT, g);
    d.G_columns = mtx::compressed_columns(g);
    require_finite(run, d.G_columns.value, what, files);
    d.G_rows = mtx::compressed_rows(g);
}

// IR := I - R.
void subtract_from_identity(AnalysisData& d) {
    const std::size_t n = count_of(d.NTOT);
    for_each_range(n, 256, [&](std::size_t j0, std::size_t j1) {
        for (std::size_t j = j0; j < j1; ++j) {
            double* column = d.IR.data() + j * n;
            for (std::size_t i = 0; i < n; ++i) column[i] = -column[i];
            column[j] = column[j] + 1.0;
        }
    });
}

// P(i) = (i - 0.5)/NTOT formed from single-precision factors, the normal scores NS, then P in
// percent; the accumulators of the simulated sets start at 0.
void probability_levels(AnalysisData& d) {
    const std::size_t n = count_of(d.NTOT);
    d.P.assign(n, 0.0);
    d.NS.assign(n, 0.0);
    d.SUM.assign(n, 0.0);
    d.SUMSQ.assign(n, 0.0);
    const float h = 1.0f / static_cast<float>(d.NTOT);
    for (std::size_t i = 0; i < n; ++i) {
        const float position = static_cast<float>(i + 1) - 0.5f;
        d.P[i] = static_cast<double>(position) * static_cast<double>(h);
    }
    for (std::size_t i = 0; i < n; ++i) {
        STA_EVA_PROB_NORM_DISTRB(d.NS[i], d.P[i], -1);
        d.P[i] = 100.0 * d.P[i];
    }
}

// Whether x > e[q] for any q < kScanBlock: all the comparisons are made, two at a time where
// the compiler offers vectors of two doubles.
#if defined(__GNUC__)
bool any_below(const double* e, double x) {
    typedef double Pair __attribute__((vector_size(16)));
    typedef long long PairMask __attribute__((vector_size(16)));
    const Pair xx = {x, x};
    PairMask below = {0, 0};
    for (std::size_t q = 0; q < kScanBlock; q += 2) {
        Pair v;
        std::memcpy(&v, e + q, sizeof v);
        below |= xx > v;
    }
    return (below[0] | below[1]) != 0;
}
#else
bool any_below(const double* e, double x) {
    bool below = false;
    for (std::size_t q = 0; q < kScanBlock; ++q) below |= x > e[q];
    return below;
}
#endif

// The first j of from..n-1 with x > e[j], or n. The values go by in blocks tested whole.
std::size_t next_below(const double* e, std::size_t from, std::size_t n, double x) {
    std::size_t j = from;
    for (; j + kScanBlock <= n; j += kScanBlock)
        if (any_below(e + j, x)) break;
    for (; j < n; ++j)
        if (x > e[j]) return j;
    return n;
}

// The exchange ordering of e as a permutation: at = the position in e of the value that
// ends at each position. x runs down the rest of e and trades places with every value below
// it (strictly), the companions at i and at that place trading too; equal values are not kept
// in their order. With every value distinct and none NaN only one ascending arrangement
// exists, and a sort finds it; otherwise the exchange itself runs, on the values and their
// positions.
std::vector<std::size_t> exchange_permutation(const std::vector<double>& e) {
    const std::size_t n = e.size();
    std::vector<std::size_t> at(n);
    std::iota(at.begin(), at.end(), std::size_t{0});
    if (std::none_of(e.begin(), e.end(), [](double v) { return std::isnan(v); })) {
        std::sort(at.begin(), at.end(), [&](std::size_t a, std::size_t b) { return e[a] < e[b]; });
        bool distinct = true;
        for (std::size_t i = 1; i < n && distinct; ++i) distinct = e[at[i - 1]] != e[at[i]];
        if (distinct) return at;
        std::iota(at.begin(), at.end(), std::size_t{0});
    }
    std::vector<double> values = e;
    double* v = values.data();
    for (std::size_t i = 0; i < n; ++i) {
        double x = v[i];
        for (std::size_t j = next_below(v, i, n, x); j < n; j = next_below(v, j + 1, n, x)) {
            std::swap(x, v[j]);
            std::swap(at[i], at[j]);
        }
        v[i] = x;
    }
    return at;
}

// E ascending in place by exchange, the ordered-table names and plot symbols moved along.
void order_weighted_residuals(AnalysisData& d) {
    const std::vector<std::size_t> at = exchange_permutation(d.E);
    const std::vector<double> e = d.E;
    std::vector<rt::FixedText> names = d.ordered_names;
    const std::vector<int> symbols = d.ordered_plot_symbols;
    for (std::size_t i = 0; i < at.size(); ++i) {
        d.E[i] = e[at[i]];
        d.ordered_names[i].buffer().swap(names[at[i]].buffer());  // both OBSNAME_LENGTH long
        d.ordered_plot_symbols[i] = symbols[at[i]];
    }
}

}  // namespace

void compute_weighted_sensitivities_and_statistics(RunData& run) {
    AnalysisData& d = run.data;
    const std::vector<double> squared_lengths = weight_sensitivities(d);
    require_finite(run, d.XW, "The weighted sensitivities", weighted_sensitivity_files(run));
    check_hat_bound(run, squared_lengths);
    if (run.settings.READ_ET) {
        d.ETW.assign(count_of(d.NTOT), 0.0);
        UTL_MATMULVEC_SUB_CDM_ODV_D(d.NTOT, d.WTSQRT, d.ET, d.ETW);
        std::vector<std::string> files = weight_files(run);
        files.push_back(root_file_name(run, CONTROL_FILE));
        require_finite(run, d.ETW, "The weighted mean true errors", files);
    }
    if (run.settings.READ_COV) form_error_factor(run, d);
    compute_statistics(run, d);
    probability_levels(d);
    order_weighted_residuals(d);
    rt::write(run.listing_unit, kOrderedHeading);
    WRITE_NUMBERED_LIST(d.NTOT, d.ordered_names, run.listing_unit, d.E, d.P);
}

void print_identity_minus_hat_matrix(RunData& run) {
    AnalysisData& d = run.data;
    build_hat_matrix(d);
    subtract_from_identity(d);
    rt::write(run.listing_unit, kIdentityMinusHatHeading);
    UTL_PRINT_LABELED_MATRIX(d.NTOT, d.NTOT, d.IR, d.names, d.names, kIdentityMinusHatPrintCode, run.listing_unit);
    FullMatrix().swap(d.IR);
}

}  // namespace torvale_adv
