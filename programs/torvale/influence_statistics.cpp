// TORVALE's influence statistics: the covariance matrix R of the weighted residuals (the
// leverage of row i is 1 - R(i,i)/CEV), Cook's D with its table fn._rc, and DFBETAS with
// its table fn._rb.
//
// n = NTOT rows, p = NPE parameters, e the weighted residuals, s2 = CEV. R = s2 I - T Xw' with
// T = Xw V has rank p below s2 I: the statistics need only its diagonal, the correlated
// random numbers only products R z, so the run keeps T and the diagonal, O(n p), and forms
// the n x n matrix only when it is printed. The DFBETAS denominators are formed once per
// parameter.
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "hostexchange/labelled_tables.h"
#include "matrices/products.h"
#include "runtime/io.h"
#include "runtime/units.h"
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
        text += root_file_name(run, extension);
        ++k;
    }
    return text;
}

// The files of the weighted sensitivities, and with them those of the parameter covariance.
std::string sensitivity_files(const RunData& run) {
    return run.analysis.MPR > 0
               ? file_list(run, {WEIGHTS_FILE, PRIOR_WEIGHTS_FILE, SENSITIVITIES_FILE, PRIOR_SENSITIVITIES_FILE})
               : file_list(run, {WEIGHTS_FILE, SENSITIVITIES_FILE});
}

std::string covariance_files(const RunData& run) {
    return run.analysis.MPR > 0 ? file_list(run, {WEIGHTS_FILE, PRIOR_WEIGHTS_FILE, SENSITIVITIES_FILE,
                                                  PRIOR_SENSITIVITIES_FILE, COVARIANCE_FILE})
                                : file_list(run, {WEIGHTS_FILE, SENSITIVITIES_FILE, COVARIANCE_FILE});
}

// A computed matrix must hold finite numbers only: values that overflow would pass into every
// table as NaN or Infinity. The stop names the input files the matrix comes from.
bool all_finite(std::span<const double> values) {
    return std::all_of(values.begin(), values.end(), [](double x) { return std::isfinite(x); });
}

template <class... Arrays>
void require_finite(const RunData& run, std::string_view what, const std::string& files, const Arrays&... arrays) {
    if ((all_finite(arrays) && ...)) return;
    stop_with_error(run, std::string(what) + ", computed from files " + files +
                             ", are not all finite numbers: the values of these files carry them past the largest "
                             "double");
}

// True when sqrt(W) stores diagonal entries only, each row at most once (positions strictly
// increasing), in a record the products accept: row i of Xw is then row i of X times the
// entry of row i, or 0 without one.
bool stores_diagonal_only(const CDMATRIX& w, std::size_t n) {
    if (n == 0 || w.NR != static_cast<int>(n) || w.NC != w.NR || w.NNZ < 0) return false;
    const auto count = static_cast<std::size_t>(w.NNZ);
    if (w.DVAL.size() < count || w.IPOS.size() < count || w.ICOL.size() < n) return false;
    const auto last = static_cast<std::int64_t>(n * n);
    std::int64_t previous = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::int64_t position = w.IPOS[k];
        if (position <= previous || position > last || (position - 1) % static_cast<std::int64_t>(n + 1) != 0)
            return false;
        previous = position;
    }
    return true;
}

