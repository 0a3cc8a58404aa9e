// The regression summary file fn._dm.
//
// One text record per value, 29 records: one blank, the label in double quotes, then the
// value (texts in double quotes). STA_UEV_DX_WRITE_DM writes records 1 to 23 (creating or
// replacing the file); UTLQARMO_DX_WRITE_DM appends records 24 to 29. The readers take each
// record as two free-form items, a label and a value, and check the label (trailing blanks
// do not count, case does); a missing file, a file that ends early, a different label or a
// value of the wrong type stops the run. The file is opened and closed through the
// data-exchange registry under the extension DM_EXTENSION.
//
//   rec  label                                                    value
//    1-4 MODEL NAME / LENGTH UNITS / MASS UNITS / TIME UNITS      texts of at most 12
//    5-7 NUMBER ESTIMATED PARAMETERS, ORIGINAL ..., TOTAL ...     NPERD, NPE, NPS
//    8-10 NUMBER OBSERVATIONS INCLUDED / PROVIDED, NUMBER PRIOR   NDINC, NOBS, MPR
//   11   REGRESSION CONVERGED                                     "YES" or " NO"
//   12-13 CALCULATED ERROR VARIANCE, STANDARD ERROR ...           CEV (1.0E30: not converged)
//   14-22 MLOFD, MLOFDP, AICc, BIC, HQ, KASHYAP, ln|F|, RN2 x 2
//   23   NUMBER OF ITERATIONS
//   24-29 KASHYAP wPri, ln|F| wPri, forward-difference text, estimated parameters of the
//         lowest-sum-of-squares iteration, ln|X^TwX| ObsOnly, ln|X^TwX| wPri
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "runtime/fixed_text.h"

inline constexpr std::string_view DM_EXTENSION = "_dm";
inline constexpr std::size_t DM_TEXT_LENGTH = 12;    // model name and units
inline constexpr std::size_t DM_FLAG_LENGTH = 3;     // convergence and forward-difference texts
inline constexpr std::size_t DM_LABEL_LENGTH = 100;  // a label as the readers take it
inline constexpr double DM_NOT_CONVERGED = 1.0E30;   // error variance of a failed regression

// The values of a _dm file, one field per record. The readers and writers take the fields
// as separate arguments; a caller may keep them here.
struct DMSUMMARY {
    rt::FixedText MODELNAME{DM_TEXT_LENGTH};           // record 1
    rt::FixedText MODELLENGTH{DM_TEXT_LENGTH};         // 2
    rt::FixedText MODELMASS{DM_TEXT_LENGTH};           // 3
    rt::FixedText MODELTIME{DM_TEXT_LENGTH};           // 4
    int NPERD = 0;                                     // 5 number of estimated parameters
    int NPE = 0;                                       // 6 original number of estimated parameters
    int NPS = 0;                                       // 7 total number of parameters
    int NDINC = 0;                                     // 8 number of observations included
    int NOBS = 0;                                      // 9 number of observations provided
    int MPR = 0;                                       // 10 number of prior-information equations
    rt::FixedText CONVERGE{DM_FLAG_LENGTH};            // 11 "YES" or " NO"
    double CEV = 0.0;                                  // 12 calculated error variance
    double STDERR = 0.0;                               // 13 standard error of the regression
    double MLOFD = 0.0;                                // 14
    double MLOFDP = 0.0;                               // 15
    double AICC = 0.0;                                 // 16
    double BIC = 0.0;                                  // 17
    double HQ = 0.0;                                   // 18
    double KASHYAP = 0.0;                              // 19
    double LNDETFIM = 0.0;                             // 20 ln determinant of the Fisher information matrix
    double RN2DEP = 0.0;                               // 21
    double RN2DEPPRI = 0.0;                            // 22
    int ITERP = 0;                                     // 23 number of iterations
    double KASHYAPPRI = 0.0;                           // 24
    double LNDETFIMPRI = 0.0;                          // 25
    rt::FixedText FORWARD_DIFFERENCE{DM_FLAG_LENGTH};  // 26 yes/no word
    int NPERD_LOWEST_SS = 0;                           // 27 estimated parameters in the lowest-sum-of-squares iteration
    double LNDETXTWX_OBS = 0.0;                        // 28
    double LNDETXTWX_PRI = 0.0;                        // 29
};

