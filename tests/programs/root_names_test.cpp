// Both residual programs: a root name whose file names would be longer than a file name may be
// is refused at the start of the run, before any file is read or written; the longest root
// whose file names fit still runs. The table of a program's files, which that check measures,
// holds every file a run names after its root, and only those.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/run_frame.h"
#include "programs/program_testing.h"
#include "runtime/stop.h"
#include "runtime/units.h"
#include "support/work_dir.h"
#include "torvale/torvale.h"
#include "torvale_adv/torvale_adv.h"

namespace root_names_test {

using rt::testing::write_file;

// A root name of `length` characters in the current directory: folders of 200 characters
// (a folder name may have at most 255), then the file part.
std::string long_root(std::size_t length) {
    std::string root;
    while (length - root.size() > 201) {
        root += std::string(199, 'd');
        std::filesystem::create_directory(root);
        root += "/";
    }
    return root + std::string(length - root.size(), 'f');
}

struct RootCase {
    std::string name;
    std::string exe;
    std::size_t length;
    bool refused;
    std::string longest;  // the extension named in the message
};

class RootNames : public ::testing::TestWithParam<RootCase> {};

TEST_P(RootNames, TooLongForItsFileNamesIsRefusedAtTheStart) {
    const RootCase& c = GetParam();
    rt::testing::WorkDir dir;
    const std::string root = long_root(c.length);
    ASSERT_EQ(root.size(), c.length);
    // The bundled example under the root, without its control files.
    std::set<std::string> inputs;
    for (const auto& [name, text] : program_testing::example_files(
             [](const std::string& n) { return n != "example.tv" && n != "example.tvadv" && n != "example.vobs"; })) {
        const std::string file = root + name.substr(std::string("example").size());
        write_file(file, text);
        inputs.insert(file);
    }
    const auto files = [&] {
        std::set<std::string> found;
        for (const auto& e : std::filesystem::recursive_directory_iterator("."))
            if (e.is_regular_file()) found.insert(e.path().lexically_relative(".").string());
        return found;
    };

    const program_testing::RunResult result = program_testing::run(c.exe, {root});
    if (c.refused) {
        EXPECT_EQ(result.exit_status, rt::EXIT_ERROR);
        const std::string screen = program_testing::unwrapped(result.screen);
        EXPECT_NE(
            screen.find("ERROR: The root name is too long for its file names: it has " + std::to_string(c.length) +
                        " characters, so the name of file fn" + c.longest + " would have " +
                        std::to_string(c.length + c.longest.size()) + ", more than the limit of 2000 characters"),
            std::string::npos)
            << result.screen;
        EXPECT_EQ(files(), inputs);  // no listing, no table, no error file
    } else {
        EXPECT_EQ(result.exit_status, rt::EXIT_NORMAL) << result.screen;
        EXPECT_NE(result.screen.find("Normal termination"), std::string::npos);
        EXPECT_GT(files().size(), inputs.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, RootNames,
                         ::testing::Values(
                             // TORVALE_ADV's longest file name is fn._init._supri (13 characters after the root).
                             RootCase{"torvale_adv_1987_fits", TORVALE_ADV_EXE, 1987, false, ""},
                             RootCase{"torvale_adv_1988", TORVALE_ADV_EXE, 1988, true, "._init._supri"},
                             RootCase{"torvale_adv_1990", TORVALE_ADV_EXE, 1990, true, "._init._supri"},
                             RootCase{"torvale_adv_1996", TORVALE_ADV_EXE, 1996, true, "._init._supri"},
                             // TORVALE's longest are fn.#torva, fn._wtpri, fn._supri and fn._paopt (7).
                             RootCase{"torvale_1990_fits", TORVALE_EXE, 1990, false, ""},
                             RootCase{"torvale_1993_fits", TORVALE_EXE, 1993, false, ""},
                             RootCase{"torvale_1994", TORVALE_EXE, 1994, true, ".#torva"},
                             RootCase{"torvale_1996", TORVALE_EXE, 1996, true, ".#torva"},
                             // Longer than the text that holds the root name: measured as given, not as cut.
                             RootCase{"torvale_2500", TORVALE_EXE, 2500, true, ".#torva"}),
                         [](const auto& info) { return info.param.name; });

// ---- The table of a program's files ----

struct TableCase {
    std::string name;
    std::string exe;
    std::span<const program_frame::RunFile> files;
};

class FileTables : public ::testing::TestWithParam<TableCase> {};

// The bundled example, every option on, names each file of the table: the files the run opens
// whose names begin with the root name are those of the table (the matrix file that the control
// file names, example.vobs, aside), as the system saw them opened or put in place.
TEST_P(FileTables, HoldEveryFileTheRunNamesAfterItsRoot) {
    const TableCase& c = GetParam();
    rt::testing::WorkDir dir;
    for (const auto& [name, text] : program_testing::example_files([](const std::string&) { return true; }))
        write_file(name, text);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, ".", IN_OPEN | IN_CREATE | IN_MOVED_TO), 0);

    ASSERT_EQ(program_testing::run(c.exe, {"example"}).exit_status, rt::EXIT_NORMAL);

    std::set<std::string> opened;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(watch, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            const std::string name = event->len > 0 ? event->name : "";
            if (name.rfind("example.", 0) == 0 && name != "example.vobs") opened.insert(name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    std::set<std::string> table;
    for (const program_frame::RunFile& file : c.files) table.insert("example" + std::string(file.extension));
    EXPECT_EQ(opened, table);
}

INSTANTIATE_TEST_SUITE_P(Programs, FileTables,
                         ::testing::Values(TableCase{"torvale", TORVALE_EXE, torvale::FILES},
                                           TableCase{"torvale_2012", TORVALE_2012_EXE, torvale::FILES},
                                           TableCase{"torvale_adv", TORVALE_ADV_EXE, torvale_adv::FILES}),
                         [](const auto& info) { return info.param.name; });

// ---- The rule of each file for a leading blank of the root ----

struct RuleCase {
    std::string name;
    bool adv;  // the table of TORVALE_ADV, else of TORVALE
    std::string_view extension;
    std::string expected;
};

class RootRules : public ::testing::TestWithParam<RuleCase> {};

// The data-exchange files drop a leading blank of the root name, as the library's readers
// name them; the program's own files and the parameter tables keep it.
TEST_P(RootRules, NameEachFileAsItsReaderDoes) {
    const RuleCase& c = GetParam();
    rt::testing::WorkDir dir;
    std::string name;
    if (c.adv) {
        torvale_adv::RunData run;
        run.root_name = " fn";
        name = program_frame::root_file_name(run, c.extension);
    } else {
        torvale::RunData run;
        run.root_name = " fn";
        name = program_frame::root_file_name(run, c.extension);
    }
    EXPECT_EQ(name, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, RootRules,
    ::testing::Values(RuleCase{"torvale_listing", false, torvale::LISTING_FILE, " fn.#torva"},
                      RuleCase{"torvale_control", false, torvale::CONTROL_FILE, " fn.tv"},
                      RuleCase{"torvale_table", false, torvale::COOKS_D_FILE, " fn._rc"},
                      RuleCase{"torvale_paopt", false, torvale::OPTIMAL_VALUES_FILE, " fn._paopt"},
                      RuleCase{"torvale_w", false, torvale::RESIDUALS_FILE, "fn._w"},
                      RuleCase{"torvale_dm", false, torvale::SUMMARY_FILE, "fn._dm"},
                      RuleCase{"torvale_mv", false, torvale::COVARIANCE_FILE, "fn._mv"},
                      RuleCase{"torvale_wtpri", false, torvale::PRIOR_WEIGHTS_FILE, "fn._wtpri"},
                      RuleCase{"torvale_supri", false, torvale::PRIOR_SENSITIVITIES_FILE, "fn._supri"},
                      RuleCase{"adv_listing", true, torvale_adv::LISTING_FILE, " fn.#torvaadv"},
                      RuleCase{"adv_control", true, torvale_adv::CONTROL_FILE, " fn.tvadv"},
                      RuleCase{"adv_init", true, torvale_adv::INITIAL_VALUES_FILE, " fn._init"},
                      RuleCase{"adv_init_dm", true, torvale_adv::INITIAL_SUMMARY_FILE, " fn._init._dm"},
                      RuleCase{"adv_dm", true, torvale_adv::SUMMARY_FILE, "fn._dm"},
                      RuleCase{"adv_ws", true, torvale_adv::RESIDUALS_FILE, "fn._ws"},
                      RuleCase{"adv_ww", true, torvale_adv::SIMULATED_VALUES_FILE, "fn._ww"},
                      RuleCase{"adv_wt", true, torvale_adv::WEIGHTS_FILE, "fn._wt"},
                      RuleCase{"adv_init_mv", true, torvale_adv::INITIAL_COVARIANCE_FILE, "fn._init._mv"},
                      RuleCase{"adv_init_supri", true, torvale_adv::INITIAL_PRIOR_SENSITIVITIES_FILE,
                               "fn._init._supri"}),
    [](const auto& info) { return info.param.name; });

// ---- A leading blank of the root in a run ----

struct BlankRootCase {
    std::string name;
    std::string exe;
    std::string listing;
    bool kept_files;      // the files that keep the blank given under the root with it
    std::string message;  // expected on the screen; empty: the run ends normally
};

class BlankRoots : public ::testing::TestWithParam<BlankRootCase> {};

// The bundled example under "example", run with the root " example": each file is looked for
// under the name its reader opens, and a stop names the file that was tried.
TEST_P(BlankRoots, NameTheFilesTheReadersOpen) {
    const BlankRootCase& c = GetParam();
    rt::testing::WorkDir dir;
    for (const auto& [name, text] : program_testing::example_files([](const std::string&) { return true; })) {
        write_file(name, text);
        const bool kept = name.ends_with(".tv") || name.ends_with(".tvadv") || name.ends_with("._paopt") ||
                          name.ends_with("._init") || name.ends_with("._init._dm");
        if (c.kept_files && kept) write_file(" " + name, text);
    }
    const program_testing::RunResult result = program_testing::run(c.exe, {" example"});
    if (c.message.empty()) {
        EXPECT_EQ(result.exit_status, rt::EXIT_NORMAL) << result.screen;
        EXPECT_NE(result.screen.find("Normal termination"), std::string::npos) << result.screen;
    } else {
        EXPECT_EQ(result.exit_status, rt::EXIT_ERROR) << result.screen;
        EXPECT_NE(result.screen.find(c.message), std::string::npos) << result.screen;
    }
    // The summary is read as example._dm: no message names another file for it. A stop's file
    // is named in the listing as on the screen.
    const std::string listing = rt::testing::read_file(" example" + c.listing);
    EXPECT_EQ(listing.find("ERROR OPENING FILE \" example._dm\""), std::string::npos) << listing;
    if (!c.message.empty()) {
        const std::string file = c.message.substr(c.message.find('"'));
        EXPECT_NE(listing.find("ERROR OPENING FILE " + file), std::string::npos) << listing;
    } else {
        EXPECT_EQ(listing.find("ERROR OPENING FILE"), std::string::npos) << listing;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, BlankRoots,
                         ::testing::Values(BlankRootCase{"torvale_stops_on_paopt", TORVALE_EXE, ".#torva", false,
                                                         "ERROR: Cannot open file \" example._paopt\""},
                                           BlankRootCase{"torvale_adv_stops_on_init_dm", TORVALE_ADV_EXE, ".#torvaadv",
                                                         false, "ERROR: Cannot open file \" example._init._dm\""},
                                           BlankRootCase{"torvale_runs", TORVALE_EXE, ".#torva", true, ""},
                                           BlankRootCase{"torvale_adv_runs", TORVALE_ADV_EXE, ".#torvaadv", true, ""}),
                         [](const auto& info) { return info.param.name; });

// Why an input cannot be read, told before its reader opens it.
struct OpenFailureCase {
    const char* name;
    void (*make)();  // makes "input" (or not)
    std::string cause;
};

class OpenFailure : public ::testing::TestWithParam<OpenFailureCase> {};

TEST_P(OpenFailure, TellsWhyAnInputCannotBeRead) {
    rt::testing::WorkDir dir;
    GetParam().make();
    EXPECT_EQ(program_frame::open_failure("input   "), GetParam().cause);
}

INSTANTIATE_TEST_SUITE_P(Programs, OpenFailure,
                         ::testing::Values(OpenFailureCase{"missing", [] {}, "No such file or directory"},
                                           OpenFailureCase{"folder", [] { std::filesystem::create_directory("input"); },
                                                           "Is a directory"},
                                           OpenFailureCase{"file", [] { write_file("input", "1\n"); }, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// A pipe is left to its reader: the check does not open it, so a writer waiting for the
// reader still waits, and all it sends reaches the reader.
TEST(OpenFailure, LeavesAPipeToItsReader) {
    rt::testing::WorkDir dir;
    ASSERT_EQ(::mkfifo("input", 0600), 0);
    std::thread writer([] {
        const int fd = ::open("input", O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        (void)::write(fd, "data\n", 5);
        ::close(fd);
    });
    EXPECT_EQ(program_frame::open_failure("input"), "");
    const int fd = ::open("input", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string got;
    char buffer[16];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    writer.join();
    EXPECT_EQ(got, "data\n");
}

// A name is made after the root only for an extension of the table.
TEST(RootFileName, IsMadeOnlyForAnExtensionOfTheTable) {
    rt::testing::WorkDir dir;
    std::string screen;
    rt::set_screen_capture(&screen);
    torvale_adv::RunData run;
    run.root_name = "fn";
    EXPECT_EQ(program_frame::root_file_name(run, torvale_adv::INITIAL_PRIOR_SENSITIVITIES_FILE), "fn._init._supri");
    EXPECT_EQ(program_testing::stop_status([&] { program_frame::root_file_name(run, "._init._suprip"); }),
              rt::EXIT_ERROR);
    rt::set_screen_capture(nullptr);
    EXPECT_NE(screen.find("The extension \"._init._suprip\" is not among the files of TORVALE_ADV"), std::string::npos)
        << screen;
}

}  // namespace root_names_test
