// The heavy products of TORVALE_ADV against their element-by-element forms, bit for bit: every
// form of the batched product, the in-place product with a compressed matrix, the products
// with the hat matrix through its factors, and the split of work among threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "matrices/cdm_build.h"
#include "torvale_adv/dense_kernels.h"
#include "torvale_adv/hat_product.h"

namespace torvale_adv_kernels_test {

using torvale_adv::SETS_PER_BATCH;
using torvale_adv::SetsForm;

constexpr std::size_t kBatch = static_cast<std::size_t>(SETS_PER_BATCH);

// Values of mixed sign and size, with exact zeros and negative zeros among them.
std::vector<double> values(std::mt19937_64& rng, std::size_t count) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double x = u(rng);
        v[i] = i % 11 == 3 ? 0.0 : i % 13 == 5 ? -0.0 : x * (i % 3 == 0 ? 1e3 : 1e-2);
    }
    return v;
}

TEST(TorvaleAdvKernels, EveryFormOfTheBatchedProductSumsLikeOneSetAtATime) {
    std::mt19937_64 rng(42);
    // Orders that leave rows over after the register tiles, and more than one stretch of
    // inner indices and of threads.
    for (int n : {1, 7, 37, 300, 515}) {
        SCOPED_TRACE(n);
        const std::size_t nn = static_cast<std::size_t>(n);
        const std::vector<double> m = values(rng, nn * nn);
        const std::vector<double> z = values(rng, nn * kBatch);
        std::vector<double> want(nn * kBatch);
        for (std::size_t s = 0; s < kBatch; ++s)
            for (std::size_t i = 0; i < nn; ++i) {
                double sum = 0.0;
                for (std::size_t k = 0; k < nn; ++k) sum = sum + m[i + k * nn] * z[k * kBatch + s];
                want[i * kBatch + s] = sum;
            }
        for (SetsForm form : {SetsForm::Widest, SetsForm::Avx512, SetsForm::Avx2, SetsForm::Sse2, SetsForm::Plain}) {
            SCOPED_TRACE(static_cast<int>(form));
            std::vector<double> out(nn * kBatch, 99.0);
            torvale_adv::multiply_sets(n, m, z, out, form);
            for (std::size_t e = 0; e < out.size(); ++e) {
                ASSERT_EQ(out[e], want[e]) << e;
                ASSERT_EQ(std::signbit(out[e]), std::signbit(want[e])) << e;
            }
        }
    }
}

TEST(TorvaleAdvKernels, TheInPlaceCompressedProductSkipsOnlyTheEntriesNotStored) {
    std::mt19937_64 rng(7);
    for (int n : {1, 5, 8, 21, 140}) {
        SCOPED_TRACE(n);
        const std::size_t nn = static_cast<std::size_t>(n);
        std::vector<double> f = values(rng, nn * nn);
        // B: a band with a stored zero and an empty column.
        std::vector<double> b(nn * nn, 0.0);
        for (std::size_t j = 0; j < nn; ++j)
            for (std::size_t i = j > 1 ? j - 2 : 0; i < std::min(nn, j + 2); ++i)
                b[i + j * nn] = 0.5 + 0.1 * i - 0.3 * j;
        if (nn > 3)
            for (std::size_t i = 0; i < nn; ++i) b[i + 3 * nn] = 0.0;
        CDMATRIX compressed;
        UTL_ARR2CDMATRIX_D(n, n, b, compressed);
        if (nn > 2) {  // a stored zero
            compressed.DVAL[0] = 0.0;
            b[static_cast<std::size_t>(compressed.IPOS[0] - 1)] = 0.0;
        }
        std::vector<double> want(nn * nn);
        for (std::size_t i = 0; i < nn; ++i)
            for (std::size_t j = 0; j < nn; ++j) {
                double sum = 0.0;
                for (std::size_t k = 0; k < nn; ++k) sum = sum + f[i + k * nn] * b[k + j * nn];
                want[i + j * nn] = sum;
            }
        torvale_adv::multiply_by_compressed_in_place(n, f, compressed);
        for (std::size_t e = 0; e < f.size(); ++e) ASSERT_EQ(f[e], want[e]) << e;  // -0 == +0 here
    }
}

