// File names made of a root name and an extension. Two rules trim the root: the files of the
// data-exchange registry drop its leading and trailing blanks (root " fn" and extension "_dm"
// give "fn._dm"); the files a program names itself (its listing, tables and control files)
// and the parameter tables keep a leading blank and drop the trailing ones (" fn.tv"). What
// follows the root (a point and an extension, "._init._dm") is made when the library is built,
// from the extensions that the library defines.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace utl {

enum class RootTrim {
    Both,   // leading and trailing blanks of the root dropped
    Right,  // trailing blanks dropped, a leading blank kept
};

// The root, trimmed by `trim`, followed by `suffix` as it is (a point and an extension:
// "._dm"). A name longer than rt::FILE_NAME_LENGTH is the error stop that names it whole and
// `routine` (stop_file_name_too_long).
std::string file_name_of(std::string_view root, std::string_view suffix, RootTrim trim, std::string_view routine);

// The name of a data-exchange file: the root without leading and trailing blanks, a point and
// the extension without its trailing blanks ("_mv" of root "fn._init" gives "fn._init._mv").
std::string dx_file_name(std::string_view root, std::string_view extension, std::string_view routine);

// The texts of `parts` one after another, made when the library is built.
template <const std::string_view&... parts>
struct Joined {
    static constexpr std::array<char, (parts.size() + ...)> text = [] {
        std::array<char, (parts.size() + ...)> joined{};
        auto at = joined.begin();
        ((at = std::copy(parts.begin(), parts.end(), at)), ...);
        return joined;
    }();
    static constexpr std::string_view value{text.data(), text.size()};
};

inline constexpr std::string_view POINT = ".";

// What follows the root in the name of the file of `extension`: "._dm" of "_dm".
template <const std::string_view& extension>
inline constexpr std::string_view dx_file = Joined<POINT, extension>::value;

}  // namespace utl
