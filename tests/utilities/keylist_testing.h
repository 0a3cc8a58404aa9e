// Helpers of the key-list, filter and block-reader tests.
#pragma once

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "runtime/fixed_text.h"
#include "runtime/stop.h"
#include "support/library_test.h"
#include "utilities/keylists.h"

namespace keylist_testing {

// One line per list: "[name] KEYWORD=value KEYWORD=value".
inline std::string dump(const KeyListRef& head) {
    std::string out;
    for (const KEYLIST* l = head.get(); l; l = l->NEXTLIST.get()) {
        out += "[" + std::string(l->NAME.trimmed()) + "]";
        for (const KEYNODE* n = l->FIRSTNODE.get(); n; n = n->NEXTNODE.get())
            out += " " + std::string(n->KEYWORD.trimmed()) + "=" + n->VALUE;
        out += "\n";
    }
    return out;
}

using library_testing::read_file;
using library_testing::read_sections;

inline std::string fixture(const std::string& file, const std::string& section) {
    return read_sections(std::string(SUITE_TEST_DATA) + "/utilities/" + file).at(section);
}

// A chain with one list per entry, built with UTL_NEWLIST and UTL_ADDNODE.
struct Entry {
    std::string name;
    std::vector<std::pair<std::string, std::string>> nodes;
};
inline KeyListRef make_chain(const std::vector<Entry>& entries, int iout = 0) {
    KeyListRef head, tail;
    for (const Entry& e : entries) {
        UTL_NEWLIST(e.name, head, iout, tail);
        for (const auto& [k, v] : e.nodes) UTL_ADDNODE(iout, k, *tail, v);
    }
    return head;
}

using library_testing::stop_status;

}  // namespace keylist_testing
