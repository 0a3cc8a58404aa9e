/*
 * Tests the DEP readers of the _os, _ws, _ww and _p files, and the counter of _p rows. Each file
 * is either written here through the runtime's format writer and compared with a fixture section,
 * or copied straight from a fixture section, and is then read back into column arrays and checked
 * against the constant tables. A table of reader cases runs the failure checks over the three
 * column readers alike, each with its own end-of-file text. Every stop on a file that opened must
 * print the shared unexpected-content text and leave no unit registered for that extension.
 */
#include "modeldata/dep/residual_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "matrices/dx_registry.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "support/library_test.h"
#include "support/row_names.h"
#include "support/work_dir.h"
#include "utilities/messages.h"

namespace residual_files_test {

using rt::testing::read_file;
using rt::testing::write_file;

// The fixture file is parsed once, by the static on the first call, and later calls only look a
// section up by name.
std::string section(const std::string& name) {
    static const auto sections =
        library_testing::read_sections(std::string(SUITE_TEST_DATA) + "/modeldata/dep/residual_files.txt");
    return sections.at(name);
}

// The three dependents of the fixture.
const std::vector<std::string> kNames = {"head_well_1", "flow_gage_22", "prior_k1"};
// The rows mix negative, zero, very small and large values, so each column is read back at several
// magnitudes.
const std::vector<double> kSim = {12.5, -0.375, 1.0e-3};
const std::vector<double> kObs = {12.25, 0.0, 2.0};
const std::vector<double> kWtdRes = {0.5, -1.25, 3.0e5};
const std::vector<double> kWtdSim = {25.0, -7.5, -1.0e-20};
// The host-code section holds the last value with fewer digits and reads back as 123456.8; see
// HostCodeFilesReadTheSameWay.
const std::vector<double> kWtdObs = {24.5, 0.0, 123456.789};
// The plot symbols go into every layout, and expect_columns checks them for every reader.
const std::vector<int> kSymbols = {1, 2, 4};

// The columns of a file read by one of the readers.
struct Columns {
    std::vector<double> first, second;
    std::vector<int> symbols;
    std::vector<rt::FixedText> names;
    // Each name is a blank FixedText of DEP_NAME_LENGTH, so the reader has a field of that width
    // to fill for each row.
    explicit Columns(std::size_t n)
        : first(n, 0.0), second(n, 0.0), symbols(n, 0), names(n, rt::FixedText(DEP_NAME_LENGTH)) {}
};

using Reader = std::function<void(int, std::string_view, std::span<double>, std::span<double>, std::span<int>,
                                  std::span<rt::FixedText>)>;

struct ReaderCase {
    const char* ext;
    Reader read;
    // The message for fn.<ext> that ends after `rows` (one digit) of the 3 rows asked for.
    std::function<std::string(int rows)> ends_after;
};

// The order _os, _ws, _ww matters, because the tests index this table as 0, 1 and 2.
const std::vector<ReaderCase>& readers() {
    static const std::vector<ReaderCase> cases = {
        {"_os", DEP_UEV_DX_READ_OS,
         [](int rows) {
             // The text holds its own line breaks and indent and is compared exactly with the
             // screen; for example, ends_after(1) gives "... ends after 1 rows of simulated and
             // ...".
             return " Error in DEP_UEV_DX_READ_OS: File fn._os ends after " + std::to_string(rows) +
                    " rows of simulated and \n   observed values; 3 observations and prior equations are expected\n";
         }},
        {"_ws", DEP_UEV_DX_READ_WS,
         [](int rows) {
             return " Error in DEP_UEV_DX_READ_WS: File fn._ws ends after " + std::to_string(rows) +
                    " rows of simulated \n   values and weighted residuals; 3 observations and prior equations are "
                    "\n   expected\n";
         }},
        {"_ww", UTLQARMO_DX_READ_WW,
         [](int rows) {
             return " Error in UTLQARMO_DX_READ_WW: File fn._ww ends after " + std::to_string(rows) +
                    " rows of weighted \n   simulated and observed values; 3 observations and prior equations are "
                    "\n   expected\n";
         }},
    };
    return cases;
}

// Every reader stop on a file that opened ends with this text: after the end-of-file message, or
// alone for a malformed row.
std::string unexpected(const std::string& ext) {
    return "\n UNEXPECTED CONTENT " + ext + " file, CHECK VERSION/RE-CREATE " + ext + "\n";
}

class ResidualFiles : public library_testing::LibraryTest {
protected:
    // A negative n gives zero-length columns through max. "fn" is the base name, and the reader
    // adds the case's extension.
    static Columns read(const ReaderCase& r, int n) {
        Columns c(static_cast<std::size_t>(std::max(n, 0)));
        r.read(n, "fn", c.first, c.second, c.symbols, c.names);
        return c;
    }

