// TORVALE_ADV: whole runs of the built program against golden screens and files, and the
// reading of the control file.
#include "torvale_adv/torvale_adv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "modeldata/bas/options.h"
#include "programs/program_testing.h"
#include "runtime/io.h"
#include "runtime/stop.h"
#include "runtime/units.h"
#include "support/work_dir.h"
#include "utilities/filters.h"
#include "utilities/messages.h"
#include "utilities/readblock.h"

namespace {

using program_testing::mask_times;
using program_testing::stop_status;
using rt::testing::write_file;

const std::string kGolden = std::string(SUITE_TEST_DATA) + "/programs/torvale_adv_runs.txt";

const std::string kEveryKeyword =
    "# every keyword of the control data, no OPTIONS block\n"
    "BEGIN TORVALE_ADV_CONTROL_DATA\n"
    "  NSETS=21  SEED=25  ALTVAR=2.5\n"
    "  READ_ET=yes READ_COV=T PRINT_IRMATRIX=true\n"
    "  print_simwgtresiduals=y PRINT_PAR_VAR_COV_MATRIX=TRUE\n"
    "  PRINT_SQRT_WT=Yes PRINT_UNSCALED_SENS=t\n"
    "END TORVALE_ADV_CONTROL_DATA\n";

// The scratch file is in the run directory, so the directory check also shows it gone.
TEST(TorvaleAdvRuns, ScreenAndFilesMatchTheGoldenRuns) {
    const std::vector<program_testing::RunCase> cases = {
        {"no_argument", {}, {}, rt::EXIT_ERROR},
        // Trailing blanks of the root name are not part of the file names.
        {"no_control_file", {"fn  "}, {}, rt::EXIT_NORMAL},
        {"every_keyword", {"fn"}, {{"fn.tvadv", kEveryKeyword}}, rt::EXIT_NORMAL},
        {"bad_logical",
         {"fn"},
         {{"fn.tvadv", "BEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=3\n  READ_ET=maybe\nEND TORVALE_ADV_CONTROL_DATA\n"}},
         rt::EXIT_ERROR},
        // OPTIONS after the control data is never read: the level stays 3.
        {"out_of_order",
         {"fn"},
         {{"fn.tvadv",
           "BEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=5\nEND TORVALE_ADV_CONTROL_DATA\n"
           "BEGIN OPTIONS\n  VERBOSE=5\nEND OPTIONS\n"}},
         rt::EXIT_NORMAL},
        {"verbose_5",
         {"fn"},
         {{"fn.tvadv",
           "# options first\nBEGIN OPTIONS\n  VERBOSE=5  DERIVATIVES_INTERFACE=di.txt\nEND OPTIONS\n"
           "# then the control data\nBEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=20\n"
           "# a comment inside the block\nEND TORVALE_ADV_CONTROL_DATA\n"}},
         rt::EXIT_NORMAL},
        // An old plot table is replaced by an empty one when no set is simulated.
        {"verbose_0_no_sets",
         {"fn"},
         {{"fn.tvadv",
           "BEGIN OPTIONS\n  VERBOSE=0\nEND OPTIONS\n"
           "BEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=0\nEND TORVALE_ADV_CONTROL_DATA\n"},
          {"fn._rdadv", "an old plot table\n"}},
         rt::EXIT_NORMAL},
        {"control_file_unreadable", {"fn"}, {{"fn.tvadv", "/"}}, rt::EXIT_ERROR},
    };
    program_testing::check_runs(TORVALE_ADV_EXE, cases, kGolden);
}

// ---- The control file, read in the program's own process ----

constexpr int kListing = 20;

class TorvaleAdvControl : public ::testing::Test {
protected:
    void SetUp() override { reset_modules(); }
    void TearDown() override {
        rt::set_screen_capture(nullptr);
        reset_modules();
    }
    void reset_modules() {
        reset_messages_module();
        reset_filters_module();
        reset_readblock_module();
        reset_bas_options_module();
        rt::set_screen_capture(&screen);
    }

    // Reads fn.tvadv (absent when `control` is empty) with the listing on kListing.
    torvale_adv::RunData read(const std::string& control) {
        rt::reset_units();
        reset_modules();
        if (!control.empty()) write_file("fn.tvadv", control);
        rt::OpenSpec spec;
        spec.file = "fn.#torvaadv";
        spec.status = rt::OpenStatus::Replace;
        EXPECT_EQ(rt::open(kListing, spec), 0);
        torvale_adv::RunData run;
        run.root_name = "fn";
        run.listing_unit = kListing;
        torvale_adv::read_control_file(run);
        return run;
    }

