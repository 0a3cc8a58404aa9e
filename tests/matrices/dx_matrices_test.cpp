/*
 * Tests the dx file writers and readers: matrix files headed by quoted parameter names (_mc, _mv,
 * _mvp and their _presvd inputs), compressed weight files, parameter history files, and the
 * correlation listing and file. Most tests write through the library, compare the text with a
 * golden fixture, read it back, and compare names and values exactly. Random values carry at most
 * 15 significant digits so that exact round trips can be demanded. Error tests run the call under
 * stop_status, match the screen and listing text including its wrapping, and check that the file's
 * unit is closed. A derived fixture switches library_edition to the 2012 edition, whose extensions
 * and message layout differ.
 */
#include "matrices/dx_matrices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "matrices/cdm_build.h"
#include "matrices/matrix_io_testing.h"
#include "support/row_names.h"
#include "utilities/run_services.h"

namespace dx_matrices_test {

using library_testing::row_name;

using matrix_io_testing::fixture;
using matrix_io_testing::kListing;
using matrix_io_testing::read_file;
using matrix_io_testing::stored;
using matrix_io_testing::texts;
using matrix_io_testing::write_file;

using DxMatrices = matrix_io_testing::MatrixIoTest;

// The expected file and listing texts, looked up by key in the fixture file dx_matrix_files.txt.
const std::map<std::string, std::string>& golden() { return fixture("dx_matrix_files.txt"); }

// A value with at most 15 significant digits (the files keep 16 or more, which give every
// such value back exactly), over many magnitudes and both signs.
double decimal_value(std::mt19937_64& rng) {
    // A signed integer of up to 15 digits times a power of ten. For example, 123 and -5 give
    // "123e-5" = 0.00123. The exponent range keeps every value between about 1e-300 and 1e305,
    // inside the normal doubles.
    std::uniform_int_distribution<std::int64_t> digits(-999'999'999'999'999, 999'999'999'999'999);
    std::uniform_int_distribution<int> exponent(-300, 290);
    return std::stod(std::to_string(digits(rng)) + "e" + std::to_string(exponent(rng)));
}

// A symmetric NPE x NPE matrix, column-major.
std::vector<double> symmetric(std::mt19937_64& rng, int npe) {
    std::vector<double> v(static_cast<std::size_t>(npe) * npe);
    // Each entry with i <= j is drawn once and stored at both (i, j) and (j, i), using
    // column-major index i + j × npe, so the matrix is exactly symmetric.
    for (int j = 0; j < npe; ++j)
        for (int i = 0; i <= j; ++i)
            v[i + static_cast<std::size_t>(j) * npe] = v[j + static_cast<std::size_t>(i) * npe] = decimal_value(rng);
    return v;
}

// Index values are 1-based, so identity_index(3) is {1, 2, 3}; the writer's index selects names
// the same way as {2, 3, 1} in MatrixFileLayout.
std::vector<int> identity_index(int n) {
    std::vector<int> index(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) index[j] = j + 1;
    return index;
}

// ---- matrix files ----

TEST_F(DxMatrices, MatrixFileLayout) {
    // Only the names that the index {2, 3, 1} points at are written, so "unused" at position 4
    // never reaches the file.
    const auto names = texts(12, {"K_aquifer", "RECH", "ANIS 2", "unused"});
    const std::vector<int> index = {2, 3, 1};
    const std::vector<double> v = {2.5, -0.125, 1.0e-3, -0.125, 1234567.875, -6.02e23, 1.0e-3, -6.02e23, 0.1};
    // "_MV" is written to fn._mv and read back through "_Mv", so the extension's case does not
    // matter at either end.
    UTL_DX_WRITE_MCMV("_MV", 3, 0, index, "fn", names, v);
    EXPECT_EQ(read_file("fn._mv"), golden().at("mv_file"));

    std::vector<rt::FixedText> back(3, rt::FixedText(12));
    std::vector<double> w(9, 0.0);
    UTL_DX_READ_MCMV("_Mv", 3, "fn", back, w);
    // The names come back in index order (RECH, ANIS 2, K_aquifer), while the values come back
    // exactly as v, in the same order.
    EXPECT_EQ(back, texts(12, {"RECH", "ANIS 2", "K_aquifer"}));
    EXPECT_EQ(w, v);
    EXPECT_EQ(screen, "");
}

TEST_F(DxMatrices, TwelveHundredParametersSpanThreeBlocks) {
    constexpr int npe = 1200;
    std::mt19937_64 rng(11);
    const std::vector<double> v = symmetric(rng, npe);
    std::vector<rt::FixedText> names;
    // Names P100001 to P101200 are all distinct and all seven characters long, so each one takes
    // exactly two quote characters in a header.
    for (int j = 1; j <= npe; ++j) names.emplace_back(12, "P" + std::to_string(100000 + j));
    UTL_DX_WRITE_MCMV("_mv", npe, npe, identity_index(npe), "fn", names, v);

    // Block records: the names of 500, 500 and 200 columns, each followed by 1200 rows.
    const std::string text = read_file("fn._mv");
    // Counts the quote characters on each line; a header of k names holds 2k of them, so a block
    // of 500 names shows 1000.
    std::vector<std::size_t> quotes;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find('\n', begin);
        quotes.push_back(static_cast<std::size_t>(std::count(text.begin() + begin, text.begin() + end, '"')));
        begin = end + 1;
    }
    // Three blocks, each a header record followed by 1200 rows, make 3 × 1201 lines.
    ASSERT_EQ(quotes.size(), 3u * (npe + 1));
    EXPECT_EQ(quotes[0], 1000u);
    EXPECT_EQ(quotes[npe + 1], 1000u);
    EXPECT_EQ(quotes[2 * (npe + 1)], 400u);

