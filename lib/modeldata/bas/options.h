// The BAS module's options: the input block OPTIONS, which sets the shared output level
// VERBOSE and the name of the derivatives-interface file.
//
//   BEGIN OPTIONS KEYWORDS
//     VERBOSE=4  DERIVATIVES_INTERFACE=di.txt
//   END OPTIONS
//
// The block is optional and must be the next block of the input file. VERBOSE is clamped
// to 0..5; an absent VERBOSE keeps the current level.
#pragma once

#include <cstddef>

#include "runtime/fixed_text.h"
#include "runtime/units.h"
#include "utilities/keylists.h"

inline constexpr std::size_t BAS_DIFILE_LENGTH = rt::FILE_NAME_LENGTH;

// Name of the derivatives-interface file; blank when none was given.
extern rt::FixedText BAS_DIFILE;
// The chain made of the OPTIONS block (head and tail), empty until the block is read.
extern KeyListRef BAS_OPTIONS_HEAD;
extern KeyListRef BAS_OPTIONS_TAIL;

// Reads the OPTIONS block from unit INUNIT (open, positioned where the block may start) and
// reports the output level and the derivatives-interface file on the listing unit IOUT.
// Errors of the block and of its values stop the run in the block reader and the filters.
void BAS_INI_GETOPTIONS(int INUNIT, int IOUT);

// Tests: BAS_DIFILE blank and the options chain empty again.
void reset_bas_options_module();
