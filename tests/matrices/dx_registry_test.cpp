/*
 * Tests the DX registry, which ties a short file extension to an open unit. UTL_DX_OPEN lowercases
 * the extension and stores it in DXREGISTRY: NDX counts the entries and DXEXT holds them. It opens
 * the file root.ext and returns the unit, or a negative code. UTL_DX_GETUNIT, UTL_DX_CLOSE and
 * their _INDEX forms find an entry by extension or by 1-based slot, and UTL_DX_RECL reads the
 * record-length table. Each test works in its own empty directory and expects the registry to
 * start empty. Messages are read from `screen`, and stops are caught through stop_status, whose
 * exit status the tests check.
 */
#include "matrices/dx_registry.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "runtime/io.h"
#include "runtime/stop.h"
#include "runtime/units.h"
#include "support/library_test.h"
#include "support/row_names.h"
#include "utilities/messages.h"
#include "utilities/run_services.h"

namespace fs = std::filesystem;

namespace dx_registry_test {

using library_testing::row_name;

// Each test gets a fresh directory, and the root "dir/fn" makes every file name fn.<extension>
// inside it.
class DxRegistryTest : public library_testing::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // The process id in the directory name keeps parallel runs apart, and remove_all clears
        // anything left by an earlier run that had the same id.
        dir = fs::temp_directory_path() / ("dx_registry_test_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        root = (dir / "fn").string();
    }
    void TearDown() override {
        LibraryTest::TearDown();
        fs::remove_all(dir);
    }

    // The file is written in binary so the content reaches disk byte for byte; an empty file is
    // enough for an "old" open to find it.
    void create_file(const std::string& name, const std::string& content = "") {
        std::ofstream(dir / name, std::ios::binary) << content;
    }

    fs::path dir;
    std::string root;
};

std::map<std::string, std::string> read_sections(const fs::path& path) {
    return library_testing::read_sections(path.string());
}

// The warnings file is parsed once, on first use, and its sections are looked up by key ("close",
// "getunit").
const std::map<std::string, std::string>& warnings() {
    static const auto sections = read_sections(fs::path(SUITE_TEST_DATA) / "matrices/dx_warnings.txt");
    return sections;
}

// Extension and status are both matched without regard to case: a second open of "_mv" reuses slot
// 1 and reopens the same file.
TEST_F(DxRegistryTest, CaseVariantsOfAnExtensionShareOneSlot) {
    const int first = UTL_DX_OPEN(root, "_MV", "replace");
    EXPECT_GE(first, 10);
    EXPECT_EQ(DXREGISTRY.NDX, 1);
    EXPECT_EQ(DXREGISTRY.DXEXT[0], "_mv");
    // DXEXT entries are fixed 13-character texts: the entry equals "_mv" yet has size 13, so the
    // comparison ignores the padding.
    EXPECT_EQ(DXREGISTRY.DXEXT[0].size(), 13u);
    EXPECT_EQ(rt::unit_file_name(first), (dir / "fn._mv").string());

    const int second = UTL_DX_OPEN(root, "_mv", "REPLACE");
    EXPECT_GE(second, 10);
    EXPECT_EQ(DXREGISTRY.NDX, 1);
    EXPECT_EQ(rt::unit_file_name(second), (dir / "fn._mv").string());
    EXPECT_EQ(UTL_DX_GETUNIT("_Mv"), second);
    // Slots are counted from 1, so index 1 is the first extension registered.
    EXPECT_EQ(UTL_DX_GETUNIT_INDEX(1), second);
    EXPECT_EQ(screen, "");
}

TEST_F(DxRegistryTest, BlankExtensionRegistersNothing) {
    // Blank and empty extensions return -1 before anything is registered, and unit 10, the lowest
    // unit handed out, stays closed.
    EXPECT_EQ(UTL_DX_OPEN(root, "   ", "replace"), -1);
    EXPECT_EQ(UTL_DX_OPEN(root, ""), -1);
    EXPECT_EQ(DXREGISTRY.NDX, 0);
    EXPECT_FALSE(rt::unit_is_open(10));
}

