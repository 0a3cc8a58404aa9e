// The limit on the arrays of file_counts.h that a test harness sets. Not installed: no run of
// a program has such a limit.
#pragma once

#include <cstdint>

// The most bytes that one array for the values of a file may take; a larger array is not
// allocated, and its reader stops as when memory runs out. There is no such limit at the
// start of a run or after reset_file_counts_module: a harness whose allocations have a limit
// of their own (a fuzzer's malloc limit, under which an allocation beyond it ends the
// process) sets it here, so that its readers reach their stop first.
void set_file_array_limit(std::uint64_t bytes);
