// The outputs of a run: its tables, its listing, the outputs an earlier run left, the lock
// that keeps two runs of the same files apart, and the normal end of the run.
//
// A table is written to a temporary file beside the file it replaces and put in place, with
// every other table, only by the normal end (finish_run); any other end leaves it as the start
// of the run left it, empty. The listing is written as the run goes. The README tells what
// each end of a run leaves.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

// Marks the file connected to `unit`, just opened and not yet written, as a table of the run;
// nothing for a unit that is not connected to a regular file (a device, a pipe), which is
// written directly. 0, or an error status with the cause in last_io_message().
int mark_table(int unit);
// Marks the file connected to `unit` as the listing of the run, in place of any marked before;
// nothing for a unit that is not connected to a regular file. Status as mark_table.
int mark_listing(int unit);

// The report of an error stop begins: from here until the stop (rt::stop), every record
// written to the screen goes to the listing first, while the listing is open and can be
// written, unless the listing received it since the screen's last record. `failed_unit` is
// the unit whose failure the report tells: when it is the listing, the screen alone tells it.
void begin_stop_report(int failed_unit = -1);

// The normal end of a run, every step checked, in this order:
//   1. every unit but the listing closed (tables, scratch files, every other file);
//   2. every output checked (the listing and the screen written out): a failure not yet
//      told is told, and the run ends with the error stop;
//   3. every table put in place (one that cannot be: the error stop, none left in place);
//   4. `write_end` writes the end of the run (the termination box and the end time) to the
//      screen and the listing;
//   5. the listing written out and closed;
//   6. the screen written out.
// When step 4, 5 or 6 fails, the tables are emptied again, then the listing gets a last line
// saying that the run did not end normally (" *** RUN FAILED AT ITS END (<why>): ...") or,
// when it cannot take it, is cut back to what it held before step 4; the screen gets the
// failure and that line, and the run ends with the error stop. Only once every step is done
// is the run final: a signal then changes none of its files.
void finish_run(const std::function<void()>& write_end = {});

// An output of a run that an earlier run may have left (a table, the listing).
struct EarlierOutput {
    std::string file;
};
// A file that could not be emptied, and why (an errno).
struct EmptyingFailure {
    std::string file;
    int error = 0;
};
// Empties the earlier outputs `outputs` (regular files only; none is created): each that holds
// something is first opened for writing, and when one cannot be, none is changed (the failures
// name each that cannot). Otherwise the hidden temporary files that a killed run recorded
// (lock_run_file) are removed and every output is emptied; the failures then name each that
// could not be emptied, every other one being empty.
std::vector<EmptyingFailure> empty_earlier_outputs(std::span<const EarlierOutput> outputs);

// The lock that keeps two runs from writing the same files at once: an exclusive lock on one
// of the run's files, held until the run ends (run_program), and dropped by the system when the
// process ends, however it ends (no lock file is left behind to block the next run).
enum class RunLock {
    Taken,   // held until the run ends, or until the next lock_run_file
    Busy,    // another run holds it
    Absent,  // no lock: `file` is no regular file, cannot be opened, or cannot be locked
};
// What the locked file is to the run: an output (its listing), made when it is missing, or an
// input, which the lock never makes.
enum class LockedFile { Output, Input };
// Locks `file`: an existing one is opened without being made, cut or written; a missing output
// is made (0666 less the umask) by this call alone, and removed again by the end of a run that
// stopped before it emptied anything (empty_earlier_outputs). The lock of an earlier call is
// dropped first. A run with no lock goes on without one: whatever keeps the file from being
// opened is met when the run opens it; when a regular file was opened but cannot be locked (a
// file system without locks), `why` (when given) gets the cause, for the run to tell.
//
// The lock guards the record of the run's hidden temporary files (".<file>.run" beside `file`,
// there only while such files are): the names are recorded with the identity of their files
// before they are put in the folder, and the first run to empty the earlier outputs after a
// killed one removes the files of its record that are still those files, and the record. No
// other file is ever removed for its name.
RunLock lock_run_file(std::string_view file, LockedFile kind = LockedFile::Output, std::string* why = nullptr);

}  // namespace rt
