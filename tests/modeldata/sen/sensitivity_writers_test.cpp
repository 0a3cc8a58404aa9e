/*
 * Tests the sensitivity table writers by writing tables into files named ROOT.EXT, comparing them
 * byte for byte with named sections of reference files, and reading them back with the matching
 * readers. SensitivityWriters supplies a work directory, the captured screen text and a helper
 * that opens a unit in the registry, writes one matrix and closes the unit. SensitivityFamily
 * first sets the dependents' groups and then writes the whole family of files from one four-row
 * sensitivity table. Plot symbols come from the shared dependent-group state, so each test sets
 * that state before it writes.
 */
#include "modeldata/sen/sensitivity_writers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "matrices/cdm_build.h"
#include "matrices/dx_registry.h"
#include "modeldata/dep/group_fixture.h"
#include "modeldata/sen/sensitivity_files.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "support/library_test.h"
#include "support/work_dir.h"

namespace sensitivity_writers_test {

using rt::testing::read_file;

// The at() lookup throws when the section is missing, so a misspelled section name fails the test
// instead of comparing against an empty string.
std::string section(const std::string& file, const std::string& name) {
    return library_testing::read_sections(std::string(SUITE_TEST_DATA) + "/modeldata/sen/" + file).at(name);
}

// Zero-pads k to three digits after the prefix: ("P", 7) gives "P007" and ("P", 501) gives "P501".
rt::FixedText numbered(std::size_t length, const char* prefix, int k) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%03d", prefix, k);
    return rt::FixedText(length, text);
}

// A table to write: row names, column names, IPTR, values (the values of a row together).
struct Table {
    // colnames may hold more names than ncol; the writer is passed colnames.size() as the name
    // count, and iptr gives each column a 1-based index into colnames.
    int nrow = 0, ncol = 0;
    std::vector<rt::FixedText> rows, colnames;
    std::vector<int> iptr, symbols;
    std::vector<double> values;
};

// The 3 x 501 table of the reference file, its column names listed backwards and reached
// through IPTR.
Table wide_table() {
    Table t;
    t.nrow = 3;
    t.ncol = 501;
    t.rows = {rt::FixedText(20, "head_well_1"), rt::FixedText(20, "flow_gage_22"), rt::FixedText(20, "h3")};
    t.symbols = {1, 2, 13};
    // Names are stored as P501 down to P001, so 1-based name k is P(502-k).
    for (int j = t.ncol; j >= 1; --j) t.colnames.push_back(numbered(12, "P", j));
    // Column j points at name 502-j, which is P(j), so after IPTR is applied the columns come out
    // as P001..P501 in order.
    for (int j = 1; j <= t.ncol; ++j) t.iptr.push_back(t.ncol + 1 - j);
    // Every seventh column gets a small negative value and the rest get multiples of 0.125: row 1,
    // column 7 gives -0.001007 and row 1, column 1 gives 125.125.
    for (int i = 1; i <= t.nrow; ++i)
        for (int j = 1; j <= t.ncol; ++j)
            t.values.push_back(j % 7 == 0 ? -(i * 1000 + j) / 1.0e6 : (i * 1000 + j) * 0.125);
    return t;
}

// The two prior rows of the reference _supri.
Table prior_table() {
    Table t;
    t.nrow = 2;
    t.ncol = 3;
    t.rows = {rt::FixedText(20, "prior_k1"), rt::FixedText(20, "prior_sum")};
    // The first name is never pointed at; iptr 2, 3, 4 selects K1, HK_zone_2 and longname1234.
    t.colnames = {rt::FixedText(12, "unused"), rt::FixedText(12, "K1"), rt::FixedText(12, "HK_zone_2"),
                  rt::FixedText(12, "longname1234")};
    t.iptr = {2, 3, 4};
    t.symbols = {4, 5};
    // The values mix zero, tiny and huge magnitudes, so the reference also checks how each is
    // formatted.
    t.values = {1.0, -1.5e-7, 0.0, 2.5e12, 0.75, -3.0};
    return t;
}

