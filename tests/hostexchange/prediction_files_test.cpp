/*
 * Covers the prediction-file writer UTLQARMO_DX_WRITE_PREDS and the reader UTLQARMO_DX_READ_P.
 * SetUp fills the DEP and PRIOR modules with groups, predictions and prior items, and writes the
 * input files the writer reads: in._dm, in._mv and in._pc. The write helper then produces
 * out._dmp, out._p, out._pv and a group summary on the listing unit. It also produces the _sp
 * sensitivity tables when the flags ask for them and _pc can be read, and four prior files when a
 * prior item serves the predictions. Tests compare these outputs with named sections of a data
 * file or read them back with the matching readers.
 */
#include "hostexchange/prediction_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostexchange/dm_file.h"
#include "hostexchange/fixed_texts.h"
#include "matrices/cdm_build.h"
#include "matrices/dx_matrices.h"
#include "matrices/dx_registry.h"
#include "modeldata/dep/dependents.h"
#include "modeldata/pri/prior.h"
#include "modeldata/sen/sensitivity_files.h"
#include "runtime/units.h"
#include "support/library_test.h"
#include "support/work_dir.h"
#include "utilities/messages.h"
#include "utilities/run_services.h"

namespace prediction_files_test {

using rt::testing::read_file;
using rt::testing::write_file;

std::string section(const std::string& name) {
    // Parsed once and kept for the run; at throws for an unknown section.
    static const auto sections =
        library_testing::read_sections(std::string(SUITE_TEST_DATA) + "/hostexchange/prediction_files.txt");
    return sections.at(name);
}

using host_testing::texts;

CDMATRIX diagonal(const std::vector<double>& d) {
    CDMATRIX m;
    // Tests use these matrices as weights whose given values reappear on the diagonal; for
    // example, the third prior weight 25.0 is read back as entry (1, 1) of _wtprip.
    UTL_VEC2CDMATRIX_D(static_cast<int>(d.size()), d, m);
    return m;
}

// Unit number of the listing opened in SetUp and passed to the writers and readers.
constexpr int kListing = 30;
// The five sensitivity tables, which the tests expect to appear or be absent together.
const char* const kSpTables[] = {"_spu", "_spsr", "_sppr", "_spsp", "_sppp"};
// The prior files that exist only when a prior item serves the predictions.
const char* const kPriorFiles[] = {"out._prp", "out._suprip", "out._wtprip", "out._mvp"};

// Four predictions in two used groups ("heads" with reference values 10 and -4, "flows" with
// both reference values 0), an unused group and a used group without predictions; three
// parameters for predictive evaluation: K1 (native) and LOGK2 (log-transformed), estimated,
// and PRIPRED1 for the third prior item, which serves the predictions.
class PredictionFiles : public library_testing::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(library_testing::open_listing(kListing), 0);
        const std::vector<std::string> groups = {"heads", "flows", "spare", "empty"};
        DEP.DEP_NGRP = DEP.DEP_NPREDGRP = 4;
        for (const std::string& g : groups) DEP.DEP_GRPNAME.emplace_back(DEP_GROUP_LENGTH, g);
        DEP.DEP_GRPPLOT = {3, 5, 9, 2};
        // "spare" is unused, while "empty" is used but has no predictions.
        DEP.DEP_GRPUSE = {true, true, false, true};
        DEP.DEP_NUSED = DEP.DEP_NPREDUSED = 4;
        // The group of each prediction; together with DEP_GRPPLOT this gives plot symbols 3, 3, 5,
        // 5.
        for (const char* g : {"heads", "heads", "flows", "flows"}) DEP.DEP_USEDGRP.emplace_back(DEP_GROUP_LENGTH, g);
        DEP.DEP_DEPVALUE = {10.0, -4.0, 0.0, 0.0};

        PRIOR.PRI_PRIORNAME = texts(PRI_NAME_LENGTH, {"pri_k1", "pri_logk2", "pri_pred"});
        PRIOR.PRI_EQUATION = texts(PRI_EQUATION_LENGTH, {"K1", "LOGK2", "PRIPRED1"});
        PRIOR.PRI_PRIORVALUE = {1.4, 2.9, 0.75};
        // Only the second prior item is log-transformed.
        PRIOR.PRI_ISLOG = {0, 1, 0};
        PRIOR.PRI_PLOTSYMBOL = {1, 2, 7};

