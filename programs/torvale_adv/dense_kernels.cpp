// Tiled and threaded forms of the products of TORVALE_ADV (see dense_kernels.h for the
// order of summation they keep).
#include "torvale_adv/dense_kernels.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "torvale_adv/torvale_adv.h"

namespace torvale_adv {

namespace {

// Rows of F gathered at a time by the in-place product (they stay in the cache while the
// columns of B go by).
constexpr std::size_t kGatherRows = 8;
// Inner indices of one stretch of the batched product (its part of the sets stays in cache).
constexpr std::size_t kTileDepth = 256;
// Columns ahead at which the tiled product fetches its rows of M.
constexpr std::size_t kPrefetchDistance = 32;
constexpr std::size_t kBatch = static_cast<std::size_t>(SETS_PER_BATCH);
// Ranges a call of for_each_part hands out per thread, at most.
constexpr std::size_t kRangesPerPart = 4;

std::size_t thread_count() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

// The floating-point control of a thread (rounding, and denormals flushed or not): the
// workers take the caller's for every task, so that they compute as it would.
struct FloatControl {
#if defined(__x86_64__) || defined(__i386__)
    unsigned csr = _mm_getcsr();
    void apply() const { _mm_setcsr(csr); }
#elif defined(__aarch64__)
    unsigned long fpcr = read();
    static unsigned long read() {
        unsigned long value = 0;
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(value));
        return value;
    }
    void apply() const { __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr)); }
#else
    void apply() const {}
#endif
};

// The threads that share the parts of for_each_part: started when a call first needs them and
// then kept, waiting for the next call, until the process ends (so that a run with many
// parallel steps starts its threads once). One call uses the pool at a time; a call made
// while it is busy (from another thread, or from inside a part) runs its parts on its own
// thread.
class WorkerPool {
public:
    // The pool of this process (a child made by fork starts a pool of its own).
    static WorkerPool& instance() {
        static std::mutex guard;
        static WorkerPool* pool = nullptr;
        std::lock_guard<std::mutex> lock(guard);
        // Never destroyed: idle workers may still wait on it while the process ends.
        if (pool == nullptr || pool->owner_ != ::getpid()) pool = new WorkerPool();
        return *pool;
    }

    // task(part) for part = 0..parts-1, part 0 on the calling thread; returns when every part
    // has run. Parts that no worker can take (no thread to be had) run on the calling thread.
    void run(std::size_t parts, const std::function<void(std::size_t)>& task) {
        const auto alone = [&] {
            for (std::size_t part = 0; part < parts; ++part) task(part);
        };
        if (inside_part) return alone();  // the caller may hold busy_ itself
        std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
        if (!busy.owns_lock()) return alone();
        start_workers(parts - 1);
        const std::size_t helped = std::min(parts - 1, workers_.size());
        {
            std::lock_guard<std::mutex> lock(mutex_);
            task_ = &task;
            control_ = FloatControl{};
            helped_ = helped;
            pending_ = helped;
            ++round_;
        }
        wake_.notify_all();
        inside_part = true;
        task(0);
        for (std::size_t part = helped + 1; part < parts; ++part) task(part);
        inside_part = false;
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
        task_ = nullptr;
    }

private:
    WorkerPool() : owner_(::getpid()) {}

    void start_workers(std::size_t wanted) {
        while (workers_.size() < wanted) {
            const std::size_t part = workers_.size() + 1;
            try {
                workers_.emplace_back([this, part] { work(part); });
            } catch (const std::system_error&) {
                return;  // no more threads to be had: the calling thread takes the rest
            }
            workers_.back().detach();
        }
    }

    // Worker `part` runs that part of every round that has one for it.
    void work(std::size_t part) {
        inside_part = true;
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return round_ != seen; });
            seen = round_;
            if (part > helped_) continue;
            const std::function<void(std::size_t)>* task = task_;
            const FloatControl control = control_;
            lock.unlock();
            control.apply();
            (*task)(part);
            lock.lock();
            if (--pending_ == 0) done_.notify_one();
        }
    }

    static thread_local bool inside_part;

    const pid_t owner_;
    std::mutex busy_;  // held by the call using the pool
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> workers_;
    const std::function<void(std::size_t)>* task_ = nullptr;
    FloatControl control_;
    std::size_t helped_ = 0;   // parts 1..helped_ of the round run on the workers
    std::size_t pending_ = 0;  // of those, not finished yet
    std::uint64_t round_ = 0;
};

thread_local bool WorkerPool::inside_part = false;