class SensitivityWriters : public library_testing::LibraryTest {
protected:
    // The table written to ROOT.EXT through the registry.
    static void write(const Table& t, std::string_view ext, bool with_symbols) {
        // ASSERT_GE inside a void helper only returns from the helper, so a failed open skips the
        // write and the caller's checks then fail.
        const int iu = UTL_DX_OPEN("fn", ext, "REPLACE");
        ASSERT_GE(iu, 1);
        // Without the symbols span the writer takes the plot symbols from the dependent groups,
        // which PlotSymbolsOfTheDependentsGroups checks.
        if (with_symbols)
            SEN_UEV_DX_WRITE_MATRIX(iu, t.nrow, t.ncol, static_cast<int>(t.colnames.size()), t.rows, t.iptr, t.colnames,
                                    t.values, std::span<const int>(t.symbols));
        else
            SEN_UEV_DX_WRITE_MATRIX(iu, t.nrow, t.ncol, static_cast<int>(t.colnames.size()), t.rows, t.iptr, t.colnames,
                                    t.values);
        // Closing by extension frees it for the next open, which matters when a test writes the
        // same extension twice.
        UTL_DX_CLOSE(ext);
    }

    rt::testing::WorkDir dir;
};

TEST_F(SensitivityWriters, WideTableInTwoBlocksMatchesTheReferenceAndReadsBack) {
    const Table t = wide_table();
    write(t, "_su", true);
    EXPECT_EQ(read_file("fn._su"), section("sensitivity_files.txt", "su_wide"));

    std::vector<rt::FixedText> rows(3, rt::FixedText(SEN_OBSNAME_LENGTH));
    std::vector<rt::FixedText> cols(501, rt::FixedText(SEN_PARNAM_LENGTH));
    std::vector<int> symbols(3);
    std::vector<double> values(3 * 501);
    SEN_UEV_DX_READ_SU(3, 501, rows, "fn", cols, symbols, values);
    // The names come back in column order, which shows IPTR was applied when writing.
    for (int j = 0; j < 501; ++j) EXPECT_EQ(cols[j], numbered(12, "P", j + 1)) << j;
    EXPECT_EQ(rows, t.rows);
    EXPECT_EQ(symbols, t.symbols);
    EXPECT_EQ(values, t.values);
    EXPECT_EQ(screen, "");
}

TEST_F(SensitivityWriters, PlotSymbolsOfTheDependentsGroups) {
    // Dependent 1 is in group "k" (4), dependent 2 in "sums" (5); a third row has no dependent.
    library_testing::set_dependent_groups({{"sums", 5}, {"k", 4}}, {"k", "sums"}, {"sums", "k"});
    Table t = prior_table();
    write(t, "_supri", false);
    EXPECT_EQ(read_file("fn._supri"), section("sensitivity_files.txt", "supri"));

    t.nrow = 3;
    t.rows.emplace_back(20, "extra");
    t.values.insert(t.values.end(), {7.0, 8.0, 9.0});
    // The index is 0-based, so this moves dependent 2 out of every group; together with the extra
    // row, which has no dependent, it expects symbols 4, 1, 1.
    DEP.DEP_DEPGRP[1] = "nogroup";
    write(t, "_su", false);
    std::vector<rt::FixedText> rows(3, rt::FixedText(SEN_OBSNAME_LENGTH));
    std::vector<rt::FixedText> cols(3, rt::FixedText(SEN_PARNAM_LENGTH));
    std::vector<int> symbols(3);
    std::vector<double> values(9);
    SEN_UEV_DX_READ_SU(3, 3, rows, "fn", cols, symbols, values);
    EXPECT_EQ(symbols, (std::vector<int>{4, 1, 1}));
    EXPECT_EQ(values, t.values);
    EXPECT_EQ(rows, t.rows);
}

TEST_F(SensitivityWriters, NoColumnsWritesNothing) {
    Table t = prior_table();
    // Only the column count changes, yet the file is created and left empty.
    t.ncol = 0;
    write(t, "_su", true);
    EXPECT_EQ(read_file("fn._su"), "");
}

TEST_F(SensitivityWriters, ColumnPointerOutsideTheNamesIsAProgrammingError) {
    Table t = prior_table();
    // Only four names exist, so 5 is out of range; the message reports the 1-based position
    // IPTR(2).
    t.iptr[1] = 5;
    EXPECT_EQ(stop_status([&] { write(t, "_su", true); }), rt::EXIT_ERROR);
    EXPECT_NE(screen.find("SEN_UEV_DX_WRITE_MATRIX"), std::string::npos) << screen;
    EXPECT_NE(screen.find("IPTR(2) = 5 names no column"), std::string::npos) << screen;
}

