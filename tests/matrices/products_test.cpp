/*
 * Checks three mixed products of a compressed matrix with a full one: compressed times full, full
 * times compressed, and compressed times a vector. Each comes in a form that writes into a given
 * output and a form that returns a new vector. Results are compared exactly with the dense triple
 * loop of cdm_testing, on random shapes, an empty matrix and small cases worked by hand. A wrong
 * inner dimension must stop with the exact message of the routine called, and an output that is
 * too short must stop as a programming error.
 */
#include "matrices/products.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "matrices/cdm_testing.h"

namespace products_test {

using cdm_testing::Dense;

class Products : public cdm_testing::MatrixTest {};

// Each output element sums its terms in increasing position, as a plain triple loop over
// ascending inner index does: the results agree exactly.
TEST_F(Products, AgreeWithPlainTripleLoop) {
    // A fixed seed, so every run draws the same values.
    std::mt19937_64 rng(3);
    struct Shape {
        int m, n, p;
        double density;
    };
    // The shapes include 1x1x1 and p = 1, where the full operand is a single column.
    for (const Shape& s : {Shape{1, 1, 1, 1.0}, {5, 4, 3, 0.5}, {9, 9, 6, 0.2}, {3, 8, 1, 0.9}}) {
        SCOPED_TRACE(testing::Message() << s.m << "x" << s.n << "x" << s.p);
        // Compressed m x n times full n x p.
        const Dense a = cdm_testing::random_sparse(rng, s.m, s.n, s.density);
        const Dense b = cdm_testing::random_sparse(rng, s.n, s.p, 1.0);
        const CDMATRIX ca = cdm_testing::compress(a);
        const Dense expected = cdm_testing::multiply(a, b);
        // Filled with 99 first, so any element the product leaves unwritten fails the comparison.
        std::vector<double> c(static_cast<std::size_t>(s.m) * s.p, 99.0);
        UTL_MATMUL_SUB_CDM_ODM_D(s.n, s.p, ca, b.v, c);
        EXPECT_EQ(c, expected.v);
        // The returning form must give the same vector as the writing form.
        EXPECT_EQ(UTL_MATMUL_CDM_ODM_D(s.n, s.p, ca, b.v), expected.v);

        // Full p x m times compressed m x n.
        const Dense f = cdm_testing::random_sparse(rng, s.p, s.m, 1.0);
        const Dense expected2 = cdm_testing::multiply(f, a);
        std::vector<double> c2(static_cast<std::size_t>(s.p) * s.n, 99.0);
        // The first size is the row count of f and the second its column count, which must equal
        // the row count of ca.
        UTL_MATMUL_SUB_ODM_CDM_D(s.p, s.m, f.v, ca, c2);
        EXPECT_EQ(c2, expected2.v);
        EXPECT_EQ(UTL_MATMUL_ODM_CDM_D(s.p, s.m, f.v, ca), expected2.v);

        // Compressed m x n times a vector of n.
        const Dense x = cdm_testing::random_sparse(rng, s.n, 1, 1.0);
        const Dense expected3 = cdm_testing::multiply(a, x);
        std::vector<double> y(static_cast<std::size_t>(s.m), 99.0);
        UTL_MATMULVEC_SUB_CDM_ODV_D(s.n, ca, x.v, y);
        EXPECT_EQ(y, expected3.v);
        EXPECT_EQ(UTL_MATMULVEC_CDM_ODV_D(s.n, ca, x.v), expected3.v);
    }
}

// Dense(2, 3) compresses to no stored entries. The outputs start at 5, so all-zero results show
// that every element was overwritten.
TEST_F(Products, EmptyCompressedMatrixGivesZeros) {
    const CDMATRIX a = cdm_testing::compress(Dense(2, 3));
    const std::vector<double> b(6, 1.0), x(3, 1.0);
    std::vector<double> c(4, 5.0), y(2, 5.0), c2(6, 5.0);
    UTL_MATMUL_SUB_CDM_ODM_D(3, 2, a, b, c);
    UTL_MATMULVEC_SUB_CDM_ODV_D(3, a, x, y);
    UTL_MATMUL_SUB_ODM_CDM_D(2, 2, std::vector<double>(4, 1.0), a, c2);
    EXPECT_EQ(c, std::vector<double>(4, 0.0));
    EXPECT_EQ(y, std::vector<double>(2, 0.0));
    EXPECT_EQ(c2, std::vector<double>(6, 0.0));
}

TEST_F(Products, SmallCasesByHand) {
    // Only (2,1) = 3, times (5, 7).
    const CDMATRIX a = cdm_testing::record(2, 2, {{2, 1, 3.0}});
    // A is [0 0; 3 0], so row 1 gives 0 and row 2 gives 3 x 5 = 15.
    EXPECT_EQ(UTL_MATMULVEC_CDM_ODV_D(2, a, std::vector<double>{5.0, 7.0}), (std::vector<double>{0.0, 15.0}));

    // Full [[1,2],[3,4]] times a compressed matrix holding only (1,2) = 4.
    const CDMATRIX b = cdm_testing::record(2, 2, {{1, 2, 4.0}});
    // The product's first column is zero. Its second is [[1,2],[3,4]] times (4, 0) = (4, 12), so
    // the column-major result is {0, 0, 4, 12}.
    EXPECT_EQ(UTL_MATMUL_ODM_CDM_D(2, 2, std::vector<double>{1.0, 3.0, 2.0, 4.0}, b),
              (std::vector<double>{0.0, 0.0, 4.0, 12.0}));

    // 2 x 3 times 3 x 2.
    const CDMATRIX c = cdm_testing::compress(Dense(2, 3, {1.0, 0.0, 0.0, 2.0, 3.0, 0.0}));
    // The column-major input makes A = [1 0 3; 0 2 0] and B's columns (1,2,3) and (4,5,6). So C =
    // [10 22; 4 10], stored as {10, 4, 22, 10}.
    EXPECT_EQ(UTL_MATMUL_CDM_ODM_D(3, 2, c, std::vector<double>{1.0, 2.0, 3.0, 4.0, 5.0, 6.0}),
              (std::vector<double>{10.0, 4.0, 22.0, 10.0}));
}

TEST_F(Products, InnerDimensionMismatchStops) {
    const CDMATRIX a = cdm_testing::compress(Dense(2, 3, std::vector<double>(6, 1.0)));
    const std::vector<double> full(6, 1.0);
    std::vector<double> out(6);
    struct Case {
        std::function<void()> call;
        std::string message;
    };
    // Each call gives the 2 x 3 compressed operand an inner size of 2 or 3 that does not fit it,
    // and each message names the routine that was called.
    const Case cases[] = {
        {[&] { UTL_MATMUL_SUB_CDM_ODM_D(2, 3, a, full, out); },
         " ERROR: Column dimension of compressed matrix does not match NRB (UTL_MATMUL_SUB_CDM_ODM_D)\n"},
        {[&] { UTL_MATMUL_CDM_ODM_D(2, 3, a, full); },
         " ERROR: Column dimension of compressed matrix does not match NRB (UTL_MATMUL_CDM_ODM_D)\n"},
        {[&] { UTL_MATMUL_SUB_ODM_CDM_D(2, 3, full, a, out); },
         " ERROR: NCA does not match row dimension of multiplier matrix (UTL_MATMUL_SUB_ODM_CDM_D)\n"},
        {[&] { UTL_MATMUL_ODM_CDM_D(2, 3, full, a); },
         " ERROR: NCA does not match row dimension of multiplier matrix (UTL_MATMUL_ODM_CDM_D)\n"},
        {[&] { UTL_MATMULVEC_SUB_CDM_ODV_D(2, a, full, out); },
         " ERROR: Column dimension of compressed matrix does not match NRB (UTL_MATMULVEC_SUB_CDM_ODV_D)\n"},
        {[&] { UTL_MATMULVEC_CDM_ODV_D(2, a, full); },
         " ERROR: Column dimension of compressed matrix does not match NRB (UTL_MATMULVEC_CDM_ODV_D)\n"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the screen holds one message only.
        screen.clear();
        EXPECT_EQ(stop_status(c.call), rt::EXIT_ERROR);
        EXPECT_EQ(screen, c.message);
    }
}

TEST_F(Products, ShortOutputIsAProgrammingError) {
    const CDMATRIX a = cdm_testing::compress(Dense(2, 2, std::vector<double>(4, 1.0)));
    // A 2 x 2 result needs 4 elements, but only one is given.
    std::vector<double> small(1);
    const std::vector<double> b(4, 1.0);
    EXPECT_EQ(stop_status([&] { UTL_MATMUL_SUB_CDM_ODM_D(2, 2, a, b, small); }), rt::EXIT_ERROR);
    EXPECT_NE(screen.find("PROGRAMMING ERROR CALLING SUBROUTINE UTL_MATMUL_SUB_CDM_ODM_D"), std::string::npos);
}

}  // namespace products_test
