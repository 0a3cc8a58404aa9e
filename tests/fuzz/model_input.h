// Shared pieces of the targets that read a control file of the model-fit modules: the first
// line of an input may be a comment of settings ("# ..."), the rest is the control file, and
// lines "@@ name" start the files that it names (the matrix files of MATRIX_FILES, the
// derivatives interface and the derivatives file), put in memory under those names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "modeldata/bas/model_commands.h"
#include "utilities/run_services.h"

namespace model_input {

// The settings of the first line ("# word word ..."; none when it is not a comment) and the
// control file, open on fuzz_input::kInput, with the named files in memory. Call after
// begin_input. The word "2012" selects the 2012 edition of the library.
inline std::vector<std::string> start(std::string_view text) {
    using namespace fuzz_input;
    std::vector<std::string> settings;
    std::string_view rest = text;
    const std::string_view first = take_line(rest);
    if (first.substr(0, 1) == "#")
        for (std::string_view w : words_of(first.substr(1))) settings.emplace_back(w);
    for (const std::string& s : settings)
        if (s == "2012") library_edition = LibraryEdition::edition_2012;
    const std::string control = write_sections(text);
    open_input(control, kInput, "control.in");
    return settings;
}

inline bool has(const std::vector<std::string>& settings, std::string_view word) {
    for (const std::string& s : settings)
        if (s == word) return true;
    return false;
}

// The integer setting after `word` ("type 2"); `otherwise` when there is none.
inline int setting(const std::vector<std::string>& settings, std::string_view word, int otherwise) {
    for (std::size_t k = 0; k + 1 < settings.size(); ++k)
        if (settings[k] == word) {
            std::vector<std::string_view> value{settings[k + 1]};
            return fuzz_input::int_word(value, 0, otherwise);
        }
    return otherwise;
}

// The covariance matrices of NCOVGRP groups, from the block MATRIX_FILES that follows the
// blocks just read (as the host code reads it).
inline void read_matrix_files(int ncovgrp) {
    if (ncovgrp > 0) BAS_INI_MATRIXFILES(fuzz_input::kInput, fuzz_input::kListing, ncovgrp);
}

}  // namespace model_input
