// Arrays sized by the counts a file announces.
//
// A reader learns how many values a file holds from a count in it (a header, a dimension
// line, the regression summary) and sizes its arrays before the values arrive. A damaged
// file can announce far more values than it holds, so a count is checked against the bytes
// the file has before anything is allocated for it: every value takes at least one character.
// A file whose size cannot be known (a device, a pipe) passes the check; its values are then
// read as they come and the record limit of the platform bounds each record. An allocation
// that fails all the same stops the run with a message naming the file.
//
// Both stops put their message in the listing IOUT (when it is 1 or more) and on the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string_view>

// Stops the run when FILE, with `bytes` bytes (-1: not known) from where its values start,
// cannot hold `values` values. WHAT names the values in the message ("the 4 x 4 values of
// matrix VOBS").
void require_file_holds(std::string_view file, std::int64_t bytes, std::uint64_t values, std::string_view what,
                        int iout);
// The same for the file connected to UNIT, from its position on.
void require_unit_holds(int unit, std::uint64_t values, std::string_view what, int iout);
// The same for the named file, from its start (nothing is checked when it does not exist: its
// reader reports that).
void require_named_file_holds(std::string_view file, std::uint64_t values, std::string_view what, int iout);

// The stop for an array of `count` elements that could not be allocated for FILE. ROUTINE,
// when not empty, is the reader whose own line "Error: Memory allocation failure (ROUTINE)"
// goes to IOUT (the screen when IOUT < 1) before the message.
[[noreturn]] void stop_allocation_failure(std::string_view file, std::uint64_t count, int iout,
                                          std::string_view routine = {});

// Whether an array of `count` elements of `element_bytes` bytes each keeps within the most
// bytes that one array for the values of a file may take: no limit in a run; a test harness
// may set one (file_counts_internal.h).
bool file_array_fits(std::uint64_t count, std::size_t element_bytes);
void reset_file_counts_module();

// ARRAY := `count` elements for the values of FILE: resized (the elements it holds kept, new
// ones value-initialised), or, with VALUE, `count` copies of VALUE; the stop above (with the
// line of ROUTINE when it is given) when memory runs out, or the count is beyond any array or
// the limit of file_array_fits.
template <class Array>
void allocate_for_file(Array& array, std::uint64_t count, std::string_view file, int iout);
template <class Array>
void allocate_for_file(Array& array, std::uint64_t count, std::string_view file, int iout,
                       const typename Array::value_type& value, std::string_view routine = {});

namespace utl::file_counts_internal {

template <class Array, class Fill>
void allocate(Array& array, std::uint64_t count, std::string_view file, int iout, std::string_view routine,
              const Fill& fill) {
    try {
        if (count > array.max_size() || !file_array_fits(count, sizeof(typename Array::value_type)))
            throw std::length_error("array too large");
        fill(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        stop_allocation_failure(file, count, iout, routine);
    } catch (const std::length_error&) {
        stop_allocation_failure(file, count, iout, routine);
    }
}

}  // namespace utl::file_counts_internal

template <class Array>
void allocate_for_file(Array& array, std::uint64_t count, std::string_view file, int iout) {
    utl::file_counts_internal::allocate(array, count, file, iout, {}, [&](std::size_t n) { array.resize(n); });
}

template <class Array>
void allocate_for_file(Array& array, std::uint64_t count, std::string_view file, int iout,
                       const typename Array::value_type& value, std::string_view routine) {
    utl::file_counts_internal::allocate(array, count, file, iout, routine,
                                        [&](std::size_t n) { array.assign(n, value); });
}

// a * b for counts below 0 taken as 0, saturating instead of wrapping.
std::uint64_t count_product(std::int64_t a, std::int64_t b);
