/*
 * Checks the DEP writers of the _os, _ws, _ww, _r, _w, _p and _gm files against reference
 * sections, how they handle N, FLAG and the unit, and that their column files read back through
 * the residual readers. SetUp fills the DEP module with groups, so a writer called without plot
 * symbols takes them from the used dependents' groups. The WriterCase table runs each writer
 * through the same checks by a lambda that passes kSymbols or not. Files are opened through the
 * UTL_DX registry under base name "fn" and closed by extension after each write.
 */
#include "modeldata/dep/residual_writers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "matrices/dx_registry.h"
#include "modeldata/dep/group_fixture.h"
#include "modeldata/dep/residual_files.h"
#include "runtime/io.h"
#include "runtime/stop.h"
#include "support/library_test.h"
#include "support/row_names.h"
#include "support/work_dir.h"

namespace residual_writers_test {

using rt::testing::read_file;

// The fixture file is read again on every call; nothing is cached.
std::string section(const std::string& file, const std::string& name) {
    return library_testing::read_sections(std::string(SUITE_TEST_DATA) + "/modeldata/dep/" + file).at(name);
}

// The three dependents of the reference files.
const std::vector<rt::FixedText> kNames = {rt::FixedText(20, "head_well_1"), rt::FixedText(20, "flow_gage_22"),
                                           rt::FixedText(20, "prior_k1")};
const std::vector<double> kSim = {12.5, -0.375, 1.0e-3};
const std::vector<double> kObs = {12.25, 0.0, 2.0};
const std::vector<double> kWtdRes = {0.5, -1.25, 3.0e5};
const std::vector<double> kWtdSim = {25.0, -7.5, -1.0e-20};
const std::vector<double> kWtdObs = {24.5, 0.0, 123456.789};
const std::vector<int> kSymbols = {1, 2, 4};
// The third prediction is written only by the test where predictions take their groups.
const std::vector<double> kPred = {101.25, -2.0e-8, 0.5};  // the reference _p holds the first two

// A writer called on unit IU with N rows, FLAG, and the plot symbols given or not.
using Writer = std::function<void(int iu, int n, int flag, bool symbols)>;

struct WriterCase {
    const char* name;  // the extension
    const char* file;  // the reference file and its section
    const char* section;
    const char* routine;
    // The name of the unit argument as the warning prints it.
    const char* unit_word;
    Writer write;
};

// Each lambda's bool picks the call with kSymbols or the one without. _gm takes no symbols and
// ignores it.
const WriterCase kWriters[] = {
    {"_os", "residual_files.txt", "os", "DEP_UEV_DX_WRITE_OS", "IUOS",
     [](int iu, int n, int flag, bool s) {
         s ? DEP_UEV_DX_WRITE_OS(iu, n, kSim, kNames, kObs, flag, kSymbols)
           : DEP_UEV_DX_WRITE_OS(iu, n, kSim, kNames, kObs, flag);
     }},
    {"_ws", "residual_files.txt", "ws", "DEP_UEV_DX_WRITE_WS", "IUWS",
     [](int iu, int n, int flag, bool s) {
         s ? DEP_UEV_DX_WRITE_WS(iu, n, kSim, kNames, kWtdRes, flag, kSymbols)
           : DEP_UEV_DX_WRITE_WS(iu, n, kSim, kNames, kWtdRes, flag);
     }},
    {"_ww", "residual_files.txt", "ww", "DEP_UEV_DX_WRITE_WW", "IUWW",
     [](int iu, int n, int flag, bool s) {
         s ? DEP_UEV_DX_WRITE_WW(iu, n, kNames, kWtdObs, kWtdSim, flag, kSymbols)
           : DEP_UEV_DX_WRITE_WW(iu, n, kNames, kWtdObs, kWtdSim, flag);
     }},
    {"_r", "dependents_writers.txt", "r", "DEP_UEV_DX_WRITE_R", "IUR",
     [](int iu, int n, int flag, bool s) {
         s ? DEP_UEV_DX_WRITE_R(iu, n, kSim, kNames, kObs, flag, kSymbols)
           : DEP_UEV_DX_WRITE_R(iu, n, kSim, kNames, kObs, flag);
     }},
    {"_w", "residual_files.txt", "w", "DEP_UEV_DX_WRITE_W", "IUW",
     [](int iu, int n, int flag, bool s) {
         s ? DEP_UEV_DX_WRITE_W(iu, n, kWtdRes, kNames, flag, kSymbols)
           : DEP_UEV_DX_WRITE_W(iu, n, kWtdRes, kNames, flag);
     }},
    {"_p", "residual_files.txt", "p", "DEP_UEV_DX_WRITE_P", "IUP",
     [](int iu, int n, int flag, bool s) {
         s ? DEP_UEV_DX_WRITE_P(iu, n, kPred, kNames, flag, kSymbols) : DEP_UEV_DX_WRITE_P(iu, n, kPred, kNames, flag);
     }},
    {"_gm", "dependents_writers.txt", "gm", "DEP_DX_WRITE_GM", "IUGM",
     [](int iu, int n, int flag, bool) { DEP_DX_WRITE_GM(iu, n, kNames, flag); }},
};

class ResidualWriters : public library_testing::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // Used dependents 1..3 in "heads" (3), "flows" (7) and a group that does not exist (1).
        library_testing::set_dependent_groups({{"heads", 3}, {"flows", 7}}, {"flows", "heads", "heads"},
                                              {"heads", "flows", "nogroup"});
    }

    // The writer's file fn.<ext> through the registry.
    static void write(const WriterCase& w, int n, int flag, bool symbols) {
        // UTL_DX_OPEN returns a unit of 1 or more here. A failed ASSERT ends only this helper.
        const int iu = UTL_DX_OPEN("fn", w.name, "REPLACE");
        ASSERT_GE(iu, 1);
        w.write(iu, n, flag, symbols);
        // Closing by extension releases the unit, so the next write can open the same file again
        // with REPLACE.
        UTL_DX_CLOSE(w.name);
    }

    rt::testing::WorkDir dir;
};

