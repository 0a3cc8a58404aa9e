// The symmetric eigen-kernel shared by the decomposition of compressed matrices (one dense
// diagonal block at a time) and the dense eigen-analysis: Householder reduction to
// tridiagonal form with accumulated transformations, and the QL iteration with implicit
// shifts.
#include "matrices/tridiagonal_ql_internal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "matrices/cdm_internal.h"

using namespace mtx::cdm_internal;

namespace {

// A matrix with an element above kScaleAbove is reduced, or iterated, at kScaleDown times its
// size, and the diagonal and off-diagonal that come out are scaled back, so that no sum or
// product of the two steps overflows: the sums of the reduction grow with the order of the
// matrix, the convergence test of the iteration adds two diagonal elements. The factors are
// powers of two, so each operation on the scaled elements gives exactly the scaled result
// of the same operation on the original ones (an element that becomes subnormal aside): the
// same decisions, transformations and eigenvectors. A matrix below the bound is not touched.
constexpr double kScaleAbove = 0x1p960;
constexpr double kScaleDown = 0x1p-128;
constexpr double kScaleUp = 0x1p128;

void scale_vector(double* v, int n, double factor) {
    for (int i = 0; i < n; ++i) v[i] = v[i] * factor;
}

// Columns x and y of n rows: f := y(k); y(k) := s*x(k) + c*f; x(k) := c*x(k) - s*f.
void rotate(double* x, double* y, double c, double s, int n) {
    const Pair pc = splat(c), ps = splat(s);
    int k = 0;
    for (; k + 2 <= n; k += 2) {
        const Pair f = load_pair(y + k), xk = load_pair(x + k);
        store_pair(y + k, ps * xk + pc * f);
        store_pair(x + k, pc * xk - ps * f);
    }
    for (; k < n; ++k) {
        const double f = y[k];
        y[k] = s * x[k] + c * f;
        x[k] = c * x[k] - s * f;
    }
}

// Householder reduction of the symmetric n x n matrix a (column-major, leading dimension ld;
// its lower triangle is read) to tridiagonal form, with the transformations accumulated in a:
// d receives the diagonal, e the subdiagonal (e(i) between rows i-1 and i, e(1) = 0). The
// matrix may be one diagonal block of a larger one, whose first row is row `first` of it. The
// whole matrix is reduced row by row from the bottom; rows and columns of other blocks read
// as zero and are never written, so every sum over the whole matrix equals its sum over the
// block, and the reduction of each block is independent. Only the test "l > 1" refers to the
// row number in the whole matrix. The elements must be small enough for its sums.
void reduce(double* a, int n, int ld, int first, double* d, double* e) {
    const auto A = [a, ld](int i, int j) -> double& { return a[(i - 1) + static_cast<std::size_t>(j - 1) * ld]; };
    std::vector<double> g(static_cast<std::size_t>(n) + 1);
    std::vector<double> u(static_cast<std::size_t>(n) + 1);  // row i, cut to columns 1..l

    for (int i = n; i >= 2; --i) {
        const int l = i - 1;
        double h = 0.0;
        if (first - 1 + l > 1) {
            double scale = 0.0;
            for (int k = 1; k <= l; ++k) scale = scale + std::fabs(A(i, k));
            if (scale == 0.0) {
                e[i - 1] = A(i, l);
            } else {
                for (int k = 1; k <= l; ++k) {
                    A(i, k) = A(i, k) / scale;
                    h = h + A(i, k) * A(i, k);
                }
                double f = A(i, l);
                double gg = f >= 0.0 ? -std::sqrt(h) : std::sqrt(h);
                e[i - 1] = scale * gg;
                h = h - f * gg;
                A(i, l) = f - gg;
                f = 0.0;
                for (int k = 1; k <= l; ++k) u[k] = A(i, k);

                // g(j) := sum over k <= j of a(j,k)*a(i,k), then over j < k <= l of
                // a(k,j)*a(i,k), each in ascending k: first the terms k <= j, column k of
                // the lower triangle at a time, then the rest of each column j.
                for (int j = 1; j <= l; ++j) g[j] = 0.0;
                for (int k = 1; k <= l; ++k) add_scaled(&g[k], &A(k, k), u[k], l - k + 1);
                int j = 1;
                for (; j + 3 <= l; j += 4) {
                    double s[4];
                    for (int q = 0; q < 4; ++q) s[q] = dot(&A(j + q + 1, j + q), &u[j + q + 1], 3 - q, g[j + q]);
                    if (j + 4 <= l)
                        dot4(&u[j + 4], &A(j + 4, j), &A(j + 4, j + 1), &A(j + 4, j + 2), &A(j + 4, j + 3), l - j - 3,
                             s);
                    for (int q = 0; q < 4; ++q) g[j + q] = s[q];
                }
                for (; j <= l; ++j) g[j] = dot(&A(j + 1, j), &u[j + 1], l - j, g[j]);

                for (int jj = 1; jj <= l; ++jj) {
                    A(jj, i) = u[jj] / h;
                    e[jj - 1] = g[jj] / h;
                    f = f + e[jj - 1] * u[jj];
                }
                const double hh = f / (h + h);
                for (int jj = 1; jj <= l; ++jj) e[jj - 1] = e[jj - 1] - hh * u[jj];
                // a(j,k) := a(j,k) - f*e(k) - g*a(i,k) for k <= j, with f = a(i,j) and g = e(j).
                for (int k = 1; k <= l; ++k) {
                    double* col = &A(1, k);
                    const double ek = e[k - 1];
                    const double uk = u[k];
                    const Pair pek = splat(ek), puk = splat(uk);
                    int jj = k;
                    for (; jj + 1 <= l; jj += 2)
                        store_pair(col + jj - 1,
                                   load_pair(col + jj - 1) - load_pair(&u[jj]) * pek - load_pair(e + jj - 1) * puk);
                    for (; jj <= l; ++jj) col[jj - 1] = col[jj - 1] - u[jj] * ek - e[jj - 1] * uk;
                }
            }
        } else {
            e[i - 1] = A(i, l);
        }
        d[i - 1] = h;
    }

    d[0] = 0.0;
    e[0] = 0.0;
    std::vector<double> row(static_cast<std::size_t>(n) + 1);
    for (int i = 1; i <= n; ++i) {
        const int l = i - 1;
        if (d[i - 1] != 0.0) {
            // For each column j < i: g := sum over k < i of a(i,k)*a(k,j); then
            // a(k,j) := a(k,j) - g*a(k,i). The columns do not touch each other.
            for (int k = 1; k <= l; ++k) row[k] = A(i, k);
            const double* coli = &A(1, i);
            int j = 1;
            for (; j + 3 <= l; j += 4) {
                double s[4] = {0.0, 0.0, 0.0, 0.0};
                dot4(&row[1], &A(1, j), &A(1, j + 1), &A(1, j + 2), &A(1, j + 3), l, s);
                for (int q = 0; q < 4; ++q) subtract_scaled(&A(1, j + q), coli, s[q], l);
            }
            for (; j <= l; ++j) subtract_scaled(&A(1, j), coli, dot(&row[1], &A(1, j), l, 0.0), l);
        }
        d[i - 1] = A(i, i);
        A(i, i) = 1.0;
        for (int j = 1; j <= l; ++j) {
            A(j, i) = 0.0;
            A(i, j) = 0.0;
        }
    }
}

// The QL iteration of ql_iterate, on elements that cannot overflow it.
QlOutcome iterate(double* d, double* e, double* z, int n, int ld, int rows, int slow_after, int give_up_after) {
    QlOutcome outcome;
    for (int l = 1; l <= n; ++l) {
        int iterations = 0;
        for (;;) {
            int m = l;
            for (; m <= n - 1; ++m) {
                const double dd = std::fabs(d[m - 1]) + std::fabs(d[m]);
                if (std::fabs(e[m - 1]) + dd == dd) break;
            }
            if (m == l) break;
            if (iterations == give_up_after) {
                outcome.gave_up = true;
                return outcome;
            }
            if (iterations == slow_after) ++outcome.slow;
            ++iterations;
            double g = (d[l] - d[l - 1]) / (2.0 * e[l - 1]);
            double r = std::sqrt(g * g + 1.0);
            g = d[m - 1] - d[l - 1] + e[l - 1] / (g >= 0.0 ? g + r : g - r);
            double s = 1.0;
            double c = 1.0;
            double p = 0.0;
            for (int i = m - 1; i >= l; --i) {
                double f = s * e[i - 1];
                const double b = c * e[i - 1];
                if (std::fabs(f) >= std::fabs(g)) {
                    c = g / f;
                    r = std::sqrt(c * c + 1.0);
                    e[i] = f * r;
                    s = 1.0 / r;
                    c = c * s;
                } else {
                    s = f / g;
                    r = std::sqrt(s * s + 1.0);
                    e[i] = g * r;
                    c = 1.0 / r;
                    s = s * c;
                }
                g = d[i] - p;
                r = (d[i - 1] - g) * s + 2.0 * c * b;
                p = s * r;
                d[i] = g + p;
                g = c * r - b;
                double* zi = z + static_cast<std::size_t>(i - 1) * ld;
                rotate(zi, zi + ld, c, s, rows);
            }
            d[l - 1] = d[l - 1] - p;
            e[l - 1] = g;
            e[m - 1] = 0.0;
        }
    }
    return outcome;
}

}  // namespace

