// The compressed matrix: construction, conversion and extraction, and the full-matrix record.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "matrices/cdm_build.h"
#include "matrices/cdm_internal.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "utilities/messages.h"
#include "utilities/text.h"

namespace {

using namespace mtx::cdm_internal;

// ---- builders ----

// A := the candidates i = 0..ncand-1 (in column order) whose value(i) is not equal to zero,
// each at the cell cell_of(i).
template <class Value, class CellOf>
void build_from(CDMATRIX& a, int nr, int nc, std::int64_t ncand, const Value& value, const CellOf& cell_of,
                std::optional<int> idimmin, std::optional<std::string_view> name, std::string_view routine) {
    // A first pass counts the nonzero candidates so that the arrays can be sized exactly before a
    // second pass fills them, so value(i) is called twice for each candidate. The count is 64-bit
    // because ncand can be NR * NC, which can pass INT_MAX.
    std::int64_t count = 0;
    for (std::int64_t i = 0; i < ncand; ++i)
        if (value(i) != 0.0) ++count;
    require(count <= INT_MAX, routine, "More nonzero elements than a matrix can hold");
    const int nnz = static_cast<int>(count);
    // IDIM is never below 1, so the empty matrix still has DVAL(1) and IPOS(1). For example, nnz 0
    // with no IDIMMIN gives 1, and nnz 5 with IDIMMIN 8 gives 8.
    const int idim = std::max({nnz, idimmin.value_or(1), 1});

    std::vector<double> dval(static_cast<std::size_t>(idim), 0.0);
    std::vector<std::int64_t> ipos(static_cast<std::size_t>(idim), 0);
    std::vector<int> icol(static_cast<std::size_t>(nc), 0);
    // Empty matrix: DVAL(1) keeps its 0.0, IPOS(1) becomes 1, and every ICOL stays 0.
    if (nnz == 0) {
        ipos[0] = 1;
    } else {
        int k = 0;
        // The loop stops as soon as nnz entries are stored, so trailing zero candidates are not
        // visited again.
        for (std::int64_t i = 0; i < ncand && k < nnz; ++i) {
            const double x = value(i);
            if (x == 0.0) continue;
            const Cell c = cell_of(i);
            ++k;
            dval[k - 1] = x;
            ipos[k - 1] = position(c.row, c.col, nr);
            // Candidates come in column order, so the stored positions ascend and the first entry
            // seen in a column is its start. A column without entries keeps ICOL 0, which
            // column_start reads as "none".
            if (icol[c.col - 1] == 0) icol[c.col - 1] = k;
        }
    }
    // The record's fields are written only after every array is built, so a stop in either pass
    // leaves A as it was.
    a.NAME = name.value_or("");
    a.IDIM = idim;
    a.NNZ = nnz;
    a.NR = nr;
    a.NC = nc;
    a.DVAL = std::move(dval);
    a.IPOS = std::move(ipos);
    a.ICOL = std::move(icol);
}

template <class T>
void array_to_cdm(int nr, int nc, std::span<const T> arr, CDMATRIX& a, std::optional<int> idimmin,
                  std::optional<std::string_view> name, std::string_view routine, rt::FormatRef size_message) {
    // Sizes are checked before the product, and the product is formed in 64 bits, so 50000 x 50000
    // = 2.5e9 does not overflow.
    if (nr < 1 || nc < 1) screen_stop(size_message);
    const std::int64_t n = static_cast<std::int64_t>(nr) * nc;
    check_length(arr.size(), n, routine, "Array smaller than NR * NC");
    const auto value = [&](std::int64_t i) { return static_cast<double>(arr[static_cast<std::size_t>(i)]); };
    // Candidate i is column-major: with nr 3, i 7 gives row 7 % 3 + 1 = 2 and column 7 / 3 + 1 =
    // 3, which is position 2*3 + 2 = 8 = i + 1.
    const auto cell = [nr](std::int64_t i) { return Cell{static_cast<int>(i % nr) + 1, static_cast<int>(i / nr) + 1}; };
    build_from(a, nr, nc, n, value, cell, idimmin, name, routine);
}

template <class T>
void vector_to_cdm(int ivec, std::span<const T> vec, CDMATRIX& a, std::optional<int> idimmin,
                   std::optional<std::string_view> name, std::string_view routine, rt::FormatRef size_message) {
    if (ivec < 1) screen_stop(size_message);
    check_length(vec.size(), ivec, routine, "Vector shorter than IVEC");
    const auto value = [&](std::int64_t i) { return static_cast<double>(vec[static_cast<std::size_t>(i)]); };
    // Candidate i is the diagonal cell (i+1, i+1), so its position is i*IVEC + i + 1, and the
    // positions ascend as build_from needs.
    const auto cell = [](std::int64_t i) { return Cell{static_cast<int>(i) + 1, static_cast<int>(i) + 1}; };
    build_from(a, ivec, ivec, ivec, value, cell, idimmin, name, routine);
}

// Column J of A, rows up to `last_row`, into V(row) for rows from `first_row`.
void scatter_column(const CDMATRIX& a, int j, int first_row, int last_row, std::span<double> v,
                    std::string_view routine) {
    // base is the position just before row 1 of column j, so p - base is the row of an entry in
    // that column.
    const std::int64_t base = static_cast<std::int64_t>(j - 1) * a.NR;
    // The walk starts at the column's first entry and relies on ascending positions: the first
    // position past last_row ends it. Entries of later columns have larger positions, so they end
    // it too. A column start of 0 skips the loop.
    for (int k = column_start(a, j); k >= 1 && k <= a.NNZ; ++k) {
        const std::int64_t p = a.IPOS[k - 1];
        if (p > base + last_row) break;
        const std::int64_t row = p - base;
        // Rows above first_row are passed over but still walked, since the column is entered at
        // its first entry.
        if (row < first_row) continue;
        require(row <= static_cast<std::int64_t>(v.size()), routine, "Stored position outside its column");
        v[static_cast<std::size_t>(row - 1)] = a.DVAL[k - 1];
    }
}

// Value at row i of column j (0.0 when not stored).
double value_at(const CDMATRIX& a, int i, int j) {
    // find_in_column returns 0 for "not stored", which is mapped to 0.0.
    const int k = find_in_column(a, j, position(i, j, a.NR));
    return k ? a.DVAL[k - 1] : 0.0;
}

void diagonal_into(const CDMATRIX& a, std::span<double> d, std::string_view routine, rt::FormatRef square_message,
                   rt::FormatRef size_message) {
    // Squareness is checked first, so a 0 x 0 matrix reaches the size message and a 0 x 3 one the
    // square message.
    if (a.NR != a.NC) screen_stop(square_message);
    if (a.NR < 1) screen_stop(size_message, a.NR, a.NC);
    check_record(a, routine);
    check_length(d.size(), a.NR, routine, "Diagonal array shorter than NR");
    for (int i = 1; i <= a.NR; ++i) {
        // The walk over column i stops at the first position not below the diagonal one; only an
        // exact match supplies a value.
        const std::int64_t wanted = position(i, i, a.NR);
        double v = 0.0;
        for (int k = column_start(a, i); k >= 1 && k <= a.NNZ; ++k) {
            const std::int64_t p = a.IPOS[k - 1];
            if (p < wanted) continue;
            if (p == wanted) v = a.DVAL[k - 1];
            break;
        }
        d[static_cast<std::size_t>(i - 1)] = v;
    }
}

}  // namespace

