/*
 * Tests the block reader of the utilities library against control files written into a working
 * directory. Each case writes text to a file, opens it on the input unit and calls UTL_READBLOCK
 * or one of its line-level helpers. It then compares the entry lists, the entry count and the
 * listing text with what is expected. The ReadBlock fixture reopens the listing before each
 * checked read, so its text holds only that read's messages, and stop_status turns a stop of the
 * library into a status (-1 when the call returns). Parameterized suites cover the KEYWORDS, TABLE
 * and FILES block forms, the block search, blank and comment lines, lines reaching column 2000,
 * and damaged input.
 */
#include "utilities/readblock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/io.h"
#include "runtime/units.h"
#include "support/library_test.h"
#include "support/row_names.h"
#include "support/work_dir.h"
#include "utilities/keylist_testing.h"
#include "utilities/messages.h"

namespace readblock_test {

using library_testing::row_name;

using keylist_testing::dump;
using keylist_testing::fixture;
using keylist_testing::stop_status;
using rt::testing::write_file;

// The control file is always opened on kInput, and its number appears in expected listing text ("
// on unit    10"), so changing it changes those strings; kListing receives every message the
// reader writes.
constexpr int kInput = 10;
constexpr int kListing = 20;

// The outcome of one read: the stop status (-1: no stop), the lists, the entry count and
// the listing.
struct Outcome {
    // -1 means UTL_READBLOCK returned normally; any other value is the exit status of the stop
    // that stop_status caught.
    int status = -1;
    std::string lists;
    // Filled through the reference argument of UTL_READBLOCK; it stays 0 when the call stops
    // before setting it.
    int nentries = 0;
    std::string listing;
};

// Fixture for every suite below; the parameterized suites derive from it, so each case gets the
// same fresh listing and the working directory held in dir.
class ReadBlock : public library_testing::LibraryTest {
protected:
    // The listing is reopened after the library's own setup, so a test starts with an empty
    // listing.
    void SetUp() override {
        LibraryTest::SetUp();
        reopen_listing();
    }

    // Closing first discards whatever an earlier read wrote, so listing() afterwards shows only
    // later messages; a failed open aborts the test through ASSERT_EQ.
    void reopen_listing() {
        rt::close(kListing);
        ASSERT_EQ(library_testing::open_listing(kListing), 0);
    }
    std::string listing() { return library_testing::listing_text(kListing); }
    // The unit is closed before control.txt is rewritten, so each call starts reading the new text
    // from its first line; status Old needs the file to exist, which write_file has just made sure
    // of.
    void open_input(const std::string& control) {
        rt::close(kInput);
        write_file("control.txt", control);
        rt::OpenSpec spec;
        spec.file = "control.txt";
        spec.status = rt::OpenStatus::Old;
        spec.action = rt::Action::Read;
        ASSERT_EQ(rt::open(kInput, spec), 0);
    }

    // One UTL_READBLOCK call on a fresh control file.
    Outcome run(const std::string& control, std::string_view label, std::string_view key, bool required = true,
                const std::vector<std::string>& defaults = {}) {
        // run gives a fresh listing and a fresh control file; read continues from the current
        // position, which is how several blocks are read in sequence from one file.
        reopen_listing();
        open_input(control);
        return read(label, key, required, defaults);
    }
    // One UTL_READBLOCK call from the current position of the control file.
    Outcome read(std::string_view label, std::string_view key, bool required = true,
                 const std::vector<std::string>& defaults = {}) {
        // Each default label becomes a 40-column fixed text, and their count is passed as the
        // first argument; the TABLE form uses them as the column order when a block gives no
        // COLUMNLABELS line.
        std::vector<rt::FixedText> defcols;
        for (const auto& d : defaults) defcols.emplace_back(40, d);
        // head and tail are filled by the call; dump renders each list as one line, "[group]
        // KEY=value ...".
        KeyListRef head, tail;
        Outcome o;
        // The call runs inside the lambda; if the library stops, stop_status returns the exit
        // status and the fields already written into o are kept.
        o.status = stop_status([&] {
            UTL_READBLOCK(static_cast<int>(defcols.size()), label, defcols, kInput, kListing, key, required, head, tail,
                          o.nentries);
        });
        // Lists and listing are taken even after a stop, so tests can check the entries read
        // before it, such as the rows of a truncated table.
        o.lists = dump(head);
        o.listing = listing();
        return o;
    }

    // The lists read and the listing; a read stops exactly when the listing holds a message.
    static void expect_outcome(const Outcome& o, const std::string& lists, const std::string& listing) {
        // A read is expected to stop with EXIT_ERROR exactly when a listing message is expected,
        // and to return when the expected listing is empty.
        EXPECT_EQ(o.status, listing.empty() ? -1 : rt::EXIT_ERROR);
        EXPECT_EQ(o.lists, lists);
        EXPECT_EQ(o.listing, listing);
    }

    rt::testing::WorkDir dir;
};

// ---- line-level routines ----

TEST_F(ReadBlock, SqueezeEqualsRemovesBlanksAroundEqualsOutsideQuotes) {
    // Blanks and tabs on both sides of '=' are removed, except inside single or double quotes; a
    // doubled quote ('it''s') stays within one quoted value, and "A ==  B" shows each '=' loses
    // its neighbours.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"A = 1 , B= '2 = x'", "A=1 , B='2 = x'"},
        {"X\t=\t3", "X=3"},
        {"NAME = \"a = b\" C = 'it''s' D = 4", "NAME=\"a = b\" C='it''s' D=4"},
        {"A ==  B", "A==B"},
        {" = x", "=x"},
        {"no equals here", "no equals here"},
        {"=", "="},
    };
    for (const auto& [in, want] : cases) {
        // A 60-column line: the size check shows squeezing keeps the width, shifting the text left
        // and leaving blank padding at the end.
        rt::FixedText line(60, in);
        UTL_SQUEEZE_EQUALS(line);
        EXPECT_EQ(line.size(), 60u);
        EXPECT_EQ(line.trimmed(), want) << in;
    }
}

// One tokenizer case: the line, the items expected in order, and the error count expected after
// the whole line is scanned.
struct TokenRow {
    std::string line;
    std::vector<std::string> items;
    int nerr;
};

// A token that starts with a quote loses its quotes; a quote inside a word joins words across
// blanks and keeps the quotes ("a'b c'd"); '' gives an empty item; an unmatched quote counts one
// error and yields the rest of the line.
const TokenRow kGetTokens[] = {
    {"  alpha, 'two words' x", {"alpha", "two words", "x"}, 0},
    {"VALUE='a b',next", {"VALUE='a b'", "next"}, 0},
    {"\"say 'hi'\"\tz", {"say 'hi'", "z"}, 0},
    {"'' z", {"", "z"}, 0},
    {"a'b c'd e", {"a'b c'd", "e"}, 0},
    {"'a b", {"'a b"}, 1},
};

