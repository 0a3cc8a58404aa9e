#include "modeldata/sen/sensitivity_files.h"

#include <algorithm>
#include <array>
#include <string>

#include "matrices/dx_registry.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "utilities/column_blocks.h"
#include "utilities/file_names.h"
#include "utilities/lines.h"
#include "utilities/messages.h"
#include "utilities/run_services.h"
#include "utilities/text.h"

namespace {

constexpr std::size_t kExtLength = 13;
constexpr std::array<std::string_view, 4> kOtherExtensions = {SUPRI_EXTENSION, SUPRIP_EXTENSION, "_su_presvd",
                                                              "_supri_presvd"};
// The 2012 edition read no _presvd forms: only the first two of the other extensions.
constexpr std::size_t kOtherExtensions2012 = 2;

enum class Trouble { End, Content, Header, Unreadable };

// The quoted title that begins a header record (its text from the first non-blank up to the
// closing quote), or "" when the record does not begin with a double quote.
std::string leading_title(std::string_view record) {
    const std::size_t open = record.find_first_not_of(" \t");
    if (open == std::string_view::npos || record[open] != '"') return {};
    const std::size_t close = record.find('"', open + 1);
    if (close == std::string_view::npos) return {};
    return std::string(record.substr(open, close - open + 1));
}

bool begins_with(std::string_view record, std::string_view title) {
    if (title.empty()) return true;
    const std::size_t open = record.find_first_not_of(" \t");
    return open != std::string_view::npos && record.substr(open).starts_with(title);
}

// The records of one table in the sensitivity layout, read one at a time; each header and
// row is one record (blank records are passed over) read free-form on its own.
class TableSource {
public:
    explicit TableSource(int unit) : unit_(unit) {}

    // Counts the double quotes of the first record and rewinds: 0, IOSTAT_END, or an error code.
    int count_quotes(int& count) {
        if ((status_ = read_header_quotes(unit_, record_, count))) return status_;
        title_ = leading_title(record_);
        return status_ = rt::rewind(unit_);
    }

    // The next record that is not blank: 0, IOSTAT_END, or an error code.
    int next() {
        for (;;) {
            if ((status_ = rt::read_record(unit_, record_))) return status_;
            ++number_;
            if (!rt::is_blank_line(record_)) return 0;
        }
    }

    // When the last read failed for another cause than the end of the file, its message, on
    // the screen before the stop's.
    void tell_failed_read(std::string_view routine) const { utl::tell_failed_read(unit_, status_, 0, routine); }

    // Whether the record just read begins with the title of the first header.
    bool is_header() const { return begins_with(record_, title_); }

    // The items of the record just read; false when it does not hold them all, when a '/'
    // ends it before its last item, or when a value is not a finite number.
    template <class... A>
    bool parse(A&&... items) {
        return rt::try_read_list_row(std::string_view(record_), items...) == 0;
    }

    long number() const { return number_; }
    const std::string& title() const { return title_; }

private:
    int unit_;
    std::string record_;
    std::string title_;
    long number_ = 0;
    int status_ = 0;  // of the last read
};

// Reads the blocks of a table of ncol columns and nrow rows of width w. Header(b, first,
// last) and row(i, first, last) parse the record just read; `fail` stops the run.
template <class Header, class Row, class Fail>
void read_blocks(TableSource& source, int w, int nrow, int ncol, Header header, Row row, Fail fail) {
    const auto next = [&] {
        if (const int s = source.next()) fail(s == rt::IOSTAT_END ? Trouble::End : Trouble::Unreadable);
    };
    for_each_column_block(
        static_cast<std::size_t>(ncol), static_cast<std::size_t>(w), static_cast<std::size_t>(std::max(nrow, 0)),
        [&](std::size_t first, std::size_t count) {
            next();
            if (first > 0 && !source.is_header()) fail(Trouble::Header);
            if (!header(first, first + count)) fail(Trouble::Content);
        },
        [&](std::size_t i, std::size_t first, std::size_t count) {
            next();
            if (!row(i, first, first + count)) fail(Trouble::Content);
        });
}

// The message of a table that cannot be read as one, for record `number` of `file`.
std::string trouble_text(std::string_view routine, Trouble trouble, const std::string& file, long number,
                         const std::string& title) {
    if (trouble == Trouble::Unreadable) return "Error in " + std::string(routine) + ": cannot read " + file;
    std::string text =
        "Error in " + std::string(routine) + ": UNEXPECTED CONTENT in record " + std::to_string(number) + " of " + file;
    if (trouble == Trouble::Header) text += ": a column block must begin with its header " + title;
    return text;
}

}  // namespace

