/*
 * Tests the writers and readers of sensitivity files on one small, fixed regression. The fixture
 * holds four observations, one prior item and two estimated columns, and its write helper passes
 * them to UTLQARMO_DX_WRITE_SENS. The tests then compare the written files with golden texts, or
 * parse them back to check leverages, composite scaled sensitivities, group counts and scaled
 * values. SetUp must run first, because it sets the dependent groups and the prior plot symbol
 * that the writer uses. The prediction tests write a _spu table with the labelled-table writer and
 * read it back with UTLQARMO_DX_READ_SPU, and each fault case must stop with status 1 and a
 * message on the screen.
 */
#include "hostexchange/host_sensitivity_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "hostexchange/host_files_testing.h"
#include "hostexchange/labelled_tables.h"
#include "matrices/cdm_build.h"
#include "matrices/dx_registry.h"
#include "modeldata/dep/group_fixture.h"
#include "modeldata/pri/prior.h"
#include "modeldata/sen/sensitivity_files.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "support/library_test.h"
#include "support/work_dir.h"
#include "utilities/run_services.h"

namespace host_sensitivity_files_test {

using namespace host_files_testing;

using rt::testing::read_file;

// Builds an n by n matrix from values given in column-major order; the matrix is initialised with
// TYP_INIT_CDMATRIX before UTL_ARR2CDMATRIX_D fills it.
CDMATRIX matrix(int n, const std::vector<double>& column_major) {
    CDMATRIX m;
    TYP_INIT_CDMATRIX(m);
    UTL_ARR2CDMATRIX_D(n, n, column_major, m);
    return m;
}

CDMATRIX diagonal(const std::vector<double>& d) {
    const int n = static_cast<int>(d.size());
    std::vector<double> full(d.size() * d.size(), 0.0);
    // In column-major storage the element (i, i) sits at i * (n + 1); for n = 4 and i = 2 that is
    // index 10.
    for (std::size_t i = 0; i < d.size(); ++i) full[i * (d.size() + 1)] = d[i];
    return matrix(n, full);
}

// The leverages of an _so file (column 3 of each record after the header).
std::vector<double> leverages(const std::string& so) {
    std::istringstream in(so);
    std::string line, name;
    // The first record is the header and holds no leverage.
    std::getline(in, line);
    std::vector<double> h;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        int plot = 0;
        double value = 0;
        // Each record is read as label, plot symbol, leverage; value starts at 0, so a record
        // whose third field does not read as a number adds 0.
        row >> name >> plot >> value;
        h.push_back(value);
    }
    return h;
}

// Four observations in groups GA (plot 3) and GB (plot 7), one prior item (plot 9); columns
// KC (log-transformed, 4.0) and KA (2.0); square-root weights 1, 2, 1, 2 and 4 for the prior
// item; observation 4 takes no part in the summaries.
class HostSensitivityFiles : public HostFilesTest {
protected:
    void SetUp() override {
        HostFilesTest::SetUp();
        // Groups GA and GB get plot symbols 3 and 7, observations 1 and 2 fall in GA and 3 and 4
        // in GB, so the observation plot symbols read back are 3, 3, 7, 7.
        library_testing::set_dependent_groups({{"GA", 3}, {"GB", 7}}, {"GA", "GA", "GB", "GB"},
                                              {"GA", "GA", "GB", "GB"});
        // The prior item gets plot symbol 9.
        PRIOR.PRI_PLOTSYMBOL = {9};
    }

    void write(int mpr, const std::vector<int>& iuse, int ncovmat = 0) {
        // The counts 4, 2 and 3 match the four observations, the two entries of iptr and the three
        // names in parnam; with mpr 1 the _so file gets a fifth, prior record, and with mpr 0 it
        // has four.
        UTLQARMO_DX_WRITE_SENS(kListing, mpr, ncovmat, 4, 2, 3, ln, obs, iuse, "fn", iptr, parnam, pri, pval, wt,
                               sqrtwt, wtpri, sqrtwtpri, senspri, sens);
    }

