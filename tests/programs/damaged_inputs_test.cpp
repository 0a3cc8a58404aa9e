// Regression runs of the programs on the bundled example with one file replaced by a damaged
// one (tests/data/regressions/<case>/): counts that overflow or claim more values than the
// file holds, a matrix size below zero, a format with huge repeat counts, data that never
// end a record. Each run has a time and a memory limit and must end in the error stop with a
// message naming the file (messages are wrapped at 78 columns: the expected texts are the
// start of their first line).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "programs/program_testing.h"
#include "runtime/bounded_child.h"

namespace {

struct DamagedRun {
    const char* fixture;  // folder of tests/data/regressions
    const char* program;
    std::string message;  // expected on the screen
};

const std::string kFixtures = std::string(SUITE_TEST_DATA) + "/regressions/";

class DamagedInputs : public ::testing::TestWithParam<DamagedRun> {};

TEST_P(DamagedInputs, StopWithAMessageNamingTheFile) {
    const DamagedRun& c = GetParam();
    rt::testing::WorkDir dir;
    for (const auto& [name, text] : program_testing::example_files([](const std::string&) { return true; }))
        rt::testing::write_file(name, text);
    for (const auto& entry : std::filesystem::directory_iterator(kFixtures + c.fixture))
        rt::testing::write_file(entry.path().filename().string(), rt::testing::read_file(entry.path().string()));

    const bounded_child::Outcome outcome = bounded_child::run_program(c.program, {"example"}, 60.0);
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.exit_status, rt::EXIT_ERROR) << outcome.output;
    EXPECT_NE(outcome.output.find(c.message), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("bad_alloc"), std::string::npos) << outcome.output;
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
                   "Error: File example._wt cannot hold the 2147483647 entries of matrix WT_OBS"}),
    [](const ::testing::TestParamInfo<DamagedRun>& info) { return std::string(info.param.fixture); });

}  // namespace