// Xw = sqrt(W) X' (n x p); X becomes Xw' (p x n, the values of one row together). A diagonal
// sqrt(W) scales the rows of X in place: each element is 0 + x v, as the product forms it.
void weight_sensitivities(Analysis& a) {
    const std::size_t n = sz(a.NTOT), p = sz(a.NPE);
    if (stores_diagonal_only(a.sqrt_W, n)) {
        std::size_t next = 0;  // the first row not yet scaled
        auto clear_rows_before = [&](std::size_t row) {
            std::fill(a.X.begin() + static_cast<std::ptrdiff_t>(next * p),
                      a.X.begin() + static_cast<std::ptrdiff_t>(row * p), 0.0);
        };
        for (std::size_t k = 0; k < sz(a.sqrt_W.NNZ); ++k) {
            const auto row = static_cast<std::size_t>((a.sqrt_W.IPOS[k] - 1) / static_cast<std::int64_t>(n + 1));
            clear_rows_before(row);
            const double v = a.sqrt_W.DVAL[k];
            double* x = &a.X[row * p];
            for (std::size_t j = 0; j < p; ++j) x[j] = 0.0 + x[j] * v;
            next = row + 1;
        }
        clear_rows_before(n);
        return;
    }
    std::vector<double> xt(n * p), xw(n * p);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < p; ++j) xt[j * n + i] = a.X[i * p + j];
    UTL_MATMUL_SUB_CDM_ODM_D(a.NTOT, a.NPE, a.sqrt_W, xt, xw);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < p; ++j) a.X[i * p + j] = xw[j * n + i];
}

// Columns j0.. of the product of rows_times, one element at a time.
void rows_times_plain(std::size_t n, std::size_t p, std::size_t j0, const double* x, const double* b, double* out) {
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = j0; j < p; ++j) {
            double sum = 0.0;
            for (std::size_t k = 0; k < p; ++k) sum += x[i * p + k] * b[k * p + j];
            out[i * p + j] = sum;
        }
}

#if defined(__GNUC__) && defined(__x86_64__)
#define TORVALE_VECTOR_KERNELS 1

// Two and four doubles side by side.
typedef double Pair __attribute__((vector_size(16)));
typedef double Quad __attribute__((vector_size(32)));

// R rows by NV vectors of columns, from column j0: the sums of the block stay in registers
// while the rows of b go by.
template <class vec, std::size_t R, std::size_t NV>
[[gnu::always_inline]] inline void rows_times_block(std::size_t p, const double* x, const double* b, std::size_t j0,
                                                    double* out) {
    constexpr std::size_t L = sizeof(vec) / sizeof(double);
    vec sums[R][NV];
    for (std::size_t r = 0; r < R; ++r)
        for (std::size_t v = 0; v < NV; ++v) sums[r][v] = vec{};
    for (std::size_t k = 0; k < p; ++k) {
        vec bk[NV];
        std::memcpy(bk, b + k * p + j0, sizeof bk);
        for (std::size_t r = 0; r < R; ++r) {
            vec g;
            for (std::size_t l = 0; l < L; ++l) g[l] = x[r * p + k];
            for (std::size_t v = 0; v < NV; ++v) sums[r][v] = sums[r][v] + g * bk[v];
        }
    }
    for (std::size_t r = 0; r < R; ++r)
        for (std::size_t v = 0; v < NV; ++v) std::memcpy(out + r * p + j0 + v * L, &sums[r][v], sizeof(vec));
}

template <class vec>
[[gnu::always_inline]] inline void rows_times_tiled(std::size_t n, std::size_t p, const double* x, const double* b,
                                                    double* out) {
    constexpr std::size_t rows = 4, vectors = 2, width = sizeof(vec) / sizeof(double) * vectors;
    const std::size_t blocked = p / width * width;
    std::size_t i = 0;
    for (; i + rows <= n; i += rows)
        for (std::size_t j = 0; j < blocked; j += width)
            rows_times_block<vec, rows, vectors>(p, x + i * p, b, j, out + i * p);
    for (; i < n; ++i)
        for (std::size_t j = 0; j < blocked; j += width)
            rows_times_block<vec, 1, vectors>(p, x + i * p, b, j, out + i * p);
    rows_times_plain(n, p, blocked, x, b, out);
}

[[gnu::target("avx2")]] void rows_times_avx2(std::size_t n, std::size_t p, const double* x, const double* b,
                                             double* out) {
    rows_times_tiled<Quad>(n, p, x, b, out);
}
#endif

