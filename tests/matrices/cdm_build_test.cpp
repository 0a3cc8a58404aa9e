/*
 * Exercises the builders and accessors of the compressed matrix record CDMATRIX: construction,
 * compression of dense arrays and vectors, position, row and column lookup, extraction of values,
 * rows, columns and diagonals, sectioning, copying and release. A record keeps NNZ values in DVAL,
 * their 1-based column-major positions IPOS = (column-1)*NR + row, and in ICOL the index of each
 * column's first stored entry, or 0 for an empty column. Most tests build a record with compress
 * from a Dense or with record from explicit entries, then compare it against the dense view. Error
 * cases run through the fixture's stop_status and compare the captured screen text.
 */
#include "matrices/cdm_build.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "matrices/cdm_testing.h"

namespace cdm_build_test {

using cdm_testing::Dense;
using cdm_testing::positions;
using cdm_testing::values;

class CdmBuild : public cdm_testing::MatrixTest {};

// DVAL and IPOS are sized by IDIM and ICOL by NC, all zeroed, and the name is cut to its first 12
// characters.
TEST_F(CdmBuild, ConstructGivesZeroedArraysAndCutsTheName) {
    CDMATRIX a;
    UTL_CONSTRUCTCDMATRIX(4, 3, 2, a, "A_VERY_LONG_MATRIX_NAME");
    EXPECT_EQ(a.NAME.view(), "A_VERY_LONG_");
    EXPECT_EQ(a.IDIM, 4);
    EXPECT_EQ(a.NNZ, 0);
    EXPECT_EQ(a.NR, 3);
    EXPECT_EQ(a.NC, 2);
    EXPECT_EQ(a.DVAL, std::vector<double>(4, 0.0));
    EXPECT_EQ(a.IPOS, std::vector<std::int64_t>(4, 0));
    EXPECT_EQ(a.ICOL, std::vector<int>(2, 0));

    // A rebuild replaces everything; negative sizes give empty arrays.
    UTL_CONSTRUCTCDMATRIX(-1, 0, -3, a);
    // IDIM keeps the negative value given even though every array is empty.
    EXPECT_TRUE(a.NAME.is_blank());
    EXPECT_EQ(a.IDIM, -1);
    EXPECT_TRUE(a.DVAL.empty() && a.IPOS.empty() && a.ICOL.empty());
}

// An all-zero array still yields at least one slot holding the empty-matrix marker DVAL[0] = 0 and
// IPOS[0] = 1; IDIM is 1 when no minimum or a minimum of 0 is given, and the minimum when it is
// larger.
TEST_F(CdmBuild, ArrayOfZerosGivesTheEmptyMatrix) {
    struct Case {
        std::optional<int> idimmin;
        int idim;
    };
    for (const Case& c : {Case{std::nullopt, 1}, Case{0, 1}, Case{10, 10}}) {
        SCOPED_TRACE(c.idim);
        CDMATRIX a;
        const std::vector<double> zeros(6, 0.0);
        UTL_ARR2CDMATRIX_D(2, 3, zeros, a, c.idimmin);
        EXPECT_EQ(a.NNZ, 0);
        EXPECT_EQ(a.IDIM, c.idim);
        EXPECT_EQ(a.DVAL[0], 0.0);
        EXPECT_EQ(a.IPOS[0], 1);
        EXPECT_EQ(a.ICOL, std::vector<int>(3, 0));
        // Prefilling with 7.0 proves that converting back writes every element, zeros included,
        // not only the stored ones.
        std::vector<double> back(6, 7.0);
        UTL_CDMATRIX2ARR_D(back, a);
        EXPECT_EQ(back, zeros);
    }
}

// Positions are column-major: (2,1) gives 0*3+2 = 2, (1,2) gives 1*3+1 = 4 and (3,2) gives 1*3+3 =
// 6, so ICOL is {1, 2}.
TEST_F(CdmBuild, ArrayStoresNonzerosByPosition) {
    // 3 x 2 with nonzeros at (2,1), (1,2), (3,2).
    const std::vector<double> arr = {0.0, 5.0, 0.0, 6.0, 0.0, 7.0};
    CDMATRIX a;
    UTL_ARR2CDMATRIX_D(3, 2, arr, a, std::nullopt, "M");
    // A short name is padded with blanks to 12 characters.
    EXPECT_EQ(a.NAME.view(), "M           ");
    EXPECT_EQ(a.NNZ, 3);
    EXPECT_EQ(a.IDIM, 3);
    EXPECT_EQ(positions(a), (std::vector<std::int64_t>{2, 4, 6}));
    EXPECT_EQ(values(a), (std::vector<double>{5.0, 6.0, 7.0}));
    EXPECT_EQ(a.ICOL, (std::vector<int>{1, 2}));

    // A minimum of 10 enlarges the arrays past NNZ, and leaving out the name rebuilds the record
    // with a blank one.
    UTL_ARR2CDMATRIX_D(3, 2, arr, a, 10);
    EXPECT_EQ(a.IDIM, 10);
    EXPECT_EQ(a.NNZ, 3);
    EXPECT_EQ(a.DVAL.size(), 10u);
    EXPECT_TRUE(a.NAME.is_blank());
}

// -0.0 compares equal to zero and is skipped, while NaN compares unequal and is stored at position
// 2; 1.0 at (1,2) gets position 3.
TEST_F(CdmBuild, NanIsStoredAndNegativeZeroIsNot) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> arr = {-0.0, nan, 1.0, -0.0};
    CDMATRIX a;
    UTL_ARR2CDMATRIX_D(2, 2, arr, a);
    EXPECT_EQ(positions(a), (std::vector<std::int64_t>{2, 3}));
    EXPECT_TRUE(std::isnan(a.DVAL[0]));
    EXPECT_EQ(a.ICOL, (std::vector<int>{1, 2}));
}

