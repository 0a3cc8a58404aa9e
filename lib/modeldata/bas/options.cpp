/*
 * Reads the optional OPTIONS block into its own key-list chain and takes from it the shared output
 * level VERBOSE and the derivatives-interface name BAS_DIFILE. It then reports both on the
 * listing. BAS_DIFILE is blanked on each call, and BAS_INI_MODELEXEC checks it for FORWARD&DER
 * lines, so this routine must run before that one.
 */
#include "modeldata/bas/options.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "runtime/io.h"
#include "utilities/filters.h"
#include "utilities/messages.h"
#include "utilities/readblock.h"

rt::FixedText BAS_DIFILE(BAS_DIFILE_LENGTH);
KeyListRef BAS_OPTIONS_HEAD;
KeyListRef BAS_OPTIONS_TAIL;

namespace {

// Bounds that VERBOSE is clamped to, which are also the indices of kLevelTexts.
constexpr int kLowestLevel = 0;
constexpr int kHighestLevel = 5;
// The level line is written in the full length of its text, trailing blanks included.
constexpr std::size_t kLevelTextLength = 79;

// One line per level, indexed by VERBOSE.
constexpr std::array<std::string_view, kHighestLevel + 1> kLevelTexts = {
    "VERBOSE=0 -- No extraneous output",
    "VERBOSE=1 -- Warnings will be written",
    "VERBOSE=2 -- Warnings and notes will be written",
    "VERBOSE=3 -- Warnings, notes, and selected input will be written",
    "VERBOSE=4 -- Warnings, notes, and all input will be written",
    "VERBOSE=5 -- All available output will be written",
};

void clear_options_chain() {
    TYP_FREE_KEYLISTS(BAS_OPTIONS_HEAD);
    BAS_OPTIONS_TAIL.reset();
}

}  // namespace

void BAS_INI_GETOPTIONS(int INUNIT, int IOUT) {
    clear_options_chain();
    // Blanked so that a block without DERIVATIVES_INTERFACE leaves no name from an earlier call.
    BAS_DIFILE.blank();

    int nentries = 0;
    UTL_READBLOCK(0, "OPTIONS", std::span<const rt::FixedText>(), INUNIT, IOUT, "*", false, BAS_OPTIONS_HEAD,
                  BAS_OPTIONS_TAIL, nentries);

    // A missing block keeps the current VERBOSE without clamping it.
    if (nentries == 0) {
        rt::write(IOUT, "(/,1X,'No options were read')");
    } else {
        int ierr = 0;
        UTL_FILTER_I(ierr, BAS_OPTIONS_HEAD, IOUT, "VERBOSE", VERBOSE);
        // Example: VERBOSE=9 becomes 5, and VERBOSE=-2 becomes 0.
        VERBOSE = std::clamp(VERBOSE, kLowestLevel, kHighestLevel);
        if (VERBOSE > 4) {
            rt::write(IOUT, "(/,1X,'Echo OPTIONS input:')");
            UTL_WRITELIST(BAS_OPTIONS_HEAD, IOUT);
        }
        UTL_FILTER_C(ierr, BAS_OPTIONS_HEAD, IOUT, "DERIVATIVES_INTERFACE", BAS_DIFILE);
    }

    // Level 0 writes no level line.
    if (VERBOSE > 0) {
        // Only this routine sets the level, so it is within 0..5 here.
        const auto index = static_cast<std::size_t>(std::min(VERBOSE, kHighestLevel));
        const rt::FixedText level(kLevelTextLength, kLevelTexts[index]);
        rt::write(IOUT, "(/,1X,A)", level);
    }
    if (!BAS_DIFILE.is_blank()) rt::write(IOUT, "(/,1X,'Derivatives interface file is: ',A)", BAS_DIFILE.trimmed());
}

void reset_bas_options_module() {
    clear_options_chain();
    BAS_DIFILE.blank();
}
