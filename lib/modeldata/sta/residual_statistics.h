// The STA module: weighted residuals and their statistics.
//
// STA_WTDRES holds one weighted residual per observation and prior item (the square-root
// weight matrix times the residuals); STA_INI_WTDRESID fills it and STA_CLN releases it. The
// host code's residual files read it directly.
#pragma once

#include <span>
#include <vector>

#include "matrices/cdmatrix.h"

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
