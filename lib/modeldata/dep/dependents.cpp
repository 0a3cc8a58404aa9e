// The dependents module: its data, the helpers its routines share, the group look-ups and the
// release of the module's storage.
#include "modeldata/dep/dependents.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "equations/equations.h"
#include "matrices/cdm_build.h"
#include "matrices/covariance.h"
#include "matrices/distributions.h"
#include "matrices/products.h"
#include "matrices/sym_inverse.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "utilities/filters.h"
#include "utilities/messages.h"
#include "utilities/readblock.h"
#include "utilities/run_services.h"
#include "utilities/text.h"

#include "modeldata/dep/dependents_internal.h"

using namespace dependents_internal;

DependentsModule DEP;

namespace dependents_internal {

std::size_t extent(int n) { return static_cast<std::size_t>(std::max(n, 0)); }

// A stop for a call that breaks the routine's contract: the text, then the programming-error
// lines on the screen.
[[noreturn]] void contract_stop(std::string_view routine, std::string_view text) {
    MSGBUFFER = text;
    UTL_PROGERROR(routine);
}

// Group number (1-based) of the first group named `value`, ignoring case; 0 when none is.
int group_ignoring_case(std::string_view value) {
    for (std::size_t g = 0; g < DEP.DEP_GRPNAME.size(); ++g)
        if (rt::equal_padded_nocase(value, DEP.DEP_GRPNAME[g].view())) return static_cast<int>(g) + 1;
    return 0;
}

void warn_group_not_found(int iout, std::string_view value) {
    if (VERBOSE >= 1) rt::write(iout, "(1X,'*** Warning: Group not found: \"',A,'\"')", rt::trim_right(value));
}

}  // namespace dependents_internal

namespace {

// Group number of the first group named exactly `name` (its first 12 characters, with
// case); 0 when none is.
int group_exactly(std::string_view name) {
    const rt::FixedText wanted(DEP_GROUP_LENGTH, name);
    for (std::size_t g = 0; g < DEP.DEP_GRPNAME.size(); ++g)
        if (DEP.DEP_GRPNAME[g] == wanted) return static_cast<int>(g) + 1;
    return 0;
}

}  // namespace

void reset_dependents_module() { DEP = DependentsModule{}; }

// ======================================================================================
// Group look-ups, residuals and scaled sensitivities
// ======================================================================================

void DEP_GET_GROUP(int IDEP, rt::FixedText& GROUPNAME, int& IPLOT, std::optional<std::string_view> DEPSET) {
    const rt::FixedText set(5, DEPSET ? rt::to_upper(*DEPSET) : std::string("ALL"));
    IPLOT = -1;
    GROUPNAME.blank();
    if (IDEP < 1) return;
    const std::size_t i = static_cast<std::size_t>(IDEP - 1);
    if (set == "ALL") {
        if (IDEP > DEP.DEP_NDEP || i >= DEP.DEP_DEPGRP.size()) return;
        GROUPNAME = DEP.DEP_DEPGRP[i].view();
    } else if (set == "USED") {
        if (IDEP > DEP.DEP_NUSED || i >= DEP.DEP_USEDGRP.size()) return;
        GROUPNAME = DEP.DEP_USEDGRP[i].view();
    } else {
        MSGBUFFER = "Programmer error in call to DEP_GET_GROUP: Argument DEPSET must be either ALL or USED.";
        UTL_STOP();
    }
    const int g = group_exactly(GROUPNAME.view());
    IPLOT = g ? DEP.DEP_GRPPLOT[static_cast<std::size_t>(g - 1)] : 1;
}

void DEP_GET_WTMULTIPLIER(std::string_view GROUPNAME, double& WTMULT) {
    const int g = group_exactly(GROUPNAME);
    WTMULT = g ? DEP.DEP_GRPWTMULT[static_cast<std::size_t>(g - 1)] : 1.0;
}

int DEP_GET_PLOTSYMBOL(std::string_view GROUPNAME, int IDEFAULT) {
    const int g = group_exactly(GROUPNAME);
    return g ? DEP.DEP_GRPPLOT[static_cast<std::size_t>(g - 1)] : IDEFAULT;
}

void DEP_DEALLOCATE() {
    release(DEP.DEP_GRPCOV);
    release(DEP.DEP_DEPGRP);
    release(DEP.DEP_GRPNAME);
    release(DEP.DEP_EQUATION);
    release(DEP.DEP_ISDERIVED);
    release(DEP.DEP_GRPNMEM);
    release(DEP.DEP_DEPVALUE);
    release(DEP.DEP_GRPPLOT);
    release(DEP.DEP_GRPUSE);
    release(DEP.DEP_DEPUSE);
    release(DEP.DEP_VARIANCE);
    release(DEP.DEP_CORRELATED);
    release(DEP.DEP_GRPWTMULT);
    TYP_FREE_KEYLISTS(DEP.DEP_GRPLISTS);
    TYP_FREE_KEYLISTS(DEP.DEP_DATALISTS);
    DEP.DEP_TAIL.reset();
}
