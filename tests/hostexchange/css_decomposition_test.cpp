/*
 * Tests the routines that decompose the scaled XTWX into singular values and vectors, and the
 * writers and printers of their tables. A test writes either through unit kTable to table.txt or
 * to the listing, then compares the text with a golden text or with values derived from its
 * inputs. decompose runs UTLQARMO_SC_SVD on the fixture's three parameters, and the tests pick
 * VERBOSE, lwrite and the file root. The last test checks that the eigen forwarders give the
 * eigenvalues of a small matrix.
 */
#include "hostexchange/css_decomposition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "hostexchange/host_files_testing.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "support/library_test.h"
#include "support/work_dir.h"
#include "utilities/messages.h"
#include "utilities/run_services.h"

namespace css_decomposition_test {

using namespace host_files_testing;

using rt::testing::read_file;

constexpr int kTable = 40;

class CssDecomposition : public HostFilesTest {
protected:
    // Closing the unit before reading means all that was written is in the file; each test calls
    // open_table before writing and this after.
    std::string table() {
        rt::close(kTable);
        return read_file("table.txt");
    }
    // Status Replace starts the file empty on each open, so the second open in the 2012 test
    // compares only the second writer's output.
    void open_table() { ASSERT_EQ(rt::open(kTable, rt::named_file("table.txt", rt::OpenStatus::Replace)), 0); }

    // UTLQARMO_SC_SVD on the 3 x 3 XTWX of parameters K1 (log-transformed), K2 and LONGNAME_K3X
    // with values 5, 0.5 and 3, over NOBS + NPRI = 2 rows.
    void decompose(std::vector<double>& xtwx, std::optional<bool> lwrite, std::optional<std::string_view> root) {
        UTLQARMO_SC_SVD(kListing, 1, 1, 1, 3, 3, iptr, 1, css, ln, names, pval, std::vector<double>(3, -1.0), xtwx,
                        lwrite, root);
    }

