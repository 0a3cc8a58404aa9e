// The pieces of the outputs of a run as they meet: the interrupt handler (interrupts.cpp), the
// tables (run_tables.cpp), the listing (run_listing.cpp), the report of an error stop
// (stop_report.cpp), the end of a run (run_end.cpp), the lock (run_lock.cpp); the calls that
// run_program and the units module make on them. The knobs that the tests turn are in
// run_outputs_testing.h.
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

// What the handler acts on: the number of tables on disk (0 forgets every slot), the hidden
// temporary name of the table of `slot` to remove (null: none), the descriptor of a table of
// `slot` in place, to empty (-1: none), and the descriptor of the listing to end with the
// interrupt's line (-1: none; returns the one published before). Once the run is final (every
// step of its normal end done) a signal only ends the process.
void publish_table_count(int count);
void publish_hidden_name(int slot, const char* name);
void publish_placed_table(int slot, int fd);
int publish_listing(int fd);
void publish_run_final(bool final);
// The record of the run's hidden temporary files (run_lock.cpp), removed after them (null: none).
void publish_record(const char* name);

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

// Every table put in place, all or none, once their units are closed: when one cannot be,
// those put there are emptied again and the others given up. A screen line for each table
// that could not be.
std::vector<std::string> put_tables_in_place();
// At an end that is not normal, once the tables' units are closed: the tables in place (or in
// their own files) emptied, the others given up (their named files stay as the start of the
// run left them).
void discard_tables();
// The unit of a table is closed, its records written out: the table keeps a descriptor of its
// file (a failed close is an output failure of the unit), or is given up when it is closed
// with `CloseStatus::Delete` before it is in place.
void keep_closed_table(units_internal::Connection& c, CloseStatus status);
// The marks of the tables gone (their descriptors closed, tables not in place given up).
void forget_tables();

// ---- the listing (run_listing.cpp) ----

// The listing's unit is closed: it takes no more records (its descriptor stays with the end of
// the run and the handler until forget_listing).
void close_listing_mark();
// The descriptor of the listing's file that the run keeps to its end (-1: none).
int listing_descriptor();
// The mark of the listing gone, with its descriptor.
void forget_listing();

// ---- the report of an error stop (stop_report.cpp) ----

// A record on its way to the screen: during the report of an error stop (begin_stop_report)
// it goes to the listing first, unless the listing holds it already.
void copy_screen_record(std::string_view record);
// A record just given the listing, remembered until the screen's next record (outside a
// stop's report), so that a stop that repeats it on the screen does not repeat it there.
void remember_listing_record(std::string_view record);
// The report of a stop is over (rt::stop, or the listing closed).
void end_stop_report();

// ---- the end of a run (run_end.cpp) ----

// The end of a run that does not end normally (an error stop, an exception, a failed normal
// end): every unit closed, the tables emptied or given up, every failure not yet told written
// to the screen (and to the listing while it is open), a failed screen told on standard error.
void end_failed_run();
// Whether the run's body went through finish_run; forgotten with the run.
bool run_finished();
void forget_end_of_run();

// ---- the lock and its record (run_lock.cpp) ----

// The lock of the run released (nothing when none is held): the record goes, and the file the
// lock made when the run stopped before it emptied anything.
void release_run_lock();
// The run begins to empty its earlier outputs: the hidden files that a killed run recorded go
// (while the lock is held).
void begin_emptying();
// Records the hidden temporary file `name` of the descriptor `fd` (its file's identity), before
// the name is given it where it can be (while the lock is held; nothing otherwise).
void record_temporary(const char* name, int fd);

// ---- the run as a whole (run_outputs.cpp) ----

// The run is over: the marks of its tables and listing gone and its lock released.
void forget_run_outputs();

// ---- the points where the tests step in (run_outputs_testing.h) ----

// The steps of the normal end done (Final: every one, the run final).
enum class EndStep { OutputsClosed, OutputsChecked, TablesPlaced, EndWritten, ListingClosed, Final };
// The end of a run reached `step` / a hidden temporary file is getting its name / run_program
// disarmed the signals: whatever a test asked for there (nothing in a program).
void end_step_reached(EndStep step);
void hidden_name_given();
void after_disarm();

}  // namespace rt::run_outputs_internal
