// Products with the hat matrix through its factors (see hat_product.h for the sums they form).
#include "torvale_adv/hat_product.h"

#include <algorithm>

#include "torvale_adv/torvale_adv.h"

namespace torvale_adv {

namespace {

// Rows of R z formed together: their sums for a group of sets stay in the first-level cache
// while the columns of XW go by.
constexpr std::size_t kRowBlock = 256;

// The two long loops come in the widths of vectors the processor offers; every width sums
// each element in the same order (the build forms no fused multiply-adds), so they agree.
#if defined(__GNUC__) && defined(__x86_64__)
#define TORVALE_ADV_WIDTHS [[gnu::target_clones("avx512f", "avx2", "default")]]
#else
#define TORVALE_ADV_WIDTHS
#endif

// u(s) := u(s) + XW' z(s) over rows 0..n-1 in ascending order, for the `count` vectors
// z(s) = z + s * n; u(s) = u + s * p.
TORVALE_ADV_WIDTHS
void add_projections(const double* xwt, std::size_t n, std::size_t p, const double* z, std::size_t count, double* u) {
    for (std::size_t i = 0; i < n; ++i) {
        const double* x = xwt + i * p;  // XW(i, 1..p)
        for (std::size_t s = 0; s < count; ++s) {
            const double zi = z[s * n + i];
            double* us = u + s * p;
            for (std::size_t k = 0; k < p; ++k) us[k] = us[k] + x[k] * zi;
        }
    }
}

// acc(s, q) := the sum over k of XW(i0 + q, k) t(s, k) in ascending k, for q < rows;
// acc(s) = acc + s * stride, t(s) = t + s * p.
TORVALE_ADV_WIDTHS
void block_products(const double* xw, std::size_t n, std::size_t p, std::size_t i0, std::size_t rows, const double* t,
                    std::size_t count, double* acc, std::size_t stride) {
    for (std::size_t s = 0; s < count; ++s) std::fill(acc + s * stride, acc + s * stride + rows, 0.0);
    for (std::size_t k = 0; k < p; ++k) {
        const double* x = xw + k * n + i0;
        for (std::size_t s = 0; s < count; ++s) {
            const double tk = t[s * p + k];
            double* a = acc + s * stride;
            for (std::size_t q = 0; q < rows; ++q) a[q] = a[q] + x[q] * tk;
        }
    }
}

// t(s) := (V u(s)) / CEV with u(s) = XW' z(s) for the `count` sets z(s) = z + s * NTOT; one
// pass over XW serves them all.
void coefficients(const HatFactors& h, const double* z, std::size_t count, HatWork& w) {
    const std::size_t p = h.p;
    double* u = w.u.data();
    std::fill(u, u + count * p, 0.0);
    add_projections(h.XWT.data(), h.n, p, z, count, u);
    for (std::size_t s = 0; s < count; ++s)
        for (std::size_t k = 0; k < p; ++k) {
            double sum = 0.0;
            for (std::size_t l = 0; l < p; ++l) sum = sum + h.V[k + l * p] * u[s * p + l];
            w.t[s * p + k] = sum / h.CEV;
        }
}

// For each block of rows and each set s, acc(s, q) := (R z(s))(i0 + q), then
// finish(s, i0, rows, acc(s)).
template <class Finish>
void combine(const HatFactors& h, std::size_t count, HatWork& w, Finish&& finish) {
    double* acc = w.acc.data();
    for (std::size_t i0 = 0; i0 < h.n; i0 += kRowBlock) {
        const std::size_t rows = std::min(kRowBlock, h.n - i0);
        block_products(h.XW.data(), h.n, h.p, i0, rows, w.t.data(), count, acc, kRowBlock);
        for (std::size_t s = 0; s < count; ++s) finish(s, i0, rows, acc + s * kRowBlock);
    }
}

}  // namespace

HatFactors hat_factors(const AnalysisData& d) {
    HatFactors h;
    h.n = count_of(d.NTOT);
    h.p = count_of(d.NPERD);
    h.XW = d.XW;
    h.XWT = d.S;
    h.V = d.V;
    h.CEV = d.CEV;
    return h;
}

HatWork::HatWork(const HatFactors& h) : u(HAT_GROUP * h.p), t(HAT_GROUP * h.p), acc(HAT_GROUP * kRowBlock) {}

void multiply_hat(const HatFactors& h, std::span<const double> z, std::span<double> r, HatWork& work) {
    coefficients(h, z.data(), 1, work);
    combine(h, 1, work, [&](std::size_t, std::size_t i0, std::size_t rows, const double* acc) {
        std::copy(acc, acc + rows, r.begin() + static_cast<std::ptrdiff_t>(i0));
    });
}

void subtract_hat(const HatFactors& h, std::span<double> z, HatWork& work) {
    for (std::size_t first = 0; first < z.size(); first += HAT_GROUP * h.n) {
        double* group = z.data() + first;
        const std::size_t count = std::min(HAT_GROUP, (z.size() - first) / std::max<std::size_t>(h.n, 1));
        coefficients(h, group, count, work);
        combine(h, count, work, [&](std::size_t s, std::size_t i0, std::size_t rows, const double* acc) {
            double* zi = group + s * h.n + i0;
            for (std::size_t q = 0; q < rows; ++q) zi[q] = zi[q] - acc[q];
        });
    }
}

}  // namespace torvale_adv
