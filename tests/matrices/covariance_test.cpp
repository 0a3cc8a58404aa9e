/*
 * Tests joining two square compressed matrices into one block-diagonal matrix, and assembling a
 * variance-covariance matrix for all members from their variances and their groups' covariance
 * matrices. The Covmat fixture opens unit 21 onto the file "listing" before each test; assemble
 * turns Member rows and (group, matrix name) pairs into fixed-width text arrays and passes them,
 * with the covs list, to UTL_COVMAT. listing() closes the unit and returns what was written there.
 * The tests show uncorrelated members adding their nonzero variances on the diagonal, and
 * contiguous correlated members taking the block of their group's matrix.
 */
#include "matrices/covariance.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "matrices/cdm_testing.h"
#include "runtime/units.h"
#include "support/work_dir.h"

namespace covariance_test {

using cdm_testing::Dense;
using cdm_testing::positions;
using cdm_testing::values;

class Combine : public cdm_testing::MatrixTest {};

// In the 3 x 3 result a's (2,2) lands at position 1*3+2 = 5 and b's value at (3,3), position 9;
// swapping the inputs shifts a down by one row and column, giving positions 5, 6, 8 and 9.
TEST_F(Combine, JoinPlacesTheSecondMatrixAfterTheFirst) {
    const CDMATRIX a = cdm_testing::compress(Dense(2, 2, {1.0, 2.0, 3.0, 4.0}));
    const CDMATRIX b = cdm_testing::compress(Dense(1, 1, {5.0}));
    CDMATRIX c = cdm_testing::record(1, 1, {{1, 1, 9.0}}, "OLD");
    UTL_COMBINESQMATRIX(a, b, c, "JOINED");
    EXPECT_EQ(c.NAME.trimmed(), "JOINED");
    EXPECT_EQ(c.NR, 3);
    EXPECT_EQ(c.NC, 3);
    EXPECT_EQ(c.NNZ, 5);
    EXPECT_EQ(c.IDIM, 5);
    EXPECT_EQ(positions(c), (std::vector<std::int64_t>{1, 2, 4, 5, 9}));
    EXPECT_EQ(values(c), (std::vector<double>{1.0, 2.0, 3.0, 4.0, 5.0}));
    EXPECT_EQ(c.ICOL, (std::vector<int>{1, 3, 5}));

    UTL_COMBINESQMATRIX(b, a, c);
    EXPECT_TRUE(c.NAME.is_blank());
    EXPECT_EQ(positions(c), (std::vector<std::int64_t>{1, 5, 6, 8, 9}));
    EXPECT_EQ(c.ICOL, (std::vector<int>{1, 2, 4}));
}

// b's empty first column becomes column 2 of the result with ICOL 0, and b's (2,2) moves to (3,3),
// position 9.
TEST_F(Combine, EmptyColumnsAndEmptyMatrices) {
    // The second matrix has an empty first column; its empty-matrix marker is not carried.
    const CDMATRIX a = cdm_testing::compress(Dense(1, 1, {2.0}));
    const CDMATRIX b = cdm_testing::compress(Dense(2, 2, {0.0, 0.0, 0.0, 3.0}));
    CDMATRIX c;
    UTL_COMBINESQMATRIX(a, b, c);
    EXPECT_EQ(positions(c), (std::vector<std::int64_t>{1, 9}));
    EXPECT_EQ(c.ICOL, (std::vector<int>{1, 0, 2}));

    const CDMATRIX z1 = cdm_testing::compress(Dense(2, 2));
    const CDMATRIX z2 = cdm_testing::compress(Dense(1, 1));
    // Joining two empty matrices gives IDIM 0 with empty arrays, unlike the builders, which keep
    // one marker slot.
    UTL_COMBINESQMATRIX(z1, z2, c);
    EXPECT_EQ(c.NR, 3);
    EXPECT_EQ(c.NNZ, 0);
    EXPECT_EQ(c.IDIM, 0);
    EXPECT_TRUE(c.DVAL.empty() && c.IPOS.empty());
    EXPECT_EQ(c.ICOL, std::vector<int>(3, 0));
}

TEST_F(Combine, RandomBlocksJoinLikeDenseBlocks) {
    std::mt19937_64 rng(17);
    const Dense a = cdm_testing::random_sparse(rng, 4, 4, 0.5);
    const Dense b = cdm_testing::random_sparse(rng, 3, 3, 0.5);
    CDMATRIX c = cdm_testing::compress(a);
    // c is passed as both an input and the output.
    UTL_COMBINESQMATRIX(c, cdm_testing::compress(b), c);  // the result may replace an input
    const Dense d = cdm_testing::dense(c);
    for (int i = 1; i <= 7; ++i)
        for (int j = 1; j <= 7; ++j) {
            const double want = (i <= 4 && j <= 4) ? a(i, j) : (i > 4 && j > 4) ? b(i - 4, j - 4) : 0.0;
            EXPECT_EQ(d(i, j), want) << i << "," << j;
        }
}

// Either input being non-square stops with the same message.
TEST_F(Combine, NonSquareInputStops) {
    const CDMATRIX sq = cdm_testing::compress(Dense(1, 1, {1.0}));
    const CDMATRIX rect = cdm_testing::compress(Dense(1, 2, {1.0, 2.0}));
    CDMATRIX c;
    for (const auto& [a, b] : {std::pair{&sq, &rect}, {&rect, &sq}}) {
        screen.clear();
        EXPECT_EQ(stop_status([&] { UTL_COMBINESQMATRIX(*a, *b, c); }), rt::EXIT_ERROR);
        EXPECT_EQ(screen, " Programmer error: Matrix(ces) input to UTL_COMBINESQMATRIX is(are) not square\n");
    }
}

// ---- UTL_COVMAT ----

struct Member {
    const char* name;
    const char* group;
    double variance;
    // Correlated members draw their entries from their group's covariance matrix; the others add
    // only their variance on the diagonal.
    bool correlated;
};

class Covmat : public cdm_testing::MatrixTest {
protected:
    // Unit number that UTL_COVMAT writes its warnings and errors to.
    static constexpr int kListing = 21;

