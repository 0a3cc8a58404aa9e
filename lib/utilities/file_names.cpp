/*
 * Builds a file name from a root trimmed by RootTrim followed by a suffix. A result longer than
 * rt::FILE_NAME_LENGTH stops through stop_file_name_too_long; dx_file_name puts a point before the
 * extension.
 */
#include "utilities/file_names.h"

#include "runtime/units.h"
#include "utilities/messages.h"

namespace utl {

std::string file_name_of(std::string_view root, std::string_view suffix, RootTrim trim, std::string_view routine) {
    std::string name(trim == RootTrim::Both ? rt::trim(root) : rt::trim_right(root));
    name += suffix;
    if (name.size() > rt::FILE_NAME_LENGTH) stop_file_name_too_long(name, routine);
    return name;
}

std::string dx_file_name(std::string_view root, std::string_view extension, std::string_view routine) {
    return file_name_of(root, "." + std::string(rt::trim_right(extension)), RootTrim::Both, routine);
}

}  // namespace utl
