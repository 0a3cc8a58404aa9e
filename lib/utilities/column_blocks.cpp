/*
 * Reads one record of a unit and counts the double quotes among its first `limit` characters,
 * leaving `quotes` unchanged when the read fails.
 */
#include "utilities/column_blocks.h"

#include "runtime/units.h"

int read_header_quotes(int unit, std::string& record, int& quotes, std::size_t limit) {
    if (const int s = rt::read_record(unit, record)) return s;
    // Clamping to the record keeps the count inside the string: the default npos limit counts the
    // whole record.
    const std::size_t end = std::min(limit, record.size());
    quotes = static_cast<int>(std::count(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(end), '"'));
    return 0;
}
