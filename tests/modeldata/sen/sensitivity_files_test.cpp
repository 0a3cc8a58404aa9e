/*
 * Tests SEN_UEV_DX_READ_SU and SEN_UEV_DX_READ_MATRIX on sensitivity tables laid out in blocks of
 * at most 500 columns. Each block is a quoted header of column names followed by one record per
 * row, giving the row's name, plot symbol and values. Reference text comes from named sections of
 * a data file, and write_table produces the same layout with formatted writes, so one test ties
 * the written layout to the reference before other tests read it. A Table holds both the expected
 * contents and what a read returns, and expect_table compares the two field by field. The error
 * cases pin the exact screen text of each stop and check that no unit stays attached to the
 * extension afterwards.
 */
#include "modeldata/sen/sensitivity_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "matrices/dx_registry.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "support/library_test.h"
#include "support/row_names.h"
#include "support/work_dir.h"
#include "utilities/run_services.h"

namespace sensitivity_files_test {

using library_testing::row_name;

using rt::testing::write_file;

// The data file is parsed once, on the first call, and kept in the static map. An unknown section
// name makes at() throw std::out_of_range rather than return empty text.
std::string section(const std::string& name) {
    static const auto sections =
        library_testing::read_sections(std::string(SUITE_TEST_DATA) + "/modeldata/sen/sensitivity_files.txt");
    return sections.at(name);
}

// The tables of the fixture.
struct Table {
    // Counts of rows and columns. The vectors below hold nrow row names and symbols, ncol column
    // names and nrow*ncol values.
    int nrow = 0, ncol = 0;
    std::vector<rt::FixedText> rows, cols;
    std::vector<int> symbols;
    std::vector<double> values;  // row-major: the values of one row together
};

// Appends k with at least three digits to the prefix, so name_of(12, "P", 7) gives "P007" and
// name_of(12, "Q", 1203) gives "Q1203". The 16-character buffer caps prefix and digits at 15
// characters.
rt::FixedText name_of(std::size_t length, const char* prefix, int k) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%03d", prefix, k);
    return rt::FixedText(length, text);
}

// The fixture's wide table: 3 rows, 501 columns.
Table wide_table() {
    // One rule gives every cell, so any cell can be recomputed. Row i, column j holds
    // (i*1000+j)*0.125, for example 250.375 at row 2, column 3. Every seventh column instead holds
    // the small negative -(i*1000+j)/1e6, for example -0.001007 at row 1, column 7. With 501
    // columns the table needs a full block of 500 and a second block of one column.
    Table t;
    t.nrow = 3;
    t.ncol = 501;
    t.rows = {rt::FixedText(20, "head_well_1"), rt::FixedText(20, "flow_gage_22"), rt::FixedText(20, "h3")};
    t.symbols = {1, 2, 13};
    for (int j = 1; j <= t.ncol; ++j) t.cols.push_back(name_of(12, "P", j));
    for (int i = 1; i <= t.nrow; ++i)
        for (int j = 1; j <= t.ncol; ++j)
            t.values.push_back(j % 7 == 0 ? -(i * 1000 + j) / 1.0e6 : (i * 1000 + j) * 0.125);
    return t;
}

// A table in the sensitivity layout, written with its formats.
void write_table(const std::string& file, const Table& t) {
    // Unit 77 is opened with Replace, so a file left by an earlier write is overwritten. ASSERT_EQ
    // in a void function returns at once if the open fails, and then nothing is written.
    constexpr int unit = 77;
    rt::OpenSpec spec;
    spec.file = file;
    spec.status = rt::OpenStatus::Replace;
    ASSERT_EQ(rt::open(unit, spec), 0);
    const std::size_t ncol = static_cast<std::size_t>(t.ncol);
    // One pass per block of 500 columns. For 1203 columns the passes start at 0, 500 and 1000 and
    // take 500, 500 and 203 columns. Each block writes its own header, then every row with that
    // row's values for the block.
    for (std::size_t first = 0; first < ncol; first += 500) {
        const std::size_t n = std::min<std::size_t>(500, ncol - first);
        // The ':' in the header format ends output once the names run out, so a short block's
        // header has no opening quote after its last name.
        rt::write(unit, "(1X,'\"OBSERVATION NAME\" \"PLOT SYMBOL\"',500(1X,'\"',A12,'\"',:))",
                  std::span(t.cols).subspan(first, n));
        // In the row-major values, row i of this block starts at i*ncol+first. For 1203 columns,
        // row 1 of the third block starts at 1203+1000 = 2203.
        for (std::size_t i = 0; i < static_cast<std::size_t>(t.nrow); ++i)
            rt::write(unit, "(1X,A,1X,I6,5X,500(1X,G25.16))", t.rows[i], t.symbols[i],
                      std::span(t.values).subspan(i * ncol + first, n));
    }
    // Releases unit 77 before the file is read back or written again under the same unit.
    rt::close(unit);
}

