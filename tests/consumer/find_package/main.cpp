// Uses the installed library: a text routine of the utilities layer and a header of the
// host-exchange layer, reached through the package's umbrella target.
#include <cstdio>

#include "hostexchange/dm_file.h"
#include "utilities/text.h"

int main() {
    const bool same = UTL_SAMETEXT("torvale  ", "TORVALE");
    const bool different = UTL_SAMETEXT("torvale", "torvale_adv");
    if (!same || different || DM_TEXT_LENGTH != 12) {
        std::puts("installed library: wrong result");
        return 1;
    }
    std::puts("installed library: ok");
    return 0;
}
