// Dense symmetric eigen-analysis and the _eig data-exchange file.
#include "matrices/eigen.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "matrices/cdm_internal.h"
#include "matrices/dx_registry.h"
#include "matrices/printers.h"
#include "matrices/tridiagonal_ql_internal.h"
#include "runtime/io.h"
#include "utilities/file_names.h"
#include "utilities/messages.h"
#include "utilities/run_services.h"

using namespace mtx::cdm_internal;

namespace {

// Iterations of one eigenvalue before the warning, and before the iteration gives up.
constexpr int kSlowIterations = 30;
constexpr int kMaxIterations = kSlowIterations + 1000;

// Eigenvectors to a block of the _eig file.
constexpr int kEigBlock = 500;

// The arrays of an NM x N matrix and its vectors are long enough, and N fits in NM.
void check_dense(std::string_view routine, int N, int NM, std::size_t d, std::size_t z, std::size_t e) {
    // NM must be at least 1 even when N is 0. Z needs NM*(N-1)+N entries because the last column
    // uses only N rows; for N=3 and NM=5 that is 13.
    require(N >= 0 && NM >= std::max(N, 1), routine, "NM smaller than N, or N negative");
    check_length(d, N, routine, "D shorter than N");
    check_length(e, N, routine, "E shorter than N");
    check_length(z, N > 0 ? static_cast<std::int64_t>(NM) * (N - 1) + N : 0, routine, "Z smaller than NM x N");
}

// Sorts D and the columns of Z; `before(a, b)` says that a goes before b. Among equal values
// the last one found is taken.
template <class Before>
void sort_pairs(std::string_view routine, int N, int NM, std::span<double> D, std::span<double> Z,
                const Before& before) {
    // N is passed as E's length, since the sort has no E; that check always passes.
    check_dense(routine, N, NM, D.size(), Z.size(), static_cast<std::size_t>(std::max(N, 0)));
    // Selection sort: position i takes the D(j) for which before(best, D(j)) is false. Ascending,
    // with D=(3,1,1): j=2 takes 1, and j=3 takes the equal 1 again. D(1) and D(3) swap to give
    // (1,1,3), and columns 1 and 3 of Z swap with them.
    for (int i = 1; i <= N - 1; ++i) {
        int k = i;
        double best = D[i - 1];
        for (int j = i + 1; j <= N; ++j) {
            if (!before(best, D[j - 1])) {
                k = j;
                best = D[j - 1];
            }
        }
        if (k == i) continue;
        std::swap(D[i - 1], D[k - 1]);
        // Only rows 1..N of the two columns are exchanged; rows N+1..NM stay where they are.
        double* zi = &Z[static_cast<std::size_t>(i - 1) * NM];
        double* zk = &Z[static_cast<std::size_t>(k - 1) * NM];
        std::swap_ranges(zi, zi + N, zk);
    }
}

}  // namespace

void UTL_EIG_TRIDIAG(int N, int NM, std::span<double> D, std::span<double> Z, std::span<double> E) {
    check_dense("UTL_EIG_TRIDIAG", N, NM, D.size(), Z.size(), E.size());
    if (N < 1) return;
    tridiagonalize(Z.data(), N, NM, 1, D.data(), E.data());
}

void SPES1BAS6TQ(int N, int NM, int IOUT, std::span<double> D, std::span<double> Z, std::span<double> E) {
    constexpr std::string_view routine = "SPES1BAS6TQ";
    check_dense(routine, N, NM, D.size(), Z.size(), E.size());
    // With N of 0 or 1 the diagonal already is the eigenvalue, so the finiteness check is also
    // skipped.
    if (N <= 1) return;
    for (int i = 1; i <= N; ++i) {
        if (!std::isfinite(D[i - 1]) || !std::isfinite(E[i - 1])) {
            MSGBUFFER =
                "Error in SPES1BAS6TQ: the tridiagonal matrix holds a value that is not a number or is "
                "infinite; no eigenvalues can be calculated";
            UTL_STOP();
        }
    }
    // Moves the off-diagonal entries down one place, E(i) becoming E(i+1), and zeroes E(N) before
    // the QL iteration.
    for (int i = 1; i <= N - 1; ++i) E[i - 1] = E[i];
    E[N - 1] = 0.0;
    const QlOutcome q = ql_iterate(D.data(), E.data(), Z.data(), N, NM, N, kSlowIterations, kMaxIterations);
    // One warning line is written for each eigenvalue counted as slow.
    for (int k = 0; k < q.slow; ++k) rt::write(IOUT, "(/,' WARNING:  TOO MANY ITERATIONS IN SPES1BAS6TQ',/)");
    if (q.gave_up) {
        MSGBUFFER =
            "Error in SPES1BAS6TQ: an eigenvalue did not converge in " + std::to_string(kMaxIterations) + " iterations";
        UTL_STOP();
    }
}