    const std::vector<rt::FixedText> parnam = texts(12, {"KA", "KB", "KC"});
    const std::vector<double> pval = {2.0, 5.0, 4.0};
    // Only the third parameter, KC, is log-transformed, so only its scaled values leave out the
    // parameter value.
    const std::vector<int> ln = {0, 0, 1};
    // Column 1 is parameter 3 (KC) and column 2 is parameter 1 (KA).
    const std::vector<int> iptr = {3, 1};
    const std::vector<rt::FixedText> obs = texts(20, {"obs_1", "obs_2", "obs_3", "a_twenty_char_name_4"});
    const std::vector<rt::FixedText> pri = texts(20, {"prior_kc"});
    // Four rows of two, stored row by row: each observation's KC sensitivity, then its KA
    // sensitivity; obs_2, for example, has KC 0 and KA 1.
    std::vector<double> sens = {3.0, 0.0, 0.0, 1.0, 0.0, -1.5, 0.5, 0.0};
    // Sensitivities of the prior item, KC first.
    const std::vector<double> senspri = {1.0, 0.0};
    // Each weight is the square of its square-root weight; all are diagonal here, and tests may
    // replace them with full matrices.
    CDMATRIX wt = diagonal({1, 4, 1, 4}), sqrtwt = diagonal({1, 2, 1, 2});
    CDMATRIX wtpri = diagonal({16}), sqrtwtpri = diagonal({4});
};

TEST_F(HostSensitivityFiles, EveryFileOfARegression) {
    // The -1 for observation 4 keeps it out of the summaries; the golden texts hold every expected
    // file.
    write(1, {0, 1, 0, -1});
    EXPECT_EQ(read_file("fn._su"), golden("su"));
    EXPECT_EQ(read_file("fn._sd"), golden("sd"));
    EXPECT_EQ(read_file("fn._so"), golden("so"));
    EXPECT_EQ(read_file("fn._sc"), golden("sc"));
    EXPECT_EQ(read_file("fn._scgrp"), golden("scgrp"));
    EXPECT_EQ(read_file("fn._s1"), golden("s1"));
    // A regular run writes nothing to the listing.
    EXPECT_EQ(listing(), "");
    // Each file's unit is released after writing, so none of the six extensions is left with a
    // unit.
    for (const char* ext : {"_su", "_sd", "_so", "_sc", "_scgrp", "_s1"}) EXPECT_EQ(UTL_DX_GETUNIT(ext), 0) << ext;
}

TEST_F(HostSensitivityFiles, LeveragesAddUpToTheNumberOfParameters) {
    // Correlated weights and rows that mix the parameters.
    sens = {3.0, 0.5, -1.0, 1.0, 0.25, -1.5, 0.5, 2.0};
    // A symmetric matrix used as the square-root weight; the loop below squares it into wt, so
    // sqrtwt times sqrtwt equals wt.
    const std::vector<double> root = {2, 0.5, 0, 0, 0.5, 3, 0.25, 0, 0, 0.25, 1, 0, 0, 0, 0, 4};
    std::vector<double> w(16, 0.0);
    // Column-major product: w(i, k) is the sum over m of root(i, m) * root(m, k).
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            for (int m = 0; m < 4; ++m) w[i + 4 * k] += root[i + 4 * m] * root[m + 4 * k];
    wt = matrix(4, w);
    sqrtwt = matrix(4, root);
    // ncovmat 1 sends the writer down the correlated-weight path, the same one the test of
    // diagonal correlated weights takes.
    write(1, {0, 0, 0, 0}, 1);
    const std::vector<double> h = leverages(read_file("fn._so"));
    // Four observation records and one prior record.
    ASSERT_EQ(h.size(), 5u);
    double sum = 0;
    for (const double x : h) sum += x;
    // The leverages are the diagonal of a projection onto the two estimated columns, so with full
    // rank they add up to 2 whatever the weights.
    EXPECT_NEAR(sum, 2.0, 1e-12);
}

TEST_F(HostSensitivityFiles, WithoutPriorNoRowEndsInNotApplicable) {
    write(0, {0, 0, 0, 0});
    const std::string so = read_file("fn._so");
    EXPECT_EQ(so.find("N/A"), std::string::npos);
    const std::vector<double> h = leverages(so);
    ASSERT_EQ(h.size(), 4u);
    // Without the prior row the weighted hat matrix still projects onto two columns, so the four
    // leverages still add up to 2.
    EXPECT_NEAR(h[0] + h[1] + h[2] + h[3], 2.0, 1e-14);
    EXPECT_DOUBLE_EQ(h[0], 9.0 / 10.0);  // X'wX is diag(9 + 1, 4 + 2.25)
}

TEST_F(HostSensitivityFiles, OneGroupWritesNoScgrp) {
    // Every observation is in GA, so there is a single group.
    library_testing::set_dependent_groups({{"GA", 3}}, {"GA", "GA", "GA", "GA"}, {"GA", "GA", "GA", "GA"});
    write(1, {0, 0, 0, 0});
    // A single group gives no group summary file, while _sc is still written.
    EXPECT_FALSE(std::filesystem::exists("fn._scgrp"));
    EXPECT_TRUE(std::filesystem::exists("fn._sc"));
}

