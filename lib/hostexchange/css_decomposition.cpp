/*
 * Splits the composite scaled sensitivities over the singular vectors of XTwX. UTLQARMO_SC_SVD
 * scales the matrix in place by the parameter values and by NOBS + NPRI, then runs the tridiagonal
 * reduction, the QL step and the sort on it. It builds the decomposition T from the vectors and
 * values and leaves the scaled vector elements in XTWX. UTLQARMO_PRINT_SVD prints either the
 * values and vectors or the decomposition beside the CSS, and UTLQARMO_DX_WRITE_SC_SVD writes T to
 * ROOT._sc_svd in blocks of SC_SVD_BLOCK_WIDTH vectors. Each entry point first checks the array
 * lengths and IPTR, and stops the run on a shortfall.
 */
#include "hostexchange/css_decomposition.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "matrices/printers.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "utilities/file_names.h"
#include "utilities/messages.h"
#include "utilities/run_services.h"

namespace {

// These are the units searched for the _sc_svd file.
constexpr int kFirstUnit = 101;
constexpr int kLastUnit = 150;

// The arrays of an N x N analysis are long enough and IPTR names positions of PARNAM.
void check_arguments(std::string_view routine, int n, std::span<const int> iptr, std::span<const rt::FixedText> parnam,
                     std::size_t vectors, std::size_t values) {
    // The matrix length is computed in long so that n * n cannot overflow int. Each IPTR entry
    // must lie in 1..PARNAM size, which keeps the later PARNAM[IPTR[i] - 1] reads in range.
    require_size(iptr.size(), n, routine, "IPTR");
    require_size(vectors, static_cast<long>(n) * n, routine, "the N x N matrix");
    require_size(values, n, routine, "the vector of N values");
    for (int i = 0; i < n; ++i) {
        if (iptr[i] >= 1 && static_cast<std::size_t>(iptr[i]) <= parnam.size()) continue;
        MSGBUFFER =
            "IPTR(" + std::to_string(i + 1) + ") = " + std::to_string(iptr[i]) + " names no parameter of PARNAM";
        UTL_PROGERROR(routine);
    }
}

// The block width as the formats carry it: written with (I10) and left-adjusted.
std::string block_width_text() {
    // With 500, (I10) gives seven blanks then 500; trimming leaves "500", which is spliced into
    // the formats as a repeat count.
    rt::FixedText width(10);
    rt::write_internal(width, "(I10)", SC_SVD_BLOCK_WIDTH);
    return std::string(rt::trim(width.view()));
}

// A table of vectors in blocks of 500: the title, then per block the header with the vector
// numbers and one record per position j of `row_format` with lead(j) (the items before the
// values) and element j of every vector of the block (vector v is column v of `vectors`).
template <class Lead>
void write_vector_blocks(int iu, int n, std::string_view title, const std::string& header_format,
                         const std::string& row_format, std::span<const double> vectors, const Lead& lead) {
    rt::write(iu, title);
    // The title is written even for an empty analysis.
    if (n < 1) return;
    std::vector<int> numbers;
    std::vector<double> row;
    const std::size_t nn = static_cast<std::size_t>(n);
    // With n = 1200, for example, the blocks hold vectors 1-500, 501-1000 and 1001-1200, each with
    // its own header record and n data records.
    for (int first = 1; first <= n; first += SC_SVD_BLOCK_WIDTH) {
        const int last = std::min(n, first + SC_SVD_BLOCK_WIDTH - 1);
        numbers.clear();
        for (int v = first; v <= last; ++v) numbers.push_back(v);
        rt::write(iu, header_format, numbers);
        for (std::size_t j = 0; j < nn; ++j) {
            row.clear();
            // Element j of vector v sits at j + (v-1)*n, column-major.
            for (int v = first; v <= last; ++v) row.push_back(vectors[j + static_cast<std::size_t>(v - 1) * nn]);
            lead(iu, row_format, j, row);
        }
    }
}

// Opens ROOT._sc_svd on the first free unit of 101..150; stops, naming the file, when that fails.
int open_sc_svd(std::string_view root) {
    const std::string name = utl::file_name_of(root, "._sc_svd", utl::RootTrim::Right, "UTLQARMO_SC_SVD");
    // A negative unit means none of 101..150 is free. That case and a failed open both stop the
    // run.
    const int unit = UTL_FIND_FREE_UNIT(kFirstUnit, kLastUnit);
    if (unit < 0 || rt::open(unit, rt::named_file(name, rt::OpenStatus::Replace)) != 0) {
        MSGBUFFER = "Error in UTLQARMO_SC_SVD: cannot open file " + name;
        UTL_STOP();
    }
    return unit;
}

}  // namespace

