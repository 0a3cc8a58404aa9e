// What a run that does not end normally leaves of its outputs: nothing that reads as complete.
//
// A table (mark_table) is written to a temporary file of its own in the folder of the file it
// replaces, and put in its place only at the normal end of the run
// (put_tables_in_place_or_stop): until then the named file is as the start of the run
// left it, empty, so that any other end (an error stop, an interrupt, a kill, a crash) leaves it
// so with nothing to do. Either every table is put in place or none is. A step of the end that
// fails after that (or an interrupt before the listing is closed) empties them again. Where the
// file system has unnamed temporary files none is ever seen in the folder (where they cannot be
// named, their content goes to a hidden file at the end); elsewhere the temporary file is a
// hidden one (".<name>.XXXXXX"), which an error stop or an interrupt removes (a kill may leave
// it). A folder that takes no new file has its tables written in their own files, emptied at
// the start and again by any end but the normal one (a kill leaves them as far as written). A
// table named by a symbolic link is written to the link's target, and the file keeps the mode
// of the one it replaces. A table closed for deletion is given up.
//
// The listing (mark_listing) is written as it goes; an interrupt gives it a last line saying so:
// without its termination box it does not read as complete either.
//
// An interrupt (SIGINT, SIGTERM, SIGHUP) is handled in the main thread (a signal that another
// thread receives is passed on to it): the line goes to the end of the listing and to the
// screen (write; the screen only when it can take the line at once), and the signal is raised
// again with its default action, so that the process ends killed by that signal (a shell shows
// the status 128 + its number, and a script that runs the program stops as it would for any
// other command so interrupted). What the handler does is async-signal-safe. Once the tables
// are in place at the normal end and the listing is closed, a signal only ends the process,
// with no such line. A signal that was ignored when the run started (SIGHUP under nohup, say)
// stays ignored. SIGPIPE and SIGXFSZ are ignored while the run goes on: a write to a closed
// pipe or past the file-size limit fails, as a write to a full disk does.
#pragma once

#include <functional>
#include <string_view>

namespace rt {

// Marks the file connected to `unit`, just opened and not yet written, as a table of the run
// (see above); nothing for a unit that is not connected to a regular file (a device, a pipe),
// which is written directly. 0, or an error status with the cause in last_io_message() (no
// temporary file can be made in the folder, too many tables).
int mark_table(int unit);
// Marks the file connected to `unit` as the listing of the run, in place of any marked before;
// nothing for a unit that is not connected to a regular file. Status as mark_table.
int mark_listing(int unit);

// The normal end of a run: every output checked as check_output_or_stop does, then every table
// put in place. A table that cannot be is an error stop with a message naming it, and none of
// the others is left in place.
void put_tables_in_place_or_stop();

// The report of an error stop begins: from here until the stop (rt::stop), every record
// written to the screen goes to the listing of the run too (mark_listing) while it is open
// and can be written, before the screen, so that the listing ends with the message that ended
// the run. A record that the listing was given since the screen's last record before the
// report (a message the stop repeats on the screen) is not written there again. `failed_unit`
// is the unit whose failure the report tells: when it is the listing, the screen alone tells
// it. The error stops of the runtime (io_failure, close_or_stop, check_output_or_stop) and of
// the library (UTL_STOP) begin theirs themselves.
void begin_stop_report(int failed_unit = -1);

// The normal end of a run that has a listing, in an order that keeps a listing that ends with
// its end (the termination box and the end time, which `write_end` writes to the screen and
// the listing) for a run that ends normally with its tables in place: every output checked
// and every table put in place (put_tables_in_place_or_stop), then `write_end`, then the
// listing written out and closed, then the screen written out. When a step after
// `write_end` begins fails (the screen, the listing's own write or close), the listing ends
// with a line saying that the run did not end normally, why, and that its tables are emptied
// (" *** RUN FAILED AT ITS END (<why>): ..."), or, when the listing itself cannot be written,
// is cut back to what it held before its end; the screen gets the failure and that line, and
// the run ends with the error stop (which empties the tables again).
void end_run_or_stop(const std::function<void()>& write_end);

// The lock that keeps two runs from writing the same files at once: an exclusive lock on one
// of the run's files, held until the run ends (run_program), and dropped by the system when the
// process ends, however it ends (no lock file is left behind to block the next run).
enum class RunLock {
    Taken,   // held until the run ends, or until the next lock_run_file
    Busy,    // another run holds it
    Absent,  // no lock: `file` is no regular file, cannot be opened, or its file system has no locks
};
// Locks `file`, created when it does not exist (0666 less the umask), but neither cut nor
// written; the lock of an earlier call is dropped first. A run with no lock goes on without
// one: whatever keeps the file from being locked is met when the run opens it.
RunLock lock_run_file(std::string_view file);

}  // namespace rt
