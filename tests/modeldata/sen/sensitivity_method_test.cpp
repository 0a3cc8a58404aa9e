/*
 * Tests the sensitivity module, whose state lives in the global SEN record. SEN_INI reads the
 * derivatives interface file and matches its names to the estimated parameters and the dependents.
 * SEN_UEV_POPX_MODEL and SEN_UEV_POPX_METHOD0 fill sensitivity columns from the derivatives file.
 * SEN_DEF picks a cycle's method and counts its runs, and SEN_EXE_PERTURB maps each run to a
 * perturbed parameter and checks the value as written. The calls depend on that order: start runs
 * SEN_INI first, and perturbation runs need SEN_DEF of the same cycle, while SEN_EXE_SELECT, the
 * log scaling and the table writer are tested on their own.
 */
#include "modeldata/sen/sensitivity_method.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "matrices/matrix_io_testing.h"
#include "modeldata/bas/model_commands.h"
#include "modeldata/bas/options.h"
#include "support/library_test.h"
#include "utilities/messages.h"
#include "utilities/readblock.h"
#include "utilities/run_services.h"

namespace sensitivity_method_test {

using matrix_io_testing::kListing;
using matrix_io_testing::texts;
using matrix_io_testing::write_file;

// The listing data file is parsed on the first call and kept. An unknown section name makes at()
// throw std::out_of_range.
const std::string& golden(const std::string& section) {
    static const auto sections =
        library_testing::read_sections(std::string(SUITE_TEST_DATA) + "/modeldata/sen/sensitivity_method_listing.txt");
    return sections.at(section);
}

// The model: four parameters, of which K1, K2 and Rch are estimated, and three dependents.
const std::vector<rt::FixedText> kParnam = texts(12, {"K1", "K2", "Rch", "Sy"});
const std::vector<rt::FixedText> kDepnam = texts(20, {"obs_1", "obs_2", "head_3"});
// One-based positions of the estimated parameters in kParnam: position 1 is K1, 2 is K2 and 3 is
// Rch. Sy, parameter 4, is left out.
const std::vector<int> kIptr = {1, 2, 3};
// kNps counts all model parameters. The method codes and LCOUNT arrays are indexed by parameter,
// so they have kNps entries.
constexpr int kNps = 4;
constexpr int kNdep = 3;

// An interface for K1 and Rch (in another order and case) and the three dependents, whose
// derivatives file skips one record.
constexpr const char* kInterface =
    "# derivatives interface\n\n  derivs.txt  other words\n1\n3 2\n# orientation\nrow/dep\n(FREE)\n"
    "PARAMETERS\nrch k1\nDEPENDENTS\nhead_3 OBS_1\nobs_2\n";

// Replaces the first occurrence of `from`. A `from` that is not in the text makes find return
// npos, and replace then throws. By line, kInterface holds the derivatives file name on 3, NSKIP
// on 4, NDEP and NPAR on 5, the orientation on 7, the format on 8, PARAMETERS on 9, the parameter
// names on 10 and the dependent names on 12 and 13; the long-line cases use these line numbers.
std::string interface_with(std::string_view from, std::string_view to) {
    std::string text = kInterface;
    text.replace(text.find(from), from.size(), to);
    return text;
}

// start runs SEN_INI for the model with one method code per parameter. Code 0 means the interface
// supplies the derivatives, as the ISENMETHOD 0 messages show. iptr defaults to kIptr.
class Sensitivities : public matrix_io_testing::MatrixIoTest {
protected:
    // SEN_INI for the model with the method codes (by parameter) and the interface file
    // `difile` (blank: none) holding `content`.
    void start(const std::vector<int>& methods, const std::string& difile = "", const std::string& content = kInterface,
               const std::vector<int>& iptr = kIptr) {
        // A blank difile writes no file and leaves BAS_DIFILE blank, which SEN_INI takes as no
        // interface.
        if (!difile.empty()) write_file(difile, content);
        BAS_DIFILE = difile;
        // Starting kzero at -1 lets the check below see that SEN_INI set it to 0.
        int kzero = -1;
        SEN_INI(BAS_DIFILE, kListing, kNdep, static_cast<int>(iptr.size()), kNps, iptr, methods, kParnam, kDepnam,
                kzero);
        EXPECT_EQ(kzero, 0);
    }

