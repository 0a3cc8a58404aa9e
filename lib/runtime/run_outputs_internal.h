// The calls that only the end and the start of a run make on its outputs (run_program), and
// the knobs that the tests of the module turn.
//
// Internal to the runtime layer: not installed.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace rt::run_outputs_internal {

// The handlers of SIGINT, SIGTERM and SIGHUP in place (those ignored stay ignored); SIGPIPE and
// SIGXFSZ ignored.
void arm_interrupts();
// Every table not yet in place put there, all or none: when one cannot be, those put there
// are emptied again. Returns a screen line for each table that could not be.
std::vector<std::string> put_tables_in_place();
// At an end that is not normal, after every unit is closed: the temporary files of the tables
// gone (their named files stay as the start of the run left them), and the tables already in
// place emptied.
void discard_tables();
// The actions of the signals of before in place again, and the marks gone.
void disarm_interrupts();

// Tests: whether tables may use unnamed temporary files (O_TMPFILE); when not, they take the
// hidden temporary names of a file system without them.
void set_unnamed_temporaries(bool allowed);
// Tests: called by run_program once the signals are disarmed, before its last flush of the
// screen (nothing when empty).
void set_after_disarm_hook(std::function<void()> hook);
void after_disarm();

}  // namespace rt::run_outputs_internal
