// What a run that does not end normally leaves of its outputs: nothing that reads as complete.
//
// A table (mark_table) is emptied when the run ends in an error stop, and when it is
// interrupted by SIGINT, SIGTERM or SIGHUP; a run that ends normally keeps it as written. The
// listing (mark_listing) keeps what had reached its file before an interrupt and gets a last
// line saying that the run was interrupted: without its termination box it does not read as
// complete either.
//
// An interrupt is handled in the main thread (a signal that another thread receives is passed
// on to it): the tables are emptied (ftruncate), the line goes to the end of the listing and
// to the screen (write), and the signal is raised again with its default action, so that the
// process ends killed by that signal (a shell shows the status 128 + its number, and a script
// that runs the program stops as it would for any other command so interrupted). What the
// handler does is async-signal-safe: it keeps to descriptors taken when each file was marked.
// A signal that was ignored when the run started (SIGHUP under nohup, say) stays ignored.
//
// run_program arms the interrupts at its start, empties the tables at an error end and
// disarms them at its very end, after every unit is closed.
#pragma once

#include <string>
#include <vector>

namespace rt {

// Marks the file connected to `unit` as a table of the run (see above); nothing for a unit
// that is not connected to a regular file (a device, a pipe). 0, or an error status with the
// cause in last_io_message() (no descriptor to be had, too many tables).
int mark_table(int unit);
// Marks the file connected to `unit` as the listing of the run, in place of any marked before;
// nothing for a unit that is not connected to a regular file. Status as mark_table.
int mark_listing(int unit);

// run_program: the handlers of SIGINT, SIGTERM and SIGHUP in place (those ignored stay
// ignored).
void arm_interrupts();
// run_program, at an end that is not normal, after every unit is closed: every table empty.
// Returns a screen line for each table that could not be emptied.
std::vector<std::string> empty_tables();
// run_program, at its very end: the handlers of before in place again, and the marks gone.
void disarm_interrupts();

}  // namespace rt
