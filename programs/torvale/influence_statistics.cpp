// TORVALE's influence statistics: the covariance matrix R of the weighted residuals (the
// leverage of row i is 1 - R(i,i)/CEV), Cook's D with its table fn._rc, and DFBETAS with
// its table fn._rb.
//
// n = NTOT rows, p = NPE parameters, e the weighted residuals, s2 = CEV. R = s2 I - T Xw' with
// T = Xw V has rank p below s2 I: the statistics need only its diagonal, the correlated
// random numbers only products R z, so the run keeps T and the diagonal, O(n p), and forms
// the n x n matrix only when it is printed. The DFBETAS denominators are formed once per
// parameter.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "hostexchange/labelled_tables.h"
#include "matrices/products.h"
#include "runtime/io.h"
#include "torvale/torvale.h"

namespace torvale {

namespace {

constexpr std::string_view kRule = "(1X,/,80('*'))";

// "fn<e1>, fn<e2> and fn<e3>".
std::string file_list(const RunData& run, std::initializer_list<std::string_view> extensions) {
    std::string text;
    std::size_t k = 0;
    for (std::string_view extension : extensions) {
        if (k > 0) text += k + 1 == extensions.size() ? " and " : ", ";
        text += std::string(run.root_name.trimmed()) + std::string(extension);
        ++k;
    }
    return text;
}

// The files of the weighted sensitivities, and with them those of the parameter covariance.
std::string sensitivity_files(const RunData& run) {
    return run.analysis.MPR > 0 ? file_list(run, {"._wt", "._wtpri", "._su", "._supri"})
                                : file_list(run, {"._wt", "._su"});
}

std::string covariance_files(const RunData& run) {
    return run.analysis.MPR > 0 ? file_list(run, {"._wt", "._wtpri", "._su", "._supri", "._mv"})
                                : file_list(run, {"._wt", "._su", "._mv"});
}

// A computed matrix must hold finite numbers only: values that overflow would pass into every
// table as NaN or Infinity. The stop names the input files the matrix comes from.
bool all_finite(const std::vector<double>& values) {
    return std::all_of(values.begin(), values.end(), [](double x) { return std::isfinite(x); });
}

template <class... Arrays>
void require_finite(const RunData& run, std::string_view what, const std::string& files, const Arrays&... arrays) {
    if ((all_finite(arrays) && ...)) return;
    stop_with_error(run, std::string(what) + ", computed from files " + files +
                             ", are not all finite numbers: the values of these files carry them past the largest "
                             "double");
}

// Arrays of n x p values that a step leaves behind for the next: their memory is in use
// already, so the factors formed in them cost no new pages.
struct SpareArrays {
    std::vector<double> first, second;
};

// Xw = sqrt(W) X' (n x p); X becomes Xw' (p x n, the values of one row together). The two
// arrays given up are left for the factors.
SpareArrays weight_sensitivities(Analysis& a) {
    const std::size_t n = sz(a.NTOT), p = sz(a.NPE);
    std::vector<double> xt(n * p), xw(n * p);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < p; ++j) xt[j * n + i] = a.X[i * p + j];
    UTL_MATMUL_SUB_CDM_ODM_D(a.NTOT, a.NPE, a.sqrt_W, xt, xw);
    // Xw' into xt, which X then takes.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < p; ++j) xt[i * p + j] = xw[j * n + i];
    a.X.swap(xt);
    return {std::move(xt), std::move(xw)};
}

// T = Xw V (held like X, the p values of a row together) and the diagonal of R = s2 I - T Xw':
// R(i,i) = s2 - (row i of T) . (row i of Xw), the sum in the order k = 1..p, which is the
// element the whole matrix has there (residual_covariance_matrix). T is formed in `spare`.
void form_residual_covariance_factors(RunData& run, std::vector<double>& spare) {
    Analysis& a = run.analysis;
    const std::size_t n = sz(a.NTOT), p = sz(a.NPE);
    a.T.swap(spare);
    try {
        a.T.assign(n * p, 0.0);
        a.residual_variances.assign(n, 0.0);
    } catch (const std::bad_alloc&) {
        stop_with_error(run, "Not enough memory for the factors of the covariance matrix of the weighted residuals");
    }
    // T(i,j) = sum over k = 1..p of Xw(i,k) V(j,k), in that order; the p sums of a row run
    // side by side, over the rows of V' (vt).
    std::vector<double> vt(p * p);
    for (std::size_t j = 0; j < p; ++j)
        for (std::size_t k = 0; k < p; ++k) vt[k * p + j] = a.V[j * p + k];
    for (std::size_t i = 0; i < n; ++i) {
        const double* xw = &a.X[i * p];
        double* t = &a.T[i * p];
        for (std::size_t k = 0; k < p; ++k) {
            const double x = xw[k];
            const double* v = &vt[k * p];
            for (std::size_t j = 0; j < p; ++j) t[j] += x * v[j];
        }
        double sum = 0.0;
        for (std::size_t k = 0; k < p; ++k) sum += t[k] * xw[k];
        a.residual_variances[i] = a.CEV - sum;
    }
}

double diagonal(const Analysis& a, std::size_t i) { return a.residual_variances[i]; }

// Cook's D of every row, the optional per-row print, the influential rows and fn._rc.
void cooks_d(RunData& run) {
    Analysis& a = run.analysis;
    const Settings& s = run.settings;
    const int out = run.listing_unit;
    const bool print_rows = s.CALC_COOKSD && s.PRINT_EACH_COOKSD;
    if (s.CALC_COOKSD) {
        if (s.PRINT_EACH_COOKSD)
            rt::write(out,
                      "(/,' COOK''S D STATISTIC',/,/,' OBSERVATION',2X,'PLOT-SYMBOL',2X,"
                      "'STUDENT_RESIDUAL  VAR(Y)/VAR(E)',3X,'COOK''S D')");
        else
            rt::write(out,
                      "(/,'  Default, or .tv File indicated NOT to print',/,11X,"
                      "'COOK''S D FOR EACH OBSERVATION in the #tv file',/)");
    }
    const double s2 = a.CEV;
    const double p = static_cast<double>(a.NPE);
    for (std::size_t i = 0; i < sz(a.NTOT); ++i) {
        const double h = 1.0 - diagonal(a, i) / s2;
        if (h >= 0.0 && h < 1.0) {
            const double r = a.weighted_residuals[i] / std::sqrt(s2 * (1.0 - h));
            a.cooks_d[i] = r * (h * r) / (p * (1.0 - h));
            if (print_rows)
                rt::write(out, "(1X,A,4X,I4,10X,G10.4,1X,2(4X,G10.4))", a.names[i], a.plot_symbols[i], r, h / (1.0 - h),
                          a.cooks_d[i]);
        } else {
            a.cooks_d[i] = 0.0;
            if (print_rows)
                rt::write(out, "(1X,A,4X,I4,10X,'RR OUT OF RANGE: ',G25.16)", a.names[i], a.plot_symbols[i], h);
        }
    }
    const double c = 4.0 / static_cast<double>(a.NTOT);
    if (!s.CALC_COOKSD) return;
    rt::write(out, kRule);
    rt::write(out,
              "(' ANALYSIS OF COOKS D',/,' FOR PLOTTING, COOKS D STATISTICS ARE LISTED IN THE _RC OUTPUT',' FILE',/,"
              "/,' INFLUENTIAL OBSERVATIONS WITH COOKS D > CRITICAL VALUE ','(4/(NOBS+MPR)) = ',F5.3,/,/,"
              "' OBS# OBSERVATION      PLOT-SYMBOL      COOK''S D')",
              c);
    int count = 0;
    for (std::size_t i = 0; i < sz(a.NTOT); ++i) {
        if (!(a.cooks_d[i] > c)) continue;
        ++count;
        rt::write(out, "(I5,1X,A,4X,I4,4X,E18.8)", static_cast<int>(i + 1), a.names[i], a.plot_symbols[i],
                  a.cooks_d[i]);
    }
    rt::write(out, "(/,' NUMBER OF INFLUENTIAL OBSERVATIONS IDENTIFIED:',I5,/)", count);
    rt::write(a.rc_unit, "(3X,'\"COOK''S D\"',4X,'\"OBSERVATION or PRIOR NAME\"  \"PLOT SYMBOL\"')");
    for (std::size_t i = 0; i < sz(a.NTOT); ++i)
        rt::write(a.rc_unit, "(G15.8,2X,A,2X,I9)", a.cooks_d[i], a.names[i], a.plot_symbols[i]);
}

// M = V Xw': column i is V times row i of Xw, M(j,i) = sum over k = 1..p of V(k,j) Xw(i,k) in
// that order; the p sums of a column run side by side. M is formed in `spare`.
void form_m(Analysis& a, std::vector<double>& spare) {
    const std::size_t n = sz(a.NTOT), p = sz(a.NPE);
    a.M.swap(spare);
    a.M.assign(p * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double* xw = &a.X[i * p];
        double* m = &a.M[i * p];
        for (std::size_t k = 0; k < p; ++k) {
            const double x = xw[k];
            const double* v = &a.V[k * p];
            for (std::size_t j = 0; j < p; ++j) m[j] += v[j] * x;
        }
    }
}

// The DFBETAS denominators, once per parameter: the norm of each row of M, each sum of
// squares in the order k = 1..n, the p sums side by side.
std::vector<double> column_norms(const Analysis& a) {
    const std::size_t n = sz(a.NTOT), p = sz(a.NPE);
    std::vector<double> norm(p, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        const double* m = &a.M[k * p];
        for (std::size_t j = 0; j < p; ++j) norm[j] += m[j] * m[j];
    }
    for (std::size_t j = 0; j < p; ++j) norm[j] = std::sqrt(norm[j]);
    return norm;
}

// DFBETAS with the denominators of column_norms, formed over M in place (M is not needed
// after them). A parameter whose column of M is all zero has no DFBETAS: they are 0, and the
// listing says so.
void dfbetas(RunData& run, const std::vector<double>& norm) {
    Analysis& a = run.analysis;
    const int out = run.listing_unit;
    const std::size_t n = sz(a.NTOT), p = sz(a.NPE);
    const double s2 = a.CEV;

    for (std::size_t j = 0; j < p; ++j) {
        if (norm[j] == 0.0)
            rt::write(out, "(1X,'DFBETAS FOR PARAMETER ',A,' CANNOT BE CALCULATED:',' ITS COLUMN OF V Xw'' IS ZERO')",
                      a.parameter_names[j].trimmed());
    }

    a.dfbetas.swap(a.M);
    a.M.clear();
    const int degrees = a.NTOT - a.NPE - 1;
    bool reported = false;
    for (std::size_t i = 0; i < n; ++i) {
        const double q = diagonal(a, i) / s2;
        const double e = a.weighted_residuals[i];
        double f = 0.0;
        bool calculable = degrees > 0 && q != 0.0;
        if (calculable) {
            const double s2i = (s2 * static_cast<double>(a.NTOT - a.NPE) - e * e / q) / static_cast<double>(degrees);
            calculable = s2i > 0.0;
            if (calculable) f = e / (std::sqrt(s2i) * q);
        }
        if (!calculable) {
            if (!reported)
                rt::write(out,
                          "(1X,'DFBETAS FOR THE FOLLOWING OBSERVATIONS CANNOT BE',' CALCULATED, PROBABLY',/,"
                          "' DUE TO A COMBINATION OF MODEL',' NONLINEARITY AND LARGE LEVERAGE:')");
            reported = true;
            rt::write(out, "(5X,A)", a.names[i]);
        }
        double* row = &a.dfbetas[i * p];
        for (std::size_t j = 0; j < p; ++j) row[j] = norm[j] != 0.0 ? f * row[j] / norm[j] : 0.0;
    }
}

void print_dfbetas(RunData& run) {
    Analysis& a = run.analysis;
    const int out = run.listing_unit;
    const std::size_t n = sz(a.NTOT), p = sz(a.NPE);
    const double c = 2.0 / std::sqrt(static_cast<double>(a.NTOT));

    rt::write(out, kRule);
    rt::write(out,
              "(' ANALYSIS USING DFBETAS',/,' FOR PLOTTING, DFBETA STATISTICS ARE LISTED IN THE _RB OUTPUT ',"
              "'FILE',/)");
    rt::write(out, "(' PARAMETER NUMBERS AND NAMES:',/)");
    for (std::size_t first = 0; first < p; first += 5) {
        const std::size_t last = std::min(first + 5, p);
        std::vector<int> numbers;
        for (std::size_t j = first; j < last; ++j) numbers.push_back(static_cast<int>(j + 1));
        rt::write(out, "(5I13)", numbers);
        rt::write(out, "(11X,5(1X,A12))", std::span(a.parameter_names).subspan(first, last - first));
    }
    rt::write_list(out);
    rt::write(out,
              "(' INFLUENTIAL OBSERVATIONS WITH DFBETA >',/,'                                      CRITICAL VALUE ',"
              "'(2/(NOBS+MPR)**0.5) = ',F5.3,/,/,' PARAMETERS INFLUENCED IDENTIFIED BY #',/,/,37X,"
              "'PARAMETER NUMBER')",
              c);

    std::vector<char> influential(n, 0);
    int pairs = 0;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < p; ++j)
            if (std::abs(a.dfbetas[i * p + j]) >= c) {
                influential[i] = 1;
                ++pairs;
            }
    for (std::size_t first = 0; first < p; first += 10) {
        const std::size_t last = std::min(first + 10, p);
        std::vector<int> numbers;
        for (std::size_t j = first; j < last; ++j) numbers.push_back(static_cast<int>(j + 1));
        rt::write(out, "(/,' OBS# ID               PLOT-SYMBOL',2X,10I4)", numbers);
        for (std::size_t i = 0; i < n; ++i) {
            if (!influential[i]) continue;
            rt::FixedText marks(40);
            for (std::size_t j = first; j < last; ++j)
                marks.col(4 * (j - first + 1)) = std::abs(a.dfbetas[i * p + j]) > c ? '#' : '-';
            rt::write(out, "(I5,1X,A,4X,I4,2X,A)", static_cast<int>(i + 1), a.names[i], a.plot_symbols[i], marks);
        }
    }
    rt::write(out, "(/,' NUMBER OF INFLUENTIAL OBSERVATIONS IDENTIFIED:',I5,/)", pairs);
}

