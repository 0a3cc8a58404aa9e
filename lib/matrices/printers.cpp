/*
 * Prints dense column-major matrices with row and column labels in one of ten fixed layouts chosen
 * by a print code. print_labeled checks the array and label sizes, prints the column header
 * through UTL_PRINT_LABEL_HEADER with the layout's per-line count and field width, then writes
 * each row with its label, wrapping values onto continuation lines indented 11 columns. The double
 * and single-precision entry points differ only in whether the row label prints in its declared
 * length or a fixed width. UTL_WRITEMATRIX_SELECT builds labels from a name list through an index
 * and prints a square matrix.
 */
#include "matrices/printers.h"

#include <algorithm>
#include <ranges>
#include <string>
#include <vector>

#include "runtime/io.h"
#include "utilities/messages.h"

namespace {

// Width of one header line's buffer; label characters that fall beyond it are dropped.
constexpr std::size_t kHeaderBuffer = 2000;

struct Layout {
    int per_line;
    int width;
    const char* format;        // row label in its declared length
    const char* fixed_format;  // row label in a fixed width (the single-precision twin)
};

// Entry k-1 serves print code k. Code 3, for example, gives 9 values of G12.5 per line: 9 after
// the label on the first line, then continuation lines of 11 blanks and 9 values.
constexpr Layout kLayouts[10] = {
    {11, 10, "(1X,A,1X,1P,G10.3,10(1X,G10.3),:,/,(11X,11(1X,G10.3)))",
     "(1X,A11,1X,1P,G10.3,10(1X,G10.3),:,/,(11X,11(1X,G10.3)))"},
    {10, 11, "(1X,A,1X,1P,G11.4,9(1X,G11.4),:,/,(11X,10(1X,G11.4)))",
     "(1X,A12,1X,1P,G11.4,9(1X,G11.4),:,/,(11X,10(1X,G11.4)))"},
    {9, 12, "(1X,A,1X,1P,G12.5,8(1X,G12.5),:,/,(11X,9(1X,G12.5)))",
     "(1X,A13,1X,1P,G12.5,8(1X,G12.5),:,/,(11X,9(1X,G12.5)))"},
    {8, 13, "(1X,A,1X,1P,G13.6,7(1X,G13.6),:,/,(11X,8(1X,G13.6)))",
     "(1X,A14,1X,1P,G13.6,7(1X,G13.6),:,/,(11X,8(1X,G13.6)))"},
    {8, 14, "(1X,A,1X,1P,G14.7,7(1X,G14.7),:,/,(11X,8(1X,G14.7)))",
     "(1X,A15,1X,1P,G14.7,7(1X,G14.7),:,/,(11X,8(1X,G14.7)))"},
    {6, 10, "(1X,A,1X,1P,G10.3,5(1X,G10.3),:,/,(11X,6(1X,G10.3)))",
     "(1X,A11,1X,1P,G10.3,5(1X,G10.3),:,/,(11X,6(1X,G10.3)))"},
    {5, 11, "(1X,A,1X,1P,G11.4,4(1X,G11.4),:,/,(11X,5(1X,G11.4)))",
     "(1X,A12,1X,1P,G11.4,4(1X,G11.4),:,/,(11X,5(1X,G11.4)))"},
    {5, 12, "(1X,A,1X,1P,G12.5,4(1X,G12.5),:,/,(11X,5(1X,G12.5)))",
     "(1X,A13,1X,1P,G12.5,4(1X,G12.5),:,/,(11X,5(1X,G12.5)))"},
    {4, 13, "(1X,A,1X,1P,G13.6,3(1X,G13.6),:,/,(11X,4(1X,G13.6)))",
     "(1X,A14,1X,1P,G13.6,3(1X,G13.6),:,/,(11X,4(1X,G13.6)))"},
    {4, 14, "(1X,A,1X,1P,G14.7,3(1X,G14.7),:,/,(11X,4(1X,G14.7)))",
     "(1X,A15,1X,1P,G14.7,3(1X,G14.7),:,/,(11X,4(1X,G14.7)))"},
};

// Any code outside 1..10 falls back to code 1.
const Layout& layout_of(int iprn) { return kLayouts[(iprn >= 1 && iprn <= 10 ? iprn : 1) - 1]; }

// The declared length of the first label stands for every label; an empty list counts as length 0.
std::size_t label_length(std::span<const rt::FixedText> labels) { return labels.empty() ? 0 : labels[0].size(); }

void require(bool ok, std::string_view what, std::string_view routine) {
    if (!ok) {
        MSGBUFFER = what;
        UTL_PROGERROR(routine);
    }
}

template <class T>
void print_labeled(int NR, int NC, std::span<const T> A, std::span<const rt::FixedText> ROWLAB,
                   std::span<const rt::FixedText> COLLAB, int IPRN, int IOUT, bool fixed_labels,
                   std::string_view routine) {
    const std::size_t nr = static_cast<std::size_t>(std::max(NR, 0));
    const std::size_t nc = static_cast<std::size_t>(std::max(NC, 0));
    // The array must hold NR*NC values, read column-major with leading dimension NR.
    require(A.size() >= nr * nc, "Array smaller than NR * NC", routine);
    require(ROWLAB.size() >= nr, "Fewer row labels than rows", routine);
    require(COLLAB.size() >= nc, "Fewer column labels than columns", routine);

    const Layout& layout = layout_of(IPRN);
    // Indent is the row label length plus one, so headings start after the label column.
    UTL_PRINT_LABEL_HEADER(NC, static_cast<int>(label_length(ROWLAB)) + 1, layout.per_line, layout.width, IOUT,
                           COLLAB.first(nc));
    const int out = report_unit(IOUT);
    const char* format = fixed_labels ? layout.fixed_format : layout.format;
    for (std::size_t i = 0; i < nr; ++i) {
        auto row = std::views::iota(std::size_t{0}, nc) |
                   std::views::transform([A, nr, i](std::size_t j) -> const T& { return A[i + j * nr]; });
        rt::write(out, format, ROWLAB[i].view(), row);
    }
}

}  // namespace

