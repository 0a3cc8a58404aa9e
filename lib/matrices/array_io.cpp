/*
 * Reads two-dimensional arrays of double, float or int from an array control record and its data,
 * and prints such arrays in fixed layouts. read_array serves all three readers. It reads the
 * control record from IN and chooses among a constant, data on IN itself, a file it opens, or a
 * unit named by a fixed-form record. It then asks its array callback for storage, reads row by
 * row, applies the multiplier and prints when the print code is not negative. Kind supplies the
 * per-type details, and the Layout tables map print codes to row formats and to the arguments of
 * UTL_COLUMN_HEADINGS.
 */
#include "matrices/array_io.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ranges>
#include <string>
#include <type_traits>
#include <vector>

#include "matrices/cdm_internal.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "utilities/file_counts.h"
#include "utilities/lines.h"
#include "utilities/messages.h"
#include "utilities/readblock.h"
#include "utilities/run_services.h"
#include "utilities/words.h"

namespace {

constexpr std::size_t kControlLength = 2500;
constexpr std::size_t kFormatLength = 2000;
constexpr std::size_t kFixedFormatLength = 20;
// Range of units searched for a free one when an OPEN/CLOSE file is opened.
constexpr int kFirstDataUnit = 7;
constexpr int kLastDataUnit = 1000;
// Width of a heading line, matching the "130A1" of its write format; heading digits and the dot
// rule are cut to it.
constexpr int kHeadingWidth = 130;
// The dash rule under a title is as long as the trimmed title but at most 100 characters.
constexpr std::size_t kTitleRule = 100;

// ---- element kinds of the reader and printer twins ----

struct Layout {
    const char* format;
    // lead, per_line, width and extra go to UTL_COLUMN_HEADINGS as NSPACE, NCPL, NDIG and NEXTRA;
    // per_line and width repeat the count and field width in format.
    int lead;
    int per_line;
    int width;
    int extra;
};

// Layouts of the real printers; code 12 serves every code outside 1..21.
constexpr Layout kRealLayouts[21] = {
    {"(1X,I3,2X,1P,G10.3,10(1X,G10.3),:,/,(5X,11(1X,G10.3)))", 0, 11, 10, 4},
    {"(1X,I3,2X,1P,G13.6,8(1X,G13.6),:,/,(5X,9(1X,G13.6)))", 0, 9, 13, 4},
    {"(1X,I3,1X,15(1X,F7.1),:,/,(5X,15(1X,F7.1)))", 3, 15, 7, 1},
    {"(1X,I3,1X,15(1X,F7.2),:,/,(5X,15(1X,F7.2)))", 3, 15, 7, 1},
    {"(1X,I3,1X,15(1X,F7.3),:,/,(5X,15(1X,F7.3)))", 3, 15, 7, 1},
    {"(1X,I3,1X,15(1X,F7.4),:,/,(5X,15(1X,F7.4)))", 3, 15, 7, 1},
    {"(1X,I3,1X,20(1X,F5.0),:,/,(5X,20(1X,F5.0)))", 3, 20, 5, 1},
    {"(1X,I3,1X,20(1X,F5.1),:,/,(5X,20(1X,F5.1)))", 3, 20, 5, 1},
    {"(1X,I3,1X,20(1X,F5.2),:,/,(5X,20(1X,F5.2)))", 3, 20, 5, 1},
    {"(1X,I3,1X,20(1X,F5.3),:,/,(5X,20(1X,F5.3)))", 3, 20, 5, 1},
    {"(1X,I3,1X,20(1X,F5.4),:,/,(5X,20(1X,F5.4)))", 3, 20, 5, 1},
    {"(1X,I3,2X,1P,G11.4,9(1X,G11.4),:,/,(5X,10(1X,G11.4)))", 0, 10, 11, 4},
    {"(1X,I3,1X,10(1X,F6.0),:,/,(5X,10(1X,F6.0)))", 3, 10, 6, 1},
    {"(1X,I3,1X,10(1X,F6.1),:,/,(5X,10(1X,F6.1)))", 3, 10, 6, 1},
    {"(1X,I3,1X,10(1X,F6.2),:,/,(5X,10(1X,F6.2)))", 3, 10, 6, 1},
    {"(1X,I3,1X,10(1X,F6.3),:,/,(5X,10(1X,F6.3)))", 3, 10, 6, 1},
    {"(1X,I3,1X,10(1X,F6.4),:,/,(5X,10(1X,F6.4)))", 3, 10, 6, 1},
    {"(1X,I3,1X,10(1X,F6.5),:,/,(5X,10(1X,F6.5)))", 3, 10, 6, 1},
    {"(1X,I3,2X,1P,G12.5,4(1X,G12.5),:,/,(5X,5(1X,G12.5)))", 0, 5, 12, 4},
    {"(1X,I3,2X,1P,G11.4,5(1X,G11.4),:,/,(5X,6(1X,G11.4)))", 0, 6, 11, 4},
    {"(1X,I3,2X,1P,G9.2,6(1X,G9.2),:,/,(5X,7(1X,G9.2)))", 0, 7, 9, 4},
};
// Code 12 prints ten G11.4 values per line.
constexpr int kRealDefaultCode = 12;

// Layouts of the integer printer; code 6 serves every code outside 1..9.
constexpr Layout kIntLayouts[9] = {
    {"(1X,I3,1X,I1,59(1X,I1),:,/,(5X,60(1X,I1)))", 3, 60, 1, 0},
    {"(1X,I3,1X,I2,39(1X,I2),:,/,(5X,40(1X,I2)))", 3, 40, 2, 0},
    {"(1X,I3,1X,I3,29(1X,I3),:,/,(5X,30(1X,I3)))", 3, 30, 3, 0},
    {"(1X,I3,1X,I4,24(1X,I4),:,/,(5X,25(1X,I4)))", 3, 25, 4, 0},
    {"(1X,I3,1X,I5,19(1X,I5),:,/,(5X,20(1X,I5)))", 3, 20, 5, 0},
    {"(1X,I3,1X,I11,9(1X,I11),:,/,(5X,10(1X,I11)))", 3, 10, 11, 0},
    {"(1X,I3,1X,I2,24(1X,I2),:,/,(5X,25(1X,I2)))", 3, 25, 2, 0},
    {"(1X,I3,1X,I4,14(1X,I4),:,/,(5X,15(1X,I4)))", 3, 15, 4, 0},
    {"(1X,I3,1X,I6,9(1X,I6),:,/,(5X,10(1X,I6)))", 3, 10, 6, 0},
};
// Code 6 prints ten I11 values per line.
constexpr int kIntDefaultCode = 6;

// Per-type traits: routine names the reader in messages, fixed_form reads a keyword-less record
// (unit, multiplier, 20-character format, print code), constant_echo reports a constant, scaled
// applies the multiplier and constant turns it into the fill value.
template <class T>
struct Kind;

template <>
struct Kind<double> {
    using Multiplier = double;
    static constexpr const char* routine = "UTL_READARRAY2D_D";
    static constexpr const char* fixed_form = "(I10,F10.0,A20,I10)";
    static constexpr const char* constant_echo = "(1X,/,1X,A,' =',1P,G14.6)";
    static double scaled(double a, double m) { return a * m; }
    static double constant(double m) { return m; }
};

template <>
struct Kind<float> {
    using Multiplier = double;
    static constexpr const char* routine = "UTL_READ2D_REAL";
    static constexpr const char* fixed_form = "(I10,F10.0,A20,I10)";
    static constexpr const char* constant_echo = "(1X,/,1X,A,' =',1P,G14.6)";
    // The multiplier stays double; the product is formed in double and rounded to float once.
    static float scaled(float a, double m) { return static_cast<float>(static_cast<double>(a) * m); }
    static float constant(double m) { return static_cast<float>(m); }
};

template <>
struct Kind<int> {
    using Multiplier = int;
    static constexpr const char* routine = "UTL_READ2D_INT";
    static constexpr const char* fixed_form = "(I10,I10,A20,I10)";
    static constexpr const char* constant_echo = "(1X,/,1X,A,' = ',I10)";
    // The product wraps on overflow instead of being undefined.
    static int scaled(int a, int m) {
        // Unsigned multiplication is modulo 2^32, so 2147483647 * 2 comes back as -2.
        return static_cast<int>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(m));
    }
    static int constant(int m) { return m; }
};

