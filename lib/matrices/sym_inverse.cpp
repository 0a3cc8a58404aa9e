// The symmetric decomposition, inverse, inverse square root and log determinant of a
// compressed matrix, one dense diagonal block at a time.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "matrices/cdm_build.h"
#include "matrices/cdm_internal.h"
#include "matrices/sym_inverse.h"
#include "matrices/tridiagonal_ql_internal.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "utilities/messages.h"
#include "utilities/numtext.h"
#include "utilities/text.h"

namespace {

using namespace mtx::cdm_internal;

// Iterations of one eigenvalue before the decomposition gives up.
constexpr int kMaxQlIterations = 30;

// ---- the decomposition, one dense block at a time ----

// A diagonal block of a record in block pattern: rows and columns first..first+size-1, its
// entries a dense column-major size x size array from DVAL index `offset` (0-based).
struct Block {
    int first;
    int size;
    std::size_t offset;
};

// The blocks of a record that is in a block pattern; anything else is a programming error.
std::vector<Block> pattern_blocks(const CDMATRIX& z, std::string_view routine) {
    require(z.NR == z.NC, routine, "Matrix not square");
    check_record(z, routine);
    const int n = z.NR;
    const std::string_view bad = "Matrix not in the block pattern of UTL_PREPINVERSE";
    std::vector<Block> blocks;
    std::size_t off = 0;
    const auto nnz = static_cast<std::size_t>(z.NNZ);
    int j = 1;
    while (j <= n) {
        require(z.ICOL[j - 1] == static_cast<int>(off) + 1, routine, bad);
        int nb = 0;
        while (j + nb <= n && off + nb < nnz && z.IPOS[off + nb] == position(j + nb, j, n)) ++nb;
        require(nb >= 1 && off + static_cast<std::size_t>(nb) * nb <= nnz, routine, bad);
        for (int c = 0; c < nb; ++c) {
            const std::size_t start = off + static_cast<std::size_t>(c) * nb;
            require(z.ICOL[j + c - 1] == static_cast<int>(start) + 1, routine, bad);
            for (int r = 0; r < nb; ++r) require(z.IPOS[start + r] == position(j + r, j + c, n), routine, bad);
        }
        blocks.push_back({j, nb, off});
        off += static_cast<std::size_t>(nb) * nb;
        j += nb;
    }
    require(off == nnz, routine, bad);
    return blocks;
}

// out := z diag(1/d) z' for one block (all n x n, column-major); `scaled` is work space.
void assemble_block(const double* z, const double* d, double* out, int n, std::vector<double>& scaled) {
    const std::size_t nn = static_cast<std::size_t>(n) * n;
    scaled.resize(nn);
    for (int c = 0; c < n; ++c)
        for (int r = 0; r < n; ++r) {
            const std::size_t k = r + static_cast<std::size_t>(c) * n;
            scaled[k] = z[k] / d[c];
        }
    // out(i,j) = sum over k of z(i,k) * scaled(j,k), k ascending, for j >= i.
    std::vector<double> sum(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        std::fill(sum.begin() + i, sum.end(), 0.0);
        for (int k = 0; k < n; ++k) {
            const double zik = z[i + static_cast<std::size_t>(k) * n];
            const double* sk = &scaled[static_cast<std::size_t>(k) * n];
            add_scaled(&sum[i], sk + i, zik, n - i);
        }
        for (int j = i; j < n; ++j) out[i + static_cast<std::size_t>(j) * n] = sum[j];
    }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < j; ++i) out[j + static_cast<std::size_t>(i) * n] = out[i + static_cast<std::size_t>(j) * n];
}

// A copy of the pattern record `w` with every value zero, named `name`.
void zero_copy(const CDMATRIX& w, CDMATRIX& b, const rt::FixedText& name) {
    UTL_COPY_CDM(b, w);
    b.NAME = name;
    std::fill(b.DVAL.begin(), b.DVAL.end(), 0.0);
}

