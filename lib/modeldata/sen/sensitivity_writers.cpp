/*
 * Writes the sensitivity tables of one cycle to files named from a root and an extension: the
 * unscaled sensitivities, the dimensionless scaled ones, a per-observation summary, a
 * per-parameter summary and the one-percent scaled ones. SEN_UEV_DX_WRITE_SENS derives each table
 * from SENS (observation-major, NPE values per observation) and hands the three matrices to
 * SEN_UEV_DX_WRITE_MATRIX. Each file is opened with replacement, written and closed before the
 * next is opened. Any size or index mismatch goes through require, which reports it and stops.
 */
#include "modeldata/sen/sensitivity_writers.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "matrices/cdm_build.h"
#include "matrices/dx_registry.h"
#include "matrices/sparse_walk.h"
#include "modeldata/dep/dependents.h"
#include "modeldata/sen/sensitivity_files.h"
#include "runtime/io.h"
#include "utilities/file_names.h"
#include "utilities/messages.h"

namespace {

// Most parameter columns one header and row record carries; wider tables are written as several
// stacked blocks.
constexpr int kBlockWidth = 500;

// Negative counts become 0, so size checks and loops treat them as empty.
std::size_t extent(int n) { return static_cast<std::size_t>(std::max(n, 0)); }

void require(bool ok, std::string_view routine, const std::string& what) {
    if (ok) return;
    MSGBUFFER = what;
    UTL_PROGERROR(routine);
}

// The header and row formats of a block of at most kBlockWidth columns.
const std::string& header_format() {
    // Built once on first use; the repeat count follows kBlockWidth.
    static const std::string format =
        "(1X,'\"OBSERVATION NAME\" \"PLOT SYMBOL\"'," + std::to_string(kBlockWidth) + "(1X,'\"',A12,'\"',:))";
    return format;
}
const std::string& row_format() {
    static const std::string format = "(1X,A,1X,I6,5X," + std::to_string(kBlockWidth) + "(1X,G25.16))";
    return format;
}

// A name as a field of exactly `length` characters.
rt::FixedText field(const rt::FixedText& name, std::size_t length) {
    // Returns the name unchanged when it already has the length, else a new text of that length
    // built from its characters.
    return name.size() == length ? name : rt::FixedText(length, name.view());
}

// The plot symbol of row i (1-based) of a table: that of the group of dependent i among all
// dependents, or 1 when the group is not one of the groups or the row has no dependent.
int row_plot_symbol(int i) {
    constexpr int kNoGroup = 1;
    const auto k = static_cast<std::size_t>(i - 1);
    // Guards both the dependent count and the group array, so rows beyond either get the default
    // symbol instead of an out-of-range read.
    if (i < 1 || i > DEP.DEP_NDEP || k >= DEP.DEP_DEPGRP.size()) return kNoGroup;
    return DEP_GET_PLOTSYMBOL(DEP.DEP_DEPGRP[k].view(), kNoGroup);
}

constexpr std::string_view kWriteSens = "SEN_UEV_DX_WRITE_SENS";

int open_replaced(std::string_view root, std::string_view ext) {
    // A unit below 1 means the open failed; the run stops with the file name in the message.
    const int iu = UTL_DX_OPEN(root, ext, "REPLACE");
    if (iu < 1) {
        MSGBUFFER = "Error encountered in " + std::string(kWriteSens) + ": Unable to open file " +
                    utl::dx_file_name(root, ext, kWriteSens);
        UTL_STOP();
    }
    return iu;
}

}  // namespace

