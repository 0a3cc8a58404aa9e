// The argument checks of the host-code writers: an array shorter than the counts that the
// call gives is a programming error, reported with the routine's name, and the run stops.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "utilities/messages.h"

namespace host_checks {

// Stops naming `routine` when `have` elements of `what` fall short of `need` (need <= 0 asks nothing).
inline void require_size(std::size_t have, long need, std::string_view routine, std::string_view what) {
    if (need <= 0 || have >= static_cast<std::size_t>(need)) return;
    MSGBUFFER =
        std::string(what) + " holds " + std::to_string(have) + " elements, " + std::to_string(need) + " are needed";
    UTL_PROGERROR(routine);
}

}  // namespace host_checks
