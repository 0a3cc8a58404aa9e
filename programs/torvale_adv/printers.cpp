// The listing printers of TORVALE_ADV: numbered lists in one or two columns and a named
// matrix in blocks of three columns. They write what they are given and keep no state.
#include <algorithm>
#include <string_view>
#include <vector>

#include "runtime/io.h"
#include "torvale_adv/torvale_adv.h"

namespace torvale_adv {

namespace {

constexpr int kNamedMatrixColumns = 3;
constexpr std::string_view kColumnRule = "--------------------";

std::size_t at(int i) { return static_cast<std::size_t>(i - 1); }

// Items r and r + H of N in one record; the second only when it exists.
void write_two_columns(int N, std::span<const rt::FixedText> NAMES, int IOUT, std::span<const double> VALUES,
                       std::string_view format) {
    if (N <= 0) return;
    const int h = (N + 1) / 2;
    for (int r = 1; r <= h; ++r) {
        if (r + h <= N)
            rt::write(IOUT, format, r, NAMES[at(r)], VALUES[at(r)], r + h, NAMES[at(r + h)], VALUES[at(r + h)]);
        else
            rt::write(IOUT, format, r, NAMES[at(r)], VALUES[at(r)]);
    }
}

}  // namespace

void WRITE_TWO_COLUMN_LIST(int N, std::span<const rt::FixedText> NAMES, int IOUT, std::span<const double> VALUES) {
    write_two_columns(N, NAMES, IOUT, VALUES, "(2X,2(I4,2X,A,1X,G11.5,2X))");
}

void WRITE_TWO_COLUMN_LIST12(int N, int IOUT, std::span<const double> VALUES, std::span<const rt::FixedText> NAMES) {
    write_two_columns(N, NAMES, IOUT, VALUES, "(3X,2(I3,2X,A,1X,G11.5,3X))");
}

void WRITE_NUMBERED_LIST(int N, std::span<const rt::FixedText> NAMES, int IOUT, std::span<const double> VALUES,
                         std::span<const double> VALUES2) {
    for (int i = 1; i <= N; ++i)
        rt::write(IOUT, "(3X,I4,3X,A,3X,G11.5,3X,G11.5)", i, NAMES[at(i)], VALUES[at(i)], VALUES2[at(i)]);
}

void WRITE_NAMED_MATRIX(int NCOL, int NROW, int IOUT, std::span<const rt::FixedText> COLNAMES,
                        std::span<const rt::FixedText> ROWNAMES, std::span<const double> A) {
    const std::size_t nrow = static_cast<std::size_t>(std::max(NROW, 0));
    for (int f = 1; f <= NCOL; f += kNamedMatrixColumns) {
        const int g = std::min(f + kNamedMatrixColumns - 1, NCOL);
        const std::size_t width = static_cast<std::size_t>(g - f + 1);
        rt::write(IOUT, "(/,2X,'PARAMETER',4X,3(A20,1X))", COLNAMES.subspan(at(f), width));
        rt::write(IOUT, "(1X,12('-'),1X,3(A20,1X))", std::vector<std::string_view>(width, kColumnRule));
        std::vector<double> row(width);
        for (std::size_t i = 0; i < nrow; ++i) {
            for (std::size_t c = 0; c < width; ++c) row[c] = A[i + (at(f) + c) * nrow];
            rt::write(IOUT, "(1X,A12,1X,3(G20.8,1X))", ROWNAMES[i], row);
        }
    }
}

}  // namespace torvale_adv