class EachWriter : public ResidualWriters, public ::testing::WithParamInterface<WriterCase> {};

TEST_P(EachWriter, MatchesTheReference) {
    const WriterCase& w = GetParam();
    // The _p reference holds two predictions and every other reference holds three rows.
    write(w, std::string(w.name) == "_p" ? 2 : 3, 1, true);
    EXPECT_EQ(read_file("fn." + std::string(w.name)), section(w.file, w.section));
    EXPECT_EQ(screen, "");
}

TEST_P(EachWriter, FlagZeroWritesNoHeadingAndNoRowsOnlyTheHeading) {
    const WriterCase& w = GetParam();
    const std::string file = "fn." + std::string(w.name);
    const std::string full = section(w.file, w.section);
    const std::size_t heading = full.find('\n') + 1;
    write(w, 2, 0, true);
    // The expected text runs from the end of the heading to the end of the second row: the first
    // find ends row 1, and the outer find ends row 2.
    EXPECT_EQ(read_file(file), full.substr(heading, full.find('\n', full.find('\n', heading) + 1) + 1 - heading));
    // With N 0 and flag 3, only the heading is written.
    write(w, 0, 3, true);
    EXPECT_EQ(read_file(file), full.substr(0, heading));
    // With N -1, the REPLACE open still leaves an empty file.
    write(w, -1, 2, true);
    EXPECT_EQ(read_file(file), "");
}

