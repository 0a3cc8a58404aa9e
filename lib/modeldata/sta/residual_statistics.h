// The STA module: weighted residuals and their statistics.
//
// STA_WTDRES holds one weighted residual per observation and prior item (the square-root
// weight matrix times the residuals); STA_INI_WTDRESID fills it and STA_CLN releases it. The
// host code's residual files read it directly. The other routines evaluate residuals: sign
// counts and the runs test, normal order statistics and the _nm file for normal-probability
// plots, the critical values of the correlation between them, and the printed fit table.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "matrices/cdmatrix.h"
#include "runtime/fixed_text.h"

struct StatisticsModule {
    std::vector<double> STA_WTDRES;  // empty until STA_INI_WTDRESID, again after STA_CLN
    bool wtdres_allocated = false;
};
extern StatisticsModule STA;

// Tests: STA_WTDRES released.
void reset_statistics_module();

// STA_WTDRES := WTSQRT * RESID(1..N), N entries (none when N is negative). WTSQRT must be
// N x N; any other size, or a RESID shorter than N, stops the run.
void STA_INI_WTDRESID(int N, std::span<const double> RESID, const CDMATRIX& WTSQRT);

// Releases STA_WTDRES when it is allocated.
void STA_CLN();

// The fit accumulators at the start: SUMWR 0, NPOS 0, NNEG 0, NRUNS 1, SSWROBS 0, SSWRALL 0.
void STA_INI_STATS(double& SUMWR, int& NPOS, int& NNEG, int& NRUNS, double& SSWROBS, double& SSWRALL);

// The N = NOBS + NPRI weighted residuals in ascending order: RES (N x 2, column-major) holds
// each residual and its plot symbol (an observation's: its group's among the used
// dependents; a prior's: PRIPLOT), NAMES its name, ORDSTAT(j) the standard normal value of
// probability (j - 0.5) / N. Among equal residuals the one found last in the search comes
// first. Arrays shorter than the counts stop the run as a programming error.
void STA_EVA_ORDERSTAT(int NPRI, int NOBS, std::span<const rt::FixedText> OBSNAMES, std::span<const int> PRIPLOT,
                       std::span<const rt::FixedText> PRINAMES, std::span<const double> OBSWR,
                       std::span<const double> PRIWR, std::span<double> RES, std::span<double> ORDSTAT,
                       std::span<rt::FixedText> NAMES);

// ROOT._nm: the ordered weighted residuals with their normal order statistics, plot symbols
// and names, for normal-probability plots. A file that cannot be opened stops the run.
void STA_UEV_DX_WRITE_NM(int NPRI, int NOBS, std::span<const rt::FixedText> OBSNAMES, std::string_view ROOT,
                         std::span<const int> PRIPLOT, std::span<const rt::FixedText> PRINAMES,
                         std::span<const double> OBSWR, std::span<const double> PRIWR);

// Prints on IOUT the average weighted residual SUMWR / N, the counts N1 (>= 0) and N2 (< 0),
// the number of runs NRUNS and the runs statistic with its interpretation; without both
// signs (or without residuals) the statistic is not calculated.
void STA_EVA_RUNS(double SUMWR, int N, int N1, int N2, int NRUNS, int IOUT);

// The critical values of the correlation between ordered weighted residuals and normal order
// statistics for N observations and prior items, at the 5% (C5) and 10% (C10) levels.
void STA_EVA_CORREL_CRITVAL(int N, double& C5, double& C10);

// Prints on IOUT the comments on the interpretation of that correlation for NOBS + NPRI.
void STA_EVA_CORREL_WRITE(int IOUT, int NOBS, int NPRI);

// The fit table and the statistics of one group of residuals on IOUT. The NROWS rows are the
// DEP module's DEP_NOBS observations (OBS... arrays, row i) followed by the prior items
// (PRI... arrays, row NROWS - DEP_NOBS of them). An observation with OBSOMIT(i) < 0 is printed
// as omitted and takes no further part; an observation is a nondetect one when DEP_NDVALUE(i)
// is not 0, a prior when PRIND(j) is not 0; FULLWT not 0 prints "matrix" for the square root
// of the weight, otherwise it is the diagonal of SQRTWTOBS / SQRTWTPRI at the row. The
// printing is asked for by PRINTTABLE (the table), PRINTSTATS (the statistics), PRINTSSWR (the
// sums of squares); NONDETECT chooses the forms for runs with nondetect values.
//
// WRKEPT (DEP_NOBSUSED + number of prior rows, 2 columns, column-major) receives the kept
// weighted residuals in row order with their plot symbols (an observation's group among the
// used dependents, a prior's PRIPLOT). The accumulators of STA_INI_STATS run over calls:
// SUMWR, NPOS and NNEG gain this call's sum and counts, NRUNS its sign changes; SSWROBS gains
// the squares of the observations and SSWRALL is it plus the squares of the priors. The
// statistics print the maximum, minimum and average of this call's residuals, this call's
// counts and the running number of runs; the runs test takes the running sum with this
// call's counts.
void STA_UEV_FIT(int IOUT, int NROWS, bool PRINTTABLE, bool PRINTSTATS, bool PRINTSSWR, bool NONDETECT,
                 std::span<const rt::FixedText> OBSNAME, std::span<const double> OBSVAL, std::span<const double> OBSSIM,
                 std::span<const double> OBSRES, std::span<const double> OBSWTDRES, std::span<const int> OBSOMIT,
                 std::span<const int> OBSFULLWT, const CDMATRIX& SQRTWTOBS, std::span<const rt::FixedText> PRINAME,
                 std::span<const double> PRIVAL, std::span<const double> PRISIM, std::span<const double> PRIRES,
                 std::span<const double> PRIWTDRES, std::span<const int> PRIPLOT, std::span<const int> PRIND,
                 std::span<const int> PRIFULLWT, const CDMATRIX& SQRTWTPRI, std::span<double> WRKEPT, double& SUMWR,
                 int& NPOS, int& NNEG, int& NRUNS, double& SSWROBS, double& SSWRALL);
