/*
 * Checks the writers and readers of the _dm summary file against golden sections of a fixture
 * text. STA_UEV_DX_WRITE_DM writes records 1 to 23, and UTLQARMO_DX_WRITE_DM appends the later
 * records to a file that must already exist, so write_converged calls them in that order.
 * UTLQARMO_DX_READ_DM takes items 1 to 23 plus optional items through pointers and can echo to a
 * unit, while STA_UEV_DX_READ_DM takes items 1 to 23 only; both set their first argument to 0 on
 * success. Failures are observed through the LibraryTest fixture's captured screen and
 * stop_status, which return the exit status of a run the code under test stops.
 */
#include "hostexchange/dm_file.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "matrices/dx_registry.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "support/library_test.h"
#include "support/work_dir.h"
#include "utilities/messages.h"
#include "utilities/run_services.h"

namespace dm_file_test {

using rt::testing::read_file;
using rt::testing::write_file;

// The function-local static parses the fixture text on the first call only, and every later caller
// gets that same map of sections keyed by name.
const std::map<std::string, std::string>& fixture() {
    static const auto sections =
        library_testing::read_sections(std::string(SUITE_TEST_DATA) + "/hostexchange/dm_file.txt");
    return sections;
}

// at() throws for a name the fixture lacks, so a misspelled section fails the test instead of
// being compared with an empty text.
std::string section(const std::string& name) { return fixture().at(name); }

// The first n records of a text.
std::string first_records(const std::string& text, int n) {
    std::istringstream in(text);
    std::string line, out;
    // The loop stops at n lines or at the end of the text, whichever comes first, and gives each
    // kept line its newline back. So first_records(t, 0) is empty, and a text shorter than n
    // records comes back whole.
    for (int i = 0; i < n && std::getline(in, line); ++i) out += line + "\n";
    return out;
}

// Records of a text with record k (1-based) replaced.
std::string with_record(const std::string& text, int k, const std::string& record) {
    std::istringstream in(text);
    std::string line, out;
    // Counting starts at 1, so with_record(t, 1, r) replaces the first line. A k past the last
    // record changes nothing except that every record ends in a newline.
    for (int i = 1; std::getline(in, line); ++i) out += (i == k ? record : line) + "\n";
    return out;
}

// The unit the listing is opened on, also handed to the reader as its echo unit.
constexpr int kListing = 30;

// The stop text of a _dm file of unexpected content; the line naming the file and the record
// comes before it.
const std::string kUnexpected = "\n UNEXPECTED CONTENT _dm file, CHECK VERSION or RE-CREATE _dm\n";

class DmFile : public library_testing::LibraryTest {
protected:
    void open_listing() { ASSERT_EQ(library_testing::open_listing(kListing), 0); }
    // The listing is read only after its unit is closed, so this is called once, after the last
    // write of a test.
    std::string listing() {
        rt::close(kListing);
        return read_file("listing.txt");
    }

    // The values of the fixture's 29-record file.
    static void write_converged(std::string_view root) {
        // Besides the root, the argument order is AICC, BIC, LNDETFIM, HQ, the converge code,
        // ITERP, KASHYAP, MLOFD, MLOFDP, the unit texts, MPR, NDINC, NPE, NPERD, NPS and NOBS,
        // then RN2DEP, RN2DEPPRI and CEV. STDERR is not passed.
        STA_UEV_DX_WRITE_DM(123.4567, 234.5678, -12.34567, 345.6789, 1, 7, 456.7891, 98.76543, 99.87654, "m", "kg",
                            "test model", "days", 2, 15, 4, 3, 6, 16, root, 0.9876543, 0.9765432, 2.25);
        // Appends to the file just written: in the current edition the result equals section dm29,
        // and in the 2012 edition its first 27 records.
        UTLQARMO_DX_WRITE_DM(root, -11.5, 470.125, "yes", 3, 10.25, 12.75);
    }

