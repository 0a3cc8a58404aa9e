/*
 * Reads matrix text files into CDMATRIX records and writes those records back out, either as text
 * the readers accept or as printed listings. UTL_READMATRIX_CDM checks that the unit is open for
 * formatted reading, reads the header line and hands the body to the complete-form or the
 * compressed-form reader. The complete form is read into a full column-major array and then
 * converted. The compressed form is stored entry by entry into IPOS, DVAL and ICOL, and each
 * entry's position range, strict ascent and finite value are checked before it is stored. Every
 * read failure stops the run; UTL_WRITE_CDM picks its layout from MODE and FILEFORM.
 */
#include "matrices/matrix_files.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <new>
#include <ranges>
#include <string>
#include <vector>

#include "matrices/array_io.h"
#include "matrices/cdm_build.h"
#include "matrices/cdm_internal.h"
#include "matrices/sparse_walk.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "utilities/file_counts.h"
#include "utilities/lines.h"
#include "utilities/messages.h"
#include "utilities/readblock.h"
#include "utilities/run_services.h"
#include "utilities/words.h"

namespace {

// Size of the keyword token buffer: COMPRESSEDMATRIX, the longest keyword compared, is exactly 16
// characters.
constexpr std::size_t kKeywordLength = 16;
// Units searched, inclusive, for a free unit on which to open an OPEN/CLOSE data file.
constexpr int kFirstDataUnit = 7;
constexpr int kLastDataUnit = 1000;

// ---- words of a line ----

struct Word {
    // istart and istop bound the word's columns in the line; UTL_GETWORD fills n, n8 or d with the
    // word's value.
    int istart = 0;
    int istop = 0;
    int n = 0;
    std::int64_t n8 = 0;
    double d = 0.0;
};

// Advances ICOL past the word. Callers pass code 2 where they take the integer n, 3 where they
// take the real d, and 1 or 0 where they take the text through word_text.
Word next_word(int iout, int ncode, int& icol, rt::FixedText& line, int in) {
    Word w;
    UTL_GETWORD(iout, ncode, true, icol, line, w.istart, w.istop, w.n, w.d, in);
    return w;
}

// Positions are read as 64-bit because NR*NC can exceed INT_MAX; a 100000 x 100000 matrix has 1e10
// positions.
std::int64_t next_position(int iout, int& icol, rt::FixedText& line, int in) {
    Word w;
    UTL_GETWORD_I8(iout, 2, true, icol, line, w.istart, w.istop, w.n8, w.d, in);
    return w.n8;
}

std::string_view word_text(const rt::FixedText& line, const Word& w) {
    return line.cols(static_cast<std::size_t>(w.istart), static_cast<std::size_t>(w.istop));
}

// ---- checks of the compressed form ----

[[noreturn]] void compressed_error(int iout, std::string_view name, const std::string& what, std::string_view line) {
    // report_unit gives the listing unit, or the screen when IOUT is below 1.
    const int out = report_unit(iout);
    rt::write(out, "(1X,'Error reading compressed matrix \"',A,'\" (UTL_READ_CMPMATRIX_CDM)')", rt::trim_right(name));
    rt::write(out, "(1X,A)", what);
    rt::write(out, "(1X,A)", rt::trim_right(line));
    UTL_STOP();
}

// The most columns of a compressed matrix read from a file (their column starts take 40 MB).
constexpr int kLargestCompressedColumns = 10'000'000;

void check_counts(int iout, std::string_view name, std::string_view file, int nnz, std::int64_t nr, int nc,
                  std::string_view line) {
    // Order matters: NR is bounded by INT_MAX and NC by ten million before the product is formed,
    // so NR*NC is at most about 2.1e16 and cannot overflow int64.
    if (nnz < 0 || nr < 0 || nc < 0)
        compressed_error(iout, name, "The entry, row and column counts must not be negative in the line:", line);
    if (nr > INT_MAX) compressed_error(iout, name, "The row count is too large in the line:", line);
    // A compressed file need not hold anything for an empty column, so the file cannot bound
    // the column count; the column starts of a matrix are kept all the same.
    if (nc > kLargestCompressedColumns)
        compressed_error(iout, name,
                         "The column count in file " + std::string(file) + " is larger than " +
                             std::to_string(kLargestCompressedColumns) +
                             ", the most a compressed matrix may have, in the line:",
                         line);
    // When NNZ is at least 1, this also guarantees that NR and NC are both positive, which
    // store_entry relies on when it divides by NR.
    if (nnz > nr * nc)
        compressed_error(iout, name, "The matrix has fewer elements than the entry count in the line:", line);
}

// Entry k at position p, after the entry at `previous` (0 for the first): inside the matrix
// and strictly ascending, or the stop. `where` says where the entry was read.
void check_position(int iout, std::string_view name, int k, std::int64_t p, std::int64_t previous,
                    std::int64_t elements, std::string_view where, std::string_view line) {
    // Example: a 3 x 4 matrix has 12 elements, so position 13 or 0 stops the run here.
    if (p < 1 || p > elements)
        compressed_error(iout, name,
                         "Entry " + std::to_string(k) + ": position " + std::to_string(p) + " lies outside 1.." +
                             std::to_string(elements) + std::string(where),
                         line);
    // Position equal to the previous one is refused as well, so duplicates cannot be stored.
    if (p <= previous)
        compressed_error(iout, name,
                         "Entry " + std::to_string(k) + ": position " + std::to_string(p) +
                             " does not follow the position " + std::to_string(previous) + " before it" +
                             std::string(where),
                         line);
}

// The value of entry k must be a finite number (a value beyond the largest double reads as
// infinite), or the stop naming the file and the entry. `what` says which value it is and
// `where` where the entry was read.
void check_value(int iout, std::string_view name, std::string_view file, int k, double v, std::string_view what,
                 std::string_view where, std::string_view line) {
    // Returning early keeps the string building below off the normal path.
    if (std::isfinite(v)) return;
    compressed_error(iout, name,
                     "Entry " + std::to_string(k) + " of file " + std::string(file) + ": " + std::string(what) +
                         " is not a finite number" + std::string(where),
                     line);
}

// Stores entry k (1-based) of the matrix being read, keeping ICOL of its column.
void store_entry(CDMATRIX& a, int k, std::int64_t p, double v, int& last_column) {
    a.IPOS[static_cast<std::size_t>(k - 1)] = p;
    a.DVAL[static_cast<std::size_t>(k - 1)] = v;
    // Column of linear position p; with NR = 3, p = 7 gives (6)/3 + 1 = 3, row 1.
    const int c = static_cast<int>((p - 1) / a.NR) + 1;
    // ICOL(c) is set only at the first entry of a new column, which works because the checks make
    // positions strictly ascend, so columns never decrease. Columns with no entries are left as
    // the constructor made them.
    if (c != last_column) {
        a.ICOL[static_cast<std::size_t>(c - 1)] = k;
        last_column = c;
    }
}

// The NNZ pairs position, value by one read from `unit`: free-form or with `format`. The
// arrays grow as the pairs arrive (a format can read many values from a short record, so the
// size of the file does not bound them), and each position is checked as it arrives.
int read_pairs(int unit, bool free_form, std::string_view format, int nnz,
               const std::function<void(int, std::int64_t)>& check, std::vector<std::int64_t>& positions,
               std::vector<double>& values) {
    rt::UnitSource source(unit);
    // The loop stops at the first item that cannot be read, so a short read leaves fewer than NNZ
    // pairs; finish() supplies the I/O status.
    const auto read_all = [&](rt::ItemReader& in) {
        std::int64_t p = 0;
        double v = 0.0;
        for (int k = 1; k <= nnz; ++k) {
            if (!in.get_int(p, 8)) break;
            if (!in.get_real(v)) break;
            // The check runs before the push, so positions.back() inside it is still the previous
            // entry.
            check(k, p);
            positions.push_back(p);
            values.push_back(v);
        }
        return in.finish();
    };
    if (free_form) {
        rt::ListInput in(source);
        return read_all(in);
    }
    rt::FormattedInput in(source, format);
    return read_all(in);
}

// The print of compressed matrix A read from the file on unit IU with print code IPRN: the
// layout of UTL_PRINTARRAY2D_D, one row of the full array at a time.
void print_by_rows(const CDMATRIX& a, int iprn, std::string_view name, int IU, int IOUT) {
    // The allocation message names the file on IU, the matrix file, not the data unit.
    mtx::FullRows rows(a);
    std::vector<double> work;
    allocate_for_file(work, static_cast<std::uint64_t>(a.NC), rt::unit_file_name(IU), IOUT, 0.0);
    mtx::cdm_internal::print_array_by_rows(IOUT, iprn, a.NR, a.NC, name, [&](int i) {
        rows.fill(i, work);
        return std::span<const double>(work);
    });
}

// The compressed body after CONTROLRECORD: the control record and the data it names, then
// A, made once the entries are in.
void read_controlled_entries(std::string_view name, int IU, int IOUT, CDMATRIX& a, int nnz, std::int64_t nr, int nc) {
    const int out = report_unit(IOUT);
    rt::FixedText line = mtx::cdm_internal::read_control_record(name, IU, IOUT, "UTL_READ_CMPMATRIX_CDM");

    int icol = 1;
    // The control record's first word selects where the pairs come from; INTERNAL reads them from
    // IU itself.
    const std::string_view keyword = word_text(line, next_word(IOUT, 1, icol, line, IU));
    const bool open_close = rt::equal_padded(keyword, "OPEN/CLOSE");
    if (!open_close && !rt::equal_padded(keyword, "INTERNAL")) {
        rt::write(out, "(1X,'Error reading compressed matrix \"',A,'\" (UTL_READ_CMPMATRIX_CDM)')",
                  rt::trim_right(name));
        rt::write(out, "(1X,'Control record must start with one of: \"INTERNAL\",',' or \"OPEN/CLOSE\".')");
        UTL_STOP();
    }

    int unit = IU;
    rt::FixedText file(rt::FILE_NAME_LENGTH);
    if (open_close) {
        // File name read with code 0, the code also used for the matrix name.
        file = word_text(line, next_word(IOUT, 0, icol, line, IU));
        unit = UTL_FIND_FREE_UNIT(kFirstDataUnit, kLastDataUnit);
        if (unit < 0) {
            rt::write(
                out,
                "(/,1X,'*** ERROR: No unit of 7 to 1000 is free to open file:',/,1X,A,/,1X,'(UTL_READ_CMPMATRIX_CDM)')",
                file.trimmed());
            UTL_STOP();
        }
        if (VERBOSE > 3) rt::write(out, "(1X,/,1X,'OPENING FILE ON UNIT ',I4,':',/,1X,A)", unit, file.trimmed());
    }
    // Multiplier, format and print code follow in this order on the control record; the data file
    // is opened between reading the format and reading the print code.
    const double multiplier = next_word(IOUT, 3, icol, line, IU).d;
    const std::string format(rt::trim_right(word_text(line, next_word(IOUT, 1, icol, line, IU))));
    if (open_close) rt::open_or_stop(unit, rt::named_file(file.view(), rt::OpenStatus::Old, rt::Action::Read));
    const int iprn = next_word(IOUT, 2, icol, line, IU).n;
    if (VERBOSE > 3)
        rt::write(out, "(/,1X,'Reading ',A,/,1X,'on unit ',I4,' with format: ',A)", rt::trim_right(name), unit, format);

    const std::int64_t elements = nr * nc;
    std::vector<std::int64_t> positions;
    std::vector<double> values;
    // Wraps check_position with the bound and the previous position, 0 for entry 1.
    const auto check = [&](int k, std::int64_t p) {
        check_position(IOUT, name, k, p, k > 1 ? positions.back() : 0, elements,
                       ", in the data of the control record:", line.view());
    };
    int status = 0;
    // The vectors grow without a bound from the file size, so an allocation failure is turned into
    // the run's allocation stop message.
    try {
        status = read_pairs(unit, rt::equal_padded(format, "(FREE)"), format, nnz, check, positions, values);
    } catch (const std::bad_alloc&) {
        stop_allocation_failure(rt::unit_file_name(unit), static_cast<std::uint64_t>(nnz), IOUT);
    }
    if (status != 0) rt::io_failure(unit, status);

    const std::string data_file = rt::unit_file_name(unit);
    // A free-form '/' ends the read and leaves the entries after it unread.
    if (positions.size() < static_cast<std::size_t>(nnz))
        compressed_error(IOUT, name,
                         "Entry " + std::to_string(positions.size() + 1) + " of file " + data_file +
                             ": a '/' ends the data before it, in the data of the control record:",
                         line.view());
    // Values are checked after scaling, since the product can overflow; 1e200 read with multiplier
    // 1e200 gives infinity and stops the run.
    for (int k = 1; k <= nnz; ++k)
        check_value(IOUT, name, data_file, k, values[static_cast<std::size_t>(k - 1)] * multiplier,
                    "its value times the multiplier", ", in the data of the control record:", line.view());
    // The data unit is closed before A is built, so the entries are fully read and checked first.
    if (open_close) rt::close(unit);

    // At least one slot is made even for NNZ = 0; NNZ itself is set to the true count after
    // storing.
    UTL_CONSTRUCTCDMATRIX(std::max(nnz, 1), static_cast<int>(nr), nc, a, name);
    int last_column = 0;
    for (int k = 1; k <= nnz; ++k)
        store_entry(a, k, positions[static_cast<std::size_t>(k - 1)],
                    values[static_cast<std::size_t>(k - 1)] * multiplier, last_column);
    a.NNZ = nnz;

    // A negative print code means no print.
    if (iprn >= 0) print_by_rows(a, iprn, name, IU, IOUT);
}

// ---- writing ----

// The entries k = 1..NNZ with "(1X,I12,2X,D24.16)", one write.
void write_entries(int unit, const CDMATRIX& a, int nnz) {
    // One formatted write with the format reused, so each position, value pair falls on its own
    // record, the layout the compressed reader reads back line by line.
    rt::UnitSink sink(unit);
    rt::FormattedOutput out(sink, "(1X,I12,2X,D24.16)");
    for (int k = 0; k < nnz; ++k) {
        if (!out.put_int(a.IPOS[static_cast<std::size_t>(k)], 8)) break;
        if (!out.put_real(a.DVAL[static_cast<std::size_t>(k)])) break;
    }
    if (const int s = out.finish()) rt::io_failure(unit, s);
}

void write_full_rows(int unit, const CDMATRIX& a, const std::optional<std::span<const rt::FixedText>>& rowlab,
                     bool file_form) {
    mtx::FullRows rows(a);
    std::vector<double> work(static_cast<std::size_t>(std::max(a.NC, 0)), 0.0);
    // The declared length of the first label stands for all labels and picks the A12, A20 or
    // row-number layout.
    const std::size_t label_length = rowlab && !rowlab->empty() ? (*rowlab)[0].size() : 0;
    for (int i = 1; i <= a.NR; ++i) {
        rows.fill(i, work);
        // The file form has no labels, so a COMPLETEMATRIX body is plain free-form rows.
        if (file_form)
            rt::write(unit, "(10000(1X,D24.16))", work);
        else if (rowlab && (label_length <= 12 || edition_2012()))  // the 2012 edition had the A12 layout alone
            rt::write(unit, "(1X,A12,1X,10000(1X,G24.16))", (*rowlab)[static_cast<std::size_t>(i - 1)], work);
        else if (rowlab && label_length <= 20)
            rt::write(unit, "(1X,A20,1X,10000(1X,G24.16))", (*rowlab)[static_cast<std::size_t>(i - 1)], work);
        else
            rt::write(unit, "(1X,I6,1X,10000(1X,G24.16))", i, work);
    }
}

void require(bool ok, std::string_view what) {
    if (!ok) {
        // The message is placed in MSGBUFFER before UTL_PROGERROR is called under this file's
        // writer name.
        MSGBUFFER = what;
        UTL_PROGERROR("UTL_WRITE_CDM");
    }
}

// The next line of IU (a dimension or entry line) into LINE through the line reader, ROUTINE
// named in its message; a failed read ends the run with the message naming the file.
void read_matrix_line(int IU, int IOUT, rt::FixedText& line, std::string_view routine) {
    if (const int s = utl::read_line(IU, IOUT, line, routine)) rt::io_failure(IU, s);
}

}  // namespace