// ======================================================================================
// Construction and extraction
// ======================================================================================

void UTL_CONSTRUCTCDMATRIX(int IDIM, int NR, int NC, CDMATRIX& A, std::optional<std::string_view> NAME) {
    // The old arrays are freed before the new ones are requested.
    release(A);
    A.NAME = NAME.value_or("");
    A.IDIM = IDIM;
    A.NNZ = 0;
    A.NR = NR;
    A.NC = NC;
    // Each allocation is tried on its own, so the stop message can report how many of the three
    // failed (1 to 3, printed in I1).
    int failures = 0;
    // A negative IDIM gives empty arrays, but A.IDIM keeps the value passed.
    const auto n = static_cast<std::size_t>(std::max(IDIM, 0));
    try {
        A.DVAL.assign(n, 0.0);
    } catch (const std::bad_alloc&) {
        ++failures;
    }
    try {
        A.IPOS.assign(n, 0);
    } catch (const std::bad_alloc&) {
        ++failures;
    }
    try {
        A.ICOL.assign(static_cast<std::size_t>(std::max(NC, 0)), 0);
    } catch (const std::bad_alloc&) {
        ++failures;
    }
    if (failures >= 1)
        screen_stop("(1X,I1,1X,'Error(s) encountered while allocating memory',' (UTL_CONSTRUCTCDMATRIX)')", failures);
}

