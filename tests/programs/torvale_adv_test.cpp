// TORVALE_ADV: whole runs of the built program against golden screens and files, the
// reading of the control file, the analysis run step by step in the test's own process and
// checked against computations of its own, the normal deviate generator, and the inputs that
// stop a run.
#include "torvale_adv/torvale_adv.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "matrices/cdm_build.h"
#include "matrices/dx_registry.h"
#include "matrices/sparse_walk.h"
#include "modeldata/bas/options.h"
#include "modeldata/sta/normal_table.h"
#include "programs/program_testing.h"
#include "runtime/io.h"
#include "runtime/stop.h"
#include "runtime/units.h"
#include "support/fifo_writer.h"
#include "support/fit_case.h"
#include "support/work_dir.h"
#include "torvale_adv/torvale_adv_internal.h"
#include "utilities/filters.h"
#include "utilities/messages.h"
#include "utilities/readblock.h"

namespace torvale_adv_test {

using program_testing::example_files;
using program_testing::Files;
using program_testing::fit_files;
using program_testing::mask_times;
using program_testing::stop_status;
using rt::testing::read_file;
using rt::testing::write_file;

const std::string kGolden = std::string(SUITE_TEST_DATA) + "/programs/torvale_adv_runs.txt";

// ---- Fits and their files ----

// Four observations and one prior item, two estimated parameters, a correlated pair of weights.
fit_case::Spec small_spec() {
    fit_case::Spec spec;
    spec.nobs = 4;
    spec.mpr = 1;
    spec.pinc = {1, 1};
    spec.correlated_block = 2;
    spec.seed = 11;
    return spec;
}

Files with(Files files, const Files& more) {
    for (const auto& [name, text] : more) files[name] = text;
    return files;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A MEAN_TRUE_ERROR block with one row per name and the value `value` in each.
std::string mean_true_error_block(const std::vector<std::string>& names, const std::string& value = "0.1") {
    std::string block = "BEGIN MEAN_TRUE_ERROR TABLE\n  NROW=" + std::to_string(names.size()) +
                        " NCOL=2 COLUMNLABELS\n  MTENAME MTEVALUE\n";
    for (const std::string& n : names) block += "  " + n + " " + value + "\n";
    return block + "END MEAN_TRUE_ERROR\n";
}

// A covariance matrix of order n for the observations and prior items: variances 0.5 + i/10,
// neighbours correlated; with `block` above 0 only neighbours within the same block of that
// order along the diagonal (a block-diagonal matrix).
std::string covariance_file(int n, int block = 0) {
    std::string text = "COMPLETEMATRIX VOBS\n" + std::to_string(n) + " " + std::to_string(n) + "\n";
    const auto same_block = [block](int i, int j) { return block <= 0 || (i - 1) / block == (j - 1) / block; };
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) {
            const double v = i == j ? 0.5 + i / 10.0 : (std::abs(i - j) == 1 && same_block(i, j) ? 0.1 : 0.0);
            text += " " + std::to_string(v);
        }
        text += "\n";
    }
    return text;
}

// The observation and prior names of the small fit.
std::vector<std::string> small_names() { return fit_case::make_fit(small_spec()).names; }

// ---- Golden runs ----

const std::string kEveryKeyword =
    "# every keyword of the control data, no OPTIONS block\n"
    "BEGIN TORVALE_ADV_CONTROL_DATA\n"
    "  NSETS=21  SEED=25  ALTVAR=2.5\n"
    "  READ_ET=yes READ_COV=T PRINT_IRMATRIX=true\n"
    "  print_simwgtresiduals=y PRINT_PAR_VAR_COV_MATRIX=TRUE\n"
    "  PRINT_SQRT_WT=Yes PRINT_UNSCALED_SENS=t\n"
    "END TORVALE_ADV_CONTROL_DATA\n";

std::vector<program_testing::RunCase> golden_cases() {
    const Files small = fit_files(small_spec());
    fit_case::Spec no_prior = small_spec();
    no_prior.mpr = 0;
    no_prior.nobs = 5;
    const Files without_priors = fit_files(no_prior);
    fit_case::Spec same = small_spec();
    same.same_at_init = {2};
    Files lower_case_flag = small;
    lower_case_flag["fn._dm"] = replaced(small.at("fn._dm"), "\"NO \"", "\"yes\"");

    return {
        {"no_argument", {}, {}, rt::EXIT_ERROR},
        // The error file cannot be made (a directory has its name): the message is on the screen.
        {"error_file_not_writable", {}, {{"TORVALE_ADV.ERR", "/"}}, rt::EXIT_ERROR},
        // The defaults (1000 sets) on the bundled example; trailing blanks of the root name are
        // not part of the file names.
        {"no_control_file",
         {"example  "},
         example_files([](const std::string& n) { return n != "example.tvadv" && n != "example.vobs"; }),
         rt::EXIT_NORMAL},
        // Every branch: VERBOSE 4, mean true errors by name, the covariance matrix, every print.
        {"example", {"example"}, example_files([](const std::string&) { return true; }), rt::EXIT_NORMAL},
        {"every_keyword",
         {"fn"},
         with(small, {{"fn.tvadv", kEveryKeyword + mean_true_error_block(small_names()) +
                                       "BEGIN MATRIX_FILES\n  MATRIXFILE=\"obs errors.txt\"\nEND MATRIX_FILES\n"},
                      {"obs errors.txt", covariance_file(5)}}),
         rt::EXIT_NORMAL},
        {"bad_logical",
         {"fn"},
         with(small, {{"fn.tvadv",
                       "BEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=3\n  READ_ET=maybe\nEND TORVALE_ADV_CONTROL_DATA\n"}}),
         rt::EXIT_ERROR},
        // OPTIONS after the control data is never read: the level stays 3, and a note names the
        // block. The forward-difference word in lower case brings no warning box.
        {"out_of_order",
         {"fn"},
         with(lower_case_flag, {{"fn.tvadv",
                                 "BEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=5\nEND TORVALE_ADV_CONTROL_DATA\n"
                                 "BEGIN OPTIONS\n  VERBOSE=5\nEND OPTIONS\n"}}),
         rt::EXIT_NORMAL},
        // The control data after MEAN_TRUE_ERROR is not the next block and is not read: the
        // run takes 1000 sets and the other defaults, and a note names the block.
        {"mean_true_error_first",
         {"fn"},
         with(small, {{"fn.tvadv", mean_true_error_block(small_names()) +
                                       "BEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=5 READ_ET=yes\n"
                                       "END TORVALE_ADV_CONTROL_DATA\n"}}),
         rt::EXIT_NORMAL},
        // The search for MEAN_TRUE_ERROR passes over MATRIX_FILES, and the one for MATRIX_FILES
        // meets the end of the file: the note names the block before the stop.
        {"matrix_files_before_mean_true_error",
         {"fn"},
         with(small, {{"fn.tvadv",
                       "BEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=5 READ_ET=yes READ_COV=yes\n"
                       "END TORVALE_ADV_CONTROL_DATA\n"
                       "BEGIN MATRIX_FILES\n  MATRIXFILE=\"obs errors.txt\"\nEND MATRIX_FILES\n" +
                           mean_true_error_block(small_names())},
                      {"obs errors.txt", covariance_file(5)}}),
         rt::EXIT_ERROR},
        // Blocks that the settings do not ask for are not looked for: out of order, they bring no note.
        {"unasked_blocks_out_of_order",
         {"fn"},
         with(small, {{"fn.tvadv",
                       "BEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=5\nEND TORVALE_ADV_CONTROL_DATA\n"
                       "BEGIN MATRIX_FILES\n  MATRIXFILE=\"obs errors.txt\"\nEND MATRIX_FILES\n" +
                           mean_true_error_block(small_names())},
                      {"obs errors.txt", covariance_file(5)}}),
         rt::EXIT_NORMAL},
        {"verbose_5",
         {"fn"},
         with(small, {{"fn.tvadv",
                       "# options first\nBEGIN OPTIONS\n  VERBOSE=5  DERIVATIVES_INTERFACE=di.txt\nEND OPTIONS\n"
                       "# then the control data\nBEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=20\n"
                       "# a comment inside the block\nEND TORVALE_ADV_CONTROL_DATA\n"}}),
         rt::EXIT_NORMAL},
        // An old plot table is replaced by an empty one when no set is simulated; without prior
        // information only fn._wt is read.
        {"verbose_0_no_sets",
         {"fn"},
         with(without_priors, {{"fn.tvadv",
                                "BEGIN OPTIONS\n  VERBOSE=0\nEND OPTIONS\n"
                                "BEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=0\nEND TORVALE_ADV_CONTROL_DATA\n"},
                               {"fn._rdadv", "an old plot table\n"}}),
         rt::EXIT_NORMAL},
        {"control_file_unreadable", {"fn"}, with(small, {{"fn.tvadv", "/"}}), rt::EXIT_ERROR},
        // A root name that names no files: the reader of fn._dm, the first file read, tells it
        // on the screen; the listing holds the error too.
        {"wrong_root_name", {"nf"}, small, rt::EXIT_ERROR},
        // fn._init made at the optimal value of the second parameter.
        {"same_values", {"fn"}, fit_files(same), rt::EXIT_ERROR},
    };
}

// With SUITE_REFRESH_GOLDEN=1 in the environment the runs are written into the golden file
// (the sections of other tests kept) instead of being compared.
void refresh_golden(const std::vector<program_testing::RunCase>& cases) {
    auto sections = program_testing::read_sections(kGolden);
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& c : cases) {
        for (auto it = sections.begin(); it != sections.end();)
            it = it->first.rfind(c.name + " ", 0) == 0 ? sections.erase(it) : std::next(it);
        rt::testing::WorkDir dir;
        for (const auto& [file, content] : c.inputs) {
            if (content == "/")
                std::filesystem::create_directory(file);
            else
                write_file(file, content);
        }
        const program_testing::RunResult result = program_testing::run(TORVALE_ADV_EXE, c.args);
        out.emplace_back(c.name + " screen", mask_times(result.screen));
        // Every file the run made or changed.
        for (const std::string& name : dir.entries()) {
            if (std::filesystem::is_directory(name)) continue;
            const auto input = c.inputs.find(name);
            const std::string text = read_file(name);
            if (input == c.inputs.end() || input->second != text)
                out.emplace_back(c.name + " " + name, mask_times(text));
        }
    }
    for (const auto& [name, text] : sections) out.emplace_back(name, text);
    std::ofstream file(kGolden, std::ios::binary | std::ios::trunc);
    for (const auto& [name, text] : out) {
        file << "@@ " << name << "\n" << text;
        if (!text.empty() && text.back() != '\n') file << "\n";
    }
}

// Every run has its screen in the golden file (refreshed first when asked for; the runs below
// come after this test when the executable runs them all).
TEST(TorvaleAdvRuns, EveryRunHasItsGoldenScreen) {
    const auto cases = golden_cases();
    const char* refresh = std::getenv("SUITE_REFRESH_GOLDEN");
    if (refresh && std::string(refresh) == "1") refresh_golden(cases);
    const auto golden = program_testing::read_sections(kGolden);
    for (const auto& c : cases) EXPECT_EQ(golden.count(c.name + " screen"), 1u) << c.name;
}

// The scratch file is in the run directory, so the directory check also shows it gone.
class TorvaleAdvRuns : public ::testing::TestWithParam<program_testing::RunCase> {};

TEST_P(TorvaleAdvRuns, ScreenAndFilesMatchTheGoldenRun) {
    program_testing::check_run(TORVALE_ADV_EXE, GetParam(), program_testing::read_sections(kGolden));
}

INSTANTIATE_TEST_SUITE_P(Golden, TorvaleAdvRuns, ::testing::ValuesIn(golden_cases()), program_testing::RunCaseName());

// The bundled example with blank lines of tabs, or a comment longer than any record, in its
// control file runs as it does without them.
struct ExampleControlRow {
    const char* name;
    std::function<std::string(const std::string&)> edit;  // of example.tvadv
};

const ExampleControlRow kExampleControls[] = {
    {"tab lines before and between the blocks",
     [](const std::string& text) {
         std::string edited = text;
         for (std::size_t at = 0; (at = edited.find("\n\n", at)) != std::string::npos; at += 3)
             edited.replace(at, 2, "\n\t \n");
         return edited.insert(edited.find("BEGIN"), "\t\n");
     }},
    {"a comment past the longest record at the top",
     [](const std::string& text) { return "#" + std::string(rt::MAX_RECORD_LENGTH + 1, 'c') + "\n" + text; }},
};

class TorvaleAdvExampleControls : public ::testing::TestWithParam<ExampleControlRow> {};

TEST_P(TorvaleAdvExampleControls, RunAsTheExample) {
    Files files = example_files([](const std::string&) { return true; });
    files["example.tvadv"] = GetParam().edit(files["example.tvadv"]);
    program_testing::check_run(TORVALE_ADV_EXE, {"example", {"example"}, files, rt::EXIT_NORMAL},
                               program_testing::read_sections(kGolden));
}