TEST_P(EachWriter, AUnitBelowOneWritesOnlyAWarning) {
    const WriterCase& w = GetParam();
    for (int iu : {0, -3}) {
        screen.clear();
        // The writer is called straight away with no file open, and must only print the warning,
        // matched here exactly as it prints.
        w.write(iu, 3, 1, true);
        EXPECT_EQ(screen, " Warning: " + std::string(w.unit_word) + "<0 in " + w.routine + "; " + w.name +
                              " file not written\"\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, EachWriter, ::testing::ValuesIn(kWriters), library_testing::RowNamedByName{});

TEST_F(ResidualWriters, ColumnFilesReadBackByTheirReaders) {
    struct Columns {
        std::vector<double> first = std::vector<double>(3), second = std::vector<double>(3);
        std::vector<int> symbols = std::vector<int>(3);
        std::vector<rt::FixedText> names = std::vector<rt::FixedText>(3, rt::FixedText(20));
    };
    // No symbols are passed, so each row's symbol is its used dependent's group plot: heads 3,
    // flows 7, and 1 for the missing group.
    write(kWriters[0], 3, 1, false);
    write(kWriters[1], 3, 1, false);
    write(kWriters[2], 3, 1, false);
    Columns os, ws, ww;
    DEP_UEV_DX_READ_OS(3, "fn", os.first, os.second, os.symbols, os.names);
    DEP_UEV_DX_READ_WS(3, "fn", ws.first, ws.second, ws.symbols, ws.names);
    UTLQARMO_DX_READ_WW(3, "fn", ww.first, ww.second, ww.symbols, ww.names);
    const std::vector<int> groups = {3, 7, 1};  // the used dependents' groups
    EXPECT_EQ(os.first, kSim);
    EXPECT_EQ(os.second, kObs);
    EXPECT_EQ(ws.first, kSim);
    EXPECT_EQ(ws.second, kWtdRes);
    EXPECT_EQ(ww.first, kWtdSim);
    EXPECT_EQ(ww.second, kWtdObs);
    for (const Columns* c : {&os, &ws, &ww}) {
        EXPECT_EQ(c->symbols, groups);
        EXPECT_EQ(c->names, kNames);
    }
}

TEST_F(ResidualWriters, PredictionsTakeTheGroupsAfterTheObservationsAndReadBack) {
    // Five dependents, the last two predictions: prediction i is used dependent 3 + i; a third
    // prediction lies past the used dependents.
    library_testing::set_dependent_groups({{"heads", 3}, {"flows", 7}, {"pred", 11}}, {},
                                          {"heads", "flows", "heads", "pred", "flows"});
    // set_dependent_groups set DEP_NDEP to 0 from the empty list of all dependents, so it is set
    // to 5 only after that call.
    DEP.DEP_NDEP = 5;
    DEP.DEP_NPRED = 2;
    const int iu = UTL_DX_OPEN("fn", "_p", "REPLACE");
    // Three predictions are written with no symbols, so their symbols come from the used
    // dependents after the observations.
    DEP_UEV_DX_WRITE_P(iu, 3, kPred, kNames, 1);
    UTL_DX_CLOSE("_p");
    int ifail = -1, n = -1;
    DEP_UEV_DX_COUNT_P(ifail, "fn", n);
    EXPECT_EQ(ifail, 0);
    EXPECT_EQ(n, 3);
    std::vector<rt::FixedText> group(3, rt::FixedText(12)), names(3, rt::FixedText(20));
    std::vector<double> value(3), value2(3);
    std::vector<int> symbols(3);
    DEP_UEV_DX_READ_P("fn", 3, group, names, value, value2, symbols);
    EXPECT_EQ(value, kPred);
    // Prediction 1 is used dependent 4 in "pred" (11), prediction 2 is dependent 5 in "flows" (7),
    // and the third lies past the used dependents and gets -1.
    EXPECT_EQ(symbols, (std::vector<int>{11, 7, -1}));
    EXPECT_EQ(names, kNames);
    EXPECT_EQ(value2, (std::vector<double>{0.0, 0.0, 0.0}));
}

TEST_F(ResidualWriters, SumsOfSquaresPerIterationFromZero) {
    // With unit 0 the writer opens fn._ss itself, the blanks around the base name dropped, and
    // closes it again.
    DEP_UEV_DX_WRITE_SS(0, std::vector<int>{12, 12, 11}, 3, " fn ", std::vector<double>{10.5, 3.25, 1.0e-3},
                        std::vector<double>{12.0, 3.25, 2.5e6});
    EXPECT_EQ(read_file("fn._ss"), section("dependents_writers.txt", "ss"));
    EXPECT_EQ(UTL_DX_GETUNIT("_ss"), 0);
    // With no iterations the file holds only its heading.
    DEP_UEV_DX_WRITE_SS(0, {}, 0, "fn", {}, {});
    const std::string ss = section("dependents_writers.txt", "ss");
    EXPECT_EQ(read_file("fn._ss"), ss.substr(0, ss.find('\n') + 1));
}

TEST_F(ResidualWriters, SumsOfSquaresFileThatCannotBeOpenedStops) {
    // The directory does not exist, so the open fails and the writer stops instead of warning.
    EXPECT_EQ(stop_status([] { DEP_UEV_DX_WRITE_SS(0, {}, 0, "missing/fn", {}, {}); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, " Error encountered in DEP_UEV_DX_WRITE_SS: Unable to open file missing/fn._ss\n");
}

TEST_F(ResidualWriters, ShortArraysAreAProgrammingError) {
    const int iu = UTL_DX_OPEN("fn", "_os", "REPLACE");
    // N 4 against three-element arrays stops, with a message naming the writer.
    EXPECT_EQ(stop_status([&] { DEP_UEV_DX_WRITE_OS(iu, 4, kSim, kNames, kObs, 1); }), rt::EXIT_ERROR);
    EXPECT_NE(screen.find("DEP_UEV_DX_WRITE_OS"), std::string::npos) << screen;
    // The stop left the unit registered, so the test closes it. The file stays empty because
    // nothing was written before the stop.
    UTL_DX_CLOSE("_os");
    EXPECT_EQ(read_file("fn._os"), "");
}

}  // namespace residual_writers_test