std::size_t element_count(int nr, int nc) {
    // Negative dimensions count as zero.
    return static_cast<std::size_t>(std::max(nr, 0)) * static_cast<std::size_t>(std::max(nc, 0));
}

void require_size(std::size_t have, int nr, int nc, std::string_view routine) {
    // Only a smaller array is rejected; of a larger one only the first NR*NC elements are used.
    if (have < element_count(nr, nc)) {
        MSGBUFFER = "Array smaller than NR * NC";
        UTL_PROGERROR(routine);
    }
}

// Row i (1-based) of the column-major NR x NC array, as a range of references.
template <class T>
auto row_of(std::span<T> a, int nr, int nc, int i) {
    // Element (i, j+1) sits at (i-1) + j*NR; with NR = 3, row 2 is elements 1, 4, 7 and so on.
    return std::views::iota(0, std::max(nc, 0)) | std::views::transform([a, nr, i](int j) -> T& {
               return a[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j) * static_cast<std::size_t>(nr)];
           });
}

// The next word of the control line; NCODE as for UTL_GETWORD.
struct Word {
    // istart..istop are the columns word_text cuts out; n holds the integer read with code 2 and d
    // the real read with code 3, as their uses below show.
    int istart = 0;
    int istop = 0;
    int n = 0;
    double d = 0.0;
};

