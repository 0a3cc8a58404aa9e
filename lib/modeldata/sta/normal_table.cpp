#include "modeldata/sta/normal_table.h"

#include <cmath>

#include "utilities/messages.h"

namespace {

constexpr double kTableEnd = 5.5;

// Linear interpolation at x between the table pairs k and k+1 (0-based) of xs -> ys.
double interpolate(const std::array<double, STA_NORMAL_TABLE_SIZE>& xs,
                   const std::array<double, STA_NORMAL_TABLE_SIZE>& ys, std::size_t k, double x) {
    return ys[k] + (x - xs[k]) / (xs[k + 1] - xs[k]) * (ys[k + 1] - ys[k]);
}

// The first k with xs[k] <= x < xs[k+1]; STA_NORMAL_TABLE_SIZE when there is none.
std::size_t interval_of(const std::array<double, STA_NORMAL_TABLE_SIZE>& xs, double x) {
    for (std::size_t k = 0; k + 1 < STA_NORMAL_TABLE_SIZE; ++k)
        if (xs[k] <= x && x < xs[k + 1]) return k;
    return STA_NORMAL_TABLE_SIZE;
}

}  // namespace

void STA_EVA_PROB_NORM_DISTRB(double& RNORM, double& U, int IFLAG) {
    if (IFLAG == 1) {
        const double b = std::fabs(RNORM);
        if (b >= kTableEnd) {
            U = RNORM < 0.0 ? 0.0 : 1.0;
            return;
        }
        const std::size_t k = interval_of(STA_NORMAL_Z, b);
        if (k == STA_NORMAL_TABLE_SIZE) UTL_STOP("ERROR IN STA_EVA_PROB_NORM_DISTRB -- U NOT FOUND");
        U = interpolate(STA_NORMAL_Z, STA_NORMAL_PHI, k, b);
        if (RNORM < 0.0) U = 1.0 - U;
    } else if (IFLAG == -1) {
        // A probability outside 0..1, even by a rounding step below 0 (1 - U would round to
        // exactly 1), or one that is not a number, has no value.
        if (!(U >= 0.0 && U <= 1.0)) UTL_STOP("ERROR IN STA_EVA_PROB_NORM_DISTRB -- RNORM NOT FOUND");
        const bool lower = U < 0.5;
        const double b = lower ? 1.0 - U : U;
        if (b == 1.0) {
            RNORM = lower ? -kTableEnd : kTableEnd;
            return;
        }
        const std::size_t k = interval_of(STA_NORMAL_PHI, b);
        if (k == STA_NORMAL_TABLE_SIZE) UTL_STOP("ERROR IN STA_EVA_PROB_NORM_DISTRB -- RNORM NOT FOUND");
        RNORM = interpolate(STA_NORMAL_PHI, STA_NORMAL_Z, k, b);
        if (lower) RNORM = -RNORM;
    }
}
