// The data-exchange file registry.
//
// Every data-exchange file is named by a root name and an extension ("_mv", "_ws", ...) and
// is opened and closed through the registry: it turns the root and the extension into the
// file name root.ext, chooses a free unit and a record length, opens the file, remembers
// which unit holds which extension, and closes the file again by extension. Extensions are
// held in lower case in 13 characters and compared without regard to case. A slot, once
// given, keeps its extension for the whole run; closing only sets its unit to 0. The 2012
// edition takes extensions of at most 10 characters and gives _eig a shorter record.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/fixed_text.h"

inline constexpr int MAXDX = 500;
inline constexpr std::size_t DXEXT_LENGTH = 13;

// The extensions of the files whose records have a length of their own (UTL_DX_OPEN), besides
// MV_EXTENSION of dx_matrices.h: the matrix files _mc and _mvp, the sensitivity tables _sd,
// _s1, _su, _supri and _suprip, and the eigenvalue file _eig.
inline constexpr std::string_view SD_EXTENSION = "_sd";
inline constexpr std::string_view S1_EXTENSION = "_s1";
inline constexpr std::string_view SU_EXTENSION = "_su";
inline constexpr std::string_view SUPRI_EXTENSION = "_supri";
inline constexpr std::string_view SUPRIP_EXTENSION = "_suprip";
inline constexpr std::string_view MC_EXTENSION = "_mc";
inline constexpr std::string_view MVP_EXTENSION = "_mvp";
inline constexpr std::string_view EIG_EXTENSION = "_eig";

struct DxRegistry {
    int NDX = 0;                      // registered extensions, 0..MAXDX
    std::array<int, MAXDX> DXUNIT{};  // unit of the open file of each slot, 0 when closed
    // Extension of each slot, lower case, 13 characters; MAXDX of them.
    std::vector<rt::FixedText> DXEXT = std::vector<rt::FixedText>(MAXDX, rt::FixedText(DXEXT_LENGTH));
};

// Slots 1..NDX are DXUNIT[i - 1] and DXEXT[i - 1].
extern DxRegistry DXREGISTRY;

// Registers EXT if new and opens ROOT.EXT (ROOT without its leading and trailing blanks,
// the extension in lower case). STATUS "REPLACE", "SCRATCH", "OLD" or "NEW" in any case,
// anything else or absent "UNKNOWN". Without RECL the record length comes from the
// extension (the matrix and sensitivity files are longer, and longer still when OLD).
// Returns the unit (10..1000), -1 for a blank EXT, -2 when the open fails.
int UTL_DX_OPEN(std::string_view ROOT, std::string_view EXT, std::optional<std::string_view> STATUS = std::nullopt,
                std::optional<int> RECL = std::nullopt);

// Opens the file of slot I with record length RECL, closing the file the slot still holds.
// Returns the unit, -1 when I is not a registered slot, -2 when the open fails.
int UTL_DX_OPEN_INDEX(std::string_view ROOT, int I, int RECL, std::optional<std::string_view> STATUS = std::nullopt);

// Closes the file registered under EXT (any case); STATUS "DELETE" (any case) deletes it.
// An unregistered EXT gets a warning on the screen.
void UTL_DX_CLOSE(std::string_view EXT, std::optional<std::string_view> STATUS = std::nullopt);

// Closes the file of slot I; a slot outside 1..NDX is left alone.
void UTL_DX_CLOSE_INDEX(int I, std::optional<std::string_view> STATUS = std::nullopt);

// The unit held by the registered extension EXT (0 when its file is closed); -1 with a
// warning on the screen when EXT is not registered.
int UTL_DX_GETUNIT(std::string_view EXT);

// DXUNIT of slot I, or -1 when I is outside 1..NDX.
int UTL_DX_GETUNIT_INDEX(int I);

// The record length of the extension's table entry: 0 for a blank EXT, -1 when EXT has no
// entry of its own. The longer length of OLD files is not applied.
int UTL_DX_RECL(std::string_view EXT);

// Tests: the registry empty again (files still open are left to the unit table).
void reset_dx_registry();