// out(r) = sum over k = 1..p of rows(r, k) w(k) for `count` rows of p values, each sum from 0
// in that order; four rows at a time, their sums only running side by side.
void dots_with(const double* rows, std::size_t count, std::size_t p, const double* w, double* out) {
    std::size_t r = 0;
    for (; r + 4 <= count; r += 4) {
        const double* t0 = rows + r * p;
        const double* t1 = t0 + p;
        const double* t2 = t1 + p;
        const double* t3 = t2 + p;
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (std::size_t k = 0; k < p; ++k) {
            s0 += t0[k] * w[k];
            s1 += t1[k] * w[k];
            s2 += t2[k] * w[k];
            s3 += t3[k] * w[k];
        }
        out[r] = s0;
        out[r + 1] = s1;
        out[r + 2] = s2;
        out[r + 3] = s3;
    }
    for (; r < count; ++r) {
        const double* t = rows + r * p;
        double sum = 0.0;
        for (std::size_t k = 0; k < p; ++k) sum += t[k] * w[k];
        out[r] = sum;
    }
}

// T = Xw V (held like X, the p values of a row together) and the diagonal of R = s2 I - T Xw':
// R(i,i) = s2 - (row i of T) . (row i of Xw), the sum in the order k = 1..p, which is the
// element the whole matrix has there (residual_covariance_matrix).
void form_residual_covariance_factors(RunData& run) {
    Analysis& a = run.analysis;
    const std::size_t n = sz(a.NTOT), p = sz(a.NPE);
    try {
        a.T.assign(n * p, 0.0);
        a.residual_variances.assign(n, 0.0);
    } catch (const std::bad_alloc&) {
        stop_with_error(run, "Not enough memory for the factors of the covariance matrix of the weighted residuals");
    }
    // T(i,j) = sum over k = 1..p of Xw(i,k) V(j,k), in that order, over the rows of V' (vt);
    // a stretch of rows at a time, their variances taken while the rows are in cache.
    std::vector<double> vt(p * p);
    for (std::size_t j = 0; j < p; ++j)
        for (std::size_t k = 0; k < p; ++k) vt[k * p + j] = a.V[j * p + k];
    constexpr std::size_t stretch = 64;
    for (std::size_t first = 0; first < n; first += stretch) {
        const std::size_t last = std::min(first + stretch, n);
        rows_times(last - first, p, &a.X[first * p], vt.data(), &a.T[first * p]);
        for (std::size_t i = first; i < last; ++i) {
            const double* xw = &a.X[i * p];
            const double* t = &a.T[i * p];
            double sum = 0.0;
            for (std::size_t k = 0; k < p; ++k) sum += t[k] * xw[k];
            a.residual_variances[i] = a.CEV - sum;
        }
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

// True when V equals its transpose bit for bit: M = V Xw' is then T' element by element (the
// same products, summed in the same order).
bool bitwise_symmetric(const std::vector<double>& v, std::size_t p) {
    for (std::size_t j = 0; j < p; ++j)
        for (std::size_t k = 0; k < j; ++k)
            if (std::bit_cast<std::uint64_t>(v[j * p + k]) != std::bit_cast<std::uint64_t>(v[k * p + j])) return false;
    return true;
}

// M = V Xw': column i is V times row i of Xw, M(j,i) = sum over k = 1..p of V(j,k) Xw(i,k) in
// that order; the p sums of a column run side by side. A symmetric V leaves M empty: T holds
// its values.
void form_m(RunData& run) {
    Analysis& a = run.analysis;
    const std::size_t n = sz(a.NTOT), p = sz(a.NPE);
    a.M.clear();
    if (bitwise_symmetric(a.V, p)) return;
    try {
        a.M.assign(p * n, 0.0);
    } catch (const std::bad_alloc&) {
        stop_with_error(run, "Not enough memory for the DFBETAS factors V Xw'");
    }
    rows_times(n, p, a.X.data(), a.V.data(), a.M.data());
}

// The DFBETAS denominators, once per parameter: the norm of each row of M, each sum of
// squares in the order k = 1..n, the p sums side by side.
void column_norms(Analysis& a) {
    const std::size_t n = sz(a.NTOT), p = sz(a.NPE);
    const LargeArray& factor = dfbetas_factor(a);
    std::vector<double>& norm = a.dfbetas_norms;
    norm.assign(p, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        const double* m = &factor[k * p];
        for (std::size_t j = 0; j < p; ++j) norm[j] += m[j] * m[j];
    }
    for (std::size_t j = 0; j < p; ++j) norm[j] = std::sqrt(norm[j]);
}

// The row factors of the DFBETAS, e / (s(i) q) with the deleted-case variance s(i)^2; the
// DFBETAS themselves are formed from them row by row (dfbetas_row). A parameter whose column
// of M is all zero has no DFBETAS, nor has a row whose deleted-case variance is not positive:
// they are 0, and the listing says so.
void dfbetas(RunData& run) {
    Analysis& a = run.analysis;
    const int out = run.listing_unit;
    const std::size_t n = sz(a.NTOT), p = sz(a.NPE);
    const double s2 = a.CEV;

    for (std::size_t j = 0; j < p; ++j) {
        if (a.dfbetas_norms[j] == 0.0)
            rt::write(out, "(1X,'DFBETAS FOR PARAMETER ',A,' CANNOT BE CALCULATED:',' ITS COLUMN OF V Xw'' IS ZERO')",
                      a.parameter_names[j].trimmed());
    }

    a.dfbetas_factors.assign(n, 0.0);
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
        a.dfbetas_factors[i] = f;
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

    // The marks of the influential rows, p a row, their rows listed in `influential`.
    std::vector<std::size_t> influential;
    std::vector<char> marks;
    std::vector<double> row(p);
    int pairs = 0;
    for (std::size_t i = 0; i < n; ++i) {
        dfbetas_row(a, i, row);
        int count = 0;
        for (std::size_t j = 0; j < p; ++j)
            if (std::abs(row[j]) >= c) ++count;
        if (count == 0) continue;
        pairs += count;
        influential.push_back(i);
        for (std::size_t j = 0; j < p; ++j) marks.push_back(std::abs(row[j]) > c ? '#' : '-');
    }
    rt::FixedText marks_text(40);
    for (std::size_t first = 0; first < p; first += 10) {
        const std::size_t last = std::min(first + 10, p);
        std::vector<int> numbers;
        for (std::size_t j = first; j < last; ++j) numbers.push_back(static_cast<int>(j + 1));
        rt::write(out, "(/,' OBS# ID               PLOT-SYMBOL',2X,10I4)", numbers);
        for (std::size_t r = 0; r < influential.size(); ++r) {
            const std::size_t i = influential[r];
            marks_text.blank();
            for (std::size_t j = first; j < last; ++j) marks_text.col(4 * (j - first + 1)) = marks[r * p + j];
            rt::write(out, "(I5,1X,A,4X,I4,2X,A)", static_cast<int>(i + 1), a.names[i], a.plot_symbols[i], marks_text);
        }
    }
    rt::write(out, "(/,' NUMBER OF INFLUENTIAL OBSERVATIONS IDENTIFIED:',I5,/)", pairs);
}

// The table is written row by row, each row formed as its record is written.
void write_dfbetas_table(RunData& run) {
    Analysis& a = run.analysis;
    std::vector<int> index(sz(a.NPE));
    for (int j = 0; j < a.NPE; ++j) index[sz(j)] = j + 1;
    const rt::FixedText labels[] = {run.row_label, run.symbol_label};
    std::vector<double> row(sz(a.NPE));
    write_lps_table_by_rows(
        a.rb_unit, a.NTOT, a.NPE, a.NPE, index, a.parameter_names,
        [&a, &row](std::size_t i) {
            dfbetas_row(a, i, row);
            return std::span<const double>(row);
        },
        a.names, a.plot_symbols, std::span<const rt::FixedText>(labels));
}

}  // namespace

void* allocate_large_pages(std::size_t bytes) {
    if (bytes < LARGE_PAGE_BYTES) return ::operator new(bytes);
    const std::size_t rounded = (bytes + LARGE_PAGE_BYTES - 1) / LARGE_PAGE_BYTES * LARGE_PAGE_BYTES;
    if (rounded < bytes) throw std::bad_alloc();
    void* p = std::aligned_alloc(LARGE_PAGE_BYTES, rounded);
    if (p == nullptr) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only advice: where the system has no large pages to give, the array takes small ones.
    (void)::madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return p;
}

void free_large_pages(void* p, std::size_t bytes) noexcept {
    if (bytes < LARGE_PAGE_BYTES)
        ::operator delete(p);
    else
        std::free(p);
}

const LargeArray& dfbetas_factor(const Analysis& a) { return a.M.empty() ? a.T : a.M; }

void dfbetas_row(const Analysis& a, std::size_t i, std::span<double> row) {
    const std::size_t p = sz(a.NPE);
    const double f = a.dfbetas_factors[i];
    const double* m = &dfbetas_factor(a)[i * p];
    const std::vector<double>& norm = a.dfbetas_norms;
    for (std::size_t j = 0; j < p; ++j) row[j] = norm[j] != 0.0 ? f * m[j] / norm[j] : 0.0;
}

void rows_times(std::size_t n, std::size_t p, const double* x, const double* b, double* out, RowsForm form) {
#ifdef TORVALE_VECTOR_KERNELS
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (form == RowsForm::Widest && avx2) return rows_times_avx2(n, p, x, b, out);
    if (form != RowsForm::Plain) return rows_times_tiled<Pair>(n, p, x, b, out);
#else
    (void)form;
#endif
    rows_times_plain(n, p, 0, x, b, out);
}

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
    // Column j from row j down.
    for (std::size_t j = 0; j < n; ++j) {
        double* column = &r[j * n];
        dots_with(&a.T[j * p], n - j, p, &a.X[j * p], column + j);
        for (std::size_t i = j; i < n; ++i) column[i] = -column[i];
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
    dots_with(a.T.data(), n, p, w.data(), rz.data());
    for (std::size_t j = 0; j < n; ++j) rz[j] = a.CEV * z[j] - rz[j];
}

void compute_leverage_cooksd_dfbetas(RunData& run) {
    Analysis& a = run.analysis;
    const Settings& s = run.settings;
    weight_sensitivities(a);
    require_finite(run, "The weighted sensitivities", sensitivity_files(run), a.X);
    form_residual_covariance_factors(run);
    require_finite(run, "The covariances of the weighted residuals", covariance_files(run), a.T, a.residual_variances);
    if (!s.CALC_COOKSD && !s.CALC_DFBETA) {
        rt::write(run.listing_unit,
                  "(/,'  Default, or .tv File indicated NOT to Calculate ','COOK''S D STATISTICS',/)");
        rt::write(run.listing_unit, "(/,1X,' Default, or .tv File indicated NOT to Calculate DFBeta''s')");
        return;
    }
    // What DFBETAS needs is computed, and checked, before any table is written.
    if (s.CALC_DFBETA) {
        form_m(run);
        column_norms(a);
        require_finite(run, "The DFBETAS factors V Xw' and their norms", covariance_files(run), dfbetas_factor(a),
                       a.dfbetas_norms);
    }
    // The listing on disk holds all that comes before the tables, however the run ends.
    rt::flush_listing();
    // Opened whenever either statistic is asked for; without Cook's D it stays empty.
    a.rc_unit = open_table(run, COOKS_D_FILE, FIRST_UNIT, LAST_UNIT);
    cooks_d(run);
    if (!s.CALC_DFBETA) {
        rt::write(run.listing_unit, "(/,1X,' Default, or .tv File indicated NOT to Calculate DFBeta''s')");
        return;
    }
    a.rb_unit = open_table(run, DFBETAS_FILE, FIRST_UNIT, LAST_UNIT);
    dfbetas(run);
    print_dfbetas(run);
    write_dfbetas_table(run);
}

}  // namespace torvale