TEST_F(HostSensitivityFiles, ObservationLeftOutStillCountsInTheDivisor) {
    // Observation 2 holds the largest KA value; left out, KA's largest is obs_3 and its CSS
    // is sqrt(9 / 4), not sqrt(9 / 3).
    write(1, {0, -1, 0, 0});
    std::istringstream sc(read_file("fn._sc"));
    std::string line;
    // Two records are passed over, so line then holds the third record, KA's.
    std::getline(sc, line);
    std::getline(sc, line);
    std::getline(sc, line);
    std::istringstream row(line);
    std::string name, obs1, obs2;
    double css = 0, largest = 0, second = 0;
    // Trace: KA's scaled values are root weight * sens * 2 = 0, 4, -3, 0; with obs_2 out the sum
    // of squares is 9 over the divisor 4, so CSS is 1.5 and the largest in size is -3 at obs_3.
    row >> name >> css >> largest >> obs1 >> second >> obs2;
    EXPECT_EQ(name, "KA");
    EXPECT_DOUBLE_EQ(css, 1.5);
    EXPECT_EQ(largest, -3.0);
    EXPECT_EQ(obs1, "obs_3");
    EXPECT_EQ(obs2, "not-applicable");
    // GA holds obs_1 and obs_2; with obs_2 left out its count is 1.
    EXPECT_NE(read_file("fn._scgrp").find("\"GROUP NAME\" GA            \"NUMBER IN GROUP\"          1"),
              std::string::npos);
}

TEST_F(HostSensitivityFiles, ScaledSensitivitiesOfLogTransformedParametersLeaveOutTheValue) {
    write(1, {0, 0, 0, 0});
    std::vector<rt::FixedText> rows(4, rt::FixedText(20)), cols(2, rt::FixedText(12));
    std::vector<int> plot(4);
    std::vector<double> sd(8), s1(8), su(8);
    // _su holds the unscaled sensitivities, which come back exactly as given.
    SEN_UEV_DX_READ_SU(4, 2, rows, "fn", cols, plot, su);
    EXPECT_EQ(su, sens);
    EXPECT_EQ(plot, (std::vector<int>{3, 3, 7, 7}));
    // The reader opens fn._su, so each of the other files is renamed to that name before it is
    // read.
    std::rename("fn._sd", "fn._su");
    SEN_UEV_DX_READ_SU(4, 2, rows, "fn", cols, plot, sd);
    std::rename("fn._s1", "fn._su");
    SEN_UEV_DX_READ_SU(4, 2, rows, "fn", cols, plot, s1);
    const std::vector<double> root_w = {1, 2, 1, 2};
    // Worked for obs_2 (root weight 2, KC 0, KA 1): _sd holds 0 and 4, and _s1 holds 0 and 0.02,
    // since _s1 takes value over 100 for KC too, log-transformed or not.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sd[2 * i], root_w[i] * sens[2 * i]);                // KC, log-transformed
        EXPECT_EQ(sd[2 * i + 1], root_w[i] * sens[2 * i + 1] * 2.0);  // KA times its value
        EXPECT_EQ(s1[2 * i], sens[2 * i] * 4.0 / 100.0);
        EXPECT_EQ(s1[2 * i + 1], sens[2 * i + 1] * 2.0 / 100.0);
    }
}

TEST_F(HostSensitivityFiles, CorrelatedWeightsThatAreDiagonalGiveTheSameFiles) {
    // With ncovmat 1 and the fixture's diagonal matrices, _sd and _so must match the golden files
    // of the diagonal path.
    write(1, {0, 1, 0, -1}, 1);
    EXPECT_EQ(read_file("fn._sd"), golden("sd"));
    EXPECT_EQ(read_file("fn._so"), golden("so"));
}

TEST_F(HostSensitivityFiles, SingularMatrixGivesZeroLeveragesWithAWarning) {
    // Both columns the same: X'wX has a zero eigenvalue.
    sens = {1.0, 1.0, 2.0, 2.0, -1.0, -1.0, 0.5, 0.5};
    write(0, {0, 0, 0, 0});
    const std::vector<double> h = leverages(read_file("fn._so"));
    // The leverages are written as 0 and the run goes on.
    EXPECT_EQ(h, (std::vector<double>{0, 0, 0, 0}));
    const std::string text = listing();
    EXPECT_NE(text.find("Warning from UTLQARMO_INVERT"), std::string::npos);
    EXPECT_NE(text.find("the leverages could not be calculated"), std::string::npos);
}