// The rows and columns of the stored entries of a square record and its block pattern:
// block_start[j] is the first row of the block of row and column j.
struct BlockProfile {
    std::vector<int> rows, cols;
    std::vector<int> block_start;
    std::vector<Block> blocks;
    std::size_t length = 0;
};

BlockProfile block_profile(const CDMATRIX& A, std::string_view routine) {
    const int n = A.NR;
    BlockProfile profile;
    std::vector<int>& rows = profile.rows;
    std::vector<int>& cols = profile.cols;
    std::vector<int>& block_start = profile.block_start;
    std::vector<Block>& blocks = profile.blocks;
    std::size_t& length = profile.length;

    // Rows and columns of the stored entries; r(j) the last row stored in column j.
    rows.resize(static_cast<std::size_t>(A.NNZ));
    cols.resize(static_cast<std::size_t>(A.NNZ));
    std::vector<int> last(static_cast<std::size_t>(n) + 1, 0);
    for (int k = 1; k <= A.NNZ; ++k) {
        const std::int64_t p = A.IPOS[k - 1];
        require(p >= 1 && p <= static_cast<std::int64_t>(n) * n, routine, "Stored position outside the matrix");
        const Cell cell = cell_of(p, n);
        rows[k - 1] = cell.row;
        cols[k - 1] = cell.col;
        last[cols[k - 1]] = std::max(last[cols[k - 1]], rows[k - 1]);
    }

    // The blocks from the lower profile; block_start[j] is the first row of j's block.
    block_start.assign(static_cast<std::size_t>(n) + 1, 0);
    int v = 1;
    int u = 1;
    bool open = false;
    for (int j = 1; j <= n; ++j) {
        if (last[j] > j) {
            if (!open) {
                open = true;
                v = j;
            }
            u = std::max(u, last[j]);
        } else if (open && j == u) {
            open = false;
        }
        if (!open) {
            const int size = u - v + 1;
            blocks.push_back({v, size, length});
            for (int i = v; i <= u; ++i) block_start[i] = v;
            length += static_cast<std::size_t>(size) * size;
            v = u = j + 1;
        }
    }
    require(length <= static_cast<std::size_t>(INT_MAX), routine, "Block pattern too large");
    return profile;
}

// The text of a value in a message.
std::string value_text(double x) {
    rt::FixedText text(29);
    UTL_D2A(x, text);
    return std::string(text.trimmed());
}

}  // namespace

std::optional<MatrixFault> decomposition_input_fault(const CDMATRIX& A) {
    constexpr std::string_view routine = "UTL_SVD";
    require(A.NR == A.NC, routine, "Matrix not square");
    check_record(A, routine);
    const auto nnz = static_cast<std::size_t>(A.NNZ);
    const int n = A.NR;
    const BlockProfile profile = block_profile(A, routine);
    for (std::size_t k = 0; k < nnz; ++k)
        if (!std::isfinite(A.DVAL[k])) return MatrixFault{false, profile.rows[k], profile.cols[k], A.DVAL[k], 0.0};

    std::vector<double> diagonal(static_cast<std::size_t>(n) + 1, 0.0);
    for (std::size_t k = 0; k < nnz; ++k)
        if (profile.rows[k] == profile.cols[k]) diagonal[static_cast<std::size_t>(profile.rows[k])] = A.DVAL[k];
    // The mirror of entry (r, c) is the entry at row c of column r. The columns are visited in
    // ascending order, so the mirrors asked for in any one column come in ascending rows, and
    // a cursor per column finds each with one walk down that column.
    std::vector<std::size_t> cursor(static_cast<std::size_t>(n) + 1, nnz);
    for (int j = 1; j <= n; ++j)
        if (const int k = column_start(A, j)) cursor[static_cast<std::size_t>(j)] = static_cast<std::size_t>(k - 1);
    for (std::size_t k = 0; k < nnz; ++k) {
        const int r = profile.rows[k];
        const int c = profile.cols[k];
        const auto in_block = [&](int i) { return profile.block_start[static_cast<std::size_t>(i)]; };
        if (r == c || in_block(r) != in_block(c)) continue;
        const std::int64_t target = position(c, r, n);
        std::size_t& at = cursor[static_cast<std::size_t>(r)];
        while (at < nnz && A.IPOS[at] < target) ++at;
        const double mirror = at < nnz && A.IPOS[at] == target ? A.DVAL[at] : 0.0;
        const double value = A.DVAL[k];
        const double scale = std::max(
            {std::fabs(value), std::fabs(mirror),
             std::sqrt(std::fabs(diagonal[static_cast<std::size_t>(r)] * diagonal[static_cast<std::size_t>(c)]))});
        if (std::fabs(value - mirror) > SYMMETRY_TOLERANCE * scale) return MatrixFault{true, r, c, value, mirror};
    }
    return std::nullopt;
}

