/*
 * Checks UTLQARMO_INVERT, which inverts a symmetric column-major matrix through a scaled form and
 * returns the log determinant of the inverse. invert copies the input into an Inversion whose
 * fields start at sentinel values, so a result the routine never writes stands out. product and
 * expect_identity compare the inverse with the matrix the routine hands back. Passing cases leave
 * the listing empty. Singular, indefinite, negative-diagonal or NaN-diagonal input prints
 * kFailureLines, keeps ifail at 0 and sets the log determinant to -1.E+30.
 */
#include "hostexchange/scaled_inverse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/library_test.h"
#include "support/work_dir.h"
#include "utilities/messages.h"

namespace scaled_inverse_test {

// The listing unit opened in SetUp; the routine writes its warnings there.
constexpr int kListing = 31;

// The blank lines before and after the warning are part of the exact match.
const std::string kFailureLines =
    "\n"
    " Warning from UTLQARMO_INVERT, cannot take ln(-x)\n"
    " Determinant is set to 1.E+30\n"
    " This PREVENTS CALCULATION of the KASHYAP STATISTIC\n"
    "\n";

struct Inversion {
    // -1 and -99 are values the routine must overwrite, so a test that sees either one knows the
    // output was left unset.
    int ifail = -1;
    std::vector<double> a;
    std::vector<double> ainv;
    double lndet = -99.0;
};

class ScaledInverse : public library_testing::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(library_testing::open_listing(kListing), 0);
    }
    Inversion invert(std::vector<double> a, int n) {
        Inversion r;
        r.a = std::move(a);
        // ainv is filled with -7 so any entry the routine does not write stands out.
        r.ainv.assign(static_cast<std::size_t>(n) * n, -7.0);
        UTLQARMO_INVERT(r.ifail, r.a, n, r.ainv, kListing, r.lndet);
        return r;
    }
    std::string listing() { return library_testing::listing_text(kListing); }

    rt::testing::WorkDir dir;
};

// The product of the column-major n x n matrices a and b.
std::vector<double> product(const std::vector<double>& a, const std::vector<double>& b, int n) {
    // Element (i,j) lives at j*n+i, and c(i,j) sums a(i,k)*b(k,j) over k.
    std::vector<double> c(static_cast<std::size_t>(n) * n, 0.0);
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k)
            for (int i = 0; i < n; ++i) c[j * n + i] += a[k * n + i] * b[j * n + k];
    return c;
}

void expect_identity(const std::vector<double>& m, int n, double tol) {
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) EXPECT_NEAR(m[j * n + i], i == j ? 1.0 : 0.0, tol) << i << "," << j;
}

TEST_F(ScaledInverse, DiagonalMatrix) {
    // The determinant is 36, so the inverse's log determinant is -ln 36, and A comes back
    // unchanged.
    const Inversion r = invert({4.0, 0.0, 0.0, 9.0}, 2);
    EXPECT_EQ(r.ifail, 0);
    EXPECT_DOUBLE_EQ(r.ainv[0], 0.25);
    EXPECT_DOUBLE_EQ(r.ainv[3], 1.0 / 9.0);
    EXPECT_EQ(r.ainv[1], 0.0);
    EXPECT_EQ(r.ainv[2], 0.0);
    EXPECT_NEAR(r.lndet, -std::log(36.0), 1e-14);
    EXPECT_EQ(r.a, (std::vector<double>{4.0, 0.0, 0.0, 9.0}));
    EXPECT_EQ(listing(), "");
}

TEST_F(ScaledInverse, CorrelatedPair) {
    // Scaled to unit diagonal with 0.5 off the diagonal; det = 36 - 9 = 27.
    const Inversion r = invert({4.0, 3.0, 3.0, 9.0}, 2);
    EXPECT_EQ(r.ifail, 0);
    EXPECT_NEAR(r.ainv[0], 9.0 / 27.0, 1e-15);
    EXPECT_NEAR(r.ainv[1], -3.0 / 27.0, 1e-15);
    EXPECT_EQ(r.ainv[1], r.ainv[2]);
    EXPECT_NEAR(r.ainv[3], 4.0 / 27.0, 1e-15);
    EXPECT_NEAR(r.lndet, -std::log(27.0), 1e-14);
    // A comes back unscaled: a[1] is 3 again, up to rounding.
    EXPECT_NEAR(r.a[1], 3.0, 1e-15);
    EXPECT_EQ(r.a[1], r.a[2]);
    EXPECT_EQ(listing(), "");
}