    const std::vector<rt::FixedText> names = texts(12, {"K1", "K2", "LONGNAME_K3X"});
    const std::vector<int> iptr = {1, 2, 3};
    const std::vector<int> ln = {1, 0, 0};
    const std::vector<double> pval = {5.0, 0.5, 3.0};
    const std::vector<double> css = {2.0, 0.7, 3.0};
};

TEST_F(CssDecomposition, ScSvdTableLayout) {
    std::vector<double> t(9), cssv = {1.5, 0.25, 3.0};
    // Column-major t(i,k) = i + k/8; for example, t(2,3) = 2.375 sits at index 1 + 2*3 = 7.
    for (int k = 1; k <= 3; ++k)
        for (int i = 1; i <= 3; ++i) t[(i - 1) + (k - 1) * 3] = i + k / 8.0;
    open_table();
    UTLQARMO_DX_WRITE_SC_SVD(kTable, 3, 3, iptr, names, cssv, t);
    EXPECT_EQ(table(), golden("sc_svd"));
}

TEST_F(CssDecomposition, OlderEigLayout) {
    std::vector<double> z(9), d = {12.5, -1.0e-3, 7.0e20};
    // z(i,k) = (i - k) * 0.375 is zero on the diagonal and changes sign across it; for example,
    // z(3,1) = 0.75 and z(1,3) = -0.75.
    for (int k = 1; k <= 3; ++k)
        for (int i = 1; i <= 3; ++i) z[(i - 1) + (k - 1) * 3] = (i - k) * 0.375;
    open_table();
    UTLQARMO_DX_WRITE_EIG(kTable, 3, 3, iptr, names, d, z);
    EXPECT_EQ(table(), golden("eig_old"));
}

// The older layout in the 2012 edition too, where the registry's _eig writer has it as well.
TEST_F(CssDecomposition, OlderEigLayoutInTheEdition2012AsInTheEigWriter) {
    std::vector<double> z(9), d = {12.5, -1.0e-3, 7.0e20};
    for (int k = 1; k <= 3; ++k)
        for (int i = 1; i <= 3; ++i) z[(i - 1) + (k - 1) * 3] = (i - k) * 0.375;
    // Under the 2012 edition both writers must still give the same golden text.
    library_edition = LibraryEdition::edition_2012;
    open_table();
    UTLQARMO_DX_WRITE_EIG(kTable, 3, 3, iptr, names, d, z);
    EXPECT_EQ(table(), golden("eig_old"));
    open_table();
    UTL_DX_WRITE_EIG(kTable, 3, 3, iptr, names, d, z);
    EXPECT_EQ(table(), golden("eig_old"));
}

TEST_F(CssDecomposition, PrintsOfValuesAndVectorsContinueEightToALine) {
    std::vector<rt::FixedText> p;
    std::vector<int> index;
    std::vector<double> d, c, v(81);
    // Nine parameters, one more than fits on a line of eight, so each print goes on to a second
    // line; v(i,k) = (i - k) * 0.125 + 0.5.
    for (int i = 1; i <= 9; ++i) {
        p.emplace_back(12, "P" + std::to_string(i));
        index.push_back(i);
        d.push_back(i * 1.5);
        c.push_back(i * 0.75);
        for (int k = 1; k <= 9; ++k) v[(i - 1) + (k - 1) * 9] = (i - k) * 0.125 + 0.5;
    }
    UTLQARMO_PRINT_SVD(kListing, 9, 9, c, index, p, d, v, 1);
    // Both prints, with the last argument 1 and then 2, go to one listing that is compared as a
    // whole.
    UTLQARMO_PRINT_SVD(kListing, 9, 9, c, index, p, d, v, 2);
    EXPECT_EQ(listing(), golden("print_svd"));
}

TEST_F(CssDecomposition, DiagonalMatrixDecomposesOntoItsOwnParameters) {
    // diag(8, 4, 2) scaled by 1 (LN 1, whatever its value), 0.5 and 3 over 2 rows: 4, 0.5, 18/2.
    std::vector<double> xtwx = {8, 0, 0, 0, 4, 0, 0, 0, 2};
    VERBOSE = 2;
    decompose(xtwx, true, "fn");
    EXPECT_EQ(read_file("fn._sc_svd"), golden("sc_svd_diagonal"));
    EXPECT_EQ(listing(), golden("sc_svd_banner"));
    // On return: sqrt(Z^2 D / 2) with D = 9, 4, 0.5 on parameters 3, 1, 2.
    const std::vector<double> expected = {0, 0, std::sqrt(4.5), std::sqrt(2.0), 0, 0, 0, 0.5, 0};
    for (std::size_t e = 0; e < 9; ++e) EXPECT_DOUBLE_EQ(xtwx[e], expected[e]) << e;
}

TEST_F(CssDecomposition, RowsOfTheDecompositionSumToTheScaledDiagonal) {
    // A symmetric matrix with nonzero off-diagonal entries, so the vectors mix the parameters.
    const std::vector<double> original = {4.0, 1.5, -0.5, 1.5, 3.0, 0.25, -0.5, 0.25, 2.0};
    std::vector<double> xtwx = original;
    decompose(xtwx, true, "fn");
    // Read the decomposition back: each row's values after the name and the CSS.
    std::istringstream in(read_file("fn._sc_svd"));
    std::string line;
    // The two header lines are skipped; each of the next three lines is a parameter row.
    std::getline(in, line);
    std::getline(in, line);
    const std::vector<double> p = {1.0, 0.5, 3.0};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(std::getline(in, line));
        std::istringstream row(line);
        std::string name;
        double c = 0, t = 0, sum = 0;
        row >> name >> c;
        while (row >> t) sum += t;
        // original[i*4] is diagonal entry i; with p = 1 for the log-transformed K1, row K2 gives
        // 0.5 * 3 * 0.5 / 2 = 0.375, whose square root the row must sum to.
        const double scaled = p[i] * original[i * 4] * p[i] / 2.0;
        EXPECT_NEAR(sum, std::sqrt(scaled), 1e-12) << name;
        EXPECT_EQ(c, css[i]);
    }
    // The caller's matrix: each column k holds sqrt(Z(i,k)^2 D(k) / 2), whose squares add up
    // over k to the scaled diagonal divided by 2.
    for (int i = 0; i < 3; ++i) {
        double s = 0;
        for (int k = 0; k < 3; ++k) s += xtwx[i + 3 * k] * xtwx[i + 3 * k];
        // For K2: 0.5 * 3 * 0.5 / 4 = 0.1875.
        EXPECT_NEAR(s, p[i] * original[i * 4] * p[i] / 4.0, 1e-12);
    }
}

TEST_F(CssDecomposition, NoFileWithoutLwriteOrRootButTheMatrixStillChanges) {
    // With lwrite false, or with no root, no file is written, yet the matrix is still replaced as
    // in the diagonal case.
    for (const bool with_root : {false, true}) {
        std::vector<double> xtwx = {8, 0, 0, 0, 4, 0, 0, 0, 2};
        if (with_root)
            decompose(xtwx, false, "fn");
        else
            decompose(xtwx, true, std::nullopt);
        EXPECT_DOUBLE_EQ(xtwx[2], std::sqrt(4.5));
    }
    // Only the fixture's listing remains in the directory.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"listing.txt"}));
}