void write_dfbetas_table(RunData& run) {
    Analysis& a = run.analysis;
    std::vector<int> index(sz(a.NPE));
    for (int j = 0; j < a.NPE; ++j) index[sz(j)] = j + 1;
    const rt::FixedText labels[] = {run.row_label, run.symbol_label};
    UTLQARMO_DX_WRITE_LPS_TABLE(a.rb_unit, a.NTOT, a.NPE, a.NPE, index, a.parameter_names, a.dfbetas, a.names,
                                a.plot_symbols, std::span<const rt::FixedText>(labels));
}

}  // namespace

std::vector<double> residual_covariance_matrix(const RunData& run) {
    const Analysis& a = run.analysis;
    const std::size_t n = sz(a.NTOT), p = sz(a.NPE);
    std::vector<double> r;
    try {
        r.assign(n * n, 0.0);
    } catch (const std::bad_alloc&) {
        stop_with_error(run, "Not enough memory for the " + std::to_string(n) + " x " + std::to_string(n) +
                                 " covariance matrix of the weighted residuals");
    }
    // Column j from row j down. Four rows at a time: each element keeps its own sum in the
    // order k = 1..p, the four sums only run side by side.
    for (std::size_t j = 0; j < n; ++j) {
        const double* xwj = &a.X[j * p];
        double* column = &r[j * n];
        std::size_t i = j;
        for (; i + 4 <= n; i += 4) {
            const double* t0 = &a.T[i * p];
            const double* t1 = t0 + p;
            const double* t2 = t1 + p;
            const double* t3 = t2 + p;
            double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
            for (std::size_t k = 0; k < p; ++k) {
                s0 += t0[k] * xwj[k];
                s1 += t1[k] * xwj[k];
                s2 += t2[k] * xwj[k];
                s3 += t3[k] * xwj[k];
            }
            column[i] = -s0;
            column[i + 1] = -s1;
            column[i + 2] = -s2;
            column[i + 3] = -s3;
        }
        for (; i < n; ++i) {
            const double* ti = &a.T[i * p];
            double sum = 0.0;
            for (std::size_t k = 0; k < p; ++k) sum += ti[k] * xwj[k];
            column[i] = -sum;
        }
    }
    // The mirror image of the lower triangle, tile by tile so that the writes stay in cache.
    constexpr std::size_t tile = 64;
    for (std::size_t jb = 0; jb < n; jb += tile)
        for (std::size_t ib = jb; ib < n; ib += tile)
            for (std::size_t j = jb; j < std::min(jb + tile, n); ++j)
                for (std::size_t i = std::max(ib, j + 1); i < std::min(ib + tile, n); ++i) r[i * n + j] = r[j * n + i];
    for (std::size_t i = 0; i < n; ++i) r[i * n + i] += a.CEV;
    return r;
}

