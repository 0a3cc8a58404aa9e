/*
 * Checks the labeled-matrix printers by their text. Each print goes to the captured screen, which
 * is cleared before every print and compared whole with a named section of the
 * labeled_printers.txt fixture. Both printers are run over every print code, and headings are
 * tried with short, long and absent rows. A header whose labels are wider than the line is checked
 * literally. The select printer is run through an index, including one that points past its names
 * and must stop with an error status.
 */
#include "matrices/printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "matrices/matrix_io_testing.h"

namespace printers_test {

using matrix_io_testing::fixture;
using matrix_io_testing::texts;

using Printers = matrix_io_testing::MatrixIoTest;

// fixture() caches each file by name, so the lookups inside the loops below read it only once.
const std::map<std::string, std::string>& golden() { return fixture("labeled_printers.txt"); }

// The 3 x 13 matrix of the fixture, column-major: magnitudes from 1E-4 to 4E8.
std::vector<double> wide_matrix() {
    // Element (i, j) is (i + j/16) x 10^(j-5), positive when i + j is even: (1,1) gives 1.0625E-4
    // and (3,13) gives 3.8125E8. The index (i-1) + (j-1)*3 stores it column by column.
    std::vector<double> a(39);
    for (int j = 1; j <= 13; ++j)
        for (int i = 1; i <= 3; ++i)
            a[(i - 1) + (j - 1) * 3] = ((i + j) % 2 == 0 ? 1.0 : -1.0) * (i + j / 16.0) * std::pow(10.0, j - 5);
    return a;
}

// Labels stem1 to stemN, each held at the given fixed length.
std::vector<rt::FixedText> numbered(std::size_t length, const std::string& stem, int n) {
    std::vector<rt::FixedText> out;
    for (int j = 1; j <= n; ++j) out.emplace_back(length, stem + std::to_string(j));
    return out;
}

TEST_F(Printers, EveryPrintCodeOfBothPrinters) {
    const std::vector<double> a = wide_matrix();
    // The same values in single precision, for the _R printer.
    const std::vector<float> r(a.begin(), a.end());
    const auto cols = numbered(12, "PARAMETER_", 13);
    const auto rows12 = texts(12, {"PARAMETER_1", "PARAMETER_2", "P3"});
    const auto rows8 = texts(8, {"ROW1", "ROW_TWO", "R3"});
    // Codes 0 to 11; each code has one golden section per printer, keyed double_code_N and
    // single_code_N.
    for (int code = 0; code <= 11; ++code) {
        SCOPED_TRACE(code);
        screen.clear();
        UTL_PRINT_LABELED_MATRIX(3, 13, a, rows12, cols, code, rt::SCREEN);
        EXPECT_EQ(screen, golden().at("double_code_" + std::to_string(code)));
        screen.clear();
        UTL_PRINT_LABELED_MATRIX_R(3, 13, r, rows8, cols, code, rt::SCREEN);
        EXPECT_EQ(screen, golden().at("single_code_" + std::to_string(code)));
    }
}

TEST_F(Printers, HeadingLayouts) {
    const std::vector<double> a = wide_matrix();
    const auto cols12 = numbered(12, "PARAMETER_", 13);
    const auto rows12 = texts(12, {"PARAMETER_1", "PARAMETER_2"});

    // Code 10 on a 2 x 2, with the first two of the 13 column labels taken through a span.
    UTL_PRINT_LABELED_MATRIX(2, 2, std::vector<double>{1.0, -0.5, -0.5, 2.25}, rows12, std::span(cols12).first(2), 10,
                             rt::SCREEN);
    EXPECT_EQ(screen, golden().at("two_by_two_code_10"));

    screen.clear();
    // Row labels of length 8 against column labels of length 20.
    UTL_PRINT_LABELED_MATRIX(3, 13, a, texts(8, {"ROW1", "ROW_TWO", "R3"}), numbered(20, "a_long_column_lbl_", 13), 3,
                             rt::SCREEN);
    EXPECT_EQ(screen, golden().at("long_column_labels"));

    screen.clear();
    // No rows: the row labels' declared length still sets the indent.
    UTL_PRINT_LABELED_MATRIX(0, 3, {}, rows12, std::span(cols12).first(3), 2, rt::SCREEN);
    EXPECT_EQ(screen, golden().at("no_rows"));
}

TEST_F(Printers, LabelsWiderThanTheLineStartAtColumnOne) {
    // The label pitch of a 40-character label puts the first field before column 1; the
    // heading shows what falls inside the line.
    const auto cols = texts(40, {"L1", "L2"});
    UTL_PRINT_LABEL_HEADER(2, 13, 11, 10, rt::SCREEN, cols);
    // The rule is 2 x 41 + 13 = 95 dots, while the heading shows only L2 of the two labels.
    const std::string dots(2 * 41 + 13, '.');
    EXPECT_EQ(screen, "\n" + std::string(1 + 39, ' ') + "L2" + std::string(38, ' ') + "\n " + dots + "\n");
}

TEST_F(Printers, SelectLabelsRowsAndColumnsThroughTheIndex) {
    const auto names = texts(12, {"K_1", "K_2", "RECHARGE", "PORO"});
    // Positions 3 and 1 into names, so the labels are RECHARGE, then K_1.
    const std::vector<int> index = {3, 1};
    UTL_WRITEMATRIX_SELECT(rt::SCREEN, 2, 2, 4, std::vector<double>{1.0, 0.25, 0.25, 4.0}, index, names);
    EXPECT_EQ(screen, golden().at("select"));
}

TEST_F(Printers, SelectRefusesAnIndexOutsideTheNames) {
    const auto names = texts(12, {"K_1", "K_2"});
    // Index 3 points past the two names, and the stop message must name the routine.
    const std::vector<int> index = {1, 3};
    EXPECT_EQ(
        stop_status([&] { UTL_WRITEMATRIX_SELECT(rt::SCREEN, 2, 2, 2, std::vector<double>(4, 0.0), index, names); }),
        rt::EXIT_ERROR);
    EXPECT_NE(screen.find("UTL_WRITEMATRIX_SELECT"), std::string::npos);
}

}  // namespace printers_test