// Fixture for reads through the base name "fn". Without an extension the reader uses fn._su; a
// given extension appears lower-cased in the file name, as the "_SUPRI" and "_Su_PreSvd" cases
// show.
class SensitivityFiles : public library_testing::LibraryTest {
protected:
    // SEN_UEV_DX_READ_SU of n rows and npe columns into a fresh table.
    Table read_su(int n, int npe, std::optional<std::string_view> ext = std::nullopt) {
        // The output arrays are sized to exactly n rows and npe columns, with the name lengths the
        // reader uses, before the call fills them.
        Table t;
        t.nrow = n;
        t.ncol = npe;
        t.rows.assign(static_cast<std::size_t>(n), rt::FixedText(SEN_OBSNAME_LENGTH));
        t.cols.assign(static_cast<std::size_t>(npe), rt::FixedText(SEN_PARNAM_LENGTH));
        t.symbols.assign(static_cast<std::size_t>(n), 0);
        t.values.assign(static_cast<std::size_t>(n * npe), 0.0);
        SEN_UEV_DX_READ_SU(n, npe, t.rows, "fn", t.cols, t.symbols, t.values, ext);
        return t;
    }

    // Reads the file and expects the stop with `message` on the screen.
    void expect_stop(int n, int npe, const std::string& message, std::optional<std::string_view> ext = std::nullopt) {
        // Clearing the screen first means the comparison sees only this read's messages.
        screen.clear();
        // stop_status runs the read and returns the exit status of its stop, instead of ending the
        // test process.
        EXPECT_EQ(stop_status([&] { read_su(n, npe, ext); }), rt::EXIT_ERROR);
        EXPECT_EQ(screen, message);
    }

    rt::testing::WorkDir dir;
};

// The row count is asserted first, because the loops below index got by want's extents. Values use
// ASSERT_EQ, so the first differing cell ends the comparison instead of reporting up to 1503
// failures. The comparison is exact, with no tolerance.
void expect_table(const Table& got, const Table& want) {
    ASSERT_EQ(got.rows.size(), static_cast<std::size_t>(want.nrow));
    for (int i = 0; i < want.nrow; ++i) {
        EXPECT_EQ(got.rows[i], want.rows[i]) << i;
        EXPECT_EQ(got.symbols[i], want.symbols[i]) << i;
    }
    for (int j = 0; j < want.ncol; ++j) EXPECT_EQ(got.cols[j], want.cols[j]) << j;
    for (int i = 0; i < want.nrow; ++i)
        for (int j = 0; j < want.ncol; ++j)
            ASSERT_EQ(got.values[i * want.ncol + j], want.values[i * want.ncol + j]) << i << " " << j;
}

// The first nrow rows and ncol columns of a table.
Table corner(const Table& t, int nrow, int ncol) {
    // Values are copied using the source's stride t.ncol, so corner(wide_table(), 2, 4) takes the
    // cells at indices 0..3 and 501..504.
    Table c;
    c.nrow = nrow;
    c.ncol = ncol;
    c.rows.assign(t.rows.begin(), t.rows.begin() + nrow);
    c.symbols.assign(t.symbols.begin(), t.symbols.begin() + nrow);
    c.cols.assign(t.cols.begin(), t.cols.begin() + ncol);
    for (int i = 0; i < nrow; ++i)
        for (int j = 0; j < ncol; ++j) c.values.push_back(t.values[i * t.ncol + j]);
    return c;
}

// The reference text must yield the wide table cell for cell, leave no unit attached to "_su" and
// print nothing.
TEST_F(SensitivityFiles, ReferenceTableOf501ColumnsReadsExactly) {
    write_file("fn._su", section("su_wide"));
    expect_table(read_su(3, 501), wide_table());
    EXPECT_EQ(UTL_DX_GETUNIT("_su"), 0);
    EXPECT_EQ(screen, "");
}