void UTL_PRINT_LABELED_MATRIX(int NR, int NC, std::span<const double> A, std::span<const rt::FixedText> ROWLAB,
                              std::span<const rt::FixedText> COLLAB, int IPRN, int IOUT) {
    print_labeled(NR, NC, A, ROWLAB, COLLAB, IPRN, IOUT, false, "UTL_PRINT_LABELED_MATRIX");
}

void UTL_PRINT_LABELED_MATRIX_R(int NR, int NC, std::span<const float> A, std::span<const rt::FixedText> ROWLAB,
                                std::span<const rt::FixedText> COLLAB, int IPRN, int IOUT) {
    print_labeled(NR, NC, A, ROWLAB, COLLAB, IPRN, IOUT, true, "UTL_PRINT_LABELED_MATRIX_R");
}

void UTL_WRITEMATRIX_SELECT(int IOUT, int IPRN, int N, int NTOT, std::span<const double> A, std::span<const int> INDEX,
                            std::span<const rt::FixedText> NAMES) {
    constexpr std::string_view routine = "UTL_WRITEMATRIX_SELECT";
    const std::size_t n = static_cast<std::size_t>(std::max(N, 0));
    require(INDEX.size() >= n, "INDEX shorter than N", routine);
    // Indices are bounded by both NTOT and the list's true size.
    const int available = std::min(NTOT, static_cast<int>(NAMES.size()));
    std::vector<rt::FixedText> labels;
    labels.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const int k = INDEX[i];
        require(k >= 1 && k <= available, "INDEX names a position outside NAMES", routine);
        labels.push_back(NAMES[static_cast<std::size_t>(k - 1)]);
    }
    // The same labels name rows and columns, and A is read as N x N with leading dimension N.
    UTL_PRINT_LABELED_MATRIX(N, N, A, labels, labels, IPRN, IOUT);
}

void UTL_PRINT_LABEL_HEADER(int NC, int INDENT, int NPL, int W, int IOUT, std::span<const rt::FixedText> COLLAB) {
    const int out = report_unit(IOUT);
    // Leaves a blank record before the heading.
    rt::write(out, "(1X)");
    const int l = static_cast<int>(label_length(COLLAB));
    // Each heading slot is the wider of the field width and the label length.
    const int b = std::max(W, l);
    // p + b + 1 is the first column of the first label: with INDENT 13, W 12 and labels of 12, b =
    // 12 and labels start at columns 14, 27, 40 of the buffer.
    const int p = INDENT + (W - l) / 2 - b;
    const int npl = std::max(NPL, 1);
    const int nc = std::min(NC, static_cast<int>(COLLAB.size()));

    std::string buffer;
    // Example: NC = 10 with NPL = 9 gives 2 heading lines, labels 1 to 9 and then label 10.
    const int lines = (NC - 1) / npl + 1;
    for (int line = 0; line < lines; ++line) {
        buffer.assign(kHeaderBuffer, ' ');
        int end = 0;
        for (int k = 0; k < npl; ++k) {
            const int j = line * npl + k;  // 0-based label
            if (j >= nc) break;
            const int first = p + b + 1 + k * (b + 1);
            const std::string label =
                rt::padded(COLLAB[static_cast<std::size_t>(j)].view(), static_cast<std::size_t>(b));
            for (int c = 0; c < b; ++c) {
                const int column = first + c;
                // Columns that fall before column 1 or past the buffer are skipped instead of
                // written.
                if (column >= 1 && column <= static_cast<int>(kHeaderBuffer))
                    buffer[static_cast<std::size_t>(column - 1)] = label[static_cast<std::size_t>(c)];
            }
            end = first + b - 1;
        }
        // Only the buffer up to the last label placed is written, so trailing blanks are dropped.
        end = std::clamp(end, 0, static_cast<int>(kHeaderBuffer));
        rt::write(out, "(1X,A)", std::string_view(buffer).substr(0, static_cast<std::size_t>(end)));
    }

    // The dotted rule spans the row-label indent plus one slot for each column on a full line, or
    // for fewer columns when NC is smaller.
    const int length = std::max(std::min(NPL, NC) * (b + 1) + INDENT, 0);
    const std::string rule(static_cast<std::size_t>(length), '.');
    rt::write(out, "(1X,200A1)", std::span<const char>(rule.data(), rule.size()));
}
