#include "matrices/sparse_walk.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <random>
#include <tuple>
#include <vector>

#include "matrices/cdm_testing.h"
#include "matrices/products.h"

namespace sparse_walk_test {

using cdm_testing::Dense;
using cdm_testing::Entry;

class SparseWalk : public cdm_testing::MatrixTest {};

// A block-diagonal n x n matrix with blocks of order `block`, every element of a block stored.
Dense block_diagonal(std::mt19937_64& rng, int n, int block) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Dense d(n, n);
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i)
            if ((i - 1) / block == (j - 1) / block) d(i, j) = u(rng);
    return d;
}

// The product holds exactly the nonzero results of the plain triple loop, in the builders'
// layout: same positions, values, column starts and room.
TEST_F(SparseWalk, ProductIsTheCompressedTripleLoop) {
    std::mt19937_64 rng(17);
    struct Case {
        Dense a, b;
    };
    std::vector<Case> cases;
    for (const auto& [m, k, n, density] : std::vector<std::tuple<int, int, int, double>>{
             {1, 1, 1, 1.0}, {5, 4, 3, 0.5}, {9, 9, 6, 0.2}, {3, 8, 1, 0.9}, {12, 7, 10, 0.05}})
        cases.push_back(
            {cdm_testing::random_sparse(rng, m, k, density), cdm_testing::random_sparse(rng, k, n, density)});
    // Blocks of 6 times blocks of 3 (the shape of a covariance factor times square-root weights),
    // and blocks that do not line up.
    cases.push_back({block_diagonal(rng, 18, 6), block_diagonal(rng, 18, 3)});
    cases.push_back({block_diagonal(rng, 20, 4), block_diagonal(rng, 20, 3)});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a.nr << "x" << c.a.nc << "x" << c.b.nc);
        const CDMATRIX want = cdm_testing::compress(cdm_testing::multiply(c.a, c.b));
        CDMATRIX got;
        mtx::multiply_compressed(cdm_testing::compress(c.a), cdm_testing::compress(c.b), got, "PRODUCT");
        EXPECT_EQ(got.NAME.view(), "PRODUCT     ");
        EXPECT_EQ(got.NR, c.a.nr);
        EXPECT_EQ(got.NC, c.b.nc);
        EXPECT_EQ(got.NNZ, want.NNZ);
        EXPECT_EQ(got.IDIM, std::max(want.NNZ, 1));
        EXPECT_EQ(cdm_testing::positions(got), cdm_testing::positions(want));
        EXPECT_EQ(cdm_testing::values(got), cdm_testing::values(want));
        EXPECT_EQ(got.ICOL, want.ICOL);
    }
}