void UTL_EIG_SORT(int N, int NM, std::span<double> D, std::span<double> Z) {
    // Ascending eigenvalues, as UTL_EIG_VARCOV expects after the QL step.
    sort_pairs("UTL_EIG_SORT", N, NM, D, Z, [](double best, double next) { return best < next; });
}

void UTLQARMO_EIG_SORT(int N, int NM, std::span<double> D, std::span<double> Z) {
    // Descending order.
    sort_pairs("UTLQARMO_EIG_SORT", N, NM, D, Z, [](double best, double next) { return best > next; });
}

namespace {

// The _eig table: the title, then per block of 500 eigenvectors the header and N records.
// The older layout, with shorter column titles and a narrower name column, is the one of
// the 2012 edition and of UTLQARMO_DX_WRITE_EIG.
void write_eig_table(std::string_view routine, bool older_layout, int IU, int N, int NPS, std::span<const int> IPTR,
                     std::span<const rt::FixedText> PARNAM, std::span<const double> D, std::span<const double> Z) {
    const int n = std::max(N, 0);
    check_length(IPTR.size(), n, routine, "IPTR shorter than N");
    check_length(D.size(), n, routine, "D shorter than N");
    check_length(Z.size(), static_cast<std::int64_t>(n) * n, routine, "Z smaller than N x N");
    check_length(PARNAM.size(), NPS, routine, "PARNAM shorter than NPS");
    // Each IPTR(j) is checked against PARNAM's actual length, not against NPS.
    for (int j = 0; j < n; ++j)
        require(IPTR[j] >= 1 && static_cast<std::size_t>(IPTR[j]) <= PARNAM.size(), routine,
                "IPTR names a position outside PARNAM");

    // The block width, written with (I10) and left-adjusted, inside both formats.
    rt::FixedText width_text(10);
    // The width "500" is spliced into both formats. The colon in the header stops the titles when
    // the numbers run out, so a last block shorter than 500 gets no empty titles.
    rt::write_internal(width_text, "(I10)", kEigBlock);
    const std::string width(rt::trim(width_text.view()));
    const std::string header =
        (older_layout ? "(1X,'\"EIGENVALUES            \" \"PARAMETER NAMES \"',"
                      : "(1X,'\"EIGENVALUES FOR EACH VECTOR\"     \"PARAMETER FOR EACH VECTOR ELEMENT \"',5X,") +
        width + "(1X,'\"EIGENVECTOR',1X,I11,'\"',:))";
    const std::string data = (older_layout ? "(1X,G25.16,1X,A,5X," : "(1X,G25.16,9X,A,27X,") + width + "(1X,G25.16))";

    rt::write(IU,
              "(1X,'\"Variance-Covariance Matrix of the Parameters scaled by ','parameter values: "
              "Eigenvalues and Eigenvectors\"')");
    // N below 1 leaves only the title record.
    if (N < 1) return;
    std::vector<int> numbers;
    std::vector<double> row;
    // For N=1200 the blocks are 1..500, 501..1000 and 1001..1200; every block repeats all N rows
    // with D(j) and the name of IPTR(j).
    for (int first = 1; first <= n; first += kEigBlock) {
        const int last = std::min(n, first + kEigBlock - 1);
        numbers.clear();
        for (int v = first; v <= last; ++v) numbers.push_back(v);
        rt::write(IU, header, numbers);
        for (int j = 1; j <= n; ++j) {
            row.clear();
            // Z is column-major with leading dimension n: this is row j of eigenvector v.
            for (int v = first; v <= last; ++v) row.push_back(Z[(j - 1) + static_cast<std::size_t>(v - 1) * n]);
            rt::write(IU, data, D[j - 1], PARNAM[IPTR[j - 1] - 1], row);
        }
    }
}

}  // namespace

void UTL_DX_WRITE_EIG(int IU, int N, int NPS, std::span<const int> IPTR, std::span<const rt::FixedText> PARNAM,
                      std::span<const double> D, std::span<const double> Z) {
    // The 2012 edition wrote the older layout.
    write_eig_table("UTL_DX_WRITE_EIG", edition_2012(), IU, N, NPS, IPTR, PARNAM, D, Z);
}

void UTLQARMO_DX_WRITE_EIG(int IU, int N, int NPS, std::span<const int> IPTR, std::span<const rt::FixedText> PARNAM,
                           std::span<const double> D, std::span<const double> Z) {
    write_eig_table("UTLQARMO_DX_WRITE_EIG", true, IU, N, NPS, IPTR, PARNAM, D, Z);
}