TEST_F(ScaledInverse, ZeroDiagonalIsTakenAsOne) {
    // The zero first diagonal is stored back into A as 1, which gives inverse entries 1 and 1/4
    // and a log determinant of -ln 4.
    const Inversion r = invert({0.0, 0.0, 0.0, 4.0}, 2);
    EXPECT_EQ(r.ifail, 0);
    EXPECT_EQ(r.a, (std::vector<double>{1.0, 0.0, 0.0, 4.0}));
    EXPECT_DOUBLE_EQ(r.ainv[0], 1.0);
    EXPECT_DOUBLE_EQ(r.ainv[3], 0.25);
    EXPECT_NEAR(r.lndet, -std::log(4.0), 1e-14);
}

TEST_F(ScaledInverse, UpperTriangleIsIgnoredAndMirrored) {
    // Column-major: A(2,1) = 1 below the diagonal, A(1,2) = 100 above it.
    const Inversion r = invert({2.0, 1.0, 100.0, 2.0}, 2);
    EXPECT_EQ(r.ifail, 0);
    // The lower element is copied above the diagonal, so A becomes [[2,1],[1,2]] with determinant
    // 3; the identity check uses this returned A.
    EXPECT_EQ(r.a[2], r.a[1]);
    EXPECT_NEAR(r.a[1], 1.0, 1e-15);
    EXPECT_NEAR(r.lndet, -std::log(3.0), 1e-14);
    expect_identity(product(r.a, r.ainv, 2), 2, 1e-14);
}

TEST_F(ScaledInverse, SingularMatrixWarnsAndMarksTheDeterminant) {
    // A stale message buffer must not reach the listing, which then holds only the warning.
    MSGBUFFER = "left over from before";
    const Inversion r = invert({2.0, 2.0, 2.0, 2.0}, 2);
    // A failure still gives ifail 0; only the determinant and the listing show it.
    EXPECT_EQ(r.ifail, 0);
    // Adding 2 ln 2 to 1.E+30 is lost in rounding, so both forms compare equal.
    EXPECT_EQ(r.lndet, -(1.0E30 + 2.0 * std::log(std::sqrt(2.0)) * 2.0));
    EXPECT_EQ(r.lndet, -1.0E30);
    EXPECT_EQ(listing(), kFailureLines);
    EXPECT_EQ(screen, "");
    // The scaled matrix divided once more by the scale factors.
    EXPECT_NEAR(r.ainv[0], 0.5, 1e-15);
    // Scaling 2 by sqrt(2)*sqrt(2) gives an all-ones matrix, and dividing its entries by 2 again
    // gives 0.5.
    EXPECT_NEAR(r.ainv[1], 0.5, 1e-15);
}

TEST_F(ScaledInverse, NegativeDefiniteMatrixWarns) {
    // The determinant 1 - 4 = -3 is negative, so its log cannot be taken and the same warning
    // appears.
    const Inversion r = invert({1.0, 2.0, 2.0, 1.0}, 2);
    EXPECT_EQ(r.ifail, 0);
    EXPECT_EQ(r.lndet, -1.0E30);
    EXPECT_EQ(listing(), kFailureLines);
}

// A diagonal element that is negative or not a number: no variance to scale by, so the
// matrix fails as a singular one does, although its scaled form could be inverted.
struct BadDiagonal {
    const char* name;
    std::vector<double> a;     // column-major 2 x 2
    std::vector<double> back;  // A as it comes back
    std::vector<double> ainv;  // the scaled matrix divided once more by the scale factors
};

class ScaledInverseBadDiagonal : public ScaledInverse, public ::testing::WithParamInterface<BadDiagonal> {};

TEST_P(ScaledInverseBadDiagonal, FailsLikeASingularMatrix) {
    const BadDiagonal& c = GetParam();
    // As in the singular case, a stale buffer must not be printed.
    MSGBUFFER = "left over from before";
    const Inversion r = invert(c.a, 2);
    EXPECT_EQ(r.ifail, 0);
    EXPECT_EQ(r.lndet, -1.0E30);
    EXPECT_EQ(listing(), kFailureLines);
    EXPECT_EQ(screen, "");
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(r.a[k], c.back[k], 1e-15) << k;
        EXPECT_NEAR(r.ainv[k], c.ainv[k], 1e-15) << k;
    }
}