    // The last n characters of the listing, or all of it when it is shorter, so a test can match
    // the end of a report regardless of what came before.
    std::string tail_of_listing(std::size_t n) {
        const std::string l = listing();
        return l.size() > n ? l.substr(l.size() - n) : l;
    }
};

// ---- the derivatives interface ----

TEST_F(Sensitivities, InterfaceIsReadAndMatchedWithoutRegardToCase) {
    // The codes {0,1,0,1} make K1 and Rch model-calculated; the interface lists them as "rch k1".
    start({0, 1, 0, 1}, "di.txt");

    EXPECT_EQ(SEN.SEN_DERIVFILE.trimmed(), "derivs.txt");
    EXPECT_EQ(SEN.SEN_NSKIP, 1);
    EXPECT_EQ(SEN.SEN_NDEP, 3);
    EXPECT_EQ(SEN.SEN_NPAR, 2);
    EXPECT_EQ(SEN.SEN_ORIENT, "ROW/DEP");
    EXPECT_EQ(SEN.SEN_DERIVFMT, "(FREE)");
    EXPECT_EQ(SEN.SEN_DIPARNAM, texts(12, {"rch", "k1"}));
    // DIPARPOS gives each interface parameter's position in IPTR: rch is Rch at position 3 and k1
    // is K1 at position 1. Names are stored as the file writes them, while matching ignores case.
    EXPECT_EQ(SEN.SEN_DIPARPOS, (std::vector<int>{3, 1}));
    EXPECT_EQ(SEN.SEN_DIDEPNAM, texts(20, {"head_3", "OBS_1", "obs_2"}));
    // Dependent positions follow the model's order: head_3 is the third of kDepnam, OBS_1 the
    // first and obs_2 the second.
    EXPECT_EQ(SEN.SEN_DIDEPPOS, (std::vector<int>{3, 1, 2}));
    // There is one status per estimated position, -1 before any column is filled. SEN_DIFF has the
    // same size.
    EXPECT_EQ(SEN.SEN_COLSTATUS, (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(SEN.SEN_DIFF.size(), 3u);
    EXPECT_EQ(SEN.SEN_NDONE, 0);
    EXPECT_EQ(listing(), "");
    EXPECT_EQ(screen, "");
    // The interface file stays open until the module is cleaned up.
    ASSERT_GT(SEN.SEN_DIUNIT, 0);
    EXPECT_TRUE(rt::unit_is_open(SEN.SEN_DIUNIT));
    const int unit = SEN.SEN_DIUNIT;
    SEN_CLN();
    EXPECT_FALSE(rt::unit_is_open(unit));
    EXPECT_TRUE(SEN.SEN_DIPARNAM.empty() && SEN.SEN_DIFF.empty() && SEN.SEN_COLSTATUS.empty());
}

// A second start replaces the arrays and the interface of the first, in either edition (the
// 2012 edition too: it does not keep to one start per run).
class SecondStart : public Sensitivities, public ::testing::WithParamInterface<LibraryEdition> {};

TEST_P(SecondStart, ReplacesTheArraysAndTheInterface) {
    library_edition = GetParam();
    start({0, 1, 0, 1}, "di.txt");
    // Marks left by a cycle, which the second start must clear.
    SEN.SEN_COLSTATUS[0] = 1;
    SEN.SEN_NDONE = 2;
    // The second start uses IPTR {3, 1} and an interface listing "K1 RCH". K1 is parameter 1 at
    // IPTR position 2 and RCH is parameter 3 at position 1, hence DIPARPOS {2, 1}. The arrays
    // shrink to two positions.
    start({0, 1, 0, 1}, "di.txt", interface_with("rch k1", "K1 RCH"), {3, 1});
    EXPECT_EQ(SEN.SEN_NDONE, 0);
    EXPECT_EQ(SEN.SEN_COLSTATUS, (std::vector<int>{-1, -1}));
    EXPECT_EQ(SEN.SEN_DIFF.size(), 2u);
    EXPECT_EQ(SEN.SEN_FWDVAL.size(), 2u);
    EXPECT_EQ(SEN.SEN_DIPARNAM, texts(12, {"K1", "RCH"}));
    EXPECT_EQ(SEN.SEN_DIPARPOS, (std::vector<int>{2, 1}));
    EXPECT_EQ(SEN.SEN_DIDEPPOS, (std::vector<int>{3, 1, 2}));
    EXPECT_TRUE(rt::unit_is_open(SEN.SEN_DIUNIT));
    EXPECT_EQ(listing(), "");
    EXPECT_EQ(screen, "");
    SEN_CLN();
}

INSTANTIATE_TEST_SUITE_P(Editions, SecondStart,
                         ::testing::Values(LibraryEdition::current, LibraryEdition::edition_2012),
                         [](const auto& info) {
                             // Names the two instantiations after the edition each runs.
                             return std::string(info.param == LibraryEdition::current ? "Current" : "Edition2012");
                         });

TEST_F(Sensitivities, FormatIsKeptInUpperCase) {
    start({0, 1, 0, 1}, "di.txt", interface_with("(FREE)", "'(1x, 2f8.2)'"));
    // The quotes are stripped and the letters upper-cased; the blank after the comma is kept.
    EXPECT_EQ(SEN.SEN_DERIVFMT.trimmed(), "(1X, 2F8.2)");
}

struct InterfaceFailure {
    std::string name;
    std::vector<int> methods;
    std::string difile;  // "" for none
    std::string content;
    std::string listing;  // the end of the listing
};
// Lets gtest print a case by its name alone.
void PrintTo(const InterfaceFailure& c, std::ostream* os) { *os << c.name; }

class InterfaceStop : public Sensitivities, public ::testing::WithParamInterface<InterfaceFailure> {};

TEST_P(InterfaceStop, ReportsAndStops) {
    const InterfaceFailure& c = GetParam();
    // Interface failures stop the run with their report in the listing and nothing on the screen.
    // Only the end of the listing is compared, and that end must match exactly.
    EXPECT_EQ(stop_status([&] { start(c.methods, c.difile, c.content); }), rt::EXIT_ERROR);
    EXPECT_EQ(tail_of_listing(c.listing.size()), c.listing);
    EXPECT_EQ(screen, "");
}

// Codes by parameter: K1 and Rch model-calculated, K2 and Sy by perturbation.
const std::vector<int> kModelled = {0, 1, 0, 1};

// The message of line `n` of di.txt, read by `routine`, that would lose text.
std::string long_line(int n, const std::string& routine) {
    return library_testing::long_line_message(n, "di.txt", routine);
}

// In the chained edits, the second offset is found in kInterface. That offset still points at the
// same record in the edited text because the first edit keeps the length ("row/dep" to "row/col",
// "3 2\n" to "3 3\n"). The NSKIP case shows reading continues past one error to report the
// orientation too. Sy is a model parameter but not in IPTR, so it cannot be matched. 1993 blanks
// plus "row/dep" make 2000 characters, which is refused just like a line running past column 2000.
INSTANTIATE_TEST_SUITE_P(
    Cases, InterfaceStop,
    ::testing::Values(
        InterfaceFailure{
            "negative_nskip_and_bad_orientation_after_the_names", kModelled, "di.txt",
            interface_with("row/dep", "row/col").replace(std::string(kInterface).find("\n1\n"), 3, "\n-1\n"),
            " ERROR: NSKIP read from derivatives interface file \"di.txt\"\n"
            " is less than zero (SEN_INI_DI)\n"
            " ERROR: Orientatation from derivatives interface file \"di.txt\"\n"
            " should be either ROW/DEP or ROW/PAR, but it is \"ROW/COL\" (SEN_INI_DI)\n"},
        InterfaceFailure{
            "parameter_that_is_not_estimated", kModelled, "di.txt",
            interface_with("3 2\n", "3 3\n").replace(std::string(kInterface).find("rch k1"), 6, "rch Sy k1"),
            "\n ERROR: One or more parameter names in derivatives interface\n"
            " file can't be matched:\n Sy          \n"},
        InterfaceFailure{"dependent_of_another_model", kModelled, "di.txt", interface_with("obs_2", "obs_9"),
                         "\n ERROR: One or more dependent names in derivatives interface\n"
                         " file can't be matched:\n obs_9               \n"},
        InterfaceFailure{"dependent_count_of_another_model", kModelled, "di.txt", interface_with("3 2\n", "4 2\n"),
                         "\n ERROR: NDEP read from derivatives interface file \"di.txt\"\n"
                         " (      4) does not equal expected number of dependents (      3)\n (SEN_INI_DI)\n"},
        InterfaceFailure{"end_of_file_inside_the_names", kModelled, "di.txt", interface_with("\nobs_2\n", "\n"),
                         "\n ERROR reading dependent names from file \"di.txt\" (SEN_INI_DI)\n"
                         " (Encountered End-Of-File)\n"},
        InterfaceFailure{"no_parameters_record", kModelled, "di.txt", interface_with("PARAMETERS", "PARAMS here"),
                         "\n ERROR in SEN_INI_DI:  Expected: \"PARAMETERS\" in file \"di.txt\" but found:\n"
                         " PARAMS here\n"},
        InterfaceFailure{"no_dependents", kModelled, "di.txt", interface_with("3 2\n", "0 2\n"),
                         "\n ERROR: Can't allocate memory (SEN_INI_DI)\n"},
        InterfaceFailure{"no_parameters", kModelled, "di.txt", interface_with("3 2\n", "3 0\n"),
                         "\n ERROR: Can't allocate memory (SEN_INI_DI)\n"},
        // The lines are read as 2000 characters, the last the word parser's: a line carries at
        // most 1999 characters, in the lines and in the records of the keywords alike.
        InterfaceFailure{"orientation_past_column_2000", kModelled, "di.txt",
                         interface_with("row/dep", std::string(2000, ' ') + "row/dep"), long_line(7, "UTL_NEXTLINE")},
        InterfaceFailure{"orientation_ending_in_column_2000", kModelled, "di.txt",
                         interface_with("row/dep", std::string(1993, ' ') + "row/dep"), long_line(7, "UTL_NEXTLINE")},
        InterfaceFailure{"parameters_keyword_ending_in_column_2000", kModelled, "di.txt",
                         interface_with("PARAMETERS", std::string(1990, ' ') + "PARAMETERS"),
                         long_line(9, "SEN_INI_DI")},
        // A keyword record that cannot be read (one longer than any record may be) is reported
        // naming the file and the line.
        InterfaceFailure{"parameters_keyword_record_unreadable", kModelled, "di.txt",
                         interface_with("PARAMETERS", std::string(rt::MAX_RECORD_LENGTH + 1, 'P')),
                         library_testing::record_too_long_message(9, "di.txt", "SEN_INI_DI")},
        InterfaceFailure{"skip_count_not_a_number", kModelled, "di.txt", interface_with("\n1\n", "\nsome\n"),
                         "\n ERROR reading NSKIP from file \"di.txt\" (SEN_INI_DI)\n"},
        InterfaceFailure{"skip_count_record_unreadable", kModelled, "di.txt",
                         interface_with("\n1\n", "\n" + std::string(9'000'000, '1') + "\n"),
                         library_testing::record_too_long_message(4, "di.txt", "SEN_INI_DI") +
                             "\n ERROR reading NSKIP from file \"di.txt\" (SEN_INI_DI)\n"},
        InterfaceFailure{"file_ends_before_the_format", kModelled, "di.txt",
                         "derivs.txt\n1\n3 2\nROW/DEP\n\n# no format\n",
                         "\n ERROR reading the read format from file \"di.txt\" (SEN_INI_DI)\n"
                         " (Encountered End-Of-File)\n"},
        InterfaceFailure{"estimated_parameter_of_method_0_not_listed",
                         {0, 0, 0, 1},
                         "di.txt",
                         kInterface,
                         "\n ERROR: ISENMETHOD specified as 0 for parameter \"K2\" but this\n"
                         " parameter is not listed in the DERIVATIVES INTERFACE file:\n \"di.txt\" (SEN_INI)\n"},
        InterfaceFailure{"method_0_without_interface",
                         {1, 0, 1, 0},
                         "",
                         "",
                         "\n ERROR: ISENMETHOD specified as 0 for parameter \"K2\" but this\n"
                         " parameter is not listed in a DERIVATIVES INTERFACE file (SEN_INI)\n"}),
    [](const auto& info) { return info.param.name; });

// The read format comes from the user's file: a malformed one is reported naming that file,
// once the names are read, and stops the run.
class MalformedFormat : public Sensitivities, public ::testing::WithParamInterface<std::string> {};

TEST_P(MalformedFormat, IsReportedNamingTheInterfaceFile) {
    EXPECT_EQ(stop_status([&] { start(kModelled, "di.txt", interface_with("(FREE)", GetParam())); }), rt::EXIT_ERROR);
    // Only the head of the listing is fixed, and the offending format follows on the third line. A
    // total of three newlines shows nothing else was written.
    const std::string l = listing();
    const std::string head =
        " ERROR: Read format from derivatives interface file \"di.txt\"\n"
        " is not a valid format (SEN_INI_DI):\n ";
    EXPECT_EQ(l.substr(0, head.size()), head);
    EXPECT_EQ(std::count(l.begin(), l.end(), '\n'), 3);
}

// The unquoted "(1X,2F8.2)" is refused, though an unquoted (FREE) is accepted in kInterface; the
// bare word FREE is refused too.
INSTANTIATE_TEST_SUITE_P(Cases, MalformedFormat,
                         ::testing::Values("'(2F8.2'", "(1X,2F8.2)", "'(2Q8.2)'", "'(F8.2.3)'", "(F)", "FREE"));

// A count of names that the rest of the interface file cannot hold stops the run before any
// name is stored, also when a '/' ends the names that are there.
struct NameCount {
    std::string name;
    std::string counts;   // the NDEP and NPAR record
    std::string names;    // the parameter names record
    std::string message;  // in the listing and on the screen
};
void PrintTo(const NameCount& c, std::ostream* os) { *os << c.name; }

class NamesBeyondTheFile : public Sensitivities, public ::testing::WithParamInterface<NameCount> {};

TEST_P(NamesBeyondTheFile, StopTheRunBeforeAnyNameIsStored) {
    const NameCount& c = GetParam();
    // The counts record is edited first. The names are then found in the edited text, so their
    // offset is right whatever length the counts take.
    std::string content = interface_with("3 2\n", c.counts);
    content.replace(content.find("rch k1"), 6, c.names);
    EXPECT_EQ(stop_status([&] { start(kModelled, "di.txt", content); }), rt::EXIT_ERROR);
    EXPECT_EQ(listing(), c.message);
    EXPECT_EQ(screen, c.message);
    // DIPARNAM stays empty, so the check on the count comes before any name is stored.
    EXPECT_TRUE(SEN.SEN_DIPARNAM.empty());
}

// The message goes to both the listing and the screen and wraps at a fixed width, so the longer
// counts push "values" onto the second line. 2147483647 is the largest int.
INSTANTIATE_TEST_SUITE_P(
    Cases, NamesBeyondTheFile,
    ::testing::Values(NameCount{"million_parameters_ended_by_a_slash", "3 1000000\n", "rch k1 /",
                                " Error: File di.txt cannot hold the 1000000 parameter names: 1000000 values \n"
                                "   announced, 50 characters to read\n"},
                      NameCount{"hundred_million_parameters_ended_by_a_slash", "3 100000000\n", "rch k1 /",
                                " Error: File di.txt cannot hold the 100000000 parameter names: 100000000 \n"
                                "   values announced, 50 characters to read\n"},
                      NameCount{"largest_count", "3 2147483647\n", "rch k1",
                                " Error: File di.txt cannot hold the 2147483647 parameter names: 2147483647 \n"
                                "   values announced, 48 characters to read\n"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Sensitivities, InterfaceFileThatDoesNotExistStops) {
    // The interface file is named but never written.
    BAS_DIFILE = "nowhere.txt";
    int kzero = 0;
    EXPECT_EQ(
        stop_status([&] { SEN_INI(BAS_DIFILE, kListing, kNdep, 3, kNps, kIptr, kModelled, kParnam, kDepnam, kzero); }),
        rt::EXIT_ERROR);
    // The listing holds only this message: the run stops before anything else is reported.
    EXPECT_EQ(listing(), "\n ERROR: Derivatives Interface file \"nowhere.txt\" does not exist (SEN_INI_DI)\n");
}

// The arrays of the module cannot be had: the pending message ends the run at once. Run in a
// child process whose address space is limited; the sanitizers need more address space than
// that, so their builds leave this case out.
#if defined(__SANITIZE_ADDRESS__)
#define SEN_TEST_LIMITED_MEMORY 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
// Clang-style compilers report the sanitizers through __has_feature.
#define SEN_TEST_LIMITED_MEMORY 0
#endif
#endif
#ifndef SEN_TEST_LIMITED_MEMORY
// Without a sanitizer the case is built.
#define SEN_TEST_LIMITED_MEMORY 1
#endif

#if SEN_TEST_LIMITED_MEMORY
TEST_F(Sensitivities, ArraysThatCannotBeAllocatedEndTheRun) {
    // Runs in the death test's child process, so the address-space limit set here leaves the
    // parent untouched.
    const auto start_in_limited_memory = [this] {
        // 2 << 30 bytes is 2 GiB, used as both the soft and the hard limit.
        constexpr rlim_t limit = rlim_t{2} << 30;
        const rlimit address_space{limit, limit};
        // Exit code 3 marks a limit that could not be set; the expectation of code 1 rejects it.
        if (setrlimit(RLIMIT_AS, &address_space) != 0) std::_Exit(3);
        int kzero = 0;
        const int status = stop_status(
            [&] { SEN_INI("", kListing, kNdep, 1 << 29, kNps, kIptr, kModelled, kParnam, kDepnam, kzero); });
        // The screen text goes to stderr, where EXPECT_EXIT matches the pattern. _Exit ends the
        // child with the stop's status without running destructors.
        std::fputs(screen.c_str(), stderr);
        std::_Exit(status);
    };
    // The child must exit with code 1, the status stop_status returned, and print only the
    // allocation message.
    EXPECT_EXIT(start_in_limited_memory(), ::testing::ExitedWithCode(1),
                "^ Subroutine SENINIALLOC error: Unable to allocate memory\n$");
}
#endif

// ---- the derivatives file ----

struct DerivativesCase {
    std::string name;
    std::string orientation;
    std::string format;
    std::string file;
};
void PrintTo(const DerivativesCase& c, std::ostream* os) { *os << c.name; }

class DerivativesFile : public Sensitivities, public ::testing::WithParamInterface<DerivativesCase> {};

TEST_P(DerivativesFile, FillsTheColumnsOfTheInterfaceParameters) {
    const DerivativesCase& c = GetParam();
    start(kModelled, "di.txt", interface_with("row/dep", c.orientation));
    // Set after start, this replaces the (FREE) format read from the interface.
    SEN.SEN_DERIVFMT = c.format;
    // NSKIP is 1, so the first record is passed over before the derivatives.
    write_file("derivs.txt", "a record to skip\n" + c.file);
    // Column 2 (K2, by perturbation) is left as it was.
    std::vector<double> sens(9, 99.0);

    bool ldone = false;
    // sens is row-major by dependent over the three IPTR positions. In ROW/DEP each record belongs
    // to an interface dependent and lists its values in interface parameter order, so "30.5 31.5"
    // gives head_3 30.5 for Rch (column 3) and 31.5 for K1 (column 1). ROW/PAR turns this round,
    // with one record per parameter over head_3, obs_1 and obs_2.
    SEN_UEV_POPX_MODEL(kListing, 3, 1, 0, kIptr, kModelled, ldone, sens);

    // A free-format row may span records: "20.5" and "21.5 extra" together make obs_2's row, and
    // the extra word is left unread.
    EXPECT_EQ(sens, (std::vector<double>{11.5, 99.0, 10.5, 21.5, 99.0, 20.5, 31.5, 99.0, 30.5}));
    // Columns 1 and 3 are filled, so NDONE counts 2.
    EXPECT_EQ(SEN.SEN_COLSTATUS, (std::vector<int>{1, -1, 1}));
    EXPECT_EQ(SEN.SEN_NDONE, 2);
    EXPECT_TRUE(ldone);  // position 1 alone is tested
    EXPECT_EQ(listing(), "");
    rt::FileInquiry inquiry;
    // The derivatives file is closed again after the read.
    ASSERT_EQ(rt::inquire_file("derivs.txt", inquiry), 0);
    EXPECT_FALSE(inquiry.opened);

    // Every position tested: K2 is not of method 0, so LDONE stays as it was.
    ldone = false;
    // The second call fills the same two columns again, and NDONE adds them up to 4.
    SEN_UEV_POPX_MODEL(kListing, 3, 3, 0, kIptr, kModelled, ldone, sens);
    EXPECT_FALSE(ldone);
    EXPECT_EQ(SEN.SEN_NDONE, 4);
}

// The formatted cases use fixed widths: (2F8.2) reads two 8-character values per record, and
// (1X,3F6.1) skips one column and reads three values of 6. The orientation is matched in any case.
INSTANTIATE_TEST_SUITE_P(
    Cases, DerivativesFile,
    ::testing::Values(DerivativesCase{"row_dep_free", "ROW/DEP", "(FREE)", "30.5 31.5\n10.5, 11.5\n20.5\n21.5 extra\n"},
                      DerivativesCase{"row_par_free", "row/par", "(FREE)", "30.5 10.5 20.5\n31.5 11.5 21.5\n"},
                      DerivativesCase{"row_dep_formatted", "ROW/DEP", "(2F8.2)",
                                      "   30.50   31.50\n   10.50   11.50\n"
                                      "   20.50   21.50\n"},
                      DerivativesCase{"row_par_formatted", "Row/Par", "(1X,3F6.1)",
                                      "   30.5  10.5  20.5\n   31.5  11.5  21.5\n"}),
    [](const auto& info) { return info.param.name; });

struct DerivativesFailure {
    std::string name;
    std::string format;
    std::string file;  // "" for none
    std::string listing;
};
void PrintTo(const DerivativesFailure& c, std::ostream* os) { *os << c.name; }

class DerivativesStop : public Sensitivities, public ::testing::WithParamInterface<DerivativesFailure> {};

TEST_P(DerivativesStop, ReportsAndStops) {
    const DerivativesFailure& c = GetParam();
    // The default interface gives NSKIP 1 and rows for three dependents over two parameters.
    start(kModelled, "di.txt");
    SEN.SEN_DERIVFMT = c.format;
    if (!c.file.empty()) write_file("derivs.txt", c.file);
    std::vector<double> sens(9, 0.0);
    // SEN_UEV_POPX_METHOD0 is called directly, and its report must be the whole listing.
    EXPECT_EQ(stop_status([&] { SEN_UEV_POPX_METHOD0(kListing, 3, 0, sens); }), rt::EXIT_ERROR);
    EXPECT_EQ(listing(), c.listing);
    EXPECT_EQ(screen, "");
}

// Record numbers count the skipped record as 1. In slash_ends_the_first_record, record 2 is blank
// and gives no value, so the slash in record 3 ends the first row after one value. A value that
// overflows, such as 1.0e999, is refused like NaN and Infinity.
INSTANTIATE_TEST_SUITE_P(
    Cases, DerivativesStop,
    ::testing::Values(
        DerivativesFailure{"missing", "(FREE)", "",
                           "\n ERROR: File of model-calculated derivatives \"derivs.txt\"\n"
                           " does not exist (SEN_UEV_POPX_METHOD0)\n"},
        DerivativesFailure{"ends_early", "(FREE)", "skip\n1 2\n3 4\n",
                           "\n ERROR reading derivatives from file \"derivs.txt\" (SEN_UEV_POPX_METHOD0)\n"
                           " (Encountered End-Of-File)\n"},
        DerivativesFailure{"ends_early_formatted", "(2F8.2)", "skip\n    1.00    2.00\n",
                           "\n ERROR reading derivatives from file \"derivs.txt\" (SEN_UEV_POPX_METHOD0)\n"
                           " (Encountered End-Of-File)\n"},
        DerivativesFailure{"ends_in_the_skipped_records", "(FREE)", "\n",
                           "\n ERROR reading derivatives from file \"derivs.txt\" (SEN_UEV_POPX_METHOD0)\n"
                           " (Encountered End-Of-File)\n"},
        DerivativesFailure{"bad_value", "(FREE)", "skip\n1 2\n3 x4\n5 6\n",
                           "\n ERROR reading derivatives from file \"derivs.txt\" (SEN_UEV_POPX_METHOD0)\n"},
        DerivativesFailure{"record_unreadable", "(FREE)",
                           library_testing::with_line_past_the_longest_record("skip\n1 2\n3 4\n5 6\n", 3),
                           library_testing::record_too_long_message(3, "derivs.txt", "SEN_UEV_POPX_METHOD0") +
                               "\n ERROR reading derivatives from file \"derivs.txt\" (SEN_UEV_POPX_METHOD0)\n"},
        DerivativesFailure{"format_of_texts", "(2A8)", "skip\n1 2\n3 4\n5 6\n",
                           "\n ERROR reading derivatives from file \"derivs.txt\" (SEN_UEV_POPX_METHOD0)\n"},
        // A '/' would leave the values of the previous record in place of the missing ones.
        DerivativesFailure{"slash_ends_a_record", "(FREE)", "skip\n 1 2\n 4 / \n 7 8\n",
                           "\n ERROR reading derivatives from file \"derivs.txt\" (SEN_UEV_POPX_METHOD0)\n"
                           " (Record 3: a '/' ends the row before its last item)\n"},
        DerivativesFailure{"slash_ends_the_first_record", "(FREE)", "skip\n\n 1 /\n 3 4\n 5 6\n",
                           "\n ERROR reading derivatives from file \"derivs.txt\" (SEN_UEV_POPX_METHOD0)\n"
                           " (Record 3: a '/' ends the row before its last item)\n"},
        DerivativesFailure{"slash_before_any_value", "(FREE)", "skip\n 1 2\n 3 4\n/ 5 6\n",
                           "\n ERROR reading derivatives from file \"derivs.txt\" (SEN_UEV_POPX_METHOD0)\n"
                           " (Record 4: a '/' ends the row before its last item)\n"},
        DerivativesFailure{"value_not_finite", "(FREE)", "skip\n1 2\n3 4\n5 NaN\n",
                           "\n ERROR reading derivatives from file \"derivs.txt\" (SEN_UEV_POPX_METHOD0)\n"
                           " (Record 4: a value of the row is not a finite number)\n"},
        DerivativesFailure{"value_infinite", "(FREE)", "skip\n1 -Infinity\n3 4\n5 6\n",
                           "\n ERROR reading derivatives from file \"derivs.txt\" (SEN_UEV_POPX_METHOD0)\n"
                           " (Record 2: a value of the row is not a finite number)\n"},
        DerivativesFailure{"value_overflows", "(FREE)", "skip\n1 2\n3 4\n1.0e999 6\n",
                           "\n ERROR reading derivatives from file \"derivs.txt\" (SEN_UEV_POPX_METHOD0)\n"
                           " (Record 4: a value of the row is not a finite number)\n"},
        DerivativesFailure{"value_not_finite_formatted", "(2F8.2)", "skip\n    1.00    2.00\n     Inf    4.00\n",
                           "\n ERROR reading derivatives from file \"derivs.txt\" (SEN_UEV_POPX_METHOD0)\n"
                           " (Record 3: a value of the row is not a finite number)\n"}),
    [](const auto& info) { return info.param.name; });

// ---- method, runs and perturbation ----

TEST_F(Sensitivities, MethodIsModelCalculatedUntilColumnsAreFilled) {
    start(kModelled, "di.txt");
    // Two values for each of the three dependents follow the skipped record.
    write_file("derivs.txt", "skip\n1 2\n3 4\n5 6\n");
    const std::array<bool, 4> lcount = {true, true, true, true};
    std::vector<double> sens(9, 7.0);
    bool lreset = false;
    int imethod = -1, nruns = -1;

    // Before any column is filled the cycle is model-calculated: one run, LPERT 0, and the
    // sensitivities zeroed from 7.0.
    SEN_DEF("FORWARD&SENS", kListing, 3, 3, kNps, kIptr, kModelled, lcount, kParnam, lreset, sens, imethod, nruns);
    EXPECT_EQ(imethod, 0);
    EXPECT_EQ(nruns, 1);
    EXPECT_EQ(SEN.SEN_LPERT, 0);
    EXPECT_EQ(sens, std::vector<double>(9, 0.0));
    EXPECT_EQ(listing(), "\n Method of obtaining sensitivities is: MODEL-CALCULATED SENSITIVITY\n");

    SEN_UEV_POPX_METHOD0(kListing, 3, 0, sens);
    const std::vector<double> filled = sens;
    // With K1 and Rch filled, only K2 remains, so the method turns to perturbation with two runs
    // and the filled values are kept.
    SEN_DEF("FORWARD&SENS", kListing, 3, 3, kNps, kIptr, kModelled, lcount, kParnam, lreset, sens, imethod, nruns);
    EXPECT_EQ(imethod, 1);
    EXPECT_EQ(nruns, 1 + 1);  // the unperturbed run and K2
    EXPECT_EQ(SEN.SEN_LPERT, 1);
    EXPECT_EQ(sens, filled);

    // A reset clears the array at the next call, not at this one.
    lreset = true;
    // The call that takes LRESET clears it; this call gives method 0 but leaves the array alone.
    SEN_DEF("FORWARD", kListing, 3, 3, kNps, kIptr, kModelled, lcount, kParnam, lreset, sens, imethod, nruns);
    EXPECT_FALSE(lreset);
    EXPECT_EQ(imethod, 0);
    EXPECT_EQ(sens, filled);
    // The next call zeroes the array and marks every column unfilled again.
    SEN_DEF("FORWARD", kListing, 3, 3, kNps, kIptr, kModelled, lcount, kParnam, lreset, sens, imethod, nruns);
    EXPECT_EQ(sens, std::vector<double>(9, 0.0));
    EXPECT_EQ(SEN.SEN_COLSTATUS, (std::vector<int>{-1, -1, -1}));
}

TEST_F(Sensitivities, InvalidMethodCodeIsAProgrammerError) {
    // SEN_INI is given code 1 for every parameter and no interface; the invalid code goes only to
    // SEN_DEF.
    start({1, 1, 1, 1});
    const std::vector<int> methods = {1, 3, 1, 1};
    const std::array<bool, 4> lcount = {true, false, true, true};
    std::vector<double> sens(9);
    bool lreset = false;
    int imethod = 0, nruns = 0;
    EXPECT_EQ(stop_status([&] {
                  // K2's code of 3 is refused even though LCOUNT is false for K2, and the message
                  // goes to the screen.
                  SEN_DEF("FORWARD", kListing, 3, 3, kNps, kIptr, methods, lcount, kParnam, lreset, sens, imethod,
                          nruns);
              }),
              rt::EXIT_ERROR);
    EXPECT_EQ(screen, "\n Programmer error: Value of ISENMETHOD (   3) for parameter \"K2\" is invalid (SEN_DEF)\n");
}

struct RunMapping {
    std::string name;
    std::string request;
    std::vector<int> iptr;
    std::vector<int> methods;  // by parameter
    std::array<bool, 4> lcount;
    std::vector<std::pair<int, std::string>> runs;  // IPERT and direction of runs 1..NRUNS
};
void PrintTo(const RunMapping& c, std::ostream* os) { *os << c.name; }

class PerturbationRuns : public Sensitivities, public ::testing::WithParamInterface<RunMapping> {};

TEST_P(PerturbationRuns, MapRunNumbersToCountedParameters) {
    const RunMapping& c = GetParam();
    // SEN_INI gets code 1 for every parameter and no interface; the case's own codes go to
    // SEN_DEF.
    start({1, 1, 1, 1}, "", "", c.iptr);
    const int npe = static_cast<int>(c.iptr.size());
    std::vector<double> sens(static_cast<std::size_t>(3 * npe));
    bool lreset = false;
    int imethod = 0, nruns = 0;
    SEN_DEF(c.request, kListing, 3, npe, kNps, c.iptr, c.methods, c.lcount, kParnam, lreset, sens, imethod, nruns);
    ASSERT_EQ(nruns, static_cast<int>(c.runs.size()));
    EXPECT_EQ(imethod, 1);

    // The base value at position j is pval of parameter iptr[j]; delta is indexed by position.
    const std::vector<double> pval = {2.0, 1.0, 1.0, 5.0};
    const std::vector<double> delta = {0.5, 0.25, 0.125};
    const std::vector<int> nw = {12, 12, 12, 12};
    // At VERBOSE 2 no run report is written, so the listing ends up holding the method line alone.
    VERBOSE = 2;
    for (int k = 1; k <= nruns; ++k) {
        SCOPED_TRACE(k);
        int ipert = -1;
        std::vector<double> pvalpert(c.iptr.size());
        SEN_EXE_PERTURB(c.request, k, npe, kNps, kListing, delta, c.iptr, c.methods, 0, nw, kParnam, 1, pval, ipert,
                        pvalpert);
        const auto& [want, direction] = c.runs[static_cast<std::size_t>(k - 1)];
        EXPECT_EQ(ipert, want);
        for (std::size_t j = 0; j < c.iptr.size(); ++j) {
            const double base = pval[static_cast<std::size_t>(c.iptr[j] - 1)];
            // Only the perturbed position moves: forward adds its delta and backward subtracts it.
            // SEN_DIRECTION is padded to 8 characters, as in "FORWARD ".
            const double moved = direction == "FORWARD " ? base + delta[j] : base - delta[j];
            EXPECT_EQ(pvalpert[j], static_cast<int>(j) + 1 == want ? moved : base) << j;
        }
        // IPERT 0 marks the unperturbed run, which sets no direction.
        if (want > 0) {
            EXPECT_EQ(SEN.SEN_DIRECTION, direction);
        }
    }
    EXPECT_EQ(listing(), "\n Method of obtaining sensitivities is: PERTURBATION SENSITIVITY\n");

    // A run past the cycle is refused.
    int ipert = 0;
    std::vector<double> pvalpert(c.iptr.size());
    // A run one past the cycle is refused, and the message gives both numbers in width 6.
    EXPECT_EQ(stop_status([&] {
                  SEN_EXE_PERTURB(c.request, nruns + 1, npe, kNps, kListing, delta, c.iptr, c.methods, 0, nw, kParnam,
                                  1, pval, ipert, pvalpert);
              }),
              rt::EXIT_ERROR);
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "\n ERROR: Run %6d is not a run of this sensitivity cycle, which has %6d runs (SEN_EXE_PERTURB)\n",
                  nruns + 1, nruns);
    EXPECT_EQ(tail_of_listing(std::string(expected).size()), expected);
}

// Codes and LCOUNT are indexed by parameter, runs by IPTR position. In
// uncounted_central_difference, IPTR {3, 1, 2} puts Rch, K1 and K2 at positions 1 to 3. Rch has
// LCOUNT false and gets no runs. K1 has code 2, so it gets a forward and a backward run at
// position 2. K2 has code 1, so it gets one forward run at position 3. These follow the
// unperturbed run that FORWARD&SENS puts first.
INSTANTIATE_TEST_SUITE_P(Cases, PerturbationRuns,
                         ::testing::Values(RunMapping{"unperturbed_run_first",
                                                      "FORWARD&SENS",
                                                      {1},
                                                      {1, 1, 1, 1},
                                                      {true, true, true, true},
                                                      {{0, ""}, {1, "FORWARD "}}},
                                           RunMapping{"central_then_forward",
                                                      "FORWARD",
                                                      {1, 2},
                                                      {2, 1, 1, 1},
                                                      {true, true, true, true},
                                                      {{1, "FORWARD "}, {1, "BACKWARD"}, {2, "FORWARD "}}},
                                           RunMapping{"uncounted_parameter_is_passed_over",
                                                      "FORWARD",
                                                      {1, 2, 3},
                                                      {1, 1, 1, 1},
                                                      {false, true, true, true},
                                                      {{2, "FORWARD "}, {3, "FORWARD "}}},
                                           RunMapping{"uncounted_central_difference",
                                                      "FORWARD&SENS",
                                                      {3, 1, 2},
                                                      {2, 1, 2, 1},
                                                      {true, true, false, true},
                                                      {{0, ""}, {2, "FORWARD "}, {2, "BACKWARD"}, {3, "FORWARD "}}},
                                           RunMapping{"modelled_parameter_has_no_runs",
                                                      "FORWARD",
                                                      {1, 2},
                                                      {1, 0, 1, 1},
                                                      {true, true, true, true},
                                                      {{1, "FORWARD "}}}),
                         [](const auto& info) { return info.param.name; });

// The outcome of one perturbation run.
struct Perturbation {
    int ipert = 0;
    std::vector<double> pvalpert;
};

class PerturbationReport : public Sensitivities {
protected:
    // Only run 1 calls SEN_DEF, which sets up the cycle, and records the listing so far in
    // method_line. Later runs depend on that earlier call, so tests call perturb in run order and
    // compare what follows method_line.
    Perturbation perturb(const std::string& request, int krun, const std::vector<int>& methods,
                         const std::vector<double>& pval, const std::vector<double>& delta,
                         const std::vector<int>& nw) {
        const std::array<bool, 4> lcount = {true, true, true, true};
        std::vector<double> sens(9);
        bool lreset = false;
        int imethod = 0, nruns = 0;
        if (krun == 1) {
            SEN_DEF(request, kListing, 3, 3, kNps, kIptr, methods, lcount, kParnam, lreset, sens, imethod, nruns);
            method_line = listing();
        }
        Perturbation p;
        p.pvalpert.resize(3);
        SEN_EXE_PERTURB(request, krun, 3, kNps, kListing, delta, kIptr, methods, 0, nw, kParnam, 1, pval, p.ipert,
                        p.pvalpert);
        return p;
    }
    // Listing text through the method line, which the tests cut off before comparing against the
    // golden sections.
    std::string method_line;
};

TEST_F(PerturbationReport, ForwardDifference) {
    const std::vector<int> methods = {1, 0, 0, 1};
    start({1, 1, 1, 1});
    // VERBOSE 3 writes the perturbation report that the golden section holds.
    VERBOSE = 3;
    perturb("FORWARD", 1, methods, {1.0, 3.0, 4.0, 5.0}, {0.01, 0.0, 0.0}, {12, 12, 12, 12});
    EXPECT_EQ(listing().substr(method_line.size()), golden("perturb_forward"));
    // SEN_DIFF holds the computed difference 1.01 - 1.0, not the literal 0.01, and SEN_FWDVAL
    // holds the perturbed value.
    EXPECT_EQ(SEN.SEN_DIFF[0], 1.01 - 1.0);
    EXPECT_EQ(SEN.SEN_FWDVAL[0], 1.01);
}

TEST_F(PerturbationReport, CentralDifferenceSpansBothRuns) {
    const std::vector<int> methods = {2, 0, 0, 1};
    start({1, 1, 1, 1});
    VERBOSE = 3;
    const std::vector<double> pval = {2.0, 3.0, 4.0, 5.0};
    const Perturbation forward = perturb("FORWARD", 1, methods, pval, {0.5, 0.0, 0.0}, {12, 12, 12, 12});
    // After the forward run, 2.0 + 0.5 = 2.5, the spacing is 0.5.
    EXPECT_EQ(SEN.SEN_DIFF[0], 0.5);
    const Perturbation backward = perturb("FORWARD", 2, methods, pval, {0.5, 0.0, 0.0}, {12, 12, 12, 12});
    EXPECT_EQ(forward.pvalpert[0], 2.5);
    EXPECT_EQ(backward.pvalpert[0], 1.5);
    // The report shows -0.5; the divisor is the full spacing.
    EXPECT_EQ(listing().substr(method_line.size()), golden("perturb_central"));
    // After the backward run the spacing is 2.5 - 1.5 = 1.0, the full spacing of the central
    // difference.
    EXPECT_EQ(SEN.SEN_DIFF[0], 1.0);

    const std::vector<double> yplus = {3.0, 5.0, -1.0}, yminus = {1.0, 5.5, -2.0};
    std::vector<double> col(3);
    // Each cell is (yplus - yminus) divided by SEN_DIFF at position 1: (3 - 1) / 1 = 2, (5 - 5.5)
    // / 1 = -0.5 and (-1 + 2) / 1 = 1. Position 1 is then marked filled and NDONE counts 1.
    SEN_UEV_POPX_PERT(1, 3, yplus, yminus, col);
    EXPECT_EQ(col, (std::vector<double>{2.0, -0.5, 1.0}));
    EXPECT_EQ(SEN.SEN_COLSTATUS, (std::vector<int>{1, -1, -1}));
    EXPECT_EQ(SEN.SEN_NDONE, 1);
}

TEST_F(PerturbationReport, ValueIsShortenedToItsWrittenWidth) {
    const std::vector<int> methods = {0, 0, 1, 1};
    start({1, 1, 1, 1});
    VERBOSE = 3;
    // Rch with delta 1.23456789e-3 becomes 1.00123456789, written in NW = 6 characters as 1.0012.
    // That written value is the one used, so SEN_DIFF is 1.0012 - 1.0.
    const Perturbation p =
        perturb("FORWARD", 1, methods, {2.0, 3.0, 1.0, 5.0}, {0.0, 0.0, 1.23456789e-3}, {12, 12, 6, 12});
    EXPECT_EQ(p.ipert, 3);
    EXPECT_EQ(p.pvalpert, (std::vector<double>{2.0, 3.0, 1.0012}));
    EXPECT_EQ(SEN.SEN_DIFF[2], 1.0012 - 1.0);
    EXPECT_EQ(listing().substr(method_line.size()), golden("perturb_shortened"));
}

TEST_F(PerturbationReport, PerturbationLostInTheWrittenValueStops) {
    const std::vector<int> methods = {0, 0, 1, 1};
    start({1, 1, 1, 1});
    VERBOSE = 2;
    EXPECT_EQ(stop_status([&] {
                  // A delta of 1e-9 moves 1.0 to a value whose 6-character text, 1.0000, equals
                  // the unperturbed value, so the run stops.
                  perturb("FORWARD", 1, methods, {2.0, 3.0, 1.0, 5.0}, {0.0, 0.0, 1.0e-9}, {12, 12, 6, 12});
              }),
              rt::EXIT_ERROR);
    EXPECT_EQ(listing().substr(method_line.size()),
              "\n ERROR: The perturbed value of parameter \"Rch\" is written as 1.0000,\n"
              " which equals its unperturbed value; the perturbation is too small (SEN_EXE_PERTURB)\n");
}

// A central difference whose forward and backward values are written as the same text has
// no spacing to divide by, though each differs from the unperturbed value.
struct LostSpacing {
    std::string name;
    double pval;
    double delta;
    int nw;
    std::string text;  // the text both values are written as
};
void PrintTo(const LostSpacing& c, std::ostream* os) { *os << c.name; }

class CentralSpacingLost : public PerturbationReport, public ::testing::WithParamInterface<LostSpacing> {};

TEST_P(CentralSpacingLost, StopsAtTheBackwardRun) {
    const LostSpacing& c = GetParam();
    // Only Rch is perturbed, by central difference.
    const std::vector<int> methods = {0, 0, 2, 1};
    start({1, 1, 1, 1});
    VERBOSE = 2;
    const std::vector<double> pval = {2.0, 3.0, c.pval, 5.0};
    const std::vector<double> delta = {0.0, 0.0, c.delta};
    const std::vector<int> nw = {12, 12, c.nw, 12};
    const Perturbation forward = perturb("FORWARD", 1, methods, pval, delta, nw);
    ASSERT_EQ(forward.ipert, 3);
    // The forward value differs from the base, so run 1 passes; run 2 is the one that stops.
    EXPECT_NE(forward.pvalpert[2], c.pval);
    const std::size_t before = listing().size();
    EXPECT_EQ(stop_status([&] { perturb("FORWARD", 2, methods, pval, delta, nw); }), rt::EXIT_ERROR);
    EXPECT_EQ(listing().substr(before),
              "\n ERROR: The backward perturbed value of parameter \"Rch\" is written as " + c.text +
                  ",\n which equals its forward perturbed value; the perturbation is too small (SEN_EXE_PERTURB)\n");
}

// In four characters, 1.2345 plus and minus 1.0e-4, that is 1.2346 and 1.2344, both read 1.23. In
// six characters, 1.23e-4 plus and minus 1.23e-6 both read 1.2E-4.
INSTANTIATE_TEST_SUITE_P(Cases, CentralSpacingLost,
                         ::testing::Values(LostSpacing{"four_characters", 1.2345, 1.0e-4, 4, "1.23"},
                                           LostSpacing{"six_characters_small_value", 1.23e-4, 1.23e-6, 6, "1.2E-4"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(PerturbationReport, ModelCalculatedCycleLeavesTheValuesAlone) {
    start(kModelled, "di.txt");
    const std::array<bool, 4> lcount = {true, true, true, true};
    std::vector<double> sens(9);
    bool lreset = false;
    int imethod = 0, nruns = 0;
    // With columns 1 and 3 unfilled the cycle is model-calculated, so SEN_EXE_PERTURB perturbs
    // nothing.
    SEN_DEF("FORWARD", kListing, 3, 3, kNps, kIptr, kModelled, lcount, kParnam, lreset, sens, imethod, nruns);
    int ipert = -1;
    std::vector<double> pvalpert(3);
    SEN_EXE_PERTURB("FORWARD", 1, 3, kNps, kListing, {std::vector<double>{1, 1, 1}}, kIptr, kModelled, 0,
                    std::vector<int>{12, 12, 12, 12}, kParnam, 1, std::vector<double>{2, 3, 4, 5}, ipert, pvalpert);
    // IPERT is 0, and the values are pval of the estimated positions K1, K2 and Rch.
    EXPECT_EQ(ipert, 0);
    EXPECT_EQ(pvalpert, (std::vector<double>{2, 3, 4}));
}

// ---- command line of the cycle ----

struct SelectCase {
    std::string name;
    std::vector<std::string> purposes;
    int lpert;
    int icmd;             // 0: the run stops
    std::string message;  // the listing when it stops
};
void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.name; }

class CycleCommand : public Sensitivities, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(CycleCommand, FollowsTheMethod) {
    const SelectCase& c = GetParam();
    // The command lines are set up directly in BAS: NCOMMANDS, then a command text, a purpose and
    // a blank ID for each line.
    BAS_COMMAND_LINES& lines = BAS.BAS_COMMANDS;
    lines.NCOMMANDS = static_cast<int>(c.purposes.size());
    for (std::size_t i = 0; i < c.purposes.size(); ++i) {
        lines.COMMAND.emplace_back(BAS_COMMAND_LENGTH, "cmd" + std::to_string(i + 1));
        lines.PURPOSE.emplace_back(BAS_PURPOSE_LENGTH, c.purposes[i]);
        lines.COMMANDID.emplace_back(BAS_COMMANDID_LENGTH);
    }
    // LPERT selects the purpose looked for: 1 wants FORWARD, 0 wants DERIVATIVES or FORWARD&DER.
    SEN.SEN_LPERT = c.lpert;
    int icmd = -1;
    rt::FixedText cmd(BAS_COMMAND_LENGTH, "old");
    if (c.icmd > 0) {
        // On success ICMD is the one-based index of the chosen line and CMD its command text.
        SEN_EXE_SELECT(kListing, icmd, &cmd);
        EXPECT_EQ(icmd, c.icmd);
        EXPECT_EQ(cmd.trimmed(), "cmd" + std::to_string(c.icmd));
        EXPECT_EQ(listing(), "");
    } else {
        // On failure ICMD comes back 0.
        EXPECT_EQ(stop_status([&] { SEN_EXE_SELECT(kListing, icmd); }), rt::EXIT_ERROR);
        EXPECT_EQ(icmd, 0);
        EXPECT_EQ(listing(), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CycleCommand,
    ::testing::Values(
        SelectCase{"perturbation_runs_forward", {"Derivatives", "forward&der", "Forward"}, 1, 3, ""},
        SelectCase{"model_calculated_runs_derivatives", {"FORWARD", "derivatives", "FORWARD&DER"}, 0, 2, ""},
        SelectCase{"model_calculated_runs_forward_and_derivatives", {"FORWARD", "Forward&Der"}, 0, 2, ""},
        SelectCase{"no_forward_line",
                   {"DERIVATIVES", "FORWARD&DER"},
                   1,
                   0,
                   "\n ERROR: List of command lines does not include a command for which\n"
                   " PURPOSE equals FORWARD (SEN_EXE_SELECT)\n"},
        SelectCase{"no_derivatives_line",
                   {"FORWARD"},
                   0,
                   0,
                   "\n ERROR: List of command lines does not include a command for which\n"
                   " PURPOSE equals DERIVATIVES or FORWARD&DER (SEN_EXE_SELECT)\n"},
        SelectCase{"no_lines", {}, 1, 0, "\n ERROR: No command lines defined for BASIC Module (SEN_EXE_SELECT)\n"}),
    [](const auto& info) { return info.param.name; });

// ---- scaling and the table ----

TEST_F(Sensitivities, LogScalingMultipliesByTheParameterValue) {
    // IPTR {3, 1} puts Rch in column 1 and K1 in column 2. The LN codes are indexed by parameter,
    // and both of these have code 1.
    const std::vector<int> iptr = {3, 1};
    const std::vector<int> ln = {1, 0, 1, 0};
    const std::vector<double> pval = {10.0, 20.0, 0.5, 40.0};
    std::vector<double> sens = {1, 2, 3, 4, 5, 6};
    // Each column whose parameter has LN code 1 is multiplied by that parameter's value: column 1
    // by 0.5 and column 2 by 10, so {1, 3, 5} become {0.5, 1.5, 2.5}.
    SEN_UEV_LNSCALE(3, 2, 0, iptr, ln, pval, sens);
    EXPECT_EQ(sens, (std::vector<double>{0.5, 20, 1.5, 40, 2.5, 60}));

    std::vector<double> masked = {1, 2, 3, 4, 5, 6};
    const std::array<bool, 2> mask = {false, true};
    // The mask is indexed by column, so only column 2 is scaled.
    SEN_UEV_LNSCALE(3, 2, 0, iptr, ln, pval, masked, std::span<const bool>(mask));
    EXPECT_EQ(masked, (std::vector<double>{1, 20, 3, 40, 5, 60}));
}

TEST_F(Sensitivities, TableIsWrittenInBlocksOfColumns) {
    const std::vector<rt::FixedText> parnam = texts(12, {"Sy", "K1", "recharge_all", "K2"});
    // The columns are K1, K2 and recharge_all, in IPTR order.
    const std::vector<int> iptr = {2, 4, 3};
    const std::vector<rt::FixedText> obs = texts(20, {"obs_1", "obs_two", "head_at_well_number3", "q"});
    std::vector<double> sens(12);
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 3; ++j)
            sens[static_cast<std::size_t>((i - 1) * 3 + j - 1)] = j * std::pow(10.0, i - 2) - i / 3.0;
    sens[1 * 3 + 2] = 0.0;
    sens[3 * 3 + 0] = -1.0e-7;
    sens[3 * 3 + 1] = 12345.678;

    // Blocks of two columns: K1 and K2 first, then recharge_all alone.
    SEN_UEV_WRITESENTABLE(4, 3, 0, obs, "Sensitivities for the test", kListing, iptr, 2, parnam, sens);
    EXPECT_EQ(listing(), golden("table_blocks_of_two"));

    // A block width of 0 is a programmer error, reported in the listing.
    EXPECT_EQ(stop_status([&] { SEN_UEV_WRITESENTABLE(4, 3, 0, obs, "T", kListing, iptr, 0, parnam, sens); }),
              rt::EXIT_ERROR);
    const std::string message = "\n *** Programmer error: NCOLS<1 in call to SEN_UEV_WRITESENTABLE - Stopping\n";
    EXPECT_EQ(tail_of_listing(message.size()), message);
}

}  // namespace sensitivity_method_test