    void SetUp() override {
        LibraryTest::SetUp();
        rt::OpenSpec spec;
        spec.file = "listing";
        spec.status = rt::OpenStatus::Replace;
        ASSERT_EQ(rt::open(kListing, spec), 0);
    }

    // Builds V for the members with the covariance matrices `covs` of groups (name, matrix).
    void assemble(const std::vector<Member>& members, std::vector<std::pair<const char*, const char*>> groups,
                  CDMATRIX& v) {
        // Member names are padded to 20 characters and group and matrix names to 12, matching the
        // widths the routine compares.
        std::vector<rt::FixedText> memgrp, memname, grpname, grpcov;
        std::vector<double> memvar;
        std::vector<bool> memcorr;
        for (const Member& m : members) {
            memname.emplace_back(20, m.name);
            memgrp.emplace_back(12, m.group);
            memvar.push_back(m.variance);
            memcorr.push_back(m.correlated);
        }
        for (const auto& [g, c] : groups) {
            grpname.emplace_back(12, g);
            grpcov.emplace_back(12, c);
        }
        // The count of covariance matrices is taken from the covs list the test filled.
        UTL_COVMAT(kListing, static_cast<int>(covs.size()), static_cast<int>(members.size()),
                   static_cast<int>(groups.size()), covs, grpcov, memgrp, grpname, memname, memvar, memcorr, v);
    }

    // Closing the unit first makes everything written available before the file is read.
    std::string listing() {
        rt::close(kListing);
        return rt::testing::read_file("listing");
    }

