// The heavy products of TORVALE_ADV on its NTOT x NTOT matrices.
//
// Each result element is summed exactly as the element-by-element form of the analysis sums
// it: from 0, term by term, in ascending order of the inner index. The kernels only choose
// which elements are computed together (tiles of rows, batches of sets) and which thread
// computes them; each element is computed by one thread, so the results do not depend on the
// number of threads.
#pragma once

#include <cstddef>
#include <functional>
#include <span>

#include "matrices/cdmatrix.h"

namespace torvale_adv {

// Sets transformed together by multiply_sets.
inline constexpr int SETS_PER_BATCH = 32;

// Runs body(begin, end) over contiguous ranges covering 0..count-1, on up to as many threads
// as the machine has, each range (but the last) at least `grain` long. There may be more
// ranges than threads: each thread, the calling one among them, takes the next range when it
// is done with its last. The threads are started once and kept for later calls.
void for_each_range(std::size_t count, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& body);

// The number of parts for_each_part splits `count` into (0 for none): at most as many as the
// machine has threads.
std::size_t part_count(std::size_t count, std::size_t grain);
// for_each_range with the number of the part (the thread) that runs each range,
// 0..part_count(count, grain)-1, passed first: body(part, begin, end). The ranges of one part
// run one after another, never two parts' under one number, so a caller can keep room for
// each part within a call and from one call to the next.
void for_each_part(std::size_t count, std::size_t grain,
                   const std::function<void(std::size_t, std::size_t, std::size_t)>& body);

// F := F B in place, F full N x N (column-major), B compressed N x N: F(i, j) := the sum over
// k = 1..N of F(i, k) B(k, j), ascending in k over the stored entries of column j of B only.
// The terms skipped are products with an entry that is not stored, exact zeros for a finite
// F, so the only possible difference from the sum over every k is the sign of a zero result.
void multiply_by_compressed_in_place(int n, std::span<double> F, const CDMATRIX& B);

// The forms of the batched product: the same results, carried side by side in vectors of
// different widths. Widest is the widest the processor runs; a form it cannot run falls back
// to Plain (no vectors of its own).
enum class SetsForm { Widest, Avx512, Avx2, Sse2, Plain };

// OUT := M Z for a batch of SETS_PER_BATCH vectors: M full N x N (column-major), Z and OUT
// N x SETS_PER_BATCH with the sets of one row side by side (Z(k, s) = Z[k * SETS_PER_BATCH +
// s]). OUT(i, s) is the sum over k = 1..N of M(i, k) Z(k, s), from 0 in ascending k, as one
// set at a time would sum it.
void multiply_sets(int n, std::span<const double> M, std::span<const double> Z, std::span<double> OUT,
                   SetsForm form = SetsForm::Widest);

}  // namespace torvale_adv
