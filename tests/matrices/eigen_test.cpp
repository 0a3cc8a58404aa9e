/*
 * Tests the symmetric eigen-analysis on column-major matrices with a leading dimension.
 * UTL_EIG_TRIDIAG reduces a matrix to tridiagonal form (diagonal in d, off-diagonal in e,
 * transformation in z). SPES1BAS6TQ then iterates to eigenvalues in d and eigenvectors in the
 * columns of z, and UTL_EIG_SORT orders the pairs; the calls must come in that order. The
 * lower-level tridiagonalize and ql_iterate kernel is exercised for its iteration limits.
 * UTL_DX_WRITE_EIG and UTL_EIG_VARCOV format the results into a file or into the listing read by
 * listing(), compared with fixture texts, and the 2012 edition switch selects older layouts.
 */
#include "matrices/eigen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "matrices/dx_registry.h"
#include "matrices/matrix_io_testing.h"
#include "matrices/tridiagonal_ql_internal.h"
#include "runtime/fixed_text.h"
#include "utilities/run_services.h"

namespace eigen_test {

using matrix_io_testing::fixture;
using matrix_io_testing::kListing;
using matrix_io_testing::read_file;

using Eigen = matrix_io_testing::MatrixIoTest;

// The unit number used by written_records to open the eig file.
constexpr int kFileUnit = 30;

// Parameter names are handed to the routines as 12-character fixed texts.
std::vector<rt::FixedText> names12(const std::vector<std::string>& names) {
    std::vector<rt::FixedText> out;
    for (const std::string& n : names) out.emplace_back(12, n);
    return out;
}

// A random symmetric n x n matrix, column-major with leading dimension nm.
std::vector<double> random_symmetric(std::mt19937_64& rng, int n, int nm) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> a(static_cast<std::size_t>(nm) * n, 0.0);
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i)
            a[i + static_cast<std::size_t>(j) * nm] = a[j + static_cast<std::size_t>(i) * nm] = u(rng);
    return a;
}

// Eigen-analysis of a (n x n, leading dimension nm) with the three routines; returns D, Z.
void analyse(int n, int nm, std::vector<double> a, std::vector<double>& d, std::vector<double>& z, int iout = 0) {
    // a is taken by value and moved into z, where the reduction overwrites it; the caller's matrix
    // is left untouched for later comparison.
    d.assign(static_cast<std::size_t>(n), 0.0);
    std::vector<double> e(static_cast<std::size_t>(n), 0.0);
    z = std::move(a);
    UTL_EIG_TRIDIAG(n, nm, d, z, e);
    SPES1BAS6TQ(n, nm, iout, d, z, e);
    UTL_EIG_SORT(n, nm, d, z);
}

TEST_F(Eigen, RandomSymmetricMatrixIsReconstructedFromItsEigenpairs) {
    // A fixed seed keeps the matrices the same on every run; the (37, 41) pair checks that rows
    // past n in each column are skipped.
    std::mt19937_64 rng(20261214);
    for (const auto& [n, nm] : std::vector<std::pair<int, int>>{{50, 50}, {37, 41}, {2, 2}}) {
        const std::vector<double> a = random_symmetric(rng, n, nm);
        std::vector<double> d, z;
        analyse(n, nm, a, d, z);
        EXPECT_TRUE(std::is_sorted(d.begin(), d.end()));
        const auto Z = [&](int i, int j) { return z[i + static_cast<std::size_t>(j) * nm]; };
        double worst = 0.0, worst_orthogonality = 0.0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                // s rebuilds element (i, j) of Z diag(d) Z^T, which must equal A; o forms (Z^T
                // Z)(i, j), which must be the identity.
                double s = 0.0, o = 0.0;
                for (int k = 0; k < n; ++k) {
                    s += Z(i, k) * d[k] * Z(j, k);
                    o += Z(k, i) * Z(k, j);
                }
                worst = std::max(worst, std::fabs(s - a[i + static_cast<std::size_t>(j) * nm]));
                worst_orthogonality = std::max(worst_orthogonality, std::fabs(o - (i == j ? 1.0 : 0.0)));
            }
        // Entries lie in [-1, 1], so an absolute bound of 1e-12 is a tight test.
        EXPECT_LT(worst, 1e-12) << "n = " << n;
        EXPECT_LT(worst_orthogonality, 1e-12) << "n = " << n;
    }
}

