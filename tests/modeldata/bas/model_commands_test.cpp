/*
 * Tests the BASIC module's readers for the MATRIX_FILES and MODEL_COMMAND_LINES blocks, its choice
 * of a command line for a request, its running of that command through the shell, its rounding of
 * values through their written text, and its release of what the readers built. Each test sets up
 * input text and files, calls one module routine, then checks the shared global BAS state, the
 * listing text, the captured screen text and the message buffer. Routines that end the run are
 * called inside stop_status, and the tests expect rt::EXIT_ERROR from it. Each parameterized suite
 * uses its case names as test names, and PrintTo prints only that name.
 */
#include "modeldata/bas/model_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "matrices/matrix_io_testing.h"
#include "modeldata/bas/options.h"
#include "utilities/filters.h"
#include "utilities/messages.h"
#include "utilities/readblock.h"

namespace model_commands_test {

using matrix_io_testing::kInput;
using matrix_io_testing::kListing;
using matrix_io_testing::write_file;

// Returns the expected listing for one section of the listing file in the test data directory. The
// sections are read once, on the first call, through the function-local static. at() throws for an
// unknown section, so a misspelled section name fails the test instead of comparing against empty
// text.
const std::string& golden(const std::string& section) {
    static const auto sections =
        library_testing::read_sections(std::string(SUITE_TEST_DATA) + "/modeldata/bas/model_commands_listing.txt");
    return sections.at(section);
}

// A named 2 x 2, an unnamed 2 x 2 (diagonal) and a named 3 x 3 (diagonal) matrix.
constexpr const char* kNamedMatrix = "COMPLETEMATRIX V1\n2 2\n4.0 1.0\n1.0 9.0\n";
constexpr const char* kUnnamedMatrix = "COMPRESSEDMATRIX\n2 2 2\n1 0.25\n4 2.5e-3\n";
constexpr const char* kThirdMatrix = "COMPRESSEDMATRIX W3\n3 3 3\n1 0.3333333333333333333\n5 2.0\n9 -7.5e-12\n";

// Builds count one-by-one complete matrices named M<first> to M<first+count-1>, each holding k.5.
// For example, matrices(3, 2) gives M3 holding 3.5 and M4 holding 4.5. The names never repeat
// across the files, so the order of reading can be checked from the names alone.
std::string matrices(int first, int count) {
    std::string text;
    for (int k = first; k < first + count; ++k)
        text += "COMPLETEMATRIX M" + std::to_string(k) + "\n1 1\n" + std::to_string(k) + ".5\n";
    return text;
}

// Adds two helpers over the global BAS state to the matrix I/O fixture: one lists the names of the
// matrices read, and one stores command lines without parsing a block.
class BasModuleTest : public matrix_io_testing::MatrixIoTest {
protected:
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        // Names are trimmed, so an unnamed matrix shows up as an empty string.
        for (const CDMATRIX& a : BAS.BAS_COVMATS) out.emplace_back(a.NAME.trimmed());
        return out;
    }

    // Command lines set directly: {command, purpose, id}.
    static void set_commands(const std::vector<std::vector<std::string>>& lines) {
        // Replaces the whole command list so that the selection and run tests do not depend on the
        // block reader. NCOMMANDS is kept equal to the sizes of the three vectors.
        BAS_COMMAND_LINES& c = BAS.BAS_COMMANDS;
        c.NCOMMANDS = static_cast<int>(lines.size());
        c.COMMAND.clear();
        c.PURPOSE.clear();
        c.COMMANDID.clear();
        for (const auto& l : lines) {
            // Each field is stored as fixed-length text of the module's length for that field.
            // Every inner vector must therefore hold at least three entries: command, purpose and
            // ID.
            c.COMMAND.emplace_back(BAS_COMMAND_LENGTH, l[0]);
            c.PURPOSE.emplace_back(BAS_PURPOSE_LENGTH, l[1]);
            c.COMMANDID.emplace_back(BAS_COMMANDID_LENGTH, l[2]);
        }
    }
};

// ---- MATRIX_FILES ----

struct MatrixFilesCase {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;  // written before the call
    std::string block;
    // The number of matrices asked of the reader. Zero means the block is not read at all, and the
    // check on the next input line depends on that.
    int ncovmat;
    int verbose;
    std::vector<std::string> read;  // names of the matrices read
    // The expected listing text, or a section of the listing file for the verbose cases.
    std::string listing;
};
void PrintTo(const MatrixFilesCase& c, std::ostream* os) { *os << c.name; }