// ======================================================================================
// Symmetric inverse, inverse square root and log determinant
// ======================================================================================

void UTL_PREPINVERSE(const CDMATRIX& A, CDMATRIX& W, std::string_view NAME) {
    constexpr std::string_view routine = "UTL_PREPINVERSE";
    if (A.NR != A.NC)
        screen_stop(
            "(' Programmer error: UTL_PREPINVERSE expecting square matrix as',/,"
            "' input, but NR not equal to NC for input CDMATRIX structure')");
    check_record(A, routine);
    const int n = A.NR;
    const BlockProfile profile = block_profile(A, routine);
    const std::vector<int>& rows = profile.rows;
    const std::vector<int>& cols = profile.cols;
    const std::vector<int>& block_start = profile.block_start;
    const std::size_t length = profile.length;

    // An entry between two blocks lies above the diagonal and has no counterpart below it.
    for (int k = 1; k <= A.NNZ; ++k) {
        const int r = rows[k - 1];
        const int c = cols[k - 1];
        if (block_start[r] != block_start[c] && A.DVAL[k - 1] != 0.0) {
            rt::write(rt::SCREEN,
                      "(/,1X,'ERROR: Matrix \"',A,'\" is not symmetric: it stores row ',I7,', column ',I7,/,1X,"
                      "'but not row ',I7,', column ',I7,' (UTL_SVD)')",
                      A.NAME.trimmed(), r, c, c, r);
            UTL_STOP();
        }
    }

    CDMATRIX w;
    w.NAME = NAME;
    w.IDIM = w.NNZ = static_cast<int>(length);
    w.NR = w.NC = n;
    w.DVAL.assign(length, 0.0);
    w.IPOS.resize(length);
    w.ICOL.resize(static_cast<std::size_t>(n));
    for (const Block& b : profile.blocks)
        for (int c = 0; c < b.size; ++c) {
            const std::size_t start = b.offset + static_cast<std::size_t>(c) * b.size;
            w.ICOL[b.first + c - 1] = static_cast<int>(start) + 1;
            for (int r = 0; r < b.size; ++r) w.IPOS[start + r] = position(b.first + r, b.first + c, n);
        }
    for (int k = 1; k <= A.NNZ; ++k) {
        const int r = rows[k - 1];
        const int c = cols[k - 1];
        const int first = block_start[c];
        if (block_start[r] != first) continue;
        const std::size_t col_start = static_cast<std::size_t>(w.ICOL[c - 1]) - 1;
        w.DVAL[col_start + static_cast<std::size_t>(r - first)] = A.DVAL[k - 1];
    }
    W = std::move(w);
}

