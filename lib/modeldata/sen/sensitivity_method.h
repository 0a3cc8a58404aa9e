// The SEN module: how the sensitivities of the simulated dependents to the estimated
// parameters are obtained, cycle by cycle.
//
// Each estimated parameter has a method code ISENMETHOD: 0 model-calculated derivatives, read
// from a file that the model writes and that a derivatives-interface file describes;
// 1 forward differences; 2 central differences (a forward and a backward run). A cycle:
//
//   SEN_INI                      once: allocation, the derivatives interface, checks
//   SEN_DEF, SEN_EXE_SELECT      per cycle: method and number of runs, the command line
//   per run k:  SEN_EXE_PERTURB, model run, SEN_UEV_POPX_PERT        (perturbation)
//          or:  model run, SEN_UEV_POPX_MODEL                        (model-calculated)
//   SEN_UEV_LNSCALE, SEN_UEV_WRITESENTABLE, and at the end SEN_CLN
//
// The derivatives-interface file (named by the OPTIONS block) holds, in order: the name of
// the derivatives file; NSKIP (records to skip at its top); NDEP and NPAR; the orientation
// ROW/DEP (a record per dependent) or ROW/PAR (a record per parameter); the read format,
// (FREE) or a format in parentheses (quoted when it holds commas or blanks); a record
// beginning PARAMETERS and the NPAR parameter names; a record beginning DEPENDENTS and the
// NDEP dependent names. Blank lines and "#" comments may precede the name, orientation and
// format lines.
//
// Sensitivity arrays are parameter-major: SENS(j, i), the sensitivity of dependent i to
// estimated position j, lies at (i - 1) * NPE + j - 1. Position j stands for parameter
// IPTR(j); ISENMETHOD, LCOUNT, LN, PVAL, PARNAM and NW are indexed by parameter number.
// Every error is reported (on IOUT unless said otherwise) and stops the run.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "runtime/fixed_text.h"
#include "runtime/units.h"

inline constexpr std::size_t SEN_DIPARNAM_LENGTH = 12;
inline constexpr std::size_t SEN_DIDEPNAM_LENGTH = 20;
inline constexpr std::size_t SEN_DERIVFILE_LENGTH = rt::FILE_NAME_LENGTH;
inline constexpr std::size_t SEN_DERIVFMT_LENGTH = 2000;
inline constexpr std::size_t SEN_ORIENT_LENGTH = 10;
inline constexpr std::size_t SEN_DIRECTION_LENGTH = 8;

// The module's data.
struct SenModule {
    std::vector<double> SEN_DIFF;    // per position: the divisor of the last perturbation
    std::vector<double> SEN_FWDVAL;  // per position: the value of the last forward perturbation
    std::vector<int> SEN_COLSTATUS;  // per position: -1 column not filled, 1 filled
    int SEN_NDONE = 0;               // columns filled since the last reset
    int SEN_LPERT = 0;               // 1 perturbation, 0 model-calculated
    rt::FixedText SEN_DIRECTION{SEN_DIRECTION_LENGTH, "FORWARD"};
    // Per position: whether SEN_DEF counted its perturbation runs (LCOUNT of its parameter);
    // SEN_EXE_PERTURB maps run numbers over the same positions.
    std::vector<bool> SEN_LCOUNT;

    // The derivatives interface.
    rt::FixedText SEN_DERIVFILE{SEN_DERIVFILE_LENGTH};
    int SEN_NSKIP = 0;
    int SEN_NDEP = 0;
    int SEN_NPAR = 0;
    rt::FixedText SEN_ORIENT{SEN_ORIENT_LENGTH};
    rt::FixedText SEN_DERIVFMT{SEN_DERIVFMT_LENGTH};  // "(FREE)" or a format, upper case
    std::vector<rt::FixedText> SEN_DIPARNAM;          // 12 characters each
    std::vector<int> SEN_DIPARPOS;                    // estimated position of each, 1-based
    std::vector<rt::FixedText> SEN_DIDEPNAM;          // 20 characters each
    std::vector<int> SEN_DIDEPPOS;                    // dependent position of each, 1-based
    int SEN_DIUNIT = 0;                               // unit of the interface file, 0 when closed
};
extern SenModule SEN;

// Starts the module: SEN_NDONE and KZERO 0, the per-position arrays allocated, the
// derivatives interface read (SEN_INI_DI) when DIFILE is not blank, and every estimated
// parameter of method 0 looked for among the interface's parameters. A later call starts
// afresh in every edition, replacing the arrays and the interface of the earlier one.
void SEN_INI(std::string_view DIFILE, int IOUT, int NDEP, int NPE, int NPS, std::span<const int> IPTR,
             std::span<const int> ISENMETHOD, std::span<const rt::FixedText> PARNAM,
             std::span<const rt::FixedText> DEPNAM, int& KZERO);