class MatrixFilesBlock : public BasModuleTest, public ::testing::WithParamInterface<MatrixFilesCase> {};

TEST_P(MatrixFilesBlock, ReadsTheMatricesInOrder) {
    const MatrixFilesCase& c = GetParam();
    for (const auto& [file, content] : c.files) write_file(file, content);
    // The trailing BEGIN NEXT line shows where the reader leaves the input: right after END
    // MATRIX_FILES, and not beyond it.
    open_input(c.block + "BEGIN NEXT\n");
    VERBOSE = c.verbose;

    // Reads up to c.ncovmat matrices into BAS.BAS_COVMATS from the files named in the block,
    // taking the files in block order.
    BAS_INI_MATRIXFILES(kInput, kListing, c.ncovmat);

    EXPECT_EQ(names(), c.read);
    EXPECT_EQ(listing(), c.listing);
    EXPECT_EQ(screen, "");
    EXPECT_TRUE(MSGBUFFER.is_blank());
    // The matrix unit is closed again and the input is left after the block (or untouched).
    EXPECT_FALSE(rt::unit_is_open(7));
    // With a count of zero the block is not consumed, so the next line read is still its BEGIN
    // line.
    EXPECT_EQ(UTL_NEXTLINE(kInput).trimmed(), c.ncovmat > 0 ? "BEGIN NEXT" : "BEGIN MATRIX_FILES");
}

// The cases cover several points. With a count of zero, a missing file is never opened. Four
// matrices asked of 2 + 3 available stops the read inside b.txt. An entry without NMATRICES counts
// as one matrix. An empty file with NMATRICES=0 is opened but yields nothing. A quoted file name
// is accepted. The table form reads the same entries from labeled columns. At verbose 3 and 4 the
// matrices are echoed as in the listing file.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatrixFilesBlock,
    ::testing::Values(
        MatrixFilesCase{
            "none_expected", {}, "BEGIN MATRIX_FILES\n MATRIXFILE=absent.txt\nEND MATRIX_FILES\n", 0, 3, {}, ""},
        MatrixFilesCase{"two_files_two_and_three_matrices",
                        {{"a.txt", matrices(1, 2)}, {"b.txt", matrices(3, 3)}},
                        "BEGIN MATRIX_FILES\n MATRIXFILE=a.txt NMATRICES=2\n MATRIXFILE=b.txt NMATRICES=3\n"
                        "END MATRIX_FILES\n",
                        4,
                        3,
                        {"M1", "M2", "M3", "M4"},
                        "\n MATRICES\n"},
        MatrixFilesCase{"entry_without_matrices_is_opened",
                        {{"a.txt", matrices(1, 1)}, {"empty.txt", ""}, {"b.txt", matrices(2, 1)}},
                        "BEGIN MATRIX_FILES KEYWORDS\n MATRIXFILE=a.txt\n MATRIXFILE=empty.txt NMATRICES=0\n"
                        " MATRIXFILE='b.txt'\nEND MATRIX_FILES\n",
                        2,
                        3,
                        {"M1", "M2"},
                        "\n MATRICES\n"},
        MatrixFilesCase{"table_form",
                        {{"a.txt", matrices(1, 2)}},
                        "BEGIN MATRIX_FILES TABLE\n NROW=1 NCOL=2 COLUMNLABELS\n MATRIXFILE NMATRICES\n a.txt 2\n"
                        "END MATRIX_FILES\n",
                        2,
                        3,
                        {"M1", "M2"},
                        "\n MATRICES\n"},
        MatrixFilesCase{"unnamed_matrix_at_verbose_3",
                        {{"v.txt", std::string(kNamedMatrix) + kUnnamedMatrix}},
                        "BEGIN MATRIX_FILES\n MATRIXFILE=v.txt NMATRICES=2\nEND MATRIX_FILES\n",
                        2,
                        3,
                        {"V1", ""},
                        golden("unnamed_v3")},
        MatrixFilesCase{"every_matrix_at_verbose_4",
                        {{"v.txt", std::string(kNamedMatrix) + kUnnamedMatrix}, {"w.txt", kThirdMatrix}},
                        "BEGIN MATRIX_FILES\n MATRIXFILE=v.txt NMATRICES=2\n MATRIXFILE=w.txt\nEND MATRIX_FILES\n",
                        3,
                        4,
                        {"V1", "", "W3"},
                        golden("all_v4")}),
    [](const auto& info) { return info.param.name; });

