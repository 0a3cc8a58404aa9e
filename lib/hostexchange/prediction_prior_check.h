// The check of the prior information for prediction before a prediction run, and the echo of
// every prior equation to the listing.
//
// The prediction prior items (block LINEAR_PRIOR_INFORMATION_FOR_PREDICTION) must name
// exactly the new parameters of PARAMETER_DATA_FOR_PREDICTION, which follow the NPARREG
// regular parameters in the parameter list. The parameter an item names is its equation
// (first 12 characters), or for the form "log10(name)" (written in lower case) the name in
// the parentheses.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "runtime/fixed_text.h"

// Checks the NPRI - NPRIREG prediction items of PRIOR.PRI_LISTS against the new parameters
// NPARREG+1..NPAR of PARNAM (a count mismatch is only a warning on IOUT), then echoes the
// prior equations to IOUT when ECHO is true. An item that names no new parameter, a
// prediction item without new parameters, and an adjustable new parameter (ADJUSTABLE) that
// no item names stop the run after their explanation on IOUT and on the screen.
void UTLQARMO_PRED_PRI_CHECK(int IOUT, int NPRI, int NPRIREG, int NPAR, int NPARREG,
                             const std::vector<bool>& ADJUSTABLE, std::span<const rt::FixedText> PARNAM, bool ECHO);

// FLAG := 1 when the sixth character of TEXT is "(", else 0.
void UTLQARMO_PAREN6(std::string_view TEXT, int& FLAG);
