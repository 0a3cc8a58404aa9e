// The knobs that the tests of the outputs of a run turn: the points where a test steps into the
// end of a run, and the routes of the tables' temporary files. A program turns none of them.
//
// Internal to the runtime layer and its tests: not installed.
#pragma once

#include <functional>

#include "runtime/run_outputs_internal.h"

namespace rt::run_outputs_internal {

// Called after each step of finish_run that succeeds (nothing when empty).
void set_end_step_hook(std::function<void(EndStep)> hook);
// Called as a hidden temporary file gets its name, before the handler is told it (nothing
// when empty).
void set_hidden_name_hook(std::function<void()> hook);
// Called by run_program once the signals are disarmed, before its last flush of the screen
// (nothing when empty).
void set_after_disarm_hook(std::function<void()> hook);

// Whether tables may use unnamed temporary files (O_TMPFILE); when not, they take the hidden
// temporary names of a file system without them.
void set_unnamed_temporaries(bool allowed);
// Whether both routes that name an unnamed temporary file fail, as without /proc on a kernel
// that needs CAP_DAC_READ_SEARCH for AT_EMPTY_PATH.
void set_naming_fails(bool fails);

}  // namespace rt::run_outputs_internal