// Each failed open returns -2, yet the extension still takes a slot (NDX reaches 3) with unit 0,
// and no message is printed.
TEST_F(DxRegistryTest, FailedOpenLeavesTheExtensionRegisteredAndClosed) {
    create_file("fn._os");
    struct Case {
        const char* ext;
        const char* status;
    };
    const Case cases[] = {
        {"_ws", "OLD"},      // missing file
        {"_os", "new"},      // existing file
        {"_ww", "Scratch"},  // a scratch file takes no name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        EXPECT_EQ(UTL_DX_OPEN(root, c.ext, c.status), -2);
        EXPECT_EQ(UTL_DX_GETUNIT(c.ext), 0);
    }
    EXPECT_EQ(DXREGISTRY.NDX, 3);
    EXPECT_EQ(screen, "");
}

// status and recl may be absent, as in a call that omits them; expected is the longest record a
// write must accept.
struct RecordLengthRow {
    const char* ext;
    std::optional<std::string_view> status;
    std::optional<int> recl;
    std::size_t expected;
};

// Rows show the rules: an "old" open of an extension in the table gets 300000, an extension
// outside the table (-1) gets 2000 whatever the status, an explicit recl wins, and "unknown" gives
// the table value as "replace" does.
const RecordLengthRow kDxRecordLengths[] = {
    {"_su", "old", std::nullopt, 300000},       {"_su", "REPLACE", std::nullopt, 13052},
    {"_MC", std::nullopt, std::nullopt, 13011}, {"_mvp", "Old", std::nullopt, 300000},
    {"_eig", "replace", std::nullopt, 13110},   {"_supri", "unknown", std::nullopt, 13052},
    {"_su_presvd", "old", std::nullopt, 2000},  {"_ws", "OLD", std::nullopt, 2000},
    {"_wt", std::nullopt, std::nullopt, 2000},  {"_mv", "old", 50, 50},
    {"_ws", "replace", 70000, 70000},
};

class DxRecordLengths : public DxRegistryTest, public ::testing::WithParamInterface<RecordLengthRow> {};

TEST_P(DxRecordLengths, RecordLengthComesFromTheExtensionAndStatus) {
    const RecordLengthRow& c = GetParam();
    SCOPED_TRACE(std::string(c.ext) + " " + std::string(c.status.value_or("-")));
    // The file is created under the lowercased name the registry builds, so that "old" opens find
    // it.
    create_file(std::string("fn.") + rt::to_lower(c.ext));
    const int unit = UTL_DX_OPEN(root, c.ext, c.status, c.recl);
    ASSERT_GE(unit, 10);
    // Exactly `expected` characters must fit and one more must fail, which pins the record length
    // to that value.
    EXPECT_EQ(rt::try_write(unit, "(A)", std::string(c.expected, 'x')), 0);
    EXPECT_EQ(rt::try_write(unit, "(A)", std::string(c.expected + 1, 'x')), rt::IOERR_RECORD_TOO_LONG);
    // The file is deleted through the registry so the next row starts without it.
    UTL_DX_CLOSE(c.ext, "delete");
}

// Extensions repeat across rows, so the row index goes into each test name to keep names unique.
INSTANTIATE_TEST_SUITE_P(Cases, DxRecordLengths, ::testing::ValuesIn(kDxRecordLengths),
                         [](const auto& info) { return row_name(info.index, info.param.ext); });

struct ReclRow {
    const char* ext;
    int recl;
};

// A blank extension gives 0 and one outside the table gives -1; the lookup ignores case ("_MV",
// "_SUPRIP").
const ReclRow kDxRecls[] = {
    {"", 0},         {"   ", 0},         {"_mc", 13011}, {"_MV", 13011},     {"_mvp", 13011},
    {"_s1", 13052},  {"_sd", 13052},     {"_su", 13052}, {"_supri", 13052},  {"_SUPRIP", 13052},
    {"_eig", 13110}, {"_mv_presvd", -1}, {"_ws", -1},    {"_su_presvd", -1}, {"_wt", -1},
};