// F(i0 + r, j) for r < rows_in_tile and every column j, from the rows gathered in `rows`
// (rows[k * kGatherRows + r] = F(i0 + r, k) before the product). A full tile has its row
// count fixed at compile time.
template <std::size_t R>
void tile_times_compressed(std::size_t n, std::size_t i0, std::size_t rows_in_tile, const double* rows,
                           const CDMATRIX& B, double* F) {
    const std::size_t r_count = R == 0 ? rows_in_tile : R;
    const std::size_t nnz = static_cast<std::size_t>(B.NNZ);
    for (std::size_t j = 0; j < n; ++j) {
        std::array<double, kGatherRows> acc{};
        if (const int first = B.ICOL[j]; first > 0) {
            for (std::size_t q = static_cast<std::size_t>(first - 1); q < nnz; ++q) {
                const std::size_t pos = static_cast<std::size_t>(B.IPOS[q] - 1);
                if (pos / n != j) break;  // the next column begins
                const double w = B.DVAL[q];
                const double* f = rows + (pos % n) * kGatherRows;
                for (std::size_t r = 0; r < r_count; ++r) acc[r] = acc[r] + f[r] * w;
            }
        }
        double* out = F + j * n + i0;
        for (std::size_t r = 0; r < r_count; ++r) out[r] = acc[r];
    }
}

// ---- The batched product: OUT(i, s) += M(i, k) Z(k, s) for k = k0..k1-1, rows i0..i1-1 ----
//
// Every form below adds the terms of each OUT(i, s) one at a time in ascending k, starting
// from 0 at k = 0 and from the value left by the previous stretch of k otherwise; they differ
// only in how many (i, s) are carried side by side. No fused multiply-add is formed (the
// build forbids contraction), so every form gives the same bits.

// One row at a time over all the sets of the batch: the rows a register tile leaves over.
void sets_rows_plain(std::size_t nn, std::size_t i0, std::size_t i1, std::size_t k0, std::size_t k1, const double* M,
                     const double* Z, double* OUT) {
    for (std::size_t i = i0; i < i1; ++i) {
        double acc[kBatch];
        for (std::size_t s = 0; s < kBatch; ++s) acc[s] = k0 == 0 ? 0.0 : OUT[i * kBatch + s];
        for (std::size_t k = k0; k < k1; ++k) {
            const double g = M[k * nn + i];
            const double* z = Z + k * kBatch;
            for (std::size_t s = 0; s < kBatch; ++s) acc[s] = acc[s] + g * z[s];
        }
        for (std::size_t s = 0; s < kBatch; ++s) OUT[i * kBatch + s] = acc[s];
    }
}

#if defined(__GNUC__) && defined(__x86_64__)
#define TORVALE_ADV_VECTOR_KERNELS 1

// L doubles side by side.
template <std::size_t L>
struct Lanes;
template <>
struct Lanes<2> {
    typedef double type __attribute__((vector_size(16)));
};
template <>
struct Lanes<4> {
    typedef double type __attribute__((vector_size(32)));
};
template <>
struct Lanes<8> {
    typedef double type __attribute__((vector_size(64)));
};

// R rows by NV vectors of L sets held in registers over the whole stretch of k.
template <std::size_t L, std::size_t R, std::size_t NV>
[[gnu::always_inline]] inline void sets_rows_tiled(std::size_t nn, std::size_t i0, std::size_t i1, std::size_t k0,
                                                   std::size_t k1, const double* M, const double* Z, double* OUT) {
    using vec = typename Lanes<L>::type;
    constexpr std::size_t width = L * NV;
    static_assert(kBatch % width == 0);
    std::size_t i = i0;
    for (; i + R <= i1; i += R) {
        for (std::size_t s0 = 0; s0 < kBatch; s0 += width) {
            vec acc[R][NV];
            for (std::size_t q = 0; q < R; ++q)
                for (std::size_t v = 0; v < NV; ++v) {
                    if (k0 == 0)
                        acc[q][v] = vec{};
                    else
                        std::memcpy(&acc[q][v], OUT + (i + q) * kBatch + s0 + v * L, sizeof(vec));
                }
            for (std::size_t k = k0; k < k1; ++k) {
                vec z[NV];
                std::memcpy(z, Z + k * kBatch + s0, sizeof z);
                const double* m = M + k * nn + i;
                // The rows of M lie a column apart; fetch them well ahead of their use.
                if (k + kPrefetchDistance < nn) __builtin_prefetch(m + kPrefetchDistance * nn);
                for (std::size_t q = 0; q < R; ++q) {
                    vec g;
                    for (std::size_t l = 0; l < L; ++l) g[l] = m[q];
                    for (std::size_t v = 0; v < NV; ++v) acc[q][v] = acc[q][v] + g * z[v];
                }
            }
            for (std::size_t q = 0; q < R; ++q)
                for (std::size_t v = 0; v < NV; ++v)
                    std::memcpy(OUT + (i + q) * kBatch + s0 + v * L, &acc[q][v], sizeof(vec));
        }
    }
    sets_rows_plain(nn, i, i1, k0, k1, M, Z, OUT);
}

[[gnu::target("avx512f")]] void sets_rows_avx512(std::size_t nn, std::size_t i0, std::size_t i1, std::size_t k0,
                                                 std::size_t k1, const double* M, const double* Z, double* OUT) {
    sets_rows_tiled<8, 8, 2>(nn, i0, i1, k0, k1, M, Z, OUT);
}