void SEN_UEV_DX_WRITE_MATRIX(int IU, int NROW, int NCOL, int NPS, std::span<const rt::FixedText> ROWNAME,
                             std::span<const int> IPTR, std::span<const rt::FixedText> COLNAME,
                             std::span<const double> SENS, std::optional<std::span<const int>> PLOTSYM) {
    constexpr std::string_view routine = "SEN_UEV_DX_WRITE_MATRIX";
    // No columns means nothing is written, not even a header, and no array is checked.
    if (NCOL < 1) return;
    const std::size_t nrow = extent(NROW);
    const std::size_t ncol = extent(NCOL);
    require(ROWNAME.size() >= nrow && IPTR.size() >= ncol && SENS.size() >= nrow * ncol &&
                (!PLOTSYM || PLOTSYM->size() >= nrow),
            routine, "An array holds fewer elements than NROW and NCOL ask for");
    // Every column pointer must fall within 1..NPS and within COLNAME, since it indexes the header
    // names directly.
    for (std::size_t j = 0; j < ncol; ++j)
        require(IPTR[j] >= 1 && IPTR[j] <= NPS && static_cast<std::size_t>(IPTR[j]) <= COLNAME.size(), routine,
                "IPTR(" + std::to_string(j + 1) + ") = " + std::to_string(IPTR[j]) + " names no column");

    std::vector<rt::FixedText> names;
    names.reserve(std::min<std::size_t>(ncol, kBlockWidth));
    // Symbols are fixed once per call, so every block repeats the same symbol per row.
    std::vector<int> symbols(nrow);
    for (std::size_t i = 0; i < nrow; ++i)
        symbols[i] = PLOTSYM ? (*PLOTSYM)[i] : row_plot_symbol(static_cast<int>(i + 1));
    // For 1200 columns the blocks start at 0, 500 and 1000 with widths 500, 500 and 200; each
    // block rewrites every row.
    for (std::size_t first = 0; first < ncol; first += kBlockWidth) {
        const std::size_t n = std::min<std::size_t>(kBlockWidth, ncol - first);
        names.clear();
        for (std::size_t j = first; j < first + n; ++j) names.push_back(COLNAME[static_cast<std::size_t>(IPTR[j] - 1)]);
        rt::write(IU, header_format(), names);
        for (std::size_t i = 0; i < nrow; ++i)
            rt::write(IU, row_format(), field(ROWNAME[i], SEN_OBSNAME_LENGTH), symbols[i],
                      SENS.subspan(i * ncol + first, n));
    }
}

