// Tables whose columns come in blocks of one width: each block is a header record that names
// the block's columns in double quotes, then one record per row with the row's values in those
// columns. The quotes of the first header tell the width of the blocks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

// Reads the next record of `unit` into `record` and counts the double quotes among its first
// `limit` characters: 0 with the count, or the status of the read (IOSTAT_END or an error
// code) with `quotes` unchanged.
int read_header_quotes(int unit, std::string& record, int& quotes, std::size_t limit = std::string::npos);

// Walks the column blocks of a table of `ncol` columns, `width` (at least 1) to a block, and
// `nrow` rows: for each block header(first, count), then row(i, first, count) for i = 0 to
// nrow - 1, where `first` is the block's first column (0-based) and `count` its columns.
template <class Header, class Row>
void for_each_column_block(std::size_t ncol, std::size_t width, std::size_t nrow, Header&& header, Row&& row) {
    for (std::size_t first = 0; first < ncol; first += width) {
        const std::size_t count = std::min(width, ncol - first);
        header(first, count);
        for (std::size_t i = 0; i < nrow; ++i) row(i, first, count);
    }
}
