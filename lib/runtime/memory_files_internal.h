// The size limit of the files in memory (units.h) that a test harness sets. Not installed:
// no run of a program has such a limit.
#pragma once

#include <cstddef>

namespace rt {

// The most bytes a file in memory may hold: a write that would take it further fails as on a
// full disk. No limit at the start and after `reset_units`; a fuzz target sets one, so that
// a listing that a small input makes long ends in the stop for a failed write.
void set_memory_file_limit(std::size_t bytes);

}  // namespace rt
