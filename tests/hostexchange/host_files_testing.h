// Shared pieces of the tests of the host-code writers: the golden sections of their files,
// fixed-length texts, and a fixture that runs each test in a fresh directory with a listing.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/fixed_text.h"
#include "support/library_test.h"
#include "support/work_dir.h"

namespace host_files_testing {

inline constexpr int kListing = 20;

inline std::string golden(const std::string& name) {
    static const auto sections =
        library_testing::read_sections(std::string(SUITE_TEST_DATA) + "/hostexchange/host_files.txt");
    return sections.at(name);
}

inline std::vector<rt::FixedText> texts(std::size_t length, const std::vector<std::string>& values) {
    std::vector<rt::FixedText> out;
    for (const std::string& v : values) out.emplace_back(length, v);
    return out;
}

// Every module reset, the screen captured, a fresh directory and listing.txt on kListing.
class HostFilesTest : public library_testing::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(library_testing::open_listing(kListing), 0);
    }
    std::string listing() { return library_testing::listing_text(kListing); }

    rt::testing::WorkDir dir;
};

}  // namespace host_files_testing