TEST_F(CssDecomposition, Verbose3PrintsEveryStepWithTheDecompositionLast) {
    std::vector<double> xtwx = {8, 0, 0, 0, 4, 0, 0, 0, 2};
    VERBOSE = 3;
    decompose(xtwx, false, std::nullopt);
    const std::string text = listing();
    const std::vector<std::string> steps = {"See file _sc_svd",
                                            "VERBOSE IS >= 3: SINGULAR VALUES and VECTORS OF XTwX ARE PRINTED",
                                            "XTwX BEFORE SCALING FOR SVD CALCULATIONS",
                                            "XTwX AFTER SCALING by MULTIPLYING BY PARAMETER VALUES",
                                            "PRINTING related to",
                                            " SINGULAR VALUES:",
                                            "SQUARE VECTOR ELEMENTS, MULTIPLY BY EIGENVALUE",
                                            " SCALED SINGULAR VECTORS:",
                                            "END SINGULAR VALUES and VECTORS OF XTwX. SEE _sc_svd"};
    // Each step is searched for from the end of the previous one, so the order of the steps is
    // checked too.
    std::size_t at = 0;
    for (const std::string& s : steps) {
        const std::size_t found = text.find(s, at);
        ASSERT_NE(found, std::string::npos) << s;
        at = found + s.size();
    }
    // The banner must open the listing.
    EXPECT_EQ(text.find(golden("sc_svd_banner")), 0u);
}

TEST_F(CssDecomposition, FiveHundredAndOneParametersInTwoBlocks) {
    const int n = 501;
    std::vector<rt::FixedText> p;
    std::vector<int> index;
    std::vector<double> c(n, 1.0), t(static_cast<std::size_t>(n) * n);
    for (int i = 1; i <= n; ++i) {
        p.emplace_back(12, "P" + std::to_string(i));
        index.push_back(i);
        for (int k = 1; k <= n; ++k) t[(i - 1) + static_cast<std::size_t>(k - 1) * n] = k;
    }
    open_table();
    UTLQARMO_DX_WRITE_SC_SVD(kTable, n, n, index, p, c, t);
    std::istringstream in(table());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // One first line, then two blocks of a header and n rows: 1 + 2 * 502 = 1005.
    ASSERT_EQ(lines.size(), 1u + 2u * (1u + n));
    // Index 0 is the first line, 1 the first header, 2 to n+1 its rows, so n+2 is the second
    // header.
    EXPECT_EQ(lines[2 + n],
              " \"PARAMETER NAME\" \"COMPOSITE SCALED SENSITIVITY WITH PRIOR\" \"FROM SINGULAR VECTOR    501\"");
    // Each row of the second block: name, CSS and the one value of vector 501.
    for (int i = 0; i < n; ++i) {
        const std::string& row = lines[3 + n + i];
        // Width 1 + 12 + 2 + 25 + 12 + 30 = 82; because t(i,k) = k, every row's value of vector
        // 501 is 501.
        ASSERT_EQ(row.size(), 1u + 12 + 2 + 25 + 12 + 30);
        EXPECT_EQ(row.substr(row.size() - 30), "         501.0000000000000    ");
    }
    EXPECT_EQ(lines[1].substr(lines[1].size() - 29), "\"FROM SINGULAR VECTOR    500\"");
}

TEST_F(CssDecomposition, FailedOpenStopsNamingTheFile) {
    // A directory at the output name makes the open fail; the run stops with status 1 and the
    // screen names the file.
    std::filesystem::create_directory("fn._sc_svd");
    std::vector<double> xtwx = {8, 0, 0, 0, 4, 0, 0, 0, 2};
    EXPECT_EQ(stop_status([&] { decompose(xtwx, true, "fn"); }), 1);
    EXPECT_NE(screen.find("fn._sc_svd"), std::string::npos);
}

TEST_F(CssDecomposition, ForwardersAreTheEigenRoutines) {
    // The symmetric matrix [[2, 1], [1, 2]] has eigenvalues 3 and 1, which after the sort come
    // largest first.
    std::vector<double> z = {2.0, 1.0, 1.0, 2.0}, d(2), e(2);
    UTLQARMO_EIG_TRIDIAG(2, 2, d, z, e);
    UTLQARMO_SPES1BAS6TQ(2, 2, kListing, d, z, e);
    UTLQARMO_EIG_SORT(2, 2, d, z);
    EXPECT_NEAR(d[0], 3.0, 1e-14);
    EXPECT_NEAR(d[1], 1.0, 1e-14);
}

}  // namespace css_decomposition_test