INSTANTIATE_TEST_SUITE_P(Cases, TorvaleAdvExampleControls, ::testing::ValuesIn(kExampleControls),
                         [](const auto& info) { return library_testing::row_name(info.index, info.param.name); });

TEST(TorvaleAdvRuns, TheSameSeedGivesTheSameFilesAndAnotherSeedOthers) {
    const Files small = fit_files(small_spec());
    const auto outputs = [&](const std::string& seed) {
        rt::testing::WorkDir dir;
        for (const auto& [name, text] : small) write_file(name, text);
        write_file("fn.tvadv",
                   "BEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=30 SEED=" + seed + "\nEND TORVALE_ADV_CONTROL_DATA\n");
        const program_testing::RunResult result = program_testing::run(TORVALE_ADV_EXE, {"fn"});
        EXPECT_EQ(result.exit_status, rt::EXIT_NORMAL);
        return std::make_pair(mask_times(read_file("fn.#torvaadv")), read_file("fn._rdadv"));
    };
    const auto first = outputs("777");
    EXPECT_EQ(outputs("777"), first);
    const auto other = outputs("778");
    EXPECT_NE(other.second, first.second);
    EXPECT_NE(first.second, "");
}

// A control file read from a pipe: a comment past the longest record is passed over whole, so
// a setting in its rest (past what one read of the pipe gives) is no setting, as from a file on
// disk: the number of sets stays the default.
TEST(TorvaleAdvRuns, AnOverLongCommentFromAPipeSetsNothing) {
    const std::string control = "BEGIN TORVALE_ADV_CONTROL_DATA\n#" + std::string(rt::MAX_RECORD_LENGTH, ' ') +
                                "  NSETS=7" + std::string(1'000'000, ' ') + "\nEND TORVALE_ADV_CONTROL_DATA\n";
    for (const rt::testing::InputSource source : {rt::testing::InputSource::File, rt::testing::InputSource::Pipe}) {
        SCOPED_TRACE(source == rt::testing::InputSource::File ? "file" : "pipe");
        rt::testing::WorkDir dir;
        for (const auto& [name, text] : fit_files(small_spec())) write_file(name, text);
        std::optional<rt::testing::FifoWriter> pipe;
        rt::testing::make_input(source, "fn.tvadv", control, pipe);
        const program_testing::RunResult result = program_testing::run(TORVALE_ADV_EXE, {"fn"});
        EXPECT_EQ(result.exit_status, rt::EXIT_NORMAL) << result.screen;
        EXPECT_NE(read_file("fn.#torvaadv").find(" NUMBER OF SETS OF RANDOM NUMBERS ...........   1000\n"),
                  std::string::npos);
    }
}

// ---- Inputs that stop the run: the message, and exit status 1 ----

struct StopCase {
    std::string name;
    fit_case::Spec spec;
    std::string control;               // fn.tvadv, none when empty
    std::function<void(Files&)> edit;  // changes to the files before the run
    std::string message;               // expected on the screen
    std::string listed = {};           // expected in the listing too, when not empty
};

// Built with the files they need; a lambda keeps what it uses.
std::vector<StopCase> stop_cases() {
    const auto control = [](const std::string& keywords) {
        return "BEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=5 " + keywords + "\nEND TORVALE_ADV_CONTROL_DATA\n";
    };
    const std::string matrix_block = "BEGIN MATRIX_FILES\n  MATRIXFILE=v.txt\nEND MATRIX_FILES\n";
    const auto none = [](Files&) {};
    const auto set_line = [](const std::string& file, const std::string& from, const std::string& to) {
        return [=](Files& f) { f[file] = replaced(f.at(file), from, to); };
    };
    std::vector<std::string> duplicated = small_names();
    duplicated[1] = "HEAD_01";
    std::vector<std::string> misspelled = small_names();
    misspelled[3] = "Stage_1";
    fit_case::Spec two_priors = small_spec();
    two_priors.mpr = 2;
    const Files wrong_priors = fit_files(two_priors);
    fit_case::Spec not_converged = small_spec();
    not_converged.cev_override = 1.0e30;
    // The files of fn._init of a fit with three parameters, against the counts of one with two.
    fit_case::Spec three_parameters = small_spec();
    three_parameters.pinc = {1, 1, 1};
    const Files wider = fit_files(three_parameters);
    const auto from_wider = [&](const std::string& file) { return [=](Files& f) { f[file] = wider.at(file); }; };
    const auto other_columns = [](const std::string& file) {
        return "File " + file +
               " names 3 parameters in its first record, not 2 (fn._dm gives 2 originally "
               "estimated parameters) (TORVALE_ADV)";
    };
    const std::string order5 = "COMPLETEMATRIX V\n5 5\n";

    const std::vector<StopCase> cases = {
        {"covariance not positive definite", small_spec(), control("READ_COV=yes") + matrix_block,
         [](Files& f) {
             f["v.txt"] = "COMPLETEMATRIX V\n5 5\n1 0 0 0 0\n0 1 0 0 0\n0 0 -1 0 0\n0 0 0 1 0\n0 0 0 0 1\n";
         },
         "The observation-error covariance matrix in file v.txt is not positive definite"},
        {"covariance of the wrong order", small_spec(), control("READ_COV=yes") + matrix_block,
         [](Files& f) { f["v.txt"] = covariance_file(4); },
         "The observation-error covariance matrix in file v.txt is 4 x 4; it must be 5 x 5"},
        {"covariance file missing", small_spec(), control("READ_COV=yes") + matrix_block, none,
         "ERROR OPENING FILE \"v.txt\" -- STOP EXECUTION", "ERROR OPENING FILE \"v.txt\" -- STOP EXECUTION"},
        {"two matrix files", small_spec(),
         control("READ_COV=yes") + "BEGIN MATRIX_FILES\n  MATRIXFILE=v.txt\n  MATRIXFILE=w.txt\nEND MATRIX_FILES\n",
         none, "ONLY ONE MATRIX FILES CAN BE READ"},
        {"mean true error not a number", small_spec(),
         control("READ_ET=yes") + replaced(mean_true_error_block(small_names()), "Flow_B_01 0.1", "Flow_B_01 abc"),
         none, "1 Error(s) in block MEAN_TRUE_ERROR -- STOP EXECUTION (TORVALE_ADV)"},
        // The value's error is in the listing alone, the count line on both: the screen names the listing.
        {"mean true error not a number, the listing named", small_spec(),
         control("READ_ET=yes") + replaced(mean_true_error_block(small_names()), "Flow_B_01 0.1", "Flow_B_01 abc"),
         none,
         "ERROR: The run stopped on an error in file fn.tvadv; its message is in the listing fn.#torvaadv "
         "(TORVALE_ADV)"},
        // A line past column 2000 in the data file of a FILES block: the screen names that file.
        {"mean true error data file line past column 2000", small_spec(),
         control("READ_ET=yes") + "BEGIN MEAN_TRUE_ERROR FILES\n  et.txt\nEND MEAN_TRUE_ERROR\n",
         [](Files& f) {
             f["et.txt"] = replaced(mean_true_error_block(small_names()), "Flow_B_01 0.1",
                                    "Flow_B_01 0.1" + std::string(2000, ' ') + "7");
         },
         "ERROR: The run stopped on an error in file et.txt; its message is in the listing fn.#torvaadv "
         "(TORVALE_ADV)"},
        {"mean true error name given twice", small_spec(), control("READ_ET=yes") + mean_true_error_block(duplicated),
         none, "Block MEAN_TRUE_ERROR gives no mean true error for \"Flow_B_01\""},
        {"mean true error name misspelled", small_spec(), control("READ_ET=yes") + mean_true_error_block(misspelled),
         none, "MTENAM DOES NOT MATCH OBSERVATION NAME IN _WS FILE"},
        {"estimated parameters disagree", small_spec(), "",
         set_line("fn._dm", "\"NUMBER ESTIMATED PARAMETERS: \"    2", "\"NUMBER ESTIMATED PARAMETERS: \"    1"),
         "The parameters of file fn._paopt (2 adjustable, 2 with sensitivities) do not match the counts of file fn._dm "
         "(1 estimated parameters"},
        {"impossible counts", small_spec(), "",
         set_line("fn._dm", "\"NUMBER OBSERVATIONS PROVIDED: \"      4", "\"NUMBER OBSERVATIONS PROVIDED: \"      0"),
         "The counts in file fn._dm do not belong to one regression"},
        {"weight file missing", small_spec(), "", [](Files& f) { f.erase("fn._wt"); },
         "ERROR: Unable to open file fn._wt: No such file or directory (TORVALE_ADV)"},
        {"prior weight file missing", small_spec(), "", [](Files& f) { f.erase("fn._wtpri"); },
         "ERROR: Unable to open file fn._wtpri: No such file or directory (TORVALE_ADV)"},
        {"prior weights of the wrong order", small_spec(), "",
         [wrong_priors](Files& f) { f["fn._wtpri"] = wrong_priors.at("fn._wtpri"); },
         "File fn._wtpri must hold the weight matrix and its square root, both of order 1; it gives 2 x 2 and 2 x 2"},
        {"negative ALTVAR", small_spec(), control("ALTVAR=-0.5"), none, "ALTVAR = -5.000000000000000E-001 is negative"},
        {"ALTVAR 0 without degrees of freedom", small_spec(), "",
         set_line("fn._dm", "\"NUMBER OBSERVATIONS PROVIDED: \"      4", "\"NUMBER OBSERVATIONS PROVIDED: \"      1"),
         "With ALTVAR = 0 the error variance of the simulated sets"},
        {"one set", small_spec(), "BEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=1\nEND TORVALE_ADV_CONTROL_DATA\n", none,
         "NSETS = 1: at least 2 sets are needed"},
        {"regression did not converge", not_converged, "",
         [](Files& f) {
             const std::string text = f.at("fn._init._dm");
             f["fn._init._dm"] = text.substr(0, text.find(':') + 2) + " 1.0E30\n";
         },
         "CEV in _dm indicates the parameter estimation did not converge"},
        {"error variance 0", small_spec(), "",
         [](Files& f) {
             const std::string text = f.at("fn._init._dm");
             f["fn._init._dm"] = text.substr(0, text.find(':') + 2) + " 0.0\n";
         },
         "The calculated error variance in file fn._init._dm is 0"},
        {"covariance of other parameters", small_spec(), "", from_wider("fn._init._mv"), other_columns("fn._init._mv")},
        {"sensitivities of other parameters", small_spec(), "", from_wider("fn._init._su"),
         other_columns("fn._init._su")},
        {"prior sensitivities of other parameters", small_spec(), "", from_wider("fn._init._supri"),
         other_columns("fn._init._supri")},
        {"covariance not symmetric", small_spec(), control("READ_COV=yes") + matrix_block,
         [=](Files& f) { f["v.txt"] = order5 + "1 0 0 0 0\n0 1 0.5 0 0\n0 0.25 1 0 0\n0 0 0 1 0\n0 0 0 0 1\n"; },
         "The observation-error covariance matrix in file v.txt is not symmetric: row 3, column 2 holds "
         "2.500000000000000E-001 but row 2, column 3 holds 5.000000000000000E-001 (TORVALE_ADV)"},
        {"covariance singular", small_spec(), control("READ_COV=yes") + matrix_block,
         [=](Files& f) { f["v.txt"] = order5 + "1 0 0 0 0\n0 1 1 0 0\n0 1 1 0 0\n0 0 0 1 0\n0 0 0 0 1\n"; },
         "The observation-error covariance matrix in file v.txt is not positive definite"},
    };
    return cases;
}

class TorvaleAdvStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(TorvaleAdvStops, EachBadInputStopsWithItsMessage) {
    const StopCase& c = GetParam();
    SCOPED_TRACE(c.name);
    Files files = fit_files(c.spec);
    if (!c.control.empty()) files["fn.tvadv"] = c.control;
    c.edit(files);
    rt::testing::WorkDir dir;
    for (const auto& [name, text] : files) write_file(name, text);
    const program_testing::RunResult result = program_testing::run(TORVALE_ADV_EXE, {"fn"});
    EXPECT_EQ(result.exit_status, rt::EXIT_ERROR);
    std::string screen = result.screen;
    std::replace(screen.begin(), screen.end(), '\n', ' ');
    for (std::size_t p; (p = screen.find("  ")) != std::string::npos;) screen.erase(p, 1);
    EXPECT_NE(screen.find(c.message), std::string::npos) << result.screen;
    EXPECT_EQ(screen.find("Normal termination"), std::string::npos);
    const std::string listing = read_file("fn.#torvaadv");
    EXPECT_NE(listing.find(c.listed), std::string::npos) << listing;
}

INSTANTIATE_TEST_SUITE_P(BadInputs, TorvaleAdvStops, ::testing::ValuesIn(stop_cases()),
                         library_testing::RowNamedByName());

// ---- Data files whose rows cannot be taken as they stand ----

