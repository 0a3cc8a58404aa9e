// Statistic-to-weight conversion and look-ups of critical values of common distributions
// (tables with linear interpolation between their nodes). None of them keeps state.
#pragma once

#include <optional>
#include <string_view>

// The weight and variance of one item from its STATISTIC and STATFLAG word ("VAR", "SD",
// "CV", "WT" or "SQRWT", any case): WEIGHT = w * WTMULT and VARIANCE = 1 / WEIGHT. LOGFLAG
// true gives the variance of the base-10 logarithm of the value. An unassigned statistic (the
// largest double), a zero variance, a CV or value of zero with CV, a value of zero or a
// negative VAR in the log form, a blank or unknown STATFLAG, and a weight or variance beyond
// the range of a double add 1 to NERR and write one line on IOUT; WEIGHT and VARIANCE are
// then the largest double.
void UTL_STATWEIGHT(int IOUT, std::string_view NAME, std::string_view STATFLAG, double STATISTIC, double OBSVAL,
                    double WTMULT, int& NERR, double& WEIGHT, double& VARIANCE,
                    std::optional<bool> LOGFLAG = std::nullopt);

// The 97.5 (CHIGH) and 2.5 (CLOW) per cent points of chi-square with NDF degrees of freedom:
// nodes up to 240, and up to 5000000 for the long table of UTLQARMO_CHISQ_BOUNDS.
void UTL_CHISQ_BOUNDS(int NDF, double& CHIGH, double& CLOW);
void UTLQARMO_CHISQ_BOUNDS(int NDF, double& CHIGH, double& CLOW);

// The upper 5 per cent point of F with NDF1 and NDF2 degrees of freedom.
void UTL_FDIST_CRIT(int NDF1, int NDF2, double& F);

// The two-sided 95 per cent point of Student's t with NDF degrees of freedom.
void UTL_T95(int NDF, double& T);
