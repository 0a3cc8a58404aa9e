// The listing of a run: written as the run goes, written out before each screen record, and
// known to the interrupt handler, which ends it with a line saying that the run was
// interrupted.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/run_outputs.h"
#include "runtime/run_outputs_internal.h"
#include "runtime/units.h"
#include "runtime/units_internal.h"

namespace rt {

using namespace units_internal;

int mark_listing(int unit) {
    table().listing_unit = unit;
    Connection* c = find(unit);
    if (!c || c->kind != Kind::File || c->memory || !c->seekable) return 0;
    const int fd = ::fcntl(c->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return fail_errno(unit, IOERR_GENERAL,
                          "cannot keep a descriptor of the listing to mark it if the run is interrupted", errno);
    if (const int old = run_outputs_internal::publish_listing(fd); old >= 0) ::close(old);
    return 0;
}

namespace run_outputs_internal {

void forget_listing() {
    table().listing_unit = -1;
    if (const int fd = publish_listing(-1); fd >= 0) (void)::close(fd);
}

}  // namespace run_outputs_internal

}  // namespace rt
