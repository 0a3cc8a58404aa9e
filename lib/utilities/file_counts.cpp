/*
 * Guards the arrays that readers size from counts a file announces. A count is compared with the
 * bytes the file still holds, and an array size is compared with a byte limit kept in one
 * module-level struct that set_file_array_limit changes and reset_file_counts_module restores to
 * no limit. Both stops go through stop_with: it puts the message in MSGBUFFER, prints it to the
 * listing when IOUT is 1 or more, and calls UTL_STOP. count_product gives the counts these checks
 * take, saturated so that they never wrap.
 */
#include "utilities/file_counts.h"

#include "utilities/file_counts_internal.h"

#include <algorithm>
#include <limits>
#include <string>

#include "runtime/fixed_text.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "utilities/messages.h"

namespace {

// Holds the one setting shared by every call of file_array_fits; the default maximum means no
// array is refused for its size.
struct FileCountsModule {
    std::uint64_t array_limit = std::numeric_limits<std::uint64_t>::max();  // bytes
};
FileCountsModule file_counts_module;

[[noreturn]] void stop_with(const std::string& message, int iout) {
    MSGBUFFER = message;
    if (iout >= 1) UTL_PRINTMESSAGE(iout);
    UTL_STOP();
}

}  // namespace

void require_file_holds(std::string_view file, std::int64_t bytes, std::uint64_t values, std::string_view what,
                        int iout) {
    // An unknown size (-1) passes. Otherwise each value needs at least one character: 10 values in
    // 12 bytes return, and 12 values in 10 bytes stop.
    if (bytes < 0 || values <= static_cast<std::uint64_t>(bytes)) return;
    stop_with("Error: File " + std::string(rt::trim(file)) + " cannot hold " + std::string(what) + ": " +
                  std::to_string(values) + " values announced, " + std::to_string(bytes) + " characters to read",
              iout);
}

void require_unit_holds(int unit, std::uint64_t values, std::string_view what, int iout) {
    require_file_holds(rt::unit_file_name(unit), rt::unit_bytes_left(unit), values, what, iout);
}

void require_named_file_holds(std::string_view file, std::uint64_t values, std::string_view what, int iout) {
    require_file_holds(file, rt::file_size(file), values, what, iout);
}

void stop_allocation_failure(std::string_view file, std::uint64_t count, int iout, std::string_view routine) {
    if (!routine.empty()) rt::write(report_unit(iout), "(1X,'Error: Memory allocation failure (',A,')')", routine);
    stop_with("Error: Not enough memory for an array of " + std::to_string(count) +
                  " elements for the values of file " + std::string(rt::trim(file)),
              iout);
}

void set_file_array_limit(std::uint64_t bytes) { file_counts_module.array_limit = bytes; }

bool file_array_fits(std::uint64_t count, std::size_t element_bytes) {
    // The limit is divided instead of the count multiplied, so no product can overflow. With a
    // limit of 100 bytes and 8-byte elements, 12 elements fit and 13 do not; zero-sized elements
    // always fit.
    return element_bytes == 0 || count <= file_counts_module.array_limit / element_bytes;
}

void reset_file_counts_module() { file_counts_module = FileCountsModule{}; }

std::uint64_t count_product(std::int64_t a, std::int64_t b) {
    const auto x = static_cast<std::uint64_t>(std::max<std::int64_t>(a, 0));
    const auto y = static_cast<std::uint64_t>(std::max<std::int64_t>(b, 0));
    // Negative operands are already 0 here. A product past the largest uint64 returns that largest
    // value, so a count check sees a huge count instead of a small wrapped one.
    if (x != 0 && y > std::numeric_limits<std::uint64_t>::max() / x) return std::numeric_limits<std::uint64_t>::max();
    return x * y;
}