        STA_UEV_DX_WRITE_DM(1.0, 2.0, 3.0, 4.0, 1, 5, 6.0, 7.0, 8.0, "m", "kg", "model", "days", 3, 12, 2, 2, 4, 12,
                            "in", 0.9, 0.8, 1.5);
        // Variance matrix of K1 and LOGK2 under root "in", written so the writer finds it.
        UTL_DX_WRITE_MCMV("_mv", 2, 0, std::vector<int>{1, 2}, "in", parname,
                          std::vector<double>{0.04, 0.01, 0.01, 0.09});
        // The two-row _pc table with six columns; a table with only five columns makes the writer
        // fail.
        write_file("in._pc", kPc);
    }
    std::string listing() { return library_testing::listing_text(kListing); }

    int write(int mpr, int flagsens, int flagsp) {
        int ifail = -1;
        // Prior items beyond the two estimated parameters: mpr 3 gives nppri 1 and nppe 3, and mpr
        // 2 gives 0 and 2.
        const int nppri = mpr - 2;
        const int nppe = 2 + nppri;
        // Parameters 1, 2 and 4 of parname (K1, LOGK2, PRIPRED1) take part; FIXED does not.
        const std::vector<int> index = {1, 2, 4};
        UTLQARMO_DX_WRITE_PREDS(ifail, kListing, mpr, 2, 4, nppe, nppri, 4, flagsens, index, ln, pred, priname, priwt,
                                prisqrtwt, b, predname, "in", "out", parname, predwt, senspri, senspred(nppe), flagsp);
        // 0 on success, and 1 when the _sp tables could not be written.
        return ifail;
    }
    std::vector<double> senspred(int nppe) const {
        std::vector<double> s;
        // Flattens the first nppe columns of kSens row by row, one row per prediction; nppe 2
        // gives 0.5, -1.25, 3.0, 0.0 and so on.
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < nppe; ++c) s.push_back(kSens[i][c]);
        return s;
    }

    static constexpr const char* kPc =
        " \"PARAMETER\" \"VALUE\" \"LOWER\" \"UPPER\" \"LOG\" \"MORE\"\n"
        " K1            1.5   1.2  1.8   0   99.0\n"
        " LOGK2        20.0  15.0 25.0   1   99.0\n";
    static constexpr double kSens[4][3] = {
        {0.5, -1.25, 2.0}, {3.0, 0.0, -0.75}, {1.0e-3, 4.0, 0.125}, {-2.0, 0.5, 1.0}};

    rt::testing::WorkDir dir;
    const std::vector<rt::FixedText> parname = texts(12, {"K1", "LOGK2", "FIXED", "PRIPRED1"});
    const std::vector<int> ln = {0, 1, 0, 0};
    const std::vector<double> b = {1.5, 20.0, 3.0, 0.7};
    const std::vector<double> pred = {11.5, -3.0, 0.0, 2.5};
    const std::vector<rt::FixedText> predname = texts(20, {"head_a", "head_b", "flow_c", "flow_d"});
    const std::vector<rt::FixedText> priname = texts(20, {"pri_k1", "pri_logk2", "pri_pred"});
    const CDMATRIX priwt = diagonal({4.0, 9.0, 25.0});
    const CDMATRIX prisqrtwt = diagonal({2.0, 3.0, 5.0});
    const CDMATRIX predwt = diagonal({4.0, 0.25, 1.0, 16.0});
    // Three rows of three values; the last three, 0.25, -0.5 and 1.0, are the ones read back from
    // _suprip for pri_pred.
    const std::vector<double> senspri = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.25, -0.5, 1.0};
};

TEST_F(PredictionFiles, EveryFileAndTheGroupSummary) {
    EXPECT_EQ(write(3, 1, 1), 0);
    EXPECT_EQ(read_file("out._dmp"), section("dmp"));
    EXPECT_EQ(read_file("out._p"), section("p"));
    EXPECT_EQ(read_file("out._pv"), section("pv"));
    EXPECT_EQ(listing(), section("summary"));
    // Drops the underscore of each extension to name its section.
    for (const char* ext : kSpTables) EXPECT_EQ(read_file(std::string("out.") + ext), section(ext + 1)) << ext;
    EXPECT_EQ(screen, "");
    // After the write, no unit may remain registered for any of these files.
    for (const char* ext : {"_dmp", "_p", "_pv", "_pc", "_mv", "_suprip", "_spu", "_sppp"})
        EXPECT_EQ(UTL_DX_GETUNIT(ext), 0) << ext;
}