// Writes records 1 to 23 of ROOT._dm (status replace). Record 11 is "YES" when ICONVERGE < 3,
// else " NO"; record 13 is the square root of CEV; record 22 repeats RN2DEP unless RN2DEPPRI
// is greater than 0. A count too wide for its field (I5 or I7) is written whole, after a
// blank. A file that cannot be created stops the run.
void STA_UEV_DX_WRITE_DM(double AICC, double BIC, double LNDETFIM, double HQ, int ICONVERGE, int ITERP, double KASHYAP,
                         double MLOFD, double MLOFDP, std::string_view MODELLENGTH, std::string_view MODELMASS,
                         std::string_view MODELNAME, std::string_view MODELTIME, int MPR, int NDINC, int NPE, int NPERD,
                         int NPS, int NOBS, std::string_view ROOT, double RN2DEP, double RN2DEPPRI, double CEV);

// Appends records 24 to 29 to the existing ROOT._dm; stops when the file does not exist. The
// 2012 edition appends records 24 to 27 only.
void UTLQARMO_DX_WRITE_DM(std::string_view ROOT, double LNDETFIMPRI, double KASHYAPPRI, std::string_view FDTEXT,
                          int NPERD_LOWEST_SS, double LNDETXTWX_OBS, double LNDETXTWX_PRI);

// Reads items 1 to 23 of ROOT._dm and, for each optional output passed, items 24 (KASHYAPPRI),
// 25 (LNDETFIMPRI), 26 (FDTEXT), 27 (LNDETXTWX_OBS) and 28 (LNDETXTWX_PRI). Items 24 to 26
// each take the next record; when item 27 or 28 is asked for, the records 27 to 29 follow
// in order (record 27 is checked and passed over) and each item takes its own record. IDUM
// is set to 0. The outputs start as 0, "NA" and "NUL". With IECHO > 0 and VERBOSE > 3 every
// value read is echoed to unit IECHO. Records after the last one asked for are not read. The
// 2012 edition knows items 1 to 26 only: LNDETXTWX_OBS and LNDETXTWX_PRI are neither read nor
// set there.
void UTLQARMO_DX_READ_DM(int& IDUM, std::string_view ROOT, double& AICC, double& BIC, double& LNDETFIM, double& HQ,
                         rt::FixedText& CONVERGE, int& ITERP, double& KASHYAP, double& MLOFD, double& MLOFDP,
                         rt::FixedText& MODELLENGTH, rt::FixedText& MODELMASS, rt::FixedText& MODELNAME,
                         rt::FixedText& MODELTIME, int& MPR, int& NDINC, int& NPE, int& NPERD, int& NPS, int& NOBS,
                         double& RN2DEP, double& RN2DEPPRI, double& STDERR, double& CEV,
                         std::optional<int> IECHO = std::nullopt, double* LNDETFIMPRI = nullptr,
                         double* KASHYAPPRI = nullptr, rt::FixedText* FDTEXT = nullptr, double* LNDETXTWX_OBS = nullptr,
                         double* LNDETXTWX_PRI = nullptr);

// Reads items 1 to 23 as UTLQARMO_DX_READ_DM does, without echo.
void STA_UEV_DX_READ_DM(int& IDUM, std::string_view ROOT, double& AICC, double& BIC, double& LNDETFIM, double& HQ,
                        rt::FixedText& CONVERGE, int& ITERP, double& KASHYAP, double& MLOFD, double& MLOFDP,
                        rt::FixedText& MODELLENGTH, rt::FixedText& MODELMASS, rt::FixedText& MODELNAME,
                        rt::FixedText& MODELTIME, int& MPR, int& NDINC, int& NPE, int& NPERD, int& NPS, int& NOBS,
                        double& RN2DEP, double& RN2DEPPRI, double& STDERR, double& CEV);