Word next_word(int iout, int ncode, int& icol, rt::FixedText& line, int in) {
    Word w;
    // icol is passed by reference, so successive calls walk the control line left to right.
    UTL_GETWORD(iout, ncode, true, icol, line, w.istart, w.istop, w.n, w.d, in);
    return w;
}

std::string_view word_text(const rt::FixedText& line, const Word& w) {
    return line.cols(static_cast<std::size_t>(w.istart), static_cast<std::size_t>(w.istop));
}

template <class M>
M multiplier_word(int iout, int& icol, rt::FixedText& line, int in) {
    // An int array takes an integer multiplier (code 2), the real arrays a real one (code 3).
    if constexpr (std::is_same_v<M, int>)
        return next_word(iout, 2, icol, line, in).n;
    else
        return next_word(iout, 3, icol, line, in).d;
}

// The first unit of 7..1000 that is not open, or the stop.
int free_data_unit(int iout, std::string_view file, std::string_view routine) {
    // A negative result means no unit in the range is free.
    const int unit = UTL_FIND_FREE_UNIT(kFirstDataUnit, kLastDataUnit);
    if (unit < 0) {
        rt::write(report_unit(iout),
                  "(/,1X,'*** ERROR: No unit of 7 to 1000 is free to open file:',/,1X,A,/,1X,'(',A,')')",
                  rt::trim_right(file), routine);
        UTL_STOP();
    }
    return unit;
}

bool readable(int unit) {
    rt::UnitInquiry inquiry;
    // The unit must be open with read access; a unit that is not open fails too.
    return unit >= 0 && rt::inquire_unit(unit, inquiry) == 0 && inquiry.opened && inquiry.read == "YES";
}