TEST_F(SensitivityFiles, LayoutWrittenAndReadBack) {
    // Writing the wide table must reproduce the reference section byte for byte. This ties
    // write_table's layout to the fixture the other tests read.
    const Table wide = wide_table();
    write_table("fn._su", wide);
    EXPECT_EQ(rt::testing::read_file("fn._su"), section("su_wide"));

    // Three blocks, the last one short.
    Table t;
    // Two rows of 1203 columns make three blocks, 500, 500 and 203 wide. The values
    // (k-1000)*0.0625 run from -62.5 at k=0 through zero at k=1000, so negative, zero and positive
    // cells all occur.
    t.nrow = 2;
    t.ncol = 1203;
    t.rows = {rt::FixedText(20, "r1"), rt::FixedText(20, "r2")};
    t.symbols = {7, -3};
    for (int j = 1; j <= t.ncol; ++j) t.cols.push_back(name_of(12, "Q", j));
    for (int k = 0; k < t.nrow * t.ncol; ++k) t.values.push_back((k - 1000) * 0.0625);
    write_table("fn._supri", t);
    // The extension is given in upper case while the file was written as fn._supri. The read still
    // finds the file and releases the unit attached to "_supri".
    expect_table(read_su(2, 1203, "_SUPRI"), t);
    EXPECT_EQ(UTL_DX_GETUNIT("_supri"), 0);
}

TEST_F(SensitivityFiles, SmallerTablesTakenFromTheFirstBlock) {
    // The "supri" section holds a table of 2 rows and 3 columns. Reads asking for fewer rows or
    // columns get its top-left corner.
    write_file("fn._supri", section("supri"));
    Table t;
    t.nrow = 2;
    t.ncol = 3;
    t.rows = {rt::FixedText(20, "prior_k1"), rt::FixedText(20, "prior_sum")};
    t.symbols = {4, 5};
    t.cols = {rt::FixedText(12, "K1"), rt::FixedText(12, "HK_zone_2"), rt::FixedText(12, "longname1234")};
    t.values = {1.0, -1.5e-7, 0.0, 2.5e12, 0.75, -3.0};
    expect_table(read_su(2, 3, "_supri"), t);
    expect_table(read_su(1, 2, "_supri"), corner(t, 1, 2));

    write_file("fn._su", section("su_wide"));
    // From the 501-column file, 2 rows and 20 columns come from the first block alone.
    expect_table(read_su(2, 20), corner(wide_table(), 2, 20));
}

TEST_F(SensitivityFiles, ExtensionsAndCountsThatAreRefused) {
    write_file("fn._su", section("su_wide"));
    // The extension is refused, and its trailing blanks are dropped from the quoted text of the
    // message.
    expect_stop(3, 501, " ERROR in SEN_UEV_DX_READ_SU: EXT argument not supported: \"_sd\"\n", "_sd  ");
    // A row count of zero stops with the counts message, even though fn._su exists.
    expect_stop(0, 501,
                " Error encountered in SEN_UEV_DX_READ_SU: NUMBER OF OBSERVATIONS AND PRIOR = \n"
                "   0, NOTHING TO DO\n");
    // "_Su_PreSvd" is accepted in the current edition and lower-cased to fn._su_presvd. It stops
    // only because that file was never written.
    expect_stop(3, 5, " Error in SEN_UEV_DX_READ_SU: Cannot open file fn._su_presvd\n", "_Su_PreSvd");
}

TEST_F(SensitivityFiles, TheEdition2012KnowsNoPresvdForm) {
    // In the 2012 edition both presvd extensions are refused even though both files exist. The
    // message keeps the case the caller gave.
    library_edition = LibraryEdition::edition_2012;
    write_file("fn._su_presvd", section("supri"));
    write_file("fn._supri_presvd", section("supri"));
    expect_stop(2, 3, " ERROR in SEN_UEV_DX_READ_SU: EXT argument not supported: \"_Su_PreSvd\"\n", "_Su_PreSvd");
    expect_stop(2, 3, " ERROR in SEN_UEV_DX_READ_SU: EXT argument not supported: \"_supri_presvd\"\n", "_supri_presvd");
    write_file("fn._suprip", section("supri"));
    // "_SUPRIP" is still read, from fn._suprip, and the third column name comes back whole at its
    // full 12 characters.
    const Table t = read_su(2, 3, "_SUPRIP");  // the other extensions as in the current edition
    EXPECT_EQ(t.cols[2].trimmed(), "longname1234");
}

