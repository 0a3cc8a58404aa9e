/*
 * Checks UTLQARMO_DX_WRITE_RESID, which writes five residual files for a root (fn._os, fn._ww,
 * fn._ws, fn._r and fn._w), each with a heading, then observation rows, then prior rows. When
 * fn.xyzt exists, it also joins that file's named points to the observations in fn._xyztwr. SetUp
 * fills the global DEP with three used observations in two groups and builds the square-root
 * weight matrices, and write() hands the member vectors to the writer, optionally without
 * observations or prior items. Results are compared with golden sections, read back through the
 * residual readers, and the xyzt join is driven by parameterized cases that fix both the join file
 * and the report on the listing and screen.
 */
#include "hostexchange/host_residual_files.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "hostexchange/fixed_texts.h"
#include "matrices/cdm_build.h"
#include "matrices/dx_registry.h"
#include "modeldata/dep/dependents.h"
#include "modeldata/dep/residual_files.h"
#include "modeldata/sta/residual_statistics.h"
#include "runtime/units.h"
#include "support/library_test.h"
#include "support/work_dir.h"
#include "utilities/messages.h"
#include "utilities/run_services.h"

namespace host_residual_files_test {

using rt::testing::read_file;
using rt::testing::write_file;

// The function-local static parses the fixture text on the first call only, and at() throws for a
// section the fixture lacks.
std::string section(const std::string& name) {
    static const auto sections =
        library_testing::read_sections(std::string(SUITE_TEST_DATA) + "/hostexchange/host_residual_files.txt");
    return sections.at(name);
}

// Records `first`..`last` (0-based, inclusive) of a text.
std::string records(const std::string& text, int first, int last) {
    std::istringstream in(text);
    std::string line, out;
    // 0-based and inclusive: records(t, 0, 0) is the heading, and records(t, 4, 5) are the fifth
    // and sixth lines.
    for (int k = 0; std::getline(in, line); ++k)
        if (k >= first && k <= last) out += line + "\n";
    return out;
}

using host_testing::texts;

constexpr int kListing = 30;
// The extensions of the five residual files, for fn._os through fn._w.
const char* const kFiles[] = {"os", "ww", "ws", "r", "w"};

// Three observations (a correlated pair and one more, in the groups "heads" and "flows") and
// two prior items.
class HostResidualFiles : public library_testing::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(library_testing::open_listing(kListing), 0);
        DEP.DEP_NGRP = DEP.DEP_NOBSGRP = 2;
        DEP.DEP_GRPNAME = texts(DEP_GROUP_LENGTH, {"heads", "flows"});
        // These plot symbols follow each observation's group: heads gets 1 and flows gets 4, so
        // the observations read back with plot values 1, 4, 1.
        DEP.DEP_GRPPLOT = {1, 4};
        DEP.DEP_NUSED = DEP.DEP_NOBSUSED = 3;
        DEP.DEP_USEDGRP = texts(DEP_GROUP_LENGTH, {"heads", "flows", "heads"});
        // The off-diagonal 0.5 couples observations 1 and 2, and observation 3 stands alone with
        // weight 1.
        UTL_ARR2CDMATRIX_D(3, 3, std::vector<double>{2.0, 0.5, 0.0, 0.5, 3.0, 0.0, 0.0, 0.0, 1.0}, sqrtwtobs);
        // The square-root weights of the two prior items, 4.0 and 0.5.
        UTL_VEC2CDMATRIX_D(2, std::vector<double>{4.0, 0.5}, sqrtwtpri);
    }
    std::string listing() { return library_testing::listing_text(kListing); }

    void write(int nobs = 3, int npri = 2) {
        CDMATRIX obs = sqrtwtobs, pri = sqrtwtpri;
        // A smaller count swaps the matching weight matrix for a 1-by-1 matrix holding 1.0.
        if (nobs < 3) UTL_VEC2CDMATRIX_D(1, std::vector<double>{1.0}, obs);
        if (npri < 2) UTL_VEC2CDMATRIX_D(1, std::vector<double>{1.0}, pri);
        // When nobs is 0, skip is 3, so each observation span starts past all three values and is
        // empty. Other counts pass every value.
        const std::size_t skip = nobs == 0 ? 3 : 0;
        const auto tail = [skip](const std::vector<double>& v) { return std::span<const double>(v).subspan(skip); };
        UTLQARMO_DX_WRITE_RESID(kListing, npri, nobs, tail(simobs), simpri,
                                std::span<const rt::FixedText>(nameobs).subspan(skip), tail(obsobs), "fn", plotpri,
                                namepri, obspri, pri, tail(resobs), respri, tail(wtdresobs), wtdrespri, obs);
    }

    rt::testing::WorkDir dir;
    CDMATRIX sqrtwtobs, sqrtwtpri;
    const std::vector<double> simobs = {10.5, -2.25, 1.0e-3}, obsobs = {10.0, -2.0, 0.0};
    const std::vector<double> resobs = {-0.5, 0.25, -1.0e-3}, wtdresobs = {-0.875, 0.5, -1.0e-3};
    const std::vector<rt::FixedText> nameobs = texts(20, {"Obs_A", "obs_b", "obs_c"});
    const std::vector<double> simpri = {1.5, 0.25}, obspri = {1.25, 0.5};
    const std::vector<double> respri = {-0.25, 0.25}, wtdrespri = {-1.0, 0.125};
    const std::vector<rt::FixedText> namepri = texts(20, {"pri_1", "prior_item_twenty_ch"});
    const std::vector<int> plotpri = {7, 8};
};

