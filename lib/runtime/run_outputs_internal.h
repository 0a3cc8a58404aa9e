// The pieces of the outputs of a run as they meet: the interrupt handler (interrupts.cpp), the
// tables (run_tables.cpp), the listing (run_listing.cpp), the lock (run_lock.cpp), and the calls
// that the start and the end of a run (run_program) and the units module make on them; and the
// knobs that the tests of the module turn.
//
// Internal to the runtime layer: not installed.
#pragma once

#include <signal.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/units.h"

namespace rt::units_internal {
struct Connection;
}

namespace rt::run_outputs_internal {

// At most this many tables on disk are kept (a program has a handful).
inline constexpr int MAX_TABLES = 64;

// ---- the interrupt handler (interrupts.cpp) ----

// The handlers of SIGINT, SIGTERM and SIGHUP in place (those ignored stay ignored); SIGPIPE and
// SIGXFSZ ignored.
void arm_interrupts();
// The actions of the signals of before in place again.
void disarm_interrupts();

// What the handler acts on when an interrupt comes: the number of tables on disk (0 forgets
// every slot), the hidden temporary name of the table of `slot` to remove (null: none), the
// descriptor of a table of `slot` put in place, to empty (-1: none), whether every table is in
// place, and the descriptor of the listing to end with the interrupt's line (-1: none; returns
// the one published before). Once every table is in place and no listing is published, a
// signal only ends the process.
void publish_table_count(int count);
void publish_hidden_name(int slot, const char* name);
void publish_placed_table(int slot, int fd);
void publish_tables_in_place(bool in_place);
int publish_listing(int fd);

// The interrupts held back on this thread (the run's main thread, which handles them) for as
// long as it lives: around the making of a file and the publishing of its name, so that the
// handler never comes between them, and acts once it ends.
class HeldInterrupts {
public:
    HeldInterrupts();
    ~HeldInterrupts();
    HeldInterrupts(const HeldInterrupts&) = delete;
    HeldInterrupts& operator=(const HeldInterrupts&) = delete;

private:
    sigset_t before_{};
};

// ---- the tables (run_tables.cpp) ----

// Every table not yet in place put there, all or none: when one cannot be, those put there
// are emptied again. Returns a screen line for each table that could not be.
std::vector<std::string> put_tables_in_place();
// At an end that is not normal, after every unit is closed: the temporary files of the tables
// gone (their named files stay as the start of the run left them), and the tables already in
// place emptied.
void discard_tables();
// The unit of a table is closed, its records written out: the marks keep a descriptor of its
// file (a failed close is an output failure of the unit), or give the table up when it is
// closed with `CloseStatus::Delete` before it is in place.
void keep_closed_table(units_internal::Connection& c, CloseStatus status);
// The marks of the tables gone (their descriptors closed, the temporary files of tables not put
// in place given up).
void forget_tables();

// ---- the listing (run_listing.cpp) ----

// The listing of the run is closed, or the run is over: its mark goes (and the report of a
// stop with it).
void forget_listing();
// A record on its way to the screen: during the report of an error stop (begin_stop_report)
// it goes to the listing first, unless the listing holds it already.
void copy_screen_record(std::string_view record);
// A record just given the listing, remembered until the screen's next record (outside a
// stop's report), so that a stop that repeats it on the screen does not repeat it there.
void remember_listing_record(std::string_view record);
// The report of a stop is over (rt::stop).
void end_stop_report();
// The normal end of the listing (end_run_or_stop), once every output is checked and every
// table in place: `write_end` writes the end to the screen and the listing, then the listing is
// written out and closed and the screen written out. Returns the screen lines of what failed
// (empty: the end held); then the listing ends with a line saying that the run did not end
// normally, or, when the listing cannot take it or is what failed, is cut back to its size
// before `write_end`.
std::vector<std::string> end_listing(const std::function<void()>& write_end);

// ---- the lock (run_lock.cpp) ----

// The lock of the run released (nothing when none is held).
void release_run_lock();

// ---- the run as a whole (run_outputs.cpp) ----

// The run is over: the marks of its tables and listing gone and its lock released.
void forget_run_outputs();

// ---- tests ----

// Whether tables may use unnamed temporary files (O_TMPFILE); when not, they take the hidden
// temporary names of a file system without them.
void set_unnamed_temporaries(bool allowed);
// Whether both routes that name an unnamed temporary file fail, as without /proc on a kernel
// that needs CAP_DAC_READ_SEARCH for AT_EMPTY_PATH.
void set_naming_fails(bool fails);
// Called as a hidden temporary file gets its name, before the handler is told it (nothing
// when empty).
void set_hidden_name_hook(std::function<void()> hook);
// Called by run_program once the signals are disarmed, before its last flush of the screen
// (nothing when empty).
void set_after_disarm_hook(std::function<void()> hook);
void after_disarm();

}  // namespace rt::run_outputs_internal