void UTL_ARR2CDMATRIX_D(int NR, int NC, std::span<const double> ARR, CDMATRIX& A, std::optional<int> IDIMMIN,
                        std::optional<std::string_view> NAME) {
    array_to_cdm(NR, NC, ARR, A, IDIMMIN, NAME, "UTL_ARR2CDMATRIX_D",
                 "(1X,'ERROR: NR or NC < 1 in UTL_ARR2CDMATRIX_D')");
}

void UTL_ARR2CDMATRIX_R(int NR, int NC, std::span<const float> ARR, CDMATRIX& A, std::optional<int> IDIMMIN,
                        std::optional<std::string_view> NAME) {
    array_to_cdm(NR, NC, ARR, A, IDIMMIN, NAME, "UTL_ARR2CDMATRIX_R",
                 "(1X,'ERROR: NR or NC < 1 in UTL_ARR2CDMATRIX_R')");
}

void UTL_VEC2CDMATRIX_D(int IVEC, std::span<const double> VEC, CDMATRIX& A, std::optional<int> IDIMMIN,
                        std::optional<std::string_view> NAME) {
    vector_to_cdm(IVEC, VEC, A, IDIMMIN, NAME, "UTL_VEC2CDMATRIX_D", "(1X,'ERROR: IVEC<1 in UTL_VEC2CDMATRIX_D')");
}

void UTL_VEC2CDMATRIX_R(int IVEC, std::span<const float> VEC, CDMATRIX& A, std::optional<int> IDIMMIN,
                        std::optional<std::string_view> NAME) {
    vector_to_cdm(IVEC, VEC, A, IDIMMIN, NAME, "UTL_VEC2CDMATRIX_R", "(1X,'ERROR: IVEC<1 in UTL_VEC2CDMATRIX_R')");
}

void UTL_CDMATRIX2ARR_D(std::span<double> B, const CDMATRIX& A) {
    constexpr std::string_view routine = "UTL_CDMATRIX2ARR_D";
    check_record(A, routine);
    const std::int64_t n = static_cast<std::int64_t>(A.NR) * A.NC;
    check_length(B.size(), n, routine, "Array smaller than NR * NC");
    // The whole array is zeroed first, so every element without a stored entry comes out 0.0.
    std::fill(B.begin(), B.begin() + n, 0.0);
    for (int k = 1; k <= A.NNZ; ++k) {
        const std::int64_t p = A.IPOS[k - 1];
        // The position is split into row and column and then recomposed. The require keeps the
        // write inside B(1..NR*NC) for a position at or past the last column.
        const auto [r, c] = cell_of(p, A.NR);
        require(p >= 1 && c <= A.NC, routine, "Stored position outside the matrix");
        B[static_cast<std::size_t>(position(r, c, A.NR) - 1)] = A.DVAL[k - 1];
    }
}

