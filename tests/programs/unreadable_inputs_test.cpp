// Whole runs of the programs on the bundled example with one input that cannot be read as it
// stands: a line longer than any record a unit reads (made in the test, 9,000,000 characters),
// and a file that cannot be opened (missing, a folder of its name, or present with mode 000,
// run as an ordinary user). The run names the file and the cause, and then stops with the
// reader's own message.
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

// How an input of the example is kept from being opened.
enum class Unopened {
    Missing,     // no such file
    Folder,      // a folder of its name
    Unreadable,  // mode 000, the run as an ordinary user
};

struct UnopenedRun {
    const char* name;
    std::string exe;
    std::string file;
    Unopened how = Unopened::Unreadable;
    bool root_named = true;  // false: named by the control file, not after the root name
};

void PrintTo(const UnopenedRun& c, std::ostream* os) { *os << c.name; }

const std::string kNote = " NOTE: DATA-EXCHANGE FILES FROM A SUCCESSFUL REGRESSION WITH THE";

std::string opening(const std::string& file, const std::string& cause) {
    return "\n\n ERROR OPENING FILE \"" + file + "\" -- STOP EXECUTION\n CAUSE: " + cause + "\n\n";
}

// The system's reason for each.
std::string cause_of(Unopened how) {
    if (how == Unopened::Missing) return "No such file or directory";
    return how == Unopened::Folder ? "Is a directory" : "Permission denied";
}

const UnopenedRun kUnopenedRuns[] = {
    {"torvale_w", TORVALE_EXE, "example._w"},
    {"torvale_tv", TORVALE_EXE, "example.tv"},
    {"torvale_dm", TORVALE_EXE, "example._dm"},
    {"torvale_mv", TORVALE_EXE, "example._mv"},
    {"torvale_su", TORVALE_EXE, "example._su"},
    {"adv_tvadv", TORVALE_ADV_EXE, "example.tvadv"},
    {"adv_vobs", TORVALE_ADV_EXE, "example.vobs", Unopened::Unreadable, false},
    {"adv_init", TORVALE_ADV_EXE, "example._init"},
    {"adv_ws", TORVALE_ADV_EXE, "example._ws"},
    {"adv_ww", TORVALE_ADV_EXE, "example._ww"},
    {"adv_init_mv", TORVALE_ADV_EXE, "example._init._mv"},
    // A file that does not exist keeps the note on the root name, when the root name named it.
    {"torvale_w_missing", TORVALE_EXE, "example._w", Unopened::Missing},
    {"adv_vobs_missing", TORVALE_ADV_EXE, "example.vobs", Unopened::Missing, false},
    // The inputs that a reader of the library opens: the frame tells the cause before the
    // reader's own message.
    {"torvale_dm_missing", TORVALE_EXE, "example._dm", Unopened::Missing},
    {"torvale_dm_folder", TORVALE_EXE, "example._dm", Unopened::Folder},
    {"torvale_mv_missing", TORVALE_EXE, "example._mv", Unopened::Missing},
    {"torvale_mv_folder", TORVALE_EXE, "example._mv", Unopened::Folder},
    {"torvale_paopt_missing", TORVALE_EXE, "example._paopt", Unopened::Missing},
    {"torvale_paopt_folder", TORVALE_EXE, "example._paopt", Unopened::Folder},
    {"torvale_su_missing", TORVALE_EXE, "example._su", Unopened::Missing},
    {"torvale_su_folder", TORVALE_EXE, "example._su", Unopened::Folder},
    {"torvale_supri_missing", TORVALE_EXE, "example._supri", Unopened::Missing},
    {"torvale_supri_folder", TORVALE_EXE, "example._supri", Unopened::Folder},
    {"adv_dm_missing", TORVALE_ADV_EXE, "example._dm", Unopened::Missing},
    {"adv_dm_folder", TORVALE_ADV_EXE, "example._dm", Unopened::Folder},
    {"adv_init_dm_missing", TORVALE_ADV_EXE, "example._init._dm", Unopened::Missing},
    {"adv_init_dm_folder", TORVALE_ADV_EXE, "example._init._dm", Unopened::Folder},
    {"adv_init_missing", TORVALE_ADV_EXE, "example._init", Unopened::Missing},
    {"adv_init_folder", TORVALE_ADV_EXE, "example._init", Unopened::Folder},
    {"adv_paopt_missing", TORVALE_ADV_EXE, "example._paopt", Unopened::Missing},
    {"adv_paopt_folder", TORVALE_ADV_EXE, "example._paopt", Unopened::Folder},
    {"adv_ws_missing", TORVALE_ADV_EXE, "example._ws", Unopened::Missing},
    {"adv_ws_folder", TORVALE_ADV_EXE, "example._ws", Unopened::Folder},
    {"adv_ww_missing", TORVALE_ADV_EXE, "example._ww", Unopened::Missing},
    {"adv_ww_folder", TORVALE_ADV_EXE, "example._ww", Unopened::Folder},
    {"adv_init_mv_missing", TORVALE_ADV_EXE, "example._init._mv", Unopened::Missing},
    {"adv_init_mv_folder", TORVALE_ADV_EXE, "example._init._mv", Unopened::Folder},
    {"adv_init_su_missing", TORVALE_ADV_EXE, "example._init._su", Unopened::Missing},
    {"adv_init_su_folder", TORVALE_ADV_EXE, "example._init._su", Unopened::Folder},
    {"adv_init_supri_missing", TORVALE_ADV_EXE, "example._init._supri", Unopened::Missing},
    {"adv_init_supri_folder", TORVALE_ADV_EXE, "example._init._supri", Unopened::Folder},
};

class UnopenedRuns : public ::testing::TestWithParam<UnopenedRun> {};

// The system's cause follows the message, on the screen and in the listing; the note on the
// root name only for a missing file that the root name named. A file never opened has no
// content to call unexpected.
TEST_P(UnopenedRuns, TellTheCause) {
    const UnopenedRun& c = GetParam();
    rt::testing::WorkDir dir;
    program_testing::place(program_testing::example_files([](const std::string&) { return true; }));
    if (c.how == Unopened::Unreadable) {
        ASSERT_EQ(::chmod(c.file.c_str(), 0), 0);
    } else {
        std::filesystem::remove(c.file);
        if (c.how == Unopened::Folder) {
            ASSERT_TRUE(std::filesystem::create_directory(c.file));
        }
    }

    const program_testing::RunResult result = program_testing::run(
        c.exe, {"example"}, c.how == Unopened::Unreadable ? program_testing::as_ordinary_user() : nullptr);

    EXPECT_EQ(result.exit_status, rt::EXIT_ERROR);
    const bool note = c.how == Unopened::Missing && c.root_named;
    const std::string message = opening(c.file, cause_of(c.how));
    const std::string listing = rt::testing::read_file(listing_of(c.exe));
    EXPECT_NE(listing.find(note ? message + kNote : message), std::string::npos) << listing;
    EXPECT_NE(result.screen.find(note ? message + kNote : message), std::string::npos) << result.screen;
    if (!note) {
        EXPECT_EQ(listing.find(kNote), std::string::npos) << listing;
        EXPECT_EQ(result.screen.find(kNote), std::string::npos) << result.screen;
    }
    EXPECT_EQ(result.screen.find("UNEXPECTED CONTENT"), std::string::npos) << result.screen;
}

INSTANTIATE_TEST_SUITE_P(Cases, UnopenedRuns, ::testing::ValuesIn(kUnopenedRuns),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace unreadable_inputs_test