void UTL_READMATRIX_CDM(int IU, int IOUT, CDMATRIX& A) {
    const int out = report_unit(IOUT);
    rt::UnitInquiry inquiry;
    // Checks run in order: existence, then opened, then formatted, then readable; the first that
    // fails stops the run.
    if (rt::inquire_unit(IU, inquiry) != 0) {
        rt::write(out, "(1X,'Error getting status of unit ',I7,' (UTL_READMATRIX_CDM)')", IU);
        UTL_STOP();
    }
    if (!inquiry.exists) {
        rt::write(out, "(1X,'Error: Unit ',I7,' does not exist (UTL_READMATRIX_CDM)')", IU);
        UTL_STOP();
    }
    if (!inquiry.opened) {
        rt::write(out, "(1X,'Error: Unit ',I7,' not opened (UTL_READMATRIX_CDM)')", IU);
        UTL_STOP();
    }
    if (inquiry.form != "FORMATTED") {
        rt::write(out, "(1X,'Error: File not opened for formatted input',/,1X,' on unit ',I7,' (UTL_READMATRIX_CDM)')",
                  IU);
        UTL_STOP();
    }
    if (inquiry.read != "YES") {
        rt::write(out, "(1X,'Error: File not opened for reading',/,1X,' on unit ',I7,' (UTL_READMATRIX_CDM)')", IU);
        UTL_STOP();
    }

    // UTL_NEXTLINE supplies the header line, skipping blank and comment lines.
    rt::FixedText line = UTL_NEXTLINE(IU, IOUT);
    rt::FixedText keyword(kKeywordLength);
    rt::FixedText name(MATRIX_NAME_LENGTH);
    int nerr = 0;
    int icol = 1;
    int istart = 0;
    int istop = 0;
    // nerr counts token errors from both reads, so the run stops only after both tokens are tried.
    UTL_GETTOKEN(nerr, IU, IOUT, 1, icol, line, istart, istop, keyword);
    UTL_GETTOKEN(nerr, IU, IOUT, 0, icol, line, istart, istop, name);
    if (nerr > 0) UTL_STOP();

    // Exact comparison with upper-case keywords.
    if (keyword == "COMPLETEMATRIX") {
        UTL_READ_STDMATRIX_CDM(name.view(), IU, IOUT, A);
    } else if (keyword == "COMPRESSEDMATRIX") {
        UTL_READ_CMPMATRIX_CDM(name.view(), IU, IOUT, A);
    } else if (keyword == "SKYLINEMATRIX") {
        rt::write(out,
                  "(1X,'Error: Reading of matrix in SKYLINE format is not',' currently supported.',/,1X,'Error is in "
                  "file opened on unit ',I7,' (UTL_READMATRIX_CDM)')",
                  IU);
        UTL_STOP();
    } else {
        rt::write(out,
                  "(1X,'Error reading file opened on unit ',I7,':',/,' Expected matrix-format keyword, either: "
                  "COMPLETEMATRIX or',' COMPRESSEDMATRIX,',/,' but read: \"',A,'\".  (UTL_READMATRIX_CDM)')",
                  IU, keyword.view());
        UTL_STOP();
    }
}

