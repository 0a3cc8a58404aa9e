/*
 * Exercises the parameter-summary writers: the fixed-format _pc table with its range and overlap
 * flag columns, the listing and screen reports of omitted parameters and omitted prior equations,
 * and the reactivation warning. Each test calls a writer with small hand-built arrays and then
 * compares the text produced with a named expected text, or checks a stop status and a screen
 * message. The OmittedPrior fixture must first read a prior-information block through
 * PRI_INI_READ, because the omitted-prior report takes its names, values and plot symbols from the
 * PRIOR module that this read fills. Setting library_edition switches a writer to its 2012 output.
 */
#include "hostexchange/parameter_summary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hostexchange/host_files_testing.h"
#include "matrices/dx_registry.h"
#include "modeldata/pri/prior.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "support/library_test.h"
#include "support/work_dir.h"
#include "utilities/run_services.h"

namespace parameter_summary_test {

using namespace host_files_testing;

using rt::testing::read_file;

// Unit numbers that OmittedPrior opens for the prior input file and for the log that PRI_INI_READ
// writes.
constexpr int kInput = 10;
constexpr int kReadLog = 21;

class ParameterSummary : public HostFilesTest {
protected:
};

// Five parameters; row i describes parameter INDEX(i). The rows: an optimal value on the
// reasonable minimum, an interval [2, 5] against [1, 3] and against [6, 8], an interval equal
// to the range, and an optimal value on the maximum with the interval inside the range.
struct PcCase {
    std::vector<rt::FixedText> names = texts(12, {"ALPHA", "BETA", "GAMMA", "DELTA", "EPS_LONG_NAM"});
    std::vector<int> ln = {0, 1, 0, 0, 1};
    std::vector<int> index = {3, 1, 2, 5, 4};
    std::vector<double> rmin = {1.0, 6.0, 2.0, 1.0, 1.0};
    std::vector<double> rmax = {3.0, 8.0, 3.0, 3.0, 4.0};
    // Ten columns of five rows, stored column by column. Every cell starts at 99.0, so a column
    // the constructor leaves unset shows up as 99.0 in the output.
    std::vector<double> stats = std::vector<double>(50, 99.0);