// `text` with token `token` (0-based, blank-separated) of record `record` (0-based) replaced.
std::string with_token(const std::string& text, std::size_t record, std::size_t token, const std::string& to) {
    std::size_t begin = 0;
    for (std::size_t r = 0; r < record; ++r) begin = text.find('\n', begin) + 1;
    const std::size_t end = text.find('\n', begin);
    std::string line = text.substr(begin, end - begin);
    std::size_t at = line.find_first_not_of(' ');
    for (std::size_t t = 0; t < token; ++t) at = line.find_first_not_of(' ', line.find(' ', at));
    const std::size_t stop = std::min(line.find(' ', at), line.size());
    line.replace(at, stop - at, to);
    return text.substr(0, begin) + line + text.substr(end);
}

struct RowFaultCase {
    std::string name;
    std::string file;
    std::size_t record, token;
    std::string to;
    std::vector<std::string> message;  // each expected on the screen
};

class TorvaleAdvRowFaults : public ::testing::TestWithParam<RowFaultCase> {};

TEST_P(TorvaleAdvRowFaults, StopNamingTheFileAndTheRow) {
    const RowFaultCase& c = GetParam();
    Files files = fit_files(small_spec());
    files[c.file] = with_token(files.at(c.file), c.record, c.token, c.to);
    rt::testing::WorkDir dir;
    for (const auto& [name, text] : files) write_file(name, text);
    const program_testing::RunResult result = program_testing::run(TORVALE_ADV_EXE, {"fn"});
    EXPECT_EQ(result.exit_status, rt::EXIT_ERROR);
    for (const std::string& m : c.message)
        EXPECT_NE(result.screen.find(m), std::string::npos) << m << "\n" << result.screen;
    EXPECT_EQ(result.screen.find("Normal termination"), std::string::npos);
}

const std::string kNotFinite = "a value of the row is not a finite number";
const std::string kSlash = "a '/' ends the row before its last item";

INSTANTIATE_TEST_SUITE_P(
    Files, TorvaleAdvRowFaults,
    ::testing::Values(
        RowFaultCase{"paopt_nan", "fn._paopt", 1, 1, "nan", {"file \"fn._paopt\"", "row \"", "nan", kNotFinite}},
        RowFaultCase{"paopt_slash", "fn._paopt", 2, 0, "k/2", {"file \"fn._paopt\"", "row \"k/2", kSlash}},
        RowFaultCase{"init_infinite", "fn._init", 1, 1, "-inf", {"file \"fn._init\"", "-inf", kNotFinite}},
        RowFaultCase{"init_dm_nan", "fn._init._dm", 0, 4, "NaN", {"file \"fn._init._dm\"", kNotFinite}},
        RowFaultCase{"ws_nan", "fn._ws", 3, 1, "nan", {"file \"fn._ws\"", kNotFinite}},
        RowFaultCase{"ww_overflow", "fn._ww", 2, 0, "1e999", {"file \"fn._ww\"", "1e999"}},
        RowFaultCase{"mv_nan", "fn._init._mv", 2, 1, "nan", {"file \"fn._init._mv\"", kNotFinite}},
        RowFaultCase{"su_nan", "fn._init._su", 2, 3, "nan", {"UNEXPECTED CONTENT in record 3 of fn._init._su"}},
        RowFaultCase{"su_slash", "fn._init._su", 4, 0, "h/4", {"UNEXPECTED CONTENT in record 5 of fn._init._su"}}),
    [](const auto& info) { return info.param.name; });

// ---- ALTVAR without simulated sets ----

TEST(TorvaleAdvAltvar, IsNotCheckedWhenNoSetIsSimulated) {
    const auto run_with = [](Files files, const std::string& keywords) {
        files["fn.tvadv"] = "BEGIN TORVALE_ADV_CONTROL_DATA\n  " + keywords + "\nEND TORVALE_ADV_CONTROL_DATA\n";
        rt::testing::WorkDir dir;
        for (const auto& [name, text] : files) write_file(name, text);
        return program_testing::run(TORVALE_ADV_EXE, {"fn"});
    };
    // A negative ALTVAR is never used without sets: the run ends normally.
    const program_testing::RunResult negative = run_with(fit_files(small_spec()), "NSETS=0 ALTVAR=-0.5");
    EXPECT_EQ(negative.exit_status, rt::EXIT_NORMAL) << negative.screen;
    EXPECT_NE(negative.screen.find("Normal termination"), std::string::npos);
    EXPECT_EQ(negative.screen.find("ALTVAR"), std::string::npos);

    // Counts that leave no degrees of freedom for ALTVAR = 0: without sets that is not the
    // reason the run stops (the weights of four observations do not fit the one counted).
    Files no_freedom = fit_files(small_spec());
    no_freedom["fn._dm"] = replaced(no_freedom.at("fn._dm"), "\"NUMBER OBSERVATIONS PROVIDED: \"      4",
                                    "\"NUMBER OBSERVATIONS PROVIDED: \"      1");
    const program_testing::RunResult without_sets = run_with(no_freedom, "NSETS=0");
    EXPECT_EQ(without_sets.screen.find("With ALTVAR = 0"), std::string::npos) << without_sets.screen;
    EXPECT_NE(without_sets.screen.find("File fn._wt must hold"), std::string::npos) << without_sets.screen;
    const program_testing::RunResult with_sets = run_with(no_freedom, "NSETS=5");
    EXPECT_NE(with_sets.screen.find("With ALTVAR = 0"), std::string::npos) << with_sets.screen;
}

// ---- The control file, read in the program's own process ----

constexpr int kListing = 20;
constexpr int kScratch = 21;
constexpr int kPlot = 22;

class TorvaleAdvControl : public program_testing::ControlFileTest<torvale_adv::RunData> {
protected:
    // Reads fn.tvadv (absent when `control` is empty) with the listing fn.#torvaadv.
    torvale_adv::RunData read(const std::string& control) {
        return read_control(".tvadv", ".#torvaadv", control, torvale_adv::read_control_file);
    }
};

// SEED as written in the control file, and the seed the run takes.
const std::pair<std::string, int> kTorvaleAdvControlSeeds[] = {
    {"25", -25},
    {"0", -104857},
    {"2000000", -104857},
    {"-1048576", -104857},
    {"-2147483648", -104857},
    {"-1", 0},
    {"-2", -1},
    {"-3", -3},
    {"1", 0},
    {"2", -1},
    {"-1048575", -1048575},
    {"1048575", -1048575},
};

class TorvaleAdvControlSeeds : public TorvaleAdvControl,
                               public ::testing::WithParamInterface<std::pair<std::string, int>> {};

TEST_P(TorvaleAdvControlSeeds, SeedRules) {
    const auto& [seed, want] = GetParam();
    const torvale_adv::RunData run =
        read("BEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=7 SEED=" + seed + "\nEND TORVALE_ADV_CONTROL_DATA\n");
    EXPECT_EQ(run.settings.SEED, want) << "SEED=" << seed;
    EXPECT_EQ(run.settings.NSETS, 7);
}

INSTANTIATE_TEST_SUITE_P(Seeds, TorvaleAdvControlSeeds, ::testing::ValuesIn(kTorvaleAdvControlSeeds),
                         [](const auto& info) {
                             return library_testing::row_name(info.index, "seed " + info.param.first);
                         });

TEST_F(TorvaleAdvControl, EveryKeywordIsReadAndTheControlFileStaysOpen) {
    const torvale_adv::RunData run = read(kEveryKeyword + "BEGIN MEAN_TRUE_ERROR\n");
    const torvale_adv::Settings& s = run.settings;
    EXPECT_EQ(s.NSETS, 21);
    EXPECT_EQ(s.SEED, -25);
    EXPECT_EQ(s.ALTVAR, 2.5);
    const std::vector<bool> flags = {
        s.READ_ET,       s.READ_COV,           s.PRINT_IRMATRIX, s.PRINT_SIMWGTRESIDUALS, s.PRINT_PAR_VAR_COV_MATRIX,
        s.PRINT_SQRT_WT, s.PRINT_UNSCALED_SENS};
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
    EXPECT_FALSE(s.READ_ET || s.READ_COV || s.PRINT_IRMATRIX || s.PRINT_SIMWGTRESIDUALS || s.PRINT_PAR_VAR_COV_MATRIX ||
                 s.PRINT_SQRT_WT || s.PRINT_UNSCALED_SENS);
    EXPECT_EQ(VERBOSE, 3);
    // Nothing is written to the listing: the options reader is not called.
    EXPECT_EQ(read_file("fn.#torvaadv"), "");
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
    EXPECT_EQ(read_file("fn.#torvaadv"), golden.at("newer_interface fn.#torvaadv"));
}

// ---- The listing printers, against records of the reference processor ----

TEST(TorvaleAdvPrinters, ListsAndTheNamedMatrixMatchTheReferenceRecords) {
    const auto golden =
        program_testing::read_sections(std::string(SUITE_TEST_DATA) + "/programs/torvale_adv_printers.txt");
    const std::vector<rt::FixedText> names = {rt::FixedText(20, "head_01"), rt::FixedText(20, "Flow_B_01"),
                                              rt::FixedText(20, "a_rather_long_name20"), rt::FixedText(20, "x"),
                                              rt::FixedText(20, "prior_hk_01")};
    const std::vector<rt::FixedText> short_names = {rt::FixedText(12, "hk_01"), rt::FixedText(12, "Vani_02"),
                                                    rt::FixedText(12, "ss_04")};
    const std::vector<double> v = {0.5, -1.25e-3, 1.0e100, 12345.678, -0.0};
    const std::vector<double> w = {10.0, 30.0, 50.0, 70.0, 90.0};
    const std::vector<double> a = {1.0, -2.5, 0.125, 1.0e-12, 3.0e7, 0.0, -7.5, 2.0};  // 2 x 4, column-major
    // Item numbers above 9999 do not fit I4: the last record of a list of 12000.
    const auto last_of_a_long_list = [&](int unit) {
        const std::vector<rt::FixedText> many(12000, names[0]);
        const std::vector<double> many_v(12000, v[0]), many_w(12000, w[0]);
        ASSERT_EQ(rt::open(31, rt::named_file("long", rt::OpenStatus::Replace)), 0);
        torvale_adv::WRITE_NUMBERED_LIST(12000, many, 31, many_v, many_w);
        rt::close(31);
        std::string text = read_file("long");
        text.pop_back();
        rt::write(unit, "(A)", text.substr(text.rfind('\n') + 1));
    };
    const std::vector<std::pair<std::string, std::function<void(int)>>> cases = {
        {"two_column_5", [&](int u) { torvale_adv::WRITE_TWO_COLUMN_LIST(5, names, u, v); }},
        {"two_column_1", [&](int u) { torvale_adv::WRITE_TWO_COLUMN_LIST(1, names, u, v); }},
        {"two_column12_3", [&](int u) { torvale_adv::WRITE_TWO_COLUMN_LIST12(3, u, v, short_names); }},
        {"numbered",
         [&](int u) {
             torvale_adv::WRITE_NUMBERED_LIST(5, names, u, v, w);
             last_of_a_long_list(u);
         }},
        {"named_matrix", [&](int u) { torvale_adv::WRITE_NAMED_MATRIX(4, 2, u, names, short_names, a); }},
        {"named_matrix_no_rows", [&](int u) { torvale_adv::WRITE_NAMED_MATRIX(2, 0, u, names, short_names, a); }},
        {"nothing",
         [&](int u) {
             torvale_adv::WRITE_TWO_COLUMN_LIST(0, names, u, v);
             torvale_adv::WRITE_TWO_COLUMN_LIST12(-1, u, v, short_names);
             torvale_adv::WRITE_NUMBERED_LIST(0, names, u, v, w);
             torvale_adv::WRITE_NAMED_MATRIX(0, 2, u, names, short_names, a);
         }},
    };
    for (const auto& [name, print] : cases) {
        SCOPED_TRACE(name);
        rt::testing::WorkDir dir;
        ASSERT_EQ(rt::open(30, rt::named_file("out", rt::OpenStatus::Replace)), 0);
        print(30);
        rt::close(30);
        EXPECT_EQ(read_file("out"), name == "nothing" ? "" : golden.at(name));
    }
}

// ---- The normal deviate generator ----

using Table = std::array<double, torvale_adv::DEVIATE_TABLE_SIZE>;

struct Generator {
    torvale_adv::DeviateState s;
    explicit Generator(int seed) { s.SEED = seed; }
    double normal() { return torvale_adv::NORMAL_DEVIATE(s.TABLE, s.INEXT, s.INEXTP, s.SEED, s.HAVE, s.SAVED); }
    double uniform() { return torvale_adv::UNIFORM_DEVIATE(s.INEXT, s.INEXTP, s.SEED, s.TABLE); }
};

// The polar step on two uniform values: the deviate returned and the one saved.
std::pair<double, double> polar(double u1, double u2) {
    const double v1 = 2.0 * u1 - 1.0, v2 = 2.0 * u2 - 1.0;
    const double rsq = v1 * v1 + v2 * v2;
    const double fac = std::sqrt(-2.0 * std::log(rsq) / rsq);
    return {v2 * fac, v1 * fac};
}