    rt::testing::WorkDir dir;
};

// Only the first n rows are compared. Symbols and names are always checked against kSymbols and
// kNames, because every layout shares them.
void expect_columns(const Columns& c, const std::vector<double>& first, const std::vector<double>& second,
                    std::size_t n = 3) {
    for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c.first[i], first[i]);
        EXPECT_EQ(c.second[i], second[i]);
        EXPECT_EQ(c.symbols[i], kSymbols[i]);
        EXPECT_EQ(c.names[i], kNames[i]);
    }
}

// The DEP writers' layouts, written with their formats.
void write_dep_layouts() {
    struct Layout {
        const char* file;
        const char* heading;
        const char* row;
        const std::vector<double>& first;
        const std::vector<double>& second;
        // Only the _os rows get the name with its trailing blanks trimmed; the other layouts write
        // the full fixed-width name.
        bool trimmed;
    };
    const Layout layouts[] = {
        {"fn._os",
         "('\"SIMULATED EQUIVALENT\"',3X,'\"OBSERVED or PRIOR VALUE\"',1X,'\"PLOT SYMBOL\"',5X,"
         "'\"OBSERVATION or PRIOR NAME\"')",
         "(G22.15,3X,G22.15,11X,I5,9X,A)", kSim, kObs, true},
        {"fn._ws",
         "(1X,'\"SIMULATED EQUIVALENT\"',4X,'\"WEIGHTED RESIDUAL\"',3X,'\"PLOT SYMBOL\"',2X,"
         "'\"OBSERVATION or PRIOR NAME\"')",
         "(2X,G22.15,2X,G22.15,3X,I10,4X,A)", kSim, kWtdRes, false},
        {"fn._ww",
         "(1X,'\"WEIGHTED SIMULATED EQUIVALENT\"',' \"WEIGHTED OBSERVED or PRIOR VALUE\"',' \"PLOT SYMBOL\" "
         "\"OBSERVATION or PRIOR NAME\"')",
         "(2X,G22.15,9X,G22.15,14X,I10,4X,A)", kWtdSim, kWtdObs, false},
    };
    // One unit number serves all three files, so each file is closed before the next one reopens
    // the unit with Replace.
    constexpr int unit = 70;
    for (const Layout& l : layouts) {
        rt::OpenSpec spec;
        spec.file = l.file;
        spec.status = rt::OpenStatus::Replace;
        // ASSERT_EQ in a void helper returns only from the helper; the test then goes on and fails
        // at its file comparisons.
        ASSERT_EQ(rt::open(unit, spec), 0);
        rt::write(unit, l.heading);
        for (std::size_t i = 0; i < 3; ++i) {
            const rt::FixedText name(DEP_NAME_LENGTH, kNames[i]);
            rt::write(unit, l.row, l.first[i], l.second[i], kSymbols[i], l.trimmed ? name.trimmed() : name.view());
        }
        rt::close(unit);
    }
}

