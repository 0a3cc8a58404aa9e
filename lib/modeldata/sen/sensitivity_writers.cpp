#include "modeldata/sen/sensitivity_writers.h"

#include <algorithm>
#include <string>

#include "modeldata/dep/dependents.h"
#include "modeldata/sen/sensitivity_files.h"
#include "runtime/io.h"
#include "utilities/messages.h"

namespace {

constexpr int kBlockWidth = 500;

std::size_t extent(int n) { return static_cast<std::size_t>(std::max(n, 0)); }

void require(bool ok, std::string_view routine, const std::string& what) {
    if (ok) return;
    MSGBUFFER = what;
    UTL_PROGERROR(routine);
}

// The header and row formats of a block of at most kBlockWidth columns.
const std::string& header_format() {
    static const std::string format = "(1X,'\"OBSERVATION NAME\" \"PLOT SYMBOL\"'," + std::to_string(kBlockWidth) +
                                      "(1X,'\"',A12,'\"',:))";
    return format;
}
const std::string& row_format() {
    static const std::string format = "(1X,A,1X,I6,5X," + std::to_string(kBlockWidth) + "(1X,G25.16))";
    return format;
}

// A name as a field of exactly `length` characters.
rt::FixedText field(const rt::FixedText& name, std::size_t length) {
    return name.size() == length ? name : rt::FixedText(length, name.view());
}

// The plot symbol of row i (1-based) of a table: its group's among all dependents.
int row_plot_symbol(int i) {
    rt::FixedText group(DEP_GROUP_LENGTH);
    int iplot = -1;
    DEP_GET_GROUP(i, group, iplot, "ALL");
    return iplot;
}

}  // namespace

void SEN_UEV_DX_WRITE_MATRIX(int IU, int NROW, int NCOL, int NPS, std::span<const rt::FixedText> ROWNAME,
                             std::span<const int> IPTR, std::span<const rt::FixedText> COLNAME,
                             std::span<const double> SENS, std::optional<std::span<const int>> PLOTSYM) {
    constexpr std::string_view routine = "SEN_UEV_DX_WRITE_MATRIX";
    if (NCOL < 1) return;
    const std::size_t nrow = extent(NROW);
    const std::size_t ncol = extent(NCOL);
    require(ROWNAME.size() >= nrow && IPTR.size() >= ncol && SENS.size() >= nrow * ncol &&
                (!PLOTSYM || PLOTSYM->size() >= nrow),
            routine, "An array holds fewer elements than NROW and NCOL ask for");
    for (std::size_t j = 0; j < ncol; ++j)
        require(IPTR[j] >= 1 && IPTR[j] <= NPS && static_cast<std::size_t>(IPTR[j]) <= COLNAME.size(), routine,
                "IPTR(" + std::to_string(j + 1) + ") = " + std::to_string(IPTR[j]) + " names no column");

    std::vector<rt::FixedText> names;
    names.reserve(std::min<std::size_t>(ncol, kBlockWidth));
    std::vector<int> symbols(nrow);
    for (std::size_t i = 0; i < nrow; ++i)
        symbols[i] = PLOTSYM ? (*PLOTSYM)[i] : row_plot_symbol(static_cast<int>(i + 1));
    for (std::size_t first = 0; first < ncol; first += kBlockWidth) {
        const std::size_t n = std::min<std::size_t>(kBlockWidth, ncol - first);
        names.clear();
        for (std::size_t j = first; j < first + n; ++j)
            names.push_back(COLNAME[static_cast<std::size_t>(IPTR[j] - 1)]);
        rt::write(IU, header_format(), names);
        for (std::size_t i = 0; i < nrow; ++i)
            rt::write(IU, row_format(), field(ROWNAME[i], SEN_OBSNAME_LENGTH), symbols[i],
                      SENS.subspan(i * ncol + first, n));
    }
}