TEST(TorvaleAdvDeviates, FirstValuesOfTheDefaultSeedFollowTheTableByHand) {
    // Seeding -104857: MJ = 1618033 - 104857 = 1513176 is the last table entry; after the
    // warm-up the first steps give these table differences.
    Generator u(-104857);
    EXPECT_EQ(u.uniform(), 3720406.0 / 4000000.0);
    EXPECT_EQ(u.s.SEED, 1);
    EXPECT_EQ(u.s.INEXT, 1);
    EXPECT_EQ(u.s.INEXTP, 32);
    EXPECT_EQ(u.uniform(), 1359833.0 / 4000000.0);
    EXPECT_EQ(u.uniform(), 2116616.0 / 4000000.0);
    EXPECT_EQ(u.uniform(), 1998153.0 / 4000000.0);

    Generator n(-104857);
    const auto [first, second] = polar(3720406.0 / 4000000.0, 1359833.0 / 4000000.0);
    EXPECT_EQ(n.normal(), first);
    EXPECT_NEAR(first, -0.2042428716684442, 1e-15);
    EXPECT_EQ(n.s.HAVE, 1);
    const Table table = n.s.TABLE;
    const int inext = n.s.INEXT;
    EXPECT_EQ(n.normal(), second);  // the saved deviate: the table is not touched
    EXPECT_NEAR(second, 0.5488890584419713, 1e-15);
    EXPECT_EQ(n.s.TABLE, table);
    EXPECT_EQ(n.s.INEXT, inext);
    EXPECT_EQ(n.s.HAVE, 0);
    EXPECT_EQ(n.normal(), polar(2116616.0 / 4000000.0, 1998153.0 / 4000000.0).first);
}

TEST(TorvaleAdvDeviates, SeedsMinusOneAndZeroAndARejectedPair) {
    // MJ = 1618032 and 1618033: different tables.
    Generator zero(0), minus_one(-1);
    EXPECT_EQ(zero.uniform(), 3830620.0 / 4000000.0);
    EXPECT_EQ(minus_one.uniform(), 134118.0 / 4000000.0);
    // Seed -1: the first pair (134118, 927393) lies outside the unit circle and is drawn again.
    Generator n(-1);
    EXPECT_EQ(n.normal(), polar(3638192.0 / 4000000.0, 1542545.0 / 4000000.0).first);
    EXPECT_EQ(n.s.INEXT, 4);
}

TEST(TorvaleAdvDeviates, ARadiusOfZeroIsDrawnAgainAndThePositionsWrap) {
    // A table made so that the next two uniform values are exactly 0.5.
    Generator n(1);
    n.s.TABLE.fill(0.0);
    n.s.TABLE[0] = n.s.TABLE[1] = 2000000.0;  // positions 1 and 2, lagged by 32 and 33 (0)
    n.s.TABLE[2] = 1000000.0;                 // positions 3 and 4: 0.25 and 0.75
    n.s.TABLE[3] = 3000000.0;
    n.s.INEXT = 0;
    n.s.INEXTP = 31;
    const double d = n.normal();
    EXPECT_TRUE(std::isfinite(d));
    EXPECT_EQ(d, polar(0.25, 0.75).first);
    EXPECT_EQ(n.s.INEXT, 4);

    Generator w(1);
    w.s.TABLE.fill(0.0);
    w.s.INEXT = 55;
    w.s.INEXTP = 55;
    w.s.TABLE[0] = 400000.0;
    EXPECT_EQ(w.uniform(), 0.0);  // position 1 minus position 1
    EXPECT_EQ(w.s.INEXT, 1);
    EXPECT_EQ(w.s.INEXTP, 1);
}

// Draws `count` deviates from their parts on `parts` and expects each to equal the deviate of
// one call at a time on `calls`.
void expect_parts_as_calls(torvale_adv::DeviateState& parts, torvale_adv::DeviateState& calls,
                           torvale_adv::DeviateParts& waiting, std::size_t count) {
    std::vector<double> v(count, 99.0), rsq(count, 99.0);
    torvale_adv::draw_deviate_parts(parts, waiting, v, rsq);
    for (std::size_t k = 0; k < count; ++k) {
        const double want =
            torvale_adv::NORMAL_DEVIATE(calls.TABLE, calls.INEXT, calls.INEXTP, calls.SEED, calls.HAVE, calls.SAVED);
        ASSERT_EQ(v[k] * torvale_adv::polar_factor(rsq[k]), want) << count << " " << k;
    }
}

// Deviates from their parts equal those of one call at a time, through draws of any length
// (a pair straddles two draws when a draw ends in its middle), and the state goes on alike.
TEST(TorvaleAdvDeviates, PartsGiveTheDeviatesOfOneCallAtATime) {
    const auto same_state = [](const torvale_adv::DeviateState& a, const torvale_adv::DeviateState& b) {
        EXPECT_EQ(a.TABLE, b.TABLE);
        EXPECT_EQ(a.INEXT, b.INEXT);
        EXPECT_EQ(a.INEXTP, b.INEXTP);
        EXPECT_EQ(a.SEED, b.SEED);
        EXPECT_EQ(a.HAVE, b.HAVE);
        EXPECT_EQ(a.SAVED, b.SAVED);
    };
    // Seed -1 rejects its first pair.
    for (int seed : {-104857, -1, -3}) {
        SCOPED_TRACE(seed);
        torvale_adv::DeviateState calls, parts;
        calls.SEED = parts.SEED = seed;
        torvale_adv::DeviateParts waiting;
        for (std::size_t count : {1, 2, 5, 3, 1000, 7, 0, 1}) {
            ASSERT_NO_FATAL_FAILURE(expect_parts_as_calls(parts, calls, waiting, count));
            same_state(parts, calls);
        }
    }
    // A radius of exactly 0 is drawn again as well.
    torvale_adv::DeviateState zero;
    zero.SEED = 1;
    zero.TABLE[0] = zero.TABLE[1] = 2000000.0;
    zero.TABLE[2] = 1000000.0;
    zero.TABLE[3] = 3000000.0;
    zero.INEXTP = 31;
    torvale_adv::DeviateState calls = zero;
    torvale_adv::DeviateParts waiting;
    std::vector<double> v(2), rsq(2);
    torvale_adv::draw_deviate_parts(zero, waiting, v, rsq);
    EXPECT_EQ(v[0] * torvale_adv::polar_factor(rsq[0]), polar(0.25, 0.75).first);
    EXPECT_EQ(v[1] * torvale_adv::polar_factor(rsq[1]), polar(0.25, 0.75).second);
    EXPECT_EQ(torvale_adv::NORMAL_DEVIATE(calls.TABLE, calls.INEXT, calls.INEXTP, calls.SEED, calls.HAVE, calls.SAVED),
              polar(0.25, 0.75).first);
    EXPECT_EQ(zero.INEXT, 4);
}

// Long draws go through the table in blocks: draws across block ends, one-at-a-time calls on
// the same state between them, and states that are not the generator's own (which the draw
// takes one call at a time) give the deviates and states of one call at a time.
struct DeviateStateRow {
    std::string name;
    std::function<void(torvale_adv::DeviateState&)> make;
};

void PrintTo(const DeviateStateRow& row, std::ostream* os) { *os << row.name; }

class TorvaleAdvDeviateBlocks : public ::testing::TestWithParam<DeviateStateRow> {};

TEST_P(TorvaleAdvDeviateBlocks, LongDrawsGiveTheDeviatesOfOneCallAtATime) {
    torvale_adv::DeviateState calls;
    GetParam().make(calls);
    torvale_adv::DeviateState parts = calls;
    torvale_adv::DeviateParts waiting;
    for (std::size_t count : {4095, 4096, 4097, 1, 12001, 2, 30000}) {
        ASSERT_NO_FATAL_FAILURE(expect_parts_as_calls(parts, calls, waiting, count));
        EXPECT_EQ(parts.TABLE, calls.TABLE) << count;
        EXPECT_EQ(parts.INEXT, calls.INEXT) << count;
        EXPECT_EQ(parts.INEXTP, calls.INEXTP) << count;
        EXPECT_EQ(parts.HAVE, calls.HAVE) << count;
        EXPECT_EQ(parts.SAVED, calls.SAVED) << count;
        // A uniform drawn between two draws (the waiting deviate, if any, stays waiting).
        EXPECT_EQ(torvale_adv::UNIFORM_DEVIATE(parts.INEXT, parts.INEXTP, parts.SEED, parts.TABLE),
                  torvale_adv::UNIFORM_DEVIATE(calls.INEXT, calls.INEXTP, calls.SEED, calls.TABLE));
    }
}

const DeviateStateRow kDeviateStates[] = {
    {"SeededOnTheFirstDraw", [](torvale_adv::DeviateState& s) { s.SEED = -104857; }},
    {"AfterSomeCalls",
     [](torvale_adv::DeviateState& s) {
         s.SEED = -7;
         for (int i = 0; i < 60; ++i)
             (void)torvale_adv::NORMAL_DEVIATE(s.TABLE, s.INEXT, s.INEXTP, s.SEED, s.HAVE, s.SAVED);
     }},
    {"TableValueNotAnInteger",
     [](torvale_adv::DeviateState& s) {
         s.SEED = -5;
         (void)torvale_adv::UNIFORM_DEVIATE(s.INEXT, s.INEXTP, s.SEED, s.TABLE);
         s.TABLE[10] = s.TABLE[10] + 0.5;
     }},
    {"TableValueNegative",
     [](torvale_adv::DeviateState& s) {
         s.SEED = -5;
         (void)torvale_adv::UNIFORM_DEVIATE(s.INEXT, s.INEXTP, s.SEED, s.TABLE);
         s.TABLE[3] = -1.0;
     }},
    {"LaggedPositionNot31Ahead",
     [](torvale_adv::DeviateState& s) {
         s.SEED = -5;
         (void)torvale_adv::UNIFORM_DEVIATE(s.INEXT, s.INEXTP, s.SEED, s.TABLE);
         s.INEXTP = s.INEXT % torvale_adv::DEVIATE_TABLE_SIZE + 1;
     }},
};

INSTANTIATE_TEST_SUITE_P(States, TorvaleAdvDeviateBlocks, ::testing::ValuesIn(kDeviateStates),
                         [](const auto& info) { return info.param.name; });

// ---- The analysis in the test's own process ----

// Runs the steps of the program on the files of a fit, with the listing, the scratch file and
// the plot table on units of the test.
class TorvaleAdvAnalysis : public library_testing::LibraryTest {
protected:
    // Writes the files of `spec` (and fn.tvadv when `control` is not empty) and reads the
    // control file; the steps are left to the test.
    torvale_adv::RunData& start(const fit_case::Spec& spec, const std::string& control) {
        fit = fit_case::make_fit(spec);
        fit_case::write_files(fit, spec, "fn");
        restart();
        if (!control.empty()) write_file("fn.tvadv", control);
        run = std::make_unique<torvale_adv::RunData>();
        run->root_name = "fn";
        run->init_root = "fn._init";
        run->listing_unit = kListing;
        run->scratch_unit = kScratch;
        run->plot_unit = kPlot;
        EXPECT_EQ(rt::open(kListing, rt::named_file("fn.#torvaadv", rt::OpenStatus::Replace)), 0);
        EXPECT_EQ(rt::open(kPlot, rt::named_file("fn._rdadv", rt::OpenStatus::Replace)), 0);
        rt::OpenSpec scratch;
        scratch.status = rt::OpenStatus::Scratch;
        scratch.form = rt::Form::Unformatted;
        EXPECT_EQ(rt::open(kScratch, scratch), 0);
        torvale_adv::read_control_file(*run);
        return *run;
    }

    torvale_adv::RunData& run_all(const fit_case::Spec& spec, const std::string& control) {
        torvale_adv::RunData& r = start(spec, control);
        torvale_adv::assemble_input(r);
        torvale_adv::compute_weighted_sensitivities_and_statistics(r);
        if (r.settings.NSETS >= 1) torvale_adv::simulate_weighted_residual_sets(r);
        return r;
    }

    std::vector<double> scratch_record(int n) {
        std::vector<double> d(static_cast<std::size_t>(n));
        EXPECT_EQ(rt::read_unformatted(kScratch, std::as_writable_bytes(std::span<double>(d))), 0);
        return d;
    }

    rt::testing::WorkDir dir;
    fit_case::Fit fit;
    std::unique_ptr<torvale_adv::RunData> run;
};

std::string control_data(const std::string& keywords) {
    return "BEGIN TORVALE_ADV_CONTROL_DATA\n  " + keywords + "\nEND TORVALE_ADV_CONTROL_DATA\n";
}

// Dense helpers over row-major n x m matrices of the fit.
using Dense = std::vector<double>;

// x (n) solving the symmetric positive-definite a x = b by Gaussian elimination.
std::vector<double> solve(Dense a, std::vector<double> b) {
    const std::size_t n = b.size();
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t i = k + 1; i < n; ++i) {
            const double f = a[i * n + k] / a[k * n + k];
            for (std::size_t j = k; j < n; ++j) a[i * n + j] -= f * a[k * n + j];
            b[i] -= f * b[k];
        }
    std::vector<double> x(n);
    for (std::size_t i = n; i-- > 0;) {
        double s = b[i];
        for (std::size_t j = i + 1; j < n; ++j) s -= a[i * n + j] * x[j];
        x[i] = s / a[i * n + i];
    }
    return x;
}

