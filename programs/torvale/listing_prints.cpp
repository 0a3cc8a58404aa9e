// TORVALE's optional listing prints: the sensitivities of the optimal parameters, the
// covariance and the correlation matrices of the weighted residuals, and the program's
// small printing procedures.
#include <algorithm>
#include <cmath>
#include <vector>

#include "matrices/printers.h"
#include "runtime/io.h"
#include "torvale/torvale.h"

namespace torvale {

namespace {

// Names are cut to this width for the A12 fields of the prints, and the dashed rule under each
// column heading in WRITE_NAMED_MATRIX5 has the same width.
constexpr std::size_t kPrintNameLength = 12;

// The first 12 characters of each name.
std::vector<rt::FixedText> short_names(const std::vector<rt::FixedText>& names) {
    std::vector<rt::FixedText> result(names.size(), rt::FixedText(kPrintNameLength));
    for (std::size_t i = 0; i < names.size(); ++i) result[i] = names[i].view();
    return result;
}

// Returns the 1-based numbers 1 to n as the full selection for the matrix printer, so every row
// and column is printed; n = 3 gives 1, 2, 3.
std::vector<int> index_of(int n) {
    std::vector<int> index(sz(n));
    for (int i = 0; i < n; ++i) index[sz(i)] = i + 1;
    return index;
}

}  // namespace

void print_sensitivities(RunData& run) {
    const Analysis& a = run.analysis;
    if (!run.settings.PRINT_UNSCALED_SENS) {
        rt::write(run.listing_unit,
                  "(/,1X,' Default, or .tv File indicated NOT to print',/,11X,"
                  "'SENSITIVITIES FOR OPTIMUM PARAMETERS')");
        return;
    }
    rt::write(run.listing_unit, "(/,1X,'SENSITIVITIES FOR OPTIMUM PARAMETERS')");
    // X holds parameter p of observation i at i*NPE + p. With NPE as both the row count and the
    // leading dimension, each printed row is a parameter and each column an observation.
    WRITE_NAMED_MATRIX5(a.NPE, a.NTOT, a.NPE, a.X, short_names(a.names), a.parameter_names, run.listing_unit);
}

void print_residual_covariance_and_correlation(RunData& run) {
    const Analysis& a = run.analysis;
    const Settings& s = run.settings;
    const int out = run.listing_unit;
    const std::size_t n = sz(a.NTOT);
    // The n x n matrix exists only while one of its prints needs it.
    std::vector<double> r;
    // When this print is off, the matrix is left empty and is only computed later if the
    // correlation print needs it.
    if (s.PRINT_RES_VAR_COV_MATRIX) {
        r = residual_covariance_matrix(run);
        rt::write(out, "(/,1X,'COVARIANCE MATRIX FOR RESIDUALS')");
        UTL_WRITEMATRIX_SELECT(out, 8, a.NTOT, a.NTOT, r, index_of(a.NTOT), short_names(a.names));
    } else {
        rt::write(out, "(/,1X,' Default, or .tv File indicated NOT to print',/,11X,'COVARIANCE MATRIX FOR RESIDUALS')");
    }

    // A variance of 0 or less has no correlations.
    std::vector<double> sd(n);
    // This check runs before the correlation setting is tested, so the precision message can
    // appear even when the correlation matrix is not to be printed. A NaN variance also fails the
    // test.
    for (std::size_t i = 0; i < n; ++i) {
        const double variance = a.residual_variances[i];
        if (!(variance > 0.0)) {
            rt::write(out, "(/,' *** DUE TO PRECISION LIMITATION, CORRELATION',' MATRIX CANNOT BE CALCULATED')");
            return;
        }
        sd[i] = std::sqrt(variance);
    }
    if (!s.PRINT_RES_CORRELATION_MATRIX) {
        rt::write(out,
                  "(/,1X,' Default, or .tv File indicated NOT to print',/,11X,'CORRELATION MATRIX FOR RESIDUALS')");
        return;
    }
    // Reuses the covariance matrix from the print above when there was one; the division below
    // overwrites it in place.
    if (r.empty()) r = residual_covariance_matrix(run);
    // R is exactly symmetric, so each column computed on its own gives the mirror image of
    // the other triangle.
    for (std::size_t j = 0; j < n; ++j) {
        // The matrix is stored by columns, so column j starts at j*n.
        double* column = &r[j * n];
        for (std::size_t i = 0; i < n; ++i) column[i] /= sd[i] * sd[j];
        // The diagonal is set to 1 outright rather than left to the rounding of the division.
        column[j] = 1.0;
    }
    rt::write(out, "(/,1X,'CORRELATION MATRIX FOR RESIDUALS')");
    UTL_WRITEMATRIX_SELECT(out, 8, a.NTOT, a.NTOT, r, index_of(a.NTOT), short_names(a.names));
}

void WRITE_NAMED_MATRIX5(int NR, int NC, int LD, std::span<const double> A, std::span<const rt::FixedText> COLNAMES,
                         std::span<const rt::FixedText> ROWNAMES, int IOUT) {
    static const rt::FixedText rule(kPrintNameLength, "------------");
    // Columns go out five to a block with their own heading and rule. For example, NC = 12 gives
    // blocks 1–5, 6–10 and 11–12.
    for (int first = 1; first <= NC; first += 5) {
        const int last = std::min(first + 4, NC);
        const std::size_t count = sz(last - first + 1);
        rt::write(IOUT, "(/,1X,'PARAMETER',3X,5(A12,1X))", COLNAMES.subspan(sz(first - 1), count));
        rt::write(IOUT, "(1X,10('-'),2X,5(A12,1X))", std::vector<rt::FixedText>(count, rule));
        std::vector<double> row(count);
        for (int i = 1; i <= NR; ++i) {
            // Element (i, j) of the column-major array sits at (i-1) + (j-1)*LD, so LD can exceed
            // NR when only the leading rows are printed.
            for (int j = first; j <= last; ++j) row[sz(j - first)] = A[sz(i - 1) + sz(j - 1) * sz(LD)];
            rt::write(IOUT, "(1X,A10,2X,5(G12.5,1X))", ROWNAMES[sz(i - 1)], row);
        }
    }
}

// MODE 1 prints N values as three columns read downwards. MODE above 1 prints an N by MODE
// column-major matrix, ten columns to a block. A MODE below 1 prints nothing.
void WRITE_INDEXED_ARRAY(std::span<const double> VALUES, int N, int MODE, int LD, int IOUT) {
    if (MODE == 1) {
        // There are ceil(N/3) records, and record d holds items d, d+rows and d+2*rows up to N.
        // For example, N = 7 gives records (1, 4, 7), (2, 5) and (3, 6).
        const int rows = (N + 2) / 3;
        for (int d = 1; d <= rows; ++d) {
            std::vector<int> numbers;
            std::vector<double> values;
            for (int k = d; k <= N && k <= d + 2 * rows; k += rows) {
                numbers.push_back(k);
                values.push_back(VALUES[sz(k - 1)]);
            }
            // Index and value alternate in the record.
            if (numbers.size() == 1)
                rt::write(IOUT, "(3X,3(I4,6X,G11.5,3X))", numbers[0], values[0]);
            else if (numbers.size() == 2)
                rt::write(IOUT, "(3X,3(I4,6X,G11.5,3X))", numbers[0], values[0], numbers[1], values[1]);
            else
                rt::write(IOUT, "(3X,3(I4,6X,G11.5,3X))", numbers[0], values[0], numbers[1], values[1], numbers[2],
                          values[2]);
        }
    } else if (MODE > 1) {
        for (int first = 1; first <= MODE; first += 10) {
            const int last = std::min(first + 9, MODE);
            std::vector<int> numbers;
            for (int j = first; j <= last; ++j) numbers.push_back(j);
            rt::write(IOUT, "('0',10(8X,I4))", numbers);
            rt::write(IOUT, "(' ')");
            std::vector<double> row;
            for (int i = 1; i <= N; ++i) {
                row.clear();
                for (int j = first; j <= last; ++j) row.push_back(VALUES[sz(i - 1) + sz(j - 1) * sz(LD)]);
                rt::write(IOUT, "(1X,I4,10(1X,G11.5))", i, row);
            }
        }
    }
}

// Pairs item d with item d + ceil(N/2), reading down two columns. For example, N = 5 gives records
// (1, 4), (2, 5) and (3) alone.
void WRITE_TWO_COLUMN_LIST12_I4(int N, std::span<const rt::FixedText> NAMES, std::span<const double> VALUES, int IOUT) {
    const int rows = (N + 1) / 2;
    for (int d = 1; d <= rows; ++d) {
        const int e = d + rows;
        if (e <= N)
            rt::write(IOUT, "(2X,2(I4,2X,A,1X,G11.5,2X))", d, NAMES[sz(d - 1)], VALUES[sz(d - 1)], e, NAMES[sz(e - 1)],
                      VALUES[sz(e - 1)]);
        else
            rt::write(IOUT, "(2X,2(I4,2X,A,1X,G11.5,2X))", d, NAMES[sz(d - 1)], VALUES[sz(d - 1)]);
    }
}

// Writes one record per name, holding its number and the matching entries of both value arrays,
// which must each hold at least N values.
void WRITE_NUMBERED_LIST12(int N, std::span<const rt::FixedText> NAMES, std::span<const double> VALUES,
                           std::span<const double> VALUES2, int IOUT) {
    for (int i = 1; i <= N; ++i)
        rt::write(IOUT, "(3X,I4,3X,A,3X,G11.5,3X,G11.5)", i, NAMES[sz(i - 1)], VALUES[sz(i - 1)], VALUES2[sz(i - 1)]);
}

}  // namespace torvale
