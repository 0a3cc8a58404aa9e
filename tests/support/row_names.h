// Names of the rows of parameterised tests: gtest takes letters, digits and '_' only.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

namespace library_testing {

// "<index>_<text>": the row's place in its table (so that every name is unique) and its
// text with each run of other characters made one '_', cut at 48 characters.
inline std::string row_name(std::size_t index, std::string_view text) {
    std::string name = std::to_string(index);
    bool gap = true;
    for (char c : text) {
        if (name.size() >= 48) break;
        if (std::isalnum(static_cast<unsigned char>(c))) {
            if (gap) name += '_';
            name += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return name;
}

// For INSTANTIATE_TEST_SUITE_P: rows named by their member `name`.
struct RowNamedByName {
    template <class Info>
    std::string operator()(const Info& info) const {
        return row_name(info.index, info.param.name);
    }
};

}  // namespace library_testing