void UTL_READ_STDMATRIX_CDM(std::string_view NAME, int IU, int IOUT, CDMATRIX& A) {
    rt::FixedText line(utl::LINE_LENGTH);
    read_matrix_line(IU, IOUT, line, "UTL_READ_STDMATRIX_CDM");
    int icol = 1;
    const int nr = next_word(IOUT, 2, icol, line, IU).n;
    const int nc = next_word(IOUT, 2, icol, line, IU).n;
    // A fourth word equal to CONTROLRECORD switches to the control-record path; any other word, or
    // none, means inline values.
    const bool controlled = rt::equal_padded(word_text(line, next_word(IOUT, 1, icol, line, IU)), "CONTROLRECORD");

    // Negative sizes count as 0.
    const int rows = std::max(nr, 0);
    const int columns = std::max(nc, 0);
    std::vector<double> full;
    if (controlled) {
        // nr and nc are passed as read, not clamped.
        full = mtx::cdm_internal::read_array_of_matrix(NAME, nr, nc, IU, IOUT);
    } else {
        // Read free-form, every value takes at least one character of the file.
        const std::uint64_t values = count_product(rows, columns);
        // Checks that the file can still hold that many values before the array is allocated, so a
        // huge NR*NC in a small file stops the run before allocating.
        require_unit_holds(IU, values,
                           "the " + std::to_string(rows) + " x " + std::to_string(columns) + " values of matrix " +
                               std::string(rt::trim(NAME)),
                           IOUT);
        allocate_for_file(full, values, rt::unit_file_name(IU), IOUT, 0.0, "UTL_READ_STDMATRIX_CDM");
        // Column-major with leading dimension NR: with 2 rows and 3 columns, row 2 fills indices
        // 1, 3 and 5.
        const auto stride = static_cast<std::size_t>(rows);
        for (int i = 1; i <= rows; ++i) {
            auto row = std::views::iota(0, columns) | std::views::transform([&full, stride, i](int j) -> double& {
                           return full[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j) * stride];
                       });
            // Each row is its own list-directed read, so each row starts a new record and may run
            // over several lines.
            if (const int s = rt::try_read_list_data(IU, row)) rt::io_failure(IU, s);
        }
    }
    // Without rows or columns the conversion stops the run; the pending message names the file.
    if (rows == 0 || columns == 0)
        MSGBUFFER = "Error: Matrix " + std::string(rt::trim(NAME)) + " of file " + rt::unit_file_name(IU) + " has " +
                    std::to_string(nr) + " rows and " + std::to_string(nc) + " columns";
    UTL_ARR2CDMATRIX_D(nr, nc, full, A, 1, NAME);
}