    // Items 1 to 23 into dm, through UTLQARMO_DX_READ_DM with the optional items given.
    void read(DMSUMMARY& dm, std::optional<int> iecho = std::nullopt, bool items24_26 = false,
              bool items27_28 = false) {
        // Starting at -1 lets the EXPECT_EQ below prove that the reader set the flag to 0.
        int idum = -1;
        // An optional item that is not requested is passed as nullptr, and the tests show that the
        // reader then leaves that field of dm as it was.
        UTLQARMO_DX_READ_DM(idum, "fn", dm.AICC, dm.BIC, dm.LNDETFIM, dm.HQ, dm.CONVERGE, dm.ITERP, dm.KASHYAP,
                            dm.MLOFD, dm.MLOFDP, dm.MODELLENGTH, dm.MODELMASS, dm.MODELNAME, dm.MODELTIME, dm.MPR,
                            dm.NDINC, dm.NPE, dm.NPERD, dm.NPS, dm.NOBS, dm.RN2DEP, dm.RN2DEPPRI, dm.STDERR, dm.CEV,
                            iecho, items24_26 ? &dm.LNDETFIMPRI : nullptr, items24_26 ? &dm.KASHYAPPRI : nullptr,
                            items24_26 ? &dm.FORWARD_DIFFERENCE : nullptr, items27_28 ? &dm.LNDETXTWX_OBS : nullptr,
                            items27_28 ? &dm.LNDETXTWX_PRI : nullptr);
        EXPECT_EQ(idum, 0);
    }

    // Items 1 to 23 into dm, through STA_UEV_DX_READ_DM.
    static void read_records_1_to_23(DMSUMMARY& dm) {
        int idum = -1;
        // The second reader takes the 23 required items only, with no echo unit and no optional
        // items.
        STA_UEV_DX_READ_DM(idum, "fn", dm.AICC, dm.BIC, dm.LNDETFIM, dm.HQ, dm.CONVERGE, dm.ITERP, dm.KASHYAP, dm.MLOFD,
                           dm.MLOFDP, dm.MODELLENGTH, dm.MODELMASS, dm.MODELNAME, dm.MODELTIME, dm.MPR, dm.NDINC,
                           dm.NPE, dm.NPERD, dm.NPS, dm.NOBS, dm.RN2DEP, dm.RN2DEPPRI, dm.STDERR, dm.CEV);
        EXPECT_EQ(idum, 0);
    }

