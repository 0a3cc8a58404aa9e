/*
 * Tests the run-service routines: the library version string and the check of a required version
 * against it, version parsing, fetching command-line arguments, searching for a free unit, the
 * elapsed-time report and running a system command. Each test uses the LibraryTest fixture, whose
 * `screen` text collects what the routines print and whose stop_status runs a callable and yields
 * the exit status of a library stop, so error paths can be checked without ending the run. The
 * time tests pin the end time with rt::set_clock, and the unit tests first open scratch units with
 * fill_units. Expected time reports are read from named sections of a data file under
 * SUITE_TEST_DATA.
 */
#include "utilities/run_services.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "runtime/services.h"
#include "runtime/stop.h"
#include "runtime/units.h"
#include "support/library_test.h"
#include "support/row_names.h"
#include "utilities/messages.h"

namespace run_services_test {

using library_testing::row_name;

// Shared base for the plain tests and for every parameterised suite below, so they all inherit
// LibraryTest.
class RunServices : public library_testing::LibraryTest {};

using library_testing::read_file;
using library_testing::read_sections;

// Sets every field directly with no range check, so the tables can state any calendar value they
// need.
rt::DateTime stamp(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    rt::DateTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.millisecond = millisecond;
    return t;
}

// Opens each unit from first to last inclusive as scratch; an ASSERT here ends only this helper on
// failure, with the failing unit number streamed into the message.
void fill_units(int first, int last) {
    rt::OpenSpec scratch;
    scratch.status = rt::OpenStatus::Scratch;
    for (int unit = first; unit <= last; ++unit) ASSERT_EQ(rt::open(unit, scratch), 0) << unit;
}

// ---- version ----

TEST_F(RunServices, LibraryVersionIsFourteenCharacters) {
    // The field has fixed width: the five characters of the version plus nine blanks, which
    // trimmed() removes.
    EXPECT_EQ(API_VERSION.size(), 14u);
    EXPECT_EQ(API_VERSION.trimmed(), "1.7.3");
}

// One required version, and whether it is newer than the version in use, which is the case where
// the check fails.
struct VersionRow {
    const char* required;
    bool newer;
};

// Parts compare as numbers, so "1.10.0" is newer although it sorts before "1.7.3" as text, and
// trailing blanks still match the version in use.
const VersionRow kVersionChecks[] = {
    {"1.7.3", false},  {"1.8.0", true},  {"2.0.0", true},  {"1.7.4", true},     {"1.6.9", false},
    {"0.9.99", false}, {"1.7.2", false}, {"1.10.0", true}, {"1.7.3   ", false},
};

class VersionChecks : public RunServices, public ::testing::WithParamInterface<VersionRow> {};

TEST_P(VersionChecks, VersionCheckComparesMajorMinorPatch) {
    const VersionRow& c = GetParam();
    SCOPED_TRACE(c.required);
    // ifail starts at 99 so the test proves the call writes it: -1 when the requirement is newer,
    // 0 otherwise, and nothing is printed in either case.
    int ifail = 99;
    UTL_VERSION_CHECK(c.required, ifail);
    EXPECT_EQ(ifail, c.newer ? -1 : 0);
    EXPECT_EQ(screen, "");

    // Without ifail a newer requirement stops the run with EXIT_ERROR and prints a message, while
    // an older or equal one returns silently.
    if (c.newer) {
        EXPECT_EQ(stop_status([&] { UTL_VERSION_CHECK(c.required); }), rt::EXIT_ERROR);
        EXPECT_NE(screen, "");
    } else {
        UTL_VERSION_CHECK(c.required);
        EXPECT_EQ(screen, "");
    }
}

// row_name builds each test name from the row index and its text, so names stay unique even when
// texts repeat.
INSTANTIATE_TEST_SUITE_P(Cases, VersionChecks, ::testing::ValuesIn(kVersionChecks),
                         [](const auto& info) { return row_name(info.index, info.param.required); });

TEST_F(RunServices, NewerRequirementStopsWithDownloadMessage) {
    EXPECT_EQ(stop_status([] { UTL_VERSION_CHECK("1.8.0"); }), rt::EXIT_ERROR);
    // The whole message is compared, wrapped into three screen lines with the required and the
    // current version filled in.
    EXPECT_EQ(screen,
              " Programming error:  Version 1.8.0 of ORVANTE API is required.  Version in \n"
              "   use is 1.7.3 -- Please download newer version of ORVANTE API from NORDALE \n"
              "   ORVANTE web site.\n");
}

// ---- the library edition ----

TEST_F(RunServices, TheCurrentEditionIsTheDefaultAndTheResetReturnsToIt) {
    // library_edition is shared state; while it is current, api_version returns a reference to
    // API_VERSION itself, which the address comparison proves.
    EXPECT_EQ(library_edition, LibraryEdition::current);
    EXPECT_FALSE(edition_2012());
    EXPECT_EQ(&api_version(), &API_VERSION);
    library_edition = LibraryEdition::edition_2012;
    EXPECT_TRUE(edition_2012());
    reset_library_edition();
    EXPECT_EQ(library_edition, LibraryEdition::current);
}

// Under edition_2012 api_version yields a separate field holding "1.5.0", so 1.5.1 and 1.7.3 now
// count as newer and the stop message names 1.5.0 as the version in use.
TEST_F(RunServices, TheEdition2012CarriesInterfaceVersion150) {
    library_edition = LibraryEdition::edition_2012;
    EXPECT_EQ(api_version().view(), "1.5.0         ");
    EXPECT_EQ(API_VERSION.trimmed(), "1.7.3");  // the current edition's field is unchanged
    for (const auto& [required, newer] :
         {std::pair{"1.4.0", false}, std::pair{"1.5.0", false}, std::pair{"1.5.1", true}, std::pair{"1.7.3", true}}) {
        SCOPED_TRACE(required);
        int ifail = 99;
        UTL_VERSION_CHECK(required, ifail);
        EXPECT_EQ(ifail, newer ? -1 : 0);
    }
    EXPECT_EQ(stop_status([] { UTL_VERSION_CHECK("1.7.3"); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen,
              " Programming error:  Version 1.7.3 of ORVANTE API is required.  Version in \n"
              "   use is 1.5.0 -- Please download newer version of ORVANTE API from NORDALE \n"
              "   ORVANTE web site.\n");
}

struct ParseRow {
    const char* text;
    std::array<int, 3> vid;
};

// Each part is read as a whole number, so "0.9.99" gives 99 for its last part.
const ParseRow kVersionParses[] = {
    {"1.7.3", {1, 7, 3}},
    {"10.20.30", {10, 20, 30}},
    {"0.9.99", {0, 9, 99}},
    {"1. 7.3   ", {1, 7, 3}},  // blanks in a part are ignored
};

class VersionParses : public RunServices, public ::testing::WithParamInterface<ParseRow> {};

TEST_P(VersionParses, VersionParseReadsThreeNumbers) {
    const ParseRow& c = GetParam();
    SCOPED_TRACE(c.text);
    // Every element starts at -1 so a part the parser fails to write is visible.
    std::array<int, 3> vid{-1, -1, -1};
    UTL_VERSION_PARSE(c.text, vid);
    EXPECT_EQ(vid, c.vid);
}

INSTANTIATE_TEST_SUITE_P(Cases, VersionParses, ::testing::ValuesIn(kVersionParses),
                         [](const auto& info) { return row_name(info.index, info.param.text); });

TEST_F(RunServices, MalformedVersionTextsStop) {
    // Anything other than exactly three dot-separated integer parts is refused, whether a part is
    // empty, missing, extra or not a number.
    const char* texts[] = {"1.7", ".1.7", "1..7", "1.7.", "1.7.3.1", "", "1", "a.b.c", "1.x.3"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // Cleared for each text so every message is compared on its own.
        screen.clear();
        std::array<int, 3> vid{};
        EXPECT_EQ(stop_status([&] { UTL_VERSION_PARSE(text, vid); }), rt::EXIT_ERROR);
        EXPECT_EQ(screen, "\n  Programmer error: Invalid VID in UTL_VERSION_PARSE\n");
    }
}

TEST_F(RunServices, MalformedVersionPrintsPendingMessageFirst) {
    // A non-blank MSGBUFFER is printed with a leading blank before the error text.
    MSGBUFFER = "reading the settings";
    std::array<int, 3> vid{};
    EXPECT_EQ(stop_status([&] { UTL_VERSION_PARSE("1.7", vid); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, " reading the settings\n\n  Programmer error: Invalid VID in UTL_VERSION_PARSE\n");
}

// ---- command line ----

struct GetargRow {
    const char* name;
    // When empty, UTL_GETARG is called with no argument and falls back to argument 1.
    std::optional<int> narg;
    // Copied into VERBOSE; the warning for an argument number below 1 appears at levels 1 and 3
    // and not at 0.
    int verbose;
    const char* value;
    std::string screen;
};

const std::string warning = " Warning: Argument NARG of UTL_GETARG is less than 1, using default value 1\n";

// With the argument list {"torvale", "fn", "second word"}, argument 1 is "fn" and argument 3 does
// not exist, so it comes back blank; zero and -4 both fall back to "fn".
const GetargRow kGetargs[] = {
    {"absent", std::nullopt, 3, "fn", ""},
    {"second", 2, 3, "second word", ""},
    {"missing", 3, 3, "", ""},
    {"zero at level 3", 0, 3, "fn", warning},
    {"zero at level 0", 0, 0, "fn", ""},
    {"negative at level 1", -4, 1, "fn", warning},
};

class Getargs : public RunServices, public ::testing::WithParamInterface<GetargRow> {};

TEST_P(Getargs, GetargFetchesArgumentsAndDefaultsToTheFirst) {
    rt::set_arguments(std::vector<std::string>{"torvale", "fn", "second word"});
    const GetargRow& c = GetParam();
    SCOPED_TRACE(c.name);
    screen.clear();
    VERBOSE = c.verbose;
    const rt::FixedText arg = UTL_GETARG(c.narg);
    // The result is always a 2000-character field, whatever the length of the argument.
    EXPECT_EQ(arg.size(), 2000u);
    EXPECT_EQ(arg.trimmed(), c.value);
    EXPECT_EQ(screen, c.screen);
}

INSTANTIATE_TEST_SUITE_P(Cases, Getargs, ::testing::ValuesIn(kGetargs),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

// ---- units ----

TEST_F(RunServices, FindFreeUnitSkipsOpenUnits) {
    // Units 10 and 11 are taken, so a search over 10 to 20 yields 12.
    fill_units(10, 11);
    EXPECT_EQ(UTL_FIND_FREE_UNIT(10, 20), 12);
    EXPECT_EQ(UTL_FIND_FREE_UNIT(5, 7), 7);  // keyboard and screen are open
    // A range in which every unit is open, or an empty range with first above last, yields -1
    // without printing.
    EXPECT_EQ(UTL_FIND_FREE_UNIT(10, 11), -1);
    EXPECT_EQ(UTL_FIND_FREE_UNIT(12, 12), 12);
    EXPECT_EQ(UTL_FIND_FREE_UNIT(50, 49), -1);
    EXPECT_EQ(screen, "");
}

TEST_F(RunServices, GetunitSearchesTenToThousand) {
    // UTL_GETUNIT searches 10 to 1000, so with 10 to 999 all open it still finds 1000.
    EXPECT_EQ(UTL_GETUNIT(), 10);
    fill_units(10, 999);
    EXPECT_EQ(UTL_GETUNIT(), 1000);
}

TEST_F(RunServices, GetunitStopsWhenEveryUnitIsOpen) {
    fill_units(10, 1000);
    MSGBUFFER = "opening the derivatives file";
    EXPECT_EQ(stop_status([] { UTL_GETUNIT(); }), rt::EXIT_ERROR);
    // With every unit open it prints its own line, then the pending MSGBUFFER, and stops.
    EXPECT_EQ(screen, " *** No more unit numbers to open files ***\n opening the derivatives file\n");
}

// ---- time report ----

struct EndtimeRow {
    const char* name;
    rt::DateTime start, end;
};

// Each name keys a section of endtime_report.txt; the rows cover the day, month and year
// boundaries, leap and common February, a span of several months, and rounding of a day plus a
// fraction of a second.
const EndtimeRow kEndtimes[] = {
    {"midnight", stamp(2024, 3, 14, 23, 59, 59, 900), stamp(2024, 3, 15, 0, 0, 0, 100)},
    {"zero", stamp(2024, 3, 14, 8, 0, 0, 0), stamp(2024, 3, 14, 8, 0, 0, 0)},
    {"minutes", stamp(2024, 3, 14, 8, 15, 30, 250), stamp(2024, 3, 14, 8, 17, 10, 125)},
    {"sixty_seconds", stamp(2024, 3, 14, 10, 0, 0, 0), stamp(2024, 3, 14, 11, 0, 59, 600)},
    {"month_change", stamp(2023, 1, 31, 22, 0, 0, 0), stamp(2023, 2, 2, 3, 4, 5, 678)},
    {"year_change", stamp(2023, 12, 31, 12, 0, 0, 0), stamp(2024, 1, 1, 12, 0, 0, 0)},
    {"same_month_years", stamp(2023, 6, 20, 10, 0, 0, 0), stamp(2024, 6, 5, 11, 30, 0, 0)},
    {"leap_february", stamp(2024, 2, 28, 6, 0, 0, 0), stamp(2024, 3, 1, 6, 0, 0, 0)},
    {"plain_february", stamp(2023, 2, 28, 6, 0, 0, 0), stamp(2023, 3, 1, 6, 0, 0, 0)},
    {"months_walked", stamp(2023, 10, 15, 0, 0, 0, 0), stamp(2024, 2, 10, 1, 2, 3, 0)},
    // 1 day and 0.499 s: single precision holds 86400.5, so the nearest second is 1.
    {"day_rounding", stamp(2023, 3, 1, 0, 0, 0, 0), stamp(2023, 3, 2, 0, 0, 0, 499)},
};

class Endtimes : public RunServices, public ::testing::WithParamInterface<EndtimeRow> {};

TEST_P(Endtimes, EndtimeReportsInTheLargestUnit) {
    // The expected text for every case is read from the sectioned data file; the ASSERT below
    // stops a row whose name has no section.
    const auto expected = read_sections(std::filesystem::path(SUITE_TEST_DATA) / "utilities/endtime_report.txt");
    const EndtimeRow& c = GetParam();
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(expected.count(c.name));
    screen.clear();
    // The end time is captured by value so the clock keeps returning it after the row reference is
    // gone.
    rt::set_clock([end = c.end] { return end; });
    // Unit 0 here, so only the screen report is compared; the next test passes an open unit to get
    // a copy.
    UTL_ENDTIME(c.start, 0);
    EXPECT_EQ(screen, expected.at(c.name));
}

INSTANTIATE_TEST_SUITE_P(Cases, Endtimes, ::testing::ValuesIn(kEndtimes),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

TEST_F(RunServices, EndtimeCopiesTheReportToTheListing) {
    const auto expected = read_sections(std::filesystem::path(SUITE_TEST_DATA) / "utilities/endtime_report.txt");
    const auto path =
        std::filesystem::temp_directory_path() / ("run_services_test_" + std::to_string(::getpid()) + ".lst");
    rt::OpenSpec listing;
    listing.file = path.string();
    listing.status = rt::OpenStatus::Replace;
    ASSERT_EQ(rt::open(20, listing), 0);

    rt::set_clock([] { return stamp(2024, 3, 15, 0, 0, 0, 100); });
    UTL_ENDTIME(stamp(2024, 3, 14, 23, 59, 59, 900), 20);
    // Unit 20 is closed before the file is read back, so the comparison sees everything the report
    // wrote.
    rt::close(20);

    EXPECT_EQ(screen, expected.at("midnight"));
    // The listing copy has its own section, because it need not match the screen text.
    EXPECT_EQ(read_file(path), expected.at("listing"));
    std::filesystem::remove(path);
}

struct ElapsedRow {
    const char* name;
    rt::DateTime start, end;
    double seconds;
};

// Across midnight, 0.1 s before it and 0.1 s after it give 0.2 s; the span of several months is
// 118 days, counted as 16, 30, 31, 31 and 10 days, plus 3723 s.
const ElapsedRow kElapsedSeconds[] = {
    {"midnight", stamp(2024, 3, 14, 23, 59, 59, 900), stamp(2024, 3, 15, 0, 0, 0, 100), 0.2},
    {"day and 0.499 s", stamp(2023, 3, 1, 0, 0, 0, 0), stamp(2023, 3, 2, 0, 0, 0, 499), 86400.499},
    {"months walked", stamp(2023, 10, 15, 0, 0, 0, 0), stamp(2024, 2, 10, 1, 2, 3, 0), 118 * 86400.0 + 3723.0},
    {"same month of another year", stamp(2023, 6, 20, 10, 0, 0, 0), stamp(2024, 6, 5, 11, 30, 0, 0), 5400.0},
};

class ElapsedSeconds : public RunServices, public ::testing::WithParamInterface<ElapsedRow> {};

TEST_P(ElapsedSeconds, ElapsedSecondsInDoublePrecision) {
    const ElapsedRow& c = GetParam();
    SCOPED_TRACE(c.name);
    rt::set_clock([end = c.end] { return end; });
    // EXPECT_DOUBLE_EQ allows a few units in the last place, which is enough for sums such as
    // 86400.499.
    EXPECT_DOUBLE_EQ(UTL_ELAPSED_SECONDS(c.start), c.seconds);
    EXPECT_EQ(screen, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ElapsedSeconds, ::testing::ValuesIn(kElapsedSeconds),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

// ---- system command ----

struct SystemRow {
    const char* command;
    int status;
};

// The command goes through a shell, so exit, test and && work; 127 is the shell's status for a
// command it cannot find, and the stderr redirection keeps its complaint off the output.
const SystemRow kSystemStatuses[] = {
    {"true", 0},
    {"exit 3      ", 3},
    {"test \"a b\" = 'a b' && exit 7", 7},
    {"no-such-command-anywhere 2>/dev/null", 127},
};

class SystemStatuses : public RunServices, public ::testing::WithParamInterface<SystemRow> {};

TEST_P(SystemStatuses, SystemReturnsTheExitStatus) {
    const SystemRow& c = GetParam();
    SCOPED_TRACE(c.command);
    EXPECT_EQ(UTL_SYSTEM(c.command), c.status);
}

INSTANTIATE_TEST_SUITE_P(Cases, SystemStatuses, ::testing::ValuesIn(kSystemStatuses),
                         [](const auto& info) { return row_name(info.index, info.param.command); });

TEST_F(RunServices, SystemMsgBlanksMessageWhenTheCommandRuns) {
    rt::FixedText msg(60, "left over");
    // It returns true when the command ran, even though the command exits with 5, and blanks the
    // whole 60-character message while keeping its length.
    EXPECT_TRUE(UTL_SYSTEM_MSG("exit 5", msg));
    EXPECT_EQ(msg.size(), 60u);
    EXPECT_TRUE(msg.is_blank());
}

}  // namespace run_services_test
