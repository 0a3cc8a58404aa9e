#include "modeldata/sta/residual_statistics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "matrices/cdm_build.h"
#include "runtime/stop.h"
#include "support/library_test.h"

namespace {

class ResidualStatistics : public library_testing::LibraryTest {};

TEST_F(ResidualStatistics, WeightedResidualsAreTheSquareRootWeightsTimesTheResiduals) {
    // A full 3 x 3 square-root weight matrix (column-major) with a zero that is not stored.
    const std::vector<double> w = {2.0, 0.5, 0.0, 0.5, 1.0, -0.25, 0.0, -0.25, 4.0};
    CDMATRIX sqrtwt;
    UTL_ARR2CDMATRIX_D(3, 3, w, sqrtwt);
    const std::vector<double> resid = {1.5, -2.0, 0.125};
    STA_INI_WTDRESID(3, resid, sqrtwt);
    ASSERT_EQ(STA.STA_WTDRES.size(), 3u);
    EXPECT_EQ(STA.STA_WTDRES[0], 2.0 * 1.5 + 0.5 * -2.0);
    EXPECT_EQ(STA.STA_WTDRES[1], 0.5 * 1.5 + 1.0 * -2.0 + -0.25 * 0.125);
    EXPECT_EQ(STA.STA_WTDRES[2], -0.25 * -2.0 + 4.0 * 0.125);

    // A second call replaces them; the diagonal form gives the products one by one.
    CDMATRIX diagonal;
    const std::vector<double> d = {3.0, 0.0};
    UTL_VEC2CDMATRIX_D(2, d, diagonal);
    STA_INI_WTDRESID(2, std::vector<double>{-1.0, 7.0}, diagonal);
    EXPECT_EQ(STA.STA_WTDRES, (std::vector<double>{-3.0, 0.0}));

    STA_CLN();
    EXPECT_TRUE(STA.STA_WTDRES.empty());
    EXPECT_FALSE(STA.wtdres_allocated);
    STA_CLN();  // nothing to release
    EXPECT_EQ(screen, "");
}

TEST_F(ResidualStatistics, NoResidualsForANegativeCount) {
    CDMATRIX empty;
    UTL_CONSTRUCTCDMATRIX(1, 0, 0, empty);
    STA_INI_WTDRESID(-4, {}, empty);
    EXPECT_TRUE(STA.wtdres_allocated);
    EXPECT_TRUE(STA.STA_WTDRES.empty());
}

TEST_F(ResidualStatistics, AWeightMatrixOfAnotherSizeIsAProgrammingError) {
    CDMATRIX diagonal;
    UTL_VEC2CDMATRIX_D(2, std::vector<double>{1.0, 1.0}, diagonal);
    EXPECT_EQ(stop_status([&] { STA_INI_WTDRESID(3, std::vector<double>{1.0, 2.0, 3.0}, diagonal); }),
              rt::EXIT_ERROR);
    EXPECT_NE(screen.find("STA_INI_WTDRESID"), std::string::npos) << screen;
    EXPECT_NE(screen.find("WTSQRT 2 rows; N is 3"), std::string::npos) << screen;
}

}  // namespace