// The weighted sensitivities of the fit, W^1/2 X (ntot x nsu, row-major).
Dense weighted_sensitivities(const fit_case::Fit& f) {
    const std::size_t n = static_cast<std::size_t>(f.ntot), p = static_cast<std::size_t>(f.nsu);
    Dense xw(n * p, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < p; ++k)
            for (std::size_t l = 0; l < n; ++l) xw[i * p + k] += f.sqrt_weights[i * n + l] * f.sensitivities[l * p + k];
    return xw;
}

// R v = XW (XW'XW)^-1 XW' v.
std::vector<double> project(const Dense& xw, std::size_t p, const std::vector<double>& v) {
    const std::size_t n = v.size();
    Dense normal(p * p, 0.0);
    std::vector<double> rhs(p, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < p; ++k) {
            rhs[k] += xw[i * p + k] * v[i];
            for (std::size_t l = 0; l < p; ++l) normal[k * p + l] += xw[i * p + k] * xw[i * p + l];
        }
    const std::vector<double> c = solve(normal, rhs);
    std::vector<double> out(n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < p; ++k) out[i] += xw[i * p + k] * c[k];
    return out;
}

struct Expected {
    double em, slp, qint, sswr;
};

Expected statistics_of(const std::vector<double>& e, const std::vector<double>& y, const Dense& xw, std::size_t p) {
    const double n = static_cast<double>(e.size());
    double se = 0, sy = 0, sswr = 0;
    for (std::size_t i = 0; i < e.size(); ++i) {
        se += e[i];
        sy += y[i];
        sswr += e[i] * e[i];
    }
    const double em = se / n, ybar = sy / n;
    double sxy = 0, syy = 0;
    for (std::size_t i = 0; i < e.size(); ++i) {
        sxy += (e[i] - em) * (y[i] - ybar);
        syy += (y[i] - ybar) * (y[i] - ybar);
    }
    double qint = 0;
    for (double q : project(xw, p, e)) qint += q * q;
    return {em, sxy / syy, qint, sswr};
}

// A small problem (R E from the elements of R) and one large enough for R E to go through the
// factors of R.
TEST_F(TorvaleAdvAnalysis, EmSlpAndQintAgreeWithAnIndependentComputation) {
    fit_case::Spec small;
    small.nobs = 9;
    small.mpr = 2;
    small.pinc = {1, 1, 1};
    small.correlated_block = 3;
    small.seed = 5;
    fit_case::Spec large = small;
    large.nobs = 1998;
    large.pinc.assign(9, 1);
    for (const fit_case::Spec& spec : {small, large}) {
        SCOPED_TRACE(spec.nobs);
        const auto check = [&](const std::function<void(torvale_adv::AnalysisData&, const Dense&)>& set_e,
                               const std::function<void(const torvale_adv::AnalysisData&, const Expected&)>& more) {
            torvale_adv::RunData& r = start(spec, control_data("NSETS=0"));
            torvale_adv::assemble_input(r);
            torvale_adv::AnalysisData& d = r.data;
            const Dense xw = weighted_sensitivities(fit);
            set_e(d, xw);
            const Expected want = statistics_of(d.E, d.Y, xw, static_cast<std::size_t>(fit.nsu));
            torvale_adv::compute_weighted_sensitivities_and_statistics(r);
            const double scale = std::sqrt(want.sswr);
            EXPECT_NEAR(d.EM, want.em, 1e-12 * scale);
            EXPECT_NEAR(d.SLP, want.slp, 1e-9 * (1.0 + std::abs(want.slp)));
            EXPECT_NEAR(d.QINT, want.qint, 1e-9 * want.sswr);
            EXPECT_NEAR(d.SSWR, want.sswr, 1e-12 * want.sswr);
            more(d, want);
            restart();
        };
        // The regression's own residuals: orthogonal to the columns, so QINT is rounding noise.
        check([](torvale_adv::AnalysisData&, const Dense&) {},
              [](const torvale_adv::AnalysisData& d, const Expected& want) { EXPECT_LT(d.QINT, 1e-20 * want.sswr); });
        // E a multiple of Y: SLP is that multiple.
        check(
            [](torvale_adv::AnalysisData& d, const Dense&) {
                for (std::size_t i = 0; i < d.E.size(); ++i) d.E[i] = -2.5 * d.Y[i];
            },
            [](const torvale_adv::AnalysisData& d, const Expected&) { EXPECT_NEAR(d.SLP, -2.5, 1e-12); });
        // E in the column space of XW: R E = E and QINT = SSWR.
        check(
            [&](torvale_adv::AnalysisData& d, const Dense& xw) {
                const std::size_t p = static_cast<std::size_t>(fit.nsu);
                for (std::size_t i = 0; i < d.E.size(); ++i)
                    d.E[i] = 0.3 * xw[i * p] - 0.02 * xw[i * p + 1] + xw[i * p + 2];
            },
            [](const torvale_adv::AnalysisData& d, const Expected&) { EXPECT_NEAR(d.QINT, d.SSWR, 1e-9 * d.SSWR); });
    }
}

TEST_F(TorvaleAdvAnalysis, EqualWeightedSimulatedValuesGiveSlopeZeroWithAWarning) {
    torvale_adv::RunData& r = start(small_spec(), control_data("NSETS=0"));
    torvale_adv::assemble_input(r);
    std::fill(r.data.Y.begin(), r.data.Y.end(), 3.0);
    torvale_adv::compute_weighted_sensitivities_and_statistics(r);
    EXPECT_EQ(r.data.SLP, 0.0);
    rt::close(kListing);
    const std::string listing = read_file("fn.#torvaadv");
    EXPECT_NE(listing.find(" WARNING: All weighted simulated equivalents are equal, so the slope (SLP) of the\n"),
              std::string::npos);
    EXPECT_NE(listing.find(" SLOPE (SLP) ------------------------- =   0.0000E+00 (SHOULD ~ 0.00)"), std::string::npos);
}

TEST_F(TorvaleAdvAnalysis, ParametersAreSelectedByTheirInclusionCodes) {
    // PINC (1, -1, 0, 1, 1): four columns in the sensitivity files; kept are parameters 1, 4, 5,
    // columns 1, 3, 4.
    fit_case::Spec spec = small_spec();
    spec.nobs = 8;
    spec.pinc = {1, -1, 0, 1, 1};
    torvale_adv::RunData& r = start(spec, control_data("NSETS=0"));
    torvale_adv::assemble_input(r);
    const torvale_adv::AnalysisData& d = r.data;
    ASSERT_EQ(d.NPERD, 3);
    ASSERT_EQ(d.NPE, 4);
    EXPECT_EQ(d.kept_index, (std::vector<int>{1, 3, 4}));
    const std::vector<std::size_t> columns = {0, 2, 3};
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t l = 0; l < 3; ++l)
            EXPECT_EQ(d.V[k + 3 * l], fit.covariance_init[columns[k] * 4 + columns[l]]) << k << " " << l;
        for (std::size_t i = 0; i < static_cast<std::size_t>(d.NTOT); ++i)
            EXPECT_NEAR(d.S[k + 3 * i], fit.sensitivities[i * 4 + columns[k]], 1e-14 * (1 + std::abs(d.S[k + 3 * i])));
    }
    EXPECT_EQ(d.names[8].trimmed(), fit.names[8]);
}

TEST_F(TorvaleAdvAnalysis, PrintsLabelTheKeptParametersWithTheirOwnNames) {
    // PINC (1, -1, 0, 1, 1): fn._init._mv names parameters 1, 3, 4, 5; kept are 1, 4, 5.
    fit_case::Spec spec = small_spec();
    spec.nobs = 8;
    spec.pinc = {1, -1, 0, 1, 1};
    torvale_adv::RunData& r = start(spec, control_data("NSETS=0 PRINT_PAR_VAR_COV_MATRIX=yes PRINT_UNSCALED_SENS=yes"));
    torvale_adv::assemble_input(r);
    rt::close(kListing);
    const std::string listing = read_file("fn.#torvaadv");
    const std::string& kept1 = fit.parameter_names[0];
    const std::string& kept2 = fit.parameter_names[3];
    const std::string& kept3 = fit.parameter_names[4];
    const std::string& not_estimated = fit.parameter_names[2];
    const std::size_t covariance = listing.find("COVARIANCE MATRIX FOR ESTIMATED PARAMETERS");
    const std::size_t sensitivities = listing.find("SENSITIVITIES FOR OPTIMUM PARAMETERS");
    ASSERT_NE(covariance, std::string::npos);
    ASSERT_NE(sensitivities, std::string::npos);
    const std::string prints = listing.substr(covariance);
    EXPECT_EQ(prints.find(not_estimated), std::string::npos) << prints;
    for (const std::string& name : {kept1, kept2, kept3}) {
        EXPECT_NE(listing.find(name, covariance), std::string::npos) << name;
        EXPECT_NE(listing.find(name, sensitivities), std::string::npos) << name;
    }
    // The covariance print has the kept parameters' names in their order.
    const std::size_t a = listing.find(kept1, covariance), b = listing.find(kept2, covariance),
                      c = listing.find(kept3, covariance);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
}

TEST_F(TorvaleAdvAnalysis, ProbabilityLevelsAndTheOrderOfEqualResiduals) {
    fit_case::Spec spec;
    spec.nobs = 4;
    spec.mpr = 0;
    spec.pinc = {1};
    spec.correlated_block = 0;
    torvale_adv::RunData& r = start(spec, control_data("NSETS=0"));
    torvale_adv::assemble_input(r);
    torvale_adv::AnalysisData& d = r.data;
    d.E = {1.0, 1.0, 0.0, 1.0};
    const std::vector<std::string> given = {"a", "b", "c", "d"};
    for (std::size_t i = 0; i < 4; ++i) d.ordered_names[i] = given[i];
    torvale_adv::compute_weighted_sensitivities_and_statistics(r);
    EXPECT_EQ(d.P, (std::vector<double>{12.5, 37.5, 62.5, 87.5}));
    for (std::size_t i = 0; i < 4; ++i) {
        double z = 0.0, p = (static_cast<double>(i) + 0.5) / 4.0;
        STA_EVA_PROB_NORM_DISTRB(z, p, -1);
        EXPECT_EQ(d.NS[i], z);
    }
    // The exchange does not keep the order of equal values.
    EXPECT_EQ(d.E, (std::vector<double>{0.0, 1.0, 1.0, 1.0}));
    std::vector<std::string> names;
    for (const auto& n : d.ordered_names) names.emplace_back(n.trimmed());
    EXPECT_EQ(names, (std::vector<std::string>{"c", "b", "a", "d"}));
}

// The squared correlations of the sets are ordered by a sort: the values of the exchange, on
// random values with many ties among them, of lengths that leave the sort's small ranges and
// its partitions something to do.
TEST(TorvaleAdvOrder, SquaredCorrelationsGetTheValuesOfTheExchange) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 9);
    const std::vector<double> tie_values = {0.0, 0.25, 0.5, 0.75, 1.0};
    for (std::size_t n : {0, 1, 2, 3, 16, 17, 100, 1000, 5000}) {
        SCOPED_TRACE(n);
        std::vector<double> values(n);
        for (double& v : values) {
            const int k = pick(rng);
            v = k < 5 ? tie_values[static_cast<std::size_t>(k)] : u(rng);
        }
        std::vector<double> exchanged = values;
        torvale_adv::torvale_adv_internal::exchange_order(exchanged);
        torvale_adv::torvale_adv_internal::order_squared_correlations(values);
        EXPECT_EQ(values, exchanged);
    }
}

// The ordered weighted residuals, their names and plot symbols against the exchange done here
// step by step: values all distinct, values with ties (+0 and -0 among them), and a NaN.
TEST_F(TorvaleAdvAnalysis, OrderedResidualsFollowTheExchange) {
    fit_case::Spec spec = small_spec();
    spec.nobs = 38;
    spec.mpr = 2;
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    std::uniform_int_distribution<int> pick(0, 4);
    const std::vector<double> tie_values = {-1.0, -0.0, 0.0, 1.0, 2.5};
    const std::vector<std::string> cases = {"distinct", "ties", "nan"};
    for (const std::string& name : cases) {
        SCOPED_TRACE(name);
        torvale_adv::RunData& r = start(spec, control_data("NSETS=0"));
        torvale_adv::assemble_input(r);
        torvale_adv::AnalysisData& d = r.data;
        for (std::size_t i = 0; i < d.E.size(); ++i) {
            d.E[i] = name == "distinct" ? u(rng) : tie_values[static_cast<std::size_t>(pick(rng))];
            d.ordered_names[i] = "r" + std::to_string(i);
            d.ordered_plot_symbols[i] = static_cast<int>(i);
        }
        if (name == "nan") d.E[7] = std::nan("");
        std::vector<double> e = d.E;
        std::vector<std::string> names;
        for (const auto& n : d.ordered_names) names.emplace_back(n.trimmed());
        std::vector<int> symbols = d.ordered_plot_symbols;
        for (std::size_t i = 0; i < e.size(); ++i) {
            double x = e[i];
            for (std::size_t j = i; j < e.size(); ++j)
                if (x > e[j]) {
                    std::swap(x, e[j]);
                    std::swap(names[i], names[j]);
                    std::swap(symbols[i], symbols[j]);
                }
            e[i] = x;
        }
        torvale_adv::compute_weighted_sensitivities_and_statistics(r);
        for (std::size_t i = 0; i < e.size(); ++i) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(d.E[i]), std::bit_cast<std::uint64_t>(e[i])) << i;
            EXPECT_EQ(d.ordered_names[i].trimmed(), names[i]) << i;
            EXPECT_EQ(d.ordered_plot_symbols[i], symbols[i]) << i;
        }
        restart();
    }
}