void UTL_COPY_CDM(CDMATRIX& A, const CDMATRIX& B) {
    // Copying a record onto itself returns at once and leaves it unchanged.
    if (&A == &B) return;
    const auto idim = static_cast<std::size_t>(std::max(B.IDIM, 0));
    const auto nc = static_cast<std::size_t>(std::max(B.NC, 0));
    // Fresh arrays are sized from B.IDIM and B.NC and zero-padded where B's arrays are shorter. A
    // is changed only after they are all built.
    std::vector<double> dval(idim, 0.0);
    std::vector<std::int64_t> ipos(idim, 0);
    std::vector<int> icol(nc, 0);
    std::copy_n(B.DVAL.begin(), std::min(idim, B.DVAL.size()), dval.begin());
    std::copy_n(B.IPOS.begin(), std::min(idim, B.IPOS.size()), ipos.begin());
    std::copy_n(B.ICOL.begin(), std::min(nc, B.ICOL.size()), icol.begin());
    A.NAME = B.NAME;
    A.IDIM = B.IDIM;
    A.NNZ = B.NNZ;
    A.NR = B.NR;
    A.NC = B.NC;
    A.DVAL = std::move(dval);
    A.IPOS = std::move(ipos);
    A.ICOL = std::move(icol);
}

std::vector<double> UTL_DIAGONAL_CDM_D(const CDMATRIX& A) {
    // d has max(NR, 0) elements; diagonal_into stops on a non-square or empty matrix before
    // writing.
    std::vector<double> d(static_cast<std::size_t>(std::max(A.NR, 0)));
    diagonal_into(A, d, "UTL_DIAGONAL_CDM_D",
                  "(1X,'Error: CDM argument of UTL_DIAGONAL_CDM_D does not',' contain a square matrix')",
                  "(1X,'Error: CDM argument of UTL_DIAGONAL_CDM_D contains',' a matrix of invalid dimensions: ',"
                  "I7,' by ',I7)");
    return d;
}

void UTL_DIAGONAL_SUB_CDM_D(const CDMATRIX& A, std::span<double> D) {
    diagonal_into(A, D, "UTL_DIAGONAL_SUB_CDM_D",
                  "(1X,'Error: CDM argument of UTL_DIAGONAL_SUB_CDM_D does not',' contain a square matrix')",
                  "(1X,'Error: CDM argument of UTL_DIAGONAL_SUB_CDM_D contains',' a matrix of invalid dimensions: ',"
                  "I7,' by ',I7)");
}

void UTL_GETCOL_CDM(const CDMATRIX& A, int J, std::span<double> V) {
    constexpr std::string_view routine = "UTL_GETCOL_CDM";
    check_record(A, routine);
    require(J >= 1 && J <= A.NC, routine, "Column outside the matrix");
    check_length(V.size(), A.NR, routine, "Vector shorter than NR");
    // Rows without a stored entry stay 0.0 because V(1..NR) is cleared before the scatter.
    std::fill(V.begin(), V.begin() + A.NR, 0.0);
    scatter_column(A, J, 1, A.NR, V, routine);
}

void UTL_GETCOL_SUB_CDM(const CDMATRIX& A, int J, std::span<double> V, int IR1, int IR2) {
    constexpr std::string_view routine = "UTL_GETCOL_SUB_CDM";
    check_record(A, routine);
    require(J >= 1 && J <= A.NC, routine, "Column outside the matrix");
    // An empty row range returns before the range and length checks and leaves V untouched.
    if (IR2 < IR1) return;
    require(IR1 >= 1 && IR2 <= A.NR, routine, "Rows outside the matrix");
    check_length(V.size(), IR2, routine, "Vector shorter than IR2");
    // Only V(IR1..IR2) is cleared; the scatter writes no row outside that range.
    std::fill(V.begin() + (IR1 - 1), V.begin() + IR2, 0.0);
    scatter_column(A, J, IR1, IR2, V, routine);
}

void UTL_GETROW_CDM(const CDMATRIX& A, int I, std::span<double> V) {
    constexpr std::string_view routine = "UTL_GETROW_CDM";
    check_record(A, routine);
    // A matrix without columns accepts any I, since no element is read.
    require(A.NC < 1 || (I >= 1 && I <= A.NR), routine, "Row outside the matrix");
    check_length(V.size(), A.NC, routine, "Vector shorter than NC");
    // Each element is a separate search from its column's start, so the cost is the sum of the
    // walks down the NC columns.
    for (int j = 1; j <= A.NC; ++j) V[j - 1] = value_at(A, I, j);
}

