// zonetally: whole runs of both builds against golden screens and files. The listings of the
// normal runs are shared with the generator of their golden files; the runs that stop, the
// replacement of old output files, a leading byte order mark and a listing beyond any fixed
// capacity are checked here.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "programs/program_testing.h"
#include "runtime/fixed_text.h"
#include "runtime/io.h"
#include "runtime/stop.h"
#include "support/work_dir.h"

namespace zonetally_test {

using program_testing::RunCase;
using rt::testing::read_file;
using rt::testing::write_file;

const std::string kData = std::string(SUITE_TEST_DATA) + "/programs/";

// One build: its executable and the four names it was built with.
struct Build {
    std::string prefix;
    std::string exe;
    std::string listing;
    std::string lines;
    std::string count;
    std::string table;
};

const std::vector<Build>& builds() {
    static const std::vector<Build> all = {
        {"QV518RKchild", ZONETALLY_CHILD_EXE, "QV518RKchildHA.zblst", "QV518RKchild.lines", "QV518RKchild.count",
         "QV518RKchildHA._os"},
        {"TRELKOv2parentHA", ZONETALLY_PARENT_EXE, "TRELKOv2parentHA.zblst", "TRELKOv2parentHA.lines",
         "TRELKOv2parentHA.count", "TRELKOv2parentHA._os"},
    };
    return all;
}

// Each named listing run by `build`, the case named <prefix>_<listing name>.
std::vector<RunCase> listing_runs(const Build& build, const std::vector<std::pair<std::string, std::string>>& listings,
                                  int exit_status) {
    std::vector<RunCase> cases;
    for (const auto& [name, listing] : listings)
        cases.push_back({build.prefix + "_" + name, {}, {{build.listing, listing}}, exit_status});
    return cases;
}

// One run of one build, and the golden file that holds what it must give.
struct BuildRun {
    std::string name;
    std::string exe;
    RunCase run;
    std::string golden;
};

std::vector<BuildRun> build_runs(std::vector<RunCase> (*cases_of)(const Build&), const std::string& golden) {
    std::vector<BuildRun> runs;
    for (const Build& build : builds())
        for (const RunCase& c : cases_of(build)) runs.push_back({c.name, build.exe, c, kData + golden});
    return runs;
}

class ZonetallyRuns : public ::testing::TestWithParam<BuildRun> {};

TEST_P(ZonetallyRuns, MatchTheGoldenRun) {
    const BuildRun& r = GetParam();
    SCOPED_TRACE(r.exe);
    program_testing::check_run(r.exe, r.run, program_testing::read_sections(r.golden));
}

// The edge cases: kept and dropped lines, first value wins, short zone texts, several
// sections, no section, an empty listing, items over several records and between commas,
// semicolons, tabs and quotes, values cut to their 15 characters, "Total" lines with fewer
// items than a section line (bare, before the next section or at the end of the listing),
// the table's numbers.
std::vector<std::pair<std::string, std::string>> golden_listings() {
    const auto listings = program_testing::read_sections(kData + "zonetally_listings.txt");
    return {listings.begin(), listings.end()};
}

TEST(ZonetallyListings, AreThere) { EXPECT_GE(golden_listings().size(), 9U); }

std::vector<RunCase> normal_runs(const Build& build) { return listing_runs(build, golden_listings(), rt::EXIT_NORMAL); }

INSTANTIATE_TEST_SUITE_P(BothBuilds, ZonetallyRuns, ::testing::ValuesIn(build_runs(normal_runs, "zonetally_runs.txt")),
                         library_testing::RowNamedByName());

// A section whose second line has `value` as its sixth item.
std::string listing_with_value(const std::string& value) {
    return "GHOST-NODE\n z 1 z 2 q 1.5\n z 3 z 4 q " + value + "\nTotal 0 0 0 0 0\n";
}

// Every stop names its file (and line): no listing, a listing that cannot be opened, an
// unreadable item, a section without "Total", a line short of its items before the "Total"
// line, an item that the lines file would not give back as it is (null, too long, more than
// one word), a value that is not a number, a value that its 15 characters would change beyond
// the last digits of its fraction or by a relative change of 10^-9 or more, and a value that
// is not a finite number. None writes the table.
std::vector<RunCase> stopping_runs(const Build& build) {
    const std::vector<std::pair<std::string, std::string>> listings = {
        {"unterminated_section", "Flows\nGHOST-NODE\n z 1 z 2 q 1.5\n\n"},
        // Lines short of their six items: the read must not take the "Total" line for the
        // rest of their items.
        {"short_line_before_total", "GHOST-NODE\n z 1 z 2 q 1.5\n c 3 d\nTotal 1 1 1 1 1\n"},
        {"short_line_over_two_records", "GHOST-NODE\n c 3\n d\n\nTotal 1 1 1 1 1\n"},
        {"line_without_its_value", "GHOST-NODE\n a 1 b 2 c\nTotal 0 0 0 0 0\n"},
        {"unreadable_item", "GHOST-NODE\n z 1 z 2 q 1.5\n 'z'x 3 z 4 q 2.5\nTotal 0 0 0 0 0\n"},
        // Item 2 is null: without the check, the line would have five items in the lines file
        // and a lines file shorter than its count.
        {"null_item", "GHOST-NODE\n z,,z,2,q,1.5\nTotal 0 0 0 0 0\n"},
        // A null item, or a '/' before the value, must not take the previous line's text.
        {"null_item_after_a_line", "GHOST-NODE\n z 1 z 2 q 1.5\n z,,z,4,q,2.5\nTotal 0 0 0 0 0\n"},
        {"value_ended_by_a_slash", "GHOST-NODE\n z 1 z 2 q 1.5\n z 3 z 4 q /\nTotal 0 0 0 0 0\n"},
        // Items that the lines file would not give back as they are.
        {"item_of_twelve_characters", "GHOST-NODE\n abcdefghijkl 1 z 2 q 1.5\nTotal 0 0 0 0 0\n"},
        {"item_beyond_what_a_message_shows",
         "GHOST-NODE\n z 1 z " + std::string(50, '7') + " q 1.5\nTotal 0 0 0 0 0\n"},
        {"item_with_a_comma", "GHOST-NODE\n z '1,2' z 2 q 1.5\nTotal 0 0 0 0 0\n"},
        {"value_with_a_blank", "GHOST-NODE\n z 1 z 2 q '1 2'\nTotal 0 0 0 0 0\n"},
        {"value_not_a_number", listing_with_value("1.5.5")},
        {"value_a_word", "GHOST-NODE\n a 1 b 2 q abc\nTotal 0 0 0 0 0\n"},
        {"value_with_its_exponent_beyond_the_item", listing_with_value("0.00000000012345E-3")},
        {"value_with_its_integer_digits_beyond_the_item", listing_with_value("123456789012345678")},
        {"value_cut_inside_its_exponent", listing_with_value("1.50000000E+0001")},
        {"value_cut_to_zero", listing_with_value("0.000000000000012345")},
        // What the cut would keep is another number: few significant digits of a small value
        // or behind leading zeros, or nine of them with a change just above 10^-9.
        {"value_cut_to_its_first_digit", listing_with_value("0.00000000000012345")},
        {"small_value_cut_to_two_digits", listing_with_value("0.000000000001234")},
        {"negative_value_behind_zeros", listing_with_value("-0000000000001.5")},
        {"value_behind_zeros", listing_with_value("00000000000012.75")},
        {"value_off_by_a_billionth", listing_with_value("0.000010000000010000001")},
        {"value_with_its_exponent_beyond_what_a_message_shows",
         listing_with_value("1." + std::string(50, '5') + "E+5")},
        {"value_of_a_million_digits", listing_with_value("1" + std::string(999'999, '0'))},
        {"value_infinity", listing_with_value("Infinity")},
        {"value_minus_infinity", listing_with_value("-Infinity")},
        {"value_nan", listing_with_value("NaN")},
        {"value_beyond_the_largest_double", listing_with_value("1.0E+400")},
        // Without the check, the blanks of the quoted first item would make the value read
        // back from the lines file its second item.
        {"item_with_blanks", "GHOST-NODE\n 'a b c d e' Infinity z 2 q 1.5\nTotal 0 0 0 0 0\n"},
    };
    std::vector<RunCase> cases = listing_runs(build, listings, rt::EXIT_ERROR);
    cases.push_back({build.prefix + "_missing_listing", {}, {}, rt::EXIT_ERROR});
    cases.push_back({build.prefix + "_listing_is_a_directory", {}, {{build.listing, "/"}}, rt::EXIT_ERROR});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(BadInputsStopWithAMessageAndNoTable, ZonetallyRuns,
                         ::testing::ValuesIn(build_runs(stopping_runs, "zonetally_stops.txt")),
                         library_testing::RowNamedByName());

// Files of an earlier run are replaced, even by empty ones.
TEST(ZonetallyRuns, EarlierOutputIsReplaced) {
    for (const Build& build : builds()) {
        SCOPED_TRACE(build.prefix);
        rt::testing::WorkDir dir;
        write_file(build.listing, "No ghost nodes in this run\n");
        for (const std::string* file : {&build.lines, &build.count, &build.table})
            write_file(*file, "left by an earlier run\nand more\n");
        const program_testing::RunResult result = program_testing::run(build.exe, {});
        EXPECT_EQ(result.exit_status, rt::EXIT_NORMAL);
        EXPECT_EQ(result.screen, "");
        EXPECT_EQ(read_file(build.lines), "");
        EXPECT_EQ(read_file(build.count), " Count =           0\n");
        EXPECT_EQ(read_file(build.table), "");
    }
}

// A run that stops before it reads its listing leaves nothing of an earlier run: the lines
// and count files and the table are empty.
struct UnreadableListing {
    std::string name;
    void (*place)(const std::string& listing);
};

class ZonetallyUnreadableListing : public ::testing::TestWithParam<UnreadableListing> {};

TEST_P(ZonetallyUnreadableListing, LeavesNoEarlierOutput) {
    for (const Build& build : builds()) {
        SCOPED_TRACE(build.prefix);
        rt::testing::WorkDir dir;
        for (const std::string* file : {&build.lines, &build.count, &build.table})
            write_file(*file, "left by an earlier run\nand more\n");
        GetParam().place(build.listing);
        const program_testing::RunResult result = program_testing::run(build.exe, {});
        EXPECT_EQ(result.exit_status, rt::EXIT_ERROR);
        EXPECT_EQ(result.screen.rfind(" *** ERROR: Zone-budget listing ", 0), 0U) << result.screen;
        EXPECT_EQ(read_file(build.lines), "");
        EXPECT_EQ(read_file(build.count), "");
        EXPECT_EQ(read_file(build.table), "");
    }
}

INSTANTIATE_TEST_SUITE_P(EarlierRun, ZonetallyUnreadableListing,
                         ::testing::Values(UnreadableListing{"missing", [](const std::string&) {}},
                                           UnreadableListing{"a_directory",
                                                             [](const std::string& listing) {
                                                                 std::filesystem::create_directory(listing);
                                                             }},
                                           UnreadableListing{"a_symlink_loop",
                                                             [](const std::string& listing) {
                                                                 std::filesystem::create_symlink(listing, listing);
                                                             }}),
                         library_testing::RowNamedByName());

// The outputs of an earlier run are emptied first, and a table of the run is written where the
// table is named; where that cannot be, the stop names what cannot be written and why: the
// folder of the table's name, or the files of a read-only folder (which permissions do not
// give a root user: a read-only bind mount of the run's folder, made in a user namespace of
// its own; where the system allows none, those rows are skipped).
struct EarlierTable {
    std::string name;
    bool read_only_folder;
    void (*place)(const std::string& table);
    int exit_status;
    std::string screen;  // {table}, {lines}: the build's files
};

class ZonetallyEarlierTable : public ::testing::TestWithParam<EarlierTable> {};

// `exe` run in the current folder, mounted read-only over itself.
program_testing::RunResult run_in_read_only_folder(const std::string& exe) {
    return program_testing::run(
        "/usr/bin/unshare",
        {"-Urm", "sh", "-c", "mount --bind -o ro \"$PWD\" \"$PWD\" && cd \"$PWD\" && exec \"$0\"", exe});
}

// `text` with each `{name}` replaced by `value`.
std::string filled(std::string text, const std::string& name, const std::string& value) {
    for (std::size_t at; (at = text.find("{" + name + "}")) != std::string::npos;)
        text.replace(at, name.size() + 2, value);
    return text;
}

TEST_P(ZonetallyEarlierTable, NamesWhatCannotBeWritten) {
    const EarlierTable& c = GetParam();
    for (const Build& build : builds()) {
        SCOPED_TRACE(build.prefix);
        rt::testing::WorkDir dir;
        if (c.read_only_folder && (!std::filesystem::exists("/usr/bin/unshare") ||
                                   run_in_read_only_folder("/bin/true").exit_status != rt::EXIT_NORMAL)) {
            GTEST_SKIP() << "no read-only bind mount can be made here";
        }
        write_file(build.listing, "GHOST-NODE\n z 1 z 2 q 1.5\nTotal 0 0 0 0 0\n");
        c.place(build.table);
        const program_testing::RunResult result =
            c.read_only_folder ? run_in_read_only_folder(build.exe) : program_testing::run(build.exe, {});
        EXPECT_EQ(result.exit_status, c.exit_status);
        EXPECT_EQ(result.screen, filled(filled(c.screen, "table", build.table), "lines", build.lines));
        if (c.exit_status == rt::EXIT_NORMAL) {
            EXPECT_EQ(read_file(build.table), "ha1__to2__     1.500    \n");
        } else if (!c.read_only_folder) {
            EXPECT_EQ(read_file(build.lines), "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    EarlierTable, ZonetallyEarlierTable,
    ::testing::Values(
        // The folder and what it holds stay; the lines and the count of the run are not put
        // in place.
        EarlierTable{"folder_of_the_table_name", false,
                     [](const std::string& table) {
                         std::filesystem::create_directory(table);
                         write_file(table + "/kept", "a file in the folder\n");
                     },
                     rt::EXIT_ERROR, " *** I/O ERROR (unit 15, file \"{table}\"): is a directory\n"},
        EarlierTable{"read_only_folder_without_a_table", true, [](const std::string&) {}, rt::EXIT_ERROR,
                     " *** I/O ERROR (unit 12, file \"{lines}\"): cannot open (status REPLACE): Read-only file "
                     "system\n"},
        EarlierTable{"read_only_folder_with_a_table", true,
                     [](const std::string& table) { write_file(table, "left by an earlier run\n"); }, rt::EXIT_ERROR,
                     " *** ERROR: Observation table \"{table}\" of an earlier run cannot be emptied: Read-only file "
                     "system\n"},
        // The guards: no earlier table, or one that can be emptied, and the run ends normally.
        EarlierTable{"no_earlier_table", false, [](const std::string&) {}, rt::EXIT_NORMAL, ""},
        EarlierTable{"earlier_table", false,
                     [](const std::string& table) { write_file(table, "left by an earlier run\n"); }, rt::EXIT_NORMAL,
                     ""}),
    library_testing::RowNamedByName());

// A lines file that cannot be written out whole stops the run at the end of pass 1: no table,
// and no count that reads as complete beside it (the count, a table of the run, is put in
// place only by the normal end).
struct CutLinesFile {
    std::string name;
    bool full_disk;  // the lines file a link to /dev/full; else a file-size limit that cuts it
};

class ZonetallyCutLinesFile : public ::testing::TestWithParam<CutLinesFile> {};

// Every file the run writes may hold at most this many bytes: less than the two records of
// the lines file, more than the count file's record.
constexpr rlim_t kFileLimit = 100;

TEST_P(ZonetallyCutLinesFile, LeavesAnEmptyCountAndNoTable) {
    for (const Build& build : builds()) {
        SCOPED_TRACE(build.prefix);
        rt::testing::WorkDir dir;
        write_file(build.listing, program_testing::GHOST_NODES);
        if (GetParam().full_disk) {
            ASSERT_EQ(::symlink("/dev/full", build.lines.c_str()), 0);
        }
        const program_testing::RunResult result = program_testing::run(build.exe, {}, [full = GetParam().full_disk] {
            const rlimit size{kFileLimit, kFileLimit};
            return full || ::setrlimit(RLIMIT_FSIZE, &size) == 0;
        });
        EXPECT_EQ(result.exit_status, rt::EXIT_ERROR);
        EXPECT_NE(result.screen.find("\"" + build.lines + "\""), std::string::npos) << result.screen;
        EXPECT_EQ(read_file(build.count), "");
        EXPECT_FALSE(std::filesystem::exists(build.table));
    }
}

INSTANTIATE_TEST_SUITE_P(EndOfPassOne, ZonetallyCutLinesFile,
                         ::testing::Values(CutLinesFile{"full_disk", true}, CutLinesFile{"file_size_limit", false}),
                         library_testing::RowNamedByName());

// A line too long to be read (more than the 8388608 characters of a record) is named by its
// own number, before a section and in one.
struct OverLongLine {
    std::string name;
    std::string before;  // the listing's lines before it
    int line;
};

class ZonetallyOverLongLine : public ::testing::TestWithParam<OverLongLine> {};

TEST_P(ZonetallyOverLongLine, IsNamedByItsNumber) {
    const OverLongLine& c = GetParam();
    for (const Build& build : builds()) {
        SCOPED_TRACE(build.prefix);
        rt::testing::WorkDir dir;
        write_file(build.listing, c.before + " z " + std::string(9'000'000, '7') + "\nTotal 0 0 0 0 0\n");
        const program_testing::RunResult result = program_testing::run(build.exe, {});
        EXPECT_EQ(result.exit_status, rt::EXIT_ERROR);
        // The file named once, then the cause.
        EXPECT_EQ(result.screen, " *** ERROR: Zone-budget listing \"" + build.listing + "\", line " +
                                     std::to_string(c.line) + ": a record longer than 8388608 characters\n");
        EXPECT_FALSE(std::filesystem::exists(build.table));
    }
}

INSTANTIATE_TEST_SUITE_P(Listings, ZonetallyOverLongLine,
                         ::testing::Values(OverLongLine{"line_1", "", 1},
                                           OverLongLine{"line_5_in_a_section",
                                                        "Flows\nGHOST-NODE\n z 1 z 2 q 1.5\n z 3 z 4 q 2.5\n", 5}),
                         library_testing::RowNamedByName());

// What a run leaves: its exit status, its screen and every file but the listing.
struct Outcome {
    int exit_status;
    std::string screen;
    std::map<std::string, std::string> files;
};

Outcome run_on(const Build& build, const std::string& listing) {
    rt::testing::WorkDir dir;
    write_file(build.listing, listing);
    const program_testing::RunResult result = program_testing::run(build.exe, {});
    Outcome outcome{result.exit_status, result.screen, {}};
    for (const std::string& file : dir.entries())
        if (file != build.listing) outcome.files[file] = read_file(file);
    return outcome;
}

// A listing that begins with a UTF-8 byte order mark runs as it does without the mark: the
// same exit status, screen (line numbers too) and files.
struct MarkedListing {
    std::string name;
    std::string listing;
};

class ZonetallyByteOrderMark : public ::testing::TestWithParam<MarkedListing> {};

TEST_P(ZonetallyByteOrderMark, IsPassedOver) {
    const std::string& listing = GetParam().listing;
    for (const Build& build : builds()) {
        SCOPED_TRACE(build.prefix);
        const Outcome plain = run_on(build, listing);
        const Outcome marked = run_on(build, "\xEF\xBB\xBF" + listing);
        EXPECT_EQ(marked.exit_status, plain.exit_status);
        EXPECT_EQ(marked.screen, plain.screen);
        EXPECT_EQ(marked.files, plain.files);
    }
}

INSTANTIATE_TEST_SUITE_P(
    FirstLine, ZonetallyByteOrderMark,
    ::testing::Values(MarkedListing{"section", "GHOST-NODE\n z 1 z 2 q 1.5\n z 3 z 4 q 2.5\nTotal 0 0 0 0 0\n"},
                      MarkedListing{"section_without_total", "GHOST-NODE\n z 1 z 2 q 1.5\n"},
                      MarkedListing{"title", "Flows between zones\nGHOST-NODE\n z 1 z 2 q 1.5\nTotal 0 0 0 0 0\n"},
                      MarkedListing{"empty", "\nGHOST-NODE\n z 1 z 2 q 1.5\nTotal 0 0 0 0 0\n"},
                      MarkedListing{"the_mark_alone", ""}),
    library_testing::RowNamedByName());

// A line whose items run over the next records is read whole up to the "Total" line, which
// ends the section on its own record, whatever it holds; a "total" in another case is an item
// like any other.
struct SectionEnd {
    std::string name;
    std::string listing;
    std::string lines;  // the lines file that the run leaves
};

class ZonetallySectionEnd : public ::testing::TestWithParam<SectionEnd> {};

TEST_P(ZonetallySectionEnd, EndsTheSectionAfterLinesOverSeveralRecords) {
    const SectionEnd& c = GetParam();
    const std::string count =
        " Count =           " + std::to_string(std::count(c.lines.begin(), c.lines.end(), '\n')) + "\n";
    for (const Build& build : builds()) {
        SCOPED_TRACE(build.prefix);
        const Outcome outcome = run_on(build, c.listing);
        EXPECT_EQ(outcome.exit_status, rt::EXIT_NORMAL);
        EXPECT_EQ(outcome.screen, "");
        EXPECT_EQ(outcome.files.at(build.lines), c.lines);
        EXPECT_EQ(outcome.files.at(build.count), count);
        EXPECT_TRUE(outcome.files.contains(build.table));
    }
}

const std::string kLineOneToTwo = " z           1           z           2           q           1.5            \n";
const std::string kLineThreeToFour = " c           3           d           4           q           2.5            \n";

INSTANTIATE_TEST_SUITE_P(
    Listings, ZonetallySectionEnd,
    ::testing::Values(SectionEnd{"line_over_two_records_before_total",
                                 "GHOST-NODE\n z 1 z 2 q 1.5\n c 3 d\n 4 q 2.5\nTotal 0 0 0 0 0\n",
                                 kLineOneToTwo + kLineThreeToFour},
                      SectionEnd{"line_over_records_with_blank_records_between",
                                 "GHOST-NODE\n c 3\n\n d 4\n\n q\n 2.5\nTotal 0 0 0 0 0\n", kLineThreeToFour},
                      SectionEnd{"total_in_lower_case_is_an_item",
                                 "GHOST-NODE\n c 3 d 4\n total 2.5\nTotal 0 0 0 0 0\n",
                                 " c           3           d           4           total       2.5            \n"},
                      SectionEnd{"bare_total_without_a_line_end", "GHOST-NODE\n z 1 z 2 q 1.5\nTotal", kLineOneToTwo},
                      SectionEnd{"bare_total_after_blank_records_before_the_next_section",
                                 "GHOST-NODE\n z 1 z 2 q 1.5\n\n\nTotal\nGHOST-NODE\n c 3 d 4 q 2.5\nTotal\n",
                                 kLineOneToTwo + kLineThreeToFour}),
    library_testing::RowNamedByName());

// ---- The outputs are tables of the run ----

// A run whose folder or outputs have limits of their own ends as a run without them: a folder
// that takes no new file (the earlier outputs writable, the run an ordinary user's), a shared
// folder with the sticky bit whose earlier outputs another user owns, a table named by a
// symbolic link (written to its target, the link kept), a private table (mode 600, kept).
struct LimitedOutputs {
    std::string name;
    // Makes the folder as the run finds it, the earlier outputs of `build` in place; a reason
    // to skip the row, or empty.
    std::string (*before)(const Build& build);
    std::function<bool()> (*in_child)();
    void (*check)(const Build& build);  // what else the run must leave
    // The run meets the kernel's rule of fs.protected_regular = 2 (injected by the shim).
    bool protected_regular = false;
};

class ZonetallyLimitedOutputs : public ::testing::TestWithParam<LimitedOutputs> {};

const std::string kEarlier = "left by an earlier run\n";

// The files of the current folder, and the targets of its links, as a normal run leaves them.
std::map<std::string, std::string> outputs_of(const Build& build) {
    std::map<std::string, std::string> files;
    for (const std::string* file : {&build.lines, &build.count, &build.table}) files[*file] = read_file(*file);
    return files;
}

std::function<bool()> no_change() { return {}; }

mode_t mode_of(const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_P(ZonetallyLimitedOutputs, EndNormallyWithTheirTables) {
    const LimitedOutputs& c = GetParam();
    for (const Build& build : builds()) {
        SCOPED_TRACE(build.prefix);
        std::map<std::string, std::string> expected;
        {
            rt::testing::WorkDir dir;
            write_file(build.listing, program_testing::GHOST_NODES);
            ASSERT_EQ(program_testing::run(build.exe, {}).exit_status, rt::EXIT_NORMAL);
            expected = outputs_of(build);
        }
        rt::testing::WorkDir dir;
        write_file(build.listing, program_testing::GHOST_NODES);
        const program_testing::RestoredFolder restored;
        if (const std::string skip = c.before(build); !skip.empty()) GTEST_SKIP() << skip;

        program_testing::Environment environment;
        if (c.protected_regular) environment.shim({{"FAIL_IO_PROTECTED", "1"}});
        const program_testing::RunResult result = program_testing::run(build.exe, {}, c.in_child());

        EXPECT_EQ(result.exit_status, rt::EXIT_NORMAL) << result.screen;
        EXPECT_EQ(outputs_of(build), expected);
        for (const std::string& name : dir.entries()) EXPECT_NE(name[0], '.') << name;
        c.check(build);
    }
}

// The earlier outputs of `build`, each with `mode`.
void place_earlier_outputs(const Build& build, mode_t mode) {
    for (const std::string* file : {&build.lines, &build.count, &build.table}) {
        write_file(*file, kEarlier);
        ::chmod(file->c_str(), mode);
    }
}

// A shared folder with the sticky bit, the earlier outputs of `build` another user's.
std::string shared_sticky_folder(const Build& build) {
    if (std::string why = program_testing::shared_folder_unavailable(); !why.empty()) return why;
    place_earlier_outputs(build, 0666);
    if (!program_testing::make_shared_sticky_folder({build.lines, build.count, build.table}))
        return "the folder cannot be made a shared one";
    return {};
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ZonetallyLimitedOutputs,
    ::testing::Values(LimitedOutputs{"closed_folder",
                                     [](const Build& build) {
                                         place_earlier_outputs(build, 0666);
                                         ::chmod(".", 0555);
                                         return std::string();
                                     },
                                     program_testing::as_ordinary_user, [](const Build&) {}},
                      LimitedOutputs{"shared_sticky_folder", shared_sticky_folder,
                                     program_testing::as_ordinary_user_only, [](const Build&) {}},
                      LimitedOutputs{"shared_sticky_folder_protected_regular", shared_sticky_folder,
                                     program_testing::as_ordinary_user_only, [](const Build&) {}, true},
                      LimitedOutputs{"table_a_symbolic_link",
                                     [](const Build& build) {
                                         std::filesystem::create_directory("elsewhere");
                                         write_file("elsewhere/target", kEarlier);
                                         std::filesystem::create_symlink("elsewhere/target", build.table);
                                         return std::string();
                                     },
                                     no_change,
                                     [](const Build& build) {
                                         EXPECT_TRUE(std::filesystem::is_symlink(build.table));
                                         EXPECT_EQ(read_file("elsewhere/target"), read_file(build.table));
                                         for (const auto& entry : std::filesystem::directory_iterator("elsewhere"))
                                             EXPECT_EQ(entry.path().filename(), "target");
                                     }},
                      LimitedOutputs{"private_table",
                                     [](const Build& build) {
                                         write_file(build.table, kEarlier);
                                         ::chmod(build.table.c_str(), 0600);
                                         return std::string();
                                     },
                                     no_change, [](const Build& build) { EXPECT_EQ(mode_of(build.table), 0600u); }}),
    library_testing::RowNamedByName());

// A run that fails at the end of its work, or is interrupted, leaves all three outputs empty:
// no count beside lines that are not all there, no table that passes for a whole one.
struct FailedEnd {
    std::string name;
    std::vector<std::pair<std::string, std::string>> shim;  // {table}: the build's table
    bool interrupted;                                       // ended by SIGTERM, else with status 1
    std::string screen;                                     // a line the screen shows
};

class ZonetallyFailedEnd : public ::testing::TestWithParam<FailedEnd> {};

TEST_P(ZonetallyFailedEnd, LeavesEveryOutputEmpty) {
    const FailedEnd& c = GetParam();
    for (const Build& build : builds()) {
        SCOPED_TRACE(build.prefix);
        rt::testing::WorkDir dir;
        write_file(build.listing, program_testing::GHOST_NODES);
        write_file(build.table, kEarlier);
        program_testing::Environment environment;
        std::vector<std::pair<std::string, std::string>> shim = c.shim;
        for (auto& [name, value] : shim) value = filled(value, "table", build.table);
        environment.shim(shim);

        const program_testing::RunResult result = program_testing::run(build.exe, {});

        EXPECT_EQ(result.exit_status, c.interrupted ? -1 : rt::EXIT_ERROR);
        EXPECT_NE(result.screen.find(filled(c.screen, "table", build.table)), std::string::npos) << result.screen;
        for (const std::string* file : {&build.lines, &build.count, &build.table})
            EXPECT_EQ(read_file(*file), "") << *file;
        for (const std::string& name : dir.entries()) EXPECT_NE(name[0], '.') << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ZonetallyFailedEnd,
    ::testing::Values(
        FailedEnd{"table_on_a_full_disk",
                  {{"FAIL_IO_FILE", "writer"}, {"FAIL_IO_FROM", "ha1__to2__"}},
                  false,
                  "(unit 15, file \"{table}\"): write failed: No space left on device"},
        FailedEnd{"table_whose_close_fails",
                  {{"FAIL_IO_FILE", "writer"}, {"FAIL_IO_FROM", "ha1__to2__"}, {"FAIL_IO_CLOSE", "1"}},
                  false,
                  "(unit 15, file \"{table}\"): close failed: Input/output error"},
        FailedEnd{"table_not_put_in_place",
                  {{"FAIL_IO_FILE", "{table}"}, {"FAIL_IO_RENAME", "1"}},
                  false,
                  " *** I/O ERROR (file \"{table}\"): the table cannot be put in place of "},
        // Once the lines and the count are written out to their files, pass 2 reading them.
        FailedEnd{"interrupted",
                  {{"FAIL_IO_RAISE", "Count ="}},
                  true,
                  " *** RUN INTERRUPTED (SIGTERM): the run stopped before its end; the tables it had opened are "
                  "emptied\n"}),
    library_testing::RowNamedByName());

// More lines and more unique keys than the 3000 of a fixed table: 4000 lines with 3500 keys,
// the last 500 lines repeating the first keys with other values.
TEST(ZonetallyRuns, NoLimitOnLinesOrKeys) {
    constexpr int kUnique = 3500;
    constexpr int kLines = 4000;
    const auto from_zone = [](int i) { return std::to_string(100 + i % 900); };
    const auto to_zone = [](int i) { return std::to_string(100 + i / 900); };
    std::string listing = "GHOST-NODE\n";
    for (int n = 0; n < kLines; ++n) {
        const int i = n % kUnique;
        listing += " f " + from_zone(i) + " t " + to_zone(i) + " q " + std::to_string(n) + ".5\n";
    }
    listing += "Total 0 0 0 0 0\n";
    std::string expected_table;
    for (int i = 0; i < kUnique; ++i) {
        rt::FixedText record(24);
        const std::string key = rt::padded("ha" + from_zone(i) + "to" + to_zone(i), 12);
        ASSERT_EQ(rt::try_write_internal(record, "(A12,G12.4)", key, i + 0.5), 0);
        expected_table += record.str() + "\n";
    }

    const Build& build = builds().front();
    rt::testing::WorkDir dir;
    write_file(build.listing, listing);
    const program_testing::RunResult result = program_testing::run(build.exe, {});
    EXPECT_EQ(result.exit_status, rt::EXIT_NORMAL);
    EXPECT_EQ(result.screen, "");
    EXPECT_EQ(read_file(build.count), " Count =        4000\n");
    const std::string lines = read_file(build.lines);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), kLines);
    EXPECT_EQ(read_file(build.table), expected_table);
}

}  // namespace zonetally_test