class GetTokens : public ReadBlock, public ::testing::WithParamInterface<TokenRow> {};

TEST_P(GetTokens, GetTokenJoinsQuotedWords) {
    const TokenRow& c = GetParam();
    SCOPED_TRACE(c.line);
    reopen_listing();
    rt::FixedText line(80, c.line);
    rt::FixedText item(40);
    int nerr = 0, icol = 1, istart = 0, istop = 0;
    std::vector<std::string> items;
    // icol carries the scan position between calls; with an 80-column line, istart reaching 80 is
    // what ends the loop here once no token is left.
    for (;;) {
        UTL_GETTOKEN(nerr, kInput, kListing, 0, icol, line, istart, istop, item);
        if (istart == 80) break;
        items.emplace_back(item.trimmed());
    }
    EXPECT_EQ(items, c.items);
    EXPECT_EQ(nerr, c.nerr);
    // The unmatched-quote message is written to the listing only when an error is expected.
    EXPECT_EQ(listing(), c.nerr ? " *** ERROR: Unmatched quotes in line:\n " + c.line + "\n" : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, GetTokens, ::testing::ValuesIn(kGetTokens),
                         [](const auto& info) { return row_name(info.index, info.param.line); });

// In "  alpha, beta", alpha spans columns 3 to 7 and the comma is column 8, so the next scan
// starts at column 9, past the separator.
TEST_F(ReadBlock, GetTokenJoinsQuotedWords) {
    rt::FixedText line(20, "  alpha, beta");
    rt::FixedText item(10);
    int nerr = 0, icol = 1, istart = 0, istop = 0;
    UTL_GETTOKEN(nerr, kInput, kListing, 0, icol, line, istart, istop, item);
    EXPECT_EQ(istart, 3);
    EXPECT_EQ(istop, 7);
    EXPECT_EQ(icol, 9);
}

// Blank lines and lines with '#' in column 1 are skipped; "  # not a comment" has leading blanks
// and is returned; at the end of the file a blank line comes back instead of a stop, and nothing
// is written at the default verbosity.
TEST_F(ReadBlock, NextLineSkipsBlankAndCommentLines) {
    open_input("\n# c1\n   \n#c2\n  # not a comment\nlast\n");
    EXPECT_EQ(UTL_NEXTLINE(kInput, kListing).trimmed(), "  # not a comment");
    EXPECT_EQ(UTL_NEXTLINE(kInput).trimmed(), "last");
    EXPECT_TRUE(UTL_NEXTLINE(kInput, kListing).is_blank());
    EXPECT_EQ(listing(), "");

    // With VERBOSE at 4 the skipped comment lines are echoed to the listing, but blank lines are
    // not; the returned line is 2000 columns wide.
    VERBOSE = 4;
    open_input("\n# c1\n   \n#c2\nfirst\n");
    const rt::FixedText line = UTL_NEXTLINE(kInput, kListing);
    EXPECT_EQ(line.size(), 2000u);
    EXPECT_EQ(line.trimmed(), "first");
    EXPECT_EQ(listing(), "# c1\n#c2\n");
}

// A line of blanks and tabs is blank wherever blank lines are passed over: before an optional
// block, between blocks, before the options and the END line of a table. A tab before a word
// leaves a line that is read.
struct BlankLineRow {
    const char* name;
    std::string control;
    // Optional blocks that are read first must not stop, so the block under test is read from the
    // position they leave.
    std::string before;  // an optional block read first, when not empty
    std::string label;
    // Whether the block under test must be present; only the table cases require it.
    bool required;
    std::string key;
    std::string lists;
    std::string listing;  // of the stop; empty when the block reads
};

// Shared block texts; data_table ends after its one row, so each case appends its own END line.
const std::string options_a = "BEGIN OPTIONS\nA=1\nEND OPTIONS\n";
const std::string data_table = "BEGIN DATA TABLE\nNROW=1 NCOL=2 COLUMNLABELS\nA B\nx 1\n";

// A tab before "BEGIN" on the same line still gives a BEGIN line, but a tab before any other word
// leaves a line that is not blank and not BEGIN, and even an optional read stops there.
const BlankLineRow kBlankLines[] = {
    {"a tab before an optional block", "\t\n" + options_a, "", "OPTIONS", false, "*", "[] A=1\n", ""},
    {"tabs and blanks before an optional block", " \t \t\n\t\t\n" + options_a, "", "OPTIONS", false, "*", "[] A=1\n",
     ""},
    {"a tab between optional blocks", "BEGIN FIRST\nB=2\nEND FIRST\n\t\n" + options_a, "FIRST", "OPTIONS", false, "*",
     "[] A=1\n", ""},
    {"a tab before the options of a table", "BEGIN DATA TABLE\n\t\nNROW=1 NCOL=2 COLUMNLABELS\nA B\nx 1\nEND DATA\n",
     "", "DATA", true, "A", "[] A=x B=1\n", ""},
    {"a tab before the END of a table", data_table + "\t \nEND DATA\n", "", "DATA", true, "A", "[] A=x B=1\n", ""},
    {"a tab before BEGIN", "\t" + options_a, "", "OPTIONS", false, "*", "[] A=1\n", ""},
    {"a tab before a word", "\tx\n" + options_a, "", "OPTIONS", false, "*", "",
     " Error (UTL_READBLOCK) -- Expected input block starting with BEGIN but found:\n \tx\n"},
};

class BlankLines : public ReadBlock, public ::testing::WithParamInterface<BlankLineRow> {};

TEST_P(BlankLines, HoldOnlyBlanksAndTabs) {
    const BlankLineRow& c = GetParam();
    open_input(c.control);
    // The earlier block is read as optional with key "*" and must return; the listing is then
    // reopened, so only the read under test is compared.
    if (!c.before.empty()) {
        ASSERT_EQ(read(c.before, "*", false).status, -1);
    }
    reopen_listing();
    expect_outcome(read(c.label, c.key, c.required), c.lists, c.listing);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlankLines, ::testing::ValuesIn(kBlankLines),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

// ---- KEYWORDS form ----

struct KeywordsRow {
    const char* name;
    std::string control;
    std::string key;
    std::string lists;
};

// Each key item starts a new list; items before the first key item are left out; keywords are
// uppercased while values keep their case; items with no value are dropped; a word without '=' is
// dropped, and "word =x" becomes WORD=x after squeezing; key "*" gathers every item into one list,
// repeats included.
const KeywordsRow kKeywordsEntries[] = {
    {"entries over lines",
     "BEGIN OBSERVATION_DATA\nOBSNAME=a PLOTSYMBOL=1\nSTATISTIC=0.1\nOBSNAME=b\nEND OBSERVATION_DATA\n", "OBSNAME",
     "[] OBSNAME=a PLOTSYMBOL=1 STATISTIC=0.1\n[] OBSNAME=b\n"},
    {"items before the first key item", "BEGIN D\nGROUPNAME=g\nobsname = a, wt = 2\nEND D\n", "OBSNAME",
     "[] OBSNAME=a WT=2\n"},
    {"comments, blank lines, repeats", "BEGIN D KEYWORDS\n# c\nOBSNAME=a X=1\n\n  X = 2\nEND D\n", "obsname",
     "[] OBSNAME=a X=1 X=2\n"},
    {"quoted values", "BEGIN D\nOBSNAME=a VALUE='a b' EQ = \"x, y\" Q=''\nEND D\n", "OBSNAME",
     "[] OBSNAME=a VALUE=a b EQ=x, y Q=\n"},
    {"valueless item skipped", "BEGIN D\nOBSNAME=a PLOTSYMBOL=, STATISTIC=1\nWT=\nEND D\n", "OBSNAME",
     "[] OBSNAME=a STATISTIC=1\n"},
    {"items without equals", "BEGIN D\nOBSNAME=a stray word =x\nEND D\n", "OBSNAME", "[] OBSNAME=a WORD=x\n"},
    {"case of keywords and values", "begin Options\nverbose = 4 Name=MixedCase\nend OPTIONS\n", "*",
     "[] VERBOSE=4 NAME=MixedCase\n"},
    {"key item star: one list", "BEGIN OPTIONS\nVERBOSE=3\nA=1 B=2\nVERBOSE=5\nEND OPTIONS\n", "*",
     "[] VERBOSE=3 A=1 B=2 VERBOSE=5\n"},
    {"end of another block skipped", "BEGIN OPTIONS\nEND OTHER\nA=1\nEND OPTIONS\n", "*", "[] A=1\n"},
};

class KeywordsEntries : public ReadBlock, public ::testing::WithParamInterface<KeywordsRow> {};

TEST_P(KeywordsEntries, KeywordsEntries) {
    const KeywordsRow& c = GetParam();
    SCOPED_TRACE(c.name);
    // The label is the word after "BEGIN ", from index 6 up to the next blank or newline: "BEGIN D
    // KEYWORDS" gives "D", and "begin Options" gives "Options".
    const std::string label = c.control.substr(6, c.control.find_first_of(" \n", 6) - 6);
    const Outcome o = run(c.control, label, c.key);
    EXPECT_EQ(o.status, -1);
    EXPECT_EQ(o.lists, c.lists);
    EXPECT_EQ(o.listing, "");
    // The unit is left after the END line.
    rt::FixedText rest(10);
    // Reading one more record hits the end of the file, so the reader consumed the END line and
    // nothing after it remained.
    EXPECT_EQ(rt::try_read(kInput, "(A)", rest), rt::IOSTAT_END);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeywordsEntries, ::testing::ValuesIn(kKeywordsEntries),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

struct KeywordsErrorRow {
    const char* name;
    std::string control;
    std::string key;
    std::string listing;
};

// Errors in a KEYWORDS block are counted and the read continues to the end of the block before
// stopping with the count: the "key item without value" case reports both of its errors and "2
// Errors found".
const KeywordsErrorRow kKeywordsErrors[] = {
    {"key item out of place", "BEGIN OBS\nOBSNAME=a OBSNAME=b\nEND OBS\n", "OBSNAME",
     " *** ERROR: Keyitem OBSNAME out of place in block OBS: OBSNAME=b\n"
     "     1 Errors found -- STOP EXECUTION (UTL_READLIST)\n"},
    {"unmatched quotes", "BEGIN OPTIONS\nA=1\nVALUE='a b\nEND OPTIONS\n", "*",
     " *** ERROR: Unmatched quotes in line:\n VALUE='a b\n     1 Errors found -- STOP EXECUTION (UTL_READLIST)\n"},
    {"key item without value", "BEGIN OBS\nOBSNAME=\nPLOTSYMBOL=1 OBSNAME=c\nOBSNAME=b\nEND OBS\n", "OBSNAME",
     " *** ERROR: No value following \"OBSNAME=\" in OBS block\n"
     " *** ERROR: Keyitem OBSNAME out of place in block OBS: OBSNAME=c\n"
     "     2 Errors found -- STOP EXECUTION (UTL_READLIST)\n"},
    {"missing END", "BEGIN OPTIONS\nA=1\n# end of file\n", "*",
     " *** ERROR: Did not find \"END OPTIONS\" -- (UTL_READLIST)\n Error reading OPTIONS block\n"},
    {"END of another block", "BEGIN OPTIONS\nVERBOSE=3\nEND OTHER\n", "*",
     fixture("readblock_messages.txt", "end_mismatch")},
    {"BEGIN only", "BEGIN OPTIONS\n", "*",
     fixture("readblock_messages.txt", "framed_warning") +
         "\n *** ERROR (UTL_READBLOCK): End-of-file encountered when reading OPTIONS block\n"},
};

class KeywordsErrors : public ReadBlock, public ::testing::WithParamInterface<KeywordsErrorRow> {};

TEST_P(KeywordsErrors, KeywordsErrors) {
    const KeywordsErrorRow& c = GetParam();
    SCOPED_TRACE(c.name);
    // The label is taken from the BEGIN line as in the entries suite.
    const std::string label = c.control.substr(6, c.control.find_first_of(" \n", 6) - 6);
    const Outcome o = run(c.control, label, c.key);
    EXPECT_EQ(o.status, rt::EXIT_ERROR);
    EXPECT_EQ(o.listing, c.listing);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeywordsErrors, ::testing::ValuesIn(kKeywordsErrors),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

// A block holding only a blank line gives no list and zero entries, without a stop, but writes a
// framed warning; VERBOSE 0 silences it.
TEST_F(ReadBlock, AnEmptyBlockGivesNoListAndAFramedWarning) {
    const Outcome o = run("BEGIN OPTIONS\n\nEND OPTIONS\n", "OPTIONS", "*");
    EXPECT_EQ(o.status, -1);
    EXPECT_EQ(o.lists, "");
    EXPECT_EQ(o.nentries, 0);
    EXPECT_EQ(o.listing, fixture("readblock_messages.txt", "framed_warning"));

    VERBOSE = 0;
    const Outcome quiet = run("BEGIN OPTIONS\nEND OPTIONS\n", "OPTIONS", "*");
    EXPECT_EQ(quiet.status, -1);
    EXPECT_EQ(quiet.listing, "");
}

// ---- the block search ----

TEST_F(ReadBlock, OptionalBlocksMustComeNext) {
    // VERBOSE 4 makes the reader echo the search and the comment lines it passes, which the
    // listings below check.
    VERBOSE = 4;
    open_input(
        "# first\nBEGIN CONTROL\nA=1\nEND CONTROL\n# between\n\nBEGIN MATRIX_FILES\nMATRIXFILE=m.txt\nEND MATRIX_FILES\n");
    // OPTIONS is absent: only the comment is consumed; the BEGIN line is read again next.
    Outcome o = read("Options", "*", false);
    EXPECT_EQ(o.status, -1);
    EXPECT_EQ(o.lists, "");
    EXPECT_EQ(o.nentries, 0);
    EXPECT_EQ(o.listing, " Looking for input block \"Options\" on unit    10\n# first\n");

    reopen_listing();
    // The label matches the BEGIN line without regard to case: "control" finds CONTROL, and the
    // item count is reported.
    o = read("control", "*", false);
    EXPECT_EQ(o.lists, "[] A=1\n");
    EXPECT_EQ(o.listing,
              " Looking for input block \"control\" on unit    10\n\n"
              "       1 Item(s) of type * were read from CONTROL block \n");

    reopen_listing();
    // MEAN_TRUE_ERROR is absent before MATRIX_FILES, so the read returns empty and the following
    // read still finds MATRIX_FILES.
    o = read("MEAN_TRUE_ERROR", "*", false);
    EXPECT_EQ(o.lists, "");
    o = read("MATRIX_FILES", "MATRIXFILE", false);
    EXPECT_EQ(o.lists, "[] MATRIXFILE=m.txt\n");

    // At the end of the file an optional block is simply absent.
    o = read("MEAN_TRUE_ERROR", "*", false);
    EXPECT_EQ(o.status, -1);
    EXPECT_EQ(o.lists, "");
}

// A required block is searched for forward, each other block passed being noted as ignored; once B
// is read, A lies behind the position and the search ends at the end of the file with a stop.
TEST_F(ReadBlock, RequiredBlocksAreSearchedForward) {
    open_input("BEGIN A\nX=1\nEND A\nBEGIN B\nY=2\nEND B\n");
    Outcome o = read("B", "*");
    EXPECT_EQ(o.status, -1);
    EXPECT_EQ(o.lists, "[] Y=2\n");
    EXPECT_EQ(o.listing, " NOTE: Input block named \"A\" will be ignored.\n");

    reopen_listing();
    o = read("A", "*");
    EXPECT_EQ(o.status, rt::EXIT_ERROR);
    EXPECT_EQ(o.listing, "\n *** ERROR (UTL_READBLOCK): End-of-file encountered while looking for \n A block\n");
}

TEST_F(ReadBlock, BlockSearchErrors) {
    // A line that is neither blank, a comment nor a BEGIN line stops the read, even for an
    // optional block.
    Outcome o = run("junk line\nBEGIN OPTIONS\nEND OPTIONS\n", "OPTIONS", "*", false);
    EXPECT_EQ(o.status, rt::EXIT_ERROR);
    EXPECT_EQ(o.listing, " Error (UTL_READBLOCK) -- Expected input block starting with BEGIN but found:\n junk line\n");

    // A 41-character label or key stops with a programmer-error message.
    o = run("BEGIN X\nEND X\n", std::string(41, 'L'), "*");
    EXPECT_EQ(o.status, rt::EXIT_ERROR);
    EXPECT_EQ(o.listing, "\n Programmer error: BLOCKLABEL argument too long (UTL_READBLOCK)\n");
    o = run("BEGIN X\nEND X\n", "X", std::string(41, 'K') + "  ");
    EXPECT_EQ(o.listing, "\n Programmer error: KEYITEM argument too long (UTL_READBLOCK)\n");

    // An unknown format word after the label stops with its message on the screen, so the listing
    // stays empty.
    o = run("BEGIN Options tabel\nEND OPTIONS\n", "OPTIONS", "*");
    EXPECT_EQ(o.status, rt::EXIT_ERROR);
    EXPECT_EQ(o.listing, "");
    EXPECT_EQ(screen,
              " ERROR: Invalid BLOCKFORMAT \"tabel\" found in OPTIONS input block.  \n"
              "   BLOCKFORMAT must be one of: \"KEYWORDS\", \"TABLE\", or \"FILES\".\n");
}

// ---- TABLE form ----

struct TableRow {
    const char* name;
    std::string control;
    std::string key;
    std::vector<std::string> defaults;
    std::string lists;
};

// Default labels for the MEAN_TRUE_ERROR rows that give no COLUMNLABELS.
const std::vector<std::string> mte = {"MTENAME", "MTEVALUE"};

// The key column is moved to the front of each list; labels are uppercased and lose their quotes;
// commas separate values too; a GROUPNAME option longer than 12 characters is cut
// ("HeadsGroup1xyz", 14, gives "HeadsGroup1x") and fills the brackets; values past NCOL are
// ignored; a short row leaves items blank; lines in the rows, comments included, are read as rows;
// without NROW no rows are read.
const TableRow kTableRows[] = {
    {"column labels, key column first in the list",
     "BEGIN DATA TABLE\nNROW=2 NCOL=3 COLUMNLABELS\nobsvalue obsname \"statistic\"\n1.5 o1 0.1\n2.5,o2,0.2\nEND DATA\n",
     "OBSNAME",
     {},
     "[] OBSNAME=o1 OBSVALUE=1.5 STATISTIC=0.1\n[] OBSNAME=o2 OBSVALUE=2.5 STATISTIC=0.2\n"},
    {"GROUPNAME option, cut at 12",
     "BEGIN DATA TABLE\nnrow = 1 ncol = 2 columnlabels groupname = HeadsGroup1xyz\nOBSNAME VALUE\no1 3\nEND DATA\n",
     "OBSNAME",
     {},
     "[HeadsGroup1x] OBSNAME=o1 GROUPNAME=HeadsGroup1x VALUE=3\n"},
    {"GROUPNAME column",
     "BEGIN DATA TABLE\nNROW=2 NCOL=3 COLUMNLABELS\nOBSNAME GROUPNAME VALUE\no1 grpA 3\no2 '' 4\nEND DATA\n",
     "OBSNAME",
     {},
     "[grpA] OBSNAME=o1 GROUPNAME=grpA GROUPNAME=grpA VALUE=3\n[] OBSNAME=o2 GROUPNAME= VALUE=4\n"},
    {"default labels, key item star",
     "BEGIN MEAN_TRUE_ERROR TABLE\n# a comment before the options\nNROW=2 NCOL=2\na 1\n'b c' 2 extra\nEND MEAN_TRUE_ERROR\n",
     "*", mte, "[] MTENAME=a MTEVALUE=1\n[] MTENAME=b c MTEVALUE=2\n"},
    {"missing items are blank, comment lines are rows",
     "BEGIN DATA TABLE\nNROW=2 NCOL=3 COLUMNLABELS\nA B C\n# c\nx\nEND DATA\n",
     "*",
     {},
     "[] A=# B=c C=\n[] A=x B= C=\n"},
    {"no rows", "BEGIN DATA TABLE\nNCOL=1 COLUMNLABELS\nA\nEND DATA\n", "A", {}, ""},
};

class TableRows : public ReadBlock, public ::testing::WithParamInterface<TableRow> {};

TEST_P(TableRows, TableRows) {
    const TableRow& c = GetParam();
    SCOPED_TRACE(c.name);
    // The label is taken from the BEGIN line as in the KEYWORDS suites.
    const std::string label = c.control.substr(6, c.control.find_first_of(" \n", 6) - 6);
    const Outcome o = run(c.control, label, c.key, true, c.defaults);
    EXPECT_EQ(o.status, -1);
    EXPECT_EQ(o.lists, c.lists);
    EXPECT_EQ(o.listing, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, TableRows, ::testing::ValuesIn(kTableRows),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

struct TableErrorRow {
    const char* name;
    std::string control;
    std::string key;
    std::vector<std::string> defaults;
    std::string listing;
};

// Seven default labels, so a table with NCOL=3 does not match them.
const std::vector<std::string> seven = {"A1", "B22", "C333", "D", "E", "F", "G7"};
// The value in this message is shown uppercased, as "NROW=ABC".
const std::string not_integer = "\n *** ERROR: Not an integer: \"";

const std::string in_block = "\n in TABLE format, in block \"DATA\" -- STOP EXECUTION (UTL_READBLOCKTABLE)\n";

// Fewer rows than NROW means the END line is taken as a row and the file then ends; a row past
// NROW stands where the END line is expected; unmatched quotes in rows are each reported and then
// counted.
const TableErrorRow kTableErrors[] = {
    {"NCOL differs from the defaults", "BEGIN MEAN_TRUE_ERROR TABLE\nNROW=1 NCOL=3\na 1 2\nEND MEAN_TRUE_ERROR\n", "*",
     seven, fixture("readblock_messages.txt", "ncol_mismatch")},
    {"no defaults",
     "BEGIN DATA TABLE\nNROW=1 NCOL=1\nEND DATA\n",
     "*",
     {},
     "\n *** ERROR: COLUMNLABELS must be defined for DATA block type;\n (No default column order defined) -- "
     "STOP EXECUTION (UTL_READBLOCKTABLE)\n"},
    {"too few labels",
     "BEGIN DATA TABLE\nNROW=1 NCOL=3 COLUMNLABELS\n'only one'\nEND DATA\n",
     "*",
     {},
     fixture("readblock_messages.txt", "column_names")},
    {"no key column",
     "BEGIN DATA TABLE\nNROW=1 NCOL=2 COLUMNLABELS\nA B\nEND DATA\n",
     "obsname",
     {},
     fixture("readblock_messages.txt", "no_key_column")},
    {"group column and option",
     "BEGIN DATA TABLE\nNROW=1 NCOL=2 COLUMNLABELS GROUPNAME=g\nA groupname\nEND DATA\n",
     "A",
     {},
     fixture("readblock_messages.txt", "group_conflict")},
    {"NROW not an integer",
     "BEGIN DATA TABLE\nNROW=abc NCOL=1\nEND DATA\n",
     "*",
     {},
     not_integer + "NROW=ABC\"" + in_block},
    {"NCOL not an integer",
     "BEGIN DATA TABLE\nNROW=1 NCOL=2.5\nEND DATA\n",
     "*",
     {},
     not_integer + "NCOL=2.5\"" + in_block},
    {"DATAFILES empty",
     "BEGIN DATA TABLE\nNROW=1 NCOL=1 DATAFILES=\nEND DATA\n",
     "*",
     {},
     not_integer + "DATAFILES=\"" + in_block},
    {"labels line missing",
     "BEGIN DATA TABLE\nNROW=1 NCOL=1 COLUMNLABELS",
     "*",
     {},
     "\n *** ERROR: The line of column labels is missing" + in_block},
    {"fewer rows than NROW: END read as a row",
     "BEGIN DATA TABLE\nNROW=3 NCOL=2 COLUMNLABELS\nA B\nx 1\nEND DATA\n",
     "A",
     {},
     "\n *** ERROR (UTL_READBLOCK): End-of-file encountered when reading DATA block\n"},
    {"a row too many",
     "BEGIN DATA TABLE\nNROW=1 NCOL=2 COLUMNLABELS\nA B\nx 1\ny 2\nEND DATA\n",
     "A",
     {},
     "\n Error (UTL_READBLOCK) -- expected END DATA but found:\n Current line is: \n y 2\n"},
    {"unmatched quote in a row",
     "BEGIN DATA TABLE\nNROW=2 NCOL=2 COLUMNLABELS\nA B\n'x 1\n\"y 2\nEND DATA\n",
     "A",
     {},
     " *** ERROR: Unmatched quotes in line:\n 'x 1\n *** ERROR: Unmatched quotes in line:\n \"y 2\n"
     "\n      2 Errors found -- STOP EXECUTION (UTL_READBLOCKTABLE)\n"},
};

class TableErrors : public ReadBlock, public ::testing::WithParamInterface<TableErrorRow> {};

TEST_P(TableErrors, TableErrors) {
    const TableErrorRow& c = GetParam();
    SCOPED_TRACE(c.name);
    // The label is taken from the BEGIN line as in the KEYWORDS suites.
    const std::string label = c.control.substr(6, c.control.find_first_of(" \n", 6) - 6);
    const Outcome o = run(c.control, label, c.key, true, c.defaults);
    EXPECT_EQ(o.status, rt::EXIT_ERROR);
    EXPECT_EQ(o.listing, c.listing);
}

INSTANTIATE_TEST_SUITE_P(Cases, TableErrors, ::testing::ValuesIn(kTableErrors),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

// DATAFILES=2 means two lines after the labels name the files; SKIP=2 passes over the two header
// lines; the quoted name is 49 characters; NROW=3 stops after o3, so o4 is never read.
TEST_F(ReadBlock, TableRowsFromDataFiles) {
    const std::string long_name = std::string(45, 'd') + ".txt";
    write_file("first.txt", "header one\nheader two\no1 1\no2 2\n");
    write_file(long_name, "o3 3\no4 4\n");
    const Outcome o =
        run("BEGIN DATA TABLE\nNROW=3 NCOL=2 COLUMNLABELS DATAFILES=2\nOBSNAME VALUE\nfirst.txt SKIP=2\n'" + long_name +
                "'\nEND DATA\n",
            "DATA", "OBSNAME");
    EXPECT_EQ(o.status, -1);
    EXPECT_EQ(o.lists, "[] OBSNAME=o1 VALUE=1\n[] OBSNAME=o2 VALUE=2\n[] OBSNAME=o3 VALUE=3\n");
    EXPECT_EQ(o.nentries, 3);
    EXPECT_EQ(o.listing, "");
    // Both data files are closed once their rows are read.
    for (const std::string& name : {std::string("first.txt"), long_name}) {
        rt::FileInquiry inquiry;
        ASSERT_EQ(rt::inquire_file(name, inquiry), 0);
        EXPECT_FALSE(inquiry.opened) << name;
    }
}

struct DataFileErrorRow {
    const char* name;
    std::string control;
    std::string listing;
};

// Shared table header: two rows, to be taken from two data files.
const std::string head = "BEGIN DATA TABLE\nNROW=2 NCOL=2 COLUMNLABELS DATAFILES=2\nOBSNAME VALUE\n";

// rows.txt holds a single row, so naming it alone leaves the second data-file line unread, and
// SKIP=3 runs past its end.
const DataFileErrorRow kDataFileErrors[] = {
    {"missing file", head + "nofile.txt\n",
     "\n *** ERROR: Can't open file \"nofile.txt\"\n -- STOP EXECUTION (UTL_READBLOCKTABLE)\n"},
    {"skip past the end", head + "rows.txt SKIP=3\n",
     "\n *** ERROR: Data file \"rows.txt\" ends within the lines to skip" + in_block},
    // A skipped line longer than a unit reads does not end the file.
    {"skipped line past the longest record", head + "long.txt SKIP=2\n",
     library_testing::record_too_long_message(1, "long.txt", "UTL_READBLOCKTABLE")},
    {"bad skip count", head + "rows.txt SKIP=x\n", "\n *** ERROR: Not an integer: \"SKIP=X\"" + in_block},
    {"data-file line missing", head + "rows.txt\n", "\n *** ERROR: A line naming a data file is missing" + in_block},
    // NROW is reached in the first file: the second data-file line is left in the block.
    {"rows complete before the last file",
     "BEGIN DATA TABLE\nNROW=1 NCOL=2 COLUMNLABELS DATAFILES=2\nOBSNAME VALUE\nrows.txt\nrows.txt\nEND DATA\n",
     "\n Error (UTL_READBLOCK) -- expected END DATA but found:\n Current line is: \n rows.txt\n"},
};

class DataFileErrors : public ReadBlock, public ::testing::WithParamInterface<DataFileErrorRow> {};

TEST_P(DataFileErrors, DataFileErrors) {
    // The data files are rewritten for each case; the long.txt text is passed through the helper
    // with 1 before being written.
    write_file("rows.txt", "o1 1\n");
    write_file("long.txt", library_testing::with_line_past_the_longest_record("x\ny\no1 1\n", 1));
    const DataFileErrorRow& c = GetParam();
    SCOPED_TRACE(c.name);
    const Outcome o = run(c.control, "DATA", "OBSNAME");
    EXPECT_EQ(o.status, rt::EXIT_ERROR);
    EXPECT_EQ(o.listing, c.listing);
}

INSTANTIATE_TEST_SUITE_P(Cases, DataFileErrors, ::testing::ValuesIn(kDataFileErrors),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

// With VERBOSE 4 the reader echoes the table, comment lines included, compared with the stored
// text.
TEST_F(ReadBlock, VerboseEchoOfATable) {
    VERBOSE = 4;
    const Outcome o = run(
        "BEGIN data TABLE\n# a comment\nNROW=2 NCOL=2 COLUMNLABELS\nobsname v\na 1\nb 2\n# after the rows\nEND DATA\n",
        "data", "OBSNAME");
    EXPECT_EQ(o.status, -1);
    EXPECT_EQ(o.listing, fixture("readblock_messages.txt", "verbose_table"));
}

// ---- FILES form ----

TEST_F(ReadBlock, FilesBlocksReadTheSameBlockFromDataFiles) {
    write_file("part1.txt", "BEGIN OBS TABLE\nNROW=1 NCOL=2 COLUMNLABELS\nOBSNAME V\no1 1\nEND OBS\n");
    write_file("part2.txt", "BEGIN OTHER\nX=1\nEND OTHER\nBEGIN OBS FILES\n'part 3.txt'\nEND OBS\n");
    write_file("part 3.txt", "BEGIN obs\nOBSNAME=o2 V=2\nOBSNAME=o3\nEND obs\n");
    const Outcome o =
        run("BEGIN OBS FILES\n# data files\npart1.txt\n\npart2.txt extra words\nEND OBS\n", "OBS", "OBSNAME");
    EXPECT_EQ(o.status, -1);
    EXPECT_EQ(o.lists, "[] OBSNAME=o1 V=1\n[] OBSNAME=o2 V=2\n[] OBSNAME=o3\n");
    EXPECT_EQ(o.nentries, 3);
    EXPECT_EQ(o.listing, " NOTE: Input block named \"OTHER\" will be ignored.\n");
    // The data files stay open.
    for (const char* name : {"part1.txt", "part2.txt", "part 3.txt"}) {
        rt::FileInquiry inquiry;
        ASSERT_EQ(rt::inquire_file(name, inquiry), 0);
        EXPECT_TRUE(inquiry.opened) << name;
    }
}

struct FilesErrorRow {
    const char* name;
    std::string control;
    std::string listing;
};

// Shared ending of the message given when a named file is already open.
const std::string already_open = "File is already open -- STOP EXECUTION (UTL_READBLOCKFILES)\n";

// A file named twice is still open from its first reading; self.txt names itself while being read;
// reaching the end of the control file reports a file name as shown; an END line for another label
// stops at once.
const FilesErrorRow kFilesErrors[] = {
    {"named twice", "BEGIN OBS FILES\ndata.txt\ndata.txt\nEND OBS\n",
     "\n *** Error opening file \"data.txt\" \n " + already_open},
    {"names itself", "BEGIN OBS FILES\nself.txt\nEND OBS\n",
     "\n *** Error opening file \"self.txt\" \n " + already_open},
    {"missing file", "BEGIN OBS FILES\nnone.txt\nEND OBS\n",
     "\n *** ERROR: File \"none.txt\" does not exist\n -- STOP EXECUTION (UTL_READBLOCKFILES)\n"},
    {"end of the control file", "BEGIN OBS FILES\n",
     "\n *** ERROR: File \"\" does not exist\n -- STOP EXECUTION (UTL_READBLOCKFILES)\n"},
    {"END of another block", "BEGIN OBS FILES\nEND OTHER\n",
     "\n *** Error reading \"OBS\" block.  BLOCKLABEL on END line does\n not match BLOCKLABEL on BEGIN line.  "
     "Last line read was:\n END OTHER\n -- STOP EXECUTION (UTL_READBLOCKFILES)\n"},
};

class FilesErrors : public ReadBlock, public ::testing::WithParamInterface<FilesErrorRow> {};

TEST_P(FilesErrors, FilesErrors) {
    // data.txt holds a KEYWORDS block, self.txt a FILES block naming itself.
    write_file("data.txt", "BEGIN OBS\nOBSNAME=a\nEND OBS\n");
    write_file("self.txt", "BEGIN OBS FILES\nself.txt\nEND OBS\n");
    const FilesErrorRow& c = GetParam();
    SCOPED_TRACE(c.name);
    const Outcome o = run(c.control, "OBS", "OBSNAME");
    EXPECT_EQ(o.status, rt::EXIT_ERROR);
    EXPECT_EQ(o.listing, c.listing);
}

INSTANTIATE_TEST_SUITE_P(Cases, FilesErrors, ::testing::ValuesIn(kFilesErrors),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

// ---- lines that reach column 2000 ----

// `text` blank-padded to column 2000, then `tail`.
std::string past_2000(const std::string& text, const std::string& tail) {
    return text + std::string(2000 - text.size(), ' ') + tail;
}

// `text` blank-padded to column 1999, then `tail` from column 2000 on.
std::string from_2000(const std::string& text, const std::string& tail) {
    return text + std::string(1999 - text.size(), ' ') + tail;
}

// The message of a line of `file` that would lose text: the word parser keeps column 2000,
// so a line carries at most 1999 characters.
std::string long_line(int line, const std::string& file, const std::string& routine) {
    return library_testing::long_line_message(line, file, routine);
}

// The message of a line of `file` longer than any record a unit reads.
std::string too_long(int line, const std::string& file, const std::string& routine) {
    return library_testing::record_too_long_message(line, file, routine);
}

// One character longer than the longest record a unit reads.
const std::string past_longest = std::string(rt::MAX_RECORD_LENGTH + 1, 'x');

struct LongLineRow {
    const char* name;
    std::string control;
    std::string label;
    std::string key;
    std::string lists;    // what is read (up to the stop)
    std::string listing;  // the message of the stop; empty when the block reads
};

// table_head has no final newline, so each case appends the labels line, or lengthens the options
// line.
const std::string table_head = "BEGIN DATA TABLE\nNROW=1 NCOL=2 COLUMNLABELS";
// Two rows from one data file, named on the line that follows.
const std::string data_files = "BEGIN DATA TABLE\nNROW=2 NCOL=2 COLUMNLABELS DATAFILES=1\nA B\n";
// With "A=" in front, 1997 x's make a line of exactly 1999 characters.
const std::string x1997 = std::string(1997, 'x');

// "keyword ending in column 2000" adds 1992 blanks to the 8 characters of NSETS=22, ending exactly
// in column 2000; a CR ending a line is not counted as text.
const LongLineRow kLongLines[] = {
    // Text past column 2000 stops the read, whatever the line: a keyword, BEGIN or END line, a
    // line blank in its first 2000 characters, the options, labels and rows of a table, the
    // lines naming data files, and the lines of the data files.
    {"keyword past the cut", "BEGIN TVC\nNSETS=5\n" + past_2000("A=1", "NSETS=2") + "\nEND TVC\n", "TVC", "*",
     "[] NSETS=5\n", long_line(3, "control.txt", "UTL_NEXTLINE")},
    {"blank up to the cut", "BEGIN TVC\n" + past_2000("", "NSETS=2") + "\nEND TVC\n", "TVC", "*", "",
     long_line(2, "control.txt", "UTL_NEXTLINE")},
    {"BEGIN line", "# first\n" + past_2000("BEGIN TVC", "KEYWORDS") + "\nEND TVC\n", "TVC", "*", "",
     long_line(2, "control.txt", "UTL_NEXTLINE")},
    {"END line", "BEGIN TVC\nA=1\n" + past_2000("END TVC", "x") + "\n", "TVC", "*", "[] A=1\n",
     long_line(3, "control.txt", "UTL_NEXTLINE")},
    {"table options", "BEGIN DATA TABLE\n" + past_2000("NROW=1 NCOL=2", "COLUMNLABELS") + "\nA B\nx 1\nEND DATA\n",
     "DATA", "A", "", long_line(2, "control.txt", "UTL_NEXTLINE")},
    {"column labels", table_head + "\n" + past_2000("A", "B") + "\nx 1\nEND DATA\n", "DATA", "A", "",
     long_line(3, "control.txt", "UTL_READBLOCKTABLE")},
    {"table row", table_head + "\nA B\n" + past_2000("x", "1") + "\nEND DATA\n", "DATA", "A", "",
     long_line(4, "control.txt", "UTL_READTABLEROW")},
    {"data-file line", data_files + past_2000("rows.txt", "SKIP=1") + "\nEND DATA\n", "DATA", "A", "",
     long_line(4, "control.txt", "UTL_READBLOCKTABLE")},
    {"row of a data file", data_files + "long_row.txt\nEND DATA\n", "DATA", "A", "[] A=o1 B=1\n",
     long_line(2, "long_row.txt", "UTL_READTABLEROW")},
    {"line of a FILES data file", "BEGIN DATA FILES\nlong_block.txt\nEND DATA\n", "DATA", "A", "[] A=1\n",
     long_line(3, "long_block.txt", "UTL_NEXTLINE")},
    // Blanks and tabs past column 2000 are cut as before; so is a comment line, whatever it holds.
    {"blanks past the cut", "BEGIN TVC\n" + past_2000("NSETS=5", "  \t  ") + "\nEND TVC\n", "TVC", "*", "[] NSETS=5\n",
     ""},
    {"blank table row", table_head + "\nA B\n" + past_2000("x 1", "\t ") + "\nEND DATA\n", "DATA", "A", "[] A=x B=1\n",
     ""},
    {"comment", "BEGIN TVC\n" + past_2000("# a comment", "NSETS=2") + "\nNSETS=5\nEND TVC\n", "TVC", "*",
     "[] NSETS=5\n", ""},
    // Column 2000 is the word parser's: a line of 2000 characters would lose its last one
    // without a word (NSETS=22 read as NSETS=2), in every reader; a comment passes whole.
    {"line of 2000 characters", "BEGIN TVC\nA=" + std::string(1998, 'x') + "\nEND TVC\n", "TVC", "*", "",
     long_line(2, "control.txt", "UTL_NEXTLINE")},
    {"keyword ending in column 2000", "BEGIN TVC\nNSETS=5\n" + std::string(1992, ' ') + "NSETS=22\nEND TVC\n", "TVC",
     "*", "[] NSETS=5\n", long_line(3, "control.txt", "UTL_NEXTLINE")},
    {"word in column 2000", "BEGIN TVC\nNSETS=5\n" + from_2000("A=1", "2") + "\nEND TVC\n", "TVC", "*", "[] NSETS=5\n",
     long_line(3, "control.txt", "UTL_NEXTLINE")},
    {"column labels ending in column 2000", table_head + "\n" + from_2000("A", "B") + "\nx 1\nEND DATA\n", "DATA", "A",
     "", long_line(3, "control.txt", "UTL_READBLOCKTABLE")},
    {"table row ending in column 2000", table_head + "\nA B\n" + from_2000("x", "1") + "\nEND DATA\n", "DATA", "A", "",
     long_line(4, "control.txt", "UTL_READTABLEROW")},
    {"data-file line ending in column 2000", data_files + from_2000("rows.txt", "S") + "\nEND DATA\n", "DATA", "A", "",
     long_line(4, "control.txt", "UTL_READBLOCKTABLE")},
    {"comment of 2000 characters", "BEGIN TVC\n# " + std::string(1998, 'c') + "\nNSETS=5\nEND TVC\n", "TVC", "*",
     "[] NSETS=5\n", ""},
    // 1999 characters of data are read whole, also when a CR, a tab or blanks follow them.
    {"line of 1999 characters", "BEGIN TVC\nA=" + x1997 + "\nEND TVC\n", "TVC", "*", "[] A=" + x1997 + "\n", ""},
    {"1999 characters and a CR", "BEGIN TVC\r\nA=" + x1997 + "\r\nEND TVC\r\n", "TVC", "*", "[] A=" + x1997 + "\n", ""},
    {"1999 characters and a tab", "BEGIN TVC\nA=" + x1997 + "\t\nEND TVC\n", "TVC", "*", "[] A=" + x1997 + "\n", ""},
    {"1999 characters and blanks", "BEGIN TVC\nA=" + x1997 + "   \nEND TVC\n", "TVC", "*", "[] A=" + x1997 + "\n", ""},
    {"table row of 1999 characters", table_head + "\nA B\nx " + x1997 + "\t\nEND DATA\n", "DATA", "A",
     "[] A=x B=" + x1997 + "\n", ""},
    // Past the longest record a unit reads, a comment line is passed over whole, before the
    // block and in it; any other line stops the read naming it, not as the end of the file.
    {"comment past the longest record before the block", "#" + past_longest + "\nBEGIN TVC\nNSETS=5\nEND TVC\n", "TVC",
     "*", "[] NSETS=5\n", ""},
    {"comment past the longest record in the block", "BEGIN TVC\n#" + past_longest + "\nNSETS=5\nEND TVC\n", "TVC", "*",
     "[] NSETS=5\n", ""},
    {"line past the longest record", "BEGIN TVC\nNSETS=5\n" + past_longest + "\nEND TVC\n", "TVC", "*", "[] NSETS=5\n",
     too_long(3, "control.txt", "UTL_NEXTLINE")},
    {"table row past the longest record", table_head + "\nA B\n" + past_longest + "\nEND DATA\n", "DATA", "A", "",
     too_long(4, "control.txt", "UTL_READTABLEROW")},
};

class LongLines : public ReadBlock, public ::testing::WithParamInterface<LongLineRow> {};

TEST_P(LongLines, StopWhenTheCutLosesText) {
    // rows.txt holds two good rows; long_row.txt has text past column 2000 in its second row;
    // long_block.txt has text past column 2000 in its second keyword line, so the entries before
    // it are read first.
    write_file("rows.txt", "o1 1\no2 2\n");
    write_file("long_row.txt", "o1 1\n" + past_2000("o2", "2") + "\n");
    write_file("long_block.txt", "BEGIN DATA\nA=1\n" + past_2000("A=2", "B=3") + "\nEND DATA\n");
    const LongLineRow& c = GetParam();
    SCOPED_TRACE(c.name);
    expect_outcome(run(c.control, c.label, c.key), c.lists, c.listing);
}

INSTANTIATE_TEST_SUITE_P(Cases, LongLines, ::testing::ValuesIn(kLongLines),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

// Without a listing unit the message goes to the screen.
TEST_F(ReadBlock, LongLineWithoutAListingStopsOnTheScreen) {
    open_input("# first\n" + past_2000("x", "y") + "\n");
    // UTL_NEXTLINE is called here without a listing unit, so the message of the stop can only go
    // to the screen.
    EXPECT_EQ(stop_status([] { (void)UTL_NEXTLINE(kInput); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, long_line(2, "control.txt", "UTL_NEXTLINE"));
    EXPECT_EQ(listing(), "");
}

// ---- bad input ----

TEST_F(ReadBlock, BadInputStopsWithoutCrashing) {
    // A truncated control file.
    Outcome o = run("BEGIN OPTIONS\nVERB", "OPTIONS", "*");
    EXPECT_EQ(o.status, rt::EXIT_ERROR);
    o = run("BEGIN DATA TABLE\nNROW=5 NCOL=2 COLUMNLABELS\nA B\nx 1\ny", "DATA", "A");
    EXPECT_EQ(o.status, rt::EXIT_ERROR);
    EXPECT_EQ(o.lists, "[] A=x B=1\n[] A=y B=\n");
    o = run("BEGIN OBS FILES\nBEG", "OBS", "*");
    EXPECT_EQ(o.status, rt::EXIT_ERROR);

    // A line of 5000 characters blank past column 1999 is cut there (the last column is the
    // word parser's); with more than blanks there it stops (LongLines above).
    o = run("BEGIN OPTIONS\nA=" + std::string(1997, 'x') + std::string(3000, ' ') + "\nEND OPTIONS\n", "OPTIONS", "*");
    EXPECT_EQ(o.status, -1);
    EXPECT_EQ(o.lists, "[] A=" + std::string(1997, 'x') + "\n");

    // A binary file, as a control file and as the body of a block.
    std::string binary;
    // A fixed seed and multiplier make the same 20000 bytes on every run; each byte is taken from
    // bits 16 to 23 of the state.
    std::uint32_t x = 12345;
    for (int i = 0; i < 20000; ++i) {
        x = x * 1103515245u + 12345u;
        binary += static_cast<char>((x >> 16) & 0xFF);
    }
    // Read as the control file, the bytes stop the read whether the block is required or optional.
    for (bool required : {false, true}) {
        o = run(binary, "OPTIONS", "*", required);
        EXPECT_EQ(o.status, rt::EXIT_ERROR);
    }
    // As the body of each block form, the test only requires that the read either returns or stops
    // with EXIT_ERROR; the two default labels give the TABLE form a column order.
    for (const char* form : {"", " TABLE", " FILES"}) {
        o = run(std::string("BEGIN OPTIONS") + form + "\n" + binary + "\nEND OPTIONS\n", "OPTIONS", "*", true,
                {"A", "B"});
        EXPECT_TRUE(o.status == -1 || o.status == rt::EXIT_ERROR) << form;
    }
}

}  // namespace readblock_test