// The simulated sets of a run and the pieces to compute them again one at a time.
struct SetsCase {
    std::string name;
    fit_case::Spec spec;
    std::string control;  // TORVALE_ADV_CONTROL_DATA keywords
    int block = 0;        // READ_COV: order of the covariance blocks, 0 for one chain of all
};

std::vector<SetsCase> sets_cases() {
    fit_case::Spec large = small_spec();
    large.nobs = 297;
    large.mpr = 2;
    large.pinc = {1, 1, 0};
    large.correlated_block = 5;
    return {
        {"odd", small_spec(), "NSETS=3 ALTVAR=1.0"},  // NTOT 5: a pair of deviates straddles two sets
        {"full_error_factor", large, "NSETS=70 SEED=-99 READ_ET=yes READ_COV=yes"},
        // More sets than one chunk holds, and a last chunk that is not full.
        {"stored_error_factor", large, "NSETS=300 SEED=-5 READ_ET=yes READ_COV=yes", 4},
    };
}

void PrintTo(const SetsCase& c, std::ostream* os) { *os << c.name; }

class TorvaleAdvSets : public TorvaleAdvAnalysis, public ::testing::WithParamInterface<SetsCase> {
protected:
    // Runs the case; the control file carries the mean true errors and the covariance file
    // when the case reads them.
    torvale_adv::RunData& run_case(const SetsCase& c) {
        fit = fit_case::make_fit(c.spec);
        std::string control = control_data(c.control);
        if (c.control.find("READ_ET") != std::string::npos) {
            std::vector<std::string> rows = fit.names;
            for (std::size_t i = 0; i < rows.size(); ++i) rows[i] += i % 3 == 0 ? " 0.25" : " -0.125";
            control += "BEGIN MEAN_TRUE_ERROR TABLE\n  NROW=" + std::to_string(rows.size()) + " NCOL=2\n";
            for (const std::string& r : rows) control += "  " + r + "\n";
            control += "END MEAN_TRUE_ERROR\nBEGIN MATRIX_FILES\n  MATRIXFILE=v.txt\nEND MATRIX_FILES\n";
            write_file("v.txt", covariance_file(fit.ntot, c.block));
        }
        return run_all(c.spec, control);
    }

    // G as the run holds it, in full (column-major).
    static std::vector<double> error_factor(const torvale_adv::AnalysisData& d) {
        const std::size_t n = static_cast<std::size_t>(d.NTOT);
        if (d.full_error_factor) return {d.F.begin(), d.F.end()};
        std::vector<double> g(n * n, 0.0);
        const mtx::CompressedColumns& c = d.G_columns;
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t q = c.first[j]; q < c.first[j + 1]; ++q)
                g[static_cast<std::size_t>(c.row[q]) + j * n] = c.value[q];
        return g;
    }

    // The errors of every set one at a time: deviates, G Z, plus ETW.
    std::vector<std::vector<double>> errors_of_sets(const torvale_adv::RunData& r) {
        const torvale_adv::AnalysisData& d = r.data;
        const std::size_t n = static_cast<std::size_t>(d.NTOT);
        const std::vector<double> g = r.settings.READ_COV ? error_factor(d) : std::vector<double>();
        torvale_adv::DeviateState gen;
        gen.SEED = r.settings.SEED;
        std::vector<std::vector<double>> sets;
        for (int s = 1; s <= r.settings.NSETS; ++s) {
            std::vector<double> z(n), t(n);
            for (double& x : z)
                x = torvale_adv::NORMAL_DEVIATE(gen.TABLE, gen.INEXT, gen.INEXTP, gen.SEED, gen.HAVE, gen.SAVED) * d.SD;
            if (s == 1 && n % 2 == 1) {
                EXPECT_EQ(gen.HAVE, 1);  // the next set begins with the saved deviate
            }
            if (r.settings.READ_COV) {
                for (std::size_t i = 0; i < n; ++i) {
                    double sum = 0.0;
                    for (std::size_t k = 0; k < n; ++k) sum = sum + g[i + k * n] * z[k];
                    t[i] = sum;
                }
                z = t;
            }
            if (r.settings.READ_ET)
                for (std::size_t i = 0; i < n; ++i) z[i] = z[i] + d.ETW[i];
            sets.push_back(z);
        }
        return sets;
    }

    std::vector<std::vector<double>> scratch_records(const torvale_adv::RunData& r) {
        EXPECT_EQ(rt::rewind(kScratch), 0);
        std::vector<std::vector<double>> records;
        for (int s = 1; s <= r.settings.NSETS; ++s) records.push_back(scratch_record(r.data.NTOT));
        return records;
    }
};

// G of the run against G = VOBS^1/2 W^1/2 element by element, in whichever form the run
// holds it: in full for a covariance matrix whose square root is one dense block, by its
// stored entries for a block-diagonal one.
class TorvaleAdvErrorFactor : public TorvaleAdvSets {};

TEST_P(TorvaleAdvErrorFactor, ErrorFactorIsTheProductOfTheSquareRoots) {
    const SetsCase& c = GetParam();
    const torvale_adv::RunData& r = run_case(c);
    const torvale_adv::AnalysisData& d = r.data;
    ASSERT_TRUE(r.settings.READ_COV);
    EXPECT_EQ(d.full_error_factor, c.block == 0);
    EXPECT_EQ(d.F.empty(), c.block != 0);
    const std::size_t n = static_cast<std::size_t>(d.NTOT);
    std::vector<double> f(n * n), w(n * n);
    UTL_CDMATRIX2ARR_D(f, d.VOBS_SQRT);
    UTL_CDMATRIX2ARR_D(w, d.WTSQRT);  // W^1/2(k, j), 0 where nothing is stored
    const std::vector<double> g = error_factor(d);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            double want = 0.0;
            for (std::size_t k = 0; k < n; ++k) want = want + f[i + k * n] * w[k + j * n];
            ASSERT_EQ(g[i + j * n], want) << i << " " << j;
        }
}

// Every scratch record against the set computed here one at a time on one thread: the
// errors, then D = Z - XW t with t = (V (XW' Z)) / CEV, each sum from 0 in ascending index,
// then the ordering. The chunks, the threads and the drawing ahead give exactly these values,
// and the deviates run on from one set to the next.
TEST_P(TorvaleAdvSets, SetsMatchOneSetAtATimeBitForBit) {
    const torvale_adv::RunData& r = run_case(GetParam());
    const torvale_adv::AnalysisData& d = r.data;
    EXPECT_TRUE(d.IR.empty());  // the full I - R is formed only for its print
    const std::size_t n = static_cast<std::size_t>(d.NTOT), p = static_cast<std::size_t>(d.NPERD);
    const std::vector<std::vector<double>> records = scratch_records(r);
    const std::vector<std::vector<double>> sets = errors_of_sets(r);
    for (std::size_t s = 0; s < sets.size(); ++s) {
        const std::vector<double>& z = sets[s];
        std::vector<double> u(p, 0.0), t(p), want(n);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t k = 0; k < p; ++k) u[k] = u[k] + d.XW[i + k * n] * z[i];
        for (std::size_t k = 0; k < p; ++k) {
            double sum = 0.0;
            for (std::size_t l = 0; l < p; ++l) sum = sum + d.V[k + l * p] * u[l];
            t[k] = sum / d.CEV;
        }
        for (std::size_t i = 0; i < n; ++i) {
            double sum = 0.0;
            for (std::size_t k = 0; k < p; ++k) sum = sum + d.XW[i + k * n] * t[k];
            want[i] = z[i] - sum;
        }
        std::sort(want.begin(), want.end());
        ASSERT_EQ(records[s], want) << "set " << s + 1;
    }
}

// The sets against the full identity-minus-hat matrix of the print, element by element as
// (I - R) Z: the two forms agree to rounding.
TEST_P(TorvaleAdvSets, SetsAgreeWithTheFullIdentityMinusHatMatrix) {
    const torvale_adv::RunData& r = run_case(GetParam());
    const torvale_adv::AnalysisData& d = r.data;
    const std::size_t n = static_cast<std::size_t>(d.NTOT), p = static_cast<std::size_t>(d.NPERD);
    // T = V XW', then (I - R)(i, j) = delta(i, j) - (the sum over k of XW(i, k) T(k, j)) / CEV.
    std::vector<double> t(p * n, 0.0), ir(n * n);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t l = 0; l < p; ++l)
            for (std::size_t k = 0; k < p; ++k) t[k + j * p] = t[k + j * p] + d.V[k + l * p] * d.XW[j + l * n];
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < n; ++i) {
            double sum = 0.0;
            for (std::size_t k = 0; k < p; ++k) sum = sum + d.XW[i + k * n] * t[k + j * p];
            ir[i + j * n] = (i == j ? 1.0 : 0.0) - sum / d.CEV;
        }
    const std::vector<std::vector<double>> records = scratch_records(r);
    const std::vector<std::vector<double>> sets = errors_of_sets(r);
    double largest = 0.0;
    for (std::size_t s = 0; s < sets.size(); ++s) {
        std::vector<double> old(n);
        for (std::size_t i = 0; i < n; ++i) {
            double sum = 0.0;
            for (std::size_t k = 0; k < n; ++k) sum = sum + ir[i + k * n] * sets[s][k];
            old[i] = sum;
        }
        std::sort(old.begin(), old.end());
        double scale = 0.0;
        for (double z : sets[s]) scale = std::max(scale, std::abs(z));
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_NEAR(records[s][i], old[i], 1e-13 * scale) << "set " << s + 1 << " position " << i + 1;
            largest = std::max(largest, std::abs(records[s][i] - old[i]) / scale);
        }
    }
    EXPECT_GT(largest, 0.0);  // the two forms do round differently: the comparison is not vacuous
}

std::string case_name(const ::testing::TestParamInfo<SetsCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, TorvaleAdvSets, ::testing::ValuesIn(sets_cases()), case_name);

std::vector<SetsCase> covariance_cases() {
    std::vector<SetsCase> cases;
    for (const SetsCase& c : sets_cases())
        if (c.control.find("READ_COV") != std::string::npos) cases.push_back(c);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, TorvaleAdvErrorFactor, ::testing::ValuesIn(covariance_cases()), case_name);

TEST_F(TorvaleAdvAnalysis, LimitPositionsAndTheProbabilityOfTheCorrelation) {
    // NSETS with its three limit positions (99, 95, 90 per cent).
    const std::vector<std::pair<int, std::array<int, 3>>> cases = {
        {2, {1, 1, 1}}, {10, {9, 9, 8}}, {21, {20, 19, 18}}, {1000, {990, 949, 899}}};
    for (const auto& [nsets, positions] : cases) {
        SCOPED_TRACE(nsets);
        torvale_adv::RunData& r = run_all(small_spec(), control_data("NSETS=" + std::to_string(nsets)));
        const torvale_adv::AnalysisData& d = r.data;
        ASSERT_EQ(d.R2.size(), static_cast<std::size_t>(nsets));
        EXPECT_TRUE(std::is_sorted(d.R2.begin(), d.R2.end()));
        EXPECT_EQ(d.CL99, std::sqrt(d.R2[static_cast<std::size_t>(positions[0] - 1)]));
        EXPECT_EQ(d.CL95, std::sqrt(d.R2[static_cast<std::size_t>(positions[1] - 1)]));
        EXPECT_EQ(d.CL90, std::sqrt(d.R2[static_cast<std::size_t>(positions[2] - 1)]));
        const auto above = std::upper_bound(d.R2.begin(), d.R2.end(), d.R2OBS);
        const double j = above == d.R2.end() ? nsets : static_cast<double>(above - d.R2.begin() + 1);
        EXPECT_EQ(d.PROB, j / nsets);
        EXPECT_EQ(d.CED, std::sqrt(d.R2OBS));
        restart();
    }
}