void SEN_UEV_DX_WRITE_SENS(int NCOVMAT, int N, int NPE, int NPS, std::span<const int> LN,
                           std::span<const rt::FixedText> OBSNAME, std::string_view ROOT, std::span<const int> IPTR,
                           std::span<const rt::FixedText> PARNAM, std::span<const double> PVAL, const CDMATRIX& SQRTWT,
                           std::span<const double> SENS) {
    const std::size_t n = extent(N);
    const std::size_t npe = extent(NPE);
    const std::size_t nps = extent(NPS);
    require(N >= 1 && NPE >= 1, kWriteSens, "N and NPE must be at least 1");
    require(OBSNAME.size() >= n && IPTR.size() >= npe && SENS.size() >= n * npe && LN.size() >= nps &&
                PVAL.size() >= nps && PARNAM.size() >= nps,
            kWriteSens, "An array holds fewer elements than N, NPE and NPS ask for");
    // Each observation needs its own weight row and column, so the matrix must be square in N.
    require(SQRTWT.NR == N && SQRTWT.NC == N, kWriteSens, "SQRTWT is not N x N");
    for (std::size_t j = 0; j < npe; ++j)
        require(IPTR[j] >= 1 && IPTR[j] <= NPS, kWriteSens,
                "IPTR(" + std::to_string(j + 1) + ") = " + std::to_string(IPTR[j]) + " names no parameter");
    const auto par = [&](std::size_t j) { return static_cast<std::size_t>(IPTR[j] - 1); };

    // _su
    int iu = open_replaced(ROOT, SU_EXTENSION);
    SEN_UEV_DX_WRITE_MATRIX(iu, N, NPE, NPS, OBSNAME, IPTR, PARNAM, SENS);
    UTL_DX_CLOSE(SU_EXTENSION);

    // Dimensionless scaled sensitivities: DSS(j, i) at i * npe + j.
    std::vector<double> dss(n * npe, 0.0);
    // Without a covariance matrix only the diagonal of SQRTWT is read; each observation's
    // sensitivities are scaled by its own weight.
    if (NCOVMAT < 1) {
        for (std::size_t i = 0; i < n; ++i) {
            const double w = UTL_GETVAL_CDM(SQRTWT, static_cast<int>(i + 1), static_cast<int>(i + 1));
            for (std::size_t j = 0; j < npe; ++j) dss[i * npe + j] = w * SENS[i * npe + j];
        }
    } else {
        // Column i of SQRTWT in ascending row k; the entries not stored add nothing.
        const mtx::CompressedColumns columns = mtx::compressed_columns(SQRTWT);
        // Row i of DSS sums SQRTWT(k, i) times row k of SENS over the stored k of column i.
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t e = columns.first[i]; e < columns.first[i + 1]; ++e) {
                const std::size_t k = static_cast<std::size_t>(columns.row[e]);
                for (std::size_t j = 0; j < npe; ++j) dss[i * npe + j] += columns.value[e] * SENS[k * npe + j];
            }
    }
    // Only positions whose parameter has LN equal to 0 are multiplied by the parameter value;
    // log-transformed ones keep the weighted value.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < npe; ++j)
            if (LN[par(j)] == 0) dss[i * npe + j] *= PVAL[par(j)];
    iu = open_replaced(ROOT, SD_EXTENSION);
    SEN_UEV_DX_WRITE_MATRIX(iu, N, NPE, NPS, OBSNAME, IPTR, PARNAM, dss);
    UTL_DX_CLOSE(SD_EXTENSION);

    // _so: per row the sum of the absolute values and the first value of largest magnitude.
    iu = open_replaced(ROOT, "_so");
    rt::write(
        iu,
        R"fmt((1X,'"OBSERVATION NAME"',1X,'"PLOT SYMBOL"',1X,'"LEVERAGE"',1X,'"LARGEST DSS"',1X,'"PARAMETER WITH LARGEST DSS"'))fmt");
    // The column headed LEVERAGE receives the sum of absolute scaled values; the strict comparison
    // keeps the earliest position among equal magnitudes, and position 1 when all are zero.
    for (std::size_t i = 0; i < n; ++i) {
        const double* row = dss.data() + i * npe;
        double sum = 0.0;
        std::size_t largest = 0;
        for (std::size_t j = 0; j < npe; ++j) {
            sum += std::abs(row[j]);
            if (std::abs(row[j]) > std::abs(row[largest])) largest = j;
        }
        rt::write(iu, "(1X,A,1X,I6,5X,2(1X,G22.15),1X,A)", field(OBSNAME[i], SEN_OBSNAME_LENGTH),
                  row_plot_symbol(static_cast<int>(i + 1)), sum, row[largest],
                  field(PARNAM[par(largest)], SEN_PARNAM_LENGTH));
    }
    UTL_DX_CLOSE("_so");

    // _sc: per parameter the composite scaled sensitivity and the two largest values.
    iu = open_replaced(ROOT, "_sc");
    rt::write(
        iu,
        R"fmt((1X,'"PARAMETER NAME" "COMPOSITE SCALED SENSITIVITY"',' "LARGEST DSS FOR THE PARAMETER" "OBSERVATION WITH LARGEST DSS"',' "SECOND LARGEST DSS FOR THE PARAMETER"',' "OBSERVATION WITH SECOND LARGEST DSS"'))fmt");
    // Stands in for the observation name when no value of the column is nonzero.
    const rt::FixedText blank(SEN_OBSNAME_LENGTH);
    for (std::size_t j = 0; j < npe; ++j) {
        double css = 0.0;
        double first = 0.0;
        double second = 0.0;
        const rt::FixedText* obs1 = &blank;
        const rt::FixedText* obs2 = &blank;
        for (std::size_t i = 0; i < n; ++i) {
            const double d = dss[i * npe + j];
            css += d * d;
            // A two-slot ranking: a larger magnitude replaces second, then the two swap if second
            // now outranks first. For 3, -5, 4 this ends with first -5 and second 4.
            if (std::abs(d) > std::abs(second)) {
                second = d;
                obs2 = &OBSNAME[i];
            }
            if (std::abs(second) > std::abs(first)) {
                std::swap(first, second);
                std::swap(obs1, obs2);
            }
        }
        // The root mean square over the N observations; values 3 and 4 with N = 2 give sqrt(25 /
        // 2) = 3.5355.
        css = std::sqrt(css / static_cast<double>(n));
        rt::write(iu, "(1X,A,5X,G22.15,16X,G22.15,1X,A,16X,G22.15,1X,A)", field(PARNAM[par(j)], SEN_PARNAM_LENGTH), css,
                  first, field(*obs1, SEN_OBSNAME_LENGTH), second, field(*obs2, SEN_OBSNAME_LENGTH));
    }
    UTL_DX_CLOSE("_sc");

    // One-percent scaled sensitivities, log-transformed parameters included.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < npe; ++j) dss[i * npe + j] = SENS[i * npe + j] * PVAL[par(j)] / 100.0;
    iu = open_replaced(ROOT, S1_EXTENSION);
    SEN_UEV_DX_WRITE_MATRIX(iu, N, NPE, NPS, OBSNAME, IPTR, PARNAM, dss);
    UTL_DX_CLOSE(S1_EXTENSION);
}
