// What the compressed-matrix routines share among their source files: contract checks,
// linear positions, and the two-lane arithmetic of the products and the decomposition.
// Internal to lib/matrices; not part of the library's interface.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "matrices/cdmatrix.h"
#include "runtime/fixed_text.h"
#include "runtime/io.h"
#include "utilities/messages.h"

namespace mtx::cdm_internal {

// The NR x NC array of a complete matrix given through an array control record at the
// position of IN, as UTL_READARRAY2D_D reads it, but allocated only once the control record
// has named its data and their file can hold that many values (a constant needs none).
std::vector<double> read_array_of_matrix(std::string_view NAME, int NR, int NC, int IN, int IOUT);

// The array control record of the array or matrix NAME at the position of IN, in a line of
// 2500 characters for the word parser: the next line that is neither blank nor a comment
// (comments are passed over without an echo), read into the line buffer LINEBUF by the line
// reader, and copied whole to the longer line: all the 2000 columns of LINEBUF carry data. A
// line that would lose text past them stops the run, its message on IOUT (the screen when
// IOUT < 1) naming ROUTINE; so does the end of the file, with the end-of-file message.
rt::FixedText read_control_record(std::string_view NAME, int IN, int IOUT, std::string_view ROUTINE);

// Prints an NR x NC array under TITLE in the layout of print code IPRN, as UTL_PRINTARRAY2D_D
// does, with row i (1-based) given by ROW(i) as its NC values: an array held in another form
// prints without being formed whole.
void print_array_by_rows(int IOUT, int IPRN, int NR, int NC, std::string_view TITLE,
                         const std::function<std::span<const double>(int)>& ROW);

// The single-precision constant 0.1 widened to double, as the column formula subtracts it.
inline constexpr double kColumnShift = static_cast<double>(0.1f);

// ---- contract checks ----

[[noreturn]] inline void programming_error(std::string_view routine, std::string_view what) {
    MSGBUFFER = what;
    UTL_PROGERROR(routine);
}

inline void require(bool ok, std::string_view routine, std::string_view what) {
    if (!ok) programming_error(routine, what);
}

// Writes a one-line contract message to the screen and stops.
template <class... Items>
[[noreturn]] inline void screen_stop(rt::FormatRef format, const Items&... items) {
    rt::write(rt::SCREEN, format, items...);
    UTL_STOP();
}

// The sizes of a record agree with its counts, so that entries 1..NNZ and ICOL(1..NC) exist.
inline void check_record(const CDMATRIX& a, std::string_view routine) {
    require(a.NR >= 0 && a.NC >= 0 && a.NNZ >= 0, routine, "Matrix with a negative dimension or entry count");
    require(a.DVAL.size() >= static_cast<std::size_t>(a.NNZ) && a.IPOS.size() >= static_cast<std::size_t>(a.NNZ),
            routine, "Matrix holds fewer entries than its NNZ");
    require(a.ICOL.size() >= static_cast<std::size_t>(a.NC), routine, "Matrix has fewer column starts than columns");
    require(a.NNZ == 0 || a.NR >= 1, routine, "Matrix with stored entries but no rows");
}

inline void check_length(std::size_t have, std::int64_t need, std::string_view routine, std::string_view what) {
    require(need <= 0 || have >= static_cast<std::uint64_t>(need), routine, what);
}

// ---- positions ----

inline int row_of(std::int64_t pos, int nr) { return static_cast<int>((pos - 1) % nr) + 1; }

inline int column_of(std::int64_t pos, int nr) {
    const double q = (static_cast<double>(pos) - kColumnShift) / static_cast<double>(nr);
    return static_cast<int>(static_cast<std::int64_t>(q)) + 1;
}

// Below this position the column formula gives the ceiling of pos / NR, so the row is what
// remains after the columns before it; that spares the slow 64-bit remainder.
inline constexpr std::int64_t kExactColumnsBelow = 900'000'000'000'000;

struct Cell {
    int row;
    int col;
};

inline Cell cell_of(std::int64_t pos, int nr) {
    const int col = column_of(pos, nr);
    if (pos >= 1 && pos < kExactColumnsBelow)
        return {static_cast<int>(pos - static_cast<std::int64_t>(col - 1) * nr), col};
    return {row_of(pos, nr), col};
}

inline std::int64_t position(int row, int col, int nr) { return static_cast<std::int64_t>(col - 1) * nr + row; }

// ICOL(j) when it names a stored entry, else 0.
inline int column_start(const CDMATRIX& a, int j) {
    const int k = a.ICOL[j - 1];
    return (k >= 1 && k <= a.NNZ) ? k : 0;
}

// Index of the stored entry at position `target` of column j, 0 when none.
inline int find_in_column(const CDMATRIX& a, int j, std::int64_t target) {
    for (int k = column_start(a, j); k >= 1 && k <= a.NNZ; ++k) {
        const std::int64_t p = a.IPOS[k - 1];
        if (p == target) return k;
        if (p > target) break;
    }
    return 0;
}

// Frees the three arrays of a record.
inline void release(CDMATRIX& a) {
    a.DVAL = std::vector<double>();
    a.IPOS = std::vector<std::int64_t>();
    a.ICOL = std::vector<int>();
}

// ---- two elements at a time ----

// Two doubles handled side by side by the products and the decomposition; each lane
// computes exactly what the scalar statement would, so the results do not change.
#if defined(__GNUC__)
using Pair = double __attribute__((vector_size(2 * sizeof(double))));
inline Pair splat(double x) { return Pair{x, x}; }
#else
struct Pair {
    double lo, hi;
};
inline Pair operator*(Pair a, Pair b) { return {a.lo * b.lo, a.hi * b.hi}; }
inline Pair operator+(Pair a, Pair b) { return {a.lo + b.lo, a.hi + b.hi}; }
inline Pair operator-(Pair a, Pair b) { return {a.lo - b.lo, a.hi - b.hi}; }
inline Pair splat(double x) { return {x, x}; }
#endif
inline Pair load_pair(const double* p) {
    Pair x;
    std::memcpy(&x, p, sizeof x);
    return x;
}
inline void store_pair(double* p, Pair x) { std::memcpy(p, &x, sizeof x); }

// Column kernels of the decomposition and the eigen-analysis. Each element is computed
// exactly as the scalar statement in the comment, two elements at a time.

// y(k) := y(k) + x(k) * a
inline void add_scaled(double* y, const double* x, double a, int n) {
    int k = 0;
    const Pair pa = splat(a);
    for (; k + 2 <= n; k += 2) store_pair(y + k, load_pair(y + k) + load_pair(x + k) * pa);
    for (; k < n; ++k) y[k] = y[k] + x[k] * a;
}

// y(k) := y(k) - x(k) * a
inline void subtract_scaled(double* y, const double* x, double a, int n) {
    int k = 0;
    const Pair pa = splat(a);
    for (; k + 2 <= n; k += 2) store_pair(y + k, load_pair(y + k) - load_pair(x + k) * pa);
    for (; k < n; ++k) y[k] = y[k] - x[k] * a;
}

// Four sums s(q) := s(q) + x(k) * y_q(k), k ascending, side by side.
inline void dot4(const double* x, const double* y0, const double* y1, const double* y2, const double* y3, int n,
                 double s[4]) {
    double s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3];
    for (int k = 0; k < n; ++k) {
        const double xk = x[k];
        s0 = s0 + xk * y0[k];
        s1 = s1 + xk * y1[k];
        s2 = s2 + xk * y2[k];
        s3 = s3 + xk * y3[k];
    }
    s[0] = s0;
    s[1] = s1;
    s[2] = s2;
    s[3] = s3;
}

inline double dot(const double* x, const double* y, int n, double s) {
    for (int k = 0; k < n; ++k) s = s + x[k] * y[k];
    return s;
}

}  // namespace mtx::cdm_internal