void UTL_SVD_TRIDIAG(CDMATRIX& Z, std::span<double> D, std::span<double> E) {
    constexpr std::string_view routine = "UTL_SVD_TRIDIAG";
    const std::vector<Block> blocks = pattern_blocks(Z, routine);
    check_length(D.size(), Z.NR, routine, "D shorter than N");
    check_length(E.size(), Z.NR, routine, "E shorter than N");
    for (const Block& b : blocks)
        tridiagonalize(&Z.DVAL[b.offset], b.size, b.size, b.first, &D[b.first - 1], &E[b.first - 1]);
}

void UTL_SSVD2(std::span<double> D, std::span<double> E, CDMATRIX& Z) {
    constexpr std::string_view routine = "UTL_SSVD2";
    const std::vector<Block> blocks = pattern_blocks(Z, routine);
    const int n = Z.NR;
    check_length(D.size(), n, routine, "D shorter than N");
    check_length(E.size(), n, routine, "E shorter than N");
    if (n < 1) return;
    for (int i = 1; i <= n - 1; ++i) E[i - 1] = E[i];
    E[n - 1] = 0.0;
    // The off-diagonal element between two blocks is zero, so the iteration never crosses
    // from one block into the next.
    for (const Block& b : blocks) {
        const QlOutcome q = ql_iterate(&D[b.first - 1], &E[b.first - 1], &Z.DVAL[b.offset], b.size, b.size, b.size,
                                       kMaxQlIterations, kMaxQlIterations);
        if (q.gave_up) {
            rt::write(rt::SCREEN,
                      "(/,1X,'ERROR: Too many iterations in UTL_SSVD2 when calculating ','eigenvalues.  "
                      "Check',/,1X,'for parameter values outside of their physical limits.  Adjust ',"
                      "'program control',/,1X,'parameters to avoid this condition.  For example, log ',"
                      "'transform parameters',/,1X,'that cannot be negative.')");
            UTL_STOP("Error in UTL_SSVD2");
        }
    }
}

void UTL_SVD_ASSEMBLE(const CDMATRIX& Z, std::span<const double> D, CDMATRIX& OUT) {
    constexpr std::string_view routine = "UTL_SVD_ASSEMBLE";
    const std::vector<Block> blocks = pattern_blocks(Z, routine);
    const std::vector<Block> out_blocks = pattern_blocks(OUT, routine);
    require(OUT.NR == Z.NR && out_blocks.size() == blocks.size() &&
                std::equal(blocks.begin(), blocks.end(), out_blocks.begin(),
                           [](const Block& a, const Block& b) { return a.first == b.first && a.size == b.size; }),
            routine, "OUT not in the block pattern of Z");
    check_length(D.size(), Z.NR, routine, "D shorter than N");
    std::vector<double> scaled;
    for (const Block& b : blocks)
        assemble_block(&Z.DVAL[b.offset], &D[b.first - 1], &OUT.DVAL[b.offset], b.size, scaled);
}