// For order 1 the eigenvalue is the element itself and the eigenvector is 1.
TEST_F(Eigen, OrderOneAndDiagonalMatrices) {
    std::vector<double> d, z;
    analyse(1, 1, {4.5}, d, z);
    EXPECT_EQ(d, std::vector<double>{4.5});
    EXPECT_EQ(z, std::vector<double>{1.0});

    // A diagonal matrix: the reduction leaves the identity, QL needs no iteration.
    std::vector<double> a(9, 0.0);
    // Elements 0, 4 and 8 are the diagonal of a 3 x 3 column-major matrix.
    a[0] = 3.0;
    a[4] = -1.0;
    a[8] = 2.0;
    std::vector<double> e(3);
    d.assign(3, 0.0);
    z = a;
    UTL_EIG_TRIDIAG(3, 3, d, z, e);
    EXPECT_EQ(d, (std::vector<double>{3.0, -1.0, 2.0}));
    EXPECT_EQ(z, (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    SPES1BAS6TQ(3, 3, kListing, d, z, e);
    EXPECT_EQ(d, (std::vector<double>{3.0, -1.0, 2.0}));
    UTL_EIG_SORT(3, 3, d, z);
    EXPECT_EQ(d, (std::vector<double>{-1.0, 2.0, 3.0}));
    // Ascending order moves -1 first: its vector, the second unit vector (0, 1, 0), becomes column
    // 0, then 2 with (0, 0, 1), then 3 with (1, 0, 0).
    EXPECT_EQ(z, (std::vector<double>{0, 1, 0, 0, 0, 1, 1, 0, 0}));
    // kListing is the listing unit passed as iout, so any warning from the QL step would show up
    // in listing().
    EXPECT_EQ(listing(), "");  // no warning
}

TEST_F(Eigen, SortsTakeTheLastOfEqualValues) {
    // Columns are tagged by their first element.
    std::vector<double> d{2.0, 1.0, 1.0, 2.0};
    // Columns are tagged 10, 20, 30 and 40 in their first element, which sits at indices 0, 4, 8
    // and 12.
    std::vector<double> z{10, 0, 0, 0, 20, 0, 0, 0, 30, 0, 0, 0, 40, 0, 0, 0};
    // Traced: of the two 1.0 values, the column tagged 30 comes before 20; of the two 2.0 values,
    // 40 comes before 10.
    UTL_EIG_SORT(4, 4, d, z);
    EXPECT_EQ(d, (std::vector<double>{1.0, 1.0, 2.0, 2.0}));
    // i = 1: the last 1.0 (column 3) comes first; i = 2: columns 2 and ... follow the rule.
    EXPECT_EQ((std::vector<double>{z[0], z[4], z[8], z[12]}), (std::vector<double>{30, 20, 40, 10}));

    d = {1.0, 2.0, 2.0, 1.0};
    z = {10, 0, 0, 0, 20, 0, 0, 0, 30, 0, 0, 0, 40, 0, 0, 0};
    // The descending sort follows the same rule: of the two 2.0 values, 30 comes before 20, and of
    // the two 1.0 values, 40 comes before 10.
    UTLQARMO_EIG_SORT(4, 4, d, z);
    EXPECT_EQ(d, (std::vector<double>{2.0, 2.0, 1.0, 1.0}));
    EXPECT_EQ((std::vector<double>{z[0], z[4], z[8], z[12]}), (std::vector<double>{30, 20, 40, 10}));
}

// Symmetric 2 x 2 matrices [[a, b], [b, a]] whose diagonal sums exceed the largest double,
// though their eigenvalues a - b and a + b do not: the eigenvectors are (1, -1) and (1, 1)
// over the square root of 2.
struct NearOverflowCase {
    const char* label;
    double a;
    double b;
};

// Lets gtest print a case by its label.
void PrintTo(const NearOverflowCase& c, std::ostream* os) { *os << c.label; }

class EigenNearOverflow : public Eigen, public ::testing::WithParamInterface<NearOverflowCase> {};

TEST_P(EigenNearOverflow, EigenpairsOfAMatrixNearTheLargestDouble) {
    const NearOverflowCase& c = GetParam();
    std::vector<double> d, z;
    analyse(2, 2, {c.a, c.b, c.b, c.a}, d, z, kListing);
    // The exact eigenvalues come from a - b and a + b, which stay finite, and are checked to a
    // relative 1e-15.
    const double low = std::min(c.a - c.b, c.a + c.b);
    const double high = std::max(c.a - c.b, c.a + c.b);
    EXPECT_NEAR(d[0], low, 1e-15 * std::fabs(low));
    EXPECT_NEAR(d[1], high, 1e-15 * std::fabs(high));
    const double r = std::sqrt(0.5);
    // Column j belongs to eigenvalue d[j]: its two elements are equal for a + b, opposite for
    // a - b; its sign is free.
    for (int j = 0; j < 2; ++j) {
        // For b > 0 the smaller eigenvalue a - b has vector (1, -1), so the second element is
        // minus the first; for b < 0 the smaller one is a + b with (1, 1).
        const double sign = d[j] == low ? (c.b > 0 ? -1.0 : 1.0) : (c.b > 0 ? 1.0 : -1.0);
        const double first = z[2 * j];
        EXPECT_NEAR(std::fabs(first), r, 1e-15) << "vector " << j;
        EXPECT_NEAR(z[2 * j + 1], sign * first, 1e-15) << "vector " << j;
    }
    EXPECT_EQ(listing(), "");  // no warning
}

INSTANTIATE_TEST_SUITE_P(Cases, EigenNearOverflow,
                         ::testing::Values(NearOverflowCase{"PositiveDefinite", 9e307, 1e307},
                                           NearOverflowCase{"NegativeDefinite", -9e307, 1e307},
                                           NearOverflowCase{"NegativeCoupling", 9e307, -1e307}),
                         [](const auto& info) { return std::string(info.param.label); });

// Of order 3 the reduction to tridiagonal form takes part too: eigenvalues 9e307 and
// 9e307 -+ sqrt(2) * 1e307, from sums of elements past the largest double.
TEST_F(Eigen, OrderThreeNearTheLargestDoubleIsReconstructed) {
    // A tridiagonal matrix with 9e307 on the diagonal and 1e307 beside it, stored column-major.
    const std::vector<double> a{9e307, 1e307, 0.0, 1e307, 9e307, 1e307, 0.0, 1e307, 9e307};
    std::vector<double> d, z;
    analyse(3, 3, a, d, z, kListing);
    const double step = std::sqrt(2.0) * 1e307;
    const std::vector<double> want{9e307 - step, 9e307, 9e307 + step};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(d[k], want[k], 1e-15 * want[k]) << k;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0.0, o = 0.0;
            for (int k = 0; k < 3; ++k) {
                s += z[i + 3 * k] * d[k] * z[j + 3 * k];
                o += z[k + 3 * i] * z[k + 3 * j];
            }
            // The bound is absolute, scaled by 9e307, because the reconstructed elements include
            // zeros, where a relative bound would demand exact zero.
            EXPECT_NEAR(s, a[i + 3 * j], 1e-14 * 9e307) << i << "," << j;
            EXPECT_NEAR(o, i == j ? 1.0 : 0.0, 1e-14) << i << "," << j;
        }
    EXPECT_EQ(listing(), "");
}

// A NaN in the matrix ends in a stop whose message names the QL routine.
TEST_F(Eigen, ValuesThatAreNotNumbersStopWithAMessage) {
    std::vector<double> a{1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), 2.0};
    std::vector<double> d, z;
    EXPECT_EQ(stop_status([&] { analyse(2, 2, a, d, z); }), rt::EXIT_ERROR);
    EXPECT_NE(screen.find("Error in SPES1BAS6TQ"), std::string::npos) << screen;
}