    PcCase() {
        const auto column = [&](int c, std::vector<double> v) {
            // Column c occupies indices (c-1)*5 to (c-1)*5+4; for example, column 3, row 2
            // (zero-based) lands at index 12.
            for (std::size_t i = 0; i < 5; ++i) stats[static_cast<std::size_t>(c - 1) * 5 + i] = v[i];
        };
        column(PC_REGRESSION_VALUE, {2.0, 4.0, -0.5, 0.9162907318741551, 3.0});
        column(PC_NATIVE_VALUE, {2.0, 4.0, 3.0, 2.5, 3.0});
        column(PC_REGRESSION_SD, {0.2, 0.75, 0.25, 0.3, 0.1});
        column(PC_NATIVE_UPPER, {2.5, 5.0, 5.0, 4.0, 2.9});
        column(PC_NATIVE_LOWER, {1.5, 2.0, 2.0, 1.0, 2.5});
        column(PC_NATIVE_SD, {0.2, 0.75, 1.125, 0.7, 0.1});
    }
};

TEST_F(ParameterSummary, PcFile) {
    const PcCase c;
    // Five rows, with names padded to 12 characters; once the writer returns, the registry must
    // report no unit (0) for _pc.
    UTLQARMO_DX_WRITE_PC(5, 0, c.index, c.ln, "fn", c.names, c.stats, c.rmax, c.rmin);
    EXPECT_EQ(read_file("fn._pc"), golden("pc"));
    EXPECT_EQ(UTL_DX_GETUNIT("_pc"), 0);
}

// The 2012 edition computes columns 6 to 10 from the native value, the standard deviation and
// column 4, without absolute values (a negative native value in row 2, a log-transformed
// value below 1 in row 4), and writes the reasonable range in G26.13.
TEST_F(ParameterSummary, TheEdition2012ComputesItsOwnSpreadColumns) {
    // Not const: the case is edited in place before it is written.
    PcCase c;
    const auto set = [&](int column, std::size_t row, double v) {
        c.stats[static_cast<std::size_t>(column - 1) * 5 + row] = v;
    };
    const std::vector<double> log10_values = {0.25, 0.5, 0.4771212547196624, -0.3010299956639812, 0.125};
    // Every row gets its own value in the log10 column, which the 2012 output uses.
    for (std::size_t i = 0; i < 5; ++i) set(PC_LOG10_VALUE, i, log10_values[i]);
    set(PC_NATIVE_VALUE, 1, -4.0);
    set(PC_NATIVE_VALUE, 3, 0.5);
    // Switches the writer to the 2012 output, so the expected text differs from the one of PcFile.
    library_edition = LibraryEdition::edition_2012;
    UTLQARMO_DX_WRITE_PC(5, 0, c.index, c.ln, "fn", c.names, c.stats, c.rmax, c.rmin);
    EXPECT_EQ(read_file("fn._pc"), golden("pc_2012"));
    EXPECT_EQ(UTL_DX_GETUNIT("_pc"), 0);
}

// Columns 13 and 14 of a one-row file for an optimal value and interval against the range [1, 3].
struct FlagCase {
    const char* name;
    double value, lower, upper;
    int in_range, overlap;
};

class PcFlags : public ParameterSummary, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(PcFlags, RangeAndOverlapColumns) {
    const FlagCase& f = GetParam();
    // One row of ten columns, so column c sits at index c-1; the columns not set here stay 1.0.
    std::vector<double> stats(10, 1.0);
    stats[PC_NATIVE_VALUE - 1] = f.value;
    stats[PC_NATIVE_LOWER - 1] = f.lower;
    stats[PC_NATIVE_UPPER - 1] = f.upper;
    // A single parameter P whose reasonable range is [1, 3], with maximum 3.0 and minimum 1.0.
    UTLQARMO_DX_WRITE_PC(1, 0, std::vector<int>{1}, std::vector<int>{0}, "fn", texts(12, {"P"}), stats,
                         std::vector<double>{3.0}, std::vector<double>{1.0});
    const std::string text = read_file("fn._pc");
    // Drops the header line so that only the data row is checked.
    const std::string row = text.substr(text.find('\n') + 1);
    ASSERT_GE(row.size(), 61u);
    // The row ends with two flag columns and the newline. Each flag is a digit right-aligned in a
    // 30-character field, so the tail is 29 + 1 + 29 + 1 + 1 = 61 characters.
    EXPECT_EQ(row.substr(row.size() - 61), std::string(29, ' ') + std::to_string(f.in_range) + std::string(29, ' ') +
                                               std::to_string(f.overlap) + "\n");
}

// The values just outside the range are the neighbouring doubles of 3 and 1, so both ends of the
// range count as inside for column 13. Per these cases, column 14 is 0 when the interval equals
// the range, only touches its maximum or lies above it, and 1 otherwise. The name generator
// returns each case's name so that failures are reported by case.
INSTANTIATE_TEST_SUITE_P(Boundaries, PcFlags,
                         ::testing::Values(FlagCase{"ValueOnTheMinimum", 1.0, 0.5, 1.5, 1, 1},
                                           FlagCase{"ValueOnTheMaximum", 3.0, 2.0, 4.0, 1, 1},
                                           FlagCase{"ValueJustAboveTheMaximum", 3.0000000000000004, 2.0, 4.0, 0, 1},
                                           FlagCase{"ValueJustBelowTheMinimum", 0.9999999999999999, 0.5, 1.5, 0, 1},
                                           FlagCase{"IntervalOverTheUpperEnd", 2.5, 2.0, 5.0, 1, 1},
                                           FlagCase{"IntervalOverTheLowerEnd", 1.0, 0.0, 2.0, 1, 1},
                                           FlagCase{"IntervalInsideTheRange", 2.0, 1.5, 2.5, 1, 1},
                                           FlagCase{"RangeInsideTheInterval", 2.0, 0.0, 9.0, 1, 1},
                                           FlagCase{"IntervalEqualToTheRange", 2.0, 1.0, 3.0, 1, 0},
                                           FlagCase{"IntervalAboveTheRange", 7.0, 6.0, 8.0, 0, 0},
                                           FlagCase{"IntervalTouchingTheMaximum", 4.0, 3.0, 5.0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ParameterSummary, PcOpenFailureStopsNamingTheFile) {
    // A directory under the name the writer opens makes that open fail.
    std::filesystem::create_directory("fn._pc");
    const PcCase c;
    // The writer must stop with status 1, and the screen message must name the file.
    EXPECT_EQ(stop_status([&] { UTLQARMO_DX_WRITE_PC(5, 0, c.index, c.ln, "fn", c.names, c.stats, c.rmax, c.rmin); }),
              1);
    EXPECT_NE(screen.find("fn._pc"), std::string::npos);
}

TEST_F(ParameterSummary, OmittedParametersToListingAndScreen) {
    // Two omitted parameters, given as indices 3 and 1 into the three names, so GAMMA and ALPHA
    // are reported; the same text must reach the listing and the screen.
    UTLQARMO_WRITE_OMITTED(kListing, 2, 0, texts(12, {"ALPHA", "BETA", "GAMMA"}), std::vector<int>{3, 1});
    EXPECT_EQ(listing(), golden("omitted"));
    EXPECT_EQ(screen, golden("omitted"));
}

TEST_F(ParameterSummary, ReactivateWarningOnTheListingOnly) {
    // Only the listing receives the warning; the screen stays empty.
    UTLQARMO_WRITE_REACTIVATE_WARN(7, kListing, 1234.5678, 1000.25);
    EXPECT_EQ(listing(), golden("reactivate"));
    EXPECT_EQ(screen, "");
}

class OmittedPrior : public ParameterSummary {
protected:
    void SetUp() override {
        ParameterSummary::SetUp();
        // Three prior items: r1 with two parameters and a plot symbol, and r2 and r3 without one;
        // r3 uses SD instead of VAR.
        rt::testing::write_file("prior.in",
                                "BEGIN LINEAR_PRIOR_INFORMATION KEYWORDS\n"
                                "  PRIORNAME=r1 EQUATION=\"k1 + 2*k2\" PRIORINFOVALUE=1.5 STATISTIC=1 STATFLAG=VAR "
                                "PLOTSYMBOL=4\n"
                                "  PRIORNAME=r2 EQUATION=k2 PRIORINFOVALUE=2 STATISTIC=1 STATFLAG=VAR\n"
                                "  PRIORNAME=r3 EQUATION=rch PRIORINFOVALUE=3 STATISTIC=1 STATFLAG=SD\n"
                                "END LINEAR_PRIOR_INFORMATION\n");
        ASSERT_EQ(rt::open(kInput, rt::named_file("prior.in", rt::OpenStatus::Old, rt::Action::Read)), 0);
        ASSERT_EQ(rt::open(kReadLog, rt::named_file("read.log", rt::OpenStatus::Replace)), 0);
        int ncovgrp = 0, npri = 0;
        // Fills the PRIOR module from the input; the count read must equal the three items written
        // above.
        PRI_INI_READ(kInput, kReadLog, false, 3, ncovgrp, npri);
        ASSERT_EQ(npri, 3);
    }
};

TEST_F(OmittedPrior, FirstReportWithHeadingAndGuidance) {
    // Flags 1, 0, 1 select r1 and r3; true asks for the first-report form with its guidance text.
    UTLQARMO_WRITE_OMITTED_PRI(kListing, 3, 0, std::vector<int>{1, 0, 1}, true);
    EXPECT_EQ(listing(), golden("omitted_pri_first"));
    EXPECT_EQ(screen, golden("omitted_pri_first"));
    // The names, values and plot symbols are fetched into the module's arrays.
    ASSERT_GE(PRIOR.PRI_PRIORNAME.size(), 3u);
    EXPECT_EQ(PRIOR.PRI_PRIORNAME[2].trimmed(), "r3");
    EXPECT_EQ(PRIOR.PRI_PRIORVALUE[1], 2.0);
    EXPECT_EQ(PRIOR.PRI_PLOTSYMBOL[0], 4);
}

TEST_F(OmittedPrior, LaterReportWithoutGuidance) {
    // Same flags but false, so the expected text lacks the guidance of the first report.
    UTLQARMO_WRITE_OMITTED_PRI(kListing, 3, 0, std::vector<int>{1, 0, 1}, false);
    EXPECT_EQ(listing(), golden("omitted_pri_more"));
}

TEST_F(OmittedPrior, NoEquationFlaggedWritesOnlyTheHeadings) {
    UTLQARMO_WRITE_OMITTED_PRI(kListing, 3, 0, std::vector<int>{0, 0, 0}, true);
    std::string expected = golden("omitted_pri_first");
    // With no item flagged, the output is the first-report text minus the "name = equation" lines
    // of r1 and r3. This shows those lines are the only part that depends on the flags.
    for (const std::string item : {"     r1 = k1 + 2*k2\n", "     r3 = rch\n"}) {
        const std::size_t at = expected.find(item);
        ASSERT_NE(at, std::string::npos);
        expected.erase(at, item.size());
    }
    EXPECT_EQ(listing(), expected);
}

}  // namespace parameter_summary_test
