// The listing of a run: written as the run goes (and written out before each screen record,
// unit_records.cpp), and kept by a descriptor of its file to the end of the run, through which
// the end of the run and the interrupt handler give it its last line.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/run_outputs.h"
#include "runtime/run_outputs_internal.h"
#include "runtime/units.h"
#include "runtime/units_internal.h"

namespace rt {

using namespace units_internal;

namespace {

// The descriptor of the listing's file kept to the end of the run (-1: none).
int kept_listing = -1;

}  // namespace

int mark_listing(int unit) {
    run_outputs_internal::forget_listing();
    table().listing_unit = unit;
    Connection* c = find(unit);
    if (!c || c->kind != Kind::File || c->memory || !c->seekable) return 0;
    const int fd = ::fcntl(c->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return fail_errno(unit, IOERR_GENERAL, "cannot keep a descriptor of the listing", errno);
    kept_listing = fd;
    (void)run_outputs_internal::publish_listing(fd);
    return 0;
}

namespace run_outputs_internal {

void close_listing_mark() {
    end_stop_report();
    table().listing_unit = -1;
}

int listing_descriptor() { return kept_listing; }

void forget_listing() {
    close_listing_mark();
    kept_listing = -1;
    if (const int fd = publish_listing(-1); fd >= 0) (void)::close(fd);
}

}  // namespace run_outputs_internal

}  // namespace rt
