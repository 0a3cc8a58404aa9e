// Whole runs whose end must say the same thing everywhere: a listing that ends with the
// termination box and the end time belongs to a run that exits 0 with its tables in place, and
// an error stop stands at the end of the listing as on the screen.
//
// Failures of the screen and of the listing at a chosen point of the run are injected by a
// preloaded library (support/fail_io_shim.cpp).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "programs/program_testing.h"
#include "runtime/stop.h"
#include "support/work_dir.h"

namespace run_ends_test {

using program_testing::Files;
using rt::testing::read_file;
using rt::testing::write_file;

using program_testing::Environment;

// The files of the bundled example.
const Files& example() {
    static const Files files = program_testing::example_files([](const std::string&) { return true; });
    return files;
}

const std::vector<std::string> kTorvaleTables = {"example._rb", "example._rc", "example._rd", "example._rg"};
const std::vector<std::string> kTorvaleAdvTables = {"example._rdadv"};

// The line that the listing ends with when the run fails after its end was written.
std::string failed_end_line(const std::string& cause) {
    return "\n *** RUN FAILED AT ITS END (" + cause +
           "): the run did not end normally; the tables it had opened are emptied\n";
}

const std::string kScreenCause = "unit 6, file \"stdout\": cannot write to standard output";

// ---- A failure after the termination box ----

struct EndCase {
    std::string name;
    std::string exe;
    std::string listing;
    std::vector<std::string> tables;
    std::string file;  // fails from the write of `from` on (or, with `close`, at its close)
    std::string from;
    bool close;
    std::string cause;   // in the listing's last line; empty: the listing is cut back before the box
    std::string screen;  // on the screen, when it is not what fails
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class FailureAfterTheBox : public ::testing::TestWithParam<EndCase> {};

TEST_P(FailureAfterTheBox, LeavesNoListingThatEndsAsANormalEnd) {
    const EndCase& c = GetParam();
    rt::testing::WorkDir dir;
    program_testing::place(example());
    ASSERT_EQ(program_testing::run(c.exe, {"example"}).exit_status, rt::EXIT_NORMAL);
    const std::string normal = read_file(c.listing);
    const std::size_t box = normal.rfind("\n\n " + std::string(80, '*') + "\n  Normal termination");
    ASSERT_NE(box, std::string::npos) << normal;

    Environment environment;
    environment.fail_io(c.file, c.from, c.close);
    const program_testing::RunResult result = program_testing::run(c.exe, {"example"});

    EXPECT_EQ(result.exit_status, rt::EXIT_ERROR);
    const std::string listing = read_file(c.listing);
    if (c.cause.empty()) {
        // What the listing held before its box, and not a line more.
        EXPECT_EQ(listing, normal.substr(0, box + 1));
    } else {
        // The whole end of the run (the box and the end time), then the line.
        const std::string line = failed_end_line(c.cause);
        EXPECT_TRUE(listing.ends_with(line)) << listing;
        EXPECT_EQ(listing.substr(0, box + 1), normal.substr(0, box + 1));
        const std::string end = listing.substr(box, listing.size() - line.size() - box);
        EXPECT_EQ(program_testing::mask_times(end), program_testing::mask_times(normal.substr(box)));
    }
    if (!c.screen.empty()) {
        EXPECT_NE(result.screen.find("\n" + c.screen + "\n *** RUN FAILED AT ITS END ("), std::string::npos)
            << result.screen;
    }
    for (const std::string& table : c.tables) EXPECT_EQ(read_file(table), "") << table;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, FailureAfterTheBox,
    ::testing::Values(
        EndCase{"torvale_screen_at_the_end_time", TORVALE_EXE, "example.#torva", kTorvaleTables, "stdout",
                "Run end date", false, kScreenCause, ""},
        EndCase{"torvale_adv_screen_at_the_box", TORVALE_ADV_EXE, "example.#torvaadv", kTorvaleAdvTables, "stdout",
                "Normal termination", false, kScreenCause, ""},
        EndCase{"torvale_listing_in_the_box", TORVALE_EXE, "example.#torva", kTorvaleTables, "example.#torva",
                "Normal termination", false, "",
                " *** I/O ERROR (unit 7, file \"example.#torva\"): write failed: No space left on device"},
        EndCase{"torvale_adv_listing_at_the_end_time", TORVALE_ADV_EXE, "example.#torvaadv", kTorvaleAdvTables,
                "example.#torvaadv", "Run end date", false, "",
                " *** I/O ERROR (unit 7, file \"example.#torvaadv\"): write failed: No space left on device"},
        EndCase{"torvale_listing_close", TORVALE_EXE, "example.#torva", kTorvaleTables, "example.#torva",
                "Normal termination", true, "unit 7, file \"example.#torva\": close failed: Input/output error",
                " *** I/O ERROR (unit 7, file \"example.#torva\"): close failed: Input/output error"}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// ---- Error stops in the listing ----

struct StopCase {
    std::string name;
    std::string exe;
    std::string listing;
    Files edits;                     // files of the example replaced ("/": made a folder)
    std::string link;                // made a link to /dev/full, when not empty
    std::string from;                // the screen fails from the write of this text on, when not empty
    std::vector<std::string> lines;  // the stop's lines, whole or their start (ending with "...")
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class ErrorStop : public ::testing::TestWithParam<StopCase> {};

// The stop's lines as the screen shows them, in order, or empty when one is missing.
std::vector<std::string> shown_lines(const std::string& screen, const std::vector<std::string>& starts) {
    std::vector<std::string> shown;
    std::size_t at = 0;
    for (const std::string& start : starts) {
        const bool prefix = start.ends_with("...");
        const std::string text = prefix ? start.substr(0, start.size() - 3) : start + "\n";
        at = screen.find("\n" + text, at);
        if (at == std::string::npos) return {};
        ++at;
        shown.push_back(screen.substr(at, screen.find('\n', at) + 1 - at));
    }
    return shown;
}

TEST_P(ErrorStop, EndsTheListingWithTheScreensLines) {
    const StopCase& c = GetParam();
    rt::testing::WorkDir dir;
    program_testing::place(example());
    for (const auto& [name, content] : c.edits) {
        std::filesystem::remove(name);
        if (content == "/")
            std::filesystem::create_directory(name);
        else
            write_file(name, content);
    }
    if (!c.link.empty()) {
        ASSERT_EQ(::symlink("/dev/full", c.link.c_str()), 0);
    }
    Environment environment;
    if (!c.from.empty()) environment.fail_io("stdout", c.from);

    const program_testing::RunResult result = program_testing::run(c.exe, {"example"});

    EXPECT_EQ(result.exit_status, rt::EXIT_ERROR);
    const std::string listing = read_file(c.listing);
    EXPECT_EQ(listing.find("Normal termination"), std::string::npos) << listing;
    // The screen's lines (on the screen while it takes them), and the same at the listing's end.
    std::vector<std::string> lines = shown_lines(listing, c.lines);
    ASSERT_EQ(lines.size(), c.lines.size()) << listing;
    std::string tail;
    for (const std::string& line : lines) {
        tail += line;
        // Once: a stop that repeats a message on the screen does not repeat it in the listing.
        EXPECT_EQ(program_testing::occurrences(listing, line), 1u) << line;
    }
    EXPECT_TRUE(listing.ends_with(tail)) << listing;
    if (c.from.empty()) {
        EXPECT_EQ(shown_lines(result.screen, c.lines), lines) << result.screen;
    }
}

// fn._ws with its third row's simulated equivalent not a number; fn._su cut inside its third
// row of values.
Files bad_row() {
    std::string ws = example().at("example._ws");
    const std::size_t row = ws.find("1.08661446702554");
    return {{"example._ws", ws.replace(row, 16, "NaN")}};
}

Files cut_sensitivities() {
    const std::string& su = example().at("example._su");
    std::size_t end = 0;
    for (int line = 0; line < 3; ++line) end = su.find('\n', end) + 1;
    return {{"example._su", su.substr(0, end + 30)}};
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ErrorStop,
    ::testing::Values(
        StopCase{"bad_row",
                 TORVALE_ADV_EXE,
                 "example.#torvaadv",
                 bad_row(),
                 "",
                 "",
                 {" *** I/O ERROR (unit 11, file \"example._ws\"): row \"NaN..."}},
        StopCase{"cut_sensitivities",
                 TORVALE_EXE,
                 "example.#torva",
                 cut_sensitivities(),
                 "",
                 "",
                 {" Error in SEN_UEV_DX_READ_SU: UNEXPECTED CONTENT in record 4 of example._su"}},
        StopCase{"table_a_folder",
                 TORVALE_EXE,
                 "example.#torva",
                 {{"example._rc", "/"}},
                 "",
                 "",
                 {" *** I/O ERROR (unit 8, file \"example._rc\"): is a directory"}},
        StopCase{"table_full_found_at_the_end",
                 TORVALE_EXE,
                 "example.#torva",
                 {},
                 "example._rc",
                 "",
                 {" *** I/O ERROR (unit 8, file \"example._rc\"): write failed: No space left on device"}},
        StopCase{"table_full_at_its_close",
                 TORVALE_EXE,
                 "example.#torva",
                 {},
                 "example._rd",
                 "",
                 {" *** I/O ERROR (unit 50, file \"example._rd\"): write failed: No space left on device"}},
        StopCase{"screen_closed_during_the_run",
                 TORVALE_ADV_EXE,
                 "example.#torvaadv",
                 {},
                 "",
                 "COMPUTING SET",
                 {" *** I/O ERROR (unit 6, file \"stdout\"): cannot write to standard output"}}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

// ---- Failures of the end's own steps ----

// A table whose close reports an error (a network file system's delayed write error, a full
// quota) is found before the box: the run stops naming it, every table empty, and the listing
// holds the stop's message and no termination box.
struct CloseCase {
    std::string name;
    std::string exe;
    std::string listing;
    std::vector<std::string> tables;
    std::string from;  // a text that only the table writes
    std::string failed;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class TableCloseFails : public ::testing::TestWithParam<CloseCase> {};

TEST_P(TableCloseFails, BeforeTheBox) {
    const CloseCase& c = GetParam();
    rt::testing::WorkDir dir;
    program_testing::place(example());
    Environment environment;
    environment.shim({{"FAIL_IO_FILE", "writer"}, {"FAIL_IO_FROM", c.from}, {"FAIL_IO_CLOSE", "1"}});

    const program_testing::RunResult result = program_testing::run(c.exe, {"example"});

    EXPECT_EQ(result.exit_status, rt::EXIT_ERROR);
    const std::string message = "file \"" + c.failed + "\"): close failed: Input/output error\n";
    EXPECT_NE(result.screen.find(message), std::string::npos) << result.screen;
    const std::string listing = read_file(c.listing);
    EXPECT_NE(listing.find(message), std::string::npos) << listing;
    EXPECT_EQ(listing.find("Normal termination"), std::string::npos);
    for (const std::string& table : c.tables) EXPECT_EQ(read_file(table), "") << table;
}

INSTANTIATE_TEST_SUITE_P(Programs, TableCloseFails,
                         ::testing::Values(CloseCase{"torvale_cooks_d", TORVALE_EXE, "example.#torva", kTorvaleTables,
                                                     "\"COOK'S D\"", "example._rc"},
                                           CloseCase{"torvale_dfbetas", TORVALE_EXE, "example.#torva", kTorvaleTables,
                                                     "\"OBSERVATION or PRIOR NAME\" \"PLOT SYMBOL\"", "example._rb"},
                                           CloseCase{"torvale_adv_plot_table", TORVALE_ADV_EXE, "example.#torvaadv",
                                                     kTorvaleAdvTables, "ORDERED SIMULATED WEIGHTED RESIDUALS (OSWR)",
                                                     "example._rdadv"}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

// A run whose end failed after its box (the screen at the end time) and that a SIGTERM reaches
// just after its listing was told so: the tables were emptied before that line, and the
// interrupt finds the run not final, so nothing of it reads as complete.
TEST(SignalAfterAFailedEnd, LeavesEveryTableEmpty) {
    rt::testing::WorkDir dir;
    program_testing::place(example());
    Environment environment;
    environment.shim(
        {{"FAIL_IO_FILE", "stdout"}, {"FAIL_IO_FROM", "Run end date"}, {"FAIL_IO_RAISE", "RUN FAILED AT ITS END"}});

    const program_testing::RunResult result = program_testing::run(TORVALE_EXE, {"example"});

    EXPECT_NE(result.exit_status, rt::EXIT_NORMAL);
    for (const std::string& table : kTorvaleTables) EXPECT_EQ(read_file(table), "") << table;
    const std::string listing = read_file("example.#torva");
    EXPECT_NE(listing.find(failed_end_line(kScreenCause)), std::string::npos) << listing;
    EXPECT_TRUE(listing.ends_with(
        "\n *** RUN INTERRUPTED (SIGTERM): the run stopped before its end; this listing is not complete\n"))
        << listing;
}

// A failure at the end that is no output's (memory that cannot be had) takes the same path as
// any failed step of the end: the tables are emptied, then the listing's last line says so,
// and the run exits 1 without a second line of its own for the failure.
TEST(FailedAllocationAtTheEnd, EmptiesTheTablesThenSaysSo) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the allocation is failed by a library that takes the place of malloc";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the allocation is failed by a library that takes the place of malloc";
#endif
#endif
    rt::testing::WorkDir dir;
    program_testing::place(example());
    Environment environment;
    environment.set("LD_PRELOAD", FAIL_ALLOC_SHIM);
    environment.set("FAIL_ALLOC_AFTER", "Normal termination");
    environment.set("FAIL_ALLOC_COUNT", "3");

    const program_testing::RunResult result = program_testing::run(TORVALE_EXE, {"example"});

    EXPECT_EQ(result.exit_status, rt::EXIT_ERROR);
    for (const std::string& table : kTorvaleTables) EXPECT_EQ(read_file(table), "") << table;
    const std::string listing = read_file("example.#torva");
    EXPECT_TRUE(listing.ends_with(failed_end_line("std::bad_alloc"))) << listing;
    EXPECT_EQ(listing.find("the run failed"), std::string::npos) << listing;
    EXPECT_NE(result.screen.find(failed_end_line("std::bad_alloc")), std::string::npos) << result.screen;
}

// A run killed between naming its tables' temporary files and putting them in place leaves
// them behind (".example._rb.XXXXXX"), with the record of their names beside its listing; the
// next run of the root removes them once it holds the root's lock, and only the files its
// record names: a user's file of the same form stays.
TEST(HiddenTemporariesOfAKilledRun, AreRemovedByTheNextRun) {
    rt::testing::WorkDir dir;
    program_testing::place(example());
    const std::vector<std::string> others = {".example._rb.abc12",  ".example._rb.abc1234",   ".example._rbx.abc123",
                                             ".example._rb.ab-123", ".example.#torva.abc123", "example._rb.abc123",
                                             ".other._rb.abc123",   ".example._rd.backup",    ".example._rd.Ab12Cd",
                                             ".example._rb.abc123"};
    for (const std::string& other : others) write_file(other, "not a table's temporary file\n");
    ASSERT_EQ(::mkdir(".example._rc.abc123", 0755), 0);
    const auto hidden_tables = [&] {
        std::vector<std::string> found;
        for (const std::string& name : dir.entries())
            if (name.starts_with(".example._r") && std::find(others.begin(), others.end(), name) == others.end() &&
                name != ".example._rc.abc123")
                found.push_back(name);
        return found;
    };
    {
        Environment environment;
        environment.shim({{"FAIL_IO_RENAME", "kill"}});
        EXPECT_EQ(program_testing::run(TORVALE_EXE, {"example"}).exit_status, -1);  // killed
    }
    ASSERT_EQ(hidden_tables().size(), kTorvaleTables.size());
    EXPECT_TRUE(std::filesystem::exists(".example.#torva.run"));
    // One of them the user has since replaced by a file of their own under the same name.
    const std::string replaced = hidden_tables().front();
    std::filesystem::remove(replaced);
    write_file(replaced, "the user's own file\n");

    EXPECT_EQ(program_testing::run(TORVALE_EXE, {"example"}).exit_status, rt::EXIT_NORMAL);
    EXPECT_EQ(hidden_tables(), std::vector<std::string>{replaced});
    EXPECT_EQ(read_file(replaced), "the user's own file\n");
    EXPECT_FALSE(std::filesystem::exists(".example.#torva.run"));
    for (const std::string& other : others) EXPECT_TRUE(std::filesystem::exists(other)) << other;
    EXPECT_TRUE(std::filesystem::is_directory(".example._rc.abc123"));
    EXPECT_NE(read_file("example._rb"), "");
}

// When emptying the outputs of an earlier run has begun and one cannot be emptied (an I/O
// error), every other one is emptied, and the stop names the one that could not be.
TEST(EarlierOutputsWithOneThatCannotBeEmptied, LeaveEveryOtherEmpty) {
    rt::testing::WorkDir dir;
    program_testing::place(example());
    const std::string earlier = "left by an earlier run\n";
    const std::vector<std::string> outputs = {"example.#torva", "example._rb", "example._rc", "example._rd",
                                              "example._rg"};
    for (const std::string& output : outputs) write_file(output, earlier);
    Environment environment;
    environment.shim({{"FAIL_IO_FILE", "example._rc"}, {"FAIL_IO_TRUNCATE", "1"}});

    const program_testing::RunResult result = program_testing::run(TORVALE_EXE, {"example"});

    EXPECT_EQ(result.exit_status, rt::EXIT_ERROR);
    EXPECT_NE(program_testing::unwrapped(result.screen)
                  .find("ERROR: unable to empty the earlier file example._rc: Input/output error (TORVALE)"),
              std::string::npos)
        << result.screen;
    for (const std::string& output : outputs)
        EXPECT_EQ(read_file(output), output == "example._rc" ? earlier : "") << output;
}

// A screen that fails after its first lines (a pipe whose reader has gone, as in
// `torvale_adv example | head -3`): the failure is told once in the listing, as the stop's
// message, and once on standard error.
TEST(ScreenClosedByItsReader, IsToldOnceInTheListing) {
    rt::testing::WorkDir dir;
    program_testing::place(example());
    Environment environment;
    environment.fail_io("stdout", "READING AND PREPARING INPUT DATA");
    const int status = std::system((std::string("'") + TORVALE_ADV_EXE + "' example > screen 2> errors").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), rt::EXIT_ERROR);
    const std::string line = " *** I/O ERROR (unit 6, file \"stdout\"): cannot write to standard output\n";
    EXPECT_EQ(program_testing::occurrences(read_file("example.#torvaadv"), line), 1u) << read_file("example.#torvaadv");
    EXPECT_EQ(program_testing::occurrences(read_file("errors"), line), 1u) << read_file("errors");
    EXPECT_EQ(read_file("example._rdadv"), "");
}

}  // namespace run_ends_test