    std::vector<rt::FixedText> back(npe, rt::FixedText(12));
    std::vector<double> w(v.size(), 0.0);
    UTL_DX_READ_MCMV("_mv", npe, "fn", back, w);
    EXPECT_EQ(back, names);
    // EXPECT_TRUE instead of EXPECT_EQ, so that a mismatch does not print 1.44 million values.
    EXPECT_TRUE(w == v) << "the matrix read back differs";
}

TEST_F(DxMatrices, EveryMatrixExtensionRoundTrips) {
    std::mt19937_64 rng(5);
    // Each extension gets a fresh 4 × 4 matrix drawn from the same generator, so no two files hold
    // the same values.
    for (const char* ext : {"_mc", "_MV", "_mvp"}) {
        SCOPED_TRACE(ext);
        const std::vector<double> v = symmetric(rng, 4);
        const auto names = texts(12, {"A", "B", "C", "D"});
        UTL_DX_WRITE_MCMV(ext, 4, 4, identity_index(4), "root", names, v);
        std::vector<rt::FixedText> back(4, rt::FixedText(12));
        std::vector<double> w(16, 0.0);
        UTL_DX_READ_MCMV(ext, 4, "root", back, w);
        EXPECT_EQ(back, names);
        EXPECT_EQ(w, v);
    }
    // The reader also takes the files of the decomposition's input.
    for (const char* ext : {"_mc_presvd", "_MV_PRESVD"}) {
        SCOPED_TRACE(ext);
        // A hand-written _presvd file. A name may hold a blank ("x y"), and values may be
        // separated by blanks or a comma. Records are rows stored column-major, so "1 2" and "3
        // 4.5e-1" read as {1, 3, 2, 0.45}.
        write_file("root." + rt::to_lower(ext), " \"x y\" \"B\"\n 1 2\n 3, 4.5e-1\n");
        std::vector<rt::FixedText> back(2, rt::FixedText(12));
        std::vector<double> w(4, 0.0);
        UTL_DX_READ_MCMV(ext, 2, "root", back, w);
        EXPECT_EQ(back, texts(12, {"x y", "B"}));
        EXPECT_EQ(w, (std::vector<double>{1, 3, 2, 0.45}));
    }
    EXPECT_EQ(screen, "");
}

struct MatrixFileErrorRow {
    const char* name;
    const char* ext;
    std::string screen;
};

// The messages are wrapped at a blank before column 78; the extension keeps its
// 13-character field.
const std::string unexpected_mvp =
    " Error encountered in UTL_DX_READ_MCMV: Unexpected content in_mvp          \n"
    "   file, check version/re-create _mvp\n";

