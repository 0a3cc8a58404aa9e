// Uses the library built in this project: the fixed-length text of the runtime layer and a
// text routine and key-list header of the utilities layer, whose target is linked.
#include <cstdio>

#include "runtime/fixed_text.h"
#include "utilities/keylists.h"
#include "utilities/text.h"

int main() {
    rt::FixedText keyword(KEYWORD_LENGTH, "maxiter");
    const bool same = UTL_SAMETEXT(keyword.view(), "MAXITER");
    if (!same || keyword.size() != 40) {
        std::puts("library built from source: wrong result");
        return 1;
    }
    std::puts("library built from source: ok");
    return 0;
}
