// TORVALE: whole runs of the built program against golden screens and files, and the reading
// of the control file.
#include "torvale/torvale.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "programs/program_testing.h"
#include "runtime/io.h"
#include "runtime/stop.h"
#include "runtime/units.h"
#include "support/fit_case.h"
#include "support/work_dir.h"
#include "utilities/filters.h"
#include "utilities/messages.h"
#include "utilities/readblock.h"

namespace torvale_test {

using program_testing::mask_times;
using program_testing::stop_status;
using rt::testing::write_file;

const std::string kGolden = std::string(SUITE_TEST_DATA) + "/programs/torvale_runs.txt";

const std::string kEveryKeyword =
    "# TORVALE control data: every keyword\n"
    "BEGIN torvale_control_data KEYWORDS\n"
    "  NSETS=10  SEED=5\n"
    "  PRINT_PAR_VAR_COV_MATRIX = yes\n"
    "  print_sqrt_wt=T  PRINT_UNSCALED_SENS=true\n"
    "# influence statistics\n"
    "  CALC_COOKSD=no, PRINT_EACH_COOKSD=Y\n"
    "\n"
    "  CALC_DFBETA=F\n"
    "  CALC_RANDOMNUMBERS=n\n"
    "  PRINT_RD=false  PRINT_RG=TRUE\n"
    "  PRINT_RES_VAR_COV_MATRIX=yes\n"
    "  PRINT_RES_CORRELATION_MATRIX=YES\n"
    "END TORVALE_CONTROL_DATA\n";

// A small fit: seven rows, two of them correlated, one prior equation, two parameters.
fit_case::Spec small_spec() {
    fit_case::Spec spec;
    spec.nobs = 6;
    spec.mpr = 1;
    spec.pinc = {1, 1};
    spec.correlated_block = 2;
    spec.seed = 3;
    return spec;
}

// The bundled example, with or without its control file.
program_testing::Files example_files(bool with_control_file) {
    return program_testing::example_files(
        [with_control_file](const std::string& name) { return with_control_file || name != "example.tv"; });
}

std::map<std::string, std::string> with(std::map<std::string, std::string> files, const std::string& name,
                                        const std::string& content) {
    files[name] = content;
    return files;
}

std::map<std::string, std::string> without(std::map<std::string, std::string> files, const std::string& name) {
    files.erase(name);
    return files;
}

std::vector<program_testing::RunCase> golden_runs() {
    const auto small = program_testing::fit_files(small_spec());
    fit_case::Spec no_prior_spec = small_spec();
    no_prior_spec.mpr = 0;
    const auto no_prior = program_testing::fit_files(no_prior_spec);
    const std::vector<program_testing::RunCase> cases = {
        {"no_argument", {}, {}, rt::EXIT_ERROR},
        // The error file cannot be made (a directory has its name): the message is on the screen.
        {"error_file_not_writable", {}, {{"TORVALE.ERR", "/"}}, rt::EXIT_ERROR},
        // Trailing blanks of the root name are not part of the file names.
        {"no_control_file", {"fn   "}, small, rt::EXIT_NORMAL},
        {"every_keyword", {"fn"}, with(small, "fn.tv", kEveryKeyword), rt::EXIT_NORMAL},
        // A control file without the block: the defaults, but the random-numbers heading is on.
        {"no_control_block",
         {"fn"},
         with(small, "fn.tv", "# no control data here\nBEGIN OTHER_BLOCK\n  X=1\nEND OTHER_BLOCK\n"),
         rt::EXIT_NORMAL},
        // DFBETAS alone: fn._rc is created and stays empty, and is not listed.
        {"random_files_off",
         {"fn"},
         with(small, "fn.tv",
              "BEGIN TORVALE_CONTROL_DATA\n  PRINT_RD=no PRINT_RG=no CALC_COOKSD=false\nEND TORVALE_CONTROL_DATA\n"),
         rt::EXIT_NORMAL},
        // No prior equations: only fn._wt and fn._su are read. No sets: the random files stay empty.
        {"no_prior_no_sets",
         {"fn"},
         with(no_prior, "fn.tv", "BEGIN TORVALE_CONTROL_DATA\n  NSETS=0\nEND TORVALE_CONTROL_DATA\n"),
         rt::EXIT_NORMAL},
        {"bad_logical",
         {"fn"},
         with(small, "fn.tv", "BEGIN TORVALE_CONTROL_DATA\n  NSETS=8\n  CALC_COOKSD=maybe\nEND TORVALE_CONTROL_DATA\n"),
         rt::EXIT_ERROR},
        {"missing_residuals", {"fn"}, without(small, "fn._w"), rt::EXIT_ERROR},
        // The reader of fn._dm tells it on the screen; the listing holds the error too.
        {"missing_summary", {"fn"}, without(small, "fn._dm"), rt::EXIT_ERROR},
        {"control_file_unreadable", {"fn"}, with(small, "fn.tv", "/"), rt::EXIT_ERROR},
        // The bundled example, with its control file (every print on) and without it.
        {"example", {"example"}, example_files(true), rt::EXIT_NORMAL},
        {"example_without_control_file", {"example"}, example_files(false), rt::EXIT_NORMAL},
    };
    return cases;
}

class TorvaleRuns : public ::testing::TestWithParam<program_testing::RunCase> {};

TEST_P(TorvaleRuns, ScreenAndFilesMatchTheGoldenRun) {
    static const auto golden = program_testing::read_sections(kGolden);
    program_testing::check_run(TORVALE_EXE, GetParam(), golden);
}

INSTANTIATE_TEST_SUITE_P(Golden, TorvaleRuns, ::testing::ValuesIn(golden_runs()), program_testing::RunCaseName());

// ---- The control file, read in the program's own process ----

class TorvaleControl : public program_testing::ControlFileTest<torvale::RunData> {
protected:
    // Reads fn.tv (absent when `control` is empty) with the listing fn.#torva.
    torvale::RunData read(const std::string& control) {
        torvale::RunData run = read_control(".tv", ".#torva", control, torvale::read_control_file);
        std::filesystem::remove("fn.tv");
        return run;
    }
};

// SEED as written in the control file, and the seed the run takes.
const std::pair<std::string, int> kTorvaleControlSeeds[] = {
    {"0", 104857},
    {"1048576", 104857},
    {"2000000", 104857},
    {"-1048576", 104857},
    {"-2147483648", 104857},
    {"-5", 5},
    {"1", 2},
    {"2", 3},
    {"3", 3},
    {"-2", 3},
    {"1048575", 1048575},
    {"-1048575", 1048575},
};

class TorvaleControlSeeds : public TorvaleControl, public ::testing::WithParamInterface<std::pair<std::string, int>> {};

TEST_P(TorvaleControlSeeds, SeedRules) {
    const auto& [seed, want] = GetParam();
    const torvale::RunData run =
        read("BEGIN TORVALE_CONTROL_DATA\n  NSETS=7 SEED=" + seed + "\nEND TORVALE_CONTROL_DATA\n");
    EXPECT_EQ(run.settings.SEED, want) << "SEED=" << seed;
    EXPECT_EQ(run.settings.NSETS, 7);
}

INSTANTIATE_TEST_SUITE_P(Seeds, TorvaleControlSeeds, ::testing::ValuesIn(kTorvaleControlSeeds), [](const auto& info) {
    return library_testing::row_name(info.index, "seed " + info.param.first);
});

// Lines of the control file around its block: blank ones (blanks and tabs) and comments are
// passed over, however long; a line longer than any record stops the read, naming it.
struct ControlLayoutRow {
    const char* name;
    std::string control;  // fn.tv
    int nsets;            // as read; 0 when the read stops
    std::string listing;  // of the stop
};

const std::string kNsets7 = "BEGIN TORVALE_CONTROL_DATA\n  NSETS=7\nEND TORVALE_CONTROL_DATA\n";
const std::string kPastTheLongestRecord = std::string(rt::MAX_RECORD_LENGTH + 1, 'x');

const ControlLayoutRow kControlLayouts[] = {
    {"blank lines before BEGIN", "\n   \n" + kNsets7, 7, ""},
    {"a tab before BEGIN", "\t\n" + kNsets7, 7, ""},
    {"tabs and blanks before BEGIN", " \t \n\t\t\n" + kNsets7, 7, ""},
    {"a comment past the longest record before BEGIN", "#" + kPastTheLongestRecord + "\n" + kNsets7, 7, ""},
    {"a line past the longest record in the block",
     "BEGIN TORVALE_CONTROL_DATA\n  NSETS=7\n" + kPastTheLongestRecord + "\nEND TORVALE_CONTROL_DATA\n", 0,
     library_testing::record_too_long_message(3, "fn.tv", "UTL_NEXTLINE")},
};

class TorvaleControlLayouts : public TorvaleControl, public ::testing::WithParamInterface<ControlLayoutRow> {};

TEST_P(TorvaleControlLayouts, BlankAndCommentLinesArePassedOver) {
    const ControlLayoutRow& c = GetParam();
    torvale::RunData run;
    const int status = stop_status([&] { run = read(c.control); });
    EXPECT_EQ(status, c.nsets == 0 ? rt::EXIT_ERROR : -1);
    if (c.nsets != 0) {
        EXPECT_EQ(run.settings.NSETS, c.nsets);
    }
    rt::close(program_testing::CONTROL_LISTING_UNIT);
    EXPECT_EQ(rt::testing::read_file("fn.#torva"), c.listing);
}

INSTANTIATE_TEST_SUITE_P(Cases, TorvaleControlLayouts, ::testing::ValuesIn(kControlLayouts),
                         [](const auto& info) { return library_testing::row_name(info.index, info.param.name); });

// The bundled example with the same lines in its control file runs as it does without them.
struct ExampleControlRow {
    const char* name;
    std::function<std::string(const std::string&)> edit;  // of example.tv
};

const ExampleControlRow kExampleControls[] = {
    {"a tab line before BEGIN",
     [](const std::string& text) { return std::string(text).insert(text.find("BEGIN"), "\t\n \t \n"); }},
    {"a comment past the longest record at the top",
     [](const std::string& text) { return "#" + kPastTheLongestRecord + "\n" + text; }},
};

class TorvaleExampleControls : public ::testing::TestWithParam<ExampleControlRow> {};

TEST_P(TorvaleExampleControls, RunAsTheExample) {
    static const auto golden = program_testing::read_sections(kGolden);
    program_testing::Files files = example_files(true);
    files["example.tv"] = GetParam().edit(files["example.tv"]);
    program_testing::check_run(TORVALE_EXE, {"example", {"example"}, files, rt::EXIT_NORMAL}, golden);
}

INSTANTIATE_TEST_SUITE_P(Cases, TorvaleExampleControls, ::testing::ValuesIn(kExampleControls),
                         [](const auto& info) { return library_testing::row_name(info.index, info.param.name); });

TEST_F(TorvaleControl, EveryKeywordIsRead) {
    const torvale::RunData run = read(kEveryKeyword);
    const torvale::Settings& s = run.settings;
    EXPECT_EQ(s.NSETS, 10);
    EXPECT_EQ(s.SEED, 5);
    const std::vector<std::pair<bool, bool>> flags = {
        {s.PRINT_PAR_VAR_COV_MATRIX, true},
        {s.PRINT_SQRT_WT, true},
        {s.PRINT_UNSCALED_SENS, true},
        {s.CALC_COOKSD, false},
        {s.PRINT_EACH_COOKSD, true},
        {s.CALC_DFBETA, false},
        {s.CALC_RANDOMNUMBERS, false},
        {s.PRINT_RD, false},
        {s.PRINT_RG, true},
        {s.PRINT_RES_VAR_COV_MATRIX, true},
        {s.PRINT_RES_CORRELATION_MATRIX, true},
        {s.random_numbers_heading, true},
    };
    for (std::size_t i = 0; i < flags.size(); ++i) EXPECT_EQ(flags[i].first, flags[i].second) << "flag " << i;
    EXPECT_EQ(run.row_label.view(), "OBSERVATION or PRIOR NAME");
    EXPECT_EQ(run.symbol_label.view(), "PLOT SYMBOL              ");
    EXPECT_EQ(run.separator.view(), "    ");
    // The control file is closed again; its lists stay.
    EXPECT_FALSE(rt::unit_is_open(run.control_unit));
    EXPECT_NE(run.control_head, nullptr);
}

TEST_F(TorvaleControl, WithoutAControlFileTheDefaultsStand) {
    const torvale::RunData run = read("");
    EXPECT_EQ(run.settings.NSETS, 4);
    EXPECT_EQ(run.settings.SEED, 104857);
    EXPECT_FALSE(run.settings.random_numbers_heading);
    EXPECT_TRUE(run.settings.PRINT_RD && run.settings.PRINT_RG);
    EXPECT_TRUE(run.settings.CALC_COOKSD && run.settings.CALC_DFBETA && run.settings.CALC_RANDOMNUMBERS);
    // The unit is chosen (the first free one after the listing) but not opened.
    EXPECT_EQ(run.control_unit, torvale::FIRST_UNIT);
    EXPECT_FALSE(rt::unit_is_open(run.control_unit));
    EXPECT_EQ(run.control_head, nullptr);
    EXPECT_EQ(rt::testing::read_file("fn.#torva"), "");
}

TEST_F(TorvaleControl, NewerInterfaceRequirementStopsBeforeAnyFile) {
    torvale::RunData run;
    EXPECT_EQ(run.required_version.view(), "1.7.3               ");
    torvale::check_interface_version(run);  // the library's own version passes
    EXPECT_EQ(screen, "");

    run.required_version = "1.8.0";
    EXPECT_EQ(stop_status([&] { torvale::check_interface_version(run); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, program_testing::read_sections(kGolden).at("newer_interface screen"));
    EXPECT_TRUE(dir.entries().empty());
}

// A file name longer than a file name may be is an error naming it, never a cut to another
// file's name (the root names that would make one are refused at the start of the run).
TEST_F(TorvaleControl, AFileNameTooLongStopsNamingIt) {
    torvale::RunData run;
    const std::string root(1995, 'r');
    run.root_name = root;
    program_frame::build_file_name(run, "._rd");
    EXPECT_EQ(run.work_name.trimmed(), root + "._rd");  // 1999 characters
    EXPECT_EQ(stop_status([&] { program_frame::build_file_name(run, "._wtpri"); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, "\n ERROR: The file name \"" + root +
                          "._wtpri\" has 2002 characters, more than the 2000 a file "
                          "name may have (TORVALE)\n");
    EXPECT_EQ(run.work_name.trimmed(), root + "._rd");
}

}  // namespace torvale_test
