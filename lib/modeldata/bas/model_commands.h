// The BAS module's input side of parameter estimation: the observation-error
// variance-covariance matrices named in the block MATRIX_FILES, and the command lines that
// run the process model, from the block MODEL_COMMAND_LINES.
//
//   BEGIN MATRIX_FILES KEYWORDS              BEGIN MODEL_COMMAND_LINES KEYWORDS
//     MATRIXFILE=v1.txt  NMATRICES=2           COMMAND='model.sh in.txt'  PURPOSE=forward
//     MATRIXFILE=v2.txt                        COMMAND=deriv.sh  PURPOSE=DERIVATIVES
//   END MATRIX_FILES                         END MODEL_COMMAND_LINES
//
// Both blocks are required. MATRIXFILE is the key item of MATRIX_FILES (NMATRICES, default 1,
// counts the matrices taken from the start of the file); MODEL_COMMAND_LINES has the default
// columns COMMAND, PURPOSE and COMMANDID, and PURPOSE (any case, default FORWARD) is FORWARD,
// DERIVATIVES or FORWARD&DER. Every error is reported on the listing and stops the run.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "matrices/cdmatrix.h"
#include "runtime/fixed_text.h"
#include "utilities/keylists.h"

inline constexpr std::size_t BAS_COMMAND_LENGTH = 2000;
inline constexpr std::size_t BAS_PURPOSE_LENGTH = 12;
inline constexpr std::size_t BAS_COMMANDID_LENGTH = 12;

// The model command lines; PURPOSE holds the text as written.
struct BAS_COMMAND_LINES {
    int NCOMMANDS = 0;
    std::vector<rt::FixedText> COMMAND;    // 2000 characters each
    std::vector<rt::FixedText> PURPOSE;    // 12 characters each
    std::vector<rt::FixedText> COMMANDID;  // 12 characters each
};

// The module's data (the derivatives-interface name and the options chain are in options.h).
struct BasModule {
    // The matrices of MATRIX_FILES in reading order; they live to the end of the run.
    std::vector<CDMATRIX> BAS_COVMATS;
    // The chains of MATRIX_FILES and MODEL_COMMAND_LINES, one list per entry.
    KeyListRef BAS_MATRIXFILES_HEAD;
    KeyListRef BAS_MATRIXFILES_TAIL;
    KeyListRef BAS_COMMANDLINES_HEAD;
    KeyListRef BAS_COMMANDLINES_TAIL;
    BAS_COMMAND_LINES BAS_COMMANDS;
};
extern BasModule BAS;

// Reads NCOVMAT matrices (nothing for 0 or less) from the files of the block MATRIX_FILES on
// unit INUNIT into BAS_COVMATS, in order, each file from its start. At VERBOSE > 3 every
// matrix is printed on IOUT; else an unnamed one is, after a warning.
void BAS_INI_MATRIXFILES(int INUNIT, int IOUT, int NCOVMAT);

// Reads the block MODEL_COMMAND_LINES from unit INUNIT into BAS_COMMANDS, echoes the lines to
// IOUT and checks their purposes. A FORWARD&DER line needs a derivatives-interface file, so
// the OPTIONS block is read first.
void BAS_INI_MODELEXEC(int INUNIT, int IOUT);

// ICMD (and CMD when given) := the first command line for REQUEST: "FORWARD" takes a FORWARD
// line, "FORWARD&SENS" a FORWARD&DER line (the request is compared as written). No line:
// an error line on IOUT and the stop.
void BAS_EXE_SELECT(int IOUT, std::string_view REQUEST, int& ICMD, rt::FixedText* CMD = nullptr);

// Runs command line ICMD through the system's command processor and waits for it; its exit
// status is not examined. At VERBOSE > 3 the start and the end are reported on IOUT
// (positive), the screen (negative) or nowhere (0), with run IRUN of NRUN when given.
void BAS_EXE_RUN(int ICMD, int IOUT, std::optional<int> IRUN = std::nullopt, std::optional<int> NRUN = std::nullopt);

// Each of VALUES(1..N) := the value that its text of NW(i) characters (UTL_WRTSIG with IPREC
// and IFLAG) reads back as. A value that cannot be written is reported on the screen and
// stops the run.
void BAS_CONVERT_VALUES(int IFLAG, int N, std::span<const int> NW, int IPREC, std::span<double> VALUES);

// Frees the command lines and the chains of MATRIX_FILES, MODEL_COMMAND_LINES and OPTIONS.
// BAS_COVMATS stays.
void BAS_DEALLOCATE();

// Tests: the module empty again.
void reset_bas_module();