// Seeded shapes and densities, from a fully dense 1 x 1 to a sparse 4 x 9, are compressed and
// expanded back.
TEST_F(CdmBuild, RandomArraysRoundTrip) {
    std::mt19937_64 rng(11);
    for (const auto& [nr, nc, density] : {std::tuple{1, 1, 1.0}, {7, 5, 0.3}, {12, 3, 0.8}, {4, 9, 0.05}}) {
        const Dense d = cdm_testing::random_sparse(rng, nr, nc, density);
        const CDMATRIX a = cdm_testing::compress(d);
        EXPECT_EQ(cdm_testing::dense(a).v, d.v);
        // Positions strictly increasing; ICOL names each column's first entry.
        for (int k = 2; k <= a.NNZ; ++k) EXPECT_LT(a.IPOS[k - 2], a.IPOS[k - 1]);
        // Entry k must lie in column j and the entry before it in an earlier column, which proves
        // k is the first entry of column j.
        for (int j = 1; j <= nc; ++j) {
            const int k = a.ICOL[j - 1];
            if (k == 0) continue;
            EXPECT_EQ(UTL_GETICOL_CDM(a, k), j);
            EXPECT_TRUE(k == 1 || UTL_GETICOL_CDM(a, k - 1) < j);
        }

        // The single-precision builder widens its values.
        std::vector<float> f(d.v.begin(), d.v.end());
        CDMATRIX b;
        UTL_ARR2CDMATRIX_R(nr, nc, f, b);
        const Dense back = cdm_testing::dense(b);
        // The comparison uses the widened floats, not the original doubles, since narrowing to
        // float has already lost precision.
        for (std::size_t i = 0; i < f.size(); ++i) EXPECT_EQ(back.v[i], static_cast<double>(f[i]));
    }
}