void UTLQARMO_SC_SVD(int IOUT, int IPRN, int NOBS, int NPRI, int NPE, int NPS, std::span<const int> IPTR, int IOPT,
                     std::span<const double> CSS, std::span<const int> LN, std::span<const rt::FixedText> PARNAM,
                     std::span<const double> PVAL1, std::span<const double> PVAL2, std::span<double> XTWX,
                     std::optional<bool> LWRITE, std::optional<std::string_view> ROOT) {
    constexpr std::string_view routine = "UTLQARMO_SC_SVD";
    const int n = std::max(NPE, 0);
    const std::span<const double> pval = IOPT < 2 ? PVAL1 : PVAL2;
    check_arguments(routine, n, IPTR, PARNAM, XTWX.size(), CSS.size());
    require_size(PARNAM.size(), NPS, routine, "PARNAM");
    // This runs after check_arguments, so each IPTR[i] is already at least 1. LN and pval are
    // indexed by parameter number, so they must be as long as the largest entry.
    for (int i = 0; i < n; ++i)
        if (static_cast<std::size_t>(IPTR[i]) > LN.size() || static_cast<std::size_t>(IPTR[i]) > pval.size())
            require_size(std::min(LN.size(), pval.size()), IPTR[i], routine, "LN or the parameter values");
    const std::size_t nn = static_cast<std::size_t>(n);
    const auto at = [nn](std::size_t i, std::size_t k) { return i + k * nn; };
    const bool verbose = VERBOSE >= 3;

    rt::write(IOUT,
              "(/,80('-'),/,1X,'QARMO ','is printing the decomposition of the CSS (with prior if used in the',/,"
              "2X,'regression) using SVD of the XTwX matrix scaled by multiplying by ','parameter',/,"
              "2X,'values and dividing by (#observations + # prior information equations).',/,"
              "2X,'See file _sc_svd',/,80('-'),/)");
    if (verbose) {
        rt::write(IOUT,
                  "(/,92('='),/,1X,'VERBOSE IS >= 3: SINGULAR VALUES and VECTORS OF XTwX ARE PRINTED',/,92('='),/)");
        rt::write(IOUT, "(' VERBOSE >= 3, XTwX BEFORE SCALING FOR ','SVD CALCULATIONS (INCLUDES PRIOR INFORMATION)')");
        UTL_WRITEMATRIX_SELECT(IOUT, IPRN, n, NPS, XTWX, IPTR, PARNAM);
    }

    std::vector<double> D(nn, 0.0), E(nn, 0.0);
    const double count = static_cast<double>(NOBS + NPRI);
    std::vector<double> p(nn);
    // The scale factor for each position is 1 for LN code 1, else the parameter's value.
    for (std::size_t i = 0; i < nn; ++i) p[i] = LN[IPTR[i] - 1] == 1 ? 1.0 : pval[IPTR[i] - 1];
    for (std::size_t k = 0; k < nn; ++k)
        for (std::size_t i = 0; i < nn; ++i) XTWX[at(i, k)] = p[i] * XTWX[at(i, k)] * p[k] / count;
    if (verbose) {
        rt::write(IOUT,
                  "(/,1X,'VERBOSE >= 3, XTwX AFTER SCALING by MULTIPLYING ','BY PARAMETER VALUES AND DIVIDING BY',"
                  "/,15X,'(NUMBER OF OBSERVATIONS + NUMBER OF PRIOR INFORMATION EQUATIONS)')");
        UTL_WRITEMATRIX_SELECT(IOUT, IPRN, n, NPS, XTWX, IPTR, PARNAM);
    }

    // These steps work in place: D receives the values in descending order and the columns of XTWX
    // their vectors. With n = 0 they are skipped.
    if (n >= 1) {
        UTLQARMO_EIG_TRIDIAG(n, n, D, XTWX, E);
        UTLQARMO_SPES1BAS6TQ(n, n, IOUT, D, XTWX, E);
        UTLQARMO_EIG_SORT(n, n, D, XTWX);
    }

    // T(i, k) = Z(i,k)^2 D(k) / sqrt(S(i)), S(i) the sum of the row's Z(i,k)^2 D(k).
    std::vector<double> T(nn * nn, 0.0);
    // Each row of T sums to sqrt(S(i)). For example, with Z(i,k)^2 D(k) of 0.09 and 0.16, S = 0.25
    // and T = 0.18 and 0.32, which sum to 0.5.
    for (std::size_t i = 0; i < nn; ++i) {
        double s = 0.0;
        for (std::size_t k = 0; k < nn; ++k) s = s + XTWX[at(i, k)] * XTWX[at(i, k)] * D[k];
        const double root_s = std::sqrt(s);
        for (std::size_t k = 0; k < nn; ++k) T[at(i, k)] = XTWX[at(i, k)] * XTWX[at(i, k)] * D[k] / root_s;
    }
    if (verbose) {
        rt::write(IOUT,
                  "(/,' VERBOSE >= 3, PRINTING related to',/,15X,'Decomposition',' of the CSS (with prior if "
                  "used in the regression)',/,15X,'using SVD of the XTwX matrix scaled by multiplying by "
                  "parameter',/,15X,' values and dividing by (#observations + #prior information equations')");
        rt::write(IOUT, "(/,' SINGULAR VALUES and VECTORS')");
        // The vectors must be printed here, before the scaled elements below overwrite XTWX.
        UTLQARMO_PRINT_SVD(IOUT, n, NPS, CSS, IPTR, PARNAM, D, XTWX, 1);
        rt::write(IOUT,
                  "(/,'SQUARE VECTOR ELEMENTS, MULTIPLY BY EIGENVALUE, DIVIDE BY',' (#OBSERVATIONS + # PRIOR "
                  "INFORMATION EQUATIONS)')");
    }
    // From here on XTWX holds sqrt(Z(i,k)^2 D(k) / (NOBS + NPRI)), the result returned to the
    // caller. T is kept apart for the print and the file.
    for (std::size_t k = 0; k < nn; ++k)
        for (std::size_t i = 0; i < nn; ++i) XTWX[at(i, k)] = std::sqrt(XTWX[at(i, k)] * XTWX[at(i, k)] * D[k] / count);
    if (verbose) UTLQARMO_PRINT_SVD(IOUT, n, NPS, CSS, IPTR, PARNAM, D, T, 2);

    if (LWRITE.value_or(false) && ROOT) {
        const int iu = open_sc_svd(*ROOT);
        UTLQARMO_DX_WRITE_SC_SVD(iu, n, NPS, IPTR, PARNAM, CSS, T);
        rt::close_or_stop(iu);
    }
    if (verbose)
        rt::write(IOUT, "(/,92('='),/,1X,'END SINGULAR VALUES and VECTORS OF XTwX. SEE _sc_svd ',/,92('='),/)");
}