void UTL_EIG_VARCOV(int IOUT, int IPRN, int NPE, int NPS, std::span<const int> IPTR, int IOPT,
                    std::span<const rt::FixedText> PARNAM, std::span<const double> PVAL1, std::span<const double> PVAL2,
                    std::span<double> VC, std::optional<bool> LWRITE, std::optional<std::string_view> ROOT,
                    std::optional<int> IPRINT) {
    constexpr std::string_view routine = "UTL_EIG_VARCOV";
    const int n = std::max(NPE, 0);
    const std::size_t nn = static_cast<std::size_t>(n) * n;
    // IOPT below 2 scales by PVAL1, otherwise by PVAL2.
    const std::span<const double> p = IOPT < 2 ? PVAL1 : PVAL2;
    check_length(IPTR.size(), n, routine, "IPTR shorter than NPE");
    check_length(VC.size(), static_cast<std::int64_t>(nn), routine, "VC smaller than NPE x NPE");
    check_length(PARNAM.size(), NPS, routine, "PARNAM shorter than NPS");
    for (int j = 0; j < n; ++j)
        require(IPTR[j] >= 1 && IPTR[j] <= NPS && static_cast<std::size_t>(IPTR[j]) <= p.size() &&
                    static_cast<std::size_t>(IPTR[j]) <= PARNAM.size(),
                routine, "IPTR names a position outside PARNAM or the parameter values");
    // An absent or odd IPRINT prints; for example 3 prints and 2 does not.
    const bool print = !IPRINT || *IPRINT % 2 != 0 || edition_2012();  // the 2012 edition always printed
    const auto at = [n](int i, int j) { return (i - 1) + static_cast<std::size_t>(j - 1) * n; };
    const auto scale = [&](int i) { return p[IPTR[i - 1] - 1]; };

    std::vector<double> D(static_cast<std::size_t>(n), 0.0), Z(nn, 0.0), E(static_cast<std::size_t>(n), 0.0);
    // Each entry is divided by the values of both of its parameters. With values (2, 10) and
    // VC(1,2)=4, the scaled entry is 4/20 = 0.2.
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) VC[at(i, j)] = VC[at(i, j)] / (scale(i) * scale(j));

    std::vector<rt::FixedText> labels;
    for (int i = 1; i <= n; ++i) labels.push_back(PARNAM[IPTR[i - 1] - 1]);
    if (print) {
        rt::write(IOUT, "(/,10X,A47,/,10X,47('-'))", "VARIANCE-COVARIANCE MATRIX SCALED W/ PARAMETERS");
        UTL_PRINT_LABELED_MATRIX(n, n, VC.first(nn), labels, labels, IPRN, IOUT);
    }

    // The eigen routines work on the copy in Z, so VC keeps the scaled matrix for the final
    // unscaling.
    std::copy(VC.begin(), VC.begin() + static_cast<std::ptrdiff_t>(nn), Z.begin());
    if (n >= 1) {
        // The order is required: tridiagonalize into D and E, iterate to eigenvalues, then sort D
        // ascending together with the columns of Z.
        UTL_EIG_TRIDIAG(n, n, D, Z, E);
        SPES1BAS6TQ(n, n, IOUT, D, Z, E);
        UTL_EIG_SORT(n, n, D, Z);
    }
    // Each eigenvector column is divided by its Euclidean length, giving unit length.
    for (int j = 1; j <= n; ++j) {
        double sum = 0.0;
        for (int i = 1; i <= n; ++i) sum = sum + Z[at(i, j)] * Z[at(i, j)];
        const double norm = std::sqrt(sum);
        for (int i = 1; i <= n; ++i) Z[at(i, j)] = Z[at(i, j)] / norm;
    }

    if (print) {
        std::vector<int> numbers;
        for (int j = 1; j <= n; ++j) numbers.push_back(j);
        rt::write(IOUT, "(/,' EIGENVALUES')");
        // Eight numbers per line, with up to ten continuation lines in each format reversion.
        rt::write(IOUT, "(/,6X,8I13,/,10(6X,8I13))", numbers);
        rt::write(IOUT, "(/,12X,8D13.4,/,10(12X,8D13.4))", D);
        rt::write(IOUT, edition_2012() ? "(/,' EIGENVECTORS')" : "(/,' EIGENVECTORS',/)");
        std::vector<double> row(static_cast<std::size_t>(n));
        for (int i = 1; i <= n; ++i) {
            for (int j = 1; j <= n; ++j) row[j - 1] = Z[at(i, j)];
            rt::write(IOUT, "(A12,8D13.4,/,10(12X,8D13.4))", labels[i - 1], row);
        }
    }

    // The _eig file is written only when LWRITE is true and ROOT is given; an open failure stops
    // the run.
    if (LWRITE.value_or(false) && ROOT) {
        const int iu = UTL_DX_OPEN(*ROOT, EIG_EXTENSION, "REPLACE");
        if (iu < 1) {
            MSGBUFFER = "Error in UTL_EIG_VARCOV: unable to open file " +
                        utl::dx_file_name(*ROOT, EIG_EXTENSION, "UTL_EIG_VARCOV");
            UTL_STOP();
        }
        UTL_DX_WRITE_EIG(iu, n, NPS, IPTR, PARNAM, D, Z);
    }

    // Multiplies back by the same parameter values, so the caller gets its unscaled VC again, up
    // to rounding.
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) VC[at(i, j)] = scale(i) * scale(j) * VC[at(i, j)];
}
