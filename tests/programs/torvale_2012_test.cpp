// TORVALE in its 2012 edition: whole runs of the built program. On the bundled example it
// writes what TORVALE writes (the golden runs of TORVALE serve both); where the older library
// routines show, the golden file holds the runs of both programs side by side.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "programs/program_testing.h"
#include "runtime/stop.h"
#include "torvale/torvale.h"
#include "utilities/run_services.h"

namespace torvale_2012_test {

const std::string kTorvaleGolden = std::string(SUITE_TEST_DATA) + "/programs/torvale_runs.txt";
const std::string kGolden = std::string(SUITE_TEST_DATA) + "/programs/torvale_2012_runs.txt";

program_testing::Files example_files(bool with_control_file) {
    return program_testing::example_files(
        [with_control_file](const std::string& name) { return with_control_file || name != "example.tv"; });
}

// The example with a line of blanks and tabs after the matrix of its parameter covariance
// file: a blank line, passed over.
program_testing::Files example_with_tab_line_after_mv() {
    program_testing::Files files = example_files(true);
    files.at("example._mv") += "\t \t\n";
    return files;
}

class Torvale2012OnTheExample : public ::testing::TestWithParam<program_testing::RunCase> {};

TEST_P(Torvale2012OnTheExample, WritesWhatTorvaleWrites) {
    static const auto golden = program_testing::read_sections(kTorvaleGolden);
    program_testing::check_run(TORVALE_2012_EXE, GetParam(), golden);
}

INSTANTIATE_TEST_SUITE_P(
    Golden, Torvale2012OnTheExample,
    ::testing::Values(
        program_testing::RunCase{"example", {"example"}, example_files(true), rt::EXIT_NORMAL},
        program_testing::RunCase{"example_without_control_file", {"example"}, example_files(false), rt::EXIT_NORMAL},
        program_testing::RunCase{"example", {"example"}, example_with_tab_line_after_mv(), rt::EXIT_NORMAL}),
    program_testing::RunCaseName());

// The example with its parameter covariance file cut short: the matrix reader names the
// extension in the field that its edition keeps it in.
program_testing::Files example_with_short_mv() {
    program_testing::Files files = example_files(true);
    std::string& mv = files.at("example._mv");
    mv.erase(mv.rfind('\n', mv.size() - 2) + 1);
    return files;
}

struct EditionRun {
    const char* exe;
    program_testing::RunCase run;
};

std::ostream& operator<<(std::ostream& os, const EditionRun& c) { return os << c.run.name; }

class EditionsSideBySide : public ::testing::TestWithParam<EditionRun> {};

TEST_P(EditionsSideBySide, ScreenAndFilesMatchTheGoldenRun) {
    static const auto golden = program_testing::read_sections(kGolden);
    program_testing::check_run(GetParam().exe, GetParam().run, golden);
}

INSTANTIATE_TEST_SUITE_P(
    Golden, EditionsSideBySide,
    ::testing::Values(
        EditionRun{TORVALE_EXE, {"torvale_short_mv", {"example"}, example_with_short_mv(), rt::EXIT_ERROR}},
        EditionRun{TORVALE_2012_EXE, {"torvale_2012_short_mv", {"example"}, example_with_short_mv(), rt::EXIT_ERROR}}),
    [](const ::testing::TestParamInfo<EditionRun>& info) {
        return library_testing::row_name(info.index, info.param.run.name);
    });

// The frame of the 2012 edition requires interface 1.4.0 and names its own, 1.5.0, when a
// requirement is newer.
class Torvale2012Frame : public library_testing::LibraryTest {
protected:
    rt::testing::WorkDir dir;
};

TEST_F(Torvale2012Frame, RequiresTheOlderInterface) {
    library_edition = LibraryEdition::edition_2012;
    torvale::RunData run;
    EXPECT_EQ(run.required_version.view(), "1.4.0               ");
    torvale::check_interface_version(run);
    EXPECT_EQ(screen, "");

    run.required_version = "1.5.1";
    EXPECT_EQ(stop_status([&] { torvale::check_interface_version(run); }), rt::EXIT_ERROR);
    const std::string message =
        " Error:  Programming error:  Version 1.5.1 of ORVANTE API is required.  \n"
        "   Version in use is 1.5.0 -- Please download newer version of ORVANTE API \n"
        "   from NORDALE ORVANTE web site.\n";
    // Printed by the frame, then once more by the stop, which prints what is pending.
    EXPECT_EQ(screen, "\n" + message + "\n" + message);
    EXPECT_TRUE(dir.entries().empty());
}

}  // namespace torvale_2012_test