class DxRecls : public DxRegistryTest, public ::testing::WithParamInterface<ReclRow> {};

TEST_P(DxRecls, ReclGivesTheTableAlone) {
    const ReclRow& c = GetParam();
    SCOPED_TRACE(c.ext);
    EXPECT_EQ(UTL_DX_RECL(c.ext), c.recl);
}

INSTANTIATE_TEST_SUITE_P(Cases, DxRecls, ::testing::ValuesIn(kDxRecls),
                         [](const auto& info) { return row_name(info.index, info.param.ext); });

// Checks that a fresh fixture has an empty registry, which the NDX counts in the other tests take
// for granted.
TEST_F(DxRegistryTest, ReclGivesTheTableAlone) { EXPECT_EQ(DXREGISTRY.NDX, 0); }

// The second open of the same extension must first close the writer's unit, so the record is on
// disk when the file is reopened "old".
TEST_F(DxRegistryTest, OpeningAgainClosesTheFileItHolds) {
    const int writer = UTL_DX_OPEN(root, "_ws", "replace");
    ASSERT_GE(writer, 10);
    rt::write(writer, "(A)", "first record");
    // The same file again: refused if it were still connected to the first unit.
    const int reader = UTL_DX_OPEN(root, "_WS", "old");
    ASSERT_GE(reader, 10);
    EXPECT_EQ(DXREGISTRY.NDX, 1);
    std::string record(12, ' ');
    EXPECT_EQ(rt::try_read(reader, "(A)", record), 0);
    EXPECT_EQ(record, "first record");
}

// Only "delete", in any case and with trailing blanks, removes the file; "REMOVE", "keep" or no
// status keep it, and the entry then reports unit 0.
TEST_F(DxRegistryTest, CloseKeepsOrDeletesTheFile) {
    struct Case {
        std::optional<std::string_view> status;
        bool kept;
    };
    const Case cases[] = {
        {"Delete", false}, {"DELETE ", false}, {"REMOVE", true}, {std::nullopt, true}, {"keep", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.status.value_or("absent")));
        const int unit = UTL_DX_OPEN(root, "_r", "replace");
        ASSERT_GE(unit, 10);
        UTL_DX_CLOSE("_R", c.status);
        EXPECT_FALSE(rt::unit_is_open(unit));
        EXPECT_EQ(fs::exists(dir / "fn._r"), c.kept);
        EXPECT_EQ(UTL_DX_GETUNIT("_r"), 0);
        // The file is removed after each case so the next "replace" open starts without it.
        fs::remove(dir / "fn._r");
    }
    EXPECT_EQ(screen, "");
}

// A close of an extension never registered only prints a warning and leaves the other unit open.
TEST_F(DxRegistryTest, UnregisteredExtensionsGetAWarning) {
    const int unit = UTL_DX_OPEN(root, "_nm", "replace");
    ASSERT_GE(unit, 10);

    UTL_DX_CLOSE("_Nope");
    EXPECT_EQ(screen, warnings().at("close"));
    EXPECT_TRUE(rt::unit_is_open(unit));

    screen.clear();
    // A lookup of an unregistered extension, trailing blanks included, returns -1 with a warning
    // and registers nothing.
    EXPECT_EQ(UTL_DX_GETUNIT("_xx  "), -1);
    EXPECT_EQ(screen, warnings().at("getunit"));
    EXPECT_EQ(DXREGISTRY.NDX, 1);
}