// Reads the array of the control record at the position of IN into the span that
// `array(data_unit, free_form)` gives once the control record has named the data (unit 0
// for a constant) and their file is open.
template <class T, class Array>
void read_array(std::string_view NAME, int NR, int NC, int IN, int IOUT, Array&& array, int& IPRN) {
    using K = Kind<T>;
    using M = typename K::Multiplier;
    const int out = report_unit(IOUT);

    rt::FixedText line = mtx::cdm_internal::read_control_record(NAME, IN, IOUT, K::routine);
    int icol = 1;
    // The first word selects a keyword form; any other first word sends the whole record through
    // K::fixed_form.
    const Word first = next_word(IOUT, 1, icol, line, IN);
    const std::string_view keyword = word_text(line, first);
    const bool constant = rt::equal_padded(keyword, "CONSTANT");
    const bool internal = rt::equal_padded(keyword, "INTERNAL");
    const bool open_close = rt::equal_padded(keyword, "OPEN/CLOSE");

    // Unit 0 stands for a constant throughout: no data are read and the array is filled with the
    // multiplier.
    int unit = 0;
    M multiplier{};
    rt::FixedText format(kFormatLength);
    if (constant || internal || open_close) {
        rt::FixedText file(rt::FILE_NAME_LENGTH);
        // INTERNAL data follow on IN itself, after the control record.
        if (internal) unit = IN;
        if (open_close) {
            // The file name is the next word; a unit is picked for it before the multiplier is
            // read.
            file = word_text(line, next_word(IOUT, 0, icol, line, IN));
            unit = free_data_unit(IOUT, file.view(), K::routine);
            if (VERBOSE > 3) rt::write(out, "(1X,/,1X,'OPENING FILE ON UNIT ',I4,':',/,1X,A)", unit, file.trimmed());
        }
        // For CONSTANT this word is the constant value itself.
        multiplier = multiplier_word<M>(IOUT, icol, line, IN);
        // CONSTANT ends after its value, so IPRN keeps the caller's value and is not used.
        if (unit != 0) {
            format = word_text(line, next_word(IOUT, 1, icol, line, IN));
            // The file is opened only after the format word is read, and must already exist.
            if (open_close) rt::open_or_stop(unit, rt::named_file(file.view(), rt::OpenStatus::Old, rt::Action::Read));
            IPRN = next_word(IOUT, 2, icol, line, IN).n;
        }
    } else {
        rt::FixedText fixed(kFixedFormatLength);
        // Fixed form: unit 0 in the first ten columns gives a constant just as CONSTANT does; a
        // record that does not parse stops the run.
        if (rt::try_read_internal(line.view(), K::fixed_form, unit, multiplier, fixed, IPRN) != 0) {
            rt::write(out, "(1X,/,1X,'ERROR READING ARRAY CONTROL RECORD FOR ',A,':')", rt::trim_right(NAME));
            rt::write(out, "(1X,A)", line.trimmed());
            UTL_STOP();
        }
        format = fixed.view();
        // A fixed-form unit is not opened here; it must already be open for reading.
        if (unit != 0 && !readable(unit)) {
            rt::write(out, "(1X,/,1X,'ERROR READING ARRAY CONTROL RECORD FOR ',A,':')", rt::trim_right(NAME));
            rt::write(out, "(1X,A)", line.trimmed());
            rt::write(out, "(1X,'Unit ',I7,' is not open for reading (',A,')')", unit, K::routine);
            UTL_STOP();
        }
    }

    const std::size_t n = element_count(NR, NC);
    // The format "(FREE)" switches to list-directed reading.
    const bool free_form = rt::equal_padded(format.view(), "(FREE)");
    // Storage is requested only now, once unit and format are known, so an allocating callback can
    // check the data file first.
    const std::span<T> A = array(unit, free_form);
    if (unit == 0) {
        // Only the first NR*NC elements are filled, and a constant is never printed.
        std::fill(A.begin(), A.begin() + static_cast<std::ptrdiff_t>(n), K::constant(multiplier));
        if (VERBOSE > 3) rt::write(out, K::constant_echo, NAME, multiplier);
        return;
    }

    if (VERBOSE > 3)
        rt::write(out, "(/,1X,'Reading ',A,/,1X,'on unit ',I4,' with format: ',A)", rt::trim_right(NAME), unit,
                  format.trimmed());
    // Each row is a single read: with a format a row may run over several records, and free-form
    // values may spread over lines as list-directed input allows.
    for (int i = 1; i <= NR; ++i) {
        auto row = row_of(A, NR, NC, i);
        const int s = free_form ? rt::try_read_list_data(unit, row) : rt::try_read(unit, format.trimmed(), row);
        // Any nonzero read status is handed to io_failure.
        if (s != 0) rt::io_failure(unit, s);
    }
    // Only a file opened here is closed; IN under INTERNAL and a fixed-form unit stay open.
    if (open_close) rt::close(unit);

    // A multiplier of 0 leaves the values as read, so it acts as 1; a constant of 0 returned above
    // and gives zeros.
    if (multiplier != 0)
        for (std::size_t k = 0; k < n; ++k) A[k] = K::scaled(A[k], multiplier);

    // A negative print code suppresses the echo of the array.
    if (IPRN >= 0) {
        const std::span<const T> values(A.data(), n);
        if constexpr (std::is_same_v<T, double>)
            UTL_PRINTARRAY2D_D(IOUT, IPRN, NR, NC, values, NAME);
        else if constexpr (std::is_same_v<T, float>)
            UTL_PRINT2D_REAL(IOUT, IPRN, NR, NC, values, NAME);
        else
            UTL_PRINT2D_INT(IOUT, IPRN, NR, NC, values, NAME);
    }
}