void UTLQARMO_PRINT_SVD(int IOUT, int N, int NPS, std::span<const double> CSS, std::span<const int> IPTR,
                        std::span<const rt::FixedText> PARNAM, std::span<const double> D, std::span<const double> V,
                        int IFLAG) {
    constexpr std::string_view routine = "UTLQARMO_PRINT_SVD";
    const int n = std::max(N, 0);
    // IFLAG 1 prints D, so D is checked against n; any other flag prints CSS beside each row and
    // checks CSS instead.
    check_arguments(routine, n, IPTR, PARNAM, V.size(), IFLAG == 1 ? D.size() : CSS.size());
    require_size(PARNAM.size(), NPS, routine, "PARNAM");
    const std::size_t nn = static_cast<std::size_t>(n);
    std::vector<double> row(nn);
    // Gathers row i of V, taking element k from column k.
    const auto fill_row = [&](std::size_t i) {
        for (std::size_t k = 0; k < nn; ++k) row[k] = V[i + k * nn];
    };
    if (IFLAG == 1) {
        std::vector<int> numbers;
        for (int k = 1; k <= n; ++k) numbers.push_back(k);
        rt::write(IOUT, "(/,' SINGULAR VALUES:')");
        rt::write(IOUT, "(24X,8I13,1000(/,24X,8I13))", numbers);
        rt::write(IOUT, "(30X,8D13.4,1000(/,30X,8D13.4))", D.first(nn));
        rt::write(IOUT, "(' SINGULAR VECTORS:')");
        for (std::size_t i = 0; i < nn; ++i) {
            fill_row(i);
            rt::write(IOUT, "(18X,A12,8D13.4,1000(/,30X,8D13.4))", PARNAM[IPTR[i] - 1], row);
        }
        return;
    }
    rt::write(IOUT, "(/,' SCALED SINGULAR VECTORS:',/,' CSS with Prior')");
    for (std::size_t i = 0; i < nn; ++i) {
        fill_row(i);
        // Each record carries the parameter's CSS, its name through IPTR, and its row of V.
        rt::write(IOUT, "(1P,D13.4,5X,A12,8D13.4,1000(/,30X,8D13.4))", CSS[i], PARNAM[IPTR[i] - 1], row);
    }
}