// Stored zeros and empty columns in the operands; a result that cancels to zero is not stored,
// and a product with nothing left is the builders' empty matrix.
TEST_F(SparseWalk, StoredZerosAndCancellation) {
    // A = [1 1; 0 2] with a stored zero at (2, 1); B = [1 0; -1 0] (second column empty).
    const CDMATRIX a = cdm_testing::record(2, 2, {{1, 1, 1.0}, {2, 1, 0.0}, {1, 2, 1.0}, {2, 2, 2.0}});
    const CDMATRIX b = cdm_testing::record(2, 2, {{1, 1, 1.0}, {2, 1, -1.0}});
    CDMATRIX c;
    mtx::multiply_compressed(a, b, c);
    // C(1, 1) = 1 - 1 = 0, C(2, 1) = 0 - 2 = -2.
    EXPECT_EQ(c.NNZ, 1);
    EXPECT_EQ(cdm_testing::positions(c), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(cdm_testing::values(c), (std::vector<double>{-2.0}));
    EXPECT_EQ(c.ICOL, (std::vector<int>{1, 0}));
    EXPECT_EQ(c.NAME.view(), "            ");

    const CDMATRIX one_row = cdm_testing::record(1, 2, {{1, 1, 1.0}, {1, 2, 1.0}});
    mtx::multiply_compressed(one_row, b, c);
    EXPECT_EQ(c.NNZ, 0);
    EXPECT_EQ(c.IDIM, 1);
    EXPECT_EQ(c.DVAL, (std::vector<double>{0.0}));
    EXPECT_EQ(c.IPOS, (std::vector<std::int64_t>{1}));
    EXPECT_EQ(c.ICOL, (std::vector<int>{0, 0}));
}

TEST_F(SparseWalk, InnerDimensionMismatchStops) {
    const CDMATRIX a = cdm_testing::compress(Dense(2, 3, std::vector<double>(6, 1.0)));
    CDMATRIX c;
    EXPECT_EQ(stop_status([&] { mtx::multiply_compressed(a, a, c); }), rt::EXIT_ERROR);
    EXPECT_NE(screen.find("ERROR: Column dimension of the first compressed matrix does not match the row"),
              std::string::npos)
        << screen;
}

TEST_F(SparseWalk, PositionsOutOfOrderStop) {
    for (const auto& form :
         {std::function<void(const CDMATRIX&)>([](const CDMATRIX& a) { mtx::compressed_columns(a); }),
          std::function<void(const CDMATRIX&)>([](const CDMATRIX& a) { mtx::compressed_rows(a); })}) {
        CDMATRIX a = cdm_testing::record(2, 2, {{1, 2, 1.0}, {1, 1, 1.0}});
        EXPECT_EQ(stop_status([&] { form(a); }), rt::EXIT_ERROR);
        a = cdm_testing::record(2, 2, {{1, 1, 1.0}});
        a.IPOS[0] = 5;  // past the last element
        EXPECT_EQ(stop_status([&] { form(a); }), rt::EXIT_ERROR);
    }
}

TEST_F(SparseWalk, ColumnsHoldTheEntriesInStoredOrder) {
    // 3 x 4: column 1 rows 1 and 3, column 2 empty, column 3 row 2 (a stored zero), column 4 empty.
    const CDMATRIX a = cdm_testing::record(3, 4, {{1, 1, 1.5}, {3, 1, -2.0}, {2, 3, 0.0}});
    const mtx::CompressedColumns c = mtx::compressed_columns(a);
    EXPECT_EQ(c.NR, 3);
    EXPECT_EQ(c.NC, 4);
    EXPECT_EQ(c.first, (std::vector<std::size_t>{0, 2, 2, 3, 3}));
    EXPECT_EQ(c.row, (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(c.value, (std::vector<double>{1.5, -2.0, 0.0}));
}

TEST_F(SparseWalk, RowsHoldTheEntriesRowByRow) {
    // The matrix above: row 1 column 1, row 2 column 3 (the stored zero), row 3 column 1.
    const CDMATRIX a = cdm_testing::record(3, 4, {{1, 1, 1.5}, {3, 1, -2.0}, {2, 3, 0.0}});
    const mtx::CompressedColumns t = mtx::compressed_rows(a);
    EXPECT_EQ(t.NR, 4);
    EXPECT_EQ(t.NC, 3);
    EXPECT_EQ(t.first, (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(t.row, (std::vector<int>{0, 2, 0}));
    EXPECT_EQ(t.value, (std::vector<double>{1.5, 0.0, -2.0}));
}

std::vector<std::tuple<int, int, double>> cells(const std::vector<mtx::StoredEntry>& entries) {
    std::vector<std::tuple<int, int, double>> c;
    for (const mtx::StoredEntry& e : entries) c.emplace_back(e.row, e.col, e.value);
    return c;
}

// The one order by row of the stored entries: rows ascending, each row's entries in stored
// order, whether the entries are counted by row (no more rows than entries) or sorted (more
// rows than entries).
TEST_F(SparseWalk, EntriesByRowKeepTheStoredOrderInARow) {
    // 3 x 3 with five entries: counted by row.
    const CDMATRIX counted =
        cdm_testing::record(3, 3, {{2, 1, 1.0}, {3, 1, 2.0}, {1, 2, 3.0}, {2, 2, 4.0}, {2, 3, 5.0}});
    EXPECT_EQ(
        cells(mtx::entries_by_row(counted)),
        (std::vector<std::tuple<int, int, double>>{{1, 2, 3.0}, {2, 1, 1.0}, {2, 2, 4.0}, {2, 3, 5.0}, {3, 1, 2.0}}));
    // 1000000 x 2 with three entries: sorted.
    const CDMATRIX tall = cdm_testing::record(1000000, 2, {{999999, 1, 1.0}, {2, 2, -1.0}, {999999, 2, 2.0}});
    EXPECT_EQ(cells(mtx::entries_by_row(tall)),
              (std::vector<std::tuple<int, int, double>>{{2, 2, -1.0}, {999999, 1, 1.0}, {999999, 2, 2.0}}));
}

// A record whose positions do not ascend, or lie outside the matrix, is still ordered: the
// entries outside are left out and those of a row keep their stored order (so the full array
// of a row takes the value stored last), in either way of ordering.
TEST_F(SparseWalk, EntriesByRowPassOverEntriesOutsideTheMatrix) {
    for (const int nr : {2, 100}) {
        SCOPED_TRACE(nr);
        CDMATRIX a = cdm_testing::record(nr, 2, {{1, 1, 1.0}, {2, 1, 2.0}, {1, 2, 3.0}, {2, 2, 4.0}});
        const std::int64_t end = static_cast<std::int64_t>(nr) * 2;
        a.IPOS = {end + 1, 1, 0, 1};  // past the end, row 1, before the start, row 1 again
        a.DVAL = {9.0, 5.0, 8.0, 6.0};
        EXPECT_EQ(cells(mtx::entries_by_row(a)), (std::vector<std::tuple<int, int, double>>{{1, 1, 5.0}, {1, 1, 6.0}}));
        mtx::FullRows rows(a);
        std::vector<double> work(2, 0.0);
        rows.fill(1, work);
        EXPECT_EQ(work, (std::vector<double>{6.0, 0.0}));
        rows.fill(2, work);
        EXPECT_EQ(work, (std::vector<double>{0.0, 0.0}));
    }
}

// The rows of the full array one after the other, the rows without entries all zero.
TEST_F(SparseWalk, FullRowsAreTheRowsOfTheFullArray) {
    std::mt19937_64 rng(5);
    for (const auto& [m, n, density] :
         std::vector<std::tuple<int, int, double>>{{1, 1, 1.0}, {7, 5, 0.4}, {30, 30, 0.1}, {50, 3, 0.02}}) {
        SCOPED_TRACE(testing::Message() << m << "x" << n);
        const Dense a = cdm_testing::random_sparse(rng, m, n, density);
        mtx::FullRows rows(cdm_testing::compress(a));
        std::vector<double> work(static_cast<std::size_t>(n), 0.0);
        for (int i = 1; i <= m; ++i) {
            rows.fill(i, work);
            for (int j = 1; j <= n; ++j) EXPECT_EQ(work[static_cast<std::size_t>(j - 1)], a(i, j)) << i << "," << j;
        }
    }
}

// The walk by rows forms the sums of the walk by columns, bit for bit (signed zeros too).
TEST_F(SparseWalk, RowWalkAgreesWithTheColumnWalk) {
    std::mt19937_64 rng(31);
    for (const auto& [m, n, density] : std::vector<std::tuple<int, int, double>>{
             {1, 1, 1.0}, {7, 5, 0.4}, {30, 30, 0.1}, {4, 9, 1.0}, {50, 3, 0.05}, {3, 50, 0.3}}) {
        SCOPED_TRACE(testing::Message() << m << "x" << n);
        const Dense a = cdm_testing::random_sparse(rng, m, n, density);
        Dense x = cdm_testing::random_sparse(rng, n, 1, 1.0);
        x.v[0] = -0.0;
        const mtx::CompressedColumns c = mtx::compressed_columns(cdm_testing::compress(a));
        std::vector<double> by_columns(static_cast<std::size_t>(m)), by_rows(static_cast<std::size_t>(m), 99.0);
        mtx::multiply_columns(c, x.v, by_columns);
        mtx::multiply_transposed(mtx::compressed_rows(cdm_testing::compress(a)), x.v, by_rows);
        for (std::size_t i = 0; i < by_rows.size(); ++i)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(by_rows[i]), std::bit_cast<std::uint64_t>(by_columns[i])) << i;
    }
}

// The walk by columns sums each row like the product over stored positions does.
TEST_F(SparseWalk, ColumnWalkAgreesWithTheStoredOrderProduct) {
    std::mt19937_64 rng(29);
    for (const auto& [m, n, density] :
         std::vector<std::tuple<int, int, double>>{{1, 1, 1.0}, {7, 5, 0.4}, {30, 30, 0.1}, {4, 9, 1.0}}) {
        SCOPED_TRACE(testing::Message() << m << "x" << n);
        const Dense a = cdm_testing::random_sparse(rng, m, n, density);
        const Dense x = cdm_testing::random_sparse(rng, n, 1, 1.0);
        const CDMATRIX ca = cdm_testing::compress(a);
        std::vector<double> got(static_cast<std::size_t>(m), 99.0);
        mtx::multiply_columns(mtx::compressed_columns(ca), x.v, got);
        EXPECT_EQ(got, UTL_MATMULVEC_CDM_ODV_D(n, ca, x.v));
        EXPECT_EQ(got, cdm_testing::multiply(a, x).v);
    }
}

}  // namespace sparse_walk_test
