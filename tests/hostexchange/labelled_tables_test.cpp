/*
 * Tests the labelled-table writer, which puts a header of quoted titles and column names, then one
 * row per label with its plot symbol and values, in blocks of at most 500 columns. Each test
 * writes to unit 40, which SetUp opens on table.txt. table() closes the unit before reading so
 * that the records are on the file, so it is called once, after the last write. Expected texts
 * come from named sections of a data file. The interval tests go through UTLQARMO_DX_WRITE_INTWR,
 * which opens and releases its own files.
 */
#include "hostexchange/labelled_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "matrices/dx_registry.h"
#include "runtime/units.h"
#include "support/library_test.h"
#include "support/work_dir.h"

namespace labelled_tables_test {

using rt::testing::read_file;

std::string section(const std::string& name) {
    // The data file is read once, on first use; at() throws for a section name it does not hold.
    static const auto sections =
        library_testing::read_sections(std::string(SUITE_TEST_DATA) + "/hostexchange/labelled_tables.txt");
    return sections.at(name);
}

std::vector<rt::FixedText> texts(std::size_t length, const std::vector<std::string>& values) {
    std::vector<rt::FixedText> out;
    for (const std::string& v : values) out.emplace_back(length, v);
    return out;
}

// The names C001 .. C501 of a table wider than one block.
std::vector<rt::FixedText> wide_names() {
    std::vector<rt::FixedText> names;
    for (int j = 1; j <= 501; ++j) {
        char name[8];
        // Three digits with leading zeros: C001, C045, C501.
        std::snprintf(name, sizeof name, "C%03d", j);
        names.emplace_back(12, name);
    }
    return names;
}

constexpr int kUnit = 40;

class LabelledTables : public library_testing::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        rt::OpenSpec spec;
        spec.file = "table.txt";
        spec.status = rt::OpenStatus::Replace;
        // ASSERT in SetUp ends the test if the unit cannot be opened.
        ASSERT_EQ(rt::open(kUnit, spec), 0);
    }
    std::string table() {
        // Closing first puts the written records on the file.
        rt::close(kUnit);
        return read_file("table.txt");
    }

    rt::testing::WorkDir dir;
    const std::vector<rt::FixedText> rows = texts(20, {"obs_1", "a_much_longer_name_x"});
    const std::vector<int> symbols = {1, -12};
};

TEST_F(LabelledTables, ColumnsNamedThroughTheIndex) {
    const auto names = texts(12, {"ALPHA", "B", "GAMMA_LONG12", "unused"});
    // Column k is named by names[index[k] - 1]: GAMMA_LONG12, ALPHA, B; the fourth name is never
    // used.
    const std::vector<int> index = {3, 1, 2};
    const std::vector<double> values = {1.0, -2.5, 1.0e-5, 0.0, 123456789.125, -7.0e20};
    // Two rows and three columns, out of four available names.
    UTLQARMO_DX_WRITE_LPS_TABLE(kUnit, 2, 3, 4, index, names, values, rows, symbols);
    EXPECT_EQ(table(), section("plain"));
}

TEST_F(LabelledTables, CallersLabelsInTheHeader) {
    const auto names = texts(21, {"LOWER 95% LIMIT", "UPPER 95% LIMIT"});
    // The 25-character labels take the place of the header titles.
    const auto labels = texts(25, {"OBSERVATION or PRIOR NAME", "PLOT SYMBOL"});
    const std::vector<double> values = {-1.25, 3.75, 100.5, 200.25};
    UTLQARMO_DX_WRITE_LPS_TABLE(kUnit, 2, 2, 2, std::vector<int>{1, 2}, names, values, rows, symbols,
                                std::span<const rt::FixedText>(labels));
    EXPECT_EQ(table(), section("labelled"));
}

TEST_F(LabelledTables, MoreThan500ColumnsInBlocks) {
    const std::vector<rt::FixedText> names = wide_names();
    std::vector<int> index(501);
    for (int j = 1; j <= 501; ++j) index[static_cast<std::size_t>(j - 1)] = j;
    // Row i, column j holds (i * 1000 + j) * 0.25.
    std::vector<double> values;
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 501; ++j) values.push_back((i * 1000 + j) * 0.25);
    UTLQARMO_DX_WRITE_LPS_TABLE(kUnit, 2, 501, 501, index, names, values, rows, symbols);
    EXPECT_EQ(table(), section("wide"));
}