void UTL_GETROW_SUB_CDM(const CDMATRIX& A, int I, std::span<double> V, int J1, int J2) {
    constexpr std::string_view routine = "UTL_GETROW_SUB_CDM";
    check_record(A, routine);
    if (J2 < J1) return;
    require(I >= 1 && I <= A.NR, routine, "Row outside the matrix");
    require(J1 >= 1 && J2 <= A.NC, routine, "Columns outside the matrix");
    check_length(V.size(), J2, routine, "Vector shorter than J2");
    for (int j = J1; j <= J2; ++j) V[j - 1] = value_at(A, I, j);
}

int UTL_GETICOL_CDM(const CDMATRIX& A, int K) {
    check_record(A, "UTL_GETICOL_CDM");
    // An entry number outside 1..NNZ gives 0 instead of stopping, unlike UTL_GETIROW_CDM.
    if (K < 1 || K > A.NNZ) return 0;
    return column_of(A.IPOS[K - 1], A.NR);
}

int UTL_GETIROW_CDM(const CDMATRIX& A, int K) {
    constexpr std::string_view routine = "UTL_GETIROW_CDM";
    check_record(A, routine);
    require(K >= 1 && K <= A.NNZ, routine, "Entry number outside 1..NNZ");
    return row_of(A.IPOS[K - 1], A.NR);
}

double UTL_GETVAL_CDM(const CDMATRIX& A, int IR, int IC) {
    constexpr std::string_view routine = "UTL_GETVAL_CDM";
    check_record(A, routine);
    require(IR >= 1 && IR <= A.NR && IC >= 1 && IC <= A.NC, routine, "(IR,IC) outside the matrix");
    return value_at(A, IR, IC);
}

int UTL_GETPOS_CDM(const CDMATRIX& A, int IR, int IC) {
    check_record(A, "UTL_GETPOS_CDM");
    // Out-of-range indices give -1, kept apart from 0, which means "in range but not stored".
    if (IR < 1 || IR > A.NR || IC < 1 || IC > A.NC) {
        if (VERBOSE > 0)
            rt::write(rt::SCREEN,
                      "(1X,'WARNING: Probable programmer error.','  (IR,IC) out of range in UTL_GETPOS_CDM')");
        return -1;
    }
    return find_in_column(A, IC, position(IR, IC, A.NR));
}

int UTL_POS2COL(int IPOS, int NR) {
    require(NR >= 1, "UTL_POS2COL", "NR < 1");
    // The position is rounded to single precision before 0.1 is subtracted. For example, IPOS 6
    // and NR 3 give 5.9 / 3 = 1.97, truncated to 1, so column 2, which holds positions 4..6.
    const float shifted = static_cast<float>(IPOS) - 0.1f;
    const double q = static_cast<double>(shifted) / static_cast<double>(NR);
    return static_cast<int>(static_cast<std::int64_t>(q)) + 1;
}