void SEN_UEV_DX_READ_SU(int N, int NPE, std::span<rt::FixedText> OBSNAME, std::string_view ROOT,
                        std::span<rt::FixedText> PARNAM, std::span<int> PLOTSYM, std::span<double> SENS,
                        std::optional<std::string_view> EXT) {
    constexpr std::string_view routine = "SEN_UEV_DX_READ_SU";
    if (N < 1) {
        MSGBUFFER = "Error encountered in SEN_UEV_DX_READ_SU: NUMBER OF OBSERVATIONS AND PRIOR = 0, NOTHING TO DO";
        UTL_STOP();
    }
    rt::FixedText ext(kExtLength, SU_EXTENSION);
    if (EXT && !UTL_SAMETEXT(*EXT, SU_EXTENSION)) {
        const auto last = edition_2012() ? kOtherExtensions.begin() + kOtherExtensions2012 : kOtherExtensions.end();
        const auto known =
            std::find_if(kOtherExtensions.begin(), last, [&](std::string_view e) { return UTL_SAMETEXT(*EXT, e); });
        if (known == last) {
            MSGBUFFER = "ERROR in SEN_UEV_DX_READ_SU: EXT argument not supported: \"" +
                        std::string(rt::trim_right(*EXT)) + "\"";
            UTL_STOP();
        }
        ext = *known;
    }
    const std::string ext_text(ext.trimmed());
    const std::string file = utl::dx_file_name(ROOT, ext_text, routine);

    const int iu = UTL_DX_OPEN(ROOT, ext_text, "OLD");
    if (iu < 1) {
        MSGBUFFER = "Error in SEN_UEV_DX_READ_SU: Cannot open file " + file;
        UTL_STOP();
    }
    TableSource source(iu);
    auto fail = [&](Trouble trouble) {
        source.tell_failed_read(routine);
        MSGBUFFER = trouble == Trouble::End ? "Error in SEN_UEV_DX_READ_SU: Premature end of " + ext_text + " file"
                                            : trouble_text(routine, trouble, file, source.number(), source.title());
        UTL_DX_CLOSE(ext_text);
        UTL_STOP();
    };

    int quotes = 0;
    if (const int s = source.count_quotes(quotes)) fail(s == rt::IOSTAT_END ? Trouble::End : Trouble::Unreadable);
    if (quotes % 2 != 0) {
        MSGBUFFER = "Programming error: SEN_UEV_DX_READ_SU  finds odd number of quotes in " + ext_text + " file";
        UTL_DX_CLOSE(ext_text);
        UTL_STOP();
    }
    if (NPE >= 1) {
        const int w = quotes / 2 - 2;
        if (w < 1) {
            MSGBUFFER = "Error in SEN_UEV_DX_READ_SU: no parameter names in the first record of " + file;
            UTL_DX_CLOSE(ext_text);
            UTL_STOP();
        }
        require_size(OBSNAME.size(), N, routine, "OBSNAME");
        require_size(PLOTSYM.size(), N, routine, "PLOTSYM");
        require_size(PARNAM.size(), NPE, routine, "PARNAM");
        require_size(SENS.size(), static_cast<long>(NPE) * N, routine, "SENS");
        const std::size_t npe = static_cast<std::size_t>(NPE);
        rt::FixedText title(1);
        read_blocks(
            source, w, N, NPE,
            [&](std::size_t first, std::size_t last) {
                return source.parse(title, title, PARNAM.subspan(first, last - first));
            },
            [&](std::size_t i, std::size_t first, std::size_t last) {
                return source.parse(OBSNAME[i], PLOTSYM[i], SENS.subspan(i * npe + first, last - first));
            },
            fail);
    }
    UTL_DX_CLOSE(ext_text);
}

void SEN_UEV_DX_READ_MATRIX(int IU, int NROW, int NCOL, std::span<double> A,
                            std::optional<std::span<rt::FixedText>> COLNAMES,
                            std::optional<std::span<rt::FixedText>> ROWNAMES) {
    constexpr std::string_view routine = "SEN_UEV_DX_READ_MATRIX";
    if (COLNAMES.has_value() != ROWNAMES.has_value()) {
        (void)rt::try_write(rt::SCREEN,
                            "(1X,'Programmer error in call to SEN_UEV_DX_READ_MATRIX--','Arguments COLNAMES and',/,"
                            "1X,'ROWNAMES must either both be',' present or both be absent.')");
        UTL_STOP();
    }
    const std::string file = rt::unit_is_open(IU) ? rt::unit_file_name(IU) : "unit " + std::to_string(IU);
    TableSource source(IU);
    auto fail = [&](Trouble trouble) {
        source.tell_failed_read(routine);
        MSGBUFFER = trouble == Trouble::End ? "Error in SEN_UEV_DX_READ_MATRIX: Premature end of " + file
                                            : trouble_text(routine, trouble, file, source.number(), source.title());
        UTL_STOP();
    };

    int quotes = 0;
    if (const int s = source.count_quotes(quotes)) fail(s == rt::IOSTAT_END ? Trouble::End : Trouble::Unreadable);
    if (quotes % 2 != 0) {
        MSGBUFFER = "Programming error: SEN_UEV_DX_READ_MATRIX finds odd number of quotes";
        UTL_STOP();
    }
    if (NCOL < 1) return;
    const int w = (quotes - 4) / 2;
    if (w < 1) {
        MSGBUFFER = "Error in SEN_UEV_DX_READ_MATRIX: no column names in the first record of " + file;
        UTL_STOP();
    }
    require_size(A.size(), static_cast<long>(NCOL) * std::max(NROW, 0), routine, "A");
    if (COLNAMES) {
        require_size(COLNAMES->size(), NCOL, routine, "COLNAMES");
        require_size(ROWNAMES->size(), NROW, routine, "ROWNAMES");
    }
    const std::size_t ncol = static_cast<std::size_t>(NCOL);
    rt::FixedText passed(1);
    int symbol = 0;
    read_blocks(
        source, w, NROW, NCOL,
        [&](std::size_t first, std::size_t last) {
            return COLNAMES ? source.parse(passed, passed, COLNAMES->subspan(first, last - first))
                            : source.parse(passed);
        },
        [&](std::size_t i, std::size_t first, std::size_t last) {
            return source.parse(ROWNAMES ? (*ROWNAMES)[i] : passed, symbol, A.subspan(i * ncol + first, last - first));
        },
        fail);
}