TEST_F(ResidualFiles, DependentsLayoutsWrittenAndReadBack) {
    write_dep_layouts();
    EXPECT_EQ(read_file("fn._os"), section("os"));
    EXPECT_EQ(read_file("fn._ws"), section("ws"));
    EXPECT_EQ(read_file("fn._ww"), section("ww"));
    expect_columns(read(readers()[0], 3), kSim, kObs);
    expect_columns(read(readers()[1], 3), kSim, kWtdRes);
    expect_columns(read(readers()[2], 3), kWtdSim, kWtdObs);
    // Reading closes each file, so afterwards the registry holds no unit for any of the three
    // extensions.
    for (const char* ext : {"_os", "_ws", "_ww"}) EXPECT_EQ(UTL_DX_GETUNIT(ext), 0);
    EXPECT_EQ(screen, "");
}

// The host sections lay out the same values another way. Only the last weighted observed value
// differs: it comes back as 123456.8.
TEST_F(ResidualFiles, HostCodeFilesReadTheSameWay) {
    write_file("fn._os", section("os_host"));
    write_file("fn._ws", section("ws_host"));
    write_file("fn._ww", section("ww_host"));
    expect_columns(read(readers()[0], 3), kSim, kObs);
    expect_columns(read(readers()[1], 3), kSim, kWtdRes);
    expect_columns(read(readers()[2], 3), kWtdSim, {24.5, 0.0, 123456.8});
}

TEST_F(ResidualFiles, RowsAfterTheLastOneAskedForAreNotRead) {
    write_file("fn._ws", section("ws") + "this row is never read\n");
    // Asking for 2 rows reads 2, and the extra trailing line is never reached. Asking for 0 gives
    // empty columns and reads nothing.
    expect_columns(read(readers()[1], 2), kSim, kWtdRes, 2);
    Columns none = read(readers()[1], 0);
    EXPECT_TRUE(none.first.empty());
    // Blank records between the rows are passed over.
    const std::string ws = section("ws");
    // An empty line and a line of blanks are put right after the heading, ahead of the first row.
    write_file("fn._ws", ws.substr(0, ws.find('\n') + 1) + "\n   \n" + ws.substr(ws.find('\n') + 1));
    expect_columns(read(readers()[1], 3), kSim, kWtdRes);
}

TEST_F(ResidualFiles, FilesThatCannotBeReadStop) {
    for (const ReaderCase& r : readers()) {
        SCOPED_TRACE(r.ext);
        // The section is named by the extension without its underscore: "_os" gives "os".
        const std::string file = section(std::string(r.ext).substr(1));
        const std::string heading = file.substr(0, file.find('\n') + 1);
        // The section is split into its heading, its first row (up to and including its newline)
        // and the rest.
        const std::size_t end1 = file.find('\n', heading.size()) + 1;
        const std::string row1 = file.substr(heading.size(), end1 - heading.size());
        const std::string rest = file.substr(end1);
        // Row 1 without its name, and with a letter in place of its first value.
        const std::string short_row = row1.substr(0, row1.rfind(' ', row1.find_last_not_of(" \n"))) + "\n";
        std::string bad = row1;
        // The first non-blank character of the row, the start of its first value, becomes a
        // letter.
        bad.replace(bad.find_first_not_of(' '), 1, "x");
        // A file that ends early is told by the rows it holds before the text of unexpected
        // content.
        const struct {
            std::string content;
            std::string told;
        } cases[] = {
            {"", r.ends_after(0)},              // no heading
            {heading + row1, r.ends_after(1)},  // fewer rows than asked for
            {heading + short_row + rest, ""},   // a row without its name
            {heading + bad + rest, ""},         // a value that is not a number
        };
        for (const auto& c : cases) {
            screen.clear();
            MSGBUFFER.blank();  // the stop prints a message still pending
            write_file(std::string("fn.") + r.ext, c.content);
            // stop_status runs the read and returns the status the stop ends with instead of
            // ending the test process.
            EXPECT_EQ(stop_status([&] { read(r, 3); }), rt::EXIT_ERROR);
            EXPECT_EQ(screen, c.told + unexpected(r.ext));
            // Even after a stop, the reader leaves no unit registered for the extension.
            EXPECT_EQ(UTL_DX_GETUNIT(r.ext), 0);
        }
        // A file never opened has no content to call unexpected.
        screen.clear();
        MSGBUFFER.blank();
        // A missing file prints only the open error, with the extension added to the base name,
        // and no unexpected-content text.
        EXPECT_EQ(stop_status([&] {
                      Columns c(1);
                      r.read(1, "missing", c.first, c.second, c.symbols, c.names);
                  }),
                  rt::EXIT_ERROR);
        EXPECT_EQ(screen, "\n ERROR: Cannot open file \"missing." + std::string(r.ext) + "\"\n");
    }
}