// A leading dimension (2) below the order (3) stops the program, and the message names the
// reduction routine.
TEST_F(Eigen, ContractViolationsAreProgrammingErrors) {
    std::vector<double> d(3), z(6), e(3);
    EXPECT_EQ(stop_status([&] { UTL_EIG_TRIDIAG(3, 2, d, z, e); }), rt::EXIT_ERROR);
    EXPECT_NE(screen.find("UTL_EIG_TRIDIAG"), std::string::npos) << screen;
}

TEST_F(Eigen, IterationLimitsOfTheSharedQlKernel) {
    std::mt19937_64 rng(11);
    const int n = 8;
    const std::vector<double> a = random_symmetric(rng, n, n);
    // The kernel's iteration counts are varied directly: slow counts eigenvalues that took more
    // than slow_after iterations, and gave_up reports hitting give_up_after.
    const auto run = [&](int slow_after, int give_up_after) {
        std::vector<double> z = a, d(n), e(n);
        tridiagonalize(z.data(), n, n, 1, d.data(), e.data());
        // The shift moves the off-diagonal from e[1..n-1] down to e[0..n-2] and zeroes the last
        // element, the layout passed to ql_iterate here.
        for (int i = 1; i < n; ++i) e[i - 1] = e[i];
        e[n - 1] = 0.0;
        return ql_iterate(d.data(), e.data(), z.data(), n, n, n, slow_after, give_up_after);
    };
    // Limits of 30 and 1030 are the normal case: no eigenvalue is slow and the kernel finishes.
    const QlOutcome normal = run(30, 1030);
    EXPECT_EQ(normal.slow, 0);
    EXPECT_FALSE(normal.gave_up);
    EXPECT_GT(run(1, 1030).slow, 0);  // every eigenvalue but the last needs more than one iteration
    EXPECT_TRUE(run(30, 1).gave_up);
}

