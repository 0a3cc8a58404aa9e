// What the tests of the equation language share: the fixture and the spelling of the work items.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "equations/equations.h"
#include "runtime/fixed_text.h"
#include "support/library_test.h"
#include "utilities/messages.h"

namespace equations_testing {

class Equations : public library_testing::LibraryTest {
protected:
    static std::string message() { return std::string(MSGBUFFER.trimmed()); }
};

// The items of the work table, with the codes and markers spelled out: start(n), end, and
// The items of the work table, with the codes and markers spelled out: start(n), end, and
// .lt. ... .or. for the codes 14..21.
inline std::string items() {
    std::string out;
    const EQN_ITEMTABLE_DATA& t = EQUATIONS.EQN_ITEMTABLE;
    for (int i = 0; i < t.NITEM; ++i) {
        std::string it = t.TEXT[static_cast<std::size_t>(i)];
        if (it.rfind("~#str_", 0) == 0) it = "start(" + it.substr(6) + ")";
        if (it == "~#fin_") it = "end";
        if (it.size() == 1 && it[0] >= 14 && it[0] <= 21) it = std::string(EQN_RELATIONALS[it[0] - 14]);
        out += (i ? " " : "") + it;
    }
    return out;
}

inline std::vector<rt::FixedText> names(const std::vector<std::string>& list, std::size_t length = 20) {
    std::vector<rt::FixedText> out;
    for (const std::string& n : list) out.emplace_back(length, n);
    return out;
}

}  // namespace equations_testing