// One malformed fn._su: the file text, the rows and columns asked for, and the exact screen text
// of the stop.
struct SensitivityErrorRow {
    const char* name;
    std::string content;
    int n, npe;
    std::string message;
};

// These are namespace-scope values, so section() reads the data file during static initialisation,
// before any test runs.
const std::string wide = section("su_wide");
const std::string supri = section("supri");
// The first record of "supri" with its newline, that is, its header. The short-row cases append
// one bad row to it.
const std::string header = supri.substr(0, supri.find('\n') + 1);
const std::string premature = " Error in SEN_UEV_DX_READ_SU: Premature end of _su file\n";

// In the extra-row case the wide file's records are the header, head_well_1, flow_gage_22 and h3.
// Asking for 2 rows makes record 4 the place where the second block's header must start, and "h3"
// is found there instead. The short-row and not-a-number cases fail at record 2, the first row
// after the header.
const SensitivityErrorRow kSensitivityFileErrors[] = {
    {"fewer columns than asked for", supri, 2, 4, premature},
    {"fewer rows than asked for", supri, 3, 3, premature},
    {"empty file", "", 1, 1, premature},
    {"odd number of quotes", " \"OBSERVATION NAME\" \"PLOT SYMBOL\" \"K1\n", 1, 1,
     " Programming error: SEN_UEV_DX_READ_SU  finds odd number of quotes in _su file\n"},
    {"no parameter names", " \"OBSERVATION NAME\" \"PLOT SYMBOL\"\n r 1 1.0\n", 1, 1,
     " Error in SEN_UEV_DX_READ_SU: no parameter names in the first record of fn._su\n"},
    {"short row", header + " prior_k1 4 1.0 2.0\n", 1, 3,
     " Error in SEN_UEV_DX_READ_SU: UNEXPECTED CONTENT in record 2 of fn._su\n"},
    {"value that is not a number", header + " prior_k1 4 1.0 x 2.0\n", 1, 3,
     " Error in SEN_UEV_DX_READ_SU: UNEXPECTED CONTENT in record 2 of fn._su\n"},
    {"extra row in the first block", wide, 2, 501,
     " Error in SEN_UEV_DX_READ_SU: UNEXPECTED CONTENT in record 4 of fn._su: a \n"
     "   column block must begin with its header \"OBSERVATION NAME\"\n"},
    // A line longer than a unit reads is told, naming the file and the line, before the
    // reader's message.
    {"a header past the longest record", library_testing::with_line_past_the_longest_record(supri, 1), 3, 3,
     library_testing::record_too_long_message(1, "fn._su", "SEN_UEV_DX_READ_SU") +
         " Error in SEN_UEV_DX_READ_SU: cannot read fn._su\n"},
    {"a row past the longest record", library_testing::with_line_past_the_longest_record(supri, 3), 3, 3,
     library_testing::record_too_long_message(3, "fn._su", "SEN_UEV_DX_READ_SU") +
         " Error in SEN_UEV_DX_READ_SU: cannot read fn._su\n"},
};

// Joins the file fixture with the table of error rows, so each row runs as its own test.
class SensitivityFileErrors : public SensitivityFiles, public ::testing::WithParamInterface<SensitivityErrorRow> {};

TEST_P(SensitivityFileErrors, TablesThatCannotBeReadStop) {
    const SensitivityErrorRow& c = GetParam();
    SCOPED_TRACE(c.name);
    // Each case writes fn._su, so the read uses the default extension. After the stop, the unit
    // for "_su" must be released again.
    write_file("fn._su", c.content);
    expect_stop(c.n, c.npe, c.message);
    EXPECT_EQ(UTL_DX_GETUNIT("_su"), 0);
}