TEST_F(TorvaleAdvAnalysis, IdenticalSetsHaveStandardDeviationsOfZero) {
    // A tiny ALTVAR leaves every set equal to (I - R) ETW: the one-pass variance of equal values
    // may come out a little below 0, and its root is then taken as 0, never NaN.
    torvale_adv::RunData& r = start(
        small_spec(), control_data("NSETS=7 ALTVAR=1E-300 READ_ET=yes") + mean_true_error_block(small_names(), "0.3"));
    torvale_adv::assemble_input(r);
    torvale_adv::compute_weighted_sensitivities_and_statistics(r);
    torvale_adv::simulate_weighted_residual_sets(r);
    const torvale_adv::AnalysisData& d = r.data;
    ASSERT_EQ(rt::rewind(kScratch), 0);
    const std::vector<double> set = scratch_record(d.NTOT);
    int negative = 0;
    for (std::size_t i = 0; i < set.size(); ++i) {
        double sum = 0.0, squares = 0.0;
        for (int s = 0; s < 7; ++s) {
            sum = sum + set[i];
            squares = squares + set[i] * set[i];
        }
        const double mean = sum / 7.0;
        const double residue = squares - mean * (7.0 * mean);
        if (residue < 0.0) {
            ++negative;
            EXPECT_EQ(d.SUMSQ[i], 0.0) << i;
        }
        EXPECT_FALSE(std::isnan(d.SUMSQ[i]));
        EXPECT_EQ(d.SUM[i], mean);
    }
    EXPECT_GT(negative, 0);  // the case does reach the clamp
}

// ---- The scratch file ----

// The scratch file goes to TMPDIR, here a directory of its own, and its name is removed as
// soon as it is made: neither a run in progress nor any end of one, an error stop or a kill,
// shows it there.
class TorvaleAdvScratch : public ::testing::Test {
protected:
    TorvaleAdvScratch() {
        std::filesystem::create_directory(tmp);
        for (const auto& [name, text] : fit_files(small_spec())) write_file(name, text);
        ::setenv("TMPDIR", (dir.path() / tmp).c_str(), 1);  // the directory's own value comes back with it
    }

    std::vector<std::string> scratch_entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path() / tmp))
            names.push_back(e.path().filename().string());
        return names;
    }

    rt::testing::WorkDir dir;
    const std::string tmp = "tmp";
};

TEST_F(TorvaleAdvScratch, IsNotInTheDirectoryWhileTheSetsAreWrittenNorAfterAKill) {
    write_file("fn.tvadv", "BEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=20000000\nEND TORVALE_ADV_CONTROL_DATA\n");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execl(TORVALE_ADV_EXE, TORVALE_ADV_EXE, "fn", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Wait (10 s at most) until the run holds a file of TMPDIR with sets written to it.
    const std::string scratch_dir = (dir.path() / tmp).string() + "/";
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    bool writing = false;
    for (int tries = 0; tries < 1000 && !writing; ++tries) {
        std::error_code error;
        for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
            const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
            if (!error && target.rfind(scratch_dir, 0) == 0 && std::filesystem::file_size(fd.path(), error) > 0 &&
                !error)
                writing = true;
        }
        if (!writing) ::usleep(10000);
    }
    const std::vector<std::string> during = scratch_entries();
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(writing) << "no scratch file was seen";
    EXPECT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed";
    EXPECT_EQ(during, std::vector<std::string>{});
    EXPECT_EQ(scratch_entries(), std::vector<std::string>{});
}

TEST_F(TorvaleAdvScratch, IsNotLeftByAnErrorStop) {
    // Both stop in the input assembly, with the scratch file open: NSETS = 1, and fn._wt missing.
    for (const std::string keywords : {"NSETS=1", "NSETS=5"}) {
        SCOPED_TRACE(keywords);
        write_file("fn.tvadv", "BEGIN TORVALE_ADV_CONTROL_DATA\n  " + keywords + "\nEND TORVALE_ADV_CONTROL_DATA\n");
        if (keywords == "NSETS=5") std::filesystem::remove("fn._wt");
        EXPECT_EQ(program_testing::run(TORVALE_ADV_EXE, {"fn"}).exit_status, rt::EXIT_ERROR);
        EXPECT_EQ(scratch_entries(), std::vector<std::string>{});
    }
}

