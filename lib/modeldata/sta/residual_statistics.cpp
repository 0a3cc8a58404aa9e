#include "modeldata/sta/residual_statistics.h"

#include <algorithm>
#include <string>

#include "matrices/products.h"
#include "utilities/messages.h"

StatisticsModule STA;

void reset_statistics_module() { STA = StatisticsModule{}; }

void STA_INI_WTDRESID(int N, std::span<const double> RESID, const CDMATRIX& WTSQRT) {
    const int n = std::max(N, 0);
    if (RESID.size() < static_cast<std::size_t>(n) || WTSQRT.NR != n) {
        MSGBUFFER = "RESID holds " + std::to_string(RESID.size()) + " elements and WTSQRT " +
                    std::to_string(WTSQRT.NR) + " rows; N is " + std::to_string(N);
        UTL_PROGERROR("STA_INI_WTDRESID");
    }
    STA.STA_WTDRES.assign(static_cast<std::size_t>(n), 0.0);
    STA.wtdres_allocated = true;
    if (n > 0) UTL_MATMULVEC_SUB_CDM_ODV_D(n, WTSQRT, RESID.first(static_cast<std::size_t>(n)), STA.STA_WTDRES);
}

void STA_CLN() {
    if (!STA.wtdres_allocated) return;
    STA.STA_WTDRES.clear();
    STA.STA_WTDRES.shrink_to_fit();
    STA.wtdres_allocated = false;
}