// The file name is the root trimmed on both sides, a point and the lowercased extension; a root
// that already holds a point keeps it.
TEST_F(DxRegistryTest, FileNameIsTrimmedRootPointExtension) {
    struct Case {
        std::string root;
        const char* ext;
        const char* file;
    };
    const Case cases[] = {
        {"   " + root + "   ", "_ws", "fn._ws"},
        {root + "._init", "_mv", "fn._init._mv"},
        {root, "_Sc_Svd", "fn._sc_svd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const int unit = UTL_DX_OPEN(c.root, c.ext, "replace");
        ASSERT_GE(unit, 10);
        EXPECT_EQ(rt::unit_file_name(unit), (dir / c.file).string());
        EXPECT_TRUE(fs::exists(dir / c.file));
    }
}

// Writes to "_ws" stop at 2000 characters, as the record-length table shows, yet a 2500-character
// record is read whole.
TEST_F(DxRegistryTest, LongRecordsAreReadWhole) {
    const std::string line(2500, 'r');
    create_file("fn._ws", line + "\n");
    const int unit = UTL_DX_OPEN(root, "_ws", "old");
    ASSERT_GE(unit, 10);
    std::string record(2500, ' ');
    EXPECT_EQ(rt::try_read(unit, "(A)", record), 0);
    EXPECT_EQ(rt::len_trim(record), line.size()) << "the record was cut on reading";
    EXPECT_EQ(record.find_first_not_of('r'), std::string::npos);
}

// Slot 0 and slots past NDX are refused: the opens and lookups return -1, the closes do nothing,
// and the one registered unit stays open.
TEST_F(DxRegistryTest, SlotsOutsideTheRegistry) {
    const int unit = UTL_DX_OPEN(root, "_ws", "replace");
    ASSERT_GE(unit, 10);
    EXPECT_EQ(UTL_DX_OPEN_INDEX(root, 0, 2000), -1);
    EXPECT_EQ(UTL_DX_OPEN_INDEX(root, 2, 2000, "replace"), -1);
    EXPECT_EQ(UTL_DX_GETUNIT_INDEX(0), -1);
    EXPECT_EQ(UTL_DX_GETUNIT_INDEX(2), -1);
    UTL_DX_CLOSE_INDEX(0);
    UTL_DX_CLOSE_INDEX(2, "delete");
    EXPECT_EQ(DXREGISTRY.NDX, 1);
    EXPECT_EQ(UTL_DX_GETUNIT_INDEX(1), unit);
    EXPECT_TRUE(rt::unit_is_open(unit));
}

// The case conversion checks the length, so a 14-character extension stops the program before it
// is registered.
TEST_F(DxRegistryTest, ExtensionLongerThanThirteenStops) {
    EXPECT_GE(UTL_DX_OPEN(root, "_abcdefghijkl", "replace"), 10);  // 13 characters
    EXPECT_EQ(stop_status([&] { UTL_DX_OPEN(root, "_abcdefghijklm", "replace"); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, "\n STRING-LENGTH ERROR IN UTL_CASE\n");
    EXPECT_EQ(DXREGISTRY.NDX, 1);
}

TEST_F(DxRegistryTest, FiveHundredAndFirstExtensionStops) {
    // Opens of missing files register the extensions without creating anything.
    for (int i = 1; i <= MAXDX; ++i) ASSERT_EQ(UTL_DX_OPEN(root, "_x" + std::to_string(i), "old"), -2);
    // Registering all MAXDX extensions fills DXEXT up to its last index; a repeat in another case
    // finds its slot and adds nothing.
    EXPECT_EQ(DXREGISTRY.NDX, MAXDX);
    EXPECT_EQ(DXREGISTRY.DXEXT[MAXDX - 1], "_x500");
    EXPECT_EQ(UTL_DX_OPEN(root, "_X1", "old"), -2);  // registered already
    EXPECT_EQ(screen, "");

    // One extension past the limit stops the program and leaves NDX at MAXDX.
    EXPECT_EQ(stop_status([&] { UTL_DX_OPEN(root, "_y", "old"); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, " Error: Number of DX files exceeds MAXDX.  Increase MAXDX\n");
    EXPECT_EQ(DXREGISTRY.NDX, MAXDX);
}

// Every unit from 10 to 1000 is held by a scratch file, so the search for a free unit fails and
// stops the program.
TEST_F(DxRegistryTest, NoFreeUnitStops) {
    rt::OpenSpec scratch;
    scratch.status = rt::OpenStatus::Scratch;
    for (int unit = 10; unit <= 1000; ++unit) ASSERT_EQ(rt::open(unit, scratch), 0) << unit;
    EXPECT_EQ(stop_status([&] { UTL_DX_OPEN(root, "_ws", "replace"); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, " *** No more unit numbers to open files ***\n");
    // The extension was registered before the unit search failed, so it stays with unit 0.
    EXPECT_EQ(DXREGISTRY.NDX, 1);
    EXPECT_EQ(UTL_DX_GETUNIT("_ws"), 0);
}

// ---- the 2012 edition ----

TEST_F(DxRegistryTest, TheEdition2012TakesExtensionsOfTenCharacters) {
    // In the 2012 edition extensions may have at most 10 characters, and 11 stop the program with
    // the same length error.
    library_edition = LibraryEdition::edition_2012;
    const int unit = UTL_DX_OPEN(root, "_SU_PRESVD", "replace");  // 10 characters
    EXPECT_GE(unit, 10);
    EXPECT_EQ(UTL_DX_GETUNIT("_su_presvd"), unit);
    // trimmed() strips the padding of the fixed-length entry.
    EXPECT_EQ(DXREGISTRY.DXEXT[0].trimmed(), "_su_presvd");
    EXPECT_TRUE(fs::exists(dir / "fn._su_presvd"));
    EXPECT_EQ(stop_status([&] { UTL_DX_OPEN(root, "_supri_pres", "replace"); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, "\n STRING-LENGTH ERROR IN UTL_CASE\n");
    EXPECT_EQ(DXREGISTRY.NDX, 1);
}

// Only "_eig" differs from the current table: 13052 instead of 13110, checked both by UTL_DX_RECL
// and by writing records.
TEST_F(DxRegistryTest, TheEdition2012GivesEigAShorterRecord) {
    library_edition = LibraryEdition::edition_2012;
    EXPECT_EQ(UTL_DX_RECL("_EIG"), 13052);
    EXPECT_EQ(UTL_DX_RECL("_mv"), 13011);  // the rest of the table as in the current edition
    const int unit = UTL_DX_OPEN(root, "_eig", "replace");
    ASSERT_GE(unit, 10);
    EXPECT_EQ(rt::try_write(unit, "(A)", std::string(13052, 'x')), 0);
    EXPECT_EQ(rt::try_write(unit, "(A)", std::string(13053, 'x')), rt::IOERR_RECORD_TOO_LONG);
    UTL_DX_CLOSE("_eig", "delete");
}

// A name that the root and extension make longer than a file name may be is an error naming
// it whole, never a cut to another file's name (fn._wtpri is not read as fn._wt).
TEST_F(DxRegistryTest, ANameLongerThanAFileNameMayBeStopsNamingIt) {
    // Memory files stand in for the disk here, so a name of FILE_NAME_LENGTH characters can be
    // used; `fits` plus "._wt" is exactly that long.
    rt::use_memory_files(true);
    const std::string fits(rt::FILE_NAME_LENGTH - std::string("._wt").size(), 'r');
    rt::set_memory_file(fits + "._wt", "held\n");
    EXPECT_GE(UTL_DX_OPEN(fits, "_wt", "OLD"), 10);  // 2000 characters: opened
    UTL_DX_CLOSE("_wt");

    // With ._wtpri the name has 2003 characters: cut to 2000 it would be the file above.
    EXPECT_EQ(stop_status([&] { UTL_DX_OPEN(fits, "_wtpri", "OLD"); }), rt::EXIT_ERROR);
    // The message gives the whole name and its length, so a name that is too long is never cut
    // short into another file's name.
    EXPECT_EQ(screen, "\n ERROR: The file name \"" + fits +
                          "._wtpri\" has 2003 characters, more than the 2000 a "
                          "file name may have (UTL_DX_OPEN_INDEX)\n");
    // The extension stays registered with unit 0 even though the stop came from the name check.
    EXPECT_EQ(UTL_DX_GETUNIT("_wtpri"), 0);
}

}  // namespace dx_registry_test