TEST_F(PredictionFiles, PriorInformationForPredictionsReadsBack) {
    ASSERT_EQ(write(3, 1, 1), 0);
    std::vector<int> plot(1);
    std::vector<rt::FixedText> equation = texts(PRI_EQUATION_LENGTH, {""}), name = texts(20, {""});
    std::vector<double> value(1);
    // The single prior item written for predictions is the third one, with its plot symbol 7 and
    // value 0.75.
    PRI_UEV_DX_READ_PRP(1, "out", plot, equation, name, value);
    EXPECT_EQ(name[0].trimmed(), "pri_pred");
    EXPECT_EQ(plot[0], 7);
    EXPECT_EQ(value[0], 0.75);

    std::vector<rt::FixedText> obs = texts(20, {""}), par = texts(12, {"", "", ""});
    std::vector<double> sens(3);
    SEN_UEV_DX_READ_SU(1, 3, obs, "out", par, plot, sens, "_suprip");
    EXPECT_EQ(obs[0].trimmed(), "pri_pred");
    EXPECT_EQ(par[2].trimmed(), "PRIPRED1");
    EXPECT_EQ(plot[0], 7);
    EXPECT_EQ(sens, (std::vector<double>{0.25, -0.5, 1.0}));

    CDMATRIX wt, sqrtwt;
    UTL_DX_READ_WT(kListing, "out", "_wtprip", wt, sqrtwt);
    EXPECT_EQ(wt.NR, 1);
    EXPECT_EQ(UTL_GETVAL_CDM(wt, 1, 1), 25.0);
    EXPECT_EQ(UTL_GETVAL_CDM(sqrtwt, 1, 1), 5.0);

    std::vector<double> v(1);
    // Only one variance is read, the one for PRIPRED1, and it must equal 0.04.
    UTL_DX_READ_MCMV("_mvp", 1, "out", par, v);
    EXPECT_EQ(par[0].trimmed(), "PRIPRED1");
    EXPECT_DOUBLE_EQ(v[0], 0.04);
}

TEST_F(PredictionFiles, NoPriorFilesWithoutPriorForPredictions) {
    EXPECT_EQ(write(2, 1, 0), 0);
    for (const char* file : kPriorFiles) EXPECT_FALSE(rt::file_exists(file)) << file;
    EXPECT_EQ(read_file("out._p"), section("p"));
    // The evaluation count in _dmp becomes 2 when there is no prior item for predictions.
    EXPECT_NE(read_file("out._dmp").find("EVALUATION = \"         2"), std::string::npos);
}

TEST_F(PredictionFiles, ShortParameterSummaryGivesNoSensitivityTables) {
    write_file("in._pc", " \"PARAMETER\" \"VALUE\" \"LOWER\" \"UPPER\" \"LOG\"\n K1 1.5 1.2 1.8 0\n");
    // A _pc without the sixth column makes the writer return 1 and leave a message in MSGBUFFER,
    // while _p, _pv and the summary are still written as usual.
    EXPECT_EQ(write(3, 1, 1), 1);
    EXPECT_EQ(MSGBUFFER.trimmed(), " Error in UTLQARMO_DX_WRITE_PREDS reading  _pc; could not write _sp files");
    for (const char* ext : kSpTables) EXPECT_FALSE(rt::file_exists(std::string("out.") + ext)) << ext;
    EXPECT_EQ(read_file("out._p"), section("p"));
    EXPECT_EQ(read_file("out._pv"), section("pv"));
    EXPECT_EQ(listing(), section("summary"));
    EXPECT_EQ(UTL_DX_GETUNIT("_pc"), 0);
    EXPECT_EQ(screen, "");
}

TEST_F(PredictionFiles, FlagsLeaveOutTheSensitivityPart) {
    std::filesystem::remove("in._pc");
    EXPECT_EQ(write(3, 0, 1), 0);  // without bit 0 of FLAGSENS, _pc is not read
    for (const char* ext : kSpTables) EXPECT_FALSE(rt::file_exists(std::string("out.") + ext)) << ext;
    write_file("in._pc", kPc);
    EXPECT_EQ(write(3, 1, 2), 0);  // bit 0 of FLAGSP clear
    for (const char* ext : kSpTables) EXPECT_FALSE(rt::file_exists(std::string("out.") + ext)) << ext;
}