// The 2012 edition reads no IUSE: observation 4 counts in the summaries whatever IUSE says,
// also when none is given. The observation columns start blank and the group records of
// _scgrp carry no count; the other files are those of the current edition.
class HostSensitivityFiles2012 : public HostSensitivityFiles, public ::testing::WithParamInterface<std::vector<int>> {};

TEST_P(HostSensitivityFiles2012, EveryObservationCountsAndTheColumnsStartBlank) {
    // The edition must be set before write for the 2012 layout to apply.
    library_edition = LibraryEdition::edition_2012;
    write(1, GetParam());
    EXPECT_EQ(read_file("fn._sc"), golden("sc_2012"));
    EXPECT_EQ(read_file("fn._scgrp"), golden("scgrp_2012"));
    EXPECT_EQ(read_file("fn._su"), golden("su"));
    EXPECT_EQ(read_file("fn._sd"), golden("sd"));
    EXPECT_EQ(read_file("fn._so"), golden("so"));
    EXPECT_EQ(read_file("fn._s1"), golden("s1"));
    EXPECT_EQ(listing(), "");
}

// Cases are named "None" for the empty IUSE and "OneNegative" for {0, 1, 0, -1}.
INSTANTIATE_TEST_SUITE_P(Iuse, HostSensitivityFiles2012,
                         ::testing::Values(std::vector<int>{0, 1, 0, -1}, std::vector<int>{}),
                         [](const auto& info) { return std::string(info.param.empty() ? "None" : "OneNegative"); });

TEST_F(HostSensitivityFiles, InitialSensitivitiesOfObservationsAndPrior) {
    // With mpr 1 the prior sensitivities go to a separate _init._supri file, and _init._su matches
    // the regression's _su.
    UTLQARMO_DX_WRITE_INIT_SU(1, 4, 2, 3, obs, "fn", iptr, parnam, pri, senspri, sens);
    EXPECT_EQ(read_file("fn._init._su"), golden("su"));
    EXPECT_EQ(read_file("fn._init._supri"), golden("init_supri"));
}

TEST_F(HostSensitivityFiles, InitialSensitivitiesWithoutPriorWriteOnlySu) {
    UTLQARMO_DX_WRITE_INIT_SU(0, 4, 2, 3, obs, "fn", iptr, parnam, pri, senspri, sens);
    // With mpr 0 the work directory holds only the observation file and the listing.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"fn._init._su", "listing.txt"}));
}

// ---- the prediction sensitivities

void write_spu(int nrow, int ncol) {
    // Writes a _spu table of nrow rows and ncol columns named C1 .. Cncol, with an index that
    // takes the names in order.
    std::vector<rt::FixedText> names, rows;
    std::vector<int> index, plot;
    std::vector<double> values;
    for (int j = 1; j <= ncol; ++j) {
        names.emplace_back(12, "C" + std::to_string(j));
        index.push_back(j);
    }
    for (int i = 1; i <= nrow; ++i) {
        rows.emplace_back(20, "pred_" + std::to_string(i));
        plot.push_back(i + 1);
        // Row i, column j holds i * 1000 + j * 0.25, for example 2000.75 at row 2, column 3, so
        // every value shows where it sits.
        for (int j = 1; j <= ncol; ++j) values.push_back(i * 1000.0 + j * 0.25);
    }
    // The table is written and its unit released again, so the reader must open the file itself.
    const int iu = UTL_DX_OPEN("fn", "_spu", "REPLACE", 300000);
    UTLQARMO_DX_WRITE_LPS_TABLE(iu, nrow, ncol, ncol, index, names, values, rows, plot);
    UTL_DX_CLOSE("_spu");
}

struct SpuCase {
    const char* name;
    // The file is written with ncol_file columns and nrow_file rows; the reader is asked for ncol
    // and nrow.
    int ncol_file, nrow_file, ncol, nrow;
};

class ReadSpu : public HostSensitivityFiles, public ::testing::WithParamInterface<SpuCase> {};

TEST_P(ReadSpu, RoundTripWithTheLabelledTableWriter) {
    const SpuCase& c = GetParam();
    write_spu(c.nrow_file, c.ncol_file);
    std::vector<rt::FixedText> rows(static_cast<std::size_t>(c.nrow), rt::FixedText(20)),
        cols(static_cast<std::size_t>(c.ncol), rt::FixedText(12));
    std::vector<int> plot(static_cast<std::size_t>(c.nrow));
    std::vector<double> values(static_cast<std::size_t>(c.nrow * c.ncol));
    // The reader opens fn._spu by base name and extension.
    UTLQARMO_DX_READ_SPU("fn", c.ncol, c.nrow, rows, cols, plot, values);
    for (int i = 1; i <= c.nrow; ++i) {
        EXPECT_EQ(rows[i - 1].trimmed(), "pred_" + std::to_string(i));
        EXPECT_EQ(plot[i - 1], i + 1);
        // Values come back row by row, ncol to a row; in FewerThanTheFile they are the first two
        // columns of the first two rows of a larger file.
        for (int j = 1; j <= c.ncol; ++j) ASSERT_EQ(values[(i - 1) * c.ncol + j - 1], i * 1000.0 + j * 0.25);
    }
    for (int j = 1; j <= c.ncol; ++j) EXPECT_EQ(cols[j - 1].trimmed(), "C" + std::to_string(j));
    // The reader releases the _spu unit.
    EXPECT_EQ(UTL_DX_GETUNIT("_spu"), 0);
}