// In NegativeFirst, -4 is stored back as 1. The scale factors 1 and 3 then give a scaled
// off-diagonal of 1/3. Dividing the scaled entries by s_i*s_j gives 1, 1/9 and 1/9. NegativeSecond
// mirrors this with the factors swapped, and NaN is treated as -4 is.
INSTANTIATE_TEST_SUITE_P(
    Diagonals, ScaledInverseBadDiagonal,
    ::testing::Values(
        BadDiagonal{"NegativeFirst", {-4.0, 1.0, 1.0, 9.0}, {1.0, 1.0, 1.0, 9.0}, {1.0, 1.0 / 9, 1.0 / 9, 1.0 / 9}},
        BadDiagonal{"NegativeSecond", {9.0, 1.0, 1.0, -1.0e-3}, {9.0, 1.0, 1.0, 1.0}, {1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0}},
        BadDiagonal{
            "NotANumber", {std::nan(""), 1.0, 1.0, 9.0}, {1.0, 1.0, 1.0, 9.0}, {1.0, 1.0 / 9, 1.0 / 9, 1.0 / 9}}),
    [](const ::testing::TestParamInfo<BadDiagonal>& info) { return std::string(info.param.name); });

TEST_F(ScaledInverse, NegativeZeroDiagonalIsTakenAsOne) {
    // -0.0 compares equal to zero, so it too is replaced by 1.
    const Inversion r = invert({-0.0, 0.0, 0.0, 4.0}, 2);
    EXPECT_EQ(r.ifail, 0);
    EXPECT_EQ(r.a, (std::vector<double>{1.0, 0.0, 0.0, 4.0}));
    EXPECT_NEAR(r.lndet, -std::log(4.0), 1e-14);
    EXPECT_EQ(listing(), "");
}

TEST_F(ScaledInverse, OrderOne) {
    // A 1 x 1 matrix holding 2 inverts to 0.5, with a log determinant of -ln 2.
    const Inversion r = invert({2.0}, 1);
    EXPECT_EQ(r.ifail, 0);
    EXPECT_DOUBLE_EQ(r.ainv[0], 0.5);
    EXPECT_NEAR(r.lndet, -std::log(2.0), 1e-15);
}

TEST_F(ScaledInverse, ExtremeDiagonalsKeepAFiniteLogDeterminant) {
    // The product of the squared scale factors, 1e600 here, is beyond a double.
    const int n = 3;
    std::vector<double> a(9, 0.0);
    a[0] = 1.0e200;
    a[4] = 1.0e250;
    a[8] = 1.0e150;
    // The off-diagonal makes the scaled correlation of the first two variables 0.25, so their
    // scaled determinant is 1 - 0.0625, and the third variable stands apart.
    a[1] = a[3] = 0.25 * std::sqrt(a[0]) * std::sqrt(a[4]);
    const Inversion r = invert(a, n);
    EXPECT_EQ(r.ifail, 0);
    ASSERT_TRUE(std::isfinite(r.lndet));
    // ln 1e600 is 600 ln 10; ln 0.9375 comes from the scaled matrix.
    EXPECT_NEAR(r.lndet, -(600.0 * std::log(10.0) + std::log(1.0 - 0.0625)), 1e-10);
    // A(1,1) times its inverse entry is 1/0.9375, about 1.0667.
    EXPECT_NEAR(r.ainv[0] * a[0], 1.0 / (1.0 - 0.0625), 1e-13);
}

TEST_F(ScaledInverse, LargerOrderInverts) {
    const int n = 12;
    std::vector<double> a(static_cast<std::size_t>(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) a[j * n + i] = (i == j ? 2.0 + i : 0.0) + 1.0 / (1.0 + i + j);
    const std::vector<double> original = a;
    // invert takes a by value, so a stays as given here; original keeps a copy for the checks.
    const Inversion r = invert(a, n);
    EXPECT_EQ(r.ifail, 0);
    expect_identity(product(original, r.ainv, n), n, 1e-12);
    // Unscaling returns each element of A to within a relative 1e-13.
    for (std::size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(r.a[k], original[k], 1e-13 * std::fabs(original[k]));
}

}  // namespace scaled_inverse_test