TEST_F(HostResidualFiles, FiveFilesOfObservationsThenPriorItems) {
    // The weighted observed values come from the weights, whatever STA_WTDRES holds.
    STA_INI_WTDRESID(3, resobs, sqrtwtobs);
    // With no fn.xyzt present, no fn._xyztwr is written and nothing is reported.
    write();
    for (const char* ext : kFiles) EXPECT_EQ(read_file(std::string("fn._") + ext), section(ext)) << ext;
    EXPECT_FALSE(rt::file_exists("fn._xyztwr"));
    EXPECT_EQ(listing(), "");
    EXPECT_EQ(screen, "");
    // Each of the five residual units is released after the write.
    for (const char* ext : {"_os", "_r", "_w", "_ws", "_ww"}) EXPECT_EQ(UTL_DX_GETUNIT(ext), 0) << ext;
}

TEST_F(HostResidualFiles, WithoutPriorItemsObservationRowsOnly) {
    write(3, 0);
    // Records 0 to 3 are the heading and the three observation rows.
    for (const char* ext : kFiles) EXPECT_EQ(read_file(std::string("fn._") + ext), records(section(ext), 0, 3)) << ext;
}

TEST_F(HostResidualFiles, WithoutObservationsPriorRowsOnly) {
    DEP.DEP_NUSED = DEP.DEP_NOBSUSED = 0;
    write(0, 2);
    // The heading is followed directly by records 4 and 5, the two prior rows.
    for (const char* ext : kFiles)
        EXPECT_EQ(read_file(std::string("fn._") + ext), records(section(ext), 0, 0) + records(section(ext), 4, 5))
            << ext;
}

TEST_F(HostResidualFiles, ReadBackByTheResidualReaders) {
    write();
    std::vector<double> a(5), b(5);
    std::vector<int> plot(5);
    std::vector<rt::FixedText> name = texts(20, {"", "", "", "", ""});
    // From fn._ws: a gets the simulated values and b the weighted residuals, observations first
    // and then prior items. The plot values come from the groups (1, 4, 1) and then from plotpri
    // (7, 8).
    DEP_UEV_DX_READ_WS(5, "fn", a, b, plot, name);
    EXPECT_EQ(a, (std::vector<double>{10.5, -2.25, 1.0e-3, 1.5, 0.25}));
    EXPECT_EQ(b, (std::vector<double>{-0.875, 0.5, -1.0e-3, -1.0, 0.125}));
    EXPECT_EQ(plot, (std::vector<int>{1, 4, 1, 7, 8}));
    EXPECT_EQ(name[4].view(), namepri[1].view());
    UTLQARMO_DX_READ_WW(5, "fn", a, b, plot, name);
    // The weighted simulated values are the weight rows times simobs. For example, 2.0*10.5 +
    // 0.5*(-2.25) = 19.875, 0.5*10.5 + 3.0*(-2.25) = -1.5, and for the first prior item 4.0*1.5 =
    // 6.0.
    EXPECT_EQ(a, (std::vector<double>{19.875, -1.5, 1.0e-3, 6.0, 0.125}));
    // The weighted observed values follow the same rule: 2.0*10.0 + 0.5*(-2.0) = 19.0, 0.5*10.0 +
    // 3.0*(-2.0) = -1.0, then 4.0*1.25 = 5.0 and 0.5*0.5 = 0.25.
    EXPECT_EQ(b, (std::vector<double>{19.0, -1.0, 0.0, 5.0, 0.25}));
    DEP_UEV_DX_READ_OS(5, "fn", a, b, plot, name);
    EXPECT_EQ(b, (std::vector<double>{10.0, -2.0, 0.0, 1.25, 0.5}));
    EXPECT_EQ(name[0].trimmed(), "Obs_A");
}