void tridiagonalize(double* a, int n, int ld, int first, double* d, double* e) {
    const auto lower = [a, ld](int i, int j) -> double& { return a[i + static_cast<std::size_t>(j) * ld]; };
    double largest = 0.0;
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) largest = std::max(largest, std::fabs(lower(i, j)));
    const bool scaled = largest > kScaleAbove;
    if (scaled)
        for (int j = 0; j < n; ++j)
            for (int i = j; i < n; ++i) lower(i, j) = lower(i, j) * kScaleDown;
    reduce(a, n, ld, first, d, e);
    if (scaled) {
        scale_vector(d, n, kScaleUp);
        scale_vector(e, n, kScaleUp);
    }
}

QlOutcome ql_iterate(double* d, double* e, double* z, int n, int ld, int rows, int slow_after, int give_up_after) {
    double largest = 0.0;
    for (int i = 0; i < n; ++i) largest = std::max({largest, std::fabs(d[i]), std::fabs(e[i])});
    const bool scaled = largest > kScaleAbove;
    if (scaled) {
        scale_vector(d, n, kScaleDown);
        scale_vector(e, n, kScaleDown);
    }
    const QlOutcome outcome = iterate(d, e, z, n, ld, rows, slow_after, give_up_after);
    if (scaled) {
        scale_vector(d, n, kScaleUp);
        scale_vector(e, n, kScaleUp);
    }
    return outcome;
}