// The records of a file written on kFileUnit by `write`.
template <class Write>
std::vector<std::string> written_records(Write write) {
    rt::OpenSpec spec;
    spec.file = "eig.txt";
    spec.status = rt::OpenStatus::Replace;
    // The record length matches the current "_eig" table value of 13110.
    spec.recl = 13110;
    EXPECT_EQ(rt::open(kFileUnit, spec), 0);
    write();
    rt::close(kFileUnit);
    std::vector<std::string> records;
    // The file is closed before reading, so all its records are on disk, then split at each
    // newline.
    std::istringstream in(read_file("eig.txt"));
    for (std::string line; std::getline(in, line);) records.push_back(line);
    return records;
}

// Each record gets its newline back, so the result compares with a fixture section as whole text.
std::string joined(const std::vector<std::string>& records) {
    std::string out;
    for (const std::string& r : records) out += r + "\n";
    return out;
}

// The eigenvector elements (i*10 + j)/64 are exact binary fractions, so the printed digits do not
// depend on rounding.
TEST_F(Eigen, EigFileOfThreeAndOfNoParameters) {
    const auto names = names12({"ALPHA", "B", "GAMMA_LONG12"});
    const std::vector<int> iptr{3, 1, 2};
    const std::vector<double> d{-1.5, 0.0, 2.0e10};
    std::vector<double> z(9);
    for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= 3; ++i) z[(i - 1) + (j - 1) * 3] = (i * 10 + j) / 64.0;
    EXPECT_EQ(joined(written_records([&] { UTL_DX_WRITE_EIG(kFileUnit, 3, 3, iptr, names, d, z); })),
              fixture("eig_file.txt").at("eig_three"));
    // With zero parameters only the fixed part of the file is written; the other arguments are the
    // same as before.
    EXPECT_EQ(joined(written_records([&] { UTL_DX_WRITE_EIG(kFileUnit, 0, 3, iptr, names, d, z); })),
              fixture("eig_file.txt").at("eig_none"));
}

TEST_F(Eigen, EigFileOf501ParametersHasTwoBlocks) {
    constexpr int n = 501;
    std::vector<rt::FixedText> names;
    std::vector<int> iptr;
    std::vector<double> d;
    for (int i = 1; i <= n; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "P%04d", i);
        names.emplace_back(12, name);
        // iptr runs backwards, from 501 down to 1, and the eigenvalues i/8 - 30 are exact binary
        // fractions.
        iptr.push_back(n + 1 - i);
        d.push_back(i / 8.0 - 30.0);
    }
    std::vector<double> z(static_cast<std::size_t>(n) * n);
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) z[(i - 1) + static_cast<std::size_t>(j - 1) * n] = (i * 1000 + j) / 1024.0;
    const std::vector<std::string> records =
        written_records([&] { UTL_DX_WRITE_EIG(kFileUnit, n, n, iptr, names, d, z); });

    // The title, both headers, and the first two and last two data records of each block.
    std::string shown;
    // Record 1 is the title; the formula treats each block as a header followed by 501 data
    // records.
    for (std::size_t k = 1; k <= records.size(); ++k) {
        // For k = 2 this gives 0, the first header; k = 504 gives 0 again for the second. For k =
        // 1 the unsigned subtraction wraps, but that record is already kept by the k == 1 test.
        const std::size_t in_block = (k - 2) % (n + 1);  // 0 for a header
        if (k == 1 || in_block == 0 || in_block <= 2 || in_block >= n - 1) {
            char number[8];
            std::snprintf(number, sizeof number, "%5zu ", k);
            shown += number + std::string(rt::trim_right(records[k - 1])) + "\n";
        }
    }
    char count[16];
    std::snprintf(count, sizeof count, "records%5zu\n", records.size());
    // The kept records and the total count together pin down the split into blocks without storing
    // the whole file as a fixture.
    EXPECT_EQ(shown + count, fixture("eig_file.txt").at("eig_501"));
}

