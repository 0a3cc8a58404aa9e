/*
 * Writes labelled tables. UTLQARMO_DX_WRITE_LPS_TABLE and write_lps_table_by_rows both hand
 * write_table a way to fetch each row's values: the first slices one row-major VALUES array, and
 * the second calls the caller's function. write_table checks the sizes and the name indices, then
 * writes the columns in blocks of LPS_BLOCK_WIDTH. Each block is a header record built by
 * header_format, followed by every row's slice for that block. UTLQARMO_DX_WRITE_INTWR opens its
 * file through the registry, builds an identity column index and two labels, writes one such table
 * and closes the file by its extension.
 */
#include "hostexchange/labelled_tables.h"

#include <algorithm>
#include <string>
#include <vector>

#include "matrices/dx_registry.h"
#include "runtime/io.h"
#include "utilities/file_names.h"
#include "utilities/messages.h"

namespace {

// The block width as the formats carry it: written with (I10) and left-adjusted.
std::string block_width_text() {
    // A 10-character buffer holds any value that (I10) can show. Trimming drops the leading blanks
    // of the right-adjusted field, so 500 becomes "500".
    rt::FixedText width(10);
    rt::write_internal(width, "(I10)", LPS_BLOCK_WIDTH);
    return std::string(rt::trim(width.view()));
}

// A text as the inside of a quoted literal of a format (an apostrophe doubled).
std::string as_literal(std::string_view text) {
    std::string out;
    for (const char c : text) {
        out += c;
        // Example: O'BRIEN becomes O''BRIEN, so the apostrophe does not end the quoted literal of
        // the format.
        if (c == '\'') out += c;
    }
    return out;
}

std::string header_format(const std::optional<std::span<const rt::FixedText>>& labels) {
    // Without LABELS the header starts with the fixed "LABEL" and "PLOT SYMBOL" texts and their
    // spacing. With LABELS only elements 0 and 1 are used, with trailing blanks removed and
    // apostrophes doubled.
    std::string literal = "\"LABEL\"          \"PLOT SYMBOL\" ";
    if (labels) {
        literal = "\"" + as_literal(rt::trim_right((*labels)[0].view())) + "\" \"" +
                  as_literal(rt::trim_right((*labels)[1].view())) + "\"";
    }
    // The repeat count is the block width. The colon stops the edit descriptors once the names run
    // out, so a short last block ends after its last quoted name.
    return "(1X,'" + literal + "'," + block_width_text() + "(10X,'\"',A,'\"',:))";
}

// The table of UTLQARMO_DX_WRITE_LPS_TABLE with its rows from `row_values`; `values`, when
// known, is the number of values they come from (checked against NROW x NCOL).
void write_table(int IU, int NROW, int NCOL, int NNAMES, std::span<const int> ICOLINDEX,
                 std::span<const rt::FixedText> COLNAMES, const LpsRowValues& row_values,
                 std::optional<std::size_t> values, std::span<const rt::FixedText> ROWNAMES,
                 std::span<const int> PLOTSYM, std::optional<std::span<const rt::FixedText>> LABELS) {
    constexpr std::string_view routine = "UTLQARMO_DX_WRITE_LPS_TABLE";
    // An NCOL below 1 writes and checks nothing. A negative NROW is taken as zero, which gives
    // header records with no rows.
    if (NCOL < 1) return;
    const int nrow = std::max(NROW, 0);
    require_size(ICOLINDEX.size(), NCOL, routine, "ICOLINDEX");
    require_size(ROWNAMES.size(), nrow, routine, "ROWNAMES");
    require_size(PLOTSYM.size(), nrow, routine, "PLOTSYM");
    // The product is formed in long so that NROW x NCOL cannot overflow int. Only the flat-array
    // caller passes a count.
    if (values) require_size(*values, static_cast<long>(nrow) * NCOL, routine, "VALUES");
    if (LABELS) require_size(LABELS->size(), 2, routine, "LABELS");
    // A name is reachable only if it exists in COLNAMES and lies within NNAMES, so a too-large
    // NNAMES cannot index past COLNAMES.
    const std::size_t nnames = std::min(COLNAMES.size(), static_cast<std::size_t>(std::max(NNAMES, 0)));
    for (int j = 0; j < NCOL; ++j) {
        const int index = ICOLINDEX[static_cast<std::size_t>(j)];
        // The 1-based indices are all checked before the first record is written.
        if (index < 1 || static_cast<std::size_t>(index) > nnames) {
            MSGBUFFER = "Column " + std::to_string(j + 1) + " has the name index " + std::to_string(index) +
                        ", outside 1.." + std::to_string(nnames);
            UTL_PROGERROR(routine);
        }
    }

    const std::string header = header_format(LABELS);
    const std::string row = "(1X,A,1X,I10,1X," + block_width_text() + "(1X,G25.16))";
    const std::size_t ncol = static_cast<std::size_t>(NCOL);
    std::vector<std::string_view> names;
    // Example: NCOL 1200 gives the column ranges 0..499, 500..999 and 1000..1199, each with its
    // own header and all NROW rows.
    for (std::size_t first = 0; first < ncol; first += LPS_BLOCK_WIDTH) {
        const std::size_t last = std::min(first + LPS_BLOCK_WIDTH, ncol);
        names.clear();
        for (std::size_t j = first; j < last; ++j)
            names.push_back(COLNAMES[static_cast<std::size_t>(ICOLINDEX[j] - 1)].view());
        rt::write(IU, header, names);
        for (std::size_t i = 0; i < static_cast<std::size_t>(nrow); ++i)
            rt::write(IU, row, ROWNAMES[i], PLOTSYM[i], row_values(i).subspan(first, last - first));
    }
}

}  // namespace