// row_name builds each test's name from the row's index and description.
INSTANTIATE_TEST_SUITE_P(Cases, SensitivityFileErrors, ::testing::ValuesIn(kSensitivityFileErrors),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

class SensitivityMatrix : public SensitivityFiles {
protected:
    // SEN_UEV_DX_READ_MATRIX reads from a unit the test opens itself, not from a file name.
    static constexpr int kUnit = 60;
    void open_table(const std::string& content) {
        write_file("table.txt", content);
        rt::OpenSpec spec;
        spec.file = "table.txt";
        // Old status makes the open fail unless write_file has just created table.txt.
        spec.status = rt::OpenStatus::Old;
        ASSERT_EQ(rt::open(kUnit, spec), 0);
    }
};

TEST_F(SensitivityMatrix, WithAndWithoutNames) {
    const Table wide = wide_table();
    open_table(section("su_wide") + "after the table\n");
    std::vector<double> a(3 * 501);
    std::vector<rt::FixedText> cols(501, rt::FixedText(8));
    std::vector<rt::FixedText> rows(3, rt::FixedText(30));
    // The names are read into widths other than the written 12 and 20: "P501" fits in 8 and
    // "flow_gage_22" in 30.
    SEN_UEV_DX_READ_MATRIX(kUnit, 3, 501, a, std::span(cols), std::span(rows));
    EXPECT_EQ(a, wide.values);
    EXPECT_EQ(cols[500], "P501");
    EXPECT_EQ(rows[1], "flow_gage_22");
    std::string next;
    // The read stops after the table's last record, so the next record on the unit is the line
    // appended after the table.
    EXPECT_EQ(rt::read_record(kUnit, next), 0);
    EXPECT_EQ(next, "after the table");

    // Rewinding lets the same open unit be read again, this time without names.
    ASSERT_EQ(rt::rewind(kUnit), 0);
    std::vector<double> b(3 * 501);
    SEN_UEV_DX_READ_MATRIX(kUnit, 3, 501, b);
    EXPECT_EQ(b, wide.values);

    ASSERT_EQ(rt::rewind(kUnit), 0);
    // Prefilled with -1, so the comparison shows that all 8 cells of the 2-by-4 corner were
    // written.
    std::vector<double> c(2 * 4, -1.0);
    SEN_UEV_DX_READ_MATRIX(kUnit, 2, 4, c);
    EXPECT_EQ(c, corner(wide, 2, 4).values);
    EXPECT_EQ(screen, "");
}

TEST_F(SensitivityMatrix, ALineLongerThanAUnitReadsIsToldBeforeTheMessage) {
    // Record 2 of the opened file is too long. The message for it, naming table.txt, comes before
    // the reader's own message.
    open_table(library_testing::with_line_past_the_longest_record(section("supri"), 2));
    std::vector<double> a(9);
    EXPECT_EQ(stop_status([&] { SEN_UEV_DX_READ_MATRIX(kUnit, 3, 3, a); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, library_testing::record_too_long_message(2, "table.txt", "SEN_UEV_DX_READ_MATRIX") +
                          " Error in SEN_UEV_DX_READ_MATRIX: cannot read table.txt\n");
}

TEST_F(SensitivityMatrix, TroubleStops) {
    open_table(section("supri"));
    std::vector<double> a(9);
    std::vector<rt::FixedText> names(3, rt::FixedText(12));
    // Column names given without row names are refused.
    EXPECT_EQ(stop_status([&] { SEN_UEV_DX_READ_MATRIX(kUnit, 3, 3, a, std::span(names)); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen,
              " Programmer error in call to SEN_UEV_DX_READ_MATRIX--Arguments COLNAMES and\n"
              " ROWNAMES must either both be present or both be absent.\n");

    screen.clear();
    // "supri" has 2 rows, so asking for 3 reaches its end. The message names the file behind the
    // unit.
    EXPECT_EQ(stop_status([&] { SEN_UEV_DX_READ_MATRIX(kUnit, 3, 3, a); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, " Error in SEN_UEV_DX_READ_MATRIX: Premature end of table.txt\n");

    // With the unit closed there is no file to name, so the message gives the unit number.
    rt::close(kUnit);
    screen.clear();
    EXPECT_EQ(stop_status([&] { SEN_UEV_DX_READ_MATRIX(kUnit, 3, 3, a); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, " Error in SEN_UEV_DX_READ_MATRIX: cannot read unit 60\n");

    // open_table reopens unit 60 on a header with an unmatched quote. This reader's message is
    // worded differently from SEN_UEV_DX_READ_SU's.
    open_table(" \"OBSERVATION NAME\" \"PLOT SYMBOL\" \"K1\n");
    screen.clear();
    EXPECT_EQ(stop_status([&] { SEN_UEV_DX_READ_MATRIX(kUnit, 1, 1, a); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, " Programming error: SEN_UEV_DX_READ_MATRIX finds odd number of quotes\n");
}

}  // namespace sensitivity_files_test
