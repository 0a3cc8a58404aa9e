#include "hostexchange/scaled_inverse.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "matrices/cdm_build.h"
#include "matrices/sym_inverse.h"
#include "utilities/messages.h"

namespace {

constexpr double kTinyDiagonal = 1.0E-30;
constexpr double kFailedLnDet = 1.0E30;

void require_square(std::size_t have, int n, std::string_view what) {
    require_size(have, static_cast<std::int64_t>(n) * n, "UTLQARMO_INVERT", what);
}

void print_warning(int iout, std::string_view text, std::string_view before, std::string_view after) {
    MSGBUFFER = text;
    UTL_PRINTMESSAGE(iout, "no", before, after);
}

}  // namespace

void UTLQARMO_INVERT(int& IFAIL, std::span<double> A, int N, std::span<double> AINV, int IOUT, double& LNDET) {
    MSGBUFFER = "";
    IFAIL = 0;
    const int n = N > 0 ? N : 0;
    require_square(A.size(), n, "A");
    require_square(AINV.size(), n, "AINV");
    const auto at = [n](int row, int col) {
        return static_cast<std::size_t>(col - 1) * static_cast<std::size_t>(n) + static_cast<std::size_t>(row - 1);
    };

    // A diagonal element that is negative or not a number is no variance: the matrix then
    // fails as a singular one does, with the scaled matrix in place of its inverse.
    std::vector<double> s(static_cast<std::size_t>(n), 1.0);
    bool no_variance = false;
    for (int i = 1; i <= n; ++i) {
        const double d = A[at(i, i)];
        if (d > kTinyDiagonal)
            s[i - 1] = std::sqrt(d);
        else if (!(d >= 0.0))
            no_variance = true;
    }

    for (int i = 1; i <= n; ++i) A[at(i, i)] = 1.0;
    for (int i = 1; i < n; ++i) {
        for (int j = i + 1; j <= n; ++j) {
            A[at(j, i)] = A[at(j, i)] / (s[j - 1] * s[i - 1]);
            A[at(i, j)] = A[at(j, i)];
        }
    }

    CDMATRIX scaled;
    CDMATRIX root;
    TYP_INIT_CDMATRIX(scaled);
    TYP_INIT_CDMATRIX(root);
    UTL_ARR2CDMATRIX_D(N, N, A, scaled);
    root.NAME = "SQRT_AI";
    if (no_variance)
        IFAIL = 1;
    else
        UTL_SVD(IFAIL, scaled, root, LNDET);
    if (IFAIL >= 1) {
        print_warning(IOUT, "Warning from UTLQARMO_INVERT, cannot take ln(-x)", "yes", "no");
        print_warning(IOUT, "Determinant is set to 1.E+30", "no", "no");
        print_warning(IOUT, "This PREVENTS CALCULATION of the KASHYAP STATISTIC", "no", "yes");
        LNDET = kFailedLnDet;
        IFAIL = 0;
    }
    UTL_CDMATRIX2ARR_D(AINV, scaled);

    for (int d = 1; d <= n; ++d) {
        for (int r = d; r <= n; ++r) {
            const double m = s[r - 1] * s[d - 1];
            A[at(r, d)] = A[at(r, d)] * m;
            A[at(d, r)] = A[at(r, d)];
            AINV[at(r, d)] = AINV[at(r, d)] / m;
            AINV[at(d, r)] = AINV[at(r, d)];
        }
    }

    // ln P with P the product of the S(i)^2, summed term by term: the product itself
    // overflows or underflows for large orders and extreme diagonals.
    double ln_p = 0.0;
    for (const double si : s) ln_p += 2.0 * std::log(si);
    LNDET = -(LNDET + ln_p);

    TYP_FREE_CDMATRIX(scaled);
    TYP_FREE_CDMATRIX(root);
}