// TwoBlocks has 501 columns, one more than a block of 500, so the file holds two blocks.
INSTANTIATE_TEST_SUITE_P(Tables, ReadSpu,
                         ::testing::Values(SpuCase{"Exact", 3, 2, 3, 2}, SpuCase{"FewerThanTheFile", 4, 3, 2, 2},
                                           SpuCase{"TwoBlocks", 501, 2, 501, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SpuFault {
    const char* name;
    const char* content;  // nullptr: no file
    int nrow;
    const char* message;
};

class ReadSpuFaults : public HostSensitivityFiles, public ::testing::WithParamInterface<SpuFault> {};

TEST_P(ReadSpuFaults, StopWithTheirMessage) {
    const SpuFault& f = GetParam();
    // Without content no file is written, so the reader finds none.
    if (f.content) rt::testing::write_file("fn._spu", f.content);
    std::vector<rt::FixedText> rows(2, rt::FixedText(20)), cols(2, rt::FixedText(12));
    std::vector<int> plot(2);
    std::vector<double> values(4);
    // Each case must stop with status 1.
    EXPECT_EQ(stop_status([&] { UTLQARMO_DX_READ_SPU("fn", 2, f.nrow, rows, cols, plot, values); }), 1);
    EXPECT_NE(screen.find(f.message), std::string::npos) << screen;
}

// NoRows asks for 0 rows; OddQuotes leaves the last header name unclosed; ShortFile has one data
// row where two are asked for; BadValue has x where record 2 needs a number; Missing has no file,
// and its message need only name it.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadSpuFaults,
    ::testing::Values(SpuFault{"NoRows", "", 0,
                               "Error encountered in UTLQARMO_DX_READ_SPU: NUMBER OF OBSERVATIONS AND PRIOR"},
                      SpuFault{"OddQuotes", " \"LABEL\" \"PLOT SYMBOL\" \"C1\" \"C2\n", 2,
                               "Programming error: UTLQARMO_DX_READ_SPU finds odd number of quotes in _sPu"},
                      SpuFault{"ShortFile", " \"LABEL\" \"PLOT SYMBOL\" \"C1\" \"C2\"\n p1 1 1.0 2.0\n", 2,
                               "Error encountered in UTLQARMO_DX_READ_SPU: Premature end of _spu file"},
                      SpuFault{"BadValue", " \"LABEL\" \"PLOT SYMBOL\" \"C1\" \"C2\"\n p1 1 1.0 x\n p2 1 1.0 2.0\n", 2,
                               "UNEXPECTED CONTENT in record 2 of fn._spu"},
                      SpuFault{"Missing", nullptr, 2, "fn._spu"}),
    [](const auto& info) { return std::string(info.param.name); });

// A line longer than a unit reads is told, naming the file and the line, before the reader's
// message.
TEST_F(HostSensitivityFiles, SpuLineLongerThanAUnitReadsIsTold) {
    rt::testing::write_file("fn._spu",
                            library_testing::with_line_past_the_longest_record(
                                " \"LABEL\" \"PLOT SYMBOL\" \"C1\" \"C2\"\n p1 1 1.0 2.0\n p2 1 1.0 2.0\n", 3));
    std::vector<rt::FixedText> rows(2, rt::FixedText(20)), cols(2, rt::FixedText(12));
    std::vector<int> plot(2);
    std::vector<double> values(4);
    EXPECT_EQ(stop_status([&] { UTLQARMO_DX_READ_SPU("fn", 2, 2, rows, cols, plot, values); }), 1);
    // The screen holds exactly the too-long notice followed by the reader's own message, in that
    // order.
    EXPECT_EQ(screen, library_testing::record_too_long_message(3, "fn._spu", "UTLQARMO_DX_READ_SPU") +
                          " Error in UTLQARMO_DX_READ_SPU: cannot read fn._spu\n");
}

}  // namespace host_sensitivity_files_test
