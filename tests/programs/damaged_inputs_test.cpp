// Regression runs of the programs on the bundled example with one file replaced by a damaged
// one (tests/data/regressions/<case>/): counts that overflow or claim more values than the
// file holds, a matrix size below zero, a format with huge repeat counts, data that never
// end a record, values beyond the largest double or whose products pass it, entries outside
// their matrix, control files that cannot be read, lines that reach column 2000 (the word
// parser's) or pass it, rows after a matrix. Each run has a time and a memory limit and must end in the error stop
// with a message naming the file (messages are wrapped at 78 columns: the expected texts are
// the start of their first line).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "programs/program_testing.h"
#include "runtime/bounded_child.h"
#include "runtime/units.h"

namespace damaged_inputs_test {

struct DamagedRun {
    // Folder of tests/data/regressions; for a row that removes a file of the example instead,
    // the row's name.
    const char* fixture;
    const char* program;
    std::string message;            // expected on the screen
    const char* removed = nullptr;  // the file of the example the row removes
    std::string listed = {};        // expected in the listing too, when not empty
};

const std::string kFixtures = std::string(SUITE_TEST_DATA) + "/regressions/";

// The line on the screen that points to the listing holding the message.
const std::string kStoppedIn = "ERROR: The run stopped on an error in file ";
const std::string kTorvaleListing = " its message is in the listing example.#torva (TORVALE)";
const std::string kAdvListing = " its message is in the listing example.#torvaadv (TORVALE_ADV)";

// The messages for an input that cannot be opened.
const std::string kWtMissing = "ERROR: Unable to open file example._wt: No such file or directory";
const std::string kWtpriMissing = "ERROR: Unable to open file example._wtpri: No such file or directory";

// The messages for a file of weighted values that ends after 13 of its 14 rows.
const std::string kWsShort =
    "Error in DEP_UEV_DX_READ_WS: File example._ws ends after 13 rows of \n   simulated values and weighted "
    "residuals; 14 observations and prior \n   equations are expected\n\n UNEXPECTED CONTENT _ws file, CHECK "
    "VERSION/RE-CREATE _ws\n";
const std::string kWwShort =
    "Error in UTLQARMO_DX_READ_WW: File example._ww ends after 13 rows of \n   weighted simulated and observed "
    "values; 14 observations and prior \n   equations are expected\n\n UNEXPECTED CONTENT _ww file, CHECK "
    "VERSION/RE-CREATE _ww\n";

std::string opening(const std::string& file) { return "ERROR OPENING FILE \"" + file + "\" -- STOP EXECUTION"; }

class DamagedInputs : public ::testing::TestWithParam<DamagedRun> {};

TEST_P(DamagedInputs, StopWithAMessageNamingTheFile) {
    const DamagedRun& c = GetParam();
    rt::testing::WorkDir dir;
    for (const auto& [name, text] : program_testing::example_files([](const std::string&) { return true; }))
        rt::testing::write_file(name, text);
    if (c.removed) {
        std::filesystem::remove(c.removed);
    } else {
        for (const auto& entry : std::filesystem::directory_iterator(kFixtures + c.fixture))
            rt::testing::write_file(entry.path().filename().string(), rt::testing::read_file(entry.path().string()));
    }

    const bounded_child::Outcome outcome = bounded_child::run_program(c.program, {"example"}, 60.0);
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.exit_status, rt::EXIT_ERROR) << outcome.output;
    EXPECT_NE(outcome.output.find(c.message), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("bad_alloc"), std::string::npos) << outcome.output;
    if (!c.listed.empty()) {
        const std::string listing = rt::testing::read_file(
            std::string(c.program).find("torvale_adv") != std::string::npos ? "example.#torvaadv" : "example.#torva");
        EXPECT_NE(listing.find(c.listed), std::string::npos) << listing;
    }
    // A run that stops writes none of its tables.
    for (const char* table : {"example._rb", "example._rc", "example._rd", "example._rg", "example._rdadv"}) {
        if (rt::file_exists(table)) {
            EXPECT_EQ(rt::testing::read_file(table), "") << table;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Regressions, DamagedInputs,
    ::testing::Values(
        DamagedRun{"adv_vobs_negative_columns", TORVALE_ADV_EXE,
                   "Error: Matrix VOBS_EXAMPLE of file example.vobs has 14 rows and -1 columns"},
        DamagedRun{"adv_vobs_more_values_than_rows", TORVALE_ADV_EXE,
                   "Error: File example.vobs cannot hold the 20000 x 20000 values"},
        DamagedRun{"adv_vobs_format_repeat", TORVALE_ADV_EXE,
                   "file \"example.vobs\"): format \"(F8.0,99999(99999(1X)))\" moves past the longest record"},
        DamagedRun{"adv_vobs_device_data", TORVALE_ADV_EXE, "file \"/dev/zero\"): a record longer than"},
        DamagedRun{"adv_dm_huge_nps", TORVALE_ADV_EXE, "Error: File example._init cannot hold the rows of 2147483647"},
        DamagedRun{"adv_dm_observation_sum_overflow", TORVALE_ADV_EXE,
                   "ERROR: The counts in file example._dm give 2147483649 observations"},
        DamagedRun{"adv_wt_more_values_than_rows", TORVALE_ADV_EXE,
                   "Error: File example._wt cannot hold the 20000 x 20000 values"},
        DamagedRun{"torvale_dm_huge_nps", TORVALE_EXE, "Error: File example._paopt cannot hold the rows of 2147483647"},
        DamagedRun{"torvale_wt_huge_entry_count", TORVALE_EXE,
                   "Error: File example._wt cannot hold the 2147483647 entries of matrix WT_OBS"},
        // A value beyond the largest double is refused where it is read; the matrix reader's
        // messages stand in the listing, the screen names it and the file.
        DamagedRun{"torvale_wt_value_overflow", TORVALE_EXE, kStoppedIn + "example._wt;" + kTorvaleListing},
        DamagedRun{"torvale_wt_value_overflow", TORVALE_2012_EXE, kStoppedIn + "example._wt;" + kTorvaleListing},
        DamagedRun{"torvale_wtpri_value_overflow", TORVALE_EXE, kStoppedIn + "example._wtpri;" + kTorvaleListing},
        DamagedRun{"adv_wt_value_overflow", TORVALE_ADV_EXE, kStoppedIn + "example._wt;" + kAdvListing},
        // A finite weight whose products pass the largest double stops before any table.
        DamagedRun{"torvale_wt_extreme_weight", TORVALE_EXE,
                   "ERROR: The covariances of the weighted residuals, computed from files"},
        DamagedRun{"torvale_wt_extreme_weight", TORVALE_2012_EXE,
                   "ERROR: The covariances of the weighted residuals, computed from files"},
        DamagedRun{"adv_wt_extreme_weight", TORVALE_ADV_EXE,
                   "ERROR: The products with the hat matrix, computed from files example._wt,"},
        // Messages that the library writes to the listing alone.
        DamagedRun{"torvale_wt_position_outside", TORVALE_EXE, kStoppedIn + "example._wt;" + kTorvaleListing},
        DamagedRun{"torvale_wt_entry_count_beyond_elements", TORVALE_EXE,
                   kStoppedIn + "example._wt;" + kTorvaleListing},
        DamagedRun{"torvale_wt_negative_rows", TORVALE_EXE, kStoppedIn + "example._wt;" + kTorvaleListing},
        DamagedRun{"torvale_tv_byte_order_mark", TORVALE_EXE, kStoppedIn + "example.tv;" + kTorvaleListing},
        DamagedRun{"torvale_tv_byte_order_mark", TORVALE_2012_EXE, kStoppedIn + "example.tv;" + kTorvaleListing},
        DamagedRun{"torvale_tv_nsets_word", TORVALE_EXE, kStoppedIn + "example.tv;" + kTorvaleListing},
        DamagedRun{"torvale_tv_logical_maybe", TORVALE_EXE, kStoppedIn + "example.tv;" + kTorvaleListing},
        DamagedRun{"torvale_tv_nul_byte", TORVALE_EXE, kStoppedIn + "example.tv;" + kTorvaleListing},
        DamagedRun{"adv_tvadv_nrow_beyond_rows", TORVALE_ADV_EXE, kStoppedIn + "example.tvadv;" + kAdvListing},
        // A line that its 2000 characters would cut: of the control file, and of a matrix file
        // read through the same line reader.
        DamagedRun{"torvale_tv_nsets_past_column_2000", TORVALE_EXE, kStoppedIn + "example.tv;" + kTorvaleListing},
        DamagedRun{"adv_vobs_name_past_column_2000", TORVALE_ADV_EXE, kStoppedIn + "example.vobs;" + kAdvListing},
        // A line whose text reaches column 2000, the word parser's, which would lose its last
        // character without a word: NSETS=22 read as NSETS=2, an entry 0.25 read as 0.2.
        DamagedRun{"torvale_tv_nsets_ending_in_column_2000", TORVALE_EXE, kStoppedIn + "example.tv;" + kTorvaleListing},
        DamagedRun{"adv_vobs_entry_ending_in_column_2000", TORVALE_ADV_EXE, kStoppedIn + "example.vobs;" + kAdvListing},
        // A weight file that cannot be opened: the reader's warning stands in the listing, the
        // file and the cause on the screen and in the listing.
        DamagedRun{"torvale_wt_missing", TORVALE_EXE, kWtMissing, "example._wt", kWtMissing},
        DamagedRun{"torvale_wt_missing", TORVALE_2012_EXE, kWtMissing, "example._wt", kWtMissing},
        DamagedRun{"torvale_wtpri_missing", TORVALE_EXE, kWtpriMissing, "example._wtpri", kWtpriMissing},
        DamagedRun{"torvale_wtpri_missing", TORVALE_2012_EXE, kWtpriMissing, "example._wtpri", kWtpriMissing},
        DamagedRun{"adv_wt_missing", TORVALE_ADV_EXE, kWtMissing, "example._wt", kWtMissing},
        DamagedRun{"adv_wtpri_missing", TORVALE_ADV_EXE, kWtpriMissing, "example._wtpri", kWtpriMissing},
        // Any other input that cannot be opened: the message for a file that must exist (with
        // its cause) on the screen and in the listing, then the reader's own on the screen.
        DamagedRun{"torvale_w_missing", TORVALE_EXE, opening("example._w"), "example._w", opening("example._w")},
        DamagedRun{"torvale_dm_missing", TORVALE_EXE, "Error opening file example._dm", "example._dm",
                   opening("example._dm")},
        DamagedRun{"torvale_mv_missing", TORVALE_EXE, "Error encountered in UTL_DX_READ_MCMV: Unable to open file",
                   "example._mv", opening("example._mv")},
        DamagedRun{"torvale_paopt_missing", TORVALE_EXE, "ERROR: Cannot open file \"example._paopt\"", "example._paopt",
                   opening("example._paopt")},
        DamagedRun{"torvale_su_missing", TORVALE_EXE, "Error in SEN_UEV_DX_READ_SU: Cannot open file example._su",
                   "example._su", opening("example._su")},
        DamagedRun{"torvale_supri_missing", TORVALE_EXE, "Error in SEN_UEV_DX_READ_SU: Cannot open file example._supri",
                   "example._supri", opening("example._supri")},
        DamagedRun{"adv_dm_missing", TORVALE_ADV_EXE, "Error opening file example._dm", "example._dm",
                   opening("example._dm")},
        DamagedRun{"adv_init_missing", TORVALE_ADV_EXE, "ERROR: Cannot open file \"example._init\"", "example._init",
                   opening("example._init")},
        DamagedRun{"adv_init_dm_missing", TORVALE_ADV_EXE, "ERROR: Cannot open file \"example._init._dm\"",
                   "example._init._dm", opening("example._init._dm")},
        DamagedRun{"adv_paopt_missing", TORVALE_ADV_EXE, "ERROR: Cannot open file \"example._paopt\"", "example._paopt",
                   opening("example._paopt")},
        DamagedRun{"adv_ws_missing", TORVALE_ADV_EXE, "ERROR: Cannot open file \"example._ws\"", "example._ws",
                   opening("example._ws")},
        DamagedRun{"adv_ww_missing", TORVALE_ADV_EXE, "ERROR: Cannot open file \"example._ww\"", "example._ww",
                   opening("example._ww")},
        DamagedRun{"adv_init_mv_missing", TORVALE_ADV_EXE,
                   "Error encountered in UTL_DX_READ_MCMV: Unable to open file example._init._mv", "example._init._mv",
                   opening("example._init._mv")},
        DamagedRun{"adv_init_su_missing", TORVALE_ADV_EXE,
                   "Error in SEN_UEV_DX_READ_SU: Cannot open file example._init._su", "example._init._su",
                   opening("example._init._su")},
        DamagedRun{"adv_init_supri_missing", TORVALE_ADV_EXE,
                   "Error in SEN_UEV_DX_READ_SU: Cannot open file example._init._supri", "example._init._supri",
                   opening("example._init._supri")},
        // Messages that name the file they concern.
        DamagedRun{"adv_init_dm_empty", TORVALE_ADV_EXE,
                   "Error in UTLQARMO_DX_READ_INIT: cannot read the label and the calculated"},
        DamagedRun{"torvale_dm_count_beyond_integers", TORVALE_EXE,
                   "Error in UTLQARMO_DX_READ_DM: Record 9 of file example._dm does not hold"},
        DamagedRun{"torvale_mv_rows_after_matrix", TORVALE_EXE,
                   "Error encountered in UTL_DX_READ_MCMV: File example._mv holds more than the"},
        DamagedRun{"torvale_mv_rows_after_matrix", TORVALE_2012_EXE,
                   "Error encountered in UTL_DX_READ_MCMV: File example._mv holds more than the"},
        DamagedRun{"adv_mv_rows_after_matrix", TORVALE_ADV_EXE,
                   "Error encountered in UTL_DX_READ_MCMV: File example._init._mv holds more"},
        // A file that ends before its last row is told by the rows it holds and those expected,
        // before the text of unexpected content (the whole message, as wrapped).
        DamagedRun{"adv_ws_short", TORVALE_ADV_EXE, kWsShort, nullptr, kWsShort},
        DamagedRun{"adv_ww_short", TORVALE_ADV_EXE, kWwShort, nullptr, kWwShort},
        // The reader's message names the file by its extension alone: a line names it whole.
        DamagedRun{"adv_init_mv_value_word", TORVALE_ADV_EXE,
                   "ERROR: The error above is in file example._init._mv (TORVALE_ADV)"}),
    [](const ::testing::TestParamInfo<DamagedRun>& info) {
        const std::string program(info.param.program);
        return std::string(info.param.fixture) +
               (program.find("torvale_2012") != std::string::npos ? "_in_the_2012_edition" : "");
    });

}  // namespace damaged_inputs_test