// The eigenvalue part of the analysis' print: from the line " EIGENVALUES" on.
std::string eigen_print(const std::string& listing) { return listing.substr(listing.find("\n EIGENVALUES") + 1); }

TEST_F(Eigen, VarcovOfADiagonalMatrixPrintsItsKnownEigenpairs) {
    const auto parnam = names12({"K1", "K2", "K3", "K4", "K5", "K6", "K7", "K8", "K9", "K10", "UNUSED"});
    const std::vector<double> scaled{5.0, 0.25, 7.0, 1.0, 3.0, 10.0, 2.0, 9.0, 4.0, 6.0};
    const std::vector<double> pval{2.0, 0.5, 1.0, 4.0, 1.0, 1.0, 8.0, 1.0, 0.25, 1.0, 99.0};
    std::vector<int> iptr;
    // The diagonal is built so that dividing element i by pval[i] squared gives back scaled[i];
    // the eigenpairs of the scaled matrix are then known: those values with unit vectors.
    std::vector<double> vc(100, 0.0);
    for (int i = 0; i < 10; ++i) {
        iptr.push_back(i + 1);
        vc[i + i * 10] = scaled[i] * pval[i] * pval[i];
    }
    const std::vector<double> original = vc;
    // UTL_EIG_VARCOV is given the listing unit and the parameter data, with no second value list
    // ({}).
    UTL_EIG_VARCOV(kListing, 1, 10, 11, iptr, 1, parnam, pval, {}, vc);
    // The matrix must come back exactly as it was passed in.
    EXPECT_EQ(vc, original);
    // eigen_print keeps the text from " EIGENVALUES" on; if that line were missing, npos + 1 would
    // wrap to 0 and the whole listing would be compared.
    const std::string text = listing();
    // rfind starting at position 0 checks that the listing begins with the heading.
    EXPECT_EQ(text.rfind("\n          VARIANCE-COVARIANCE MATRIX SCALED W/ PARAMETERS\n"
                         "          -----------------------------------------------\n",
                         0),
              0u)
        << text;
    // The fixture holds the section as printed, after the line that names it.
    EXPECT_EQ(eigen_print(text), fixture("eig_file.txt").at("varcov_diagonal").substr(1));
}