void UTLQARMO_DX_WRITE_SC_SVD(int IU, int NPE, int NPS, std::span<const int> IPTR,
                              std::span<const rt::FixedText> PARNAM, std::span<const double> CSS,
                              std::span<const double> T) {
    constexpr std::string_view routine = "UTLQARMO_DX_WRITE_SC_SVD";
    const int n = std::max(NPE, 0);
    check_arguments(routine, n, IPTR, PARNAM, T.size(), CSS.size());
    require_size(PARNAM.size(), NPS, routine, "PARNAM");
    // The width text sets how many vector columns a header or data record holds, matching the
    // block width used in write_vector_blocks.
    const std::string width = block_width_text();
    // The colon ends the record once the vector numbers run out, so a short last block writes no
    // extra text.
    const std::string header = "(1X,'\"PARAMETER NAME\" \"COMPOSITE SCALED SENSITIVITY WITH PRIOR\"'," + width +
                               "(1X,'\"FROM SINGULAR VECTOR',1X,I6,'\"',:))";
    const std::string data = "(1X,A,2X,G25.16,12X," + width + "(1X,G29.16))";
    write_vector_blocks(IU, n,
                        "(1X,'\"Decomposition of the CSS (with prior if used in the regression) ','using SVD of the "
                        "XTwX matrix scaled by parameter values and the',' number of observations plus the number of "
                        "prior information equations\"')",
                        header, data, T, [&](int iu, const std::string& format, std::size_t i, const auto& row) {
                            // Each record holds the parameter's name, its CSS, then its elements
                            // of the block's vectors.
                            rt::write(iu, format, PARNAM[IPTR[i] - 1], CSS[i], row);
                        });
}