// R z and (I - R) z against the plain loops of their definition: u = XW' z, t = (V u) / CEV,
// R z = XW t, each sum from 0 in ascending index. Orders below, at and past a block of rows.
TEST(TorvaleAdvKernels, HatProductsSumLikeTheirDefinition) {
    std::mt19937_64 rng(11);
    for (const auto& [n, p] :
         std::vector<std::pair<std::size_t, std::size_t>>{{1, 1}, {7, 3}, {512, 5}, {513, 20}, {1300, 2}, {9, 0}}) {
        SCOPED_TRACE(testing::Message() << n << " x " << p);
        const std::vector<double> xw = values(rng, n * p), v = values(rng, p * p), z = values(rng, n);
        std::vector<double> xwt(p * n);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t k = 0; k < p; ++k) xwt[k + i * p] = xw[i + k * n];
        torvale_adv::HatFactors h;
        h.n = n;
        h.p = p;
        h.XW = xw;
        h.XWT = xwt;
        h.V = v;
        h.CEV = 0.37;

        std::vector<double> u(p, 0.0), t(p), want(n);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t k = 0; k < p; ++k) u[k] = u[k] + xw[i + k * n] * z[i];
        for (std::size_t k = 0; k < p; ++k) {
            double sum = 0.0;
            for (std::size_t l = 0; l < p; ++l) sum = sum + v[k + l * p] * u[l];
            t[k] = sum / h.CEV;
        }
        for (std::size_t i = 0; i < n; ++i) {
            double sum = 0.0;
            for (std::size_t k = 0; k < p; ++k) sum = sum + xw[i + k * n] * t[k];
            want[i] = sum;
        }

        torvale_adv::HatWork work(h);
        std::vector<double> r(n, 99.0);
        torvale_adv::multiply_hat(h, z, r, work);
        EXPECT_EQ(r, want);
        // Several vectors at once, more than one group of them: the first is z, the others
        // scaled copies, whose products are the scaled ones only when summed the same way.
        const std::size_t vectors = torvale_adv::HAT_GROUP + 3;
        std::vector<double> many(vectors * n);
        for (std::size_t s = 0; s < vectors; ++s)
            for (std::size_t i = 0; i < n; ++i) many[s * n + i] = z[i] * static_cast<double>(1u << s);
        torvale_adv::subtract_hat(h, many, work);
        for (std::size_t s = 0; s < vectors; ++s)
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_EQ(many[s * n + i], (z[i] - want[i]) * static_cast<double>(1u << s)) << s << " " << i;
    }
}

TEST(TorvaleAdvKernels, RangesCoverEveryIndexOnce) {
    for (const auto& [count, grain] :
         std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {1, 1}, {5, 64}, {100, 1}, {1000, 64}, {12001, 7}}) {
        std::vector<int> seen(count, 0);
        std::mutex lock;
        std::size_t calls = 0;
        torvale_adv::for_each_range(count, grain, [&](std::size_t begin, std::size_t end) {
            std::lock_guard<std::mutex> guard(lock);
            ++calls;
            EXPECT_LT(begin, end);
            for (std::size_t i = begin; i < end; ++i) ++seen[i];
        });
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<std::ptrdiff_t>(count)) << count;
        EXPECT_LE(calls, std::max<std::size_t>(1, count / grain));
    }
}

// A part (a thread) runs its ranges one after another, never two at once, so that room kept
// for it is used by one range at a time; there are more ranges than parts where the count
// allows, handed out as the threads come for them.
TEST(TorvaleAdvKernels, PartsRunTheirRangesOneAfterAnother) {
    for (const auto& [count, grain] :
         std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {1, 1}, {5, 1}, {64, 1}, {1000, 64}, {12001, 7}}) {
        const std::size_t parts = torvale_adv::part_count(count, grain);
        EXPECT_LE(parts, std::max<std::size_t>(1, std::thread::hardware_concurrency()));
        std::vector<int> seen(count, 0), running(parts, 0);
        std::size_t calls = 0;
        std::mutex lock;
        torvale_adv::for_each_part(count, grain, [&](std::size_t part, std::size_t begin, std::size_t end) {
            {
                std::lock_guard<std::mutex> guard(lock);
                ASSERT_LT(part, parts);
                EXPECT_EQ(running[part]++, 0) << "part " << part << " runs two ranges at once";
                ++calls;
                for (std::size_t i = begin; i < end; ++i) ++seen[i];
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::lock_guard<std::mutex> guard(lock);
            --running[part];
        });
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<std::ptrdiff_t>(count)) << count;
        if (parts > 1 && count / grain > parts) {
            EXPECT_GT(calls, parts) << count;
        }
    }
}

// A range run from inside another runs all the same, on the thread of the outer range.
TEST(TorvaleAdvKernels, RangesInsideARangeRun) {
    std::vector<std::vector<int>> seen(16, std::vector<int>(100, 0));
    torvale_adv::for_each_range(16, 1, [&](std::size_t b0, std::size_t b1) {
        for (std::size_t b = b0; b < b1; ++b)
            torvale_adv::for_each_range(100, 1, [&](std::size_t i0, std::size_t i1) {
                for (std::size_t i = i0; i < i1; ++i) ++seen[b][i];
            });
    });
    for (const std::vector<int>& row : seen) EXPECT_EQ(std::count(row.begin(), row.end(), 1), 100);
}

#if defined(__x86_64__) || defined(__i386__)
// Every range computes with the caller's floating-point control: with denormals flushed on the
// calling thread, a product that would be denormal is 0 on every thread (the threads are kept
// from earlier calls, made with other controls).
TEST(TorvaleAdvKernels, RangesComputeWithTheCallersFloatingPointControl) {
    const unsigned before = _mm_getcsr();
    for (const bool flush : {false, true, false}) {
        _mm_setcsr(flush ? before | 0x8040u : before & ~0x8040u);
        const std::size_t count = 4096;
        std::vector<double> product(count, -1.0);
        volatile double tiny = 1e-300;
        torvale_adv::for_each_range(count, 1, [&](std::size_t i0, std::size_t i1) {
            for (std::size_t i = i0; i < i1; ++i) product[i] = tiny * 1e-10;
        });
        _mm_setcsr(before);
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(product[i] == 0.0, flush) << "flush " << flush << " at " << i;
    }
}
#endif

TEST(TorvaleAdvKernels, AFailureOnAWorkerReachesTheCaller) {
    EXPECT_THROW(torvale_adv::for_each_range(1000, 1,
                                             [](std::size_t, std::size_t end) {
                                                 if (end == 1000) throw std::runtime_error("last range");
                                             }),
                 std::runtime_error);
}

}  // namespace torvale_adv_kernels_test
