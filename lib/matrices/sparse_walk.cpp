// Products that walk the stored entries of compressed matrices.
#include "matrices/sparse_walk.h"

#include <algorithm>
#include <cstdint>

#include "runtime/io.h"
#include "runtime/units.h"
#include "utilities/messages.h"

namespace {

[[noreturn]] void bad_record(std::string_view routine, std::string_view what) {
    MSGBUFFER = what;
    UTL_PROGERROR(routine);
}

// The entries of A by column, from the positions alone: they ascend strictly, so the column
// advances as a position passes the end of the current one.
CompressedColumns columns_of(const CDMATRIX& A, std::string_view routine) {
    if (A.NR < 0 || A.NC < 0 || A.NNZ < 0) bad_record(routine, "Matrix with a negative dimension or entry count");
    const std::size_t nnz = static_cast<std::size_t>(A.NNZ);
    if (A.DVAL.size() < nnz || A.IPOS.size() < nnz) bad_record(routine, "Matrix holds fewer entries than its NNZ");
    CompressedColumns c;
    c.NR = A.NR;
    c.NC = A.NC;
    c.first.assign(static_cast<std::size_t>(A.NC) + 1, nnz);
    c.row.resize(nnz);
    c.value.assign(A.DVAL.begin(), A.DVAL.begin() + static_cast<std::ptrdiff_t>(nnz));
    const std::int64_t nr = A.NR;
    const std::int64_t end = nr * A.NC;
    std::int64_t previous = 0;
    std::int64_t column = 0;  // 0-based column of the entries being walked
    std::size_t next_start = 0;
    for (std::size_t q = 0; q < nnz; ++q) {
        const std::int64_t p = A.IPOS[q];
        if (p <= previous || p > end) bad_record(routine, "Stored positions not ascending inside the matrix");
        previous = p;
        while (p > (column + 1) * nr) ++column;
        for (; next_start <= static_cast<std::size_t>(column); ++next_start) c.first[next_start] = q;
        c.row[q] = static_cast<int>(p - 1 - column * nr);
    }
    return c;
}

}  // namespace

CompressedColumns compressed_columns(const CDMATRIX& A) { return columns_of(A, "compressed_columns"); }

void multiply_columns(const CompressedColumns& A, std::span<const double> X, std::span<double> Y) {
    const std::size_t nr = static_cast<std::size_t>(A.NR);
    if (X.size() < static_cast<std::size_t>(A.NC) || Y.size() < nr)
        bad_record("multiply_columns", "X shorter than NC or Y shorter than NR");
    std::fill(Y.begin(), Y.begin() + static_cast<std::ptrdiff_t>(nr), 0.0);
    for (std::size_t k = 0; k < static_cast<std::size_t>(A.NC); ++k) {
        const double x = X[k];
        for (std::size_t q = A.first[k]; q < A.first[k + 1]; ++q) {
            double& y = Y[static_cast<std::size_t>(A.row[q])];
            y = y + A.value[q] * x;
        }
    }
}

CompressedColumns transposed(const CompressedColumns& A) {
    const std::size_t nr = static_cast<std::size_t>(A.NR), nc = static_cast<std::size_t>(A.NC);
    const std::size_t nnz = A.row.size();
    CompressedColumns t;
    t.NR = A.NC;
    t.NC = A.NR;
    // Entries per row of A, then where each row begins; the columns are walked in ascending
    // order, so every row receives its entries in ascending column.
    t.first.assign(nr + 1, 0);
    for (const int i : A.row) ++t.first[static_cast<std::size_t>(i) + 1];
    for (std::size_t i = 0; i < nr; ++i) t.first[i + 1] += t.first[i];
    t.row.resize(nnz);
    t.value.resize(nnz);
    std::vector<std::size_t> next(t.first.begin(), t.first.end() - 1);
    for (std::size_t j = 0; j < nc; ++j)
        for (std::size_t q = A.first[j]; q < A.first[j + 1]; ++q) {
            const std::size_t at = next[static_cast<std::size_t>(A.row[q])]++;
            t.row[at] = static_cast<int>(j);
            t.value[at] = A.value[q];
        }
    return t;
}

void multiply_transposed(const CompressedColumns& T, std::span<const double> X, std::span<double> Y) {
    const std::size_t nc = static_cast<std::size_t>(T.NC);
    if (X.size() < static_cast<std::size_t>(T.NR) || Y.size() < nc)
        bad_record("multiply_transposed", "X shorter than NR or Y shorter than NC");
    for (std::size_t i = 0; i < nc; ++i) {
        double sum = 0.0;
        for (std::size_t q = T.first[i]; q < T.first[i + 1]; ++q)
            sum = sum + T.value[q] * X[static_cast<std::size_t>(T.row[q])];
        Y[i] = sum;
    }
}

void multiply_compressed(const CDMATRIX& A, const CDMATRIX& B, CDMATRIX& C, std::optional<std::string_view> NAME) {
    constexpr std::string_view routine = "multiply_compressed";
    if (A.NC != B.NR) {
        rt::write(rt::SCREEN,
                  "(1X,'ERROR: Column dimension of the first compressed matrix does not',' match the row "
                  "dimension of the second (multiply_compressed)')");
        UTL_STOP();
    }
    const CompressedColumns a = columns_of(A, routine);
    const CompressedColumns b = columns_of(B, routine);
    const std::size_t nr = static_cast<std::size_t>(A.NR);

    // Column j of C: the terms A(i, k) B(k, j) in ascending k, each added to its row's sum;
    // `mark` tells which rows column j has reached.
    std::vector<double> sum(nr, 0.0);
    std::vector<int> mark(nr, -1);
    std::vector<int> reached;
    std::vector<double> values;
    std::vector<std::int64_t> positions;
    std::vector<int> starts(static_cast<std::size_t>(B.NC), 0);
    for (int j = 0; j < B.NC; ++j) {
        reached.clear();
        for (std::size_t qb = b.first[static_cast<std::size_t>(j)]; qb < b.first[static_cast<std::size_t>(j) + 1];
             ++qb) {
            const std::size_t k = static_cast<std::size_t>(b.row[qb]);
            const double bkj = b.value[qb];
            for (std::size_t qa = a.first[k]; qa < a.first[k + 1]; ++qa) {
                const int i = a.row[qa];
                double& s = sum[static_cast<std::size_t>(i)];
                if (mark[static_cast<std::size_t>(i)] != j) {
                    mark[static_cast<std::size_t>(i)] = j;
                    reached.push_back(i);
                    s = 0.0;
                }
                s = s + a.value[qa] * bkj;
            }
        }
        std::sort(reached.begin(), reached.end());
        for (const int i : reached) {
            const double v = sum[static_cast<std::size_t>(i)];
            if (v == 0.0) continue;
            int& start = starts[static_cast<std::size_t>(j)];
            if (start == 0) start = static_cast<int>(values.size()) + 1;
            values.push_back(v);
            positions.push_back(static_cast<std::int64_t>(j) * A.NR + i + 1);
        }
    }

    C = CDMATRIX{};
    C.NAME = NAME.value_or("");
    C.NR = A.NR;
    C.NC = B.NC;
    C.NNZ = static_cast<int>(values.size());
    C.IDIM = std::max(C.NNZ, 1);
    C.DVAL = std::move(values);
    C.IPOS = std::move(positions);
    C.DVAL.resize(static_cast<std::size_t>(C.IDIM), 0.0);
    C.IPOS.resize(static_cast<std::size_t>(C.IDIM), C.NNZ == 0 ? 1 : 0);
    C.ICOL = std::move(starts);
}