void UTL_SVD(int& IFAIL, CDMATRIX& A, CDMATRIX& B, double& LNDET) {
    IFAIL = 0;
    LNDET = 0.0;
    if (A.NR != A.NC) screen_stop("(/,1X,'Programmer error: \"A\" matrix not square in UTL_SVD')");
    const int n = A.NR;
    const rt::FixedText name_a = A.NAME;
    const rt::FixedText name_b = B.NAME;

    CDMATRIX w;
    if (const std::optional<MatrixFault> fault = decomposition_input_fault(A)) {
        if (fault->finite) {
            rt::write(rt::SCREEN,
                      "(/,1X,'ERROR: Matrix \"',A,'\" is not symmetric: row ',I7,', column ',I7,' holds ',A,/,1X,"
                      "'but row ',I7,', column ',I7,' holds ',A,' (UTL_SVD)')",
                      A.NAME.trimmed(), fault->row, fault->col, value_text(fault->value), fault->col, fault->row,
                      value_text(fault->mirror));
            UTL_STOP();
        }
        rt::write(rt::SCREEN,
                  "(/,1X,'ERROR: Matrix \"',A,'\" holds a value that is not a finite number at row ',I7,', column ',"
                  "I7,' (UTL_SVD)')",
                  A.NAME.trimmed(), fault->row, fault->col);
        // B all zeros in the block pattern; the stored positions alone decide it.
        CDMATRIX positions = A;
        std::fill(positions.DVAL.begin(), positions.DVAL.end(), 0.0);
        UTL_PREPINVERSE(positions, w, name_a);
        zero_copy(w, B, name_b);
        IFAIL = 1;
        return;
    }
    UTL_PREPINVERSE(A, w, name_a);
    CDMATRIX z;
    UTL_COPY_CDM(z, w);
    zero_copy(w, B, name_b);

    std::vector<double> d(static_cast<std::size_t>(n)), e(static_cast<std::size_t>(n));
    UTL_SVD_TRIDIAG(z, d, e);
    UTL_SSVD2(d, e, z);
    UTL_SVD_ASSEMBLE(z, d, w);

    // An eigenvalue that rounding alone could give a singular block counts as zero: one at or
    // below (block order) x (machine epsilon) x (the block's largest eigenvalue).
    std::vector<double> zero_below(static_cast<std::size_t>(n));
    for (const Block& b : pattern_blocks(w, "UTL_SVD")) {
        const auto first = d.begin() + (b.first - 1);
        const double largest = std::max(*std::max_element(first, first + b.size), 0.0);
        std::fill_n(zero_below.begin() + (b.first - 1), b.size,
                    b.size * std::numeric_limits<double>::epsilon() * largest);
    }
    for (int j = 1; j <= n; ++j) {
        if (!(d[j - 1] > zero_below[j - 1])) {  // zero, negative or NaN
            IFAIL = 1;
            return;
        }
        LNDET = LNDET + std::log(d[j - 1]);
    }
    for (double& x : d) x = std::sqrt(x);
    UTL_SVD_ASSEMBLE(z, d, B);
    UTL_COPY_CDM(A, w);
    A.NAME = name_a;
}

void UTL_INVERT_DIAG_CDM(int& IFAIL, CDMATRIX& A, CDMATRIX& B, double& LNDET) {
    constexpr std::string_view routine = "UTL_INVERT_DIAG_CDM";
    IFAIL = 0;
    if (A.NR != A.NC) screen_stop("(/,1X,'Programmer ERROR: \"A\" matrix not square in UTL_INVERT_DIAG_CDM')");
    check_record(A, routine);
    const int n = A.NR;
    if (A.NNZ > n) {
        for (int k = 1; k <= A.NNZ; ++k) {
            const std::int64_t p = A.IPOS[k - 1];
            const Cell cell = cell_of(p, n);
            if (cell.row != cell.col && A.DVAL[k - 1] != 0.0)
                screen_stop("(/,1X,'Programmer ERROR: \"A\" matrix not diagonal in UTL_INVERT_DIAG_CDM')");
        }
    }
    const std::string name = "SQRT" + std::string(A.NAME.trimmed());
    CDMATRIX b;
    UTL_CONSTRUCTCDMATRIX(n, n, n, b, name);
    LNDET = 0.0;

    // Every diagonal element is checked before any is replaced, so A is left as it was
    // when one of them is not positive.
    std::vector<int> index(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
        const int k = find_in_column(A, i, position(i, i, n));
        const double a = k ? A.DVAL[k - 1] : 0.0;
        if (!(a > 0.0)) {  // zero, negative or NaN
            IFAIL = 1;
            B = std::move(b);
            return;
        }
        LNDET = LNDET + std::log(a);
        index[i - 1] = k;
    }
    for (int i = 1; i <= n; ++i) {
        double& a = A.DVAL[index[i - 1] - 1];
        a = 1.0 / a;
        b.DVAL[i - 1] = std::sqrt(a);
        b.IPOS[i - 1] = position(i, i, n);
        b.ICOL[i - 1] = i;
    }
    b.NNZ = n;
    B = std::move(b);
}