// Four rows and three estimated parameters: columns IPTR = 4, 1, 3 of four parameters, the
// fourth log-transformed, the third column all zero.
class SensitivityFamily : public SensitivityWriters {
protected:
    void SetUp() override {
        SensitivityWriters::SetUp();
        // The fourth dependent's group "prior" is not one of the groups, so row 4 gets symbol 1,
        // as TablesReadBack expects.
        library_testing::set_dependent_groups({{"heads", 3}, {"flows", 7}}, {"heads", "flows", "heads", "prior"}, {});
    }

    void write_family(int ncovmat, const std::vector<double>& w) {
        CDMATRIX sqrtwt;
        // Builds the 4 x 4 square-root weight matrix from w before writing all five tables in one
        // call.
        UTL_ARR2CDMATRIX_D(4, 4, w, sqrtwt);
        SEN_UEV_DX_WRITE_SENS(ncovmat, 4, 3, 4, ln, obsname, "fn", iptr, parnam, pval, sqrtwt, sens);
    }

    // The table ROOT.EXT read with SEN_UEV_DX_READ_MATRIX: values, column and row names.
    static Table read_back(const std::string& ext) {
        Table t;
        t.values.assign(12, 0.0);
        t.colnames.assign(3, rt::FixedText(12));
        t.rows.assign(4, rt::FixedText(20));
        // "OLD" requires the file to exist already, so this reads only what write_family produced.
        const int iu = UTL_DX_OPEN("fn", ext, "OLD");
        SEN_UEV_DX_READ_MATRIX(iu, 4, 3, t.values, std::span<rt::FixedText>(t.colnames),
                               std::span<rt::FixedText>(t.rows));
        UTL_DX_CLOSE(ext);
        return t;
    }

    // Flags one per parameter; only the fourth parameter is log-transformed.
    std::vector<int> ln = {0, 0, 0, 1};
    std::vector<rt::FixedText> obsname = {rt::FixedText(20, "head_well_1"), rt::FixedText(20, "flow_gage_22"),
                                          rt::FixedText(20, "h3"), rt::FixedText(20, "prior_k1")};
    // The columns are longname1234, K1 and RCH, so HK_zone_2 is not in any table.
    std::vector<int> iptr = {4, 1, 3};
    std::vector<rt::FixedText> parnam = {rt::FixedText(12, "K1"), rt::FixedText(12, "HK_zone_2"),
                                         rt::FixedText(12, "RCH"), rt::FixedText(12, "longname1234")};
    // The value of column j is pval[iptr[j]-1]: 10.0, 2.5 and -0.5.
    std::vector<double> pval = {2.5, 9.0, -0.5, 10.0};
    std::vector<double> sens = {1.5, -2.0, 0.0, -0.75, 4.0, 0.0, 0.375, -0.15, 0.0, 3.0, -0.5, 0.0};
    std::vector<double> diagonal = {2.0, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 4.0};
    // Symmetric couplings of 0.25 between dependents 1 and 2 and 0.125 between dependents 2 and 4.
    std::vector<double> full = {2.0, 0.25, 0, 0, 0.25, 0.5, 0, 0.125, 0, 0, 1.0, 0, 0, 0.125, 0, 4.0};
};

TEST_F(SensitivityFamily, DiagonalWeightsMatchTheReference) {
    write_family(0, diagonal);
    const std::string ref = "sensitivity_writers.txt";
    EXPECT_EQ(read_file("fn._su"), section(ref, "su"));
    EXPECT_EQ(read_file("fn._sd"), section(ref, "sd_diagonal"));
    EXPECT_EQ(read_file("fn._so"), section(ref, "so_diagonal"));
    EXPECT_EQ(read_file("fn._sc"), section(ref, "sc_diagonal"));
    EXPECT_EQ(read_file("fn._s1"), section(ref, "s1"));
    // A unit of 0 shows the writer closed all five files itself.
    for (const char* ext : {"_su", "_sd", "_so", "_sc", "_s1"}) EXPECT_EQ(UTL_DX_GETUNIT(ext), 0) << ext;
    EXPECT_EQ(screen, "");
}

TEST_F(SensitivityFamily, FullWeightsMatchTheReference) {
    write_family(1, full);
    const std::string ref = "sensitivity_writers.txt";
    EXPECT_EQ(read_file("fn._sd"), section(ref, "sd_full"));
    EXPECT_EQ(read_file("fn._so"), section(ref, "so_full"));
    EXPECT_EQ(read_file("fn._sc"), section(ref, "sc_full"));
    EXPECT_EQ(read_file("fn._s1"), section(ref, "s1"));
}