// One xyzt file and VERBOSE level, with the expected fn._xyztwr and the expected report, each
// assembled from fixture pieces.
struct XyztCase {
    const char* name;
    const char* xyzt;
    int verbose;
    std::vector<std::string> xyztwr;  // fixture pieces: "section" or "section:first:last" (records)
    std::vector<std::string> report;  // sections of the report on the listing and the screen
};

std::string piece(const std::string& wanted) {
    // "section" or "section:first:last"
    const std::size_t colon = wanted.find(':');
    if (colon == std::string::npos) return section(wanted);
    // For "xyztwr_missing:1:2", colon is 14, and the numbers between the colons give records 1 and
    // 2 of the section xyztwr_missing.
    const std::size_t second = wanted.find(':', colon + 1);
    return records(section(wanted.substr(0, colon)), std::stoi(wanted.substr(colon + 1, second - colon - 1)),
                   std::stoi(wanted.substr(second + 1)));
}

// A name line longer than a unit reads stops the run naming the file and the cause: it does
// not end the points counted.
TEST_F(HostResidualFiles, XyztLineLongerThanAUnitReadsStops) {
    // The third line of the file is made longer than a unit can read.
    write_file("fn.xyzt", library_testing::with_line_past_the_longest_record(
                              "\"my points\"\nobs_a 1 2 3 4\nobs_b 2 3 4 5\nobs_c 3 4 5 6\n", 3));
    EXPECT_EQ(stop_status([&] { write(); }), rt::EXIT_ERROR);
    EXPECT_NE(
        screen.find("file \"fn.xyzt\"): a record longer than " + std::to_string(rt::MAX_RECORD_LENGTH) + " characters"),
        std::string::npos)
        << screen;
}

// Inherits the observation setup of HostResidualFiles and takes one XyztCase per instance.
class XyztJoin : public HostResidualFiles, public ::testing::WithParamInterface<XyztCase> {};

TEST_P(XyztJoin, WritesTheJoinOrReportsWhyNot) {
    const XyztCase& c = GetParam();
    write_file("fn.xyzt", c.xyzt);
    VERBOSE = c.verbose;
    write();
    std::string xyztwr, report;
    for (const std::string& p : c.xyztwr) xyztwr += piece(p);
    for (const std::string& p : c.report) report += piece(p);
    EXPECT_EQ(read_file("fn._xyztwr"), xyztwr);
    EXPECT_EQ(listing(), report);
    // The same report text is expected on both the listing and the screen.
    EXPECT_EQ(screen, report);
    EXPECT_EQ(UTL_DX_GETUNIT("_xyztwr"), 0);
    // The xyzt unit is free again once the writer returns.
    EXPECT_EQ(UTL_FIND_FREE_UNIT(XYZT_FIRST_UNIT, XYZT_FIRST_UNIT), XYZT_FIRST_UNIT);
}