// Rows formed as they are written make the same table, each row asked for once per block.
TEST_F(LabelledTables, RowsFormedAsTheyAreWritten) {
    const std::vector<rt::FixedText> names = wide_names();
    std::vector<int> index(501);
    for (int j = 1; j <= 501; ++j) index[static_cast<std::size_t>(j - 1)] = j;
    std::vector<int> asked;
    std::vector<double> row(501);
    // The callback gets the row index from 0 and returns a view of one shared buffer that the next
    // call overwrites; the table matches only because each row is written before the next is asked
    // for.
    write_lps_table_by_rows(
        kUnit, 2, 501, 501, index, names,
        [&](std::size_t i) {
            asked.push_back(static_cast<int>(i));
            for (int j = 1; j <= 501; ++j)
                row[static_cast<std::size_t>(j - 1)] = ((static_cast<int>(i) + 1) * 1000 + j) * 0.25;
            return std::span<const double>(row);
        },
        rows, symbols);
    EXPECT_EQ(table(), section("wide"));
    // Two blocks (500 columns, then 1), so each of the two rows is asked for once per block.
    EXPECT_EQ(asked, (std::vector<int>{0, 1, 0, 1}));
}

TEST_F(LabelledTables, EmptyTables) {
    const auto names = texts(12, {"ALPHA", "B", "GAMMA_LONG12"});
    // Zero columns write nothing at all.
    UTLQARMO_DX_WRITE_LPS_TABLE(kUnit, 2, 0, 3, std::vector<int>{}, names, std::vector<double>{}, rows, symbols);
    // Zero rows still write the header, so the file holds exactly the first record of the plain
    // table, which has the same index.
    UTLQARMO_DX_WRITE_LPS_TABLE(kUnit, 0, 3, 3, std::vector<int>{3, 1, 2}, names, std::vector<double>{}, rows, symbols);
    const std::string plain = section("plain");
    EXPECT_EQ(table(), plain.substr(0, plain.find('\n') + 1));
}

TEST_F(LabelledTables, IntervalTablesThroughTheRegistry) {
    const auto names = texts(INTWR_NAME_LENGTH, {"LOWER 95% LIMIT", "UPPER 95% LIMIT"});
    const std::vector<double> values = {-1.25, 3.75, 100.5, 200.25};
    // Flag 1 writes _intconfwr and flag 0 writes _intpredwr, each laid out like the labelled
    // table.
    UTLQARMO_DX_WRITE_INTWR(2, 2, names, 1, rows, "fn", symbols, values);
    UTLQARMO_DX_WRITE_INTWR(2, 2, names, 0, rows, "fn", symbols, values);
    EXPECT_EQ(read_file("fn._intconfwr"), section("labelled"));
    EXPECT_EQ(read_file("fn._intpredwr"), section("labelled"));
    // Each call releases its unit again.
    EXPECT_EQ(UTL_DX_GETUNIT("_intconfwr"), 0);
    EXPECT_EQ(UTL_DX_GETUNIT("_intpredwr"), 0);
    EXPECT_EQ(screen, "");
}

TEST_F(LabelledTables, IntervalTablesHoldAFullBlockOfColumns) {
    // 500 columns with names of full length: the header record is the longest record.
    const int ncol = LPS_BLOCK_WIDTH;
    std::vector<rt::FixedText> names;
    for (int j = 1; j <= ncol; ++j) names.emplace_back(INTWR_NAME_LENGTH, "LIMIT_" + std::string(14, 'x') + "9");
    const std::vector<double> values(2 * static_cast<std::size_t>(ncol), 1.5);
    UTLQARMO_DX_WRITE_INTWR(2, ncol, names, 1, rows, "fn", symbols, values);
    EXPECT_EQ(screen, "");
    const std::string text = read_file("fn._intconfwr");
    const std::string header = text.substr(0, text.find('\n'));
    // A leading blank, the 27 characters of the quoted 25-character title, a blank, the 13
    // characters of the quoted PLOT SYMBOL, then 33 characters per column.
    EXPECT_EQ(header.size(), 1 + 27 + 1 + 13 + 500 * (10 + 23));
    EXPECT_EQ(header.substr(0, 45), " \"OBSERVATION or PRIOR NAME\" \"PLOT SYMBOL\"   ");
    // A header and two rows: all 500 columns fit in one block.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

}  // namespace labelled_tables_test