void UTL_READ_CMPMATRIX_CDM(std::string_view NAME, int IU, int IOUT, CDMATRIX& A) {
    rt::FixedText line(utl::LINE_LENGTH);
    read_matrix_line(IU, IOUT, line, "UTL_READ_CMPMATRIX_CDM");
    // The dimension line is copied whole before it is parsed, so error messages can quote it.
    const std::string dimensions(line.trimmed());
    int icol = 1;
    const int nnz = next_word(IOUT, 2, icol, line, IU).n;
    const std::int64_t nr = next_position(IOUT, icol, line, IU);
    const int nc = next_word(IOUT, 2, icol, line, IU).n;
    const bool controlled = rt::equal_padded(word_text(line, next_word(IOUT, 1, icol, line, IU)), "CONTROLRECORD");
    // Counts are checked before either body is read.
    check_counts(IOUT, NAME, rt::unit_file_name(IU), nnz, nr, nc, dimensions);

    if (controlled) {
        read_controlled_entries(NAME, IU, IOUT, A, nnz, nr, nc);
        return;
    }
    const std::string file = rt::unit_file_name(IU);
    // One entry line each, of at least a position and a value.
    require_unit_holds(IU, count_product(nnz, 2),
                       "the " + std::to_string(nnz) + " entries of matrix " + std::string(rt::trim(NAME)), IOUT);
    UTL_CONSTRUCTCDMATRIX(std::max(nnz, 1), static_cast<int>(nr), nc, A, NAME);
    const std::int64_t elements = nr * nc;
    std::int64_t previous = 0;
    int last_column = 0;
    for (int k = 1; k <= nnz; ++k) {
        read_matrix_line(IU, IOUT, line, "UTL_READ_CMPMATRIX_CDM");
        icol = 1;
        const std::int64_t p = next_position(IOUT, icol, line, IU);
        const double v = next_word(IOUT, 3, icol, line, IU).d;
        check_position(IOUT, NAME, k, p, previous, elements, ", in the line:", line.view());
        check_value(IOUT, NAME, file, k, v, "its value", ", in the line:", line.view());
        store_entry(A, k, p, v, last_column);
        // NNZ grows with each stored entry, so A counts only the entries already checked and
        // stored.
        A.NNZ = k;
        previous = p;
    }
}

