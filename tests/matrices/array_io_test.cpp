/*
 * Exercises the 2-D array printers and readers: UTL_PRINTARRAY2D_D with its single and integer
 * twins, UTL_COLUMN_HEADINGS, and UTL_READARRAY2D_D with UTL_READ2D_REAL and UTL_READ2D_INT.
 * Printing tests write to the screen and compare the text with sections of array_print.txt, keyed
 * by print code or case. Reading tests load an input file and call a reader. They then check the
 * column-major array, the print code handed back, the listing and the record left next on the
 * input unit. Error cases must stop with rt::EXIT_ERROR and leave either a known listing or a
 * known piece of screen text.
 */
#include "matrices/array_io.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "matrices/matrix_io_testing.h"
#include "support/library_test.h"
#include "support/row_names.h"

namespace array_io_test {

using library_testing::row_name;

using matrix_io_testing::fixture;
using matrix_io_testing::kInput;
using matrix_io_testing::kListing;
using matrix_io_testing::write_file;

using ArrayIo = matrix_io_testing::MatrixIoTest;

// Sections are looked up with at, which throws on a missing key.
const std::map<std::string, std::string>& golden() { return fixture("array_print.txt"); }

// The 3 x 4 array of the fixture: signs alternate, magnitudes from about 0.1 to 350.
std::vector<double> small_array() {
    std::vector<double> a(12);
    for (int j = 1; j <= 4; ++j)
        for (int i = 1; i <= 3; ++i)
            a[(i - 1) + (j - 1) * 3] = ((i + j) % 2 == 0 ? 1.0 : -1.0) * (i + j / 8.0) * std::pow(10.0, j - 2);
    return a;
}

// ---- printing ----

TEST_F(ArrayIo, EveryPrintCodeOfTheDoublePrinter) {
    const std::vector<double> a = small_array();
    // Codes -1 through 99 each have a section real_code_N; clearing the screen lets each compare
    // see one print only.
    for (int code = -1; code <= 99; ++code) {
        SCOPED_TRACE(code);
        screen.clear();
        UTL_PRINTARRAY2D_D(rt::SCREEN, code, 3, 4, a, "ARRAY A");
        EXPECT_EQ(screen, golden().at("real_code_" + std::to_string(code)));
    }
}

TEST_F(ArrayIo, PrintCodesOfTheSingleAndIntegerTwins) {
    const std::vector<double> a = small_array();
    const std::vector<float> r(a.begin(), a.end());
    std::vector<int> ia(12);
    for (int j = 1; j <= 4; ++j)
        for (int i = 1; i <= 3; ++i) {
            int p = 1;
            for (int k = 1; k < j; ++k) p *= 10;
            // The integer element is ±(i*10^(j-1)+j), so (3,4) is -3004 and the values widen
            // column by column.
            ia[(i - 1) + (j - 1) * 3] = ((i + j) % 2 == 0 ? 1 : -1) * (i * p + j);
        }
    for (int code = 0; code <= 22; ++code) {
        SCOPED_TRACE("single " + std::to_string(code));
        screen.clear();
        UTL_PRINT2D_REAL(rt::SCREEN, code, 3, 4, r, "ARRAY R");
        EXPECT_EQ(screen, golden().at("single_code_" + std::to_string(code)));
    }
    for (int code = 0; code <= 10; ++code) {
        SCOPED_TRACE("integer " + std::to_string(code));
        screen.clear();
        UTL_PRINT2D_INT(rt::SCREEN, code, 3, 4, ia, "ARRAY I");
        EXPECT_EQ(screen, golden().at("int_code_" + std::to_string(code)));
    }
}

TEST_F(ArrayIo, LongRowsContinueAndHeadingsWrap) {
    std::vector<double> w(50);
    for (int j = 1; j <= 25; ++j)
        for (int i = 1; i <= 2; ++i) w[(i - 1) + (j - 1) * 2] = i * 100 + j;
    UTL_PRINTARRAY2D_D(rt::SCREEN, 7, 2, 25, w, "WIDE");
    EXPECT_EQ(screen, golden().at("wide_code_7"));
}

TEST_F(ArrayIo, LongTitleIsUnderlinedByAHundredDashes) {
    const std::string title = std::string(60, 'T') + std::string(60, 'u');
    // A 120-character title over a 0 x 2 array that has no data.
    UTL_PRINTARRAY2D_D(rt::SCREEN, 12, 0, 2, {}, title);
    EXPECT_EQ(screen, golden().at("long_title"));
}

struct HeadingRow {
    const char* section;
    // These are the arguments of UTL_COLUMN_HEADINGS, in call order.
    int first, last, nspace, ncpl, ndig, nextra;
};

// headings_no_columns has last below first.
const HeadingRow kArrayIoHeadings[] = {
    {"headings_too_wide", 1, 15, 3, 15, 9, 1},
    {"headings_three_digits", 95, 112, 3, 10, 4, 2},
    {"headings_no_columns", 1, 0, 3, 10, 4, 2},
};

class ArrayIoHeadings : public ArrayIo, public ::testing::WithParamInterface<HeadingRow> {};

TEST_P(ArrayIoHeadings, ColumnHeadings) {
    const HeadingRow& c = GetParam();
    SCOPED_TRACE(c.section);
    UTL_COLUMN_HEADINGS(c.first, c.last, c.nspace, c.ncpl, c.ndig, rt::SCREEN, c.nextra);
    EXPECT_EQ(screen, golden().at(c.section));
}

INSTANTIATE_TEST_SUITE_P(Cases, ArrayIoHeadings, ::testing::ValuesIn(kArrayIoHeadings),
                         [](const auto& info) { return row_name(info.index, info.param.section); });

TEST_F(ArrayIo, FourDigitColumnsShowTheirLastThreeDigits) {
    UTL_COLUMN_HEADINGS(999, 1001, 0, 3, 4, rt::SCREEN);
    // 999, 1000 and 1001 head as 999 000 001. The heading line is 16 characters, underlined by a
    // blank and 15 dots. nextra is left at its default.
    EXPECT_EQ(screen, "\n   999  000  001\n ...............\n");
}

// ---- reading ----

// A fixed-form control record: unit, multiplier, format and print code in columns 1-10,
// 11-20, 21-40 and 41-50.
std::string fixed_record(const char* unit, const char* multiplier, const char* format, const char* iprn) {
    char line[64];
    // Unit and multiplier are right-justified in 10 columns, the format left-justified in 20, and
    // the print code right-justified in 10, making 50 characters in all. ("10","2.","(FREE)","-1")
    // gives eight blanks and 10, eight blanks and 2., then (FREE) with fourteen blanks, then eight
    // blanks and -1.
    std::snprintf(line, sizeof line, "%10s%10s%-20s%10s", unit, multiplier, format, iprn);
    return line;
}

struct ReadCase {
    const char* name;
    const char* array;  // the array's name
    std::string input;  // the input file, read from its start
    int nr, nc;
    int verbose;
    std::vector<double> expected;  // column-major
    int iprn;                      // the print code after the call (it starts at 77)
    std::string listing;
    std::string next;  // the record after the array, "" when not checked
};

// CONSTANT leaves the print code at 77; the fixed-form constant sets it to 0 from its blank field.
// Multiplier 0 and a blank fixed-form multiplier leave values unscaled. With (3f4.1), " 100" has
// no point, so one implied decimal gives 10.0. The OPEN/CLOSE file's rows 1 2, 3 4, 5 6 fill
// {1,3,5,2,4,6}. The long records hold the 17 characters of INTERNAL 1 (FREE), then 1980 or 1981
// blanks, then -1 ending in column 1999 or 2000.
const ReadCase kArrayIoControlForms[] = {
    {"constant, echoed above level 3", "Constant A  ", "\n# comment\nconstant 2.5\nNEXT\n", 3, 2, 4,
     std::vector<double>(6, 2.5), 77, golden().at("constant_echo"), "NEXT"},
    {"constant, quiet at level 3", "MAT", "CONSTANT -1.25e-3\n", 2, 2, 3, std::vector<double>(4, -1.25e-3), 77, "", ""},
    {"internal free form, no print",
     "MAT",
     "  \n#c\nINTERNAL 1.0 (free) -1\n1 2 3\n4 5 6\nNEXT\n",
     2,
     3,
     3,
     {1, 4, 2, 5, 3, 6},
     -1,
     "",
     "NEXT"},
    {"internal, multiplier 0 keeps the values",
     "MAT",
     "internal 0 (FREE) -1\n1 2\n3 4\n",
     2,
     2,
     3,
     {1, 3, 2, 4},
     -1,
     "",
     ""},
    {"internal, multiplier 3 triples", "MAT", "Internal,3,'(free)',-5\n1 2\n3 4\n", 2, 2, 3, {3, 9, 6, 12}, -5, "", ""},
    {"a free-form row runs over lines",
     "MAT",
     "INTERNAL 1 (FREE) -1\n1\n2 3\n4 5,\n6\nNEXT\n",
     2,
     3,
     3,
     {1, 4, 2, 5, 3, 6},
     -1,
     "",
     "NEXT"},
    {"internal with a format",
     "MAT",
     "INTERNAL 1 (3f4.1) -1\n 1.5 2.5-3.5\n 100  2.  3.\nNEXT\n",
     2,
     3,
     3,
     {1.5, 10.0, 2.5, 2.0, -3.5, 3.0},
     -1,
     "",
     "NEXT"},
    {"internal, echoed and printed",
     "MAT",
     "INTERNAL 1.5 (FREE) 14\n1 2 3\n3 4 5\n",
     2,
     3,
     4,
     {1.5, 4.5, 3, 6, 4.5, 7.5},
     14,
     golden().at("internal_echo") + golden().at("printed_after_reading"),
     ""},
    {"open/close",
     "MAT",
     "OPEN/CLOSE values.dat 1.0 (2f5.0) -1\nNEXT\n",
     3,
     2,
     4,
     {1, 3, 5, 2, 4, 6},
     -1,
     golden().at("open_close_echo"),
     "NEXT"},
    {"fixed form constant", "MAT", fixed_record("0", "1.5", "", "") + "\nNEXT\n", 2, 2, 4, std::vector<double>(4, 1.5),
     0, golden().at("fixed_constant_echo"), "NEXT"},
    {"fixed form on the same unit",
     "MAT",
     fixed_record("10", "2.", "(FREE)", "-1") + "\n1 2\n",
     1,
     2,
     3,
     {2, 4},
     -1,
     "",
     ""},
    {"fixed form with a format",
     "MAT",
     fixed_record("10", "", "(2F2.0)", "-1") + "\n 1 2\n",
     1,
     2,
     3,
     {1, 2},
     -1,
     "",
     ""},
    // A control record of 1999 characters, a tab in column 2000, after a comment of 2100
    // characters (passed over whole, not echoed).
    {"control record of 1999 characters",
     "MAT",
     "#" + std::string(2100, 'c') + "\nINTERNAL 1 (FREE)" + std::string(1980, ' ') + "-1\t\n1 2\n3 4\nNEXT\n",
     2,
     2,
     4,
     {1, 3, 2, 4},
     -1,
     golden().at("internal_echo"),
     "NEXT"},
    // The word parser cuts a copy of the control record in a longer line, so all 2000 columns
    // carry data: the print code ends in column 2000.
    {"control record of 2000 characters",
     "MAT",
     "INTERNAL 1 (FREE)" + std::string(1981, ' ') + "-1\r\n1 2\n3 4\nNEXT\n",
     2,
     2,
     4,
     {1, 3, 2, 4},
     -1,
     golden().at("internal_echo"),
     "NEXT"},
};

class ArrayIoControlForms : public ArrayIo, public ::testing::WithParamInterface<ReadCase> {};

// values.dat is rewritten for every case, and the listing is closed and opened again before the
// read.
TEST_P(ArrayIoControlForms, ControlRecordForms) {
    write_file("values.dat", "   1.   2.\n   3.   4.\n   5.   6.\n");
    const ReadCase& c = GetParam();
    SCOPED_TRACE(c.name);
    rt::close(kListing);
    ASSERT_EQ(library_testing::open_listing(kListing), 0);
    // VERBOSE decides echoing: the constant rows echo at 4 and stay quiet at 3.
    VERBOSE = c.verbose;
    open_input(c.input);
    // -99 in each slot shows any element the reader does not fill.
    std::vector<double> a(c.expected.size(), -99.0);
    int iprn = 77;
    UTL_READARRAY2D_D(c.array, c.nr, c.nc, kInput, kListing, a, iprn);
    EXPECT_EQ(a, c.expected);
    EXPECT_EQ(iprn, c.iprn);
    EXPECT_EQ(listing(), c.listing);
    // An empty next skips the check of the following record.
    if (!c.next.empty()) {
        EXPECT_EQ(next_record(kInput), c.next);
    }
    EXPECT_EQ(screen, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ArrayIoControlForms, ::testing::ValuesIn(kArrayIoControlForms),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

TEST_F(ArrayIo, OpenCloseFileIsClosedAfterEachRead) {
    write_file("values.dat", "1 2\n3 4\n");
    // Two OPEN/CLOSE records on the same file, the first with multiplier 2 and the second with 0,
    // which keeps the values.
    open_input("OPEN/CLOSE 'values.dat' 2 (FREE) -1\nOPEN/CLOSE values.dat 0 (FREE) -1\n");
    std::vector<double> a(4);
    int iprn = 0;
    UTL_READARRAY2D_D("A", 2, 2, kInput, kListing, a, iprn);
    EXPECT_EQ(a, (std::vector<double>{2, 6, 4, 8}));
    // Unit 7 is checked closed after each read, and the second read gets values.dat from its start
    // again.
    EXPECT_FALSE(rt::unit_is_open(7));
    UTL_READARRAY2D_D("A", 2, 2, kInput, kListing, a, iprn);
    EXPECT_EQ(a, (std::vector<double>{1, 3, 2, 4}));
    EXPECT_FALSE(rt::unit_is_open(7));
}

TEST_F(ArrayIo, FixedFormReadsAnotherOpenUnit) {
    open_input("5 6\n7 8\n", 30, "data.txt");
    // The fixed record names unit 30, opened on data.txt above. Multiplier 0. keeps the values,
    // and print code 7 is handed back and used to print the array into the listing.
    open_input(fixed_record("30", "0.", "(FREE)", "7") + "\n");
    std::vector<double> a(4);
    int iprn = -1;
    UTL_READARRAY2D_D("B", 2, 2, kInput, kListing, a, iprn);
    EXPECT_EQ(a, (std::vector<double>{5, 7, 6, 8}));
    EXPECT_EQ(iprn, 7);
    EXPECT_EQ(listing(), golden().at("fixed_form_print"));
}

TEST_F(ArrayIo, SingleAndIntegerTwins) {
    open_input("INTERNAL 0.1 (FREE) -1\n1 2\n3 4\nconstant 3\n");
    std::vector<float> r(4);
    int iprn = 0;
    UTL_READ2D_REAL("R", 2, 2, kInput, kListing, r, iprn);
    // The product is formed in double, then stored in single precision.
    EXPECT_EQ(r, (std::vector<float>{static_cast<float>(1.0 * 0.1), static_cast<float>(3.0 * 0.1),
                                     static_cast<float>(2.0 * 0.1), static_cast<float>(4.0 * 0.1)}));
    UTL_READ2D_REAL("R", 2, 2, kInput, kListing, r, iprn);
    EXPECT_EQ(r, std::vector<float>(4, 3.0f));

    // Multiplier 2 applies to 1 -2 3. The blank line and the comment are passed over before the
    // next read. Its fixed record has unit 0 and multiplier -7, which makes the array a constant.
    open_input("INTERNAL 2 (free) -1\n1 -2 3\n\n# c\n" + std::string("         0        -7") + "\n");
    std::vector<int> n(3);
    UTL_READ2D_INT("N", 1, 3, kInput, kListing, n, iprn);
    EXPECT_EQ(n, (std::vector<int>{2, -4, 6}));
    VERBOSE = 4;
    // At VERBOSE 4 the integer constant is echoed under the name IBOUND.
    UTL_READ2D_INT("IBOUND", 1, 3, kInput, kListing, n, iprn);
    EXPECT_EQ(n, (std::vector<int>{-7, -7, -7}));
    EXPECT_EQ(listing(), golden().at("constant_echo_int"));
}

// ---- errors ----

struct ErrorCase {
    const char* name;
    std::string input;
    std::string listing;  // the listing at the stop
    std::string screen;   // a part of the screen
};

// The message of a control record in line 1 of input.txt that would lose text.
std::string long_line(const std::string& routine, int columns) {
    return library_testing::long_line_message(1, "input.txt", routine, columns);
}

// The unit field 1x is not an integer; unit 44 is well formed but not open. The too-few case gives
// three of the four values a 2 x 2 array needs. The long records are 2018 characters (2000 blanks
// and 0) and 2001 characters (1982 blanks and -1). (2I3) cannot read 1.5. The fixed form rejects
// (free) in lower case, although the free-form INTERNAL record takes it.
const ErrorCase kArrayIoErrors[] = {
    {"end of file before the control record", "\n# only a comment\n\n", golden().at("end_of_file"), ""},
    {"unreadable fixed form", "        1x       1.0\n", golden().at("fixed_form_error"), ""},
    {"fixed form naming a unit that is not open", "        44        1.(FREE)\n",
     "\n ERROR READING ARRAY CONTROL RECORD FOR MAT:\n         44        1.(FREE)\n"
     " Unit      44 is not open for reading (UTL_READARRAY2D_D)\n",
     ""},
    {"multiplier that is not a number", "INTERNAL x1 (FREE) 0\n",
     "\n FILE \"input.txt\": ERROR CONVERTING \"x1\" TO A DOUBLE PRECISION NUMBER IN LINE:\n INTERNAL x1 (FREE) "
     "0\n",
     ""},
    {"too few values", "INTERNAL 1 (FREE) 0\n1 2\n3\n", "", "end of file"},
    // A control record carries 2000 characters (the word parser cuts its copy in a longer
    // line): one with more stops, its message in the listing.
    {"control record past column 2000", "INTERNAL 1 (FREE)" + std::string(2000, ' ') + "0\n1 2 3 4\n",
     long_line("UTL_READARRAY2D_D", 2000), ""},
    {"control record of 2001 characters", "INTERNAL 1 (FREE)" + std::string(1982, ' ') + "-1\n1 2 3 4\n",
     long_line("UTL_READARRAY2D_D", 2000), ""},
    {"format that does not fit the values", "INTERNAL 1 (2I3) 0\n1.5 2\n", "", "I/O ERROR"},
    {"missing OPEN/CLOSE file", "OPEN/CLOSE nowhere.dat 1 (FREE) 0\n", "", "nowhere.dat"},
    {"the fixed form takes only (FREE) in capitals", fixed_record("10", "", "(free)", "-1") + "\n1 2\n", "",
     "bad format \"(free)\""},
};

class ArrayIoErrors : public ArrayIo, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ArrayIoErrors, Errors) {
    const ErrorCase& c = GetParam();
    SCOPED_TRACE(c.name);
    open_input(c.input);
    std::vector<double> a(4);
    int iprn = 0;
    // Every case reads a 2 x 2 array and must stop with rt::EXIT_ERROR.
    EXPECT_EQ(stop_status([&] { UTL_READARRAY2D_D("MAT", 2, 2, kInput, kListing, a, iprn); }), rt::EXIT_ERROR);
    // A case with an expected listing compares it whole; otherwise the screen must only contain
    // the given text.
    if (c.listing.empty())
        EXPECT_NE(screen.find(c.screen), std::string::npos) << screen;
    else
        EXPECT_EQ(listing(), c.listing);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArrayIoErrors, ::testing::ValuesIn(kArrayIoErrors),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

}  // namespace array_io_test