// Reads the derivatives-interface file BAS_DIFILE and matches its parameter names with the
// estimated parameters PARNAM(IPTR(1..NPE)) and its dependent names with DEPNAM(1..NDEP).
// The file is left open until SEN_CLN.
void SEN_INI_DI(int IOUT, int NDEP, int NPE, int NPS, std::span<const int> IPTR, std::span<const rt::FixedText> PARNAM,
                std::span<const rt::FixedText> DEPNAM);

// Decides the method of the coming cycle and its number of model runs NRUNS: model-calculated
// (IMETHOD 0, one run) while no column is filled and an interface file is named, else
// perturbation (IMETHOD 1): one run for each forward and two for each central difference of
// a parameter with LCOUNT true, plus the unperturbed run when REQUEST is "FORWARD&SENS".
// Clears SENS (N dependents) while no column is filled. LRESET true starts the count of
// filled columns again (at the next call) and is set false.
void SEN_DEF(std::string_view REQUEST, int IOUT, int N, int NPE, int NPS, std::span<const int> IPTR,
             std::span<const int> ISENMETHOD, std::span<const bool> LCOUNT, std::span<const rt::FixedText> PARNAM,
             bool& LRESET, std::span<double> SENS, int& IMETHOD, int& NRUNS);

// The model command line of the cycle: a FORWARD line for perturbation, a DERIVATIVES or
// FORWARD&DER line for model-calculated derivatives.
void SEN_EXE_SELECT(int IOUT, int& ICMD, rt::FixedText* CMD = nullptr);

// The parameter values of run KRUN (1..NRUNS) of a perturbation cycle: PVALPERT(j) =
// PVAL(IPTR(j)), with the perturbed position IPERT (0 for the unperturbed run) moved by
// DELTA(IPERT) forward or backward and replaced by the value its text of NW characters
// (UTL_WRTSIG with IPREC and IFLAG) reads back as. At VERBOSE >= 3 the perturbation is
// reported on IOUT.
void SEN_EXE_PERTURB(std::string_view REQUEST, int KRUN, int NPE, int NPS, int IOUT, std::span<const double> DELTA,
                     std::span<const int> IPTR, std::span<const int> ISENMETHOD, int IFLAG, std::span<const int> NW,
                     std::span<const rt::FixedText> PARNAM, int IPREC, std::span<const double> PVAL, int& IPERT,
                     std::span<double> PVALPERT);

// COL(i) = (YPERT(i) - YREF(i)) / SEN_DIFF(IPERT), i = 1..N; the column of IPERT is filled.
void SEN_UEV_POPX_PERT(int IPERT, int N, std::span<const double> YPERT, std::span<const double> YREF,
                       std::span<double> COL);

// Reads the model-calculated derivatives file into SENS (leading dimension NPE); the columns
// of the interface's parameters are filled.
void SEN_UEV_POPX_METHOD0(int IOUT, int NPE, int NUNUSED, std::span<double> SENS);

// SEN_UEV_POPX_METHOD0, then LDONE true when every column of positions 1..NPE2 is filled and
// every one of them is of method 0 (else LDONE is left as it was).
void SEN_UEV_POPX_MODEL(int IOUT, int NPE, int NPE2, int NUNUSED, std::span<const int> IPTR,
                        std::span<const int> ISENMETHOD, bool& LDONE, std::span<double> SENS);

// Sensitivities to log-transformed parameters (LN > 0) turned into sensitivities to their
// natural logarithm: SENS(j, i) *= PVAL(IPTR(j)) for the positions of MASK (all without it).
void SEN_UEV_LNSCALE(int N, int NPE, int NUNUSED, std::span<const int> IPTR, std::span<const int> LN,
                     std::span<const double> PVAL, std::span<double> SENS,
                     std::optional<std::span<const bool>> MASK = std::nullopt);

// Prints SENS (NPE x NOBS) on IOUT under TITLE in blocks of NCOLS parameter columns.
void SEN_UEV_WRITESENTABLE(int NOBS, int NPE, int NUNUSED, std::span<const rt::FixedText> OBSNAME,
                           std::string_view TITLE, int IOUT, std::span<const int> IPTR, int NCOLS,
                           std::span<const rt::FixedText> PARNAM, std::span<const double> SENS);

// Frees the module's arrays and closes the interface file.
void SEN_CLN();

// Tests: the module as at the start of a run.
void reset_sen_module();
