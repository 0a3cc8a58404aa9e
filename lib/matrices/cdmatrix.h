// The compressed real matrix passed between the library's modules, and the full matrix record.
//
// A CDMATRIX holds only the stored entries of an NR x NC matrix: entry k (1..NNZ) has the
// value DVAL[k-1] at the linear position IPOS[k-1] = (column-1)*NR + row, in strictly
// increasing position (column by column, ascending rows within a column); ICOL[j-1] is the
// 1-based index of the first entry of column j, or 0 when the column has none. IDIM is the
// allocated length of DVAL and IPOS. Copies never share storage.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/fixed_text.h"

inline constexpr std::size_t MATRIX_NAME_LENGTH = 12;

struct CDMATRIX {
    rt::FixedText NAME{MATRIX_NAME_LENGTH};
    int IDIM = 0;
    int NNZ = 0;
    int NR = 0;
    int NC = 0;
    std::vector<double> DVAL;        // IDIM elements when allocated
    std::vector<std::int64_t> IPOS;  // IDIM elements when allocated
    std::vector<int> ICOL;           // NC elements when allocated
};

// The full real matrix record (column-major VAL of NR x NC).
struct DMATRIX {
    rt::FixedText NAME{MATRIX_NAME_LENGTH};
    int NR = 0;
    int NC = 0;
    std::vector<double> VAL;
};

// The arrays DVAL, IPOS and ICOL marked not allocated (emptied, storage released); the
// other fields are left alone. Every owner initialises each matrix once before first use.
void TYP_INIT_CDMATRIX(CDMATRIX& A);
// The arrays DVAL, IPOS and ICOL released; NAME, IDIM, NNZ, NR and NC are left alone.
void TYP_FREE_CDMATRIX(CDMATRIX& A);
// The same for the array of a full matrix.
void TYP_INIT_REC2(DMATRIX& A);
void TYP_FREE_REC2(DMATRIX& A);