// A negative count skips the block entirely. The two matrices already present stay, the absent
// file is never opened and nothing is listed.
TEST_F(BasModuleTest, NegativeMatrixCountLeavesTheMatricesAlone) {
    BAS.BAS_COVMATS.resize(2);
    open_input("BEGIN MATRIX_FILES\n MATRIXFILE=absent.txt\nEND MATRIX_FILES\n");
    BAS_INI_MATRIXFILES(kInput, kListing, -1);
    EXPECT_EQ(BAS.BAS_COVMATS.size(), 2u);
    EXPECT_EQ(listing(), "");
}

struct MatrixFilesFailure {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string block;
    int ncovmat;
    // Expected both at the very end of the listing and as the whole of the screen output.
    std::string message;  // in the listing and again on the screen
};
void PrintTo(const MatrixFilesFailure& c, std::ostream* os) { *os << c.name; }

class MatrixFilesStop : public BasModuleTest, public ::testing::WithParamInterface<MatrixFilesFailure> {};

TEST_P(MatrixFilesStop, ReportsAndStops) {
    const MatrixFilesFailure& c = GetParam();
    for (const auto& [file, content] : c.files) write_file(file, content);
    open_input(c.block);

    EXPECT_EQ(stop_status([&] { BAS_INI_MATRIXFILES(kInput, kListing, c.ncovmat); }), rt::EXIT_ERROR);

    const std::string l = listing();
    // Asserted first because substr with a start past the end of the listing would throw, since
    // the unsigned subtraction wraps around.
    ASSERT_GE(l.size(), c.message.size());
    EXPECT_EQ(l.substr(l.size() - c.message.size()), c.message);
    EXPECT_EQ(screen, c.message);
}

// The counts are printed right-aligned in four characters, so 2'000'000'000 shows as ****. A count
// of one reads "1 matrix ... is" and two or more read "matrices are". An entry is opened even when
// earlier entries already supply enough matrices, so every listed file must exist. An empty block
// is its own error.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatrixFilesStop,
    ::testing::Values(
        MatrixFilesFailure{"one_matrix_of_three",
                           {{"a.txt", matrices(1, 1)}},
                           "BEGIN MATRIX_FILES\n MATRIXFILE=a.txt\nEND MATRIX_FILES\n",
                           3,
                           " Error: Expected to read    3 variance-covariance matrices but only 1 matrix \n"
                           "   is specified in the MATRIX_FILES input block\n"},
        MatrixFilesFailure{"two_matrices_of_five",
                           {{"a.txt", matrices(1, 1)}, {"b.txt", matrices(2, 1)}},
                           "BEGIN MATRIX_FILES\n MATRIXFILE=a.txt\n MATRIXFILE=b.txt\nEND MATRIX_FILES\n",
                           5,
                           " Error: Expected to read    5 variance-covariance matrices but only    2 \n"
                           "   matrices are specified in the MATRIX_FILES input block\n"},
        // The count asked for takes no room before the matrices are there.
        MatrixFilesFailure{"one_matrix_of_two_thousand_million",
                           {{"a.txt", matrices(1, 1)}},
                           "BEGIN MATRIX_FILES\n MATRIXFILE=a.txt\nEND MATRIX_FILES\n",
                           2'000'000'000,
                           " Error: Expected to read **** variance-covariance matrices but only 1 matrix \n"
                           "   is specified in the MATRIX_FILES input block\n"},
        MatrixFilesFailure{"missing_file",
                           {},
                           "BEGIN MATRIX_FILES\n MATRIXFILE='no such.txt'\nEND MATRIX_FILES\n",
                           1,
                           " Error opening file: \"no such.txt\"\n"},
        MatrixFilesFailure{"unneeded_later_entry_must_exist",
                           {{"a.txt", matrices(1, 2)}},
                           "BEGIN MATRIX_FILES\n MATRIXFILE=a.txt NMATRICES=2\n MATRIXFILE=later.txt\n"
                           "END MATRIX_FILES\n",
                           2,
                           " Error opening file: \"later.txt\"\n"},
        MatrixFilesFailure{"no_entries",
                           {},
                           "BEGIN MATRIX_FILES\nEND MATRIX_FILES\n",
                           1,
                           " No matrix files found in MATRIX_FILES input block\n"}),
    [](const auto& info) { return info.param.name; });

