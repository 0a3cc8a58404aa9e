// Matrix text files whose counts do not fit their content: negative sizes, counts beyond what
// the file holds, data that never end a record, formats with huge repeat counts. Each read
// runs in a child process with a time and memory limit and must end in the error stop with a
// message naming the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "matrices/matrix_files.h"
#include "matrices/matrix_io_testing.h"
#include "runtime/bounded_child.h"
#include "utilities/file_counts.h"
#include "utilities/file_counts_internal.h"

namespace matrix_counts_test {

struct CountCase {
    const char* name;
    std::string text;     // input.txt
    std::string data;     // data.txt, when not empty
    std::string message;  // expected on the screen or in the listing
};

std::string rows(int n, const std::string& row) {
    std::string text;
    for (int i = 0; i < n; ++i) text += row + "\n";
    return text;
}

class MatrixCounts : public matrix_io_testing::MatrixIoTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(MatrixCounts, StopWithAMessageNamingTheFile) {
    const CountCase& c = GetParam();
    if (!c.data.empty()) matrix_io_testing::write_file("data.txt", c.data);
    open_input(c.text);
    const bounded_child::Outcome outcome = bounded_child::run_function(
        [&] {
            int status = 0;
#if defined(__SANITIZE_ADDRESS__)
            // Without an address-space limit under the address sanitizer, an allocation beyond
            // memory ends the child: the readers' own limit on an array gives the stop there.
            set_file_array_limit(bounded_child::kMemoryLimit);
#endif
            try {
                CDMATRIX a;
                UTL_READMATRIX_CDM(matrix_io_testing::kInput, matrix_io_testing::kListing, a);
            } catch (const rt::StopRequest& stop) {
                status = stop.status;
            }
            rt::close(matrix_io_testing::kListing);
            std::fputs((screen + listing()).c_str(), stdout);
            return status;
        },
        20.0);
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.exit_status, rt::EXIT_ERROR);
    EXPECT_NE(outcome.output.find(c.message), std::string::npos) << outcome.output;
}

INSTANTIATE_TEST_SUITE_P(
    Files, MatrixCounts,
    ::testing::Values(
        CountCase{"negative_column_count", "COMPLETEMATRIX CM\n14 -1\n" + rows(14, "1"), "",
                  "Error: Matrix CM of file input.txt has 14 rows and -1 columns"},
        CountCase{"negative_row_count", "COMPLETEMATRIX CM\n-3 2\n1 2\n", "",
                  "Error: Matrix CM of file input.txt has -3 rows and 2 columns"},
        CountCase{"more_values_than_the_file_holds", "COMPLETEMATRIX CM\n20000 20000\n" + rows(14, "1 2 3"), "",
                  "Error: File input.txt cannot hold the 20000 x 20000 values of matrix CM"},
        CountCase{"more_controlled_values_than_the_data_file_holds",
                  "COMPLETEMATRIX CM\n20000 20000 CONTROLRECORD\nOPEN/CLOSE data.txt 1.0 (FREE) -1\n", "1 2\n",
                  "Error: File data.txt cannot hold the 20000 x 20000 values of matrix CM"},
        CountCase{"formatted_rows_beyond_the_records",
                  "COMPLETEMATRIX CM\n3000000 2 CONTROLRECORD\nINTERNAL 1.0 (2F4.0) -1\n1 2\n", "",
                  "Error: File input.txt cannot hold the 3000000 x 2 values of matrix CM"},
        CountCase{"more_entries_than_the_file_holds", "COMPRESSEDMATRIX CM\n2147483647 2147483647 2\n1 1.0\n", "",
                  "Error: File input.txt cannot hold the 2147483647 entries of matrix CM"},
        CountCase{"more_columns_than_a_compressed_matrix_may_have", "COMPRESSEDMATRIX CM\n1 2 2147483647\n1 1.0\n", "",
                  "The column count in file input.txt is larger than 10000000"},
        CountCase{"controlled_entries_from_a_device",
                  "COMPRESSEDMATRIX CM\n2 2 2 CONTROLRECORD\nOPEN/CLOSE /dev/zero 1.0 (FREE) -1\n", "",
                  "file \"/dev/zero\"): a record longer than"},
        CountCase{
            "constant_beyond_memory", "COMPLETEMATRIX CM\n2147483647 12 CONTROLRECORD\nCONSTANT 1.5\n", "",
            "Error: Not enough memory for an array of 25769803764 elements for the values \n   of file input.txt"},
        CountCase{
            "fixed_form_constant_beyond_memory",
            "COMPLETEMATRIX CM\n2147483647 12 CONTROLRECORD\n         0       1.5\n", "",
            "Error: Not enough memory for an array of 25769803764 elements for the values \n   of file input.txt"},
        CountCase{"format_with_a_huge_group_without_data",
                  "COMPLETEMATRIX CM\n1 1 CONTROLRECORD\nINTERNAL 1.0 '(F8.0,99999(99999(1X)))' -1\n     1.5\n", "",
                  "file \"input.txt\"): format \"(F8.0,99999(99999(1X)))\" moves past the longest record"}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

}  // namespace matrix_counts_test