void UTL_WRITE_CDM(const CDMATRIX& A, int MODE, int IOUT, std::optional<bool> FILEFORM,
                   std::optional<std::span<const rt::FixedText>> COLLAB,
                   std::optional<std::span<const rt::FixedText>> ROWLAB) {
    // A unit below 1 means no output at all.
    if (IOUT < 1) return;
    const bool file_form = FILEFORM.value_or(false);
    const std::string_view name = A.NAME.trimmed();
    // In file form an empty matrix still writes its header with NNZ 0, which the compressed reader
    // accepts.
    if (A.NNZ < 1 && !file_form) {
        rt::write(IOUT, "(/,1X,'CDMATRIX structure \"',A,'\" contains no nonzero entries')", name);
        return;
    }
    // Negative NNZ is clamped to 0 for the loops while the raw value is still printed.
    const int nnz = std::max(A.NNZ, 0);
    require(A.IPOS.size() >= static_cast<std::size_t>(nnz) && A.DVAL.size() >= static_cast<std::size_t>(nnz),
            "Matrix holds fewer entries than its NNZ");

    if (MODE < 1 && file_form) {
        if (name.empty())
            rt::write(IOUT, "(1X,'COMPRESSEDMATRIX')");
        else
            rt::write(IOUT, "(1X,'COMPRESSEDMATRIX',1X,A)", name);
        // NNZ NR NC line matches what UTL_READ_CMPMATRIX_CDM parses, without CONTROLRECORD.
        rt::write(IOUT, "(3(1X,I12))", A.NNZ, A.NR, A.NC);
        write_entries(IOUT, A, nnz);
    } else if (MODE < 1) {
        require(A.ICOL.size() >= static_cast<std::size_t>(std::max(A.NC, 0)),
                "Matrix has fewer column starts than columns");
        if (name.empty())
            rt::write(IOUT, "(/,1X,'Contents of CDMATRIX structure:')");
        else
            rt::write(IOUT, "(/,1X,'Contents of CDMATRIX structure \"',A,'\":')", name);
        rt::write(IOUT, "(1X,'IDIM = ',I12,/,1X,'NNZ = ',I12,/,1X,'NR = ',I9,/,1X,'NC = ',I9,/,/,4X,'IPOS',17X,'DVAL')",
                  A.IDIM, A.NNZ, A.NR, A.NC);
        write_entries(IOUT, A, nnz);
        rt::write(IOUT, "(/,3X,'ICOL')");
        // Column starts, one per line, up to NC.
        rt::write(IOUT, "(1X,I12)", std::span<const int>(A.ICOL.data(), static_cast<std::size_t>(std::max(A.NC, 0))));
    } else if (file_form) {
        if (name.empty())
            rt::write(IOUT, "(1X,'COMPLETEMATRIX')");
        else
            rt::write(IOUT, "(1X,'COMPLETEMATRIX',1X,A)", name);
        // NR NC line matches what UTL_READ_STDMATRIX_CDM parses.
        rt::write(IOUT, "(2(1X,I9))", A.NR, A.NC);
        write_full_rows(IOUT, A, std::nullopt, true);
    } else {
        const std::size_t nc = static_cast<std::size_t>(std::max(A.NC, 0));
        require(!COLLAB || COLLAB->size() >= nc, "Fewer column labels than columns");
        require(!ROWLAB || ROWLAB->size() >= static_cast<std::size_t>(std::max(A.NR, 0)), "Fewer row labels than rows");
        if (name.empty())
            rt::write(IOUT, "(/,1X,'Full matrix generated from compressed structure:',/)");
        else
            rt::write(IOUT, "(/,1X,'Full matrix generated from compressed structure \"',A,'\":',/)", name);
        if (COLLAB) {
            const auto labels = COLLAB->first(nc);
            // The heading indent is 14 with row labels and 8 with row numbers; only the first 12
            // characters of each column label print.
            rt::write(IOUT, ROWLAB ? "(14X,10000(6X,A12,7X))" : "(8X,10000(6X,A12,7X))", labels);
        } else {
            std::vector<int> numbers(nc);
            for (std::size_t j = 0; j < nc; ++j) numbers[j] = static_cast<int>(j) + 1;
            rt::write(IOUT, ROWLAB ? "(14X,10000(10X,I5,10X))" : "(8X,10000(10X,I5,10X))", numbers);
        }
        write_full_rows(IOUT, A, ROWLAB, false);
    }
}