    rt::testing::WorkDir dir;
    std::string screen;
};

TEST_F(TorvaleAdvControl, SeedRules) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"25", -25},           {"0", -104857},  {"2000000", -104857}, {"-1048576", -104857}, {"-2147483648", -104857},
        {"-1", 0},             {"-2", -1},      {"-3", -3},           {"1", 0},              {"2", -1},
        {"-1048575", -1048575}, {"1048575", -1048575},
    };
    for (const auto& [seed, want] : cases) {
        const torvale_adv::RunData run =
            read("BEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=7 SEED=" + seed + "\nEND TORVALE_ADV_CONTROL_DATA\n");
        EXPECT_EQ(run.settings.SEED, want) << "SEED=" << seed;
        EXPECT_EQ(run.settings.NSETS, 7);
    }
}

TEST_F(TorvaleAdvControl, EveryKeywordIsReadAndTheControlFileStaysOpen) {
    const torvale_adv::RunData run = read(kEveryKeyword + "BEGIN MEAN_TRUE_ERROR\n");
    const torvale_adv::Settings& s = run.settings;
    EXPECT_EQ(s.NSETS, 21);
    EXPECT_EQ(s.SEED, -25);
    EXPECT_EQ(s.ALTVAR, 2.5);
    const std::vector<bool> flags = {s.READ_ET,
                                     s.READ_COV,
                                     s.PRINT_IRMATRIX,
                                     s.PRINT_SIMWGTRESIDUALS,
                                     s.PRINT_PAR_VAR_COV_MATRIX,
                                     s.PRINT_SQRT_WT,
                                     s.PRINT_UNSCALED_SENS};
    for (std::size_t i = 0; i < flags.size(); ++i) EXPECT_TRUE(flags[i]) << "flag " << i;
    EXPECT_TRUE(run.control_file);
    // The later blocks are read from where the control data ended.
    ASSERT_TRUE(rt::unit_is_open(run.control_unit));
    EXPECT_EQ(UTL_NEXTLINE(run.control_unit).trimmed(), "BEGIN MEAN_TRUE_ERROR");
    EXPECT_NE(run.control_data_head, nullptr);
    EXPECT_EQ(run.control_tail.get(), run.control_data_head.get());
}

TEST_F(TorvaleAdvControl, ControlFileWithoutTheControlBlockKeepsTheDefaults) {
    // Only when the control file was opened; the default seed passes them unchanged either way.
    const torvale_adv::RunData with_file = read("BEGIN OPTIONS\n  VERBOSE=2\nEND OPTIONS\n");
    EXPECT_TRUE(with_file.control_file);
    EXPECT_EQ(with_file.settings.SEED, -104857);
    EXPECT_EQ(with_file.settings.NSETS, 1000);
    EXPECT_EQ(VERBOSE, 2);
    EXPECT_EQ(with_file.control_data_head, nullptr);
}

TEST_F(TorvaleAdvControl, WithoutAControlFileTheDefaultsStand) {
    std::filesystem::remove("fn.tvadv");
    const torvale_adv::RunData run = read("");
    const torvale_adv::Settings& s = run.settings;
    EXPECT_FALSE(run.control_file);
    EXPECT_EQ(s.NSETS, 1000);
    EXPECT_EQ(s.SEED, -104857);
    EXPECT_EQ(s.ALTVAR, 0.0);
    EXPECT_FALSE(s.READ_ET || s.READ_COV || s.PRINT_IRMATRIX || s.PRINT_SIMWGTRESIDUALS ||
                 s.PRINT_PAR_VAR_COV_MATRIX || s.PRINT_SQRT_WT || s.PRINT_UNSCALED_SENS);
    EXPECT_EQ(VERBOSE, 3);
    // Nothing is written to the listing: the options reader is not called.
    EXPECT_EQ(rt::testing::read_file("fn.#torvaadv"), "");
}

TEST_F(TorvaleAdvControl, NewerInterfaceRequirementStopsWithTheMessageInTheListing) {
    rt::OpenSpec spec;
    spec.file = "fn.#torvaadv";
    spec.status = rt::OpenStatus::Replace;
    ASSERT_EQ(rt::open(kListing, spec), 0);
    torvale_adv::RunData run;
    run.listing_unit = kListing;
    EXPECT_EQ(run.required_version.view(), "1.7.3               ");
    torvale_adv::check_interface_version(run);  // the library's own version passes
    EXPECT_EQ(screen, "");

    run.required_version = "1.8.0";
    EXPECT_EQ(stop_status([&] { torvale_adv::check_interface_version(run); }), rt::EXIT_ERROR);
    const auto golden = program_testing::read_sections(kGolden);
    EXPECT_EQ(screen, golden.at("newer_interface screen"));
    EXPECT_FALSE(rt::unit_is_open(kListing));
    EXPECT_EQ(rt::testing::read_file("fn.#torvaadv"), golden.at("newer_interface fn.#torvaadv"));
}

}  // namespace