void UTLQARMO_DX_WRITE_LPS_TABLE(int IU, int NROW, int NCOL, int NNAMES, std::span<const int> ICOLINDEX,
                                 std::span<const rt::FixedText> COLNAMES, std::span<const double> VALUES,
                                 std::span<const rt::FixedText> ROWNAMES, std::span<const int> PLOTSYM,
                                 std::optional<std::span<const rt::FixedText>> LABELS) {
    // Clamping NCOL keeps the stride non-negative. Row i starts at i * ncol; for example, row 2 of
    // a 3-column table starts at element 6.
    const std::size_t ncol = static_cast<std::size_t>(std::max(NCOL, 0));
    write_table(
        IU, NROW, NCOL, NNAMES, ICOLINDEX, COLNAMES,
        [VALUES, ncol](std::size_t i) { return VALUES.subspan(i * ncol, ncol); }, VALUES.size(), ROWNAMES, PLOTSYM,
        LABELS);
}

void write_lps_table_by_rows(int IU, int NROW, int NCOL, int NNAMES, std::span<const int> ICOLINDEX,
                             std::span<const rt::FixedText> COLNAMES, const LpsRowValues& ROW_VALUES,
                             std::span<const rt::FixedText> ROWNAMES, std::span<const int> PLOTSYM,
                             std::optional<std::span<const rt::FixedText>> LABELS) {
    // No value count is passed, so the spans the rows return are not checked against NROW x NCOL.
    write_table(IU, NROW, NCOL, NNAMES, ICOLINDEX, COLNAMES, ROW_VALUES, std::nullopt, ROWNAMES, PLOTSYM, LABELS);
}

void UTLQARMO_DX_WRITE_INTWR(int NROW, int NCOL, std::span<const rt::FixedText> COLNAMES, int KIND,
                             std::span<const rt::FixedText> ROWNAMES, std::string_view ROOT,
                             std::span<const int> PLOTSYM, std::span<const double> VALUES) {
    std::vector<int> index(static_cast<std::size_t>(std::max(NCOL, 0)));
    // Column j is named COLNAMES(j): the index is the identity 1..NCOL, and NNAMES is NCOL.
    for (std::size_t j = 0; j < index.size(); ++j) index[j] = static_cast<int>(j) + 1;
    const std::vector<rt::FixedText> labels = {rt::FixedText(INTWR_LABEL_LENGTH, "OBSERVATION or PRIOR NAME"),
                                               rt::FixedText(INTWR_LABEL_LENGTH, "PLOT SYMBOL")};
    // Only KIND 1 selects _intconfwr; every other value selects _intpredwr.
    const std::string_view ext = KIND == 1 ? "_intconfwr" : "_intpredwr";
    const int iu = UTL_DX_OPEN(ROOT, ext, "REPLACE", INTWR_RECORD_LENGTH);
    if (iu < 1) {
        MSGBUFFER = "ERROR: Cannot open file " + utl::dx_file_name(ROOT, ext, "UTLQARMO_DX_WRITE_INTWR") +
                    " (UTLQARMO_DX_WRITE_INTWR)";
        UTL_STOP();
    }
    UTLQARMO_DX_WRITE_LPS_TABLE(iu, NROW, NCOL, NCOL, index, COLNAMES, VALUES, ROWNAMES, PLOTSYM,
                                std::span<const rt::FixedText>(labels));
    // The file is closed by its extension, not by the unit number.
    UTL_DX_CLOSE(ext);
}
