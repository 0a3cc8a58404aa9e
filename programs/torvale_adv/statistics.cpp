// The weighted sensitivities, the hat matrix and I - R, the statistics EM, SLP and QINT, the
// normal scores and the ordered weighted residuals of TORVALE_ADV, and the print of I - R.
#include <algorithm>
#include <vector>

#include "matrices/printers.h"
#include "matrices/products.h"
#include "modeldata/sta/normal_table.h"
#include "runtime/io.h"
#include "torvale_adv/dense_kernels.h"
#include "torvale_adv/torvale_adv.h"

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

// XW := WTSQRT X with X = S transposed; then S := XW transposed (XWT).
void weight_sensitivities(AnalysisData& d) {
    const std::size_t n = count_of(d.NTOT), p = count_of(d.NPERD);
    std::vector<double> x(n * p);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < p; ++k) x[i + k * n] = d.S[k + i * p];
    d.XW.assign(n * p, 0.0);
    UTL_MATMUL_SUB_CDM_ODM_D(d.NTOT, d.NPERD, d.WTSQRT, x, d.XW);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < p; ++k) d.S[k + i * p] = d.XW[i + k * n];
}

// IR := XW V XW' / CEV, the hat matrix R: T = V XWT first, then IR(i, j) = the sum over k of
// XWT(k, i) T(k, j) in ascending k, divided by CEV.
void build_hat_matrix(AnalysisData& d) {
    const std::size_t n = count_of(d.NTOT), p = count_of(d.NPERD);
    std::vector<double> t(p * n, 0.0);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t l = 0; l < p; ++l)
            for (std::size_t k = 0; k < p; ++k) t[k + j * p] = t[k + j * p] + d.V[k + l * p] * d.S[l + j * p];

    d.IR.resize(n * n);  // every element is written below
    const double cev = d.CEV;
    const std::size_t tiles = (n + kHatRows - 1) / kHatRows;
    for_each_range(tiles, 1, [&](std::size_t t0, std::size_t t1) {
        std::vector<double> acc(kHatRows);
        for (std::size_t tile = t0; tile < t1; ++tile) {
            const std::size_t i0 = tile * kHatRows;
            const std::size_t rows = std::min(kHatRows, n - i0);
            for (std::size_t j = 0; j < n; ++j) {
                std::fill(acc.begin(), acc.end(), 0.0);
                for (std::size_t k = 0; k < p; ++k) {
                    const double tkj = t[k + j * p];
                    const double* xw = d.XW.data() + k * n + i0;
                    for (std::size_t q = 0; q < rows; ++q) acc[q] = acc[q] + xw[q] * tkj;
                }
                double* column = d.IR.data() + j * n + i0;
                for (std::size_t q = 0; q < rows; ++q) column[q] = acc[q] / cev;
            }
        }
    });
}

// EM, SLP, QINT and SSWR from E, Y and R (in IR); writes them to the listing.
void compute_statistics(const RunData& run, AnalysisData& d) {
    const std::size_t n = count_of(d.NTOT);
    // q(i) = (R E)(i) = the sum over k of R(k, i) E(k).
    std::vector<double> q(n);
    for_each_range(n, 256, [&](std::size_t i0, std::size_t i1) {
        for (std::size_t i = i0; i < i1; ++i) {
            const double* r = d.IR.data() + i * n;
            double sum = 0.0;
            for (std::size_t k = 0; k < n; ++k) sum = sum + r[k] * d.E[k];
            q[i] = sum;
        }
    });
    double sum_e = 0.0, sum_e2 = 0.0, sum_y = 0.0, sum_ey = 0.0, qint = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        sum_e = sum_e + d.E[i];
        sum_e2 = sum_e2 + d.E[i] * d.E[i];
        sum_y = sum_y + d.Y[i];
        sum_ey = sum_ey + d.E[i] * d.Y[i];
        qint = qint + q[i] * q[i];
    }
    const double count = static_cast<double>(d.NTOT);
    d.SSWR = sum_e2;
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

// E ascending in place by exchange, the ordered-table names and plot symbols moved along;
// equal values are not kept in their order.
void order_weighted_residuals(AnalysisData& d) {
    const std::size_t n = count_of(d.NTOT);
    for (std::size_t i = 0; i < n; ++i) {
        double x = d.E[i];
        for (std::size_t j = i; j < n; ++j) {
            if (x > d.E[j]) {
                std::swap(x, d.E[j]);
                d.ordered_names[i].buffer().swap(d.ordered_names[j].buffer());  // both OBSNAME_LENGTH long
                std::swap(d.ordered_plot_symbols[i], d.ordered_plot_symbols[j]);
            }
        }
        d.E[i] = x;
    }
}

}  // namespace

void compute_weighted_sensitivities_and_statistics(RunData& run) {
    AnalysisData& d = run.data;
    weight_sensitivities(d);
    if (run.settings.READ_ET) {
        d.ETW.assign(count_of(d.NTOT), 0.0);
        UTL_MATMULVEC_SUB_CDM_ODV_D(d.NTOT, d.WTSQRT, d.ET, d.ETW);
    }
    if (run.settings.READ_COV) multiply_by_compressed_in_place(d.NTOT, d.F, d.WTSQRT);  // G = F W^1/2
    build_hat_matrix(d);
    compute_statistics(run, d);
    subtract_from_identity(d);
    probability_levels(d);
    order_weighted_residuals(d);
    rt::write(run.listing_unit, kOrderedHeading);
    WRITE_NUMBERED_LIST(d.NTOT, d.ordered_names, run.listing_unit, d.E, d.P);
}

void print_identity_minus_hat_matrix(RunData& run) {
    const AnalysisData& d = run.data;
    rt::write(run.listing_unit, kIdentityMinusHatHeading);
    UTL_PRINT_LABELED_MATRIX(d.NTOT, d.NTOT, d.IR, d.names, d.names, kIdentityMinusHatPrintCode, run.listing_unit);
}

}  // namespace torvale_adv
