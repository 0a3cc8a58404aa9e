/*
 * Tests the writers and readers of parameter-set tables: linearity sets (_b1, _b1adv) and
 * prediction sets (_b3) formed from estimated parameters, their covariance and a critical value,
 * together with the block-wise table writer and its readers. Further tests cover the _cfsu row
 * reader, the parameter history files, two fixed-name table writers and the name sort. The fixture
 * opens listing unit 30, where warnings go, and offers unit 40 for tables that a test opens and
 * closes around a direct write or read. Of its five parameters three are estimated, picked by
 * index, and v is their 3 by 3 covariance in that order. Writers that cannot form an interval warn
 * in the listing and leave a file empty or unwritten; readers that meet a bad file stop with
 * status 1 and a message on the screen.
 */
#include "hostexchange/parameter_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "hostexchange/fixed_texts.h"
#include "matrices/distributions.h"
#include "matrices/dx_registry.h"
#include "runtime/units.h"
#include "support/library_test.h"
#include "support/work_dir.h"
#include "utilities/messages.h"

namespace parameter_sets_test {

using rt::testing::read_file;
using rt::testing::write_file;

std::string section(const std::string& name) {
    static const auto sections =
        library_testing::read_sections(std::string(SUITE_TEST_DATA) + "/hostexchange/parameter_sets.txt");
    return sections.at(name);
}

// The screen with each message line break and the indent after it taken as one blank.
std::string unwrapped(const std::string& text) {
    // A line break, the blanks after it and the blanks before it become one blank, so "cannot be
    // \n   calculated" reads "cannot be calculated" and a message can be matched however it was
    // wrapped.
    std::string out;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] != '\n') {
            out += text[k];
            continue;
        }
        while (k + 1 < text.size() && text[k + 1] == ' ') ++k;
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += ' ';
    }
    return out;
}

using host_testing::texts;

constexpr int kListing = 30;
constexpr int kUnit = 40;

class ParameterSets : public library_testing::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(library_testing::open_listing(kListing), 0);
    }
    std::string listing() { return library_testing::listing_text(kListing); }
    void open_unit(const std::string& file, rt::OpenStatus status) {
        ASSERT_EQ(rt::open(kUnit, rt::named_file(file, status)), 0);
    }
    std::string close_unit(const std::string& file) {
        // The unit is closed first so that its records are on the file.
        rt::close(kUnit);
        return read_file(file);
    }

    void write_b1(double f, std::string_view ext, std::span<const double> v, int nobs = 10, int npri = 2) {
        // The 3 and 5 are the estimated and total parameter counts; a negative f has the writer
        // take the 95-percent value itself and write _b1 in place of ext, as the tests below show.
        UTLQARMO_DX_WRITE_B1(nobs, npri, 3, 5, f, v, kListing, index, ln, "fn", names, b, ext);
    }
    void write_b3(int mode, std::span<const double> z) {
        // Two predictions over the three estimated parameters, with one critical value and one
        // XVAR per prediction.
        UTLQARMO_DX_WRITE_B3(2, 3, 5, v, crit, "_b3", kListing, index, mode, ln, "fn", names, b, xvar, z);
    }

    rt::testing::WorkDir dir;
    // Three of five parameters estimated, two of them log-transformed (LOGK2 not estimated).
    const std::vector<rt::FixedText> names = texts(12, {"K1", "LOGK2", "S3", "FIXED4", "logC5"});
    const std::vector<double> b = {1.5, 20.0, 3.0, 0.004, 7.5};
    // The estimated parameters in order are 2 (LOGK2), 5 (logC5) and 1 (K1); this is also the
    // order of v's rows and columns.
    const std::vector<int> index = {2, 5, 1};
    // Parameters 2 and 5 are log-transformed, so K1 is the only native one among the estimated.
    const std::vector<int> ln = {0, 1, 0, 0, 1};
    // Symmetric 3 by 3; the variances V(i, i) sit at 4 * i: 0.04 for LOGK2, 0.09 for logC5, 0.0025
    // for K1.
    const std::vector<double> v = {0.04, 0.01, -0.002, 0.01, 0.09, 0.003, -0.002, 0.003, 0.0025};
    // Prediction 1 takes z[0..2] and prediction 2 takes z[3..5].
    const std::vector<double> z = {0.5, -1.25, 2.0, 0.0, 0.75, 1.0e-3};
    const std::vector<double> crit = {3.84, 2.5};
    const std::vector<double> xvar = {0.25, 0.0625};
};