// Codes outside 1..21 fall back to code 12.
const Layout& real_layout(int iprn) { return kRealLayouts[(iprn >= 1 && iprn <= 21 ? iprn : kRealDefaultCode) - 1]; }

// The title, its rule and the column headings of a print of NC columns.
void print_heading(int IOUT, const Layout& layout, int NC, std::string_view TITLE) {
    const std::size_t rule = std::min(rt::len_trim(TITLE), kTitleRule);
    rt::write(report_unit(IOUT), "(/,2X,A,/,2X,A)", TITLE, std::string(rule, '-'));
    // Headings label columns 1..NC with the layout's spacing.
    UTL_COLUMN_HEADINGS(1, NC, layout.lead, layout.per_line, layout.width, IOUT, layout.extra);
}

template <class T>
void print_array(int IOUT, const Layout& layout, int NR, int NC, std::span<const T> A, std::string_view TITLE,
                 std::string_view routine) {
    require_size(A.size(), NR, NC, routine);
    print_heading(IOUT, layout, NC, TITLE);
    const int out = report_unit(IOUT);
    // Each row starts with its row number, and the format wraps the remaining values onto
    // continuation lines of per_line values.
    for (int i = 1; i <= NR; ++i) rt::write(out, layout.format, i, row_of(A, NR, NC, i));
}

}  // namespace

void UTL_READARRAY2D_D(std::string_view NAME, int NR, int NC, int IN, int IOUT, std::span<double> A, int& IPRN) {
    // The size is checked before anything is read, so a short array stops the run even for a
    // constant.
    require_size(A.size(), NR, NC, Kind<double>::routine);
    read_array<double>(
        NAME, NR, NC, IN, IOUT, [A](int, bool) { return A; }, IPRN);
}

void UTL_READ2D_REAL(std::string_view NAME, int NR, int NC, int IN, int IOUT, std::span<float> A, int& IPRN) {
    require_size(A.size(), NR, NC, Kind<float>::routine);
    read_array<float>(
        NAME, NR, NC, IN, IOUT, [A](int, bool) { return A; }, IPRN);
}

void UTL_READ2D_INT(std::string_view NAME, int NR, int NC, int IN, int IOUT, std::span<int> A, int& IPRN) {
    require_size(A.size(), NR, NC, Kind<int>::routine);
    read_array<int>(
        NAME, NR, NC, IN, IOUT, [A](int, bool) { return A; }, IPRN);
}

rt::FixedText mtx::cdm_internal::read_control_record(std::string_view NAME, int IN, int IOUT,
                                                     std::string_view ROUTINE) {
    rt::FixedText line(kControlLength);
    // A read that fails leaves line blank, which is then reported as end of file.
    if (utl::read_significant_line(IN, IOUT, LINEBUF, ROUTINE, 0, utl::LineUse::Copied) == 0) line = LINEBUF.view();
    // A blank record also stops the run here.
    if (line.is_blank()) {
        rt::write(report_unit(IOUT),
                  "(/,1X,'*** ERROR: End-of-file encountered while attempting to read:',/,1X,A,/,1X,'from unit ',I6)",
                  rt::trim_right(NAME), IN);
        UTL_STOP();
    }
    return line;
}

std::vector<double> mtx::cdm_internal::read_array_of_matrix(std::string_view NAME, int NR, int NC, int IN, int IOUT) {
    std::vector<double> a;
    int iprn = 0;
    // read_array calls this once the control record is read; for a constant no data file is
    // checked.
    const auto allocate = [&](int unit, bool free_form) {
        // For NR = 3 and NC = 4 the file must hold 12 values free-form, or 3 records with a
        // format.
        const std::uint64_t n = element_count(NR, NC);
        const std::string what = "the " + std::to_string(std::max(NR, 0)) + " x " + std::to_string(std::max(NC, 0)) +
                                 " values of matrix " + std::string(rt::trim(NAME));
        // Free-form, every value takes a character; with a format each row is at least one
        // record (a short record reads as blanks).
        if (unit != 0) require_unit_holds(unit, free_form ? n : element_count(NR, 1), what, IOUT);
        // For a constant the file name given is that of IN.
        allocate_for_file(a, n, rt::unit_file_name(unit != 0 ? unit : IN), IOUT, 0.0);
        return std::span<double>(a);
    };
    read_array<double>(NAME, NR, NC, IN, IOUT, allocate, iprn);
    return a;
}

