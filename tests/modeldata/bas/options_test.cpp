/*
 * Tests the reading of an optional OPTIONS block from a control file. A table of control texts is
 * each written to a file and read by BAS_INI_GETOPTIONS. Each case then checks the verbosity
 * level, the derivatives-interface file name, the listing against a golden section, and the line
 * the reader is left at. Two further tests cover a second call on the same input and a level that
 * is not an integer.
 */
#include "modeldata/bas/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/io.h"
#include "runtime/units.h"
#include "support/library_test.h"
#include "support/row_names.h"
#include "support/work_dir.h"
#include "utilities/filters.h"
#include "utilities/keylist_testing.h"
#include "utilities/messages.h"
#include "utilities/readblock.h"

namespace options_test {

using library_testing::row_name;

using keylist_testing::dump;
using keylist_testing::read_sections;
using keylist_testing::stop_status;
using rt::testing::write_file;

// Unit numbers for the control file and the listing; each helper closes its unit before reopening
// it.
constexpr int kInput = 10;
constexpr int kListing = 20;

// Returns the golden listing text for a section name. An empty name stands for an empty listing
// and skips the file lookup.
std::string expected(const std::string& section) {
    if (section.empty()) return "";
    // Read once per process; at() throws for a section name missing from the file, which fails the
    // test.
    static const auto sections = read_sections(std::string(SUITE_TEST_DATA) + "/modeldata/bas/options_listing.txt");
    return sections.at(section);
}

class Options : public library_testing::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        reopen_listing();
    }

    // Closing first lets a case start with an empty listing even when the fixture already opened
    // one.
    void reopen_listing() {
        rt::close(kListing);
        ASSERT_EQ(library_testing::open_listing(kListing), 0);
    }
    // Writes the control text to control.txt and opens it as an existing file for reading on
    // kInput, replacing any file left open by an earlier call.
    void open_input(const std::string& control) {
        rt::close(kInput);
        write_file("control.txt", control);
        rt::OpenSpec spec;
        spec.file = "control.txt";
        spec.status = rt::OpenStatus::Old;
        spec.action = rt::Action::Read;
        ASSERT_EQ(rt::open(kInput, spec), 0);
    }
    std::string listing() { return library_testing::listing_text(kListing); }

    rt::testing::WorkDir dir;
};

struct OptionsRow {
    std::string name;
    std::string control;
    int level_before;
    int level_after;
    std::string difile;
    std::string section;  // expected listing; "" for an empty one
    std::string next;     // the next line of the control file after the call
};

const OptionsRow kOptionsBlocks[] = {
    {"another block next", "# c\nBEGIN OTHER\n  X=1\nEND OTHER\n", 3, 3, "", "no_options", "BEGIN OTHER"},
    {"empty file", "", 3, 3, "", "no_options", ""},
    {"empty block", "BEGIN OPTIONS\nEND OPTIONS\nBEGIN NEXT\n", 3, 3, "", "empty_block", "BEGIN NEXT"},
    {"level 9 with echo",
     "# options\nBEGIN Options KEYWORDS\n  verbose = 9\n  DERIVATIVES_INTERFACE='my di.txt'\nEND OPTIONS\n"
     "BEGIN NEXT\n",
     3, 5, "my di.txt", "verbose_9", "BEGIN NEXT"},
    {"level -2", "BEGIN OPTIONS\nVERBOSE=-2\nEND OPTIONS\n", 3, 0, "", "", ""},
    {"level 4", "begin options\n  VERBOSE=4\nend options\n", 3, 4, "", "verbose_4", ""},
    {"level 1, any case", "BEGIN OPTIONS\n  Verbose=1\nEND OPTIONS\n", 3, 1, "", "verbose_1", ""},
    {"interface file only", "BEGIN OPTIONS\n  DERIVATIVES_INTERFACE=di.txt\nEND OPTIONS\n", 3, 3, "di.txt", "di_only",
     ""},
    {"level set before is kept", "BEGIN OPTIONS\n  DERIVATIVES_INTERFACE=di.txt\nEND OPTIONS\n", 1, 1, "di.txt",
     "kept_level", ""},
};

class OptionsBlocks : public Options, public ::testing::WithParamInterface<OptionsRow> {};

TEST_P(OptionsBlocks, SetsTheLevelAndTheDerivativesInterfaceFile) {
    const OptionsRow& c = GetParam();
    SCOPED_TRACE(c.name);
    reopen_listing();
    open_input(c.control);
    // Set before the call, so rows without a VERBOSE keyword show the level is kept, as in "level
    // set before is kept" with 1 in and 1 out.
    VERBOSE = c.level_before;

    BAS_INI_GETOPTIONS(kInput, kListing);

    EXPECT_EQ(VERBOSE, c.level_after);
    EXPECT_EQ(BAS_DIFILE.trimmed(), c.difile);
    // The file name keeps its full fixed length whatever was read; only the trimmed text is
    // compared.
    EXPECT_EQ(BAS_DIFILE.size(), BAS_DIFILE_LENGTH);
    EXPECT_EQ(listing(), expected(c.section));
    // The line read after the call shows the reader stopped just past END OPTIONS, or left a
    // non-OPTIONS block unread, as in the first row.
    EXPECT_EQ(UTL_NEXTLINE(kInput).trimmed(), c.next);
    EXPECT_EQ(screen, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, OptionsBlocks, ::testing::ValuesIn(kOptionsBlocks),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

TEST_F(Options, SecondCallReadsOnAndBlanksTheInterfaceFileFirst) {
    open_input(
        "BEGIN OPTIONS\n  DERIVATIVES_INTERFACE=di.txt\nEND OPTIONS\n"
        "BEGIN OPTIONS\n  VERBOSE=2\nEND OPTIONS\n");
    BAS_INI_GETOPTIONS(kInput, kListing);
    EXPECT_EQ(BAS_DIFILE.trimmed(), "di.txt");
    // After the first call the keyword list holds the single DERIVATIVES_INTERFACE entry.
    EXPECT_EQ(dump(BAS_OPTIONS_HEAD), "[] DERIVATIVES_INTERFACE=di.txt\n");

    BAS_INI_GETOPTIONS(kInput, kListing);
    // The second block has no interface keyword, so the name is blanked rather than kept from the
    // first call.
    EXPECT_TRUE(BAS_DIFILE.is_blank());
    EXPECT_EQ(VERBOSE, 2);
    EXPECT_EQ(dump(BAS_OPTIONS_HEAD), "[] VERBOSE=2\n");
    // Head and tail being the same node shows the second call replaced the list instead of
    // appending to it.
    EXPECT_EQ(BAS_OPTIONS_TAIL.get(), BAS_OPTIONS_HEAD.get());
    EXPECT_EQ(listing(), expected("second_call"));
}

TEST_F(Options, LevelThatIsNotAnIntegerStopsTheRun) {
    open_input("BEGIN OPTIONS\n  VERBOSE=high\nEND OPTIONS\n");
    // stop_status runs the call and returns its exit status; the level stays as it was before the
    // failed read.
    EXPECT_EQ(stop_status([&] { BAS_INI_GETOPTIONS(kInput, kListing); }), rt::EXIT_ERROR);
    EXPECT_EQ(VERBOSE, 3);
    EXPECT_NE(listing().find("\"VERBOSE\" the value \"high\""), std::string::npos);
}

}  // namespace options_test