TEST_F(ParameterSets, LinearitySetsWithGivenF) {
    write_b1(3.5, "_b1adv", v);
    EXPECT_EQ(read_file("fn._b1adv"), section("b1"));
    EXPECT_EQ(UTL_DX_GETUNIT("_b1adv"), 0);
    EXPECT_EQ(listing(), "");
    EXPECT_EQ(screen, "");
}

TEST_F(ParameterSets, LinearitySetsAtTheNinetyFivePercentF) {
    double f = 0.0;
    // 3 and 10 are the estimated parameters and the degrees of freedom NOBS + NPRI - NPE = 11 + 2
    // - 3 of the calls below.
    UTL_FDIST_CRIT(3, 10, f);
    write_b1(f, "_b1adv", v, 11, 2);
    // A negative f writes the 95-percent sets to _b1 and never creates the file that ext names.
    write_b1(-1.0, "_b1adv_unused", v, 11, 2);
    EXPECT_FALSE(rt::file_exists("fn._b1adv_unused"));
    const std::string text = read_file("fn._b1");
    EXPECT_EQ(text, read_file("fn._b1adv"));
    // A header and six set rows for the three estimated parameters; the read test below takes six
    // rows from such a file.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
}

TEST_F(ParameterSets, LogValueTooLargeLeavesTheFileEmpty) {
    std::vector<double> wide = v;
    wide[4] = 1000.0;  // the variance of logC5: its log moves beyond 88
    // _b1adv is still created but left empty, and the b1_box message goes to the listing.
    write_b1(3.5, "_b1adv", wide);
    EXPECT_TRUE(rt::file_exists("fn._b1adv"));
    EXPECT_EQ(read_file("fn._b1adv"), "");
    EXPECT_EQ(listing(), section("b1_box"));
}

TEST_F(ParameterSets, NoDegreesOfFreedomForTheNinetyFivePercentF) {
    // 1 observation + 2 prior items - 3 estimated parameters leaves 0 degrees of freedom.
    write_b1(-1.0, "_b1adv", v, 1, 2);
    EXPECT_EQ(read_file("fn._b1"), "");
    EXPECT_EQ(listing(),
              "\n WARNING: In UTLQARMO_DX_WRITE_B1, the 95-percent F value needs at least one \n"
              "   degree of freedom beyond the estimated parameters, but NOBS + NPRI - NPE \n"
              "   is 0. The _b1 file is left empty.\n\n");
    // The warning goes only to the listing; the message buffer stays blank.
    EXPECT_EQ(MSGBUFFER.trimmed(), "");
}