    rt::testing::WorkDir dir;
    std::vector<CDMATRIX> covs;
};

// The zero variance of B is left out, so only (1,1) and (3,3), position 9, are stored and nothing
// is listed.
TEST_F(Covmat, UncorrelatedMembersGiveADiagonalOfNonzeroVariances) {
    CDMATRIX v;
    assemble({{"A", "G1", 1.0, false}, {"B", "G1", 0.0, false}, {"C", "G2", 2.0, false}}, {}, v);
    EXPECT_EQ(v.NR, 3);
    EXPECT_EQ(v.NC, 3);
    EXPECT_EQ(positions(v), (std::vector<std::int64_t>{1, 9}));
    EXPECT_EQ(values(v), (std::vector<double>{1.0, 2.0}));
    EXPECT_TRUE(v.NAME.is_blank());
    EXPECT_EQ(listing(), "");
}

TEST_F(Covmat, UncorrelatedMembersOfDifferentGroupsStayInOneRun) {
    // One run is one diagonal block (IDIM 1 for zero variances); two runs would be joined
    // (IDIM 0).
    CDMATRIX v;
    assemble({{"A", "G1", 0.0, false}, {"B", "G2", 0.0, false}}, {}, v);
    EXPECT_EQ(v.NR, 2);
    EXPECT_EQ(v.NNZ, 0);
    EXPECT_EQ(v.IDIM, 1);
}

// Group names match regardless of case ("g2" and "G2"); the B block fills rows and columns 3 and
// 4, the matrix "Other" is never used, and the NONE entry for g1 has no effect because G1's
// members are uncorrelated.
TEST_F(Covmat, CorrelatedGroupBetweenUncorrelatedRuns) {
    covs.push_back(cdm_testing::compress(Dense(2, 2, {4.0, 1.0, 1.0, 5.0})));
    covs.back().NAME = "CovB";
    covs.push_back(cdm_testing::compress(Dense(1, 1, {8.0})));
    covs.back().NAME = "Other";
    CDMATRIX v;
    assemble({{"A1", "G1", 1.0, false},
              {"A2", "G1", 2.0, false},
              {"B1", "g2", 0.0, true},
              {"B2", "G2", 0.0, true},
              {"C1", "G3", 3.0, false}},
             {{"g1", "NONE"}, {"G2", "CovB"}}, v);
    const Dense d = cdm_testing::dense(v);
    const Dense want(5, 5, {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 2.0, 0.0, 0.0, 0.0, 0.0, 0.0, 4.0,
                            1.0, 0.0, 0.0, 0.0, 1.0, 5.0, 0.0, 0.0, 0.0, 0.0, 0.0, 3.0});
    EXPECT_EQ(d.v, want.v);
    EXPECT_EQ(v.NNZ, 7);
    EXPECT_EQ(v.IDIM, 7);
    EXPECT_EQ(v.ICOL, (std::vector<int>{1, 2, 3, 5, 7}));
    EXPECT_TRUE(v.NAME.is_blank());
    EXPECT_EQ(listing(), "");
}

// When one correlated group covers every member, the result is its matrix whole, with its name,
// its IDIM of 6 and its arrays.
TEST_F(Covmat, SingleCorrelatedGroupIsACopyOfItsMatrix) {
    CDMATRIX m;
    UTL_ARR2CDMATRIX_D(2, 2, std::vector<double>{2.0, 0.5, 0.5, 3.0}, m, 6, "CovAll");
    covs.push_back(m);
    CDMATRIX v;
    assemble({{"X", "all", 1.0, true}, {"Y", "ALL", 1.0, true}}, {{"All", "CovAll"}}, v);
    EXPECT_EQ(v.NAME.trimmed(), "CovAll");
    EXPECT_EQ(v.IDIM, 6);
    EXPECT_EQ(v.DVAL, m.DVAL);
    EXPECT_EQ(v.IPOS, m.IPOS);
}

// Group G is split by U, so its 1 x 1 matrix is placed twice and the listing warns, naming the
// last member of the group.
TEST_F(Covmat, SplitGroupUsesItsMatrixTwiceWithAWarning) {
    covs.push_back(cdm_testing::compress(Dense(1, 1, {7.0})));
    covs.back().NAME = "CovG";
    CDMATRIX v;
    assemble({{"G_first", "G", 0.0, true}, {"U", "U", 2.0, false}, {"G_second", "G", 0.0, true}}, {{"G", "CovG"}}, v);
    EXPECT_EQ(cdm_testing::dense(v).v, (std::vector<double>{7.0, 0.0, 0.0, 0.0, 2.0, 0.0, 0.0, 0.0, 7.0}));
    EXPECT_EQ(listing(),
              "\n"
              " WARNING: Covariance matrix \"CovG\" is being used more than once\n"
              "   in populating a variance-covariance matrix for all members.\n"
              "   The last member in the group causing the problem is\n"
              "   \"G_second\" (UTL_COVMAT)\n");
}

// Three contiguous members cannot take a 2 x 2 matrix, so the routine stops; the error goes only
// to the listing.
TEST_F(Covmat, RunLongerThanItsMatrixStops) {
    covs.push_back(cdm_testing::compress(Dense(2, 2, {1.0, 0.0, 0.0, 1.0})));
    covs.back().NAME = "Cov2";
    CDMATRIX v;
    EXPECT_EQ(
        stop_status([&] {
            assemble({{"A", "grp", 1.0, true}, {"B", "grp", 1.0, true}, {"C", "grp", 1.0, true}}, {{"GRP", "Cov2"}}, v);
        }),
        rt::EXIT_ERROR);
    EXPECT_EQ(listing(),
              "\n"
              " ERROR: Number of contiguous members listed for group \"GRP\"\n"
              "   is      3, which is inconsistent with dimension (     2 by      2)\n"
              "   of covariance matrix \"Cov2        \" (UTL_COVMAT)\n");
    EXPECT_EQ(screen, "");
}

// Matrix names match only with the same case, so "Cov" does not find "COV"; at the stop the
// pending message buffer is shown on the screen.
TEST_F(Covmat, MatrixNamesMatchOnlyInTheSameCase) {
    covs.push_back(cdm_testing::compress(Dense(1, 1, {1.0})));
    covs.back().NAME = "COV";
    MSGBUFFER = "pending text";
    CDMATRIX v;
    EXPECT_EQ(stop_status([&] { assemble({{"A", "G", 1.0, true}}, {{"G", "Cov"}}, v); }), rt::EXIT_ERROR);
    EXPECT_EQ(listing(), " ERROR: No match found for CovMatrix \"Cov         \" (UTL_COVMAT)\n");
    EXPECT_EQ(screen, " pending text\n");
}

// A member group missing from the group list is warned about in capitals, and its matrix name
// stays blank, so the lookup then fails.
TEST_F(Covmat, GroupWithoutMatchWarnsThenFindsNoMatrix) {
    covs.push_back(cdm_testing::compress(Dense(1, 1, {1.0})));
    covs.back().NAME = "COV";
    CDMATRIX v;
    EXPECT_EQ(stop_status([&] { assemble({{"A", "lost", 1.0, true}}, {{"G", "COV"}}, v); }), rt::EXIT_ERROR);
    EXPECT_EQ(listing(),
              " WARNING: No match found for group \"LOST\" (UTL_COVMAT)\n"
              " ERROR: No match found for CovMatrix \"            \" (UTL_COVMAT)\n");
}

// With no members the old record is replaced by an empty 0 x 0 one with a blank name.
TEST_F(Covmat, NoMembersGiveAnEmptyRecord) {
    CDMATRIX v = cdm_testing::record(1, 1, {{1, 1, 1.0}}, "OLD");
    assemble({}, {}, v);
    EXPECT_EQ(v.NR, 0);
    EXPECT_EQ(v.NNZ, 0);
    EXPECT_TRUE(v.NAME.is_blank());
    EXPECT_TRUE(v.DVAL.empty());
}

}  // namespace covariance_test