// Each row reads one of the files set up at the start of the test. The empty _mv has no first
// record. The _mc header leaves "C unclosed, giving five quotes. The _mvp second row is one value
// short. The _mc_presvd header has no quotes. No _mv_presvd file exists, and _wt is no matrix
// extension.
const MatrixFileErrorRow kDxMatrixFileErrors[] = {
    {"extension not accepted", "_wt",
     " Programmer error: Invalid extension \"_wt\" sent to UTL_DX_READ_MCMV as \n   argument EXT\n"},
    {"missing file", "_mv_presvd", " Error encountered in UTL_DX_READ_MCMV: Unable to open file fn._mv_presvd\n"},
    {"empty file", "_mv",
     " Error encountered in UTL_DX_READ_MCMV: Unable to read the first record of \n   file fn._mv\n"},
    {"odd number of quotes", "_mc", " Programming error: UTL_DX_READ_MCMV finds odd number of quotes\n"},
    {"too few values", "_mvp", unexpected_mvp},
    {"no quotes in the first record", "_mc_presvd",
     " Error encountered in UTL_DX_READ_MCMV: Unexpected content in_mc_presvd    \n"
     "   file, check version/re-create _mc_presvd\n"},
};

class DxMatrixFileErrors : public DxMatrices, public ::testing::WithParamInterface<MatrixFileErrorRow> {};