// No unit of 7..1000 is free: a message instead of a read on unit -1.
TEST_F(BasModuleTest, NoFreeUnitForTheMatrixFilesStops) {
    // Every free unit from 7 to 1000 is taken by a scratch file, so that the reader finds no unit
    // to read with. Units already open, such as those of the fixture, are skipped and stay as they
    // are.
    write_file("a.txt", matrices(1, 1));
    open_input("BEGIN MATRIX_FILES\n MATRIXFILE=a.txt\nEND MATRIX_FILES\n");
    for (int u = 7; u <= 1000; ++u) {
        if (rt::unit_is_open(u)) continue;
        rt::OpenSpec spec;
        spec.status = rt::OpenStatus::Scratch;
        // Asserted so that a failed open cannot leave a unit free, which would let the read go
        // ahead.
        ASSERT_EQ(rt::open(u, spec), 0);
    }
    EXPECT_EQ(stop_status([&] { BAS_INI_MATRIXFILES(kInput, kListing, 1); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, " No unit number is free to read matrix files (BAS_INI_MATRIXFILES)\n");
    // The message appears on the screen and is also written somewhere in the listing.
    EXPECT_NE(listing().find(screen), std::string::npos);
}

// ---- MODEL_COMMAND_LINES ----

constexpr const char* kEchoHeading =
    "\n\n ECHO MODEL COMMAND LINES:\n\n Command ID    Purpose       Command Line\n ------------  ------------  "
    "--------------------------------------------------\n";

TEST_F(BasModuleTest, CommandLinesAreStoredAndEchoedAsWritten) {
    // An interface file name is set so that the forward&der line does not stop the read. The test
    // with FORWARD&DER and no such file shows that it would.
    BAS_DIFILE = "di.txt";
    open_input(
        "BEGIN MODEL_COMMAND_LINES KEYWORDS\n"
        "  COMMAND='model.sh in.txt > out.txt'  COMMANDID=run\n"
        "  COMMAND=deriv.sh PURPOSE=Derivatives COMMANDID=deriv\n"
        "  COMMAND=\"both.sh 'quoted arg'\" PURPOSE=forward&der\n"
        "END MODEL_COMMAND_LINES\nBEGIN NEXT\n");

    // Reads the block and stores the commands. Each command is padded to BAS_COMMAND_LENGTH. A
    // missing PURPOSE becomes FORWARD and a missing COMMANDID stays blank. An accepted purpose
    // keeps its case as written. Each line is echoed under the heading, with the ID and the
    // purpose in 14-character columns.
    BAS_INI_MODELEXEC(kInput, kListing);

    const BAS_COMMAND_LINES& c = BAS.BAS_COMMANDS;
    ASSERT_EQ(c.NCOMMANDS, 3);
    EXPECT_EQ(c.COMMAND[0].trimmed(), "model.sh in.txt > out.txt");
    EXPECT_EQ(c.COMMAND[2].trimmed(), "both.sh 'quoted arg'");
    EXPECT_EQ(c.COMMAND[0].size(), BAS_COMMAND_LENGTH);
    EXPECT_EQ(c.PURPOSE[0], "FORWARD");
    EXPECT_EQ(c.PURPOSE[1], "Derivatives");
    EXPECT_EQ(c.PURPOSE[2], "forward&der");
    EXPECT_EQ(c.COMMANDID[2], "");
    EXPECT_EQ(listing(), std::string(kEchoHeading) +
                             " run           FORWARD       model.sh in.txt > out.txt\n"
                             " deriv         Derivatives   deriv.sh\n"
                             "               forward&der   both.sh 'quoted arg'\n");
    EXPECT_EQ(UTL_NEXTLINE(kInput).trimmed(), "BEGIN NEXT");
    EXPECT_EQ(screen, "");
}

// Without COLUMNLABELS, the table's three columns are taken as command, purpose and ID, in that
// order.
TEST_F(BasModuleTest, CommandLinesInTableFormTakeTheDefaultColumns) {
    open_input(
        "BEGIN MODEL_COMMAND_LINES TABLE\n NROW=2 NCOL=3\n 'run.sh a' forward one\n 'd.sh' DERIVATIVES two\n"
        "END MODEL_COMMAND_LINES\n");
    VERBOSE = 0;  // the echo is written whatever the level
    BAS_INI_MODELEXEC(kInput, kListing);
    EXPECT_EQ(listing(), std::string(kEchoHeading) +
                             " one           forward       run.sh a\n"
                             " two           DERIVATIVES   d.sh\n");
}

// Purposes are checked after the whole echo. Each invalid one gets its own error in the listing,
// then the run stops once. Unlike the MATRIX_FILES errors, nothing goes to the screen.
TEST_F(BasModuleTest, EveryInvalidPurposeIsReportedBeforeOneStop) {
    open_input(
        "BEGIN MODEL_COMMAND_LINES\n COMMAND=a PURPOSE=Forward&Sens COMMANDID=first\n COMMAND=b\n"
        " COMMAND=c PURPOSE=run COMMANDID='the third'\nEND MODEL_COMMAND_LINES\n");
    EXPECT_EQ(stop_status([&] { BAS_INI_MODELEXEC(kInput, kListing); }), rt::EXIT_ERROR);
    EXPECT_EQ(listing(),
              std::string(kEchoHeading) +
                  " first         Forward&Sens  a\n"
                  "               FORWARD       b\n"
                  " the third     run           c\n"
                  "\n ERROR: Command purpose \"Forward&Sens\" for Command ID \"first\"\n"
                  " is invalid.  Purpose must be FORWARD, DERIVATIVES, or FORWARD&DER (BAS_INI_MODELEXEC)\n"
                  "\n ERROR: Command purpose \"run\" for Command ID \"the third\"\n"
                  " is invalid.  Purpose must be FORWARD, DERIVATIVES, or FORWARD&DER (BAS_INI_MODELEXEC)\n");
    EXPECT_EQ(screen, "");
}

// A FORWARD&DER line with no interface file stops the run as soon as it is checked, so the invalid
// purpose on the later line is never reported.
TEST_F(BasModuleTest, ForwardAndDerivativesWithoutInterfaceFileStopsAtOnce) {
    open_input(
        "BEGIN MODEL_COMMAND_LINES\n COMMAND=a PURPOSE=FORWARD&DER COMMANDID=both\n COMMAND=b PURPOSE=bad\n"
        "END MODEL_COMMAND_LINES\n");
    EXPECT_EQ(stop_status([&] { BAS_INI_MODELEXEC(kInput, kListing); }), rt::EXIT_ERROR);
    // The later invalid line is not reached.
    EXPECT_EQ(listing(), std::string(kEchoHeading) +
                             " both          FORWARD&DER   a\n"
                             "               bad           b\n"
                             "\n ERROR: Command purpose FORWARD&DER is specified, but no Derivatives Interface\n"
                             " file has been defined.\n");
}

// ---- selection ----

struct SelectCase {
    std::string name;
    std::vector<std::vector<std::string>> lines;
    std::string request;
    // The 1-based index of the chosen line.
    int icmd;             // 0: the run stops
    std::string command;  // the selected command, or the error line in the listing
};
void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.name; }

class ExeSelect : public BasModuleTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(ExeSelect, PicksTheFirstLineForTheRequest) {
    const SelectCase& c = GetParam();
    set_commands(c.lines);
    // The starting values -5 and "old" show that the routine writes both outputs on success. On a
    // stop the command text is left blank.
    int icmd = -5;
    rt::FixedText cmd(BAS_COMMAND_LENGTH, "old");
    if (c.icmd > 0) {
        BAS_EXE_SELECT(kListing, c.request, icmd, &cmd);
        EXPECT_EQ(icmd, c.icmd);
        EXPECT_EQ(cmd.trimmed(), c.command);
        EXPECT_EQ(listing(), "");
        int again = 0;
        // The command text is optional, and the index is found the same way without it.
        BAS_EXE_SELECT(kListing, c.request, again);  // without the command text
        EXPECT_EQ(again, c.icmd);
    } else {
        EXPECT_EQ(stop_status([&] { BAS_EXE_SELECT(kListing, c.request, icmd, &cmd); }), rt::EXIT_ERROR);
        EXPECT_TRUE(cmd.is_blank());
        EXPECT_EQ(listing(), c.command);
    }
    EXPECT_EQ(screen, "");
}

// The purposes come in mixed case, and FORWARD lines appear both before and after other purposes,
// to test the matching and the first-match rule.
const std::vector<std::vector<std::string>> kMixedLines = {{"d.sh", "DERIVATIVES", "d"},
                                                           {"f1.sh", "Forward", "f1"},
                                                           {"fd.sh", "forward&der", "fd"},
                                                           {"f2.sh", "FORWARD", "f2"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, ExeSelect,
    ::testing::Values(SelectCase{"forward_takes_the_first_forward_line", kMixedLines, "FORWARD", 2, "f1.sh"},
                      SelectCase{"forward_and_sensitivities_take_forward_and_derivatives", kMixedLines, "FORWARD&SENS",
                                 3, "fd.sh"},
                      SelectCase{"request_with_trailing_blanks", kMixedLines, "FORWARD   ", 2, "f1.sh"},
                      SelectCase{"lower_case_request_matches_nothing", kMixedLines, "forward", 0,
                                 "\n ERROR: List of command lines does not include a command for the request\n"
                                 " \"forward\" (BAS_EXE_SELECT)\n"},
                      SelectCase{"derivatives_line_serves_no_forward_request",
                                 {{"d.sh", "DERIVATIVES", "d"}},
                                 "FORWARD",
                                 0,
                                 "\n ERROR: List of command lines does not include a command for which\n"
                                 " PURPOSE equals FORWARD (BAS_EXE_SELECT)\n"},
                      SelectCase{"no_forward_and_derivatives_line",
                                 {{"d.sh", "DERIVATIVES", "d"}, {"f.sh", "FORWARD", "f"}},
                                 "FORWARD&SENS",
                                 0,
                                 "\n ERROR: List of command lines does not include a command for which\n"
                                 " PURPOSE equals FORWARD&DER (BAS_EXE_SELECT)\n"},
                      SelectCase{"no_command_lines",
                                 {},
                                 "FORWARD",
                                 0,
                                 "\n ERROR: No command lines defined for BASIC Module (BAS_EXE_SELECT)\n"}),
    [](const auto& info) { return info.param.name; });

// ---- running ----

struct RunCase {
    std::string name;
    int verbose;
    // Also chooses where the report is written: positive values go to the listing and negative
    // values to the screen.
    int iout;  // 0 nowhere, kListing, or negative for the screen
    // The run number and the run count. Either may be absent, and the report changes shape with
    // that.
    std::optional<int> irun, nrun;
    std::string report;
};
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class ExeRun : public BasModuleTest, public ::testing::WithParamInterface<RunCase> {};

// The command sleeps before it writes its marker: finding the marker right after the call
// shows that the run was waited for. The command line goes to the shell as it stands.
constexpr const char* kMarkerCommand = "sleep 0.3 && printf '%s|%s\\n' \"two words\" \"$((6*7))\" > marker.txt; exit 3";

TEST_P(ExeRun, RunsTheCommandAndWaitsForIt) {
    const RunCase& c = GetParam();
    set_commands({{"true", "FORWARD", "x"}, {kMarkerCommand, "FORWARD", "m"}});
    VERBOSE = c.verbose;

    BAS_EXE_RUN(2, c.iout, c.irun, c.nrun);

    EXPECT_EQ(rt::testing::read_file("marker.txt"), "two words|42\n");
    // A report unit of 0 sends the report nowhere, so neither the listing nor the screen receives
    // anything.
    EXPECT_EQ(listing(), c.iout > 0 ? c.report : "");
    EXPECT_EQ(screen, c.iout < 0 ? c.report : "");
}

// The run numbers are right-aligned in five characters, as in "(run     4 of     9)". A blank line
// separates the start line from the end line.
const std::string kStart = std::string("\n Running system command:  ") + kMarkerCommand;
const std::string kEnd = std::string(" Finished system command: ") + kMarkerCommand + "\n";

// Verbose 3 gives no report even with a listing unit. From verbose 4 on, the report takes the form
// that matches which of irun and nrun are given.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExeRun,
    ::testing::Values(RunCase{"quiet_at_verbose_3", 3, kListing, 4, 9, ""}, RunCase{"no_report_unit", 4, 0, 4, 9, ""},
                      RunCase{"run_of_runs_on_the_listing", 4, kListing, 4, 9,
                              kStart + " (run     4 of     9)\n\n" + kEnd},
                      RunCase{"run_number_alone", 5, kListing, 12, std::nullopt, kStart + " (run    12)\n\n" + kEnd},
                      RunCase{"no_run_number", 4, kListing, std::nullopt, std::nullopt, kStart + "\n\n" + kEnd},
                      RunCase{"on_the_screen", 4, -1, std::nullopt, std::nullopt, kStart + "\n\n" + kEnd}),
    [](const auto& info) { return info.param.name; });

// Index 2 is past the single stored line, so the run stops with a message in the listing.
TEST_F(BasModuleTest, RunOfAnUndefinedCommandLineStops) {
    set_commands({{"true", "FORWARD", "x"}});
    EXPECT_EQ(stop_status([&] { BAS_EXE_RUN(2, kListing); }), rt::EXIT_ERROR);
    EXPECT_EQ(listing(), "\n ERROR: Command line      2 is not defined (BAS_EXE_RUN)\n");
}

// ---- values as written ----

TEST_F(BasModuleTest, ValuesBecomeWhatTheirWrittenTextsReadBackAs) {
    // Written as ".3333333", "1.23E5" and "2.5000000000".
    std::vector<double> values = {1.0 / 3.0, 123456.789, 2.5, 7.0};
    // Each of the first N values is written in the width given for it and then read back. For
    // example, 123456.789 in six characters becomes 1.23E5, which reads back as 123000. One third
    // in eight characters keeps seven digits.
    const std::vector<int> widths = {8, 6, 12, 12};
    BAS_CONVERT_VALUES(0, 3, widths, 1, values);
    EXPECT_EQ(values[0], std::strtod(".3333333", nullptr));
    EXPECT_EQ(values[1], 123000.0);
    EXPECT_EQ(values[2], 2.5);
    EXPECT_EQ(values[3], 7.0);  // beyond N: untouched

    std::vector<double> none = {1.0 / 3.0};
    // With N of 0, every value stays exactly as it was.
    BAS_CONVERT_VALUES(0, 0, widths, 1, none);
    EXPECT_EQ(none[0], 1.0 / 3.0);
}

TEST_F(BasModuleTest, ValueThatCannotBeWrittenStops) {
    std::vector<double> values = {std::numeric_limits<double>::quiet_NaN()};
    const std::vector<int> widths = {10};
    EXPECT_EQ(stop_status([&] { BAS_CONVERT_VALUES(0, 1, widths, 1, values); }), rt::EXIT_ERROR);
    // NaN has no written form, so the run stops. The width is printed right-aligned in five
    // characters.
    EXPECT_NE(screen.find("cannot be written in   10 characters (BAS_CONVERT_VALUES)"), std::string::npos);
}

// ---- release ----

TEST_F(BasModuleTest, DeallocateFreesTheLinesAndChainsButKeepsTheMatrices) {
    // Runs all three readers in order, so that the option chain, the matrix-file chain and the
    // command-line chain all exist before the release.
    write_file("a.txt", matrices(1, 1));
    open_input(
        "BEGIN OPTIONS\n VERBOSE=3\nEND OPTIONS\nBEGIN MATRIX_FILES\n MATRIXFILE=a.txt\nEND MATRIX_FILES\n"
        "BEGIN MODEL_COMMAND_LINES\n COMMAND=run.sh\nEND MODEL_COMMAND_LINES\n");
    BAS_INI_GETOPTIONS(kInput, kListing);
    BAS_INI_MATRIXFILES(kInput, kListing, 1);
    BAS_INI_MODELEXEC(kInput, kListing);
    ASSERT_TRUE(BAS_OPTIONS_HEAD && BAS.BAS_MATRIXFILES_HEAD && BAS.BAS_COMMANDLINES_HEAD);

    // Frees all three chains and the stored command lines, but leaves the matrices that were read
    // in place.
    BAS_DEALLOCATE();

    EXPECT_FALSE(BAS_OPTIONS_HEAD);
    EXPECT_FALSE(BAS.BAS_MATRIXFILES_HEAD);
    EXPECT_FALSE(BAS.BAS_COMMANDLINES_HEAD);
    EXPECT_TRUE(BAS.BAS_COMMANDS.COMMAND.empty());
    EXPECT_EQ(names(), std::vector<std::string>{"M1"});
    // Nothing is left to select.
    int icmd = 0;
    // With the command lines gone, a FORWARD request finds no line and stops the run.
    EXPECT_EQ(stop_status([&] { BAS_EXE_SELECT(kListing, "FORWARD", icmd); }), rt::EXIT_ERROR);
}

}  // namespace model_commands_test