TEST_F(SensitivityFamily, FullFormOfDiagonalWeightsGivesTheSameTables) {
    // Diagonal weights written with ncovmat 3 must give the same _sd and _sc as with ncovmat 0.
    write_family(3, diagonal);
    const std::string ref = "sensitivity_writers.txt";
    EXPECT_EQ(read_file("fn._sd"), section(ref, "sd_diagonal"));
    EXPECT_EQ(read_file("fn._sc"), section(ref, "sc_diagonal"));
    // With diagonal weights only the diagonal is read: an off-diagonal entry changes nothing.
    write_family(0, full);
    EXPECT_EQ(read_file("fn._sd"), section(ref, "sd_diagonal"));
}

TEST_F(SensitivityFamily, TablesReadBack) {
    write_family(1, full);
    std::vector<rt::FixedText> rows(4, rt::FixedText(SEN_OBSNAME_LENGTH));
    std::vector<rt::FixedText> cols(3, rt::FixedText(SEN_PARNAM_LENGTH));
    std::vector<int> symbols(4);
    std::vector<double> values(12);
    SEN_UEV_DX_READ_SU(4, 3, rows, "fn", cols, symbols, values);
    EXPECT_EQ(values, sens);
    EXPECT_EQ(rows, obsname);
    EXPECT_EQ(symbols, (std::vector<int>{3, 7, 3, 1}));
    const std::vector<rt::FixedText> names = {parnam[3], parnam[0], parnam[2]};
    EXPECT_EQ(cols, names);

    // _sd: the log-transformed parameter without the value factor; _s1 with it.
    const Table sd = read_back("_sd");
    EXPECT_EQ(sd.colnames, names);
    EXPECT_EQ(sd.rows, obsname);
    // Row 1 of the weight matrix times column 1 of sens, and column 1 is the log-transformed
    // parameter, so no value factor is applied.
    EXPECT_EQ(sd.values[0], 2.0 * 1.5 + 0.25 * -0.75);
    // Column 2 is K1 with value 2.5: (-4 + 1) * 2.5 = -7.5.
    EXPECT_EQ(sd.values[1], (2.0 * -2.0 + 0.25 * 4.0) * 2.5);
    // Row 2 of the full weights against column 1: 0.375 - 0.375 + 0.375 = 0.375.
    EXPECT_EQ(sd.values[3], 0.25 * 1.5 + 0.5 * -0.75 + 0.125 * 3.0);
    const Table s1 = read_back("_s1");
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            EXPECT_EQ(s1.values[i * 3 + j], sens[i * 3 + j] * pval[iptr[j] - 1] / 100.0) << i << " " << j;
}

// Rows past the dependents of the dependents module take the plot symbol 1, like rows whose
// group is not one of the groups.
class RowsPastTheDependents : public SensitivityFamily, public ::testing::WithParamInterface<std::string> {};

TEST_P(RowsPastTheDependents, TakePlotSymbolOne) {
    // Only two dependents: row 1 is "flows" (7), row 2 is in no group, and rows 3 and 4 are past
    // the dependents.
    library_testing::set_dependent_groups({{"heads", 3}, {"flows", 7}}, {"flows", "nogroup"}, {});
    write_family(0, diagonal);
    std::vector<std::string> symbols;
    std::istringstream in(read_file("fn." + GetParam()));
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) symbols.push_back(line.substr(22, 6));
    EXPECT_EQ(symbols, (std::vector<std::string>{"     7", "     1", "     1", "     1"}));
}

// Removing the underscore gives suffixes such as su and s1 for the generated test names.
INSTANTIATE_TEST_SUITE_P(Tables, RowsPastTheDependents, ::testing::Values("_su", "_sd", "_so", "_s1"),
                         [](const auto& info) { return info.param.substr(1); });

TEST_F(SensitivityFamily, FileThatCannotBeOpenedStops) {
    CDMATRIX sqrtwt;
    UTL_ARR2CDMATRIX_D(4, 4, diagonal, sqrtwt);
    EXPECT_EQ(stop_status([&] {
                  // The directory does not exist, so the very first open fails.
                  SEN_UEV_DX_WRITE_SENS(0, 4, 3, 4, ln, obsname, "missing/fn", iptr, parnam, pval, sqrtwt, sens);
              }),
              rt::EXIT_ERROR);
    // The message names root._su, the first file the writer tries to open.
    EXPECT_EQ(screen, " Error encountered in SEN_UEV_DX_WRITE_SENS: Unable to open file \n   missing/fn._su\n");
}

}  // namespace sensitivity_writers_test