TEST_P(DxMatrixFileErrors, MatrixFileErrors) {
    // All four files are written before every row; only the file named by the row's extension is
    // read.
    write_file("fn._mv", "");
    write_file("fn._mc", " \"A\" \"B\" \"C\n 1 2\n");
    write_file("fn._mvp", " \"A\" \"B\"\n 1 2\n 3\n");
    write_file("fn._mc_presvd", " A B\n 1 2\n");
    const MatrixFileErrorRow& c = GetParam();
    SCOPED_TRACE(c.name);
    std::vector<rt::FixedText> names(2, rt::FixedText(12));
    std::vector<double> v(4);
    EXPECT_EQ(stop_status([&] { UTL_DX_READ_MCMV(c.ext, 2, "fn", names, v); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, c.screen);
    // The reader must have closed unit 10 before stopping.
    EXPECT_FALSE(rt::unit_is_open(10));
}

INSTANTIATE_TEST_SUITE_P(Cases, DxMatrixFileErrors, ::testing::ValuesIn(kDxMatrixFileErrors),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

// A 2 x 2 matrix file of parameters A and B.
const std::string kTwoByTwo = " \"A\" \"B\"\n 1 2\n 3 4\n";

// Blank records may follow the matrix; anything else belongs to no matrix of NPE parameters.
TEST_F(DxMatrices, RowsAfterTheMatrixStopNamingTheFile) {
    const std::string& matrix = kTwoByTwo;
    std::vector<rt::FixedText> names(2, rt::FixedText(12));
    std::vector<double> v(4);
    // A blank record, and then one holding only blanks, after the 2 × 2 matrix are accepted.
    write_file("fn._mv", matrix + "\n   \n");
    UTL_DX_READ_MCMV("_mv", 2, "fn", names, v);
    EXPECT_EQ(v, (std::vector<double>{1, 3, 2, 4}));
    // The first non-blank record after the matrix stops the read, and the message quotes that
    // record.
    write_file("fn._mv", matrix + "\njunk 1 2\njunk 3 4\n");
    EXPECT_EQ(stop_status([&] { UTL_DX_READ_MCMV("_mv", 2, "fn", names, v); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen,
              " Error encountered in UTL_DX_READ_MCMV: File fn._mv holds more than the 2 x 2 \n"
              "   matrix of its parameters: \"junk 1 2\" follows it\n");
    EXPECT_FALSE(rt::unit_is_open(10));
}

// A line of blanks and tabs after the matrix is a blank record in either edition; a line that
// holds more after its tabs is not.
class DxMatrixTrailingLines : public DxMatrices, public ::testing::WithParamInterface<LibraryEdition> {};

// The same lines are checked under both editions, one per instantiation.
TEST_P(DxMatrixTrailingLines, LinesOfBlanksAndTabsAreBlank) {
    library_edition = GetParam();
    std::vector<rt::FixedText> names(2, rt::FixedText(12));
    std::vector<double> v(4);
    // Lines holding only tabs, or tabs mixed with blanks, count as blank.
    write_file("fn._mv", kTwoByTwo + "\t\n \t \n\t\t\n");
    UTL_DX_READ_MCMV("_mv", 2, "fn", names, v);
    EXPECT_EQ(v, (std::vector<double>{1, 3, 2, 4}));
    EXPECT_EQ(screen, "");
    // The message echoes the offending record with its leading tab.
    write_file("fn._mv", kTwoByTwo + "\t\n\tjunk\n");
    EXPECT_EQ(stop_status([&] { UTL_DX_READ_MCMV("_mv", 2, "fn", names, v); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen,
              " Error encountered in UTL_DX_READ_MCMV: File fn._mv holds more than the 2 x 2 \n"
              "   matrix of its parameters: \"\tjunk\" follows it\n");
}

INSTANTIATE_TEST_SUITE_P(Editions, DxMatrixTrailingLines,
                         ::testing::Values(LibraryEdition::current, LibraryEdition::edition_2012),
                         [](const auto& info) {
                             // Names each instantiation by its edition.
                             return std::string(info.param == LibraryEdition::current ? "Current" : "Edition2012");
                         });

TEST_F(DxMatrices, MatrixFileErrors) {
    const std::vector<double> v(4, 1.0);
    const auto names = texts(12, {"A", "B"});
    // The writer's errors: a _presvd extension stops in UTL_CASE with a string-length error, "_wt"
    // is rejected as an extension, and a path through a directory that does not exist cannot be
    // opened.
    EXPECT_EQ(stop_status([&] { UTL_DX_WRITE_MCMV("_mc_presvd", 2, 2, identity_index(2), "fn", names, v); }),
              rt::EXIT_ERROR);
    EXPECT_EQ(screen, "\n STRING-LENGTH ERROR IN UTL_CASE\n");
    // Each expectation matches the whole screen, so it is cleared before the next call.
    screen.clear();
    EXPECT_EQ(stop_status([&] { UTL_DX_WRITE_MCMV("_wt", 2, 2, identity_index(2), "fn", names, v); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, " Programmer error: Invalid extension \"_wt\" sent to UTL_DX_WRITE_MCMV as \n   argument EXT\n");
    screen.clear();
    EXPECT_EQ(stop_status([&] { UTL_DX_WRITE_MCMV("_mv", 2, 2, identity_index(2), "no_dir/fn", names, v); }),
              rt::EXIT_ERROR);
    EXPECT_EQ(screen, " Error encountered in UTL_DX_WRITE_MCMV: Unable to open file no_dir/fn._mv\n");
}

TEST_F(DxMatrices, NoParametersLeaveAnEmptyFile) {
    // With no parameters the file is still created, but it holds no text at all.
    UTL_DX_WRITE_MCMV("_mc", 0, 0, {}, "fn", {}, {});
    EXPECT_TRUE(std::filesystem::exists("fn._mc"));
    EXPECT_EQ(read_file("fn._mc"), "");
}

// ---- weight files ----

CDMATRIX weights(int n, const std::vector<double>& diagonal, const char* name) {
    // Builds an n × n weight matrix from its diagonal values under the given name.
    CDMATRIX a;
    UTL_VEC2CDMATRIX_D(n, diagonal, a, std::nullopt, name);
    return a;
}

CDMATRIX wt_obs() {
    CDMATRIX a;
    // A 3 × 3 diagonal matrix (4, 0.5, 1e6) is given as a full column-major array, so the
    // conversion must drop the zeros.
    UTL_ARR2CDMATRIX_D(3, 3, std::vector<double>{4.0, 0, 0, 0, 0.5, 0, 0, 0, 1.0e6}, a, 1, "WTOBS");
    return a;
}
// A two-entry diagonal that includes a tiny negative value, so the file must carry sign and
// exponent exactly.
CDMATRIX wt_pri() { return weights(2, {0.25, -3.0e-7}, "WTPRI"); }

TEST_F(DxMatrices, WeightFileLayoutsAndRoundTrips) {
    UTL_DX_WRITE_WT("fn", "_WT", wt_obs(), wt_pri());
    EXPECT_EQ(read_file("fn._wt"), golden().at("wt_file"));
    UTL_DX_WRITE_WT("fn", "_wtpri", wt_obs());
    EXPECT_EQ(read_file("fn._wtpri"), golden().at("wt_one_file"));

    CDMATRIX a, b;
    UTL_DX_READ_WT(kListing, "fn", "_wt", a, b);
    EXPECT_EQ(stored(a), stored(wt_obs()));
    EXPECT_EQ(stored(b), stored(wt_pri()));

    // Two matrices in the file, no second argument: only the first is read.
    CDMATRIX c;
    // The file holds two matrices, but this call form takes only one argument, so only the first
    // is read.
    UTL_DX_READ_WT(kListing, "fn", "_Wt", c);
    EXPECT_EQ(stored(c), stored(wt_obs()));

    // One matrix in the file: the second argument stays as the caller set it.
    CDMATRIX d, e = weights(1, {7.0}, "KEEP");
    UTL_DX_READ_WT(kListing, "fn", "_wtpri", d, e);
    EXPECT_EQ(stored(d), stored(wt_obs()));
    EXPECT_EQ(stored(e), stored(weights(1, {7.0}, "KEEP")));
    EXPECT_EQ(listing(), "");
    EXPECT_EQ(screen, "");
}

TEST_F(DxMatrices, CommentsBeforeEachWeightMatrixAreEchoed) {
    // A comment record precedes each COMPRESSEDMATRIX. At VERBOSE 4 each comment is copied to the
    // listing and nothing else is.
    write_file("fn._wtprip",
               " 2\n\n# observations\n COMPRESSEDMATRIX WTOBS\n 1 1 1\n 1 2.0\n\n# prior\n"
               " COMPRESSEDMATRIX WTPRI\n 1 1 1\n 1 3.0\n");
    VERBOSE = 4;
    CDMATRIX a, b;
    UTL_DX_READ_WT(kListing, "fn", "_wtprip", a, b);
    EXPECT_EQ(stored(a), stored(weights(1, {2.0}, "WTOBS")));
    EXPECT_EQ(stored(b), stored(weights(1, {3.0}, "WTPRI")));
    EXPECT_EQ(listing(), "# observations\n# prior\n");
}

TEST_F(DxMatrices, BlockDiagonalWeightsRoundTrip) {
    // 600 observations in blocks of 3, and an empty prior matrix.
    constexpr int n = 600;
    std::mt19937_64 rng(3);
    std::vector<double> full(static_cast<std::size_t>(n) * n, 0.0);
    // 200 dense 3 × 3 blocks on the diagonal and zeros elsewhere, so the compressed form stores
    // only the blocks.
    for (int b = 0; b < n; b += 3)
        for (int j = b; j < b + 3; ++j)
            for (int i = b; i < b + 3; ++i) full[i + static_cast<std::size_t>(j) * n] = decimal_value(rng);
    CDMATRIX obs, pri;
    UTL_ARR2CDMATRIX_D(n, n, full, obs, 1, "WT");
    UTL_CONSTRUCTCDMATRIX(1, 5, 5, pri, "NONE");
    // Both matrices round trip through every weight extension the current edition writes.
    for (const char* ext : {"_wt", "_wtpri", "_wtprip"}) {
        SCOPED_TRACE(ext);
        UTL_DX_WRITE_WT("fn", ext, obs, pri);
        CDMATRIX a, b;
        UTL_DX_READ_WT(kListing, "fn", ext, a, b);
        EXPECT_EQ(stored(a), stored(obs));
        EXPECT_EQ(stored(b), stored(pri));
    }
}

TEST_F(DxMatrices, WeightFileProblems) {
    // A missing file: a warning in the listing, the matrices as they were.
    CDMATRIX a = wt_pri(), b = wt_obs();
    // The file is missing: the listing gets a warning, and a and b keep the values the caller gave
    // them.
    UTL_DX_READ_WT(kListing, "fn", "_WTPRI", a, b);
    EXPECT_EQ(listing(), golden().at("wt_missing"));
    EXPECT_EQ(stored(a), stored(wt_pri()));
    EXPECT_EQ(stored(b), stored(wt_obs()));

    // Each file is broken in one place: _wt declares 2 matrices but holds 1, _wtprip has the count
    // "x", and _wt_presvd promises two entries but gives one line.
    write_file("fn._wt", " 2\n COMPRESSEDMATRIX WTOBS\n 1 1 1\n 1 2.0\n\n# nothing after\n");
    write_file("fn._wtprip", " x\n");
    write_file("fn._wt_presvd", " 1\n COMPRESSEDMATRIX WT\n 2 2 2\n 1 2.0\n");
    struct Case {
        const char* name;
        const char* ext;
        std::string message;
    };
    const Case cases[] = {
        {"extension not accepted", "_mv", " ERROR in UTL_DX_READ_WT: EXT argument not supported: \"_mv\"\n"},
        {"second matrix missing", "_wt", " ERROR in UTL_DX_READ_WT: File fn._wt ends before matrix 2 of 2\n"},
        {"count not readable", "_wtprip",
         " ERROR in UTL_DX_READ_WT: Unable to read the number of matrices from file \n   fn._wtprip\n"},
        {"entry lines missing", "_wt_presvd", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restarting and reopening the listing for each case makes listing() hold only that case's
        // output.
        restart();
        ASSERT_EQ(library_testing::open_listing(kListing), 0);
        CDMATRIX x, y;
        EXPECT_EQ(stop_status([&] { UTL_DX_READ_WT(kListing, "fn", c.ext, x, y); }), rt::EXIT_ERROR);
        if (c.message.empty()) {
            // Here the stop comes from the read itself, so only the file name and "end of file"
            // are looked for.
            EXPECT_NE(screen.find("fn._wt_presvd\"): end of file"), std::string::npos) << screen;
        } else {
            EXPECT_EQ(screen, c.message);
            // Messages about the file itself reach the listing as well.
            if (std::string(c.name) != "extension not accepted") {
                EXPECT_EQ(listing(), c.message);
            }
        }
    }

    screen.clear();
    // The writer does not accept _presvd weight extensions.
    EXPECT_EQ(stop_status([&] { UTL_DX_WRITE_WT("fn", "_wt_presvd", wt_obs()); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, " ERROR in UTL_DX_WRITE_WT: EXT argument not supported: \"_wt_presvd\"\n");
}

// A line longer than a unit reads is told, naming the file and the line, before the
// reader's message: not as the end of the file, nor as content alone.
struct LongLineRow {
    const char* name;
    const char* ext;
    std::string content;
    int line;
    std::string screen;
    // Filled only for weight files; the matrix reader's expected listing stays empty.
    std::string listing;  // of the weight files
};

const std::string kMatrix = " \"A\" \"B\"\n 1 2\n 3 4\n";
const std::string kWeights = " 2\n COMPRESSEDMATRIX W\n 1 1 1\n 1 2.0\n\n COMPRESSEDMATRIX S\n 1 1 1\n 1 2.0\n";
const std::string kUnexpectedMv =
    " Error encountered in UTL_DX_READ_MCMV: Unexpected content in_mv           \n"
    "   file, check version/re-create _mv\n";
const std::string kCountUnreadable =
    " ERROR in UTL_DX_READ_WT: Unable to read the number of matrices from file \n   fn._wt\n";

// For a matrix file, the long-line message comes first on the screen, followed by the reader's own
// message. For a weight file, the long-line message goes to the listing. Between the weight
// matrices the screen stays empty, yet the call still stops.
const LongLineRow kLongLineRows[] = {
    {"matrix header", "_mv", kMatrix, 1,
     library_testing::record_too_long_message(1, "fn._mv", "UTL_DX_READ_MCMV") +
         " Error encountered in UTL_DX_READ_MCMV: Unable to read the first record of \n   file fn._mv\n",
     ""},
    {"matrix row", "_mv", kMatrix, 3,
     library_testing::record_too_long_message(3, "fn._mv", "UTL_DX_READ_MCMV") + kUnexpectedMv, ""},
    {"after the matrix", "_mv", kMatrix + "\n\n", 5,
     library_testing::record_too_long_message(5, "fn._mv", "UTL_DX_READ_MCMV") + kUnexpectedMv, ""},
    {"weight count", "_wt", kWeights, 1, kCountUnreadable,
     library_testing::record_too_long_message(1, "fn._wt", "UTL_DX_READ_WT") + kCountUnreadable},
    {"between the weight matrices", "_wt", kWeights, 5, "",
     library_testing::record_too_long_message(5, "fn._wt", "UTL_DX_READ_WT")},
};

class DxLongLines : public DxMatrices, public ::testing::WithParamInterface<LongLineRow> {};

TEST_P(DxLongLines, AreToldBeforeTheReadersMessage) {
    const LongLineRow& c = GetParam();
    const std::string ext = c.ext;
    // The content is rewritten with a line longer than a unit reads at c.line, counting lines from
    // 1.
    write_file("fn." + ext, library_testing::with_line_past_the_longest_record(c.content, c.line));
    ASSERT_EQ(library_testing::open_listing(kListing), 0);
    std::vector<rt::FixedText> names(2, rt::FixedText(12));
    std::vector<double> v(4);
    CDMATRIX x, y;
    EXPECT_EQ(stop_status([&] {
                  // Every row uses either the _mv matrix reader or the weight reader.
                  if (ext == "_mv")
                      UTL_DX_READ_MCMV(ext, 2, "fn", names, v);
                  else
                      UTL_DX_READ_WT(kListing, "fn", ext, x, y);
              }),
              rt::EXIT_ERROR);
    EXPECT_EQ(screen, c.screen);
    EXPECT_EQ(listing(), c.listing);
    // A reader that stops with a message of its own closes the file first.
    if (!c.screen.empty()) {
        // UTL_DX_GETUNIT returning 0 shows that the file's unit was closed before the stop.
        EXPECT_EQ(UTL_DX_GETUNIT(ext), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DxLongLines, ::testing::ValuesIn(kLongLineRows),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

// ---- parameter history and correlations ----

TEST_F(DxMatrices, ParameterHistoryFiles) {
    const auto names = texts(12, {"K1", "RCH_ZONE_2", "ss"});
    constexpr int ld = 4;
    std::vector<double> b(static_cast<std::size_t>(ld) * 3);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= ld; ++j)
            b[(j - 1) + (i - 1) * ld] = (i % 2 ? -1.0 : 1.0) * (i * 10 + j) * std::pow(10.0, i * 3 - 5);
    const std::vector<double> final = {1.5, 3.0, 4.5};
    UTL_DX_WRITE_PA(2, ld, 3, "fn", names, b, final);
    EXPECT_EQ(read_file("fn._pa"), golden().at("pa_file"));
    EXPECT_EQ(read_file("fn._pasub"), golden().at("pasub_file"));

    // With zero iterations and no final values, _pa takes its own golden form and _pasub is left
    // empty.
    UTL_DX_WRITE_PA(0, ld, 3, "fn", names, b);
    EXPECT_EQ(read_file("fn._pa"), golden().at("pa_file_no_iterations"));
    EXPECT_EQ(read_file("fn._pasub"), "");
}

// The correlation matrix of the fixture: pairs in each band and at the band edges.
std::vector<double> correlations() {
    std::vector<double> c(16, 0.0);
    // set stores both (i, j) and (j, i) using 1-based indices, so the matrix stays symmetric.
    const auto set = [&](int i, int j, double x) { c[(i - 1) + (j - 1) * 4] = c[(j - 1) + (i - 1) * 4] = x; };
    for (int i = 1; i <= 4; ++i) set(i, i, 1.0);
    set(1, 2, -0.95);
    set(1, 3, 0.92);
    set(1, 4, 0.94999999);  // above the single-precision 0.95
    set(2, 3, 0.9);
    set(2, 4, 0.87);
    set(3, 4, 0.85);  // below the single-precision 0.85
    return c;
}

TEST_F(DxMatrices, CorrelationListingAndFile) {
    const auto names = texts(12, {"PORO", "ANIS 2", "RECH", "K_aquifer"});
    const std::vector<int> index = {4, 3, 2, 1};
    // The reversed index {4, 3, 2, 1} lists the parameters in reverse, which checks that names
    // follow the index.
    UTL_DX_WRITE_PCC(4, 4, correlations(), 1, kListing, index, "fn", names);
    EXPECT_EQ(listing(), golden().at("pcc_listing"));
    EXPECT_EQ(read_file("fn._pcc"), golden().at("pcc_file"));
}

TEST_F(DxMatrices, CorrelationsOutsideEveryBand) {
    const auto names = texts(12, {"K_aquifer", "RECH", "ANIS 2", "PORO"});
    // Every correlation is 0.5, outside every band, so both outputs take their "none" golden form.
    UTL_DX_WRITE_PCC(4, 4, std::vector<double>(16, 0.5), 3, kListing, identity_index(4), "fn", names);
    EXPECT_EQ(listing(), golden().at("pcc_listing_none"));
    EXPECT_EQ(read_file("fn._pcc"), golden().at("pcc_file_none"));

    // Bit 0 clear: the listing only.
    std::filesystem::remove("fn._pcc");
    // The flag value 2 leaves bit 0 clear, so no _pcc file may appear.
    UTL_DX_WRITE_PCC(4, 4, correlations(), 2, kListing, identity_index(4), "fn", names);
    EXPECT_FALSE(std::filesystem::exists("fn._pcc"));
}

TEST_F(DxMatrices, CorrelationsThatAreNotNumbersAreNotListed) {
    const auto names = texts(12, {"K_aquifer", "RECH", "ANIS 2", "PORO"});
    std::vector<double> c(16, 0.5);
    // A NaN in the pair (1, 2) matches none of the bands, so the outputs are the same as when
    // every value is 0.5.
    c[0 + 1 * 4] = c[1 + 0 * 4] = std::numeric_limits<double>::quiet_NaN();
    UTL_DX_WRITE_PCC(4, 4, c, 3, kListing, identity_index(4), "fn", names);
    EXPECT_EQ(listing(), golden().at("pcc_listing_none"));
    EXPECT_EQ(read_file("fn._pcc"), golden().at("pcc_file_none"));
}

// ---- the 2012 edition: no _presvd forms, the matrix file's extension in 4 characters ----

class DxMatrices2012 : public DxMatrices {
protected:
    void SetUp() override {
        DxMatrices::SetUp();
        // The edition is set after the base fixture's setup has run.
        library_edition = LibraryEdition::edition_2012;
    }
};

TEST_F(DxMatrices2012, MatrixFileOfAWrittenExtensionIsRead) {
    const auto names = texts(12, {"A", "B"});
    const std::vector<double> v = {1.0, 0.5, 0.5, 2.0};
    // "_mvp" written and "_MVP" read: case is ignored in this edition too.
    UTL_DX_WRITE_MCMV("_mvp", 2, 2, identity_index(2), "fn", names, v);
    std::vector<rt::FixedText> back(2, rt::FixedText(12));
    std::vector<double> w(4, 0.0);
    UTL_DX_READ_MCMV("_MVP", 2, "fn", back, w);
    EXPECT_EQ(back, names);
    EXPECT_EQ(w, v);
    EXPECT_EQ(screen, "");
}

TEST_F(DxMatrices2012, MatrixFileErrorsNameTheExtensionInItsFourCharacters) {
    write_file("fn._mc_presvd", " \"A\" \"B\"\n 1 2\n 3 4\n");
    write_file("fn._mvp", " \"A\" \"B\"\n 1 2\n 3\n");
    std::vector<rt::FixedText> names(2, rt::FixedText(12));
    std::vector<double> v(4);
    EXPECT_EQ(stop_status([&] { UTL_DX_READ_MCMV("_mc_presvd", 2, "fn", names, v); }), rt::EXIT_ERROR);
    // In this edition a _presvd extension stops in UTL_CASE, as the writer does, instead of being
    // read.
    EXPECT_EQ(screen, "\n STRING-LENGTH ERROR IN UTL_CASE\n");
    screen.clear();
    EXPECT_EQ(stop_status([&] { UTL_DX_READ_MCMV("_mvp", 2, "fn", names, v); }), rt::EXIT_ERROR);
    // The extension takes four characters here instead of a 13-character field, so the line wraps
    // after "check".
    EXPECT_EQ(screen,
              " Error encountered in UTL_DX_READ_MCMV: Unexpected content in_mvp file, check \n"
              "   version/re-create _mvp\n");
    screen.clear();
    EXPECT_EQ(stop_status([&] { UTL_DX_READ_MCMV("_wt", 2, "fn", names, v); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, " Programmer error: Invalid extension \"_wt\" sent to UTL_DX_READ_MCMV as \n   argument EXT\n");
}

TEST_F(DxMatrices2012, WeightFilesOfTheWrittenExtensionsAlone) {
    // Each written extension round trips a single matrix through the one-matrix call form.
    for (const char* ext : {"_wt", "_WTPRI", "_wtprip"}) {
        SCOPED_TRACE(ext);
        UTL_DX_WRITE_WT("fn", ext, wt_obs());
        CDMATRIX a;
        UTL_DX_READ_WT(kListing, "fn", ext, a);
        EXPECT_EQ(stored(a), stored(wt_obs()));
    }
    // A valid _wt_presvd file exists, so the rejection comes from the extension and not from a
    // missing file.
    write_file("fn._wt_presvd", " 1\n COMPRESSEDMATRIX WT\n 1 1 1\n 1 2.0\n");
    for (const char* ext : {"_wt_presvd", "_wtpri_presvd"}) {
        SCOPED_TRACE(ext);
        screen.clear();
        CDMATRIX a;
        EXPECT_EQ(stop_status([&] { UTL_DX_READ_WT(kListing, "fn", ext, a); }), rt::EXIT_ERROR);
        EXPECT_EQ(screen, " ERROR in UTL_DX_READ_WT: EXT argument not supported: \"" + std::string(ext) + "\"\n");
    }
}

}  // namespace dx_matrices_test
