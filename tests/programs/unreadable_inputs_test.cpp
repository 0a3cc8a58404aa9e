// Whole runs of the programs on the bundled example with one input that cannot be read as it
// stands: a line longer than any record a unit reads (made in the test, 9,000,000 characters),
// and a file that is present but cannot be opened (mode 000, run as an ordinary user). The
// run names the file and the cause, and then stops with the reader's own message.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "programs/program_testing.h"
#include "runtime/units.h"

namespace unreadable_inputs_test {

using program_testing::Files;

const std::string kTorvaleListing = "example.#torva";
const std::string kAdvListing = "example.#torvaadv";

std::string listing_of(const std::string& exe) { return exe == TORVALE_ADV_EXE ? kAdvListing : kTorvaleListing; }

// The example's files, with `edit` applied to `file`, in the current folder.
void place_example(const std::string& file, const std::function<std::string(const std::string&)>& edit) {
    Files files = program_testing::example_files([](const std::string&) { return true; });
    files[file] = edit(files.at(file));
    program_testing::place(files);
}

struct LongLineRun {
    const char* name;
    std::string exe;
    std::string file;
    int line;
    std::string routine;
    std::string after;    // the reader's message after the line's, on the screen and in the listing
    std::string listing;  // when the line's message is in the listing alone: the screen's line naming it
};

void PrintTo(const LongLineRun& c, std::ostream* os) { *os << c.name; }

std::string too_long(const LongLineRun& c) {
    return library_testing::record_too_long_message(c.line, c.file, c.routine);
}

const std::string kStoppedIn = "ERROR: The run stopped on an error in file ";

const LongLineRun kLongLineRuns[] = {
    {"torvale_w", TORVALE_EXE, "example._w", 3, "TORVALE", "", ""},
    {"torvale_dm", TORVALE_EXE, "example._dm", 3, "UTLQARMO_DX_READ_DM",
     "\n UNEXPECTED CONTENT _dm file, CHECK VERSION or RE-CREATE _dm\n", ""},
    {"torvale_mv", TORVALE_EXE, "example._mv", 3, "UTL_DX_READ_MCMV",
     " Error encountered in UTL_DX_READ_MCMV: Unexpected content in_mv           \n", ""},
    {"torvale_wt", TORVALE_EXE, "example._wt", 3, "UTL_READ_CMPMATRIX_CDM", "",
     kStoppedIn + "example._wt; its message is in the listing example.#torva (TORVALE)"},
    {"torvale_paopt", TORVALE_EXE, "example._paopt", 3, "UTLQARMO_DX_READ_PAOPT",
     "\n UNEXPECTED CONTENT _paopt file, CHECK VERSION/RE-CREATE _paopt\n", ""},
    {"torvale_su", TORVALE_EXE, "example._su", 3, "SEN_UEV_DX_READ_SU",
     " Error in SEN_UEV_DX_READ_SU: cannot read example._su\n", ""},
    {"adv_ws", TORVALE_ADV_EXE, "example._ws", 3, "DEP_UEV_DX_READ_WS",
     "\n UNEXPECTED CONTENT _ws file, CHECK VERSION/RE-CREATE _ws\n", ""},
    {"adv_ww", TORVALE_ADV_EXE, "example._ww", 3, "UTLQARMO_DX_READ_WW",
     "\n UNEXPECTED CONTENT _ww file, CHECK VERSION/RE-CREATE _ww\n", ""},
    {"adv_paopt", TORVALE_ADV_EXE, "example._paopt", 3, "UTLQARMO_DX_READ_PAOPT",
     "\n UNEXPECTED CONTENT _paopt file, CHECK VERSION/RE-CREATE _paopt\n", ""},
    {"adv_init", TORVALE_ADV_EXE, "example._init", 3, "UTLQARMO_DX_READ_INIT",
     " Error in UTLQARMO_DX_READ_INIT: cannot read parameter row 2 of 5 of file \n   example._init\n\n ERROR "
     "READING FN._INIT in this directory\n",
     ""},
    {"adv_init_dm", TORVALE_ADV_EXE, "example._init._dm", 1, "UTLQARMO_DX_READ_INIT",
     " Error in UTLQARMO_DX_READ_INIT: cannot read the label and the calculated \n", ""},
    {"adv_init_mv", TORVALE_ADV_EXE, "example._init._mv", 3, "UTL_DX_READ_MCMV",
     " Error encountered in UTL_DX_READ_MCMV: Unexpected content in_mv           \n", ""},
    {"adv_init_su", TORVALE_ADV_EXE, "example._init._su", 3, "SEN_UEV_DX_READ_SU",
     " Error in SEN_UEV_DX_READ_SU: cannot read example._init._su\n", ""},
};

class LongLineRuns : public ::testing::TestWithParam<LongLineRun> {};

// The line is told as such, with the file and its number, and never as the end of the file.
TEST_P(LongLineRuns, TellTheLineAndTheFile) {
    const LongLineRun& c = GetParam();
    rt::testing::WorkDir dir;
    place_example(c.file, [&](const std::string& text) {
        return library_testing::with_line_past_the_longest_record(text, c.line);
    });

    const program_testing::RunResult result = program_testing::run(c.exe, {"example"});

    EXPECT_EQ(result.exit_status, rt::EXIT_ERROR);
    const std::string listing = rt::testing::read_file(listing_of(c.exe));
    EXPECT_NE(listing.find(too_long(c) + c.after), std::string::npos) << listing;
    if (c.listing.empty()) {
        EXPECT_NE(result.screen.find(too_long(c) + c.after), std::string::npos) << result.screen;
    } else {
        EXPECT_NE(program_testing::unwrapped(result.screen).find(c.listing), std::string::npos) << result.screen;
    }
    EXPECT_EQ(result.screen.find(" ends "), std::string::npos) << result.screen;
}

INSTANTIATE_TEST_SUITE_P(Cases, LongLineRuns, ::testing::ValuesIn(kLongLineRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- inputs that cannot be opened ----

struct UnopenedRun {
    const char* name;
    std::string exe;
    std::string file;
    bool on_screen;        // the message on the screen too, else the reader's own there
    bool missing = false;  // no such file; else mode 000, the run as an ordinary user
};

void PrintTo(const UnopenedRun& c, std::ostream* os) { *os << c.name; }

const std::string kNote = " NOTE: DATA-EXCHANGE FILES FROM A SUCCESSFUL REGRESSION WITH THE";

std::string opening(const std::string& file, const std::string& cause) {
    return "\n\n ERROR OPENING FILE \"" + file + "\" -- STOP EXECUTION\n CAUSE: " + cause + "\n\n";
}

const UnopenedRun kUnopenedRuns[] = {
    {"torvale_w", TORVALE_EXE, "example._w", true},
    {"torvale_tv", TORVALE_EXE, "example.tv", true},
    {"torvale_dm", TORVALE_EXE, "example._dm", false},
    {"torvale_mv", TORVALE_EXE, "example._mv", false},
    {"adv_tvadv", TORVALE_ADV_EXE, "example.tvadv", true},
    {"adv_vobs", TORVALE_ADV_EXE, "example.vobs", true},
    {"adv_init", TORVALE_ADV_EXE, "example._init", false},
    {"adv_ws", TORVALE_ADV_EXE, "example._ws", false},
    // A file that does not exist keeps the note on the root name.
    {"torvale_w_missing", TORVALE_EXE, "example._w", true, true},
    {"adv_vobs_missing", TORVALE_ADV_EXE, "example.vobs", true, true},
};

class UnopenedRuns : public ::testing::TestWithParam<UnopenedRun> {};

// The system's cause follows the message; the note on the root name only for a missing file.
TEST_P(UnopenedRuns, TellTheCause) {
    const UnopenedRun& c = GetParam();
    rt::testing::WorkDir dir;
    program_testing::place(program_testing::example_files([](const std::string&) { return true; }));
    const bool missing = c.missing;
    if (missing)
        std::filesystem::remove(c.file);
    else
        ASSERT_EQ(::chmod(c.file.c_str(), 0), 0);

    const program_testing::RunResult result =
        program_testing::run(c.exe, {"example"}, missing ? nullptr : program_testing::as_ordinary_user());

    EXPECT_EQ(result.exit_status, rt::EXIT_ERROR);
    const std::string message = opening(c.file, missing ? "No such file or directory" : "Permission denied");
    const std::string listing = rt::testing::read_file(listing_of(c.exe));
    EXPECT_NE(listing.find(missing ? message + kNote : message), std::string::npos) << listing;
    if (c.on_screen) {
        EXPECT_NE(result.screen.find(missing ? message + kNote : message), std::string::npos) << result.screen;
    }
    if (!missing) {
        EXPECT_EQ(listing.find(kNote), std::string::npos) << listing;
        EXPECT_EQ(result.screen.find(kNote), std::string::npos) << result.screen;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UnopenedRuns, ::testing::ValuesIn(kUnopenedRuns),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace unreadable_inputs_test