TEST_F(ParameterSets, SetFileThatCannotBeOpenedStops) {
    // A directory in place of fn._b1 makes the open fail.
    std::filesystem::create_directory("fn._b1");
    EXPECT_EQ(stop_status([&] { write_b1(-1.0, "", v); }), 1);
    EXPECT_EQ(listing(), " WARNING: In UTLQARMO_DX_WRITE_B1, unable to open an output file\n");
    // The screen names both the file and the extension that could not be opened.
    EXPECT_NE(screen.find("Cannot open file fn._b1"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Cannot open _b1\n"), std::string::npos) << screen;
}

struct PredictionCase {
    int mode;
    const char* section;
};

class PredictionSets : public ParameterSets, public ::testing::WithParamInterface<PredictionCase> {};

TEST_P(PredictionSets, TwoRowsPerPrediction) {
    write_b3(GetParam().mode, z);
    EXPECT_EQ(read_file("fn._b3"), section(GetParam().section));
    EXPECT_EQ(listing(), "");
}

// MODE 2 adds the square root of XVAR to z'Vz; every other MODE uses z'Vz alone.
INSTANTIATE_TEST_SUITE_P(Modes, PredictionSets,
                         ::testing::Values(PredictionCase{1, "b3_mode1"}, PredictionCase{0, "b3_mode1"},
                                           PredictionCase{2, "b3_mode2"}));

TEST_F(ParameterSets, PredictionSetsBeyondTheExponentWriteNoFile) {
    std::vector<double> steep = z;
    // Prediction 2's sensitivity to logC5 becomes 1e5, and with its critical value of 1e12 below,
    // its limits pass the exponent limit, so no _b3 file is written.
    steep[4] = 1.0e5;
    UTLQARMO_DX_WRITE_B3(2, 3, 5, v, std::vector<double>{3.84, 1.0e12}, "_b3", kListing, index, 1, ln, "fn", names, b,
                         xvar, steep);
    EXPECT_FALSE(rt::file_exists("fn._b3"));
    EXPECT_EQ(listing(), section("b3_box"));
}

// A variance that is zero, negative or not a number leaves no interval to take the sets from.
struct FailedInterval {
    const char* name;
    std::size_t i;  // the estimated parameter (from 0) whose variance V(i, i) is changed
    double variance;
    bool zero_row;  // its covariances set to 0 as well
    const char* parameter;
    const char* shown;  // the variance as the warning shows it
};

class FailedLinearityInterval : public ParameterSets, public ::testing::WithParamInterface<FailedInterval> {};

TEST_P(FailedLinearityInterval, WarnsNamingTheParameterAndLeavesTheFileEmpty) {
    const FailedInterval& c = GetParam();
    std::vector<double> bad = v;
    // In the zero cases, row i and column i of the symmetric copy are cleared together before the
    // variance is set.
    if (c.zero_row)
        for (std::size_t j = 0; j < 3; ++j) bad[3 * c.i + j] = bad[3 * j + c.i] = 0.0;
    // 4 * i is the diagonal entry (i, i) of a 3 by 3 array: i * 3 + i.
    bad[4 * c.i] = c.variance;
    write_b1(3.5, "_b1adv", bad);
    EXPECT_TRUE(rt::file_exists("fn._b1adv"));
    EXPECT_EQ(read_file("fn._b1adv"), "");
    // The listing names the parameter and its variance in E-format, then shows the same box as an
    // oversized log value.
    EXPECT_EQ(listing(), std::string("\n WARNING: In UTLQARMO_DX_WRITE_B1, the confidence interval of parameter ") +
                             c.parameter + "\n cannot be calculated (variance " + c.shown + ")\n" + section("b1_box"));
    EXPECT_EQ(screen, "");
}

// i = 0 is LOGK2, 1 is logC5 and 2 is K1, following index {2, 5, 1}; a NaN variance is shown as
// NaN.
INSTANTIATE_TEST_SUITE_P(
    Variances, FailedLinearityInterval,
    ::testing::Values(FailedInterval{"ZeroOfANativeParameter", 2, 0.0, true, "K1", "0.000E+00"},
                      FailedInterval{"ZeroOfALogParameter", 1, 0.0, true, "logC5", "0.000E+00"},
                      FailedInterval{"NegativeOfALogParameter", 0, -0.04, false, "LOGK2", "-4.000E-02"},
                      FailedInterval{"NegativeOfANativeParameter", 2, -0.0025, false, "K1", "-2.500E-03"},
                      FailedInterval{"NotANumber", 2, std::nan(""), false, "K1", "NaN"}),
    [](const ::testing::TestParamInfo<FailedInterval>& info) { return std::string(info.param.name); });

struct FailedPrediction {
    const char* name;
    int mode;
    std::vector<double> z;
    std::vector<double> xvar;
    const char* shown;  // the variance as the warning shows it
};

class FailedPredictionInterval : public ParameterSets, public ::testing::WithParamInterface<FailedPrediction> {};

TEST_P(FailedPredictionInterval, WarnsNamingThePredictionAndWritesNoFile) {
    const FailedPrediction& c = GetParam();
    // The failing prediction is named by its number counted from 1.
    UTLQARMO_DX_WRITE_B3(2, 3, 5, v, crit, "_b3", kListing, index, c.mode, ln, "fn", names, b, c.xvar, c.z);
    EXPECT_FALSE(rt::file_exists("fn._b3"));
    EXPECT_EQ(listing(), std::string("\n WARNING: In UTLQARMO_DX_WRITE_B3, the interval of prediction 2\n"
                                     " cannot be calculated (variance ") +
                             c.shown + ")\n" + section("b3_box"));
    EXPECT_EQ(screen, "");
}

// Zero sensitivities give z'Vz = 0; in mode 2 a negative XVAR has no real square root, so the
// variance shows as NaN.
INSTANTIATE_TEST_SUITE_P(
    Variances, FailedPredictionInterval,
    ::testing::Values(FailedPrediction{"AllSensitivitiesZero", 1, {0.5, -1.25, 2.0, 0.0, 0.0, 0.0}, {}, "0.000E+00"},
                      FailedPrediction{
                          "NegativeXvarInModeTwo", 2, {0.5, -1.25, 2.0, 0.0, 0.75, 1.0e-3}, {0.25, -0.0625}, "NaN"}),
    [](const ::testing::TestParamInfo<FailedPrediction>& info) { return std::string(info.param.name); });

TEST_F(ParameterSets, TableOfMoreThan500ColumnsInBlocks) {
    std::vector<rt::FixedText> wide;
    std::vector<double> values;
    for (int j = 1; j <= 501; ++j) {
        char name[8];
        // Names P0001 .. P0501, with four digits.
        std::snprintf(name, sizeof name, "P%04d", j);
        wide.emplace_back(12, name);
        // Value j is j * 0.125 - 1, for example -0.875 for P0001.
        values.push_back(j * 0.125 - 1.0);
    }
    open_unit("table.txt", rt::OpenStatus::Replace);
    UTLQARMO_DX_WRITE_BTABLE(kUnit, 1, 501, wide, values);
    // With 0 columns the second call adds nothing.
    UTLQARMO_DX_WRITE_BTABLE(kUnit, 1, 0, wide, values);
    EXPECT_EQ(close_unit("table.txt"), section("wide"));
}

TEST_F(ParameterSets, TwelveHundredColumnsReadBackInThreeBlocks) {
    const int npar = 1200, nrows = 3;
    std::vector<rt::FixedText> names_out;
    std::vector<double> values;
    for (int j = 1; j <= npar; ++j) names_out.emplace_back(12, "PAR_" + std::to_string(j));
    for (int r = 1; r <= nrows; ++r)
        for (int j = 1; j <= npar; ++j) values.push_back(r * 1000.0 + j / 7.0);
    open_unit("fn._b3", rt::OpenStatus::Replace);
    UTLQARMO_DX_WRITE_BTABLE(kUnit, nrows, npar, names_out, values);
    const std::string text = close_unit("fn._b3");
    // 1200 columns fall into blocks of 500, 500 and 200, each a header and three rows: 12 records.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3 * (1 + nrows));
    // The first header holds 500 quoted names, two quotes each.
    EXPECT_EQ(std::count(text.begin(), text.begin() + text.find('\n'), '"'), 1000);

    std::vector<rt::FixedText> names_in(npar, rt::FixedText(12));
    std::vector<double> values_in(values.size(), -1.0);
    open_unit("fn._b3", rt::OpenStatus::Old);
    // UTLQARMO_DX_READ_B reads through all three blocks and leaves the unit open for the caller.
    UTLQARMO_DX_READ_B(nrows, npar, kUnit, names_in, values_in);
    EXPECT_TRUE(rt::unit_is_open(kUnit));
    for (int j = 0; j < npar; ++j) ASSERT_EQ(names_in[j].view(), names_out[j].view()) << j;
    // 16 significant digits are written.
    for (std::size_t k = 0; k < values.size(); ++k) ASSERT_NEAR(values_in[k], values[k], 1e-15 * values[k]) << k;
}

TEST_F(ParameterSets, ReadsFewerParametersThanTheTableHolds) {
    write_b1(3.5, "_b1adv", v);
    std::vector<rt::FixedText> names_in(2, rt::FixedText(12));
    std::vector<double> values_in(2 * 6);
    open_unit("fn._b1adv", rt::OpenStatus::Old);
    // Six rows for two parameters from the three-column _b1adv file.
    UTLQARMO_DX_READ_BOBS(6, 2, kUnit, names_in, values_in);
    EXPECT_EQ(names_in[1].trimmed(), "LOGK2");
    EXPECT_DOUBLE_EQ(values_in[0], 1.532403703492039);
    EXPECT_DOUBLE_EQ(values_in[11], 17.56867452328591);
}

struct ReaderFault {
    const char* name;
    bool bobs;
    // nint is the number of rows the reader expects.
    int nint;
    const char* file;
    const char* message;
};

class SetReaderFaults : public ParameterSets, public ::testing::WithParamInterface<ReaderFault> {};

TEST_P(SetReaderFaults, StopWithTheirMessage) {
    const ReaderFault& c = GetParam();
    write_file("sets.txt", c.file);
    open_unit("sets.txt", rt::OpenStatus::Old);
    std::vector<rt::FixedText> names_in(2, rt::FixedText(12));
    std::vector<double> values_in(2 * 4);
    // bobs chooses UTLQARMO_DX_READ_BOBS, whose messages name the _b2 files; otherwise
    // UTLQARMO_DX_READ_B.
    const auto read = [&] {
        if (c.bobs)
            UTLQARMO_DX_READ_BOBS(c.nint, 2, kUnit, names_in, values_in);
        else
            UTLQARMO_DX_READ_B(c.nint, 2, kUnit, names_in, values_in);
    };
    EXPECT_EQ(stop_status(read), 1);
    EXPECT_NE(unwrapped(screen).find(c.message), std::string::npos) << screen;
    // Every message also names the file read, sets.txt.
    EXPECT_NE(screen.find("sets.txt"), std::string::npos) << screen;
}

// Two names and two rows of values.
constexpr const char* kTwoSets = "  \"A\"  \"B\"\n 1.0 2.0\n 3.0 4.0\n";

// PrematureEnd asks for three rows from a file of two; EmptyFile asks for one row from an empty
// file and stops the same way.
INSTANTIATE_TEST_SUITE_P(
    Faults, SetReaderFaults,
    ::testing::Values(
        ReaderFault{"NoIntervals", false, 0, kTwoSets,
                    "Error encountered in UTLQARMO_DX_READ_B: NUMBER OF INTERVALS = 0, NOTHING TO DO"},
        ReaderFault{"NoIntervalsBobs", true, 0, kTwoSets,
                    "Error encountered in UTLQARMO_DX_READ_BOBS: NUMBER OF INTERVALS = 0, NOTHING TO DO"},
        ReaderFault{"OddQuotes", false, 2, "  \"A\"  \"B\n 1.0 2.0\n",
                    "Programming error: UTLQARMO_DX_READ_B finds odd number of quotes in _b1 _b1adv or _b3 file"},
        ReaderFault{"OddQuotesBobs", true, 2, "  \"A\"  \"B\n 1.0 2.0\n",
                    "Programming error: UTLQARMO_DX_READ_BOBS finds odd number of quotes in _b2 _b2adv or _b4 file"},
        ReaderFault{"PrematureEnd", false, 3, kTwoSets,
                    "Error encountered in UTLQARMO_DX_READ_B: Premature end of _b1 _b1adv or _b3 file"},
        ReaderFault{"PrematureEndBobs", true, 3, kTwoSets,
                    "Error encountered in UTLQARMO_DX_READ_BOBS: Premature end of _b2 _b2adv or _b4 file"},
        ReaderFault{"EmptyFile", false, 1, "",
                    "Error encountered in UTLQARMO_DX_READ_B: Premature end of _b1 _b1adv or _b3 file"}),
    [](const ::testing::TestParamInfo<ReaderFault>& info) { return std::string(info.param.name); });

// Five parameters in blocks of three (five quoted items in the first record: two titles and
// three names); rows 2 and 4 of the file are passed over.
constexpr const char* kCfsu =
    " \"ROW NAME\" \"COUNT\" \"K1\" \"K2\" \"K3\"\n"
    " row_one 1 1.0 2.0 3.0\n"
    " row_two 2 9.0 9.0 9.0\n"
    " row_three 3 4.0 5.0 6.0\n"
    " row_four 4 9.0 9.0 9.0\n"
    " \"ROW NAME\" \"COUNT\" \"K4\" \"K5\"\n"
    " row_one 1 7.0 8.0\n"
    " row_two 2 9.0 9.0\n"
    " row_three 3 10.0 11.0\n"
    " row_four 4 9.0 9.0\n";

TEST_F(ParameterSets, CfsuRowsSelectedInBlocks) {
    write_file("fn._cfsu", kCfsu);
    // File row 1 goes to output row 1 and file row 3 to output row 2; rows marked 0 are read past.
    const std::vector<int> readrow = {1, 0, 2, 0};
    std::vector<rt::FixedText> rownames(2, rt::FixedText(20)), colnames(5, rt::FixedText(12));
    // rowint takes the integer second field of each chosen row.
    std::vector<int> rowint(2, -1);
    std::vector<double> values(10, -1.0);
    // One interval, four file rows, five parameters.
    UTLQARMO_DX_READ_CFSU(1, 4, 5, readrow, "fn", rownames, colnames, rowint, values);
    EXPECT_EQ(rownames[0].trimmed(), "row_one");
    EXPECT_EQ(rownames[1].trimmed(), "row_three");
    EXPECT_EQ(rowint, (std::vector<int>{1, 3}));
    EXPECT_EQ(colnames[0].trimmed(), "K1");
    EXPECT_EQ(colnames[4].trimmed(), "K5");
    // Output is row by row across both blocks: row_one gives 1, 2, 3 from the first block and 7, 8
    // from the second, then row_three gives 4, 5, 6, 10, 11.
    EXPECT_EQ(values, (std::vector<double>{1, 2, 3, 7, 8, 4, 5, 6, 10, 11}));
    // The reader releases the _cfsu unit.
    EXPECT_EQ(UTL_DX_GETUNIT("_cfsu"), 0);
}

struct CfsuFault {
    const char* name;
    int nint;
    const char* file;  // nullptr: no file
    const char* message;
};

class CfsuFaults : public ParameterSets, public ::testing::WithParamInterface<CfsuFault> {};

TEST_P(CfsuFaults, StopWithTheirMessage) {
    const CfsuFault& c = GetParam();
    if (c.file) write_file("fn._cfsu", c.file);
    const std::vector<int> readrow = {1, 0, 2, 0};
    std::vector<rt::FixedText> rownames(2, rt::FixedText(20)), colnames(5, rt::FixedText(12));
    std::vector<int> rowint(2);
    std::vector<double> values(10);
    EXPECT_EQ(
        stop_status([&] { UTLQARMO_DX_READ_CFSU(c.nint, 4, 5, readrow, "fn", rownames, colnames, rowint, values); }),
        1);
    EXPECT_NE(unwrapped(screen).find(c.message), std::string::npos) << screen;
    EXPECT_NE(screen.find("fn._cfsu"), std::string::npos) << screen;
}

// Missing stops because the file cannot be opened; PrematureEnd has only two of the four rows that
// readrow covers.
INSTANTIATE_TEST_SUITE_P(
    Faults, CfsuFaults,
    ::testing::Values(
        CfsuFault{"NoIntervals", 0, kCfsu,
                  "Error encountered in UTLQARMO_DX_READ_CFSU: NUMBER OF INTERVALS = 0, NOTHING TO DO"},
        CfsuFault{"Missing", 1, nullptr, "Cannot open file fn._cfsu"},
        CfsuFault{"OddQuotes", 1, " \"ROW NAME\" \"COUNT\" \"K1\" \"K2\" \"K3\n",
                  "Programming error: UTLQARMO_DX_READ_CFSU finds odd number of quotes in _cfsu file"},
        CfsuFault{"PrematureEnd", 1,
                  " \"ROW NAME\" \"COUNT\" \"K1\" \"K2\" \"K3\"\n row_one 1 1.0 2.0 3.0\n row_two 2 9.0 9.0 9.0\n",
                  "Error encountered in UTLQARMO_DX_READ_CFSU: Premature end of _cfsu file"}),
    [](const ::testing::TestParamInfo<CfsuFault>& info) { return std::string(info.param.name); });

// A parameter count so negative that its record length lies below the range of an int is
// refused like any other negative record length, not wrapped round to a positive one.
TEST_F(ParameterSets, CfsuNegativeParameterCountBeyondTheRecordLengthIsRefused) {
    write_file("fn._cfsu", kCfsu);
    const std::vector<int> readrow = {1, 0, 2, 0};
    std::vector<rt::FixedText> rownames, colnames;
    std::vector<int> rowint;
    std::vector<double> values;
    EXPECT_EQ(stop_status([&] {
                  UTLQARMO_DX_READ_CFSU(1, 4, -1'000'000'000, readrow, "fn", rownames, colnames, rowint, values);
              }),
              1);
    // The refusal shows on the screen as a failure to open the file.
    EXPECT_NE(unwrapped(screen).find("Cannot open file fn._cfsu"), std::string::npos) << screen;
}

TEST_F(ParameterSets, ParameterHistoryStartsAtIterationZero) {
    const std::vector<double> start = {1.0, 2.0e-3};
    // LD 4 > NITER 3: the fourth row of each column is not written.
    const std::vector<double> hist = {1.25, 1.375, 1.4375, -99.0, 2.5e-3, 3.125e-3, 3.3333333333333333e-3, -99.0};
    const std::vector<double> final = {1.4453125, 3.4e-3};
    // Three iterations, leading dimension 4, two parameters; start supplies the row of iteration
    // 0.
    UTLQARMO_DX_WRITE_PA(3, 4, 2, "fn", names, start, hist, std::span<const double>(final));
    EXPECT_EQ(read_file("fn._pa"), section("pa"));
    EXPECT_EQ(read_file("fn._pasub"), section("pasub"));
    // Both units are released.
    EXPECT_EQ(UTL_DX_GETUNIT("_pa"), 0);
    EXPECT_EQ(UTL_DX_GETUNIT("_pasub"), 0);
}

TEST_F(ParameterSets, TableOf13CharacterNames) {
    // Two rows of two values, each with a 20-character label and a plot symbol (3 and 6).
    const auto cols = texts(13, {"OBSNAME", "PLOTSYMBOL", "DELTA K1", "a_13_char_col"});
    const auto labels = texts(20, {"obs_1", "observation_number_2"});
    open_unit("table.txt", rt::OpenStatus::Replace);
    UTLQARMO_WRITE_A13_TABLE(kUnit, 2, 2, cols, std::vector<double>{1.5, -2.25e-7, 1.0e10, 0.0}, labels,
                             std::vector<int>{3, 6});
    EXPECT_EQ(close_unit("table.txt"), section("a13"));
}

TEST_F(ParameterSets, MatrixOf20CharacterNames) {
    const auto cols = texts(20, {"first_column_name_20", "B", "third"});
    open_unit("table.txt", rt::OpenStatus::Replace);
    // The values range from -4.5e-300 to 6.25e15, so the number format is tested at both ends.
    UTLQARMO_DX_WRITE_A20_MATRIX(kUnit, 2, 3, cols, std::vector<double>{1.0, 2.0, 3.0, -4.5e-300, 6.25e15, 0.1});
    // Zero columns write nothing more.
    UTLQARMO_DX_WRITE_A20_MATRIX(kUnit, 2, 0, cols, std::vector<double>{});
    EXPECT_EQ(close_unit("table.txt"), section("a20"));
}

TEST_F(ParameterSets, SortOfOneChangesNothing) {
    auto sorted = texts(12, {"only"});
    std::vector<double> a1 = {1.0}, a2 = {2.0}, a3 = {3.0}, a4 = {4.0};
    UTLQARMO_SORT_NAMES(1, sorted, a1, a2, a3, a4);
    EXPECT_EQ(sorted[0].trimmed(), "only");
    // The values are untouched: their sum stays 10.
    EXPECT_EQ(a1[0] + a2[0] + a3[0] + a4[0], 10.0);
}

TEST_F(ParameterSets, SortMovesTheValuesWithTheNames) {
    // 40 names (three gap passes: 13, 4, 1), lower case after upper case, shorter before longer.
    std::vector<std::string> plain;
    for (int k = 0; k < 40; ++k) {
        // 17 and 40 share no factor, so code runs through 0..39 once each and every name is
        // unique; k = 0 gives code 5, prefix M and one x: "Mx5".
        const int code = (k * 17 + 5) % 40;
        std::string name = code % 3 == 0 ? "a" : (code % 3 == 1 ? "Z" : "M");
        name += std::string(static_cast<std::size_t>(code % 4), 'x') + std::to_string(code);
        plain.push_back(name);
    }
    // The bare "a" and "Z" are shorter than every generated name that starts with the same letter.
    plain.push_back("a");
    plain.push_back("Z");
    auto sorted = texts(12, plain);
    const int n = static_cast<int>(plain.size());
    std::vector<double> a1(n), a2(n), a3(n), a4(n);
    // a1 holds each name's first position, and a2 to a4 hold values derived from it, so after the
    // sort every entry can be traced back.
    for (int k = 0; k < n; ++k) {
        a1[k] = k;
        a2[k] = -k;
        a3[k] = 2.0 * k;
        a4[k] = k + 0.5;
    }
    UTLQARMO_SORT_NAMES(n, sorted, a1, a2, a3, a4);
    std::vector<std::string> expect = plain;
    // The expected order compares the 12-character blank-padded texts byte by byte: upper case
    // comes before lower case, and a blank sorts below letters and digits, so a shorter name comes
    // before a longer one with the same start.
    std::sort(expect.begin(), expect.end(), [](const std::string& x, const std::string& y) {
        return rt::FixedText(12, x).view() < rt::FixedText(12, y).view();
    });
    for (int k = 0; k < n; ++k) {
        ASSERT_EQ(sorted[k].trimmed(), expect[k]) << k;
        // a1 tells where the entry came from; the other three arrays must have moved with it.
        const int from = static_cast<int>(a1[k]);
        EXPECT_EQ(plain[from], expect[k]);
        EXPECT_EQ(a2[k], -from);
        EXPECT_EQ(a3[k], 2.0 * from);
        EXPECT_EQ(a4[k], from + 0.5);
    }
    // Lower-case names sort last.
    EXPECT_EQ(sorted[n - 1].trimmed().substr(0, 1), "a");
}

}  // namespace parameter_sets_test
