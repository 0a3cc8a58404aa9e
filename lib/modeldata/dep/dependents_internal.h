// Internal to lib/modeldata/dep: what the source files of the dependents module share. Not part
// of the library's interface: no other module or layer includes it.
#pragma once

#include <cstddef>
#include <limits>
#include <string_view>
#include <vector>

namespace dependents_internal {

// The largest double: a value that was not given.
constexpr double kNoValue = std::numeric_limits<double>::max();

template <class T>
void release(std::vector<T>& v) {
    std::vector<T>().swap(v);
}

std::size_t extent(int n);

// A stop for a call that breaks the routine's contract: the text, then the programming-error
// lines on the screen.
[[noreturn]] void contract_stop(std::string_view routine, std::string_view text);

// Group number (1-based) of the first group named `value`, ignoring case; 0 when none is.
int group_ignoring_case(std::string_view value);

void warn_group_not_found(int iout, std::string_view value);

}  // namespace dependents_internal