// A vector of length 3 becomes a 3 x 3 diagonal with zeros skipped: 2.0 at position 1 and -3.0 at
// (3-1)*3+3 = 9, leaving column 2 empty; the fourth argument sets IDIM to 5.
TEST_F(CdmBuild, VectorGivesDiagonalMatrix) {
    const std::vector<double> vec = {2.0, 0.0, -3.0};
    CDMATRIX a;
    UTL_VEC2CDMATRIX_D(3, vec, a, 5, "DIAG");
    EXPECT_EQ(a.NR, 3);
    EXPECT_EQ(a.NC, 3);
    EXPECT_EQ(a.NNZ, 2);
    EXPECT_EQ(a.IDIM, 5);
    EXPECT_EQ(positions(a), (std::vector<std::int64_t>{1, 9}));
    EXPECT_EQ(values(a), (std::vector<double>{2.0, -3.0}));
    EXPECT_EQ(a.ICOL, (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(a.NAME.trimmed(), "DIAG");

    const std::vector<float> fvec = {0.0f, 0.1f};
    // Without a minimum IDIM equals NNZ; 0.1f sits at (2,2), position (2-1)*2+2 = 4.
    UTL_VEC2CDMATRIX_R(2, fvec, a);
    EXPECT_EQ(a.NNZ, 1);
    EXPECT_EQ(a.IDIM, 1);
    EXPECT_EQ(positions(a), (std::vector<std::int64_t>{4}));
    EXPECT_EQ(a.DVAL[0], static_cast<double>(0.1f));
    EXPECT_EQ(a.ICOL, (std::vector<int>{0, 1}));

    const std::vector<double> none = {0.0, 0.0};
    // An all-zero vector gives the empty-matrix marker, as the array builder does.
    UTL_VEC2CDMATRIX_D(2, none, a);
    EXPECT_EQ(a.NNZ, 0);
    EXPECT_EQ(a.IPOS[0], 1);
}

// Row, column or vector sizes below 1 print a message naming the builder and stop with EXIT_ERROR.
TEST_F(CdmBuild, SizesBelowOneStopWithTheBuildersMessage) {
    const std::vector<double> d(4, 1.0);
    const std::vector<float> f(4, 1.0f);
    CDMATRIX a;
    struct Case {
        std::function<void()> call;
        std::string message;
    };
    const Case cases[] = {
        {[&] { UTL_ARR2CDMATRIX_D(0, 2, d, a); }, " ERROR: NR or NC < 1 in UTL_ARR2CDMATRIX_D\n"},
        {[&] { UTL_ARR2CDMATRIX_D(2, -1, d, a); }, " ERROR: NR or NC < 1 in UTL_ARR2CDMATRIX_D\n"},
        {[&] { UTL_ARR2CDMATRIX_R(2, 0, f, a); }, " ERROR: NR or NC < 1 in UTL_ARR2CDMATRIX_R\n"},
        {[&] { UTL_VEC2CDMATRIX_D(0, d, a); }, " ERROR: IVEC<1 in UTL_VEC2CDMATRIX_D\n"},
        {[&] { UTL_VEC2CDMATRIX_R(-2, f, a); }, " ERROR: IVEC<1 in UTL_VEC2CDMATRIX_R\n"},
    };
    // The screen is cleared before each case so that each message is compared alone.
    for (const Case& c : cases) {
        screen.clear();
        EXPECT_EQ(stop_status(c.call), rt::EXIT_ERROR);
        EXPECT_EQ(screen, c.message);
    }
}

// record keeps entries in the order given, so entry 1 is in column 2 and entry 2 in column 3;
// indices 0 and NNZ+1 both give column 0.
TEST_F(CdmBuild, ColumnAndRowOfEntries) {
    // 3 x 3 with entries at positions 6 (row 3, column 2) and 7 (row 1, column 3).
    const CDMATRIX a = cdm_testing::record(3, 3, {{3, 2, 1.0}, {1, 3, 2.0}});
    EXPECT_EQ(UTL_GETICOL_CDM(a, 1), 2);
    EXPECT_EQ(UTL_GETICOL_CDM(a, 2), 3);
    EXPECT_EQ(UTL_GETICOL_CDM(a, 0), 0);
    EXPECT_EQ(UTL_GETICOL_CDM(a, 3), 0);
    EXPECT_EQ(UTL_GETIROW_CDM(a, 1), 3);
    EXPECT_EQ(UTL_GETIROW_CDM(a, 2), 1);
}

// Each case gives a position, a row count and the expected column; exact multiples map to their
// quotient and other positions to the next column.
TEST_F(CdmBuild, PositionToColumnInSinglePrecision) {
    struct Case {
        int pos, nr, col;
    };
    const Case cases[] = {
        {6, 3, 2},
        {7, 3, 3},
        {1, 1, 1},
        {3, 3, 1},
        {4, 3, 2},
        {2097152, 1, 2097152},
        // p - 0.1 rounds back to p in single precision: one column too many.
        {2097153, 1, 2097154},
    };
    for (const Case& c : cases) EXPECT_EQ(UTL_POS2COL(c.pos, c.nr), c.col) << c.pos << " / " << c.nr;
}

// A lookup returns the entry's index within the record, 0 when the element is not stored, and -1
// with a warning when the row or column lies outside the matrix.
TEST_F(CdmBuild, PositionLookup) {
    // 2 x 3: (2,1) = 1, (1,3) = 2.
    const CDMATRIX a = cdm_testing::record(2, 3, {{2, 1, 1.0}, {1, 3, 2.0}});
    EXPECT_EQ(UTL_GETPOS_CDM(a, 2, 1), 1);
    EXPECT_EQ(UTL_GETPOS_CDM(a, 1, 3), 2);
    EXPECT_EQ(UTL_GETPOS_CDM(a, 1, 1), 0);
    EXPECT_EQ(UTL_GETPOS_CDM(a, 2, 2), 0);  // empty column
    EXPECT_EQ(screen, "");

    const std::string warning = " WARNING: Probable programmer error.  (IR,IC) out of range in UTL_GETPOS_CDM\n";
    for (const auto& [ir, ic] : {std::pair{0, 1}, {3, 1}, {1, 0}, {1, 4}}) {
        screen.clear();
        EXPECT_EQ(UTL_GETPOS_CDM(a, ir, ic), -1);
        EXPECT_EQ(screen, warning);
    }
    // With VERBOSE at 0 the out-of-range lookup still returns -1 but prints nothing.
    VERBOSE = 0;
    screen.clear();
    EXPECT_EQ(UTL_GETPOS_CDM(a, 0, 1), -1);
    EXPECT_EQ(screen, "");
}

// Every element, column, row and sub-range read from the record must match the dense matrix it
// came from.
TEST_F(CdmBuild, ExtractionMatchesTheDenseMatrix) {
    std::mt19937_64 rng(5);
    const Dense d = cdm_testing::random_sparse(rng, 7, 5, 0.4);
    const CDMATRIX a = cdm_testing::compress(d);
    for (int i = 1; i <= 7; ++i)
        for (int j = 1; j <= 5; ++j) EXPECT_EQ(UTL_GETVAL_CDM(a, i, j), d(i, j));

    for (int j = 1; j <= 5; ++j) {
        // Prefilling with 9.0 shows that elements with no stored entry are written as zero rather
        // than skipped.
        std::vector<double> col(7, 9.0);
        UTL_GETCOL_CDM(a, j, col);
        for (int i = 1; i <= 7; ++i) EXPECT_EQ(col[i - 1], d(i, j));
        // Rows 3..5 only; the rest of the vector keeps its values.
        std::vector<double> part(7, 9.0);
        UTL_GETCOL_SUB_CDM(a, j, part, 3, 5);
        for (int i = 1; i <= 7; ++i) EXPECT_EQ(part[i - 1], (i >= 3 && i <= 5) ? d(i, j) : 9.0);
    }
    for (int i = 1; i <= 7; ++i) {
        std::vector<double> row(5, 9.0);
        UTL_GETROW_CDM(a, i, row);
        for (int j = 1; j <= 5; ++j) EXPECT_EQ(row[j - 1], d(i, j));
        std::vector<double> part(5, 9.0);
        UTL_GETROW_SUB_CDM(a, i, part, 2, 4);
        for (int j = 1; j <= 5; ++j) EXPECT_EQ(part[j - 1], (j >= 2 && j <= 4) ? d(i, j) : 9.0);
    }
    // Empty ranges leave the vector alone.
    std::vector<double> v(7, 9.0);
    // A range whose start lies past its end writes nothing.
    UTL_GETCOL_SUB_CDM(a, 1, v, 4, 3);
    UTL_GETROW_SUB_CDM(a, 1, v, 3, 2);
    EXPECT_EQ(v, std::vector<double>(7, 9.0));
}

// The diagonal is 0 for empty column 2, and in column 3 the stored (1,3) is passed over to reach
// (3,3); the function form and the subroutine form must agree.
TEST_F(CdmBuild, DiagonalOfSquareMatrix) {
    // Column 2 empty; column 3 holds (1,3) before the diagonal.
    const CDMATRIX a = cdm_testing::record(3, 3, {{1, 1, 4.0}, {3, 1, 1.0}, {1, 3, 2.0}, {3, 3, 5.0}});
    EXPECT_EQ(UTL_DIAGONAL_CDM_D(a), (std::vector<double>{4.0, 0.0, 5.0}));
    std::vector<double> d(3, 9.0);
    UTL_DIAGONAL_SUB_CDM_D(a, d);
    EXPECT_EQ(d, (std::vector<double>{4.0, 0.0, 5.0}));
}

// A 2 x 3 matrix is reported as not square and a 0 x 0 one as having invalid dimensions, each
// message naming the routine called.
TEST_F(CdmBuild, DiagonalOfNonSquareOrEmptyMatrixStops) {
    CDMATRIX rect, empty;
    UTL_CONSTRUCTCDMATRIX(1, 2, 3, rect);
    UTL_CONSTRUCTCDMATRIX(1, 0, 0, empty);
    std::vector<double> d(3);
    struct Case {
        std::function<void()> call;
        std::string message;
    };
    const Case cases[] = {
        {[&] { UTL_DIAGONAL_CDM_D(rect); },
         " Error: CDM argument of UTL_DIAGONAL_CDM_D does not contain a square matrix\n"},
        {[&] { UTL_DIAGONAL_CDM_D(empty); },
         " Error: CDM argument of UTL_DIAGONAL_CDM_D contains a matrix of invalid dimensions:       0 by       0\n"},
        {[&] { UTL_DIAGONAL_SUB_CDM_D(rect, d); },
         " Error: CDM argument of UTL_DIAGONAL_SUB_CDM_D does not contain a square matrix\n"},
        {[&] { UTL_DIAGONAL_SUB_CDM_D(empty, d); },
         " Error: CDM argument of UTL_DIAGONAL_SUB_CDM_D contains a matrix of invalid dimensions:       0 by "
         "      0\n"},
    };
    for (const Case& c : cases) {
        screen.clear();
        EXPECT_EQ(stop_status(c.call), rt::EXIT_ERROR);
        EXPECT_EQ(screen, c.message);
    }
}

// The corners are given columns first (IC1, IC2) and then rows (IR1, IR2); the cases cover the
// whole matrix, an inner block, single elements, one row and a tail block.
TEST_F(CdmBuild, SectionMatchesTheDenseSlice) {
    std::mt19937_64 rng(7);
    const Dense d = cdm_testing::random_sparse(rng, 6, 5, 0.5);
    const CDMATRIX a = cdm_testing::compress(d);
    struct Corners {
        int ic1, ic2, ir1, ir2;
    };
    for (const Corners& c : {Corners{1, 5, 1, 6}, {2, 4, 3, 5}, {5, 5, 1, 1}, {1, 2, 6, 6}, {3, 5, 2, 6}}) {
        int ierr = -1;
        CDMATRIX b;
        UTL_GET_MATRIX_SECTION_CDM(ierr, a, c.ic1, c.ic2, c.ir1, c.ir2, b, "SECTION");
        ASSERT_EQ(ierr, 0);
        EXPECT_EQ(b.NAME.trimmed(), "SECTION");
        ASSERT_EQ(b.NR, c.ir2 - c.ir1 + 1);
        ASSERT_EQ(b.NC, c.ic2 - c.ic1 + 1);
        const Dense s = cdm_testing::dense(b);
        for (int i = 1; i <= b.NR; ++i)
            for (int j = 1; j <= b.NC; ++j) EXPECT_EQ(s(i, j), d(c.ir1 + i - 1, c.ic1 + j - 1));
        // Sized exactly and in the record's order.
        EXPECT_EQ(b.IDIM, std::max(b.NNZ, 1));
        for (int k = 2; k <= b.NNZ; ++k) EXPECT_LT(b.IPOS[k - 2], b.IPOS[k - 1]);
    }
    EXPECT_EQ(screen, "");
}

// Only nonzero values are carried into a section, so (2,1) keeps position 2 while the stored zeros
// at (1,1) and (2,2) vanish.
TEST_F(CdmBuild, SectionDropsStoredZeros) {
    // Stored zeros at (1,1) and (2,2), a value at (2,1).
    const CDMATRIX a = cdm_testing::record(2, 2, {{1, 1, 0.0}, {2, 1, 3.0}, {2, 2, 0.0}});
    int ierr = -1;
    CDMATRIX b;
    UTL_GET_MATRIX_SECTION_CDM(ierr, a, 1, 2, 1, 2, b);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(positions(b), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(b.ICOL, (std::vector<int>{1, 0}));
    EXPECT_TRUE(b.NAME.is_blank());

    // Column 2 holds only a stored zero, so the section is empty with the marker and IDIM 1, yet
    // it still takes the given name.
    UTL_GET_MATRIX_SECTION_CDM(ierr, a, 2, 2, 1, 2, b, "ZEROS");
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(b.NNZ, 0);
    EXPECT_EQ(b.IDIM, 1);
    EXPECT_EQ(b.DVAL[0], 0.0);
    EXPECT_EQ(b.IPOS[0], 1);
    EXPECT_EQ(b.NAME.trimmed(), "ZEROS");
}

// Every element is 1.0 so that only the corner checks decide the outcome; the first case breaks
// both orderings and reports the row reason.
TEST_F(CdmBuild, SectionWithBadCornersReportsTheFirstReason) {
    const CDMATRIX a = cdm_testing::compress(Dense(3, 4, std::vector<double>(12, 1.0)));
    struct Case {
        int ic1, ic2, ir1, ir2;
        const char* reason;
    };
    const Case cases[] = {
        {3, 2, 2, 1, "        IR1>IR2 so upper left row is below lower right"},
        {3, 2, 1, 2, "        IC1>IC2 so upper left col is below lower right"},
        {1, 2, 0, 2, "        IR1, IR2, IC1 or IC2 < 1"},
        {0, 2, 1, 2, "        IR1, IR2, IC1 or IC2 < 1"},
        {1, 2, 1, 4, "        IR1 or IR2 > #ROWS in Existing Matrix"},
        {1, 5, 1, 3, "        IC1 or IC2 > #COLS in Existing Matrix"},
    };
    for (const Case& c : cases) {
        // A distinct prior record shows that a rejected call sets IERR to 1 and leaves the output
        // unchanged.
        CDMATRIX b = cdm_testing::record(1, 1, {{1, 1, 8.0}}, "UNTOUCHED");
        screen.clear();
        int ierr = 0;
        UTL_GET_MATRIX_SECTION_CDM(ierr, a, c.ic1, c.ic2, c.ir1, c.ir2, b);
        EXPECT_EQ(ierr, 1);
        EXPECT_EQ(screen, std::string(" ERROR: UTL_GET_MATRIX_SECTION_CDM\n") + c.reason + "\n");
        EXPECT_EQ(b.NAME.trimmed(), "UNTOUCHED");
        EXPECT_EQ(values(b), std::vector<double>{8.0});
    }
}

// The copy takes the name, IDIM and every slot up to IDIM, including values beyond NNZ, replacing
// the target's old 1 x 1 record.
TEST_F(CdmBuild, CopyOwnsItsArraysAndKeepsEntriesBeyondNnz) {
    CDMATRIX b;
    UTL_ARR2CDMATRIX_D(2, 2, std::vector<double>{1.0, 0.0, 0.0, 2.0}, b, 4, "ORIGINAL");
    b.DVAL[3] = 42.0;  // beyond NNZ
    b.IPOS[3] = 99;
    CDMATRIX a = cdm_testing::record(1, 1, {{1, 1, 5.0}});
    UTL_COPY_CDM(a, b);
    EXPECT_EQ(a.NAME.trimmed(), "ORIGINAL");
    EXPECT_EQ(a.IDIM, 4);
    EXPECT_EQ(a.NNZ, 2);
    EXPECT_EQ(a.DVAL, b.DVAL);
    EXPECT_EQ(a.IPOS, b.IPOS);
    EXPECT_EQ(a.ICOL, b.ICOL);
    // Changing the copy leaves the source as it was, so the two do not share storage.
    a.DVAL[0] = -1.0;
    EXPECT_EQ(b.DVAL[0], 1.0);
}

// A full matrix holds NR*NC zeros column by column, and a negative size gives an empty array and a
// blank name.
TEST_F(CdmBuild, ConstructFullMatrix) {
    DMATRIX m;
    UTL_CONSTRUCTDMATRIX(2, 3, m, "FULL");
    EXPECT_EQ(m.NAME.trimmed(), "FULL");
    EXPECT_EQ(m.NR, 2);
    EXPECT_EQ(m.NC, 3);
    EXPECT_EQ(m.VAL, std::vector<double>(6, 0.0));
    UTL_CONSTRUCTDMATRIX(-1, 3, m);
    EXPECT_TRUE(m.NAME.is_blank());
    EXPECT_TRUE(m.VAL.empty());
}

// Out-of-range rows or columns, output vectors shorter than needed (small has 1 element where 2 or
// 4 are required) and sub-ranges outside the matrix each stop with a programming error naming the
// routine.
TEST_F(CdmBuild, AccessOutsideTheMatrixIsAProgrammingError) {
    const CDMATRIX a = cdm_testing::compress(Dense(2, 2, {1.0, 2.0, 3.0, 4.0}));
    std::vector<double> small(1), v(2);
    struct Case {
        const char* routine;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"UTL_GETCOL_CDM", [&] { UTL_GETCOL_CDM(a, 3, v); }},
        {"UTL_GETCOL_CDM", [&] { UTL_GETCOL_CDM(a, 1, small); }},
        {"UTL_GETCOL_SUB_CDM", [&] { UTL_GETCOL_SUB_CDM(a, 1, v, 0, 1); }},
        {"UTL_GETROW_SUB_CDM", [&] { UTL_GETROW_SUB_CDM(a, 1, v, 1, 3); }},
        {"UTL_GETVAL_CDM", [&] { UTL_GETVAL_CDM(a, 1, 3); }},
        {"UTL_GETIROW_CDM", [&] { UTL_GETIROW_CDM(a, 5); }},
        {"UTL_CDMATRIX2ARR_D", [&] { UTL_CDMATRIX2ARR_D(small, a); }},
        {"UTL_ARR2CDMATRIX_D",
         [&] {
             CDMATRIX b;
             UTL_ARR2CDMATRIX_D(2, 2, small, b);
         }},
    };
    for (const Case& c : cases) {
        restart();
        EXPECT_EQ(stop_status(c.call), rt::EXIT_ERROR);
        EXPECT_NE(screen.find(std::string("PROGRAMMING ERROR CALLING SUBROUTINE ") + c.routine), std::string::npos)
            << screen;
    }
}

// Freeing empties all three arrays and releases their capacity but keeps the name and the sizes
// (3+2+2+2 = 9); initialising also empties the arrays and keeps IDIM, and DMATRIX behaves the same
// way.
TEST_F(CdmBuild, InitialisersAndReleasesOfTheMatrixRecords) {
    CDMATRIX a;
    a.NAME = "COV";
    a.IDIM = 3;
    a.NNZ = 2;
    a.NR = 2;
    a.NC = 2;
    a.DVAL = {1.0, 2.0, 0.0};
    a.IPOS = {1, 4, 0};
    a.ICOL = {1, 2};
    TYP_FREE_CDMATRIX(a);
    EXPECT_TRUE(a.DVAL.empty() && a.IPOS.empty() && a.ICOL.empty());
    EXPECT_EQ(a.DVAL.capacity() + a.IPOS.capacity() + a.ICOL.capacity(), 0u);
    EXPECT_EQ(a.NAME.trimmed(), "COV");
    EXPECT_EQ(a.IDIM + a.NNZ + a.NR + a.NC, 9);
    a.DVAL.assign(5, 1.0);
    TYP_INIT_CDMATRIX(a);
    EXPECT_TRUE(a.DVAL.empty());
    EXPECT_EQ(a.IDIM, 3);

    DMATRIX d;
    d.NR = 2;
    d.VAL.assign(4, 1.0);
    TYP_FREE_REC2(d);
    EXPECT_TRUE(d.VAL.empty());
    EXPECT_EQ(d.NR, 2);
    d.VAL.assign(1, 0.0);
    TYP_INIT_REC2(d);
    EXPECT_TRUE(d.VAL.empty());
}

}  // namespace cdm_build_test
