/*
 * Checks how matrices are written with UTL_WRITE_CDM and read back with UTL_READMATRIX_CDM, using
 * the MatrixIoTest fixture, whose screen string and listing() capture what the library prints.
 * Writer tests compare the screen against named sections of the golden file matrix_text.txt.
 * Round-trip tests write to unit kInput, rewind it and read it back. Reader tests feed text
 * through open_input and compare the Stored view of the result, the record left next on the unit,
 * and an empty listing and screen. Error tests run the reader inside stop_status and expect
 * EXIT_ERROR, together with a golden listing or a piece of the screen text.
 */
#include "matrices/matrix_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "matrices/array_io.h"
#include "matrices/cdm_build.h"
#include "matrices/matrix_io_testing.h"
#include "support/library_test.h"
#include "support/row_names.h"
#include "utilities/file_counts.h"
#include "utilities/file_counts_internal.h"
#include "utilities/run_services.h"

namespace matrix_files_test {

using library_testing::row_name;

using matrix_io_testing::fixture;
using matrix_io_testing::kInput;
using matrix_io_testing::kListing;
using matrix_io_testing::Stored;
using matrix_io_testing::stored;
using matrix_io_testing::texts;
using matrix_io_testing::write_file;

class MatrixFiles : public matrix_io_testing::MatrixIoTest {
protected:
    // UTL_READMATRIX_CDM on the input unit; false, with the screen and listing in the
    // failure, when it stops.
    bool read_matrix(CDMATRIX& a) {
        try {
            UTL_READMATRIX_CDM(kInput, kListing, a);
            return true;
        } catch (const rt::StopRequest&) {
            // ADD_FAILURE is non-fatal, so ReaderForms can skip to its next case with continue,
            // while callers that wrap this in ASSERT_TRUE end the test here.
            ADD_FAILURE() << "stop; screen:\n" << screen << "listing:\n" << listing();
            return false;
        }
    }
};

// Maps each section name of matrix_text.txt to its text; at() throws std::out_of_range for a
// section the file lacks, so a misspelt key fails the test instead of comparing against an empty
// string.
const std::map<std::string, std::string>& golden() { return fixture("matrix_text.txt"); }

// Builds the matrix from a dense array in column-major order through UTL_ARR2CDMATRIX_D, passing
// idimmin on unchanged. An nr or nc below 1 stops the run with "NR or NC < 1", as the last reader
// error case shows.
CDMATRIX from_dense(int nr, int nc, const std::vector<double>& column_major, const char* name, int idimmin = 1) {
    CDMATRIX a;
    UTL_ARR2CDMATRIX_D(nr, nc, column_major, a, idimmin, name);
    return a;
}

// The matrices of the fixture.
CDMATRIX wt() { return from_dense(3, 3, {4.0, 0, 0, 0, 9.0, 0, 0, 0, 0.25}, "WT"); }
// The 3 x 4 array read by columns puts 1/3 at (1,1), -2.5e-10 at (3,1), 1e300 at (2,2), -7 at
// (1,4) and 123456.789 at (3,4), and leaves column 3 all zero. Tiny, huge and empty-column cases
// therefore all appear in one print.
CDMATRIX mixed() {
    return from_dense(3, 4, {1.0 / 3.0, 0, -2.5e-10, 0, 1.0e300, 0, 0, 0, 0, -7.0, 0, 123456.789}, "Mixed", 8);
}
// The name is empty and the only nonzero value is -1.5 at (2,2).
CDMATRIX blank_named() { return from_dense(2, 2, {0, 0, 0, -1.5}, ""); }
// All six elements are zero, so no entry is stored, just as the reader stores nothing for an
// all-zero complete matrix.
CDMATRIX empty() { return from_dense(2, 3, std::vector<double>(6, 0.0), "EMPTY"); }

// ---- writing ----

TEST_F(MatrixFiles, WriterLayouts) {
    // Label sets of several widths. The 20-, 40- and 16-character sets exceed the twelve columns
    // that the 2012-edition test shows labels being cut to.
    const auto rows12 = texts(12, {"obs_1", "obs_two", "o3"});
    const auto cols12 = texts(12, {"A", "Bee", "column_three", "D4"});
    const auto rows20 = texts(20, {"observation_number_1", "obs2", "obs3"});
    const auto rows40 = texts(40, {"a label of forty characters, declared 40", "b", "c"});
    const auto cols16 = texts(16, {"sixteen_chars_01", "short", "sixteen_chars_03", "x"});
    using Labels = std::optional<std::span<const rt::FixedText>>;
    // mode selects the layout. fileform left as nullopt passes no value, so the writer's own
    // choice applies, and the golden text records that choice.
    struct Case {
        const char* section;
        CDMATRIX a;
        int mode;
        std::optional<bool> fileform;
        Labels collab;
        Labels rowlab;
    };
    const std::vector<Case> cases = {
        {"wt_compressed_file", wt(), 0, true, {}, {}},
        {"wt_complete_file", wt(), 1, true, {}, {}},
        {"mixed_compressed_file", mixed(), -3, true, {}, {}},
        {"mixed_dump", mixed(), 0, std::nullopt, {}, {}},
        {"mixed_complete_file", mixed(), 1, true, {}, {}},
        {"mixed_printed", mixed(), 2, false, {}, {}},
        {"mixed_printed_labels12", mixed(), 1, false, cols12, rows12},
        {"mixed_printed_rows20", mixed(), 1, std::nullopt, {}, rows20},
        {"mixed_printed_rows40_cols16", mixed(), 1, false, cols16, rows40},
        {"mixed_printed_cols_only", mixed(), 1, false, cols12, {}},
        {"blank_compressed_file", blank_named(), 0, true, {}, {}},
        {"blank_dump", blank_named(), 0, false, {}, {}},
        {"blank_complete_file", blank_named(), 1, true, {}, {}},
        {"blank_printed", blank_named(), 1, false, {}, {}},
        {"empty_compressed_file", empty(), 0, true, {}, {}},
        {"empty_complete_file", empty(), 1, true, {}, {}},
        {"empty_listing", empty(), 0, false, {}, {}},
        {"empty_listing", empty(), 1, std::nullopt, cols12, rows12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        // The screen keeps everything printed, so it is cleared first and each case's golden
        // section is compared against that case's output alone.
        screen.clear();
        // The arguments are the matrix, the layout mode, the unit, the file-form flag, the column
        // labels and the row labels.
        UTL_WRITE_CDM(c.a, c.mode, rt::SCREEN, c.fileform, c.collab, c.rowlab);
        EXPECT_EQ(screen, golden().at(c.section));
    }
}

// The 2012 edition prints every labelled row in the A12 layout, whatever the label length;
// without row labels the row numbers stay.
TEST_F(MatrixFiles, TheEdition2012PrintsEveryRowLabelInTwelveColumns) {
    // The edition switch changes only the printed label layout checked below.
    library_edition = LibraryEdition::edition_2012;
    const auto rows20 = texts(20, {"observation_number_1", "obs2", "obs3"});
    const auto rows40 = texts(40, {"a label of forty characters, declared 40", "b", "c"});
    const auto cols16 = texts(16, {"sixteen_chars_01", "short", "sixteen_chars_03", "x"});
    UTL_WRITE_CDM(mixed(), 1, rt::SCREEN, std::nullopt, std::nullopt, rows20);
    // Fortran-style E output drops the letter E when the exponent needs three digits, which is why
    // 1e300 appears as 0.1000000000000000+301. The twenty-character label is cut to
    // "observation_", its first twelve characters.
    EXPECT_EQ(
        screen,
        "\n Full matrix generated from compressed structure \"Mixed\":\n\n"
        "                            1                        2                        3                        4\n"
        " observation_    0.3333333333333333        0.000000000000000        0.000000000000000       "
        "-7.000000000000000    \n"
        " obs2             0.000000000000000       0.1000000000000000+301    0.000000000000000        "
        "0.000000000000000    \n"
        " obs3           -0.2500000000000000E-09    0.000000000000000        0.000000000000000        "
        "123456.7890000000    \n");
    screen.clear();
    // The sixteen-character column labels are cut to twelve ("sixteen_char") in the headings, and
    // the forty-character row label to "a label of f".
    UTL_WRITE_CDM(mixed(), 1, rt::SCREEN, false, cols16, rows40);
    EXPECT_EQ(screen,
              "\n Full matrix generated from compressed structure \"Mixed\":\n\n"
              "                    sixteen_char             short                    sixteen_char             x    "
              "       \n"
              " a label of f    0.3333333333333333        0.000000000000000        0.000000000000000       "
              "-7.000000000000000    \n"
              " b                0.000000000000000       0.1000000000000000+301    0.000000000000000        "
              "0.000000000000000    \n"
              " c              -0.2500000000000000E-09    0.000000000000000        0.000000000000000        "
              "123456.7890000000    \n");
    screen.clear();
    // Without labels, mode 2 in this edition prints exactly the golden mixed_printed text of the
    // default edition.
    UTL_WRITE_CDM(mixed(), 2, rt::SCREEN, false);
    EXPECT_EQ(screen, golden().at("mixed_printed"));
}

TEST_F(MatrixFiles, NothingIsWrittenBelowUnitOne) {
    // Unit 0 and the negative unit -6 are both below one; neither call may print anything, whether
    // the matrix is full or empty.
    for (int unit : {0, -6}) {
        UTL_WRITE_CDM(mixed(), 1, unit, false);
        UTL_WRITE_CDM(empty(), 0, unit);
    }
    EXPECT_EQ(screen, "");
}

// A random matrix of the given density whose values span many magnitudes and both signs.
// The values carry at most 15 significant decimal digits: the file forms write 16, which
// give back every such value exactly (an arbitrary double needs 17).
CDMATRIX random_matrix(std::mt19937_64& rng, int nr, int nc, double density, const char* name) {
    // Integers of up to fifteen digits, scaled by powers from 1e-300 to 1e290, keep every value
    // finite and normal, with magnitudes from 1e-300 to about 1e305. The largest is
    // 999999999999999e290.
    std::uniform_int_distribution<std::int64_t> digits(-999'999'999'999'999, 999'999'999'999'999);
    std::uniform_int_distribution<int> exponent(-300, 290);
    std::bernoulli_distribution keep(density);
    // Casting to size_t before multiplying keeps nr * nc from overflowing int.
    std::vector<double> v(static_cast<std::size_t>(nr) * nc, 0.0);
    for (double& x : v)
        if (keep(rng)) x = std::stod(std::to_string(digits(rng)) + "e" + std::to_string(exponent(rng)));
    return from_dense(nr, nc, v, name);
}

TEST_F(MatrixFiles, FileFormsReadBackBitForBit) {
    // The fixed seed makes the three random matrices the same on every run.
    std::mt19937_64 rng(7);
    const std::vector<CDMATRIX> matrices = {
        random_matrix(rng, 7, 5, 0.4, "Random"),
        random_matrix(rng, 1, 9, 0.6, "row"),
        random_matrix(rng, 30, 30, 0.05, "sparse_30x30"),
        wt(),
        mixed(),
        blank_named(),
        empty(),
    };
    for (const CDMATRIX& a : matrices) {
        // Mode 0 writes the compressed form and mode 1 the complete form, each with the file form
        // switched on.
        for (int mode : {0, 1}) {
            SCOPED_TRACE(std::string(a.NAME.view()) + (mode ? " complete" : " compressed"));
            rt::OpenSpec spec;
            spec.file = "m.txt";
            // Replace creates m.txt afresh on kInput, so each pass starts from an empty file.
            spec.status = rt::OpenStatus::Replace;
            ASSERT_EQ(rt::open(kInput, spec), 0);
            UTL_WRITE_CDM(a, mode, kInput, true);
            // A second matrix, written in the other form, checks that the first read stops exactly
            // at the end of its own matrix and leaves the next one whole.
            UTL_WRITE_CDM(wt(), 1 - mode, kInput, true);  // a second matrix after it
            // The END record checks that the second read also consumes only its own lines.
            rt::write(kInput, "(A)", "END");
            // The file is read from its start through the same unit it was written on.
            ASSERT_EQ(rt::rewind(kInput), 0);
            CDMATRIX b, c;
            UTL_READMATRIX_CDM(kInput, kListing, b);
            UTL_READMATRIX_CDM(kInput, kListing, c);
            EXPECT_EQ(stored(b), stored(a));
            EXPECT_EQ(stored(c), stored(wt()));
            EXPECT_EQ(next_record(kInput), "END");
            rt::close(kInput);
        }
    }
    // Neither form produced a message, so the listing stays empty across all round trips.
    EXPECT_EQ(listing(), "");
}

// ---- reading ----

struct ReadCase {
    const char* name;
    std::string text;
    // As the cases show, this holds the name padded or cut to twelve characters, the entry count,
    // the row and column counts, the column-major positions, the values, and for each column the
    // index of its first entry, or 0 when the column is empty. For example, the 3 x 3 entries at
    // positions 1 and 9 give {1, 0, 2}.
    Stored expected;
    std::string next;  // the record after the matrix
};

TEST_F(MatrixFiles, ReaderForms) {
    // Holds the data of the OPEN/CLOSE case: in its 2 x 3 matrix, position 1 is (1,1) and position
    // 6 is (2,3).
    write_file("pairs.dat", "1 2.0\n6, 3.5\n");
    const std::vector<ReadCase> cases = {
        {"blank and comment lines before the header",
         "\n# first comment\n\n#second, after a blank line\n   \nCOMPRESSEDMATRIX WT extra words\n2 3 3\n1 4.0\n9 0.25 "
         "x\nNEXT\n",
         {"WT          ", 2, 3, 3, {1, 9}, {4.0, 0.25}, {1, 0, 2}},
         "NEXT"},
        {"lower-case keyword, the name keeps its case and is cut to 12",
         "compressedmatrix Fifteen_Chars_x\n3 3 3\n1 1.5\n5 -2e-3\n9 1.0D+2\nNEXT\n",
         {"Fifteen_Char", 3, 3, 3, {1, 5, 9}, {1.5, -2e-3, 100.0}, {1, 2, 3}},
         "NEXT"},
        {"a quoted name holds blanks; commas separate",
         "CompleteMatrix,'my matrix'\n2,2\n1,0\n0,-1\nNEXT\n",
         {"my matrix   ", 2, 2, 2, {1, 4}, {1.0, -1.0}, {1, 2}},
         "NEXT"},
        {"a missing name is blank",
         "COMPLETEMATRIX\n1 2\n0 7\nNEXT\n",
         {"            ", 1, 1, 2, {2}, {7.0}, {0, 1}},
         "NEXT"},
        {"complete rows split over several lines",
         "COMPLETEMATRIX S\n2 3\n1\n0\n2\n0 0\n3\nNEXT\n",
         {"S           ", 3, 2, 3, {1, 5, 6}, {1.0, 2.0, 3.0}, {1, 0, 2}},
         "NEXT"},
        {"an all-zero complete matrix stores nothing",
         "COMPLETEMATRIX Z\n2 2\n0 0\n0.0 -0.0\nNEXT\n",
         {"Z           ", 0, 2, 2, {}, {}, {0, 0}},
         "NEXT"},
        {"a compressed matrix without entries reads no entry line",
         "COMPRESSEDMATRIX N\n0 4 4\nNEXT\n",
         {"N           ", 0, 4, 4, {}, {}, {0, 0, 0, 0}},
         "NEXT"},
        {"compressed control record, internal, free form",
         "COMPRESSEDMATRIX CM\n2 2 2 controlrecord\n\n# the record\ninternal 1.0 (free) -1\n1 2.0\n4 -3.0\nNEXT\n",
         {"CM          ", 2, 2, 2, {1, 4}, {2.0, -3.0}, {1, 2}},
         "NEXT"},
        {"compressed control record, multiplier 2 doubles",
         "COMPRESSEDMATRIX CM\n2 2 2 CONTROLRECORD\nINTERNAL 2.0 (FREE) -1\n1 2.0 4 -3.0\nNEXT\n",
         {"CM          ", 2, 2, 2, {1, 4}, {4.0, -6.0}, {1, 2}},
         "NEXT"},
        {"compressed control record, multiplier 0 zeroes",
         "COMPRESSEDMATRIX CM\n2 2 2 CONTROLRECORD\nINTERNAL 0 (FREE) -1\n1 2.0\n4 -3.0\nNEXT\n",
         {"CM          ", 2, 2, 2, {1, 4}, {0.0, -0.0}, {1, 2}},
         "NEXT"},
        {"compressed control record with a format",
         "COMPRESSEDMATRIX CM\n2 2 2 CONTROLRECORD\nINTERNAL 1 '(2(I3,F6.0))' -1\n  1  2.5   4 -5.0\nNEXT\n",
         {"CM          ", 2, 2, 2, {1, 4}, {2.5, -5.0}, {1, 2}},
         "NEXT"},
        {"compressed control record, open/close",
         "COMPRESSEDMATRIX CM\n2 3 2 CONTROLRECORD\nOPEN/CLOSE pairs.dat 1 (free) -1\nNEXT\n",
         {"CM          ", 2, 3, 2, {1, 6}, {2.0, 3.5}, {1, 2}},
         "NEXT"},
        {"complete control record, constant",
         "COMPLETEMATRIX C\n2 2 ControlRecord\nCONSTANT 2\nNEXT\n",
         {"C           ", 4, 2, 2, {1, 2, 3, 4}, {2.0, 2.0, 2.0, 2.0}, {1, 3}},
         "NEXT"},
        {"complete control record, internal",
         "COMPLETEMATRIX C\n2 2 CONTROLRECORD\nINTERNAL 1 (FREE) -1\n0 1\n2 0\nNEXT\n",
         {"C           ", 2, 2, 2, {2, 3}, {2.0, 1.0}, {1, 2}},
         "NEXT"},
        {"dimension and entry lines blank past column 2000",
         "COMPRESSEDMATRIX CM\n2 2 2" + std::string(2100, ' ') + "\n1 2.0" + std::string(2100, ' ') +
             "\n4 -3.0\nNEXT\n",
         {"CM          ", 2, 2, 2, {1, 4}, {2.0, -3.0}, {1, 2}},
         "NEXT"},
        {"complete dimensions blank past column 2000",
         "COMPLETEMATRIX C\n1 2" + std::string(2100, ' ') + "\n0 5\nNEXT\n",
         {"C           ", 1, 1, 2, {2}, {5.0}, {0, 1}},
         "NEXT"},
        {"header and control record blank past column 2000",
         "COMPRESSEDMATRIX CM" + std::string(2500, ' ') + "\n2 2 2 CONTROLRECORD\nINTERNAL 1.0 (FREE) -1" +
             std::string(2000, ' ') + "\t\n1 2.0\n4 -3.0\nNEXT\n",
         {"CM          ", 2, 2, 2, {1, 4}, {2.0, -3.0}, {1, 2}},
         "NEXT"},
        // 1999 characters of data are read whole (0.25 is not cut to 0.2), also when a CR, a
        // tab or blanks follow them in column 2000.
        {"dimension and entry lines of 1999 characters",
         "COMPRESSEDMATRIX CM\n2 2" + std::string(1995, ' ') + "2\r\n1" + std::string(1994, ' ') + "0.25\t\n4" +
             std::string(1994, ' ') + "-3.0 \nNEXT\n",
         {"CM          ", 2, 2, 2, {1, 4}, {0.25, -3.0}, {1, 2}},
         "NEXT"},
        {"header, complete dimensions and control record of 1999 characters",
         "COMPLETEMATRIX" + std::string(1983, ' ') + "CM\t\n1 2" + std::string(1983, ' ') + "CONTROLRECORD\r\n" +
             std::string(1979, ' ') + "INTERNAL 1 (FREE) -1\t\n0 5\nNEXT\n",
         {"CM          ", 1, 1, 2, {2}, {5.0}, {0, 1}},
         "NEXT"},
        // A control record carries 2000 characters: the word parser cuts a copy of it in a
        // longer line.
        {"compressed control record of 2000 characters",
         "COMPRESSEDMATRIX CM\n2 2 2 CONTROLRECORD\n" + std::string(1978, ' ') +
             "INTERNAL 1.0 (FREE) -1\r\n1 2.0\n4 -3.0\nNEXT\n",
         {"CM          ", 2, 2, 2, {1, 4}, {2.0, -3.0}, {1, 2}},
         "NEXT"},
        {"compressed control record of 1999 characters",
         "COMPRESSEDMATRIX CM\n2 2 2 CONTROLRECORD\n" + std::string(1977, ' ') +
             "INTERNAL 1.0 (FREE) -1\t\n1 2.0\n4 "
             "-3.0\nNEXT\n",
         {"CM          ", 2, 2, 2, {1, 4}, {2.0, -3.0}, {1, 2}},
         "NEXT"},
    };
    // Each case opens its own input, so a case that stops does not disturb the next one.
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        open_input(c.text);
        CDMATRIX a;
        if (!read_matrix(a)) continue;
        EXPECT_EQ(stored(a), c.expected);
        // The storage dimension is at least the entry count and at least 1, even when no entry is
        // stored.
        EXPECT_GE(a.IDIM, std::max(a.NNZ, 1));
        // The reader must leave the unit on the record just after the matrix, here always NEXT.
        EXPECT_EQ(next_record(kInput), c.next);
        // Unit 7 must be closed after every read, including the one whose control record opens
        // pairs.dat.
        EXPECT_FALSE(rt::unit_is_open(7));
    }
    EXPECT_EQ(listing(), "");
    EXPECT_EQ(screen, "");
}

TEST_F(MatrixFiles, CommentsAreEchoedAboveLevelThree) {
    // Level 4 makes the reader echo the comment lines it skips into the listing.
    VERBOSE = 4;
    open_input("\n# first comment\n\n#second, after a blank line\nCOMPLETEMATRIX A\n1 1\n5\n");
    CDMATRIX a;
    UTL_READMATRIX_CDM(kInput, kListing, a);
    EXPECT_EQ(listing(), golden().at("comments_echo"));
    EXPECT_EQ(a.DVAL[0], 5.0);
}

TEST_F(MatrixFiles, ControlRecordEchoesAndPrints) {
    VERBOSE = 4;
    write_file("pairs.dat", "  1   2.5\n  4  -5.0\n");
    // The format is given in double quotes, and the print code 0 makes the listing show the echoed
    // control record and the printed matrix.
    open_input("COMPRESSEDMATRIX CM\n2 2 2 CONTROLRECORD\nOPEN/CLOSE pairs.dat 1.0 \"(i3,f6.0)\" 0\n");
    CDMATRIX a;
    ASSERT_TRUE(read_matrix(a));
    // The I3 field reads positions 1 and 4, and F6.0 reads the values 2.5 and -5.0 from the fixed
    // columns of pairs.dat.
    EXPECT_EQ(stored(a), (Stored{"CM          ", 2, 2, 2, {1, 4}, {2.5, -5.0}, {1, 2}}));
    EXPECT_EQ(listing(), golden().at("compressed_controlled_printed"));
    EXPECT_FALSE(rt::unit_is_open(7));
}

// A compressed matrix with a print code prints as its full array would, row after row, in
// the layout of the code: wide, so that each row runs over several records, with empty rows
// and columns, and wider than 999 columns, whose headings show the last three digits.
struct PrintCase {
    const char* section;  // of compressed_print.txt
    std::string text;
};

// Lets gtest show only the section name of a failing parameter instead of the bytes of the struct.
void PrintTo(const PrintCase& c, std::ostream* os) { *os << c.section; }

// The header gives 7 entries in 5 rows and 23 columns. Positions count down the columns, so 57 is
// row 2 of column 12 and 112 is row 2 of column 23. No position falls in row 5, which leaves that
// row empty. The multiplier 2.0 doubles each value before it is printed, and code is the print
// code at the end of the control record.
std::string wide_sparse(const std::string& code) {
    return "COMPRESSEDMATRIX Wide\n7 5 23 CONTROLRECORD\nINTERNAL 2.0 (FREE) " + code +
           "\n1 1.5 8 -2.25e-3 57 123456.789 59 7 78 1e10 111 -0.5 112 42\n";
}

class CompressedPrint : public MatrixFiles, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(CompressedPrint, AsTheFullArray) {
    const PrintCase& c = GetParam();
    open_input(c.text);
    CDMATRIX a;
    ASSERT_TRUE(read_matrix(a));
    EXPECT_EQ(listing(), fixture("compressed_print.txt").at(c.section));
    EXPECT_EQ(screen, "");
}

INSTANTIATE_TEST_SUITE_P(Codes, CompressedPrint,
                         ::testing::Values(PrintCase{"wide_sparse_code0", wide_sparse("0")},
                                           PrintCase{"wide_sparse_code1", wide_sparse("1")},
                                           PrintCase{"wide_sparse_code2", wide_sparse("2")},
                                           PrintCase{"wide_sparse_code4", wide_sparse("4")},
                                           PrintCase{"wide_sparse_code7", wide_sparse("7")},
                                           PrintCase{"wide_sparse_code13", wide_sparse("13")},
                                           PrintCase{"wide_sparse_code19", wide_sparse("19")},
                                           PrintCase{"wide_sparse_code21", wide_sparse("21")},
                                           PrintCase{"wide_sparse_code99", wide_sparse("99")},
                                           PrintCase{"wider_sparse_code12",
                                                     "COMPRESSEDMATRIX Wider_matrix\n3 2 1005 CONTROLRECORD\n"
                                                     "INTERNAL 1 (FREE) 12\n2 -1.0 1000 3.5 2010 1e-300\n"}),
                         [](const auto& info) { return std::string(info.param.section); });

// With the arrays for the values of a file limited to 1 MB, a compressed matrix of 100000 x 3
// elements (2.4 MB as a full array) and three entries prints all the same, row after row, as
// its full array prints.
TEST_F(MatrixFiles, CompressedPrintFormsNoArrayOfAllElements) {
    // 1 << 20 bytes hold 131072 doubles, fewer than the 300000 elements of the full array, so the
    // print must not form that array.
    set_file_array_limit(std::uint64_t{1} << 20);
    // The header gives 3 entries in 100000 rows and 3 columns. Position 2 is row 2 of column 1,
    // position 150000 is row 50000 of column 2, and position 300000 is the last row of column 3.
    open_input("COMPRESSEDMATRIX Tall\n3 100000 3 CONTROLRECORD\nINTERNAL 1 (FREE) 1\n2 -1.5 150000 2.0 300000 1e-5\n");
    CDMATRIX a;
    ASSERT_TRUE(read_matrix(a));
    const std::string printed = listing();

    // Each position p of the compressed matrix is element p - 1 of the zero-based full array.
    std::vector<double> full(300000, 0.0);
    full[1] = -1.5;
    full[149999] = 2.0;
    full[299999] = 1e-5;
    ASSERT_EQ(rt::open(31, rt::named_file("full.txt", rt::OpenStatus::Replace, rt::Action::Write)), 0);
    // The full array is printed with the same code 1 and the stored name padded to twelve
    // characters, so the two prints can be compared byte for byte.
    UTL_PRINTARRAY2D_D(31, 1, 100000, 3, full, "Tall        ");
    rt::close(31);
    EXPECT_EQ(printed, library_testing::read_file("full.txt"));
    // Row 2 carries the -1.5 of position 2, printed with two decimals beside the zeros of columns
    // 2 and 3.
    EXPECT_NE(printed.find("\n   2   -1.50       0.00       0.00    \n"), std::string::npos);
    EXPECT_EQ(screen, "");
}

// A complete matrix read row by row whose array passes the limit of an array for the values of
// a file stops as when memory runs out: the reader's own allocation line, then the message
// naming the file, in the listing and on the screen.
TEST_F(MatrixFiles, CompleteMatrixBeyondTheArrayLimitStopsNamingTheFile) {
    // The 12 x 12 array needs 144 doubles, 1152 bytes, above the 1024-byte limit. It stops even
    // though only 12 of its values are nonzero.
    set_file_array_limit(1024);  // 128 doubles
    std::string rows;
    for (int i = 0; i < 12; ++i) rows += "1 0 0 0 0 0 0 0 0 0 0 0\n";
    open_input("COMPLETEMATRIX C\n12 12\n" + rows);
    CDMATRIX a;
    // stop_status returns the status of the stop that the reader raises.
    EXPECT_EQ(stop_status([&] { UTL_READMATRIX_CDM(kInput, kListing, a); }), rt::EXIT_ERROR);
    const std::string message =
        " Error: Not enough memory for an array of 144 elements for the values of file \n   input.txt\n";
    // The listing carries the allocation line of the row-by-row reader before the message, while
    // the screen carries the message alone.
    EXPECT_EQ(listing(), " Error: Memory allocation failure (UTL_READ_STDMATRIX_CDM)\n" + message);
    EXPECT_EQ(screen, message);
}

// A constant matrix is its dimensions: its array is formed, and one beyond the limit of an
// array for the values of a file (a fuzzer's malloc limit) stops the run as when memory runs
// out, naming the file, whether the control record is a CONSTANT or a fixed-form one of unit 0.
TEST_F(MatrixFiles, ConstantBeyondTheArrayLimitStopsNamingTheFile) {
    // 25769803764 is 2147483647 x 12, the element count of the constant matrix; at eight bytes
    // each it is far beyond the 1 << 30 bytes allowed.
    const std::string message =
        " Error: Not enough memory for an array of 25769803764 elements for the values \n   of file input.txt\n";
    for (const char* control : {"CONSTANT 1.5", "         0       1.5"}) {
        SCOPED_TRACE(control);
        // Each control form starts from a fresh state with a reopened listing, so the message
        // searched for comes from this pass alone.
        restart();
        ASSERT_EQ(library_testing::open_listing(kListing), 0);
        set_file_array_limit(std::uint64_t{1} << 30);
        open_input(std::string("COMPLETEMATRIX C\n2147483647 12 CONTROLRECORD\n") + control + "\n");
        CDMATRIX a;
        EXPECT_EQ(stop_status([&] { UTL_READMATRIX_CDM(kInput, kListing, a); }), rt::EXIT_ERROR);
        // find is used instead of equality because the listing may hold more text before the
        // message.
        EXPECT_NE(listing().find(message), std::string::npos) << listing();
        EXPECT_NE(screen.find(message), std::string::npos) << screen;
    }
}

// ---- errors ----

struct ErrorCase {
    const char* name;
    std::string text;
    std::string listing;  // the listing at the stop, or "" when the screen is checked
    std::string screen;   // a part of the screen
};

// The first line of every message from the compressed reader for the matrix named CM.
const std::string position_head = " Error reading compressed matrix \"CM\" (UTL_READ_CMPMATRIX_CDM)\n";

// The message of line `n` of input.txt, read by `routine`, that would lose text.
std::string long_line(int n, const std::string& routine, int columns = 1999) {
    return library_testing::long_line_message(n, "input.txt", routine, columns);
}

// Cases with an empty listing field are checked by a piece of the screen instead. The worked
// limits: 2 entries in 3 x 3 allow positions 1..9, 5 entries cannot fit 2 x 2 = 4 elements,
// 3000000000 exceeds a 32-bit count, and 1D+300 times 1D+10 is 1e310, beyond the largest double.
const ErrorCase kMatrixReaderErrors[] = {
    {"SKYLINE is refused", "skylinematrix S\n1 1 1\n", golden().at("skyline"), ""},
    {"an empty file", "", golden().at("keyword_blank"), ""},
    {"only comments", "# nothing\n\n", golden().at("keyword_blank"), ""},
    {"another keyword", "DiagonalMatrix D\n", golden().at("keyword_other"), ""},
    {"an unmatched quote", "COMPLETEMATRIX 'open name\n1 1\n1\n", golden().at("unmatched_quote"), ""},
    {"a control record of another form", "COMPRESSEDMATRIX CM\n1 1 1 CONTROLRECORD\nCONSTANT 1\n",
     golden().at("bad_control"), ""},
    {"end of file before the control record", "COMPRESSEDMATRIX CM\n1 1 1 CONTROLRECORD\n# none\n",
     golden().at("control_eof"), ""},
    {"position outside the matrix", "COMPRESSEDMATRIX CM\n2 3 3\n1 1.0\n10 2.0\n",
     position_head + " Entry 2: position 10 lies outside 1..9, in the line:\n 10 2.0\n", ""},
    {"position 0", "COMPRESSEDMATRIX CM\n1 3 3\n0 1.0\n",
     position_head + " Entry 1: position 0 lies outside 1..9, in the line:\n 0 1.0\n", ""},
    {"positions not ascending", "COMPRESSEDMATRIX CM\n3 3 3\n1 1.0\n5 2.0\n5 3.0\n",
     position_head + " Entry 3: position 5 does not follow the position 5 before it, in the line:\n 5 3.0\n", ""},
    {"controlled positions out of order", "COMPRESSEDMATRIX CM\n2 2 2 CONTROLRECORD\nINTERNAL 1 (FREE) -1\n4 1 1 2\n",
     position_head +
         " Entry 2: position 1 does not follow the position 4 before it, in the data of the control record:\n"
         " INTERNAL 1 (FREE) -1\n",
     ""},
    {"negative count", "COMPRESSEDMATRIX CM\n-1 2 2\n",
     position_head + " The entry, row and column counts must not be negative in the line:\n -1 2 2\n", ""},
    {"more entries than elements", "COMPRESSEDMATRIX CM\n5 2 2\n",
     position_head + " The matrix has fewer elements than the entry count in the line:\n 5 2 2\n", ""},
    {"row count beyond 32 bits", "COMPRESSEDMATRIX CM\n1 3000000000 2\n",
     position_head + " The row count is too large in the line:\n 1 3000000000 2\n", ""},
    {"a value beyond the largest double", "COMPRESSEDMATRIX CM\n2 2 2\n1 1.0\n4 1D+400\n",
     position_head + " Entry 2 of file input.txt: its value is not a finite number, in the line:\n 4 1D+400\n", ""},
    {"a controlled value times its multiplier beyond the largest double",
     "COMPRESSEDMATRIX CM\n2 2 2 CONTROLRECORD\nINTERNAL 1D+300 (FREE) -1\n1 1.0 4 1D+10\n",
     position_head +
         " Entry 2 of file input.txt: its value times the multiplier is not a finite number, in the data of the "
         "control record:\n INTERNAL 1D+300 (FREE) -1\n",
     ""},
    {"a '/' before the last controlled entry",
     "COMPRESSEDMATRIX CM\n3 2 2 CONTROLRECORD\nINTERNAL 1 (FREE) -1\n1 1.0 2 / 4 3.0\n",
     position_head + " Entry 2 of file input.txt: a '/' ends the data before it, in the data of the control record:\n"
                     " INTERNAL 1 (FREE) -1\n",
     ""},
    {"a value that is not a number", "COMPRESSEDMATRIX CM\n1 2 2\n1 one\n",
     "\n FILE \"input.txt\": ERROR CONVERTING \"one\" TO A DOUBLE PRECISION NUMBER IN LINE:\n 1 one\n", ""},
    {"entry lines missing", "COMPRESSEDMATRIX CM\n2 2 2\n1 1.0\n", "", "end of file"},
    // Lines that would lose text: past column 1999 (column 2000 is the word parser's) in the
    // header, the dimension lines and the entry lines, past column 2000 in the control record
    // (the parser cuts a copy of it in a longer line), each message in the listing, naming the
    // reader.
    {"a header past column 2000", "COMPLETEMATRIX" + std::string(1990, ' ') + "CM\n1 1\n1\n",
     long_line(1, "UTL_NEXTLINE"), ""},
    {"a control record past column 2000",
     "COMPRESSEDMATRIX CM\n1 1 1 CONTROLRECORD\nINTERNAL 1 (FREE)" + std::string(2000, ' ') + "-1\n1 1.0\n",
     long_line(3, "UTL_READ_CMPMATRIX_CDM", 2000), ""},
    {"complete dimensions past column 2000", "COMPLETEMATRIX CM\n1" + std::string(2000, ' ') + "1\n1\n",
     long_line(2, "UTL_READ_STDMATRIX_CDM"), ""},
    {"compressed dimensions past column 2000",
     "COMPRESSEDMATRIX CM\n1 1 1" + std::string(1996, ' ') + "CONTROLRECORD\nINTERNAL 1 (FREE) -1\n1 1.0\n",
     long_line(2, "UTL_READ_CMPMATRIX_CDM"), ""},
    {"an entry past column 2000", "COMPRESSEDMATRIX CM\n2 1 2\n1 1.0\n2" + std::string(2000, ' ') + "3.0\n",
     long_line(4, "UTL_READ_CMPMATRIX_CDM"), ""},
    {"a header ending in column 2000", "COMPLETEMATRIX" + std::string(1983, ' ') + "CMX\n1 1\n1\n",
     long_line(1, "UTL_NEXTLINE"), ""},
    {"a control record of 2001 characters",
     "COMPRESSEDMATRIX CM\n1 1 1 CONTROLRECORD\nINTERNAL 1 (FREE)" + std::string(1982, ' ') + "-1\n1 1.0\n",
     long_line(3, "UTL_READ_CMPMATRIX_CDM", 2000), ""},
    {"complete dimensions ending in column 2000", "COMPLETEMATRIX CM\n1" + std::string(1997, ' ') + "12\n1\n",
     long_line(2, "UTL_READ_STDMATRIX_CDM"), ""},
    {"compressed dimensions ending in column 2000", "COMPRESSEDMATRIX CM\n1 1" + std::string(1996, ' ') + "1\n1 1.0\n",
     long_line(2, "UTL_READ_CMPMATRIX_CDM"), ""},
    {"an entry ending in column 2000 (0.25 read as 0.2)",
     "COMPRESSEDMATRIX CM\n2 1 2\n1 1.0\n2" + std::string(1995, ' ') + "0.25\n", long_line(4, "UTL_READ_CMPMATRIX_CDM"),
     ""},
    {"complete rows missing", "COMPLETEMATRIX CM\n2 2\n1 2\n", "", "end of file"},
    {"complete matrix without columns", "COMPLETEMATRIX CM\n2 0\n\n\n", "",
     "ERROR: NR or NC < 1 in UTL_ARR2CDMATRIX_D"},
};

class MatrixReaderErrors : public MatrixFiles, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(MatrixReaderErrors, ReaderErrors) {
    const ErrorCase& c = GetParam();
    SCOPED_TRACE(c.name);
    open_input(c.text);
    CDMATRIX a;
    // Every case must stop with the error status, whatever message it prints.
    EXPECT_EQ(stop_status([&] { UTL_READMATRIX_CDM(kInput, kListing, a); }), rt::EXIT_ERROR);
    // An empty listing field selects the screen check, used for end of file and for the
    // UTL_ARR2CDMATRIX_D stop.
    if (c.listing.empty())
        EXPECT_NE(screen.find(c.screen), std::string::npos) << screen;
    else
        EXPECT_EQ(listing(), c.listing);
}

// Test names are built by row_name from each case's index and description.
INSTANTIATE_TEST_SUITE_P(Cases, MatrixReaderErrors, ::testing::ValuesIn(kMatrixReaderErrors),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

TEST_F(MatrixFiles, UnitMustBeOpenFormattedAndReadable) {
    // The file exists for the two cases that open it, so only the form or the action can make
    // those cases fail.
    write_file("m.txt", "COMPLETEMATRIX A\n1 1\n1\n");
    struct Case {
        const char* section;
        int unit;
        std::optional<rt::Form> form;
        rt::Action action;
    };
    // Unit 33 is never opened, unit -4 is below any valid unit, and kInput is opened either
    // unformatted or for writing only.
    const Case cases[] = {
        {"not_opened", 33, std::nullopt, rt::Action::Read},
        {"does_not_exist", -4, std::nullopt, rt::Action::Read},
        {"not_formatted", kInput, rt::Form::Unformatted, rt::Action::Read},
        {"not_readable", kInput, rt::Form::Formatted, rt::Action::Write},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        // Closing both units and reopening the listing gives each case a listing that holds only
        // its own message.
        rt::close(kInput);
        rt::close(kListing);
        ASSERT_EQ(library_testing::open_listing(kListing), 0);
        // Only the cases with a form open m.txt; the first two read from a unit that is not open.
        if (c.form) {
            rt::OpenSpec spec;
            spec.file = "m.txt";
            spec.status = rt::OpenStatus::Old;
            spec.form = *c.form;
            spec.action = c.action;
            // Old status requires m.txt to exist already, which the write at the start of the test
            // ensures.
            ASSERT_EQ(rt::open(kInput, spec), 0);
        }
        CDMATRIX a;
        EXPECT_EQ(stop_status([&] { UTL_READMATRIX_CDM(c.unit, kListing, a); }), rt::EXIT_ERROR);
        EXPECT_EQ(listing(), golden().at(c.section));
    }
}

}  // namespace matrix_files_test