    rt::testing::WorkDir dir;
};

// Items 1 to 23 as write_converged leaves them once read back.
void expect_converged_core(const DMSUMMARY& dm) {
    EXPECT_EQ(dm.MODELNAME, "test model");
    EXPECT_EQ(dm.MODELLENGTH, "m");
    EXPECT_EQ(dm.MODELMASS, "kg");
    EXPECT_EQ(dm.MODELTIME, "days");
    EXPECT_EQ(dm.NPERD, 3);
    EXPECT_EQ(dm.NPE, 4);
    EXPECT_EQ(dm.NPS, 6);
    EXPECT_EQ(dm.NDINC, 15);
    EXPECT_EQ(dm.NOBS, 16);
    EXPECT_EQ(dm.MPR, 2);
    // The writer was given code 1, and the reader returns the text "YES" for it.
    EXPECT_EQ(dm.CONVERGE, "YES");
    EXPECT_EQ(dm.CEV, 2.25);
    // STDERR is not written directly: it reads back as 1.5, the square root of the CEV of 2.25.
    EXPECT_EQ(dm.STDERR, 1.5);
    EXPECT_EQ(dm.MLOFD, 98.76543);
    EXPECT_EQ(dm.MLOFDP, 99.87654);
    EXPECT_EQ(dm.AICC, 123.4567);
    EXPECT_EQ(dm.BIC, 234.5678);
    EXPECT_EQ(dm.HQ, 345.6789);
    EXPECT_EQ(dm.KASHYAP, 456.7891);
    EXPECT_EQ(dm.LNDETFIM, -12.34567);
    EXPECT_EQ(dm.RN2DEP, 0.9876543);
    EXPECT_EQ(dm.RN2DEPPRI, 0.9765432);
    EXPECT_EQ(dm.ITERP, 7);
}

TEST_F(DmFile, WritersGiveTheReferenceRecords) {
    // The second write to the same root replaces this file, and a root padded with blanks, "  fn
    // ", still names fn._dm.
    write_converged("fn");
    EXPECT_EQ(read_file("fn._dm"), section("dm29"));

    // Not converged (code 3), error variance 1.0E30, no RN2 with prior: record 22 repeats 21.
    STA_UEV_DX_WRITE_DM(-1.5e-3, 0.0, 1.0e30, 12345678.0, 3, 0, 1.25, 0.5, -0.5, "ft", "lb", "Model_2", "s", 0, 100, 10,
                        9, 10, 120, "  fn  ", 0.5, 0.0, 1.0e30);
    EXPECT_EQ(read_file("fn._dm"), section("dm23"));
    // A result of 0 means the writers left no unit bound to the _dm extension.
    EXPECT_EQ(UTL_DX_GETUNIT("_dm"), 0);
    EXPECT_EQ(screen, "");
}

TEST_F(DmFile, AppendingWriterNeedsTheFile) {
    // The appending writer stops with an error status when fn._dm is missing, and it does not
    // create the file.
    EXPECT_EQ(stop_status([] { UTLQARMO_DX_WRITE_DM("fn", 1.0, 2.0, "no", 1, 3.0, 4.0); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, "\n  Error in UTLQARMO_DX_WRITE_DM, _dm file does not exist\n");
    EXPECT_FALSE(rt::file_exists("fn._dm"));
}

TEST_F(DmFile, TwentyNineRecordsReadBackWithEveryItem) {
    write_converged("fn");
    DMSUMMARY dm;
    read(dm, std::nullopt, true, true);
    expect_converged_core(dm);
    EXPECT_EQ(dm.KASHYAPPRI, 470.125);
    EXPECT_EQ(dm.LNDETFIMPRI, -11.5);
    EXPECT_EQ(dm.FORWARD_DIFFERENCE, "yes");
    EXPECT_EQ(dm.LNDETXTWX_OBS, 10.25);
    EXPECT_EQ(dm.LNDETXTWX_PRI, 12.75);
    EXPECT_EQ(UTL_DX_GETUNIT("_dm"), 0);
    EXPECT_EQ(screen, "");
}

TEST_F(DmFile, TwentyNineRecordsReadWithoutOptionalItems) {
    write_converged("fn");
    DMSUMMARY dm;
    // The sentinel -7.0 shows that an optional item not requested is left untouched.
    dm.KASHYAPPRI = -7.0;
    read(dm);
    expect_converged_core(dm);
    EXPECT_EQ(dm.KASHYAPPRI, -7.0);
}

TEST_F(DmFile, TwentySixRecordsServeTheItemsUpTo26) {
    // A file cut to 26 records still serves items 24 to 26, but a request that also includes items
    // 27 and 28 stops at record 27. The screen is not cleared between the two reads because the
    // first read prints nothing.
    write_file("fn._dm", first_records(section("dm29"), 26));
    DMSUMMARY dm;
    read(dm, std::nullopt, true);
    expect_converged_core(dm);
    EXPECT_EQ(dm.KASHYAPPRI, 470.125);
    EXPECT_EQ(dm.LNDETFIMPRI, -11.5);
    EXPECT_EQ(dm.FORWARD_DIFFERENCE, "yes");

    EXPECT_EQ(stop_status([&] { read(dm, std::nullopt, true, true); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, " Error in UTLQARMO_DX_READ_DM: File fn._dm ends before record 27\n" + kUnexpected);
}

// The 2012 edition: the appending writer ends with record 27, and the reader knows items 1 to
// 26 only, so its file of 27 records serves every request.
TEST_F(DmFile, TheEdition2012WritesTwentySevenRecords) {
    // With the 2012 edition, the appending writer stops after record 27.
    library_edition = LibraryEdition::edition_2012;
    write_converged("fn");
    EXPECT_EQ(read_file("fn._dm"), first_records(section("dm29"), 27));
}

TEST_F(DmFile, TheEdition2012ReaderLeavesItems27And28Alone) {
    library_edition = LibraryEdition::edition_2012;
    write_converged("fn");
    DMSUMMARY dm;
    // The sentinels survive a request for items 27 and 28, and no stop follows.
    dm.LNDETXTWX_OBS = -1.0;
    dm.LNDETXTWX_PRI = -2.0;
    read(dm, std::nullopt, true, true);
    expect_converged_core(dm);
    EXPECT_EQ(dm.FORWARD_DIFFERENCE, "yes");
    EXPECT_EQ(dm.LNDETXTWX_OBS, -1.0);
    EXPECT_EQ(dm.LNDETXTWX_PRI, -2.0);
    EXPECT_EQ(screen, "");
}

TEST_F(DmFile, TwentyThreeRecordsReadBackByBothReaders) {
    // These are the values of the second write in WritersGiveTheReferenceRecords: converge code 3,
    // a CEV of 1.0e30 and RN2DEPPRI 0.0.
    STA_UEV_DX_WRITE_DM(-1.5e-3, 0.0, 1.0e30, 12345678.0, 3, 0, 1.25, 0.5, -0.5, "ft", "lb", "Model_2", "s", 0, 100, 10,
                        9, 10, 120, "fn", 0.5, 0.0, 1.0e30);
    DMSUMMARY a;
    read(a);
    DMSUMMARY b;
    read_records_1_to_23(b);
    for (const DMSUMMARY* dm : {&a, &b}) {
        EXPECT_EQ(dm->MODELNAME, "Model_2");
        // Code 3 reads back as " NO", with a leading blank.
        EXPECT_EQ(dm->CONVERGE, " NO");
        // A CEV written as 1.0e30 reads back as DM_NOT_CONVERGED, while STDERR is 1.0e15, the
        // square root of 1.0e30.
        EXPECT_EQ(dm->CEV, DM_NOT_CONVERGED);
        EXPECT_EQ(dm->STDERR, 1.0e15);
        // A value that fills its field stands right after its label.
        EXPECT_EQ(dm->MLOFDP, -0.5);
        EXPECT_EQ(dm->AICC, -1.5e-3);
        // HQ was written as 12345678.0, and the record keeps seven significant figures, so it
        // reads back as 12345680.0.
        EXPECT_EQ(dm->HQ, 12345680.0);
        // RN2DEPPRI was written as 0.0, but it reads back as 0.5, the RN2DEP value, because record
        // 22 repeats record 21.
        EXPECT_EQ(dm->RN2DEPPRI, 0.5);
        EXPECT_EQ(dm->NPE, 10);
        EXPECT_EQ(dm->NPERD, 9);
        EXPECT_EQ(dm->ITERP, 0);
    }
    EXPECT_EQ(screen, "");
}

// A count too wide for its field is written whole, after a blank, where a count that fits
// keeps its field; both readers read every count back.
TEST_F(DmFile, CountsWiderThanTheirFieldReadBack) {
    // The counts given are ITERP 12345678, MPR 100000, NDINC 2147483647, NPE 99999, NPERD 123456,
    // NPS -2147483648 and NOBS 10000000.
    STA_UEV_DX_WRITE_DM(1.0, 2.0, 3.0, 4.0, 1, 12345678, 5.0, 6.0, 7.0, "m", "kg", "wide", "s", 100000, 2147483647,
                        99999, 123456, -2147483647 - 1, 10000000, "fn", 0.5, 0.25, 2.25);
    UTLQARMO_DX_WRITE_DM("fn", -11.5, 470.125, "yes", -2147483647 - 1, 10.25, 12.75);
    const std::string text = read_file("fn._dm");
    // NPE's 99999 fills its field and follows its label directly. Every other count here is wider
    // than its field and comes after a blank.
    for (const char* record :
         {" \"NUMBER ESTIMATED PARAMETERS: \" 123456\n", " \"ORIGINAL NUMBER ESTIMATED PARAMETERS: \"99999\n",
          " \"TOTAL NUMBER PARAMETERS: \" -2147483648\n", " \"NUMBER OBSERVATIONS INCLUDED: \" 2147483647\n",
          " \"NUMBER OBSERVATIONS PROVIDED: \" 10000000\n", " \"NUMBER PRIOR: \" 100000\n",
          " \"NUMBER OF ITERATIONS: \" 12345678\n",
          " \"NUMBER ESTIMATED PARAMETERS IN LOWEST SUM OF SQUARES ITERATION: \"  -2147483648\n"})
        EXPECT_NE(text.find(record), std::string::npos) << record << text;
    // No count was replaced by a run of asterisks.
    EXPECT_EQ(text.find('*'), std::string::npos) << text;

    DMSUMMARY a;
    read(a, std::nullopt, true, true);
    DMSUMMARY b;
    read_records_1_to_23(b);
    for (const DMSUMMARY* dm : {&a, &b}) {
        EXPECT_EQ(dm->NPERD, 123456);
        EXPECT_EQ(dm->NPE, 99999);
        EXPECT_EQ(dm->NPS, -2147483647 - 1);
        EXPECT_EQ(dm->NDINC, 2147483647);
        EXPECT_EQ(dm->NOBS, 10000000);
        EXPECT_EQ(dm->MPR, 100000);
        EXPECT_EQ(dm->ITERP, 12345678);
        EXPECT_EQ(dm->CEV, 2.25);
    }
    // Record 28 is still read correctly after the wide counts ahead of it.
    EXPECT_EQ(a.LNDETXTWX_PRI, 12.75);
    EXPECT_EQ(screen, "");
}

// The reader echoes only above VERBOSE 3 and only to a nonzero unit. Of the three reads, only the
// last one writes to the listing, so the listing holds exactly one echo.
TEST_F(DmFile, EchoAboveVerbose3) {
    write_file("fn._dm", section("dm29"));
    open_listing();
    DMSUMMARY dm;
    read(dm, kListing, true);  // VERBOSE 3: no echo
    VERBOSE = 4;
    read(dm, 0, true);  // no echo unit
    read(dm, kListing, true);
    EXPECT_EQ(listing(), section("echo"));
    EXPECT_EQ(screen, "");
}

TEST_F(DmFile, LabelsCountWithoutTrailingBlanksButWithCase) {
    const std::string file = section("dm29");
    // The fixture's record 1 carries the label "MODEL NAME: " with a trailing blank; without that
    // blank the label still matches.
    write_file("fn._dm", with_record(file, 1, " \"MODEL NAME:\" \"test model\""));
    DMSUMMARY dm;
    read(dm);
    EXPECT_EQ(dm.MODELNAME, "test model");

    // A label in other letter case does not match, and the read stops.
    write_file("fn._dm", with_record(file, 1, " \"Model Name: \" \"test model\""));
    EXPECT_EQ(stop_status([&] { read(dm); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen,
              " Error in UTLQARMO_DX_READ_DM: Record 1 of file fn._dm does not begin with \n"
              "   the label \"MODEL NAME: \"\n" +
                  kUnexpected);
}

TEST_F(DmFile, UnexpectedContentStops) {
    const std::string file = section("dm29");
    // One malformed file, whether items 24 to 26 are requested, and the message expected before
    // kUnexpected.
    struct Case {
        const char* name;
        std::string content;
        bool items24_26;
        std::string message;  // before the text of the stop: the file and the record
    };
    const std::string head = " Error in UTLQARMO_DX_READ_DM: ";
    // In the out-of-order case, record 6 is replaced by record 7, so record 6 carries the wrong
    // label. Only the first case requests items 24 to 26, which a 23-record file cannot serve.
    const Case cases[] = {
        {"23 records, items 24 and 25 asked for", first_records(file, 23), true,
         head + "File fn._dm ends before record 24\n"},
        {"record without its value", with_record(file, 5, " \"NUMBER ESTIMATED PARAMETERS: \""), false,
         head + "Record 5 of file fn._dm does not hold the \n   label \"NUMBER ESTIMATED PARAMETERS: \" and an "
                "integer of -2147483648 to \n   2147483647\n"},
        {"count that is not an integer", with_record(file, 8, " \"NUMBER OBSERVATIONS INCLUDED: \" 1.5"), false,
         head + "Record 8 of file fn._dm does not hold the \n   label \"NUMBER OBSERVATIONS INCLUDED: \" and an "
                "integer of -2147483648 to \n   2147483647\n"},
        {"count beyond the integers", with_record(file, 9, " \"NUMBER OBSERVATIONS PROVIDED: \" 99999999999"), false,
         head + "Record 9 of file fn._dm does not hold the \n   label \"NUMBER OBSERVATIONS PROVIDED: \" and an "
                "integer of -2147483648 to \n   2147483647\n"},
        {"text where a real belongs", with_record(file, 12, " \"CALCULATED ERROR VARIANCE: \" \"x\""), false,
         head + "Record 12 of file fn._dm does not hold the \n   label \"CALCULATED ERROR VARIANCE: \" and a "
                "finite number\n"},
        {"records out of order", with_record(file, 6, first_records(file, 7).substr(first_records(file, 6).size())),
         false,
         head + "Record 6 of file fn._dm does not begin with \n   the label \"ORIGINAL NUMBER ESTIMATED "
                "PARAMETERS: \"\n"},
        {"empty file", "", false, head + "File fn._dm ends before record 1\n"},
        // A record longer than a unit reads is told as such, not as a record without its items.
        {"record past the longest record", library_testing::with_line_past_the_longest_record(file, 3), false,
         library_testing::record_too_long_message(3, "fn._dm", "UTLQARMO_DX_READ_DM")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The screen accumulates across stops, so it is cleared before each case.
        screen.clear();
        write_file("fn._dm", c.content);
        DMSUMMARY dm;
        EXPECT_EQ(stop_status([&] { read(dm, std::nullopt, c.items24_26); }), rt::EXIT_ERROR);
        EXPECT_EQ(screen, c.message + kUnexpected);
        // Every stop releases the _dm unit.
        EXPECT_EQ(UTL_DX_GETUNIT("_dm"), 0);
    }
}

TEST_F(DmFile, UnexpectedContentIsExplainedOnTheEchoUnit) {
    // A 23-record file is read at VERBOSE 4 with items 24 to 26 requested, so the echo is written
    // up to the failure.
    write_file("fn._dm", first_records(section("dm29"), 23));
    open_listing();
    VERBOSE = 4;
    DMSUMMARY dm;
    EXPECT_EQ(stop_status([&] { read(dm, kListing, true); }), rt::EXIT_ERROR);
    const std::string echo = section("echo");
    // 6 + 23 = 29: the leading lines of the full echo, up to the row of record 23, are written
    // before the read runs out of records.
    const std::string rows23 = first_records(echo, 6 + 23);
    // After the rows, two blank lines and the explanation section follow on the echo unit, while
    // the screen gets only the short message.
    EXPECT_EQ(listing(), rows23 + "\n\n" + section("explanation"));
    EXPECT_EQ(screen, " Error in UTLQARMO_DX_READ_DM: File fn._dm ends before record 24\n" + kUnexpected);
}

TEST_F(DmFile, MissingFileStopsNamingIt) {
    DMSUMMARY dm;
    EXPECT_EQ(stop_status([&] { read(dm); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, " Error opening file fn._dm\n");

    screen.clear();
    // When the file cannot be opened, the second reader stops in the same way.
    int idum = 0;
    EXPECT_EQ(stop_status([&] {
                  STA_UEV_DX_READ_DM(idum, "other", dm.AICC, dm.BIC, dm.LNDETFIM, dm.HQ, dm.CONVERGE, dm.ITERP,
                                     dm.KASHYAP, dm.MLOFD, dm.MLOFDP, dm.MODELLENGTH, dm.MODELMASS, dm.MODELNAME,
                                     dm.MODELTIME, dm.MPR, dm.NDINC, dm.NPE, dm.NPERD, dm.NPS, dm.NOBS, dm.RN2DEP,
                                     dm.RN2DEPPRI, dm.STDERR, dm.CEV);
              }),
              rt::EXIT_ERROR);
    EXPECT_EQ(screen, " Error opening file other._dm\n");
    // After the failed open, dm holds "NA", "NUL" and 0.0 in these fields.
    EXPECT_EQ(dm.MODELNAME, "NA");
    EXPECT_EQ(dm.CONVERGE, "NUL");
    EXPECT_EQ(dm.CEV, 0.0);
}

}  // namespace dm_file_test
