// The data-exchange files of the bundled example (examples/example.*) are the output of
// fit_case::write_files for fit_case::example_spec(). This test makes them again and compares
// them byte for byte; with SUITE_REFRESH_EXAMPLES=1 in the environment it writes them into
// the examples directory instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fit_case.h"
#include "support/work_dir.h"

namespace example_files_test {

TEST(ExampleFiles, MatchTheirGenerator) {
    const std::filesystem::path examples = SUITE_EXAMPLES_DIR;
    const char* refresh = std::getenv("SUITE_REFRESH_EXAMPLES");
    const bool refreshing = refresh != nullptr && std::string(refresh) == "1";

    rt::testing::WorkDir dir;
    const fit_case::Spec spec = fit_case::example_spec();
    fit_case::write_files(fit_case::make_fit(spec), spec, "example");
    const std::vector<std::string> made = dir.entries();
    ASSERT_EQ(made.size(), 15u);
    if (refreshing) std::filesystem::create_directories(examples);
    for (const std::string& name : made) {
        const std::filesystem::path bundled = examples / name;
        if (refreshing) {
            std::filesystem::copy_file(dir.path() / name, bundled, std::filesystem::copy_options::overwrite_existing);
            continue;
        }
        ASSERT_TRUE(std::filesystem::exists(bundled)) << bundled << " is missing";
        EXPECT_TRUE(rt::testing::read_file((dir.path() / name).string()) == rt::testing::read_file(bundled.string()))
            << bundled << " differs from what fit_case::write_files makes now. When the change is intended, "
            << "run this test with SUITE_REFRESH_EXAMPLES=1 in the environment (it then writes the files into "
            << examples << ") and review the difference before committing it.";
    }
    // No data-exchange file of the example is left over from an older generator.
    for (const auto& entry : std::filesystem::directory_iterator(examples)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("example._", 0) == 0) {
            EXPECT_TRUE(std::find(made.begin(), made.end(), name) != made.end())
                << entry.path() << " is not made by fit_case::write_files any more";
        }
    }
}

}  // namespace example_files_test
