// The reset of the whole library: every module's reset function is called by it, and what a
// test leaves in the modules is gone after it.
#include "support/module_resets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "runtime/io.h"
#include "support/library_test.h"
#include "support/work_dir.h"
#include "utilities/file_counts_internal.h"

namespace module_resets_test {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so line ends stay as they are in the file; a file that
// cannot be opened reads as an empty string.
std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The reset functions declared in the headers under `dir`.
std::set<std::string> declared_resets(const fs::path& dir) {
    // Matches only a declaration with an empty parameter list ending in a semicolon, so an inline
    // reset defined with a body, or a reset that takes parameters, is not collected; group 1 holds
    // the name.
    static const std::regex declaration(R"(\bvoid\s+(reset_\w+)\s*\(\s*\)\s*;)");
    std::set<std::string> names;
    // Walks every subdirectory; a directory that does not exist makes the iterator throw, failing
    // the test.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.path().extension() != ".h") continue;
        const std::string text = text_of(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), declaration), end; it != end; ++it)
            names.insert((*it)[1]);
    }
    return names;
}

TEST(ModuleResets, CallEveryResetOfTheLibraryAndThePrograms) {
    const fs::path root = SUITE_SOURCE_DIR;
    std::set<std::string> resets = declared_resets(root / "lib");
    const std::set<std::string> of_programs = declared_resets(root / "programs");
    resets.insert(of_programs.begin(), of_programs.end());
    // Without this, a wrong SUITE_SOURCE_DIR or a pattern that finds nothing would let the loop
    // below pass with nothing checked.
    ASSERT_FALSE(resets.empty());
    // The check is on the header's text, not on what runs: a name counts as called wherever
    // "name();" appears in module_resets.h, including inside a layer block this target does not
    // compile.
    const std::string support = text_of(root / "tests" / "support" / "module_resets.h");
    for (const std::string& name : resets)
        EXPECT_TRUE(std::regex_search(support, std::regex("\\b" + name + "\\(\\);")))
            << name << " is not called by reset_all_modules";
}

TEST(ModuleResets, TheTopResetIsTheLibrarys) {
    // This test links the whole library, so the top reset reaches its highest layer.
    BAS_DIFILE = "di.txt";
    // BAS_DIFILE belongs to the modeldata layer, so it comes back blank only if reset_all_modules
    // reaches that layer's reset, which it does only where the higher layers' headers were found.
    library_testing::reset_all_modules();
    EXPECT_TRUE(BAS_DIFILE.is_blank());
}

// Leaves a value in every layer's modules, from an open unit to the clock, then checks that one
// call to reset_library_modules undoes each of them; WorkDir keeps open.txt in a scratch
// directory.
TEST(ModuleResets, LeaveEveryModuleAsAtTheStartOfARun) {
    rt::testing::WorkDir dir;
    rt::OpenSpec spec;
    spec.file = "open.txt";
    spec.status = rt::OpenStatus::Replace;
    ASSERT_EQ(rt::open(21, spec), 0);
    std::string screen;
    rt::set_screen_capture(&screen);
    rt::set_arguments({"torvale", "fn"});
    // A clock fixed at 1901 makes the later check of a year past 2000 show that the real clock is
    // back.
    rt::set_clock([] {
        rt::DateTime t;
        t.year = 1901;
        return t;
    });
    MSGBUFFER = "left over";
    // Set to 0 so that it differs from the value 3 that the reset must restore.
    VERBOSE = 0;
    LINEBUF = "BEGIN OPTIONS";
    DXREGISTRY.NDX = 1;
    DXREGISTRY.DXUNIT[0] = 40;
    DXREGISTRY.DXEXT[0] = "_dm";
    BAS_DIFILE = "di.txt";
    BAS_OPTIONS_HEAD = std::make_shared<KEYLIST>();
    BAS_OPTIONS_TAIL = BAS_OPTIONS_HEAD;
    int ifail = 0;
    EQN_INI(ifail, 2);
    EQN_INI_INSTALL(ifail, 1, "e", "a+1");
    // The check after the reset that 1 << 40 with 8 fits shows that this limit is gone.
    set_file_array_limit(8);

    library_testing::reset_library_modules();

    EXPECT_FALSE(rt::unit_is_open(21));
    // A write after the reset must leave the captured string empty, showing the capture was
    // detached.
    rt::write(rt::SCREEN, "(A)", "to the terminal");
    EXPECT_EQ(screen, "");
    EXPECT_EQ(rt::argument_count(), 0);
    EXPECT_EQ(rt::get_argument(0), "");
    EXPECT_GT(rt::now().year, 2000);
    EXPECT_TRUE(MSGBUFFER.is_blank());
    EXPECT_EQ(VERBOSE, 3);
    EXPECT_TRUE(LINEBUF.is_blank());
    EXPECT_EQ(DXREGISTRY.NDX, 0);
    EXPECT_EQ(DXREGISTRY.DXUNIT[0], 0);
    EXPECT_TRUE(DXREGISTRY.DXEXT[0].is_blank());
    EXPECT_TRUE(BAS_DIFILE.is_blank());
    EXPECT_EQ(BAS_OPTIONS_HEAD, nullptr);
    EXPECT_EQ(BAS_OPTIONS_TAIL, nullptr);
    EXPECT_EQ(EQUATIONS.NEQ, 0);
    EXPECT_EQ(EQUATIONS.EQN_ITEMTABLE.NITEM, 0);
    EXPECT_TRUE(file_array_fits(std::uint64_t{1} << 40, 8));
}

// The base fixture starts each test from the reset modules and captures the screen.
class Fixture : public library_testing::LibraryTest {};

TEST_F(Fixture, StartsFromResetModulesAndCapturesTheScreen) {
    EXPECT_EQ(VERBOSE, 3);
    EXPECT_EQ(DXREGISTRY.NDX, 0);
    rt::write(rt::SCREEN, "(A)", "captured");
    EXPECT_EQ(screen, "captured\n");
    // GoogleTest runs a suite's tests in the order declared unless shuffled, so the next test sees
    // whether TearDown and SetUp put VERBOSE back to 3.
    VERBOSE = 5;  // left for the next test to find reset
}

TEST_F(Fixture, FindsWhatThePreviousTestLeftReset) { EXPECT_EQ(VERBOSE, 3); }

}  // namespace module_resets_test
