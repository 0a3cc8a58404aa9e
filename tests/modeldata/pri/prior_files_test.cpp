// The _pr and _prp files, the prior residuals and the release of the module data.
#include <cmath>
#include <string>
#include <vector>

#include "modeldata/pri/prior_testing.h"

namespace prior_files_test {

using namespace prior_testing;
using rt::testing::read_file;
using rt::testing::write_file;

// What a reader returns.
struct Rows {
    // One entry per row in each of the four vectors, so row i of a file is read from symbols[i],
    // equations[i], names[i] and values[i].
    std::vector<int> symbols;
    std::vector<rt::FixedText> equations, names;
    std::vector<double> values;
    // Sizes every vector to n up front, with texts as wide as the module's equation and name
    // fields, because the readers fill the rows by index and do not grow the vectors; n is
    // expected to be zero or more.
    explicit Rows(int n)
        : symbols(static_cast<std::size_t>(n), 0),
          equations(static_cast<std::size_t>(n), rt::FixedText(PRI_EQUATION_LENGTH)),
          names(static_cast<std::size_t>(n), rt::FixedText(PRI_NAME_LENGTH)),
          values(static_cast<std::size_t>(n), 0.0) {}
};

// Turns fixed-width texts into strings through trimmed(), so whole columns can be compared with
// string literals in one EXPECT_EQ.
std::vector<std::string> trimmed(const std::vector<rt::FixedText>& v) {
    std::vector<std::string> out;
    for (const auto& t : v) out.emplace_back(t.trimmed());
    return out;
}

// Fixture for the _pr and _prp tests; every file is written and read under the base name "fn", so
// the paths are "fn._pr" and "fn._prp".
class PriorFiles : public PriorTest {
protected:
    // Read, store, weights and definition, without installing the equations (their case is kept).
    int define_without_install(const std::string& blocks) {
        VERBOSE = 2;
        const int npri = read_and_store(blocks);
        // The evaluation arrays are allocated before processing and definition, which is the same
        // order run_to_def would take, except that the equations are never installed.
        PRI_INI_ALLOC_EVAL(npri);
        PRI_INI_PROCESS(kListing, npri, 0, {}, lndet);
        define(npri);
        return npri;
    }
    // Reads n rows of "fn._pr" into a fresh Rows; a file with fewer rows, or a row that does not
    // convert, stops the run (see ReaderErrors).
    static Rows read_pr(int n) {
        Rows r(n);
        PRI_UEV_DX_READ_PR(n, "fn", r.symbols, r.equations, r.names, r.values);
        return r;
    }
    static Rows read_prp(int n) {
        Rows r(n);
        PRI_UEV_DX_READ_PRP(n, "fn", r.symbols, r.equations, r.names, r.values);
        return r;
    }
};

TEST_F(PriorFiles, PrHoldsLowerCaseEquationsAndNativeValues) {
    const int npri = define_without_install(kGroupedBlocks);
    EXPECT_EQ(PRIOR.PRI_EQUATION[0].trimmed(), "K1 + 2*rch");
    PRI_UEV_DX_WRITE_PR(npri, "fn");
    EXPECT_EQ(read_file("fn._pr"), golden("pr"));
    EXPECT_EQ(PRIOR.PRI_EQUATION[0].trimmed(), "k1 + 2*rch");
    // The writer gives its unit back, so no unit remains tied to the "_pr" extension.
    EXPECT_EQ(UTL_DX_GETUNIT("_pr"), 0);

    const Rows r = read_pr(npri);
    EXPECT_EQ(trimmed(r.names), (std::vector<std::string>{"pk1", "pk2", "prch"}));
    // The items take their groups' plot symbols: pk1 and prch are in "natives" (3) and pk2 is in
    // "logs" (5).
    EXPECT_EQ(r.symbols, (std::vector<int>{3, 5, 3}));
    EXPECT_EQ(trimmed(r.equations), (std::vector<std::string>{"k1 + 2*rch", "log10(k2)", "rch"}));
    // The log item pk2 is written with its native value 100, not in log space.
    EXPECT_EQ(r.values, (std::vector<double>{3.5, 100.0, 0.001}));
    EXPECT_EQ(UTL_DX_GETUNIT("_pr"), 0);
    EXPECT_EQ(screen, "");
}

// One regular item and two prediction items; the names and equations are in mixed case so the test
// can show that the _prp file keeps them as stored.
const char* const kWithPredictionItems =
    "BEGIN LINEAR_PRIOR_INFORMATION KEYWORDS\n"
    "  PRIORNAME=r1 EQUATION=k1 PRIORINFOVALUE=1 STATISTIC=1 STATFLAG=VAR\n"
    "END LINEAR_PRIOR_INFORMATION\n"
    "BEGIN LINEAR_PRIOR_INFORMATION_FOR_PREDICTION KEYWORDS\n"
    "  PRIORNAME=Pred_K2 EQUATION=\"log10(k2)\" PRIORINFOVALUE=5 STATISTIC=1 STATFLAG=VAR PLOTSYMBOL=7\n"
    "  PRIORNAME=pred_sum EQUATION=\"K1+Rch\" PRIORINFOVALUE=-2.5 STATISTIC=1 STATFLAG=VAR\n"
    "END LINEAR_PRIOR_INFORMATION_FOR_PREDICTION\n";

TEST_F(PriorFiles, PrpHoldsThePredictionItemsAsStored) {
    VERBOSE = 2;
    open_input(kWithPredictionItems);
    int npri = 0, nregpri = 0;
    // With the prediction flag set, npri counts both sets (3) and nregpri counts only the regular
    // one (1), so the prediction items are rows nregpri to npri-1.
    PRI_INI_READ_PRED(kInput, kListing, false, par.npe(), ncovgrp, npri, true, nregpri);
    bool edit = false;
    int ierr = 0;
    PRI_INI_STORE_PRED(kListing, npri, par.npe(), par.npar(), par.itrans, par.names, par.values, ierr, edit, true,
                       nregpri);
    PRI_INI_ALLOC_EVAL(npri);
    PRI_INI_PROCESS(kListing, npri, 0, {}, lndet);
    define(npri);
    // After definition the log10 item Pred_K2 (row 1, after r1) holds its prior value as ln(5),
    // not 5.
    EXPECT_EQ(PRIOR.PRI_PRIORVALUE[1], std::log(5.0));

    // Only the items after the regular ones are written, so reading back two rows gives the two
    // prediction items.
    PRI_UEV_DX_WRITE_PRP(npri, nregpri, "fn");
    EXPECT_EQ(read_file("fn._prp"), golden("prp"));
    const Rows r = read_prp(2);
    EXPECT_EQ(trimmed(r.names), (std::vector<std::string>{"Pred_K2", "pred_sum"}));
    // Pred_K2 has its own PLOTSYMBOL=7; pred_sum has none and takes 1, the plot symbol of the
    // default group.
    EXPECT_EQ(r.symbols, (std::vector<int>{7, 1}));
    EXPECT_EQ(trimmed(r.equations), (std::vector<std::string>{"log10(k2)", "K1+Rch"}));
    // The values go back to native space: Pred_K2 is written as 5.0 even though the module holds
    // ln(5).
    EXPECT_EQ(r.values, (std::vector<double>{5.0, -2.5}));

    // No prediction items: the heading alone.
    PRI_UEV_DX_WRITE_PRP(npri, npri, "fn");
    // Passing npri as the regular count leaves no prediction rows, so the file keeps only the
    // first line of the golden file, up to and including its first newline.
    EXPECT_EQ(read_file("fn._prp"), golden("prp").substr(0, golden("prp").find('\n') + 1));
}

TEST_F(PriorFiles, NothingWrittenWithoutItems) {
    PRI_UEV_DX_WRITE_PR(0, "fn");
    PRI_UEV_DX_WRITE_PRP(0, 0, "fn");
    // With zero items neither writer creates a file, so the directory holds only the listing.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"listing.txt"}));
}

TEST_F(PriorFiles, LongestEquationsRoundTrip) {
    const int npri = define_without_install(kGroupedBlocks);
    // Each "+0*rch" adds 6 characters and leaves the value unchanged; the loop stops once the next
    // one would pass PRI_EQUATION_LENGTH.
    std::string longest = "k1";
    while (longest.size() + 6 <= PRI_EQUATION_LENGTH) longest += "+0*rch";
    // Makes sure the equation really comes close to the field width, so the test covers the
    // longest rows.
    ASSERT_GT(longest.size(), 1990u);
    PRIOR.PRI_EQUATION[2] = longest;
    PRI_UEV_DX_WRITE_PR(npri, "fn");
    const std::string file = read_file("fn._pr");
    // Searching back from size() - 2 skips the file's final newline and finds the newline that
    // comes before the last row.
    const std::size_t last = file.rfind('\n', file.size() - 2);
    // The row layout: the name padded to a fixed width, the plot symbol, the equation in double
    // quotes, and the native value in E format (0.001 becomes 0.1000000E-02).
    EXPECT_EQ(file.substr(last + 1), " prch                      3     \"" + longest + "\"  0.1000000E-02\n");
    const Rows r = read_pr(npri);
    EXPECT_EQ(r.equations[2].trimmed(), longest);
    EXPECT_EQ(r.values[2], 0.001);
}

struct ReaderErrorCase {
    const char* name;
    const char* ext;
    const char* content;
    int rows;
};

// Makes gtest print the case name instead of the bytes of the struct when a case fails.
void PrintTo(const ReaderErrorCase& c, std::ostream* os) { *os << c.name; }

class ReaderErrors : public PriorFiles, public ::testing::WithParamInterface<ReaderErrorCase> {};

TEST_P(ReaderErrors, StopWithTheFilesMessageAfterClosingIt) {
    const ReaderErrorCase& c = GetParam();
    const std::string ext = c.ext;
    write_file("fn." + ext, c.content);
    Rows r(c.rows);
    // Both readers take the same arguments, so the file extension alone picks the function that is
    // called.
    const auto read = ext == "_pr" ? PRI_UEV_DX_READ_PR : PRI_UEV_DX_READ_PRP;
    // Every bad file stops the run with status 1.
    EXPECT_EQ(stop_status([&] { read(c.rows, "fn", r.symbols, r.equations, r.names, r.values); }), 1);
    // The message says "_pr file" for both readers; only the extension at its end tells them
    // apart.
    EXPECT_EQ(screen, "\n UNEXPECTED CONTENT _pr file, CHECK VERSION/RE-CREATE " + ext + "\n");
    // The reader closes its unit before stopping, so nothing stays tied to the extension.
    EXPECT_EQ(UTL_DX_GETUNIT(ext), 0);
}

// The heading line of a real file, used so that the heading-only case has exactly the right first
// line.
const char* const kHeading = " \"PRIOR NAME\" \"PLOT SYMBOL\" \"EQUATION\" \"NATIVE SPACE PRIOR VALUE\"\n";

INSTANTIATE_TEST_SUITE_P(
    Files, ReaderErrors,
    ::testing::Values(ReaderErrorCase{"PrOneRowShort", "_pr", " Heading\n p1   1  \"k1\"  1.0\n", 2},
                      ReaderErrorCase{"PrpOneRowShort", "_prp", " Heading\n p1   1  \"k1\"  1.0\n", 2},
                      ReaderErrorCase{"PrEmpty", "_pr", "", 1}, ReaderErrorCase{"PrpHeadingOnly", "_prp", kHeading, 1},
                      ReaderErrorCase{"PrPlotSymbolNotANumber", "_pr",
                                      " Heading\n p1   x  \"k1\"  1.0\n p2 1 \"k2\" 2.0\n", 2},
                      ReaderErrorCase{"PrpValueNotANumber", "_prp", " Heading\n p1   1  \"k1\"  one\n", 1},
                      ReaderErrorCase{"PrValueMissing", "_pr", " Heading\n p1   1  \"k1\"\n p2 1 \"k2\" 2.0\n", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A line longer than a unit reads is told, naming the file and the line, before the file's
// message.
struct LongLineCase {
    const char* name;
    const char* ext;
    int line;
    // The routine name that the too-long-record message must carry.
    const char* routine;
};

class LongLines : public PriorFiles, public ::testing::WithParamInterface<LongLineCase> {};

TEST_P(LongLines, AreToldBeforeTheFilesMessage) {
    const LongLineCase& c = GetParam();
    const std::string ext = c.ext;
    // Builds a heading and two good rows, then makes line c.line longer than the longest record
    // the unit reads.
    write_file("fn." + ext, library_testing::with_line_past_the_longest_record(
                                std::string(kHeading) + " p1   1  \"k1\"  1.0\n p2 1 \"k2\" 2.0\n", c.line));
    Rows r(2);
    const auto read = ext == "_pr" ? PRI_UEV_DX_READ_PR : PRI_UEV_DX_READ_PRP;
    EXPECT_EQ(stop_status([&] { read(2, "fn", r.symbols, r.equations, r.names, r.values); }), 1);
    // The too-long-record message, naming the line, the file and the routine, comes first; the
    // file's own message follows it.
    EXPECT_EQ(screen, library_testing::record_too_long_message(c.line, "fn." + ext, c.routine) +
                          "\n UNEXPECTED CONTENT _pr file, CHECK VERSION/RE-CREATE " + ext + "\n");
    EXPECT_EQ(UTL_DX_GETUNIT(ext), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, LongLines,
                         ::testing::Values(LongLineCase{"PrHeading", "_pr", 1, "PRI_UEV_DX_READ_PR"},
                                           LongLineCase{"PrpSecondRow", "_prp", 3, "PRI_UEV_DX_READ_PRP"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PriorFiles, MissingFileStopsNamingIt) {
    Rows r(1);
    // A missing file stops with status 1 and a message that gives the full name with its
    // extension.
    EXPECT_EQ(stop_status([&] { PRI_UEV_DX_READ_PRP(1, "fn", r.symbols, r.equations, r.names, r.values); }), 1);
    EXPECT_EQ(screen, "\n ERROR: Cannot open file \"fn._prp\"\n");
}

TEST_F(PriorFiles, ResidualsOfNativeAndLogItems) {
    VERBOSE = 2;
    const int npri = run_to_def(kGroupedBlocks);
    PRI_UEV_RESIDUALS(kListing, npri, kOffset, par.npar(), par.names, par.values);
    const PriorModule& p = PRIOR;
    // k1 = 1.5, k2 = 10, rch = 0.25: log10(10) becomes ln(10).
    EXPECT_EQ(p.PRI_EVALVALUE, (std::vector<double>{2.0, kLn10, 0.25}));
    // Each residual is the prior value minus the evaluated value; for the log item both sides are
    // natural logs, ln(100) - ln(10).
    const std::vector<double> residuals = {3.5 - 2.0, std::log(100.0) - kLn10, 0.001 - 0.25};
    EXPECT_EQ(p.PRI_RESIDUAL, residuals);
    // Variances 0.125, 0.25 and 0.5e-8 give square-root weights sqrt(8), sqrt(4) and sqrt(2e8);
    // for the log item the 2 is divided by ln(10), which scales its log10 variance into
    // natural-log space.
    EXPECT_EQ(p.PRI_WTDRESIDUAL, (std::vector<double>{std::sqrt(8.0) * residuals[0], 2.0 / kLn10 * residuals[1],
                                                      std::sqrt(2.0e8) * residuals[2]}));

    // Another parameter set.
    const std::vector<double> values = {0.0, 1000.0, 1.0, 2.0};
    PRI_UEV_RESIDUALS(kListing, npri, kOffset, par.npar(), par.names, values);
    // With k1 = 0, k2 = 1000 and rch = 1: k1 + 2*rch = 2, log10(1000) is evaluated as 3 ln(10),
    // and rch = 1.
    EXPECT_EQ(p.PRI_EVALVALUE, (std::vector<double>{2.0, 3.0 * kLn10, 1.0}));
}

TEST_F(PriorFiles, CorrelatedResidualsAreWeightedByTheSquareRootMatrix) {
    VERBOSE = 2;
    const int npri = run_to_def(
        "BEGIN PRIOR_INFORMATION_GROUPS KEYWORDS\n  GROUPNAME=corr COVMATRIX=covc\nEND PRIOR_INFORMATION_GROUPS\n"
        "BEGIN LINEAR_PRIOR_INFORMATION KEYWORDS\n"
        "  PRIORNAME=c1 EQUATION=k1 PRIORINFOVALUE=1 STATISTIC=1 STATFLAG=VAR GROUPNAME=corr\n"
        "  PRIORNAME=c2 EQUATION=rch PRIORINFOVALUE=2 STATISTIC=1 STATFLAG=VAR GROUPNAME=corr\n"
        "END LINEAR_PRIOR_INFORMATION\n",
        {matrix("covc", 2, {4.0, 1.0, 1.0, 2.0})});
    PRI_UEV_RESIDUALS(kListing, npri, kOffset, par.npar(), par.names, par.values);
    // The square-root weight of the correlated group, expanded into a dense 2x2 matrix stored
    // column by column, so s[0] and s[2] make up its first row.
    const std::vector<double> s = full(PRIOR.PRI_SQRTWEIGHT);
    // c1 compares 1 with k1 = 1.5, and c2 compares 2 with rch = 0.25.
    const double r1 = 1.0 - 1.5, r2 = 2.0 - 0.25;
    // Each weighted residual is a row of the matrix times the residual vector, not a single weight
    // times one residual.
    EXPECT_DOUBLE_EQ(PRIOR.PRI_WTDRESIDUAL[0], s[0] * r1 + s[2] * r2);
    EXPECT_DOUBLE_EQ(PRIOR.PRI_WTDRESIDUAL[1], s[1] * r1 + s[3] * r2);
}

TEST_F(PriorFiles, EquationThatCannotBeEvaluatedStops) {
    VERBOSE = 2;
    const int npri = run_to_def(kGroupedBlocks);
    // Only k1 and k2 are given, so rch, which two of the equations use, cannot be resolved.
    const std::vector<rt::FixedText> names = texts(12, {"k1", "k2"});
    const std::vector<double> values = {1.0, 10.0};
    EXPECT_EQ(stop_status([&] { PRI_UEV_RESIDUALS(kListing, npri, kOffset, 2, names, values); }), 1);
    EXPECT_NE(screen.find("\n EQN_EVALUATE failed evaluating a prior equation\n"), std::string::npos) << screen;
    // The listing names the missing parameter.
    EXPECT_NE(listing().find("rch"), std::string::npos);
}

// An item that is not used keeps its equation unchecked, so the equation may have a logical
// result: the evaluation then stops naming the item instead of taking a number from nowhere.
TEST_F(PriorFiles, LogicalEquationOfAnUnusedItemStopsNamingTheItem) {
    VERBOSE = 2;
    const int npri = run_to_def(
        "BEGIN LINEAR_PRIOR_INFORMATION KEYWORDS\n"
        "  PRIORNAME=pk1 EQUATION=k1 PRIORINFOVALUE=1 STATISTIC=1 STATFLAG=VAR\n"
        "  PRIORNAME=pcmp EQUATION=\"k1 .gt. rch\" PRIORINFOVALUE=1 STATISTIC=1 STATFLAG=VAR USEFLAG=no\n"
        "END LINEAR_PRIOR_INFORMATION\n");
    // The unused item is still counted, so it is still evaluated when the residuals are made.
    ASSERT_EQ(npri, 2);
    EXPECT_EQ(stop_status([&] { PRI_UEV_RESIDUALS(kListing, npri, kOffset, par.npar(), par.names, par.values); }), 1);
    EXPECT_NE(screen.find(" Error:  Cannot evaluate prior equation \"pcmp\": linear prior information \n"
                          "   equation must not have logical outcome.\n"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("\n EQN_EVALUATE gave a logical outcome for a prior equation\n"), std::string::npos)
        << screen;
}

TEST_F(PriorFiles, CleanReleasesTheItemDataAndKeepsTheRest) {
    VERBOSE = 2;
    const int npri = run_to_def(kGroupedBlocks);
    PRI_UEV_RESIDUALS(kListing, npri, kOffset, par.npar(), par.names, par.values);
    // Cleaning after the residuals releases the per-item arrays, the group lists and the weight
    // matrices.
    PRI_CLN();
    const PriorModule& p = PRIOR;
    EXPECT_TRUE(p.PRI_EQUATION.empty());
    EXPECT_TRUE(p.NUMINPRIGROUP.empty());
    EXPECT_TRUE(p.PRI_COVMATRIX.empty());
    EXPECT_TRUE(p.PRI_GROUPNAME.empty());
    EXPECT_TRUE(p.PRI_GRPNAME.empty());
    EXPECT_TRUE(p.PRI_GRPMEMBERS.empty());
    EXPECT_TRUE(p.PRI_PRIORNAME.empty());
    EXPECT_TRUE(p.PRI_PRIORVALUE.empty());
    EXPECT_TRUE(p.PRI_STATISTIC.empty());
    EXPECT_TRUE(p.PRI_CORRELATED.empty());
    EXPECT_TRUE(p.PRI_WTDVALUE.empty());
    EXPECT_TRUE(p.PRI_COEF.empty());
    EXPECT_FALSE(p.PRI_GRPLISTS);
    EXPECT_FALSE(p.PRI_LISTS[0]);
    EXPECT_TRUE(p.PRI_WEIGHT.DVAL.empty());
    EXPECT_TRUE(p.PRI_SQRTWEIGHT.DVAL.empty());
    // Left until the end of the run.
    EXPECT_EQ(p.PRI_GRPUSE, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(p.PRI_GRPPLOT, (std::vector<int>{3, 5, 6}));
    EXPECT_EQ(p.PRI_PLOTSYMBOL, (std::vector<int>{3, 5, 3}));
    EXPECT_EQ(p.PRI_ISLOG, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(trimmed(p.PRI_EQNAME), (std::vector<std::string>{"pk1", "pk2", "prch"}));
    // The evaluated values also stay, one for each of the three items.
    EXPECT_EQ(p.PRI_EVALVALUE.size(), 3u);
    // A second clean finds nothing left to release.
    PRI_CLN();
    EXPECT_TRUE(p.PRI_EQUATION.empty());
}

}  // namespace prior_files_test