void UTL_GET_MATRIX_SECTION_CDM(int& IERR, const CDMATRIX& A, int IC1, int IC2, int IR1, int IR2, CDMATRIX& B,
                                std::optional<std::string_view> NAME) {
    constexpr std::string_view routine = "UTL_GET_MATRIX_SECTION_CDM";
    IERR = 0;
    const char* reason = nullptr;
    // Only the first failing test is reported. IR2 < 1 needs no test of its own, because IR1 <=
    // IR2 and IR1 >= 1 already exclude it.
    if (IR1 > IR2)
        reason = "(1X,'       IR1>IR2 so upper left row is below lower right')";
    else if (IC1 > IC2)
        reason = "(1X,'       IC1>IC2 so upper left col is below lower right')";
    else if (IR1 < 1 || IC1 < 1 || IC2 < 1)
        reason = "(1X,'       IR1, IR2, IC1 or IC2 < 1')";
    else if (IR1 > A.NR || IR2 > A.NR)
        reason = "(1X,'       IR1 or IR2 > #ROWS in Existing Matrix')";
    else if (IC1 > A.NC || IC2 > A.NC)
        reason = "(1X,'       IC1 or IC2 > #COLS in Existing Matrix')";
    if (reason) {
        rt::write(rt::SCREEN, "(1X,'ERROR: UTL_GET_MATRIX_SECTION_CDM')");
        rt::write(rt::SCREEN, reason);
        IERR = 1;
        return;
    }
    // The record is checked only after the corners pass, so bad corners return IERR 1 rather than
    // stopping.
    check_record(A, routine);

    // w is indexed by A's row. refill clears rows IR1..IR2 before the scatter, so values left from
    // the previous column cannot survive.
    std::vector<double> w(static_cast<std::size_t>(A.NR));
    const auto refill = [&](int j) {
        std::fill(w.begin() + (IR1 - 1), w.begin() + IR2, 0.0);
        scatter_column(A, j, IR1, IR2, w, routine);
    };
    // The first pass counts the section's nonzeros and the second fills them, so each column is
    // scattered twice.
    std::int64_t count = 0;
    for (int j = IC1; j <= IC2; ++j) {
        refill(j);
        for (int r = IR1; r <= IR2; ++r)
            if (w[r - 1] != 0.0) ++count;
    }
    require(count <= INT_MAX, routine, "Section holds too many entries");

    // Positions are renumbered within the section. q counts every section cell, zero or not, in
    // column order. For example, with IR1 2, IR2 3 and IC1 1, cell (2,1) is 1, (3,1) is 2 and
    // (2,2) is 3.
    const int nr = IR2 - IR1 + 1;
    CDMATRIX section;
    // At least one slot is requested, so the empty section has DVAL(1) and IPOS(1).
    UTL_CONSTRUCTCDMATRIX(std::max(static_cast<int>(count), 1), nr, IC2 - IC1 + 1, section, NAME);
    section.NNZ = static_cast<int>(count);
    // The empty section takes the same form as the builders' empty matrix.
    if (count == 0) {
        section.DVAL[0] = 0.0;
        section.IPOS[0] = 1;
    } else {
        int l = 0;
        std::int64_t q = 0;
        // The fill stops once l reaches count; the q of the cells it skips is no longer needed.
        for (int j = IC1; j <= IC2 && l < count; ++j) {
            refill(j);
            for (int r = IR1; r <= IR2; ++r) {
                ++q;
                if (w[r - 1] == 0.0) continue;
                ++l;
                section.DVAL[l - 1] = w[r - 1];
                section.IPOS[l - 1] = q;
                // ICOL is indexed relative to IC1, so section column 1 is A's column IC1.
                if (section.ICOL[j - IC1] == 0) section.ICOL[j - IC1] = l;
            }
        }
    }
    // B is replaced only here, after A has been read in full, so A and B may be the same record.
    B = std::move(section);
}

void UTL_CONSTRUCTDMATRIX(int NR, int NC, DMATRIX& A, std::optional<std::string_view> NAME) {
    // The old values are freed before the new array is requested.
    A.VAL = std::vector<double>();
    A.NAME = NAME.value_or("");
    A.NR = NR;
    A.NC = NC;
    try {
        // Negative NR or NC gives an empty VAL, while A.NR and A.NC keep the values passed.
        A.VAL.assign(static_cast<std::size_t>(std::max(NR, 0)) * static_cast<std::size_t>(std::max(NC, 0)), 0.0);
    } catch (const std::bad_alloc&) {
        // The failure message goes through MSGBUFFER to the message printer before the stop.
        MSGBUFFER = "Subroutine UTL_CONSTRUCTDMATRIX:  Unable to allocate memory for DMATRIX structure";
        UTL_PRINTMESSAGE();
        UTL_STOP();
    }
}

// ======================================================================================
// Empty-initialisers and releases of the matrix records
// ======================================================================================

void TYP_INIT_CDMATRIX(CDMATRIX& A) { release(A); }

// Initialising and freeing a compressed record do the same thing: all three arrays become empty.
void TYP_FREE_CDMATRIX(CDMATRIX& A) { release(A); }

// Only VAL is emptied; NAME, NR and NC keep their values.
void TYP_INIT_REC2(DMATRIX& A) { A.VAL = std::vector<double>(); }

// Freeing a full-matrix record empties VAL, the same as its initialiser.
void TYP_FREE_REC2(DMATRIX& A) { A.VAL = std::vector<double>(); }
