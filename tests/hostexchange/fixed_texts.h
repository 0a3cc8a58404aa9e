// Arrays of fixed-length texts for the tests of the host-code files.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "runtime/fixed_text.h"

namespace host_testing {

// One text of `length` characters per value.
inline std::vector<rt::FixedText> texts(std::size_t length, const std::vector<std::string>& values) {
    std::vector<rt::FixedText> out;
    for (const std::string& v : values) out.emplace_back(length, v);
    return out;
}

}  // namespace host_testing