TEST_F(Eigen, VarcovRestoresTheMatrixAndWritesTheFileWithoutPrinting) {
    std::mt19937_64 rng(7);
    const int n = 6;
    std::vector<double> a = random_symmetric(rng, n, n);
    for (int i = 0; i < n; ++i) a[i + i * n] += 4.0;  // positive definite
    const auto parnam = names12({"A", "B", "C", "D", "E", "F"});
    const std::vector<double> pval1{1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
    const std::vector<double> pval2{0.5, 0.25, 2.0, 8.0, 1.5, 3.0};
    const std::vector<int> iptr{6, 5, 4, 3, 2, 1};
    std::vector<double> vc = a;
    // With the three trailing arguments given, nothing is printed and the eigen file goes to
    // "root._eig" under the "_eig" entry.
    UTL_EIG_VARCOV(kListing, 1, n, n, iptr, 2, parnam, pval1, pval2, vc, true, "root", 2);
    EXPECT_EQ(listing(), "");
    // The restored matrix must match to a relative 1e-14; 1e-300 keeps the bound above zero for
    // zero elements.
    for (int k = 0; k < n * n; ++k) EXPECT_NEAR(vc[k], a[k], 1e-14 * std::fabs(a[k]) + 1e-300) << k;

    // The file is left open under its registry entry; closing it shows what was written.
    UTL_DX_CLOSE("_eig");
    const std::string file = read_file("root._eig");
    EXPECT_EQ(file.rfind(" \"Variance-Covariance Matrix of the Parameters scaled by parameter values:", 0), 0u);
    // The file holds the title record, the header record and one record per parameter: 2 + n
    // lines.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 2 + n);

    // With IPRINT absent it prints.
    vc = a;
    // The same call without the trailing arguments prints the analysis to the listing.
    UTL_EIG_VARCOV(kListing, 1, n, n, iptr, 2, parnam, pval1, pval2, vc);
    EXPECT_NE(listing().find(" EIGENVECTORS"), std::string::npos);
}

// A zero parameter value ends in a stop whose message names the QL routine.
TEST_F(Eigen, VarcovWithAZeroParameterValueEndsWithAMessage) {
    const auto parnam = names12({"A", "B"});
    const std::vector<double> pval{0.0, 1.0};
    const std::vector<int> iptr{1, 2};
    std::vector<double> vc{1.0, 0.5, 0.5, 2.0};
    EXPECT_EQ(stop_status([&] { UTL_EIG_VARCOV(kListing, 1, 2, 2, iptr, 1, parnam, pval, pval, vc); }), rt::EXIT_ERROR);
    EXPECT_NE(screen.find("SPES1BAS6TQ"), std::string::npos) << screen;
}

// ---- the 2012 edition ----

TEST_F(Eigen, TheEdition2012WritesTheOlderEigLayout) {
    // The 2012 edition writes quoted headings with differently spaced columns; the lines are
    // listed in full below.
    library_edition = LibraryEdition::edition_2012;
    const auto names = names12({"K", "LONGNAME_012"});
    const std::vector<int> iptr{2, 1};
    const std::vector<double> d{0.5, -3.0};
    const std::vector<double> z{1.0, 0.0, 0.0, -0.25};
    EXPECT_EQ(
        joined(written_records([&] { UTL_DX_WRITE_EIG(kFileUnit, 2, 2, iptr, names, d, z); })),
        " \"Variance-Covariance Matrix of the Parameters scaled by parameter values: Eigenvalues and "
        "Eigenvectors\"\n"
        " \"EIGENVALUES            \" \"PARAMETER NAMES \" \"EIGENVECTOR           1\" \"EIGENVECTOR           2\"\n"
        "    0.5000000000000000     LONGNAME_012          1.000000000000000         0.000000000000000    \n"
        "    -3.000000000000000     K                     0.000000000000000       -0.2500000000000000    \n");
    // For zero parameters the 2012 file equals the current edition's "eig_none" section.
    EXPECT_EQ(joined(written_records([&] { UTL_DX_WRITE_EIG(kFileUnit, 0, 2, iptr, names, d, z); })),
              fixture("eig_file.txt").at("eig_none"));
}

TEST_F(Eigen, TheEdition2012AlwaysPrintsWithoutTheRecordUnderTheVectorHeading) {
    library_edition = LibraryEdition::edition_2012;
    const auto parnam = names12({"A", "B"});
    const std::vector<double> pval{1.0, 2.0};
    const std::vector<int> iptr{2, 1};
    // iptr maps row 1 to B (value 2) and row 2 to A (value 1): 4/(2*2) = 1 and 3/(1*1) = 3.
    std::vector<double> vc{4.0, 0.0, 0.0, 3.0};  // scaled: diag(1, 3), B first
    // The trailing 2 is given here, yet the 2012 edition still prints to the listing.
    UTL_EIG_VARCOV(kListing, 1, 2, 2, iptr, 1, parnam, pval, pval, vc, std::nullopt, std::nullopt, 2);
    const std::string text = listing();
    EXPECT_EQ(text.rfind("\n          VARIANCE-COVARIANCE MATRIX SCALED W/ PARAMETERS\n", 0), 0u) << text;
    const std::size_t heading = text.find("\n EIGENVECTORS\n");
    ASSERT_NE(heading, std::string::npos) << text;
    // The eigenvalues sort as 1 then 3, so the vector of 1 is (1, 0), printed in the B row, with
    // no record between the heading and the rows.
    EXPECT_EQ(text.substr(heading),
              "\n EIGENVECTORS\n"
              "B              0.1000D+01   0.0000D+00\n"
              "A              0.0000D+00   0.1000D+01\n");
}

}  // namespace eigen_test