// Groups start as "old" and second values as -1, so the tests can see the reader overwrite fields
// that a row does not hold.
struct Predictions {
    std::vector<rt::FixedText> groups, names;
    std::vector<double> values, values2;
    std::vector<int> symbols;
    explicit Predictions(std::size_t n)
        : groups(n, rt::FixedText(DEP_GROUP_LENGTH, "old")),
          names(n, rt::FixedText(DEP_NAME_LENGTH)),
          values(n, 0.0),
          values2(n, -1.0),
          symbols(n, 0) {}
};

void write_predictions() {
    constexpr int unit = 71;
    rt::OpenSpec spec;
    spec.file = "fn._p";
    spec.status = rt::OpenStatus::Replace;
    ASSERT_EQ(rt::open(unit, spec), 0);
    rt::write(unit, "(1X,'\"PREDICTED VALUE\"',4X,'\"PLOT SYMBOL\"',2X,'\"PREDICTION NAME\"')");
    const std::vector<double> values = {101.25, -2.0e-8};
    // Only the value, the symbol and the name are passed; the format's later G22.15 and A12 fields
    // get no items.
    for (std::size_t i = 0; i < 2; ++i)
        rt::write(unit, "(1X,G22.15,1X,I10,4X,A20,1X,G22.15,1X,A12)", values[i], kSymbols[i],
                  rt::FixedText(DEP_NAME_LENGTH, kNames[i]));
    rt::close(unit);
}