void mtx::cdm_internal::print_array_by_rows(int IOUT, int IPRN, int NR, int NC, std::string_view TITLE,
                                            const std::function<std::span<const double>(int)>& ROW) {
    // Rows come from ROW, so a matrix not stored as one column-major array can be printed with the
    // same layouts.
    const Layout& layout = real_layout(IPRN);
    print_heading(IOUT, layout, NC, TITLE);
    const int out = report_unit(IOUT);
    for (int i = 1; i <= NR; ++i) rt::write(out, layout.format, i, ROW(i));
}

void UTL_PRINTARRAY2D_D(int IOUT, int IPRN, int NR, int NC, std::span<const double> A, std::string_view TITLE) {
    print_array(IOUT, real_layout(IPRN), NR, NC, A, TITLE, "UTL_PRINTARRAY2D_D");
}

void UTL_PRINT2D_REAL(int IOUT, int IPRN, int NR, int NC, std::span<const float> A, std::string_view TITLE) {
    print_array(IOUT, real_layout(IPRN), NR, NC, A, TITLE, "UTL_PRINT2D_REAL");
}

void UTL_PRINT2D_INT(int IOUT, int IPRN, int NR, int NC, std::span<const int> A, std::string_view TITLE) {
    // Codes outside 1..9 fall back to code 6.
    const int code = (IPRN >= 1 && IPRN <= 9) ? IPRN : kIntDefaultCode;
    print_array(IOUT, kIntLayouts[code - 1], NR, NC, A, TITLE, "UTL_PRINT2D_INT");
}

void UTL_COLUMN_HEADINGS(int NLBL1, int NLBL2, int NSPACE, int NCPL, int NDIG, int IOUT, std::optional<int> NEXTRA) {
    const int out = report_unit(IOUT);
    rt::write(out, "(1X)");
    const int count = std::max(NLBL2 - NLBL1 + 1, 0);
    // With code 9's layout (lead 3, ten per line, width 6) and NC = 12: width = 7*10 + 3 = 73.
    const int width = (NDIG + 1) * std::min(NCPL, count) + NSPACE;

    // When the labels would not fit in 130 columns, or NCPL is below 1, only the dot rule is
    // written.
    if (width <= kHeadingWidth && NCPL >= 1) {
        std::string line;
        // One heading line per group of NCPL labels; in the example, labels 1..10 go on the first
        // line and 11..12 on the second.
        for (int first = NLBL1; first <= NLBL2; first += NCPL) {
            line.assign(kHeadingWidth, ' ');
            const int last = std::min(NLBL2, first + (NCPL - 1));
            int pos = NSPACE;
            const auto put = [&](int column, int digit) {
                if (column >= 1 && column <= kHeadingWidth)
                    line[static_cast<std::size_t>(column - 1)] = static_cast<char>('0' + digit);
            };
            for (int n = first; n <= last; ++n) {
                // Each label ends NDIG + 1 columns after the previous one: 10, 17, ..., 73 in that
                // example.
                pos += NDIG + 1;
                const int a = std::abs(n);
                // Only the last three digits are written and the sign is dropped, so label 1234
                // shows as 234 and -5 as 5.
                put(pos, a % 10);
                if (a >= 10) put(pos - 1, a / 10 % 10);
                if (a >= 100) put(pos - 2, a / 100 % 10);
            }
            // The line is cut at the last label's column.
            const int used = std::clamp(pos, 0, kHeadingWidth);
            rt::write(out, "(1X,130A1)", std::span<const char>(line.data(), static_cast<std::size_t>(used)));
        }
    }
    // The rule spans width plus NEXTRA dots, within 0..130; code 9's extra of 0 gives 73 dots.
    const int dots = std::clamp(width + NEXTRA.value_or(0), 0, kHeadingWidth);
    const std::string rule(static_cast<std::size_t>(dots), '.');
    rt::write(out, "(1X,130A1)", std::span<const char>(rule.data(), rule.size()));
}