void residual_covariance_times(const Analysis& a, std::span<const double> z, std::span<double> rz) {
    const std::size_t n = sz(a.NTOT), p = sz(a.NPE);
    std::vector<double> w(p, 0.0);  // Xw' z
    for (std::size_t i = 0; i < n; ++i) {
        const double* xw = &a.X[i * p];
        for (std::size_t k = 0; k < p; ++k) w[k] += xw[k] * z[i];
    }
    for (std::size_t j = 0; j < n; ++j) {
        const double* t = &a.T[j * p];
        double sum = 0.0;
        for (std::size_t k = 0; k < p; ++k) sum += t[k] * w[k];
        rz[j] = a.CEV * z[j] - sum;
    }
}

void compute_leverage_cooksd_dfbetas(RunData& run) {
    Analysis& a = run.analysis;
    const Settings& s = run.settings;
    SpareArrays spare = weight_sensitivities(a);
    require_finite(run, "The weighted sensitivities", sensitivity_files(run), a.X);
    form_residual_covariance_factors(run, spare.first);
    require_finite(run, "The covariances of the weighted residuals", covariance_files(run), a.T, a.residual_variances);
    if (!s.CALC_COOKSD && !s.CALC_DFBETA) {
        rt::write(run.listing_unit,
                  "(/,'  Default, or .tv File indicated NOT to Calculate ','COOK''S D STATISTICS',/)");
        rt::write(run.listing_unit, "(/,1X,' Default, or .tv File indicated NOT to Calculate DFBeta''s')");
        return;
    }
    // What DFBETAS needs is computed, and checked, before any table is written.
    std::vector<double> norms;
    if (s.CALC_DFBETA) {
        form_m(a, spare.second);
        norms = column_norms(a);
        require_finite(run, "The DFBETAS factors V Xw' and their norms", covariance_files(run), a.M, norms);
    }
    // Opened whenever either statistic is asked for; without Cook's D it stays empty.
    a.rc_unit = open_output_file(run, "._rc", FIRST_UNIT, LAST_UNIT);
    cooks_d(run);
    if (!s.CALC_DFBETA) {
        rt::write(run.listing_unit, "(/,1X,' Default, or .tv File indicated NOT to Calculate DFBeta''s')");
        return;
    }
    a.rb_unit = open_output_file(run, "._rb", FIRST_UNIT, LAST_UNIT);
    dfbetas(run, norms);
    print_dfbetas(run);
    write_dfbetas_table(run);
}

}  // namespace torvale
