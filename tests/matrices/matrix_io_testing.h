// Shared pieces of the matrix-file tests: a fixture that runs each test in a fresh working
// directory with a clean unit table, message state, line buffer and registry, captures the
// screen and keeps a listing file; helpers to write and open input files; the fixtures.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "matrices/cdmatrix.h"
#include "matrices/dx_registry.h"
#include "runtime/fixed_text.h"
#include "runtime/io.h"
#include "runtime/stop.h"
#include "runtime/units.h"
#include "support/library_test.h"
#include "support/work_dir.h"
#include "utilities/messages.h"
#include "utilities/readblock.h"

namespace matrix_io_testing {

using library_testing::read_file;
using rt::testing::write_file;

inline constexpr int kInput = 10;
inline constexpr int kListing = 20;

class MatrixIoTest : public library_testing::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(library_testing::open_listing(kListing), 0);
    }

    // What has been written to the listing so far.
    std::string listing() { return library_testing::listing_text(kListing); }

    // Writes `content` to `name` and opens it for reading on `unit`.
    void open_input(const std::string& content, int unit = kInput, const std::string& name = "input.txt") {
        rt::close(unit);
        write_file(name, content);
        rt::OpenSpec spec;
        spec.file = name;
        spec.status = rt::OpenStatus::Old;
        spec.action = rt::Action::Read;
        ASSERT_EQ(rt::open(unit, spec), 0);
    }

    // The next record of `unit` (the position a reader left).
    static std::string next_record(int unit) {
        std::string record;
        EXPECT_EQ(rt::read_record(unit, record), 0);
        return record;
    }

    template <class F>
    int stop_status(F&& f) {
        return library_testing::stop_status(std::forward<F>(f));
    }

    rt::testing::WorkDir dir;
};

// The sections of a fixture file under tests/data/matrices.
inline const std::map<std::string, std::string>& fixture(const std::string& file) {
    static std::map<std::string, std::map<std::string, std::string>> cache;
    auto it = cache.find(file);
    if (it == cache.end())
        it = cache.emplace(file, library_testing::read_sections(std::string(SUITE_TEST_DATA) + "/matrices/" + file))
                 .first;
    return it->second;
}

inline std::vector<rt::FixedText> texts(std::size_t length, const std::vector<std::string>& values) {
    std::vector<rt::FixedText> out;
    for (const auto& v : values) out.emplace_back(length, v);
    return out;
}

// The stored entries of a record, for exact comparisons.
struct Stored {
    std::string name;
    int nnz, nr, nc;
    std::vector<std::int64_t> ipos;
    std::vector<double> dval;
    std::vector<int> icol;
    bool operator==(const Stored&) const = default;
};

inline Stored stored(const CDMATRIX& a) {
    return {std::string(a.NAME.view()),
            a.NNZ,
            a.NR,
            a.NC,
            {a.IPOS.begin(), a.IPOS.begin() + a.NNZ},
            {a.DVAL.begin(), a.DVAL.begin() + a.NNZ},
            {a.ICOL.begin(), a.ICOL.begin() + std::max(a.NC, 0)}};
}

inline void PrintTo(const Stored& s, std::ostream* os) {
    *os << "\"" << s.name << "\" NNZ " << s.nnz << " NR " << s.nr << " NC " << s.nc << " IPOS";
    for (auto p : s.ipos) *os << " " << p;
    *os << " DVAL";
    for (auto v : s.dval) *os << " " << v;
    *os << " ICOL";
    for (auto c : s.icol) *os << " " << c;
}

}  // namespace matrix_io_testing