// A scratch file that cannot take the sets (its file system full; here a file-size limit that
// the sets pass and the listing does not) stops the run with the line of the failed I/O in the
// listing as well as on the screen.
TEST_F(TorvaleAdvScratch, AFullScratchDiskStopsTheRunWithTheMessageInTheListing) {
    write_file("fn.tvadv", "BEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=20000\nEND TORVALE_ADV_CONTROL_DATA\n");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        constexpr rlim_t bytes = 64 * 1024;  // 1600 sets of 5 values
        const rlimit limit{bytes, bytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
        const int screen = ::open("screen.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(screen, STDOUT_FILENO);
        ::execl(TORVALE_ADV_EXE, TORVALE_ADV_EXE, "fn", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), rt::EXIT_ERROR);
    const std::string screen = read_file("screen.txt");
    const std::size_t at = screen.find(" *** I/O ERROR (");
    ASSERT_NE(at, std::string::npos) << screen;
    const std::string line = screen.substr(at, screen.find('\n', at) - at);
    EXPECT_NE(line.find("file \"" + (dir.path() / tmp).string() + "/"), std::string::npos) << line;
    EXPECT_NE(line.find(std::strerror(EFBIG)), std::string::npos) << line;
    const std::string listing = read_file("fn.#torvaadv");
    EXPECT_NE(listing.find(line + "\n"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("Normal termination"), std::string::npos) << listing;
}

// A run that cannot make its scratch file (TMPDIR names a folder that is not there, or a file)
// says which folder, and why, on the screen and in its listing, and leaves neither the listing
// nor the plot table of an earlier run.
TEST_F(TorvaleAdvScratch, AFolderThatIsNotThereStopsTheRunWithNoEarlierListing) {
    write_file("fn.tvadv", "BEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=5\nEND TORVALE_ADV_CONTROL_DATA\n");
    ASSERT_EQ(program_testing::run(TORVALE_ADV_EXE, {"fn"}).exit_status, rt::EXIT_NORMAL);
    ASSERT_NE(read_file("fn.#torvaadv").find("Normal termination"), std::string::npos);
    ASSERT_NE(read_file("fn._rdadv"), "");

    write_file("a_file", "");
    for (const auto& [folder, cause] : {std::pair{(dir.path() / "no_such_folder").string(), ENOENT},
                                        std::pair{(dir.path() / "a_file").string(), ENOTDIR}}) {
        SCOPED_TRACE(folder);
        ::setenv("TMPDIR", folder.c_str(), 1);
        const program_testing::RunResult result = program_testing::run(TORVALE_ADV_EXE, {"fn"});
        EXPECT_EQ(result.exit_status, rt::EXIT_ERROR);
        const std::string message = "cannot create a scratch file in the folder \"" + folder +
                                    "\", which TMPDIR names: " + std::strerror(cause) + "\n";
        EXPECT_NE(result.screen.find(message), std::string::npos) << result.screen;
        const std::string listing = read_file("fn.#torvaadv");
        EXPECT_TRUE(listing.ends_with(message)) << listing;
        EXPECT_EQ(listing.find("Normal termination"), std::string::npos) << listing;
        EXPECT_EQ(read_file("fn._rdadv"), "");
    }
}

// ---- Blocks of fn.tvadv out of their place ----

struct BlockPlaceCase {
    std::string name;
    std::string control;                  // fn.tvadv
    std::vector<std::string> notes = {};  // the blocks named as not read, in order
    int exit_status = rt::EXIT_NORMAL;
    std::string message = {};  // in the listing, when not empty
};

void PrintTo(const BlockPlaceCase& c, std::ostream* os) { *os << c.name; }

class TorvaleAdvBlocksOutOfPlace : public ::testing::TestWithParam<BlockPlaceCase> {};

// Each block that the run looks for and does not read although the file holds it is named,
// once, on the screen and in the listing; no other block is.
TEST_P(TorvaleAdvBlocksOutOfPlace, AreNamedInANote) {
    const BlockPlaceCase& c = GetParam();
    rt::testing::WorkDir dir;
    for (const auto& [name, text] :
         with(fit_files(small_spec()), {{"fn.tvadv", c.control}, {"v.txt", covariance_file(5)}}))
        write_file(name, text);
    const program_testing::RunResult result = program_testing::run(TORVALE_ADV_EXE, {"fn"});
    EXPECT_EQ(result.exit_status, c.exit_status) << result.screen;
    const std::string listing = read_file("fn.#torvaadv");
    for (const std::string& text : {result.screen, listing}) {
        std::vector<std::string> named;
        const std::string note = " NOTE: Block ", rest = " of file fn.tvadv was not read:\n";
        for (std::size_t at = text.find(note); at != std::string::npos; at = text.find(note, at + 1)) {
            const std::size_t from = at + note.size(), to = text.find(' ', from);
            named.push_back(text.substr(from, to - from));
            EXPECT_EQ(text.compare(to, rest.size(), rest), 0) << text.substr(at, 120);
        }
        EXPECT_EQ(named, c.notes) << text;
    }
    if (!c.message.empty()) {
        EXPECT_NE(listing.find(c.message), std::string::npos) << listing;
    }
}

const std::string kControlData = "BEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=3\nEND TORVALE_ADV_CONTROL_DATA\n";
const std::string kAskingControlData =
    "BEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=3 READ_ET=yes READ_COV=yes\nEND TORVALE_ADV_CONTROL_DATA\n";
const std::string kCovarianceControlData =
    "BEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=3 READ_COV=yes\nEND TORVALE_ADV_CONTROL_DATA\n";
const std::string kOptions = "BEGIN OPTIONS\n  VERBOSE=3\nEND OPTIONS\n";
const std::string kMatrixFiles = "BEGIN MATRIX_FILES\n  MATRIXFILE=v.txt\nEND MATRIX_FILES\n";
const std::string kPastTheLongestRecord = std::string(rt::MAX_RECORD_LENGTH + 1, 'x');

INSTANTIATE_TEST_SUITE_P(
    ControlFiles, TorvaleAdvBlocksOutOfPlace,
    ::testing::Values(
        // The guards: blocks in their order, whatever stands around them.
        BlockPlaceCase{"all_in_order", "# comments and blank lines\n\n" + kOptions + "\n" + kAskingControlData +
                                           mean_true_error_block(small_names()) + kMatrixFiles},
        BlockPlaceCase{"empty_options_in_place", "BEGIN OPTIONS\nEND OPTIONS\n" + kControlData},
        BlockPlaceCase{"begin_options_in_a_comment", kControlData + "# BEGIN OPTIONS\n"},
        BlockPlaceCase{"options_given_twice", kOptions + kControlData + kOptions},
        // Lines of blanks and tabs are blank, before the blocks and between them.
        BlockPlaceCase{"tab_lines_before_and_between_blocks", "\t\n" + kOptions + " \t \n\t\n" + kControlData},
        BlockPlaceCase{"unasked_mean_true_error_before_matrix_files",
                       kCovarianceControlData + mean_true_error_block(small_names()) + kMatrixFiles},
        // Out of their place.
        BlockPlaceCase{"options_after_control_data_in_lower_case",
                       kControlData + "begin options keywords\n  verbose=4\nend options\n",
                       {"OPTIONS"}},
        BlockPlaceCase{
            "matrix_files_before_control_data", kMatrixFiles + kCovarianceControlData, {"TORVALE_ADV_CONTROL_DATA"}},
        BlockPlaceCase{"every_block_reversed",
                       kMatrixFiles + mean_true_error_block(small_names()) + kAskingControlData + kOptions,
                       {"OPTIONS", "TORVALE_ADV_CONTROL_DATA"}},
        BlockPlaceCase{"matrix_files_first_of_the_asked",
                       kOptions + kAskingControlData + kMatrixFiles + mean_true_error_block(small_names()),
                       {"MATRIX_FILES"},
                       rt::EXIT_ERROR},
        // A comment line is passed over however long, also where the BEGIN lines are looked
        // for; any other line past the longest record stops the run, naming it.
        BlockPlaceCase{"long_comment_then_options_after_control_data",
                       "#" + kPastTheLongestRecord + "\n" + kControlData + kOptions,
                       {"OPTIONS"}},
        BlockPlaceCase{"line_past_the_longest_record_after_control_data",
                       kControlData + kPastTheLongestRecord + "\n",
                       {},
                       rt::EXIT_ERROR,
                       library_testing::record_too_long_message(4, "fn.tvadv", "TORVALE_ADV")}),
    [](const ::testing::TestParamInfo<BlockPlaceCase>& info) { return info.param.name; });

// ---- CED where values are all equal ----

// The fit of `spec` cut to its first `n` observations (no prior equations, diagonal weights):
// with n no more than the estimated parameters, a fit that leaves no degrees of freedom.
std::function<void(fit_case::Fit&)> first_observations(int n) {
    return [n](fit_case::Fit& fit) {
        const std::size_t rows = static_cast<std::size_t>(n);
        fit.nobs = fit.ntot = n;
        for (auto* v : {&fit.observed, &fit.simulated, &fit.weighted_residuals, &fit.weighted_simulated,
                        &fit.weighted_observed, &fit.weight_diagonal, &fit.sqrt_weight_diagonal})
            v->resize(rows);
        fit.names.resize(rows);
        fit.plot_symbols.resize(rows);
        fit.sensitivities.resize(rows * static_cast<std::size_t>(fit.nsu));
        for (auto* m : {&fit.weights, &fit.sqrt_weights}) {
            const std::size_t from = static_cast<std::size_t>(std::sqrt(static_cast<double>(m->size())));
            Dense cut(rows * rows);
            for (std::size_t i = 0; i < rows; ++i)
                for (std::size_t j = 0; j < rows; ++j) cut[i * rows + j] = (*m)[i * from + j];
            *m = cut;
        }
        // The covariance at fn._init of the rows kept: CEV (XW'XW)^-1.
        const std::size_t p = static_cast<std::size_t>(fit.nsu);
        const Dense xw = weighted_sensitivities(fit);
        Dense normal(p * p, 0.0);
        for (std::size_t i = 0; i < rows; ++i)
            for (std::size_t k = 0; k < p; ++k)
                for (std::size_t l = 0; l < p; ++l) normal[k * p + l] += xw[i * p + k] * xw[i * p + l];
        for (std::size_t l = 0; l < p; ++l) {
            std::vector<double> unit(p, 0.0);
            unit[l] = 1.0;
            const std::vector<double> column = solve(normal, unit);
            for (std::size_t k = 0; k < p; ++k) fit.covariance_init[k * p + l] = fit.cev_init * column[k];
        }
    };
}

// Every weighted residual 0: the observed values are the simulated ones.
void perfect_fit(fit_case::Fit& fit) {
    fit.observed = fit.simulated;
    fit.weighted_observed = fit.weighted_simulated;
    std::fill(fit.weighted_residuals.begin(), fit.weighted_residuals.end(), 0.0);
}

// Two observations, two parameters, unit weights and sensitivities (1, 1) and (0, 1): the hat
// matrix is the identity, each set is I - R times its errors, and exact arithmetic gives 0.
void two_observations_exact_hat(fit_case::Fit& fit) {
    first_observations(2)(fit);
    fit.sensitivities = {1.0, 1.0, 0.0, 1.0};
    std::fill(fit.weight_diagonal.begin(), fit.weight_diagonal.end(), 1.0);
    std::fill(fit.sqrt_weight_diagonal.begin(), fit.sqrt_weight_diagonal.end(), 1.0);
    fit.cev_init = 2.0;  // every value exact in the files
    fit.covariance_init = {4.0, -2.0, -2.0, 2.0};
}

// Every weighted residual `value`, but the last one `last` (the default: the same).
std::function<void(fit_case::Fit&)> residuals_of(double value, std::optional<double> last = std::nullopt) {
    return [=](fit_case::Fit& fit) {
        std::fill(fit.weighted_residuals.begin(), fit.weighted_residuals.end(), value);
        fit.weighted_residuals.back() = last.value_or(value);
    };
}

// Weighted residuals far below 1 that are not all equal: (i + 1) 1E-160, whose deviations from
// their mean square below the smallest normal double.
void tiny_residuals(fit_case::Fit& fit) {
    for (std::size_t i = 0; i < fit.weighted_residuals.size(); ++i)
        fit.weighted_residuals[i] = static_cast<double>(i + 1) * 1.0e-160;
}

// A perfect fit of three observations on one parameter, unit weights and sensitivities
// (1, -1, 0): XW' times a constant vector is exactly 0, so (I - R) leaves it as it is. Without
// ALTVAR the sets have no spread, and with mean true errors all equal every set holds their
// value at every position.
void sets_of_constant_errors(fit_case::Fit& fit) {
    first_observations(3)(fit);
    perfect_fit(fit);
    fit.sensitivities = {1.0, -1.0, 0.0};
    std::fill(fit.weight_diagonal.begin(), fit.weight_diagonal.end(), 1.0);
    std::fill(fit.sqrt_weight_diagonal.begin(), fit.sqrt_weight_diagonal.end(), 1.0);
    fit.cev_init = 2.0;
    fit.covariance_init = {1.0};  // CEV (XW'XW)^-1
}

fit_case::Spec diagonal_spec(int nobs, std::vector<int> pinc) {
    fit_case::Spec spec = small_spec();
    spec.nobs = nobs;
    spec.mpr = 0;
    spec.pinc = std::move(pinc);
    spec.correlated_block = 0;
    return spec;
}

struct UndefinedCase {
    std::string name;
    fit_case::Spec spec;
    std::function<void(fit_case::Fit&)> edit;
    std::string keywords;               // of TORVALE_ADV_CONTROL_DATA
    std::array<bool, 5> undefined;      // CED, PROB, CL99, CL95, CL90
    std::vector<std::string> warnings;  // each in the listing and on the screen
    std::string blocks = {};            // of fn.tvadv after the control data
};

const std::string kResidualsEqual = "WARNING: The ordered weighted residuals are all equal, so CED and PROB are";
const std::string kMeansEqual = "WARNING: The mean ordered simulated weighted residuals are all equal, so CED,";

class TorvaleAdvUndefinedCorrelation : public ::testing::TestWithParam<UndefinedCase> {};

// An undefined value is named so in place of its number, the listing and the screen say why,
// nothing is printed as NaN, and the run ends normally with its tables.
TEST_P(TorvaleAdvUndefinedCorrelation, IsNamedUndefinedAndTheRunEndsNormally) {
    const UndefinedCase& c = GetParam();
    Files files = fit_files(c.spec, "fn", c.edit);
    files["fn.tvadv"] =
        "BEGIN TORVALE_ADV_CONTROL_DATA\n  " + c.keywords + "\nEND TORVALE_ADV_CONTROL_DATA\n" + c.blocks;
    rt::testing::WorkDir dir;
    for (const auto& [name, text] : files) write_file(name, text);
    const program_testing::RunResult result = program_testing::run(TORVALE_ADV_EXE, {"fn"});
    EXPECT_EQ(result.exit_status, rt::EXIT_NORMAL) << result.screen;
    EXPECT_NE(result.screen.find("Normal termination"), std::string::npos) << result.screen;
    const std::string listing = read_file("fn.#torvaadv");
    const std::string labels[] = {"CORRELATION (CED) --------------- = ", "PROBABILITY OF CORRELATION (PROB) = ",
                                  "99% CONFIDENCE LIMIT (CL99) ----- = ", "95% CONFIDENCE LIMIT (CL95) ----- = ",
                                  "90% CONFIDENCE LIMIT (CL90) ----- = "};
    for (std::size_t k = 0; k < 5; ++k) {
        const std::size_t at = listing.find("\n" + labels[k]);
        ASSERT_NE(at, std::string::npos) << labels[k] << "\n" << listing;
        const std::string value =
            listing.substr(at + 1 + labels[k].size(), listing.find('\n', at + 1) - at - 1 - labels[k].size());
        if (c.undefined[k]) {
            EXPECT_EQ(value, "UNDEFINED") << labels[k];
        } else {
            EXPECT_TRUE(std::isfinite(std::stod(value))) << labels[k] << value;
        }
    }
    for (const std::string& w : c.warnings) {
        EXPECT_NE(listing.find(w), std::string::npos) << w << "\n" << listing;
        EXPECT_NE(result.screen.find(w), std::string::npos) << w << "\n" << result.screen;
    }
    if (c.warnings.empty()) {
        EXPECT_EQ(result.screen.find("WARNING"), std::string::npos) << result.screen;
    }
    for (const std::string& text : {listing, result.screen, read_file("fn._rdadv")}) {
        EXPECT_EQ(text.find("NaN"), std::string::npos) << text;
        EXPECT_EQ(text.find("nan"), std::string::npos);
    }
    EXPECT_NE(read_file("fn._rdadv"), "");
}

INSTANTIATE_TEST_SUITE_P(AllValuesEqual, TorvaleAdvUndefinedCorrelation,
                         ::testing::Values(
                             // The guard: an ordinary fit has every value.
                             UndefinedCase{
                                 "ordinary", small_spec(), {}, "NSETS=20", {false, false, false, false, false}, {}},
                             UndefinedCase{"perfect_fit",
                                           small_spec(),
                                           perfect_fit,
                                           "NSETS=20 ALTVAR=1.5",
                                           {true, true, false, false, false},
                                           {kResidualsEqual}},
                             // Without ALTVAR the spread of the sets is that of the residuals: 0, every set 0.
                             UndefinedCase{"perfect_fit_altvar_0",
                                           small_spec(),
                                           perfect_fit,
                                           "NSETS=20",
                                           {true, true, true, true, true},
                                           {kResidualsEqual, kMeansEqual}},
                             UndefinedCase{"one_observation",
                                           diagonal_spec(4, {1}),
                                           first_observations(1),
                                           "NSETS=30 ALTVAR=2",
                                           {true, true, true, true, true},
                                           {kResidualsEqual, kMeansEqual}},
                             UndefinedCase{"as_many_observations_as_parameters",
                                           diagonal_spec(6, {1, 1}),
                                           two_observations_exact_hat,
                                           "NSETS=1000 ALTVAR=2",
                                           {false, true, true, true, true},
                                           {"simulated sets all weighted residuals are equal, so"}},
                             // Equal values that are not 0: their sums of squares about a rounded
                             // mean need not come out 0 (with five residuals, or three means, of
                             // 0.21 they do not).
                             UndefinedCase{"residuals_all_0_21",
                                           small_spec(),
                                           residuals_of(0.21),
                                           "NSETS=20",
                                           {true, true, false, false, false},
                                           {kResidualsEqual}},
                             UndefinedCase{"sets_all_0_21",
                                           diagonal_spec(4, {1}),
                                           sets_of_constant_errors,
                                           "NSETS=20 READ_ET=yes",
                                           {true, true, true, true, true},
                                           {kResidualsEqual, kMeansEqual},
                                           mean_true_error_block({"head_01", "Flow_B_01", "conc_01"}, "0.21")},
                             // The guards: values that are nearly equal, or tiny, but not all
                             // equal have every value.
                             UndefinedCase{"residuals_nearly_all_0_21",
                                           small_spec(),
                                           residuals_of(0.21, 0.210000000000001),
                                           "NSETS=20",
                                           {false, false, false, false, false},
                                           {}},
                             UndefinedCase{"residuals_tiny",
                                           small_spec(),
                                           tiny_residuals,
                                           "NSETS=20 ALTVAR=1.5",
                                           {false, false, false, false, false},
                                           {}}),
                         [](const auto& info) { return info.param.name; });

// ---- CED of residuals of any scale ----

// The bundled example without mean true errors (which would not scale with the residuals),
// with every weighted residual of example._ws times 10^shift: the exponent of its text moved.
Files example_scaled_by_ten_to(int shift) {
    Files files = example_files([](const std::string&) { return true; });
    files["example.tvadv"] = replaced(files.at("example.tvadv"), "READ_ET=yes", "READ_ET=no");
    std::istringstream in(files.at("example._ws"));
    std::string line, scaled;
    std::getline(in, line);
    scaled = line + "\n";
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string simulated, residual;
        row >> simulated >> residual;
        const std::size_t e = residual.find('E');
        const int exponent = (e == std::string::npos ? 0 : std::stoi(residual.substr(e + 1))) + shift;
        const std::string moved = residual.substr(0, e) + "E" + std::to_string(exponent);
        const std::size_t at = line.find(residual, line.find(simulated) + simulated.size());
        scaled += line.replace(at, residual.size(), moved) + "\n";
    }
    files["example._ws"] = scaled;
    return files;
}

// The CED block of a run's listing: CED, PROB and the three limits.
std::string correlation_block(const Files& files) {
    rt::testing::WorkDir dir;
    for (const auto& [name, text] : files) write_file(name, text);
    const program_testing::RunResult result = program_testing::run(TORVALE_ADV_EXE, {"example"});
    EXPECT_EQ(result.exit_status, rt::EXIT_NORMAL) << result.screen;
    const std::string listing = read_file("example.#torvaadv");
    const std::size_t from = listing.find("CORRELATION (CED)");
    const std::size_t to = listing.find("90% CONFIDENCE LIMIT (CL90)");
    if (from == std::string::npos || to == std::string::npos) return "no CED block in the listing:\n" + listing;
    return listing.substr(from, listing.find('\n', to) - from);
}

class TorvaleAdvScaledResiduals : public ::testing::TestWithParam<int> {};

// Weighted residuals so small that their sum of squares falls below the range of doubles, or
// so large that it nears its top, give the CED, PROB and limits of the unscaled example:
// SSWR, like the correlation sums, is formed scale-free.
TEST_P(TorvaleAdvScaledResiduals, GiveTheCorrelationOfTheUnscaledResiduals) {
    static const std::string unscaled = correlation_block(example_scaled_by_ten_to(0));
    ASSERT_NE(unscaled.find("CORRELATION (CED) --------------- = 0.94990"), std::string::npos) << unscaled;
    EXPECT_EQ(correlation_block(example_scaled_by_ten_to(GetParam())), unscaled);
}

INSTANTIATE_TEST_SUITE_P(TenTo, TorvaleAdvScaledResiduals, ::testing::Values(-160, -100, 120),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "shift_" + std::string(info.param < 0 ? "minus_" : "") +
                                    std::to_string(std::abs(info.param));
                         });

}  // namespace torvale_adv_test