TEST_F(PredictionFiles, ReadBackWithVariances) {
    ASSERT_EQ(write(3, 0, 0), 0);
    std::vector<rt::FixedText> group = texts(12, {"", "", "", ""}), name = texts(20, {"", "", "", ""});
    std::vector<double> value(4), variance(4);
    std::vector<int> plot(4);
    // Flag 1 asks for variances. Here each equals the reciprocal of the matching predwt value: 1/4
    // = 0.25, 1/0.25 = 4, 1/1 = 1 and 1/16 = 0.0625.
    UTLQARMO_DX_READ_P(kListing, "out", 4, 1, group, name, value, variance, plot);
    EXPECT_EQ(value, pred);
    EXPECT_EQ(variance, (std::vector<double>{0.25, 4.0, 1.0, 0.0625}));
    EXPECT_EQ(plot, (std::vector<int>{3, 3, 5, 5}));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(name[i].view(), predname[i].view());
    EXPECT_EQ(group[3].trimmed(), "flows");
    EXPECT_EQ(UTL_DX_GETUNIT("_p"), 0);
    EXPECT_EQ(UTL_DX_GETUNIT("_pv"), 0);
}

TEST_F(PredictionFiles, ReadingNamesThatDoNotMatchStops) {
    ASSERT_EQ(write(3, 0, 0), 0);
    std::string pv = read_file("out._pv");
    // Changes a name in _pv only, so _p and _pv disagree at row 3.
    pv.replace(pv.find("flow_c"), 6, "flow_x");
    write_file("out._pv", pv);
    std::vector<rt::FixedText> group = texts(12, {"", "", "", ""}), name = texts(20, {"", "", "", ""});
    std::vector<double> value(4), variance(4);
    std::vector<int> plot(4);
    EXPECT_EQ(stop_status([&] { UTLQARMO_DX_READ_P(kListing, "out", 4, 1, group, name, value, variance, plot); }), 1);
    const std::string messages =
        "\n Error:  Names or Plotsymbols do not match in _p and _pv files\n\n"
        "\n Rerun codes that generated prediction information\n\n";
    const std::string text = listing();
    // The messages end the listing and begin the screen, and the screen then names the row that
    // differed.
    EXPECT_EQ(text.substr(text.size() - messages.size()), messages);
    EXPECT_EQ(screen.substr(0, messages.size()), messages);
    EXPECT_NE(screen.find("Row 3 of out._p and out._pv"), std::string::npos) << screen;
}

// The deviational and relative tables of a summary: from the start of the second table to the
// start of the fourth.
std::string middle_tables(const std::string& summary) {
    const std::string start = "\n\n\n ------------------";
    std::vector<std::size_t> at;
    // Each marker starts with three newlines; p + 1 keeps two of them with the table that follows.
    for (std::size_t p = summary.find(start); p != std::string::npos; p = summary.find(start, p + 1))
        at.push_back(p + 1);
    // Any count of markers other than four gives an empty string, so a changed table layout fails
    // the comparison.
    return at.size() == 4 ? summary.substr(at[1], at[3] - at[1]) : "";
}

// The 2012 edition writes the "cannot be calculated" line of the deviational and relative
// tables for unused groups too ("spare" in both, "flows", whose reference values are all 0,
// in the relative one); the other tables are those of the current edition.
TEST_F(PredictionFiles, TheEdition2012MarksUnusedGroupsWithoutStatistics) {
    // "flows" is made unused as well; with mpr 2 there is no prior item for predictions.
    DEP.DEP_GRPUSE = {true, false, false, true};
    ASSERT_EQ(write(2, 0, 0), 0);
    const std::string current = listing();
    library_edition = LibraryEdition::edition_2012;
    ASSERT_EQ(write(2, 0, 0), 0);
    // The listing unit accumulates, so the 2012 run's text is whatever follows the first run's
    // text.
    const std::string older = listing().substr(current.size());
    EXPECT_EQ(middle_tables(older), section("summary_2012_tables"));
    EXPECT_EQ(middle_tables(current).find("spare"), std::string::npos);
    EXPECT_EQ(middle_tables(current).find("flows"), std::string::npos);
    std::string rest = older;
    // Putting the current middle tables in place of the 2012 ones must yield the current text, so
    // the two editions differ only in those tables.
    rest.replace(rest.find(middle_tables(older)), middle_tables(older).size(), middle_tables(current));
    EXPECT_EQ(rest, current);
}

TEST_F(PredictionFiles, ReadingAMissingFileStops) {
    std::vector<rt::FixedText> group = texts(12, {""}), name = texts(20, {""});
    std::vector<double> value(1), variance(1);
    std::vector<int> plot(1);
    // A root with no files behind it stops with status 1.
    EXPECT_EQ(stop_status([&] { UTLQARMO_DX_READ_P(kListing, "none", 1, 0, group, name, value, variance, plot); }), 1);
    EXPECT_EQ(listing(), "\n ERROR: Cannot open file \"none._p\"\n");
    EXPECT_NE(screen.find("ERROR: Cannot open file \"none._p\""), std::string::npos);
}

}  // namespace prediction_files_test