// Each instance is named after its case's name field, so every case shows under its own name in
// the test output.
INSTANTIATE_TEST_SUITE_P(
    Cases, XyztJoin,
    ::testing::Values(
        // Out of order and in other cases: each is found, the search wrapping round; the
        // debugging lines of VERBOSE 3 go with the discarded first version of the file.
        XyztCase{"OutOfOrder",
                 "\"my points\"\nOBS_C 3.0 30.0 300.0 0.5\nobs_a 1.0 10.0 100.0 0.25\nextra 9 9 9 9\n"
                 "Obs_B 2.0 20.0 200.0 0.75\n",
                 3,
                 {"xyztwr"},
                 {}},
        // One name missing: no "not enough" report (one point fewer than observations), but
        // the observation left over is not found.
        XyztCase{"OneNameMissing",
                 "\"my points\"\nOBS_C 3.0 30.0 300.0 0.5\nobs_a 1.0 10.0 100.0 0.25\n",
                 3,
                 {"xyztwr_missing", "not_found"},
                 {"not_found"}},
        XyztCase{"QuietBelowVerbose3",
                 "\"my points\"\nOBS_C 3.0 30.0 300.0 0.5\nobs_a 1.0 10.0 100.0 0.25\n",
                 2,
                 {"xyztwr_missing:0:0", "not_found"},
                 {"not_found"}},
        // Without its heading the file's last point lacks numbers: the file ends early.
        XyztCase{"EndsEarly",
                 "obs_a 1 2 3 4\nobs_b 2.0 20.0 200.0 0.75\nobs_c 1 2\n",
                 3,
                 {"xyztwr_short", "ended_early"},
                 {"ended_early"}},
        XyztCase{"NotEnoughNames",
                 "\"my points\"\nobs_a 1.0 10.0 100.0 0.25\n",
                 3,
                 {"xyztwr_missing:0:0", "not_enough", "xyztwr_missing:1:2", "xyztwr_missing:4:4", "not_found"},
                 {"not_enough", "not_found"}},
        // A value that is not a finite number, or that is not given at all, leaves the
        // point without its coordinates: the join is not written. The debugging lines show
        // every point, with the marker where a value is missing.
        XyztCase{"ValueDoesNotConvert",
                 "\"my points\"\nobs_a 1.0 10.0 100.0 0.25\nobs_b 2.0 abc 200.0 0.75\nOBS_C 3.0 30.0 300.0 0.5\n",
                 3,
                 {"xyztwr_unconverted", "ended_early"},
                 {"ended_early"}},
        XyztCase{"ValueDoesNotConvertQuietly",
                 "\"my points\"\nobs_a 1.0 10.0 100.0 0.25\nobs_b 2.0 abc 200.0 0.75\nOBS_C 3.0 30.0 300.0 0.5\n",
                 2,
                 {"xyztwr_missing:0:0", "ended_early"},
                 {"ended_early"}},
        XyztCase{"ValueNotANumber",
                 "\"my points\"\nobs_a 1.0 10.0 100.0 0.25\nobs_b 2.0 20.0 NaN 0.75\nOBS_C 3.0 30.0 300.0 0.5\n",
                 2,
                 {"xyztwr_missing:0:0", "ended_early"},
                 {"ended_early"}},
        XyztCase{"ValueInfinite",
                 "\"my points\"\nobs_a 1.0 10.0 100.0 0.25\nobs_b 2.0 20.0 200.0 -inf\nOBS_C 3.0 30.0 300.0 0.5\n",
                 2,
                 {"xyztwr_missing:0:0", "ended_early"},
                 {"ended_early"}},
        XyztCase{"NullValue",
                 "\"my points\"\nobs_a 1.0 10.0 100.0 0.25\nobs_b,2.0,,200.0,0.75\nOBS_C 3.0 30.0 300.0 0.5\n",
                 2,
                 {"xyztwr_missing:0:0", "ended_early"},
                 {"ended_early"}},
        XyztCase{"SlashBeforeTheLastValue",
                 "\"my points\"\nobs_a 1.0 10.0 100.0 0.25\nobs_b 2.0 20.0 200.0 /\nOBS_C 3.0 30.0 300.0 0.5\n",
                 2,
                 {"xyztwr_missing:0:0", "ended_early"},
                 {"ended_early"}},
        // So is a point that no observation uses.
        XyztCase{"UnusedPointDoesNotConvert",
                 "\"my points\"\nobs_a 1.0 10.0 100.0 0.25\nobs_b 2.0 20.0 200.0 0.75\nspare x y z t\n"
                 "OBS_C 3.0 30.0 300.0 0.5\n",
                 2,
                 {"xyztwr_missing:0:0", "ended_early"},
                 {"ended_early"}}),
    [](const ::testing::TestParamInfo<XyztCase>& info) { return std::string(info.param.name); });

TEST_F(HostResidualFiles, NoUsedObservationsGiveTheHeadingAlone) {
    // With no used observations, the join holds only the heading of the xyzt file.
    DEP.DEP_NUSED = DEP.DEP_NOBSUSED = 0;
    write_file("fn.xyzt", "heading\n");
    write(0, 2);
    EXPECT_EQ(read_file("fn._xyztwr"), records(section("xyztwr"), 0, 0));
}

}  // namespace host_residual_files_test