TEST_F(ResidualFiles, PredictionsWrittenAndReadBack) {
    write_predictions();
    EXPECT_EQ(read_file("fn._p"), section("p"));
    Predictions p(2);
    DEP_UEV_DX_READ_P("fn", 2, p.groups, p.names, p.values, p.values2, p.symbols);
    EXPECT_EQ(p.values, (std::vector<double>{101.25, -2.0e-8}));
    EXPECT_EQ(p.symbols, (std::vector<int>{1, 2}));
    EXPECT_EQ(p.names[1], "flow_gage_22");
    // Rows that end after the name leave the second value as 0.0 and the group blank, not the
    // starting -1 and "old".
    EXPECT_EQ(p.values2, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(p.groups[0], "");

    // Rows that go on with a second value and a group.
    write_file("fn._p", section("p_full"));
    DEP_UEV_DX_READ_P("fn", 2, p.groups, p.names, p.values, p.values2, p.symbols);
    // In p_full the second row carries no second value, so it reads as 0.0 while both groups are
    // filled.
    EXPECT_EQ(p.values2, (std::vector<double>{7.5, 0.0}));
    EXPECT_EQ(p.groups[0], "heads");
    EXPECT_EQ(p.groups[1], "flows");
    EXPECT_EQ(UTL_DX_GETUNIT("_p"), 0);
    EXPECT_EQ(screen, "");
}

TEST_F(ResidualFiles, PredictionsThatCannotBeReadStop) {
    Predictions p(3);
    write_file("fn._p", section("p"));
    // The section holds 2 rows and 3 are asked for. Unlike the column readers, this reader prints
    // no end-after-rows message, only the unexpected-content text.
    EXPECT_EQ(stop_status([&] { DEP_UEV_DX_READ_P("fn", 3, p.groups, p.names, p.values, p.values2, p.symbols); }),
              rt::EXIT_ERROR);
    EXPECT_EQ(screen, unexpected("_p"));

    screen.clear();
    EXPECT_EQ(stop_status([&] { DEP_UEV_DX_READ_P("nope", 1, p.groups, p.names, p.values, p.values2, p.symbols); }),
              rt::EXIT_ERROR);
    EXPECT_EQ(screen, "\n ERROR: Cannot open file \"nope._p\"\n");
}

TEST_F(ResidualFiles, CountingPredictions) {
    int ifail = -1;
    int n = -1;
    // Trailing empty or blank lines are not counted: p_full with two blank lines still counts 2.
    write_file("fn._p", section("p_full") + "\n \n");
    DEP_UEV_DX_COUNT_P(ifail, "fn", n);
    EXPECT_EQ(ifail, 0);
    EXPECT_EQ(n, 2);

    // A file with only its heading counts 0 and succeeds.
    write_file("fn._p", section("p").substr(0, section("p").find('\n') + 1));
    DEP_UEV_DX_COUNT_P(ifail, "fn", n);
    EXPECT_EQ(ifail, 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(UTL_DX_GETUNIT("_p"), 0);
    EXPECT_EQ(screen, "");

    // A missing file is a warning, not a stop: ifail becomes 1 and n is set to 0. The blanks after
    // the base name are dropped before the extension is added.
    DEP_UEV_DX_COUNT_P(ifail, "nope  ", n);
    EXPECT_EQ(ifail, 1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(screen, "\n Warning: Cannot open file \"nope._p\"\n");
}

struct LongLineCase {
    const char* name;
    const char* ext;
    const char* section;  // of the fixture: the file before its line is made too long
    int line;
    const char* routine;
    std::function<void()> read;  // of fn.<ext>
};

// The cases cover a heading, a row in each reader, and the row counter.
const LongLineCase kLongLineCases[] = {
    {"os heading", "_os", "os", 1, "DEP_UEV_DX_READ_OS",
     [] {
         Columns c(3);
         DEP_UEV_DX_READ_OS(3, "fn", c.first, c.second, c.symbols, c.names);
     }},
    {"ws row", "_ws", "ws", 3, "DEP_UEV_DX_READ_WS",
     [] {
         Columns c(3);
         DEP_UEV_DX_READ_WS(3, "fn", c.first, c.second, c.symbols, c.names);
     }},
    {"ww row", "_ww", "ww", 4, "UTLQARMO_DX_READ_WW",
     [] {
         Columns c(3);
         UTLQARMO_DX_READ_WW(3, "fn", c.first, c.second, c.symbols, c.names);
     }},
    {"p row", "_p", "p", 2, "DEP_UEV_DX_READ_P",
     [] {
         Predictions p(2);
         DEP_UEV_DX_READ_P("fn", 2, p.groups, p.names, p.values, p.values2, p.symbols);
     }},
    {"p counted", "_p", "p", 3, "DEP_UEV_DX_COUNT_P",
     [] {
         int ifail = 0, n = 0;
         DEP_UEV_DX_COUNT_P(ifail, "fn", n);
     }},
};

class ResidualLongLines : public ResidualFiles, public ::testing::WithParamInterface<LongLineCase> {};

// A line longer than a unit reads is no end of the file nor unexpected content alone: the
// reader names the file and the line, then stops with its own message.
TEST_P(ResidualLongLines, AreToldBeforeTheReadersMessage) {
    const LongLineCase& c = GetParam();
    const std::string file = std::string("fn.") + c.ext;
    // The helper lengthens only line c.line of the section, past the longest record a unit reads.
    write_file(file, library_testing::with_line_past_the_longest_record(section(c.section), c.line));
    EXPECT_EQ(stop_status(c.read), rt::EXIT_ERROR);
    // The long-record message comes first, naming the line, the file and the routine, and the
    // unexpected-content text follows it.
    EXPECT_EQ(screen, library_testing::record_too_long_message(c.line, file, c.routine) + unexpected(c.ext));
    EXPECT_EQ(UTL_DX_GETUNIT(c.ext), 0);
}

// Each test name is built from its index and the case name.
INSTANTIATE_TEST_SUITE_P(Cases, ResidualLongLines, ::testing::ValuesIn(kLongLineCases),
                         [](const auto& info) { return library_testing::row_name(info.index, info.param.name); });

}  // namespace residual_files_test