[[gnu::target("avx2")]] void sets_rows_avx2(std::size_t nn, std::size_t i0, std::size_t i1, std::size_t k0,
                                            std::size_t k1, const double* M, const double* Z, double* OUT) {
    sets_rows_tiled<4, 4, 2>(nn, i0, i1, k0, k1, M, Z, OUT);
}

void sets_rows_sse2(std::size_t nn, std::size_t i0, std::size_t i1, std::size_t k0, std::size_t k1, const double* M,
                    const double* Z, double* OUT) {
    sets_rows_tiled<2, 4, 2>(nn, i0, i1, k0, k1, M, Z, OUT);
}
#endif

using SetsKernel = void (*)(std::size_t, std::size_t, std::size_t, std::size_t, std::size_t, const double*,
                            const double*, double*);

// The kernel of a form; a form the processor (or the compiler) does not offer gives the plain one.
SetsKernel sets_kernel(SetsForm form) {
#ifdef TORVALE_ADV_VECTOR_KERNELS
    const bool avx512 = __builtin_cpu_supports("avx512f");
    const bool avx2 = __builtin_cpu_supports("avx2");
    switch (form) {
    case SetsForm::Widest: return avx512 ? sets_rows_avx512 : avx2 ? sets_rows_avx2 : sets_rows_sse2;
    case SetsForm::Avx512: return avx512 ? sets_rows_avx512 : sets_rows_plain;
    case SetsForm::Avx2: return avx2 ? sets_rows_avx2 : sets_rows_plain;
    case SetsForm::Sse2: return sets_rows_sse2;
    case SetsForm::Plain: break;
    }
#else
    (void)form;
#endif
    return sets_rows_plain;
}

}  // namespace

std::size_t part_count(std::size_t count, std::size_t grain) {
    if (count == 0) return 0;
    const std::size_t most = std::max<std::size_t>(1, count / std::max<std::size_t>(grain, 1));
    return std::min(thread_count(), most);
}

void for_each_part(std::size_t count, std::size_t grain,
                   const std::function<void(std::size_t, std::size_t, std::size_t)>& body) {
    const std::size_t parts = part_count(count, grain);
    if (parts == 0) return;
    if (parts == 1) {
        body(0, 0, count);
        return;
    }
    // More ranges than parts, each part taking the next range when it is done with its last:
    // a thread held up (a slower or busier core) leaves the rest of its share to the others.
    const std::size_t most = std::max<std::size_t>(1, count / std::max<std::size_t>(grain, 1));
    const std::size_t ranges = std::min(most, parts * kRangesPerPart);
    const std::size_t size = (count + ranges - 1) / ranges;
    std::atomic<std::size_t> next{0};
    // A failure in a part (memory exhausted, a stop) is passed on to the caller once every
    // part has ended, as if the calling thread had met it; the part takes no further range.
    std::vector<std::exception_ptr> failures(parts);
    WorkerPool::instance().run(parts, [&](std::size_t part) {
        try {
            for (std::size_t range = next++; range < ranges; range = next++) {
                const std::size_t begin = std::min(count, range * size);
                const std::size_t end = std::min(count, begin + size);
                if (begin < end) body(part, begin, end);
            }
        } catch (...) {
            failures[part] = std::current_exception();
        }
    });
    for (const std::exception_ptr& f : failures)
        if (f) std::rethrow_exception(f);
}

void for_each_range(std::size_t count, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& body) {
    for_each_part(count, grain, [&](std::size_t, std::size_t begin, std::size_t end) { body(begin, end); });
}

void multiply_by_compressed_in_place(int n, std::span<double> F, const CDMATRIX& B) {
    const std::size_t nn = count_of(n);
    const std::size_t tiles = (nn + kGatherRows - 1) / kGatherRows;
    for_each_range(tiles, 16, [&](std::size_t t0, std::size_t t1) {
        std::vector<double> rows(nn * kGatherRows);
        for (std::size_t t = t0; t < t1; ++t) {
            const std::size_t i0 = t * kGatherRows;
            const std::size_t r = std::min(kGatherRows, nn - i0);
            for (std::size_t k = 0; k < nn; ++k)
                for (std::size_t q = 0; q < kGatherRows; ++q)
                    rows[k * kGatherRows + q] = q < r ? F[k * nn + i0 + q] : 0.0;
            if (r == kGatherRows)
                tile_times_compressed<kGatherRows>(nn, i0, r, rows.data(), B, F.data());
            else
                tile_times_compressed<0>(nn, i0, r, rows.data(), B, F.data());
        }
    });
}

void multiply_sets(int n, std::span<const double> M, std::span<const double> Z, std::span<double> OUT, SetsForm form) {
    const std::size_t nn = count_of(n);
    const SetsKernel kernel = sets_kernel(form);
    for_each_range(nn, 64, [&](std::size_t i0, std::size_t i1) {
        for (std::size_t k0 = 0; k0 < nn; k0 += kTileDepth)
            kernel(nn, i0, i1, k0, std::min(nn, k0 + kTileDepth), M.data(), Z.data(), OUT.data());
    });
}

}  // namespace torvale_adv
