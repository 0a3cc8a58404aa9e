#include "modeldata/sen/sensitivity_writers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "matrices/dx_registry.h"
#include "modeldata/dep/group_fixture.h"
#include "modeldata/sen/sensitivity_files.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "support/library_test.h"
#include "support/work_dir.h"

namespace {

using rt::testing::read_file;

std::string section(const std::string& file, const std::string& name) {
    return library_testing::read_sections(std::string(SUITE_TEST_DATA) + "/modeldata/sen/" + file).at(name);
}

rt::FixedText numbered(std::size_t length, const char* prefix, int k) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%03d", prefix, k);
    return rt::FixedText(length, text);
}

// A table to write: row names, column names, IPTR, values (the values of a row together).
struct Table {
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
    for (int j = t.ncol; j >= 1; --j) t.colnames.push_back(numbered(12, "P", j));
    for (int j = 1; j <= t.ncol; ++j) t.iptr.push_back(t.ncol + 1 - j);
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
    t.colnames = {rt::FixedText(12, "unused"), rt::FixedText(12, "K1"), rt::FixedText(12, "HK_zone_2"),
                  rt::FixedText(12, "longname1234")};
    t.iptr = {2, 3, 4};
    t.symbols = {4, 5};
    t.values = {1.0, -1.5e-7, 0.0, 2.5e12, 0.75, -3.0};
    return t;
}

class SensitivityWriters : public library_testing::LibraryTest {
protected:
    // The table written to ROOT.EXT through the registry.
    static void write(const Table& t, std::string_view ext, bool with_symbols) {
        const int iu = UTL_DX_OPEN("fn", ext, "REPLACE");
        ASSERT_GE(iu, 1);
        if (with_symbols)
            SEN_UEV_DX_WRITE_MATRIX(iu, t.nrow, t.ncol, static_cast<int>(t.colnames.size()), t.rows, t.iptr,
                                    t.colnames, t.values, std::span<const int>(t.symbols));
        else
            SEN_UEV_DX_WRITE_MATRIX(iu, t.nrow, t.ncol, static_cast<int>(t.colnames.size()), t.rows, t.iptr,
                                    t.colnames, t.values);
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
    DEP.DEP_DEPGRP[1] = "nogroup";
    write(t, "_su", false);
    std::vector<rt::FixedText> rows(3, rt::FixedText(SEN_OBSNAME_LENGTH));
    std::vector<rt::FixedText> cols(3, rt::FixedText(SEN_PARNAM_LENGTH));
    std::vector<int> symbols(3);
    std::vector<double> values(9);
    SEN_UEV_DX_READ_SU(3, 3, rows, "fn", cols, symbols, values);
    EXPECT_EQ(symbols, (std::vector<int>{4, 1, -1}));
    EXPECT_EQ(values, t.values);
    EXPECT_EQ(rows, t.rows);
}

TEST_F(SensitivityWriters, NoColumnsWritesNothing) {
    Table t = prior_table();
    t.ncol = 0;
    write(t, "_su", true);
    EXPECT_EQ(read_file("fn._su"), "");
}

TEST_F(SensitivityWriters, ColumnPointerOutsideTheNamesIsAProgrammingError) {
    Table t = prior_table();
    t.iptr[1] = 5;
    EXPECT_EQ(stop_status([&] { write(t, "_su", true); }), rt::EXIT_ERROR);
    EXPECT_NE(screen.find("SEN_UEV_DX_WRITE_MATRIX"), std::string::npos) << screen;
    EXPECT_NE(screen.find("IPTR(2) = 5 names no column"), std::string::npos) << screen;
}

}  // namespace
