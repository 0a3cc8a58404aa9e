#include "utilities/column_blocks.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/units.h"
#include "support/work_dir.h"

namespace column_blocks_test {

using rt::testing::write_file;

constexpr int kUnit = 31;

// ---- the walk over the blocks ----

struct WalkCase {
    const char* name;
    std::size_t ncol, width, nrow;
    std::string visits;  // "h<first>+<count>" for a header, "r<i>" for a row
};

class ColumnBlockWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(ColumnBlockWalk, VisitsEachBlockHeaderThenItsRows) {
    const WalkCase& c = GetParam();
    std::string visits;
    std::vector<std::tuple<std::size_t, std::size_t>> row_blocks;
    for_each_column_block(
        c.ncol, c.width, c.nrow,
        [&](std::size_t first, std::size_t count) {
            visits += " h" + std::to_string(first) + "+" + std::to_string(count);
        },
        [&](std::size_t i, std::size_t first, std::size_t count) {
            visits += " r" + std::to_string(i);
            row_blocks.emplace_back(first, count);
        });
    EXPECT_EQ(visits, c.visits);
    // Each row is given the block of the header before it.
    std::size_t k = 0;
    for (std::size_t first = 0; first < c.ncol; first += c.width)
        for (std::size_t i = 0; i < c.nrow; ++i, ++k) {
            ASSERT_LT(k, row_blocks.size());
            EXPECT_EQ(std::get<0>(row_blocks[k]), first);
            EXPECT_EQ(std::get<1>(row_blocks[k]), std::min(c.width, c.ncol - first));
        }
    EXPECT_EQ(k, row_blocks.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, ColumnBlockWalk,
                         testing::Values(WalkCase{"NoColumns", 0, 3, 2, ""},
                                         WalkCase{"OneBlockExactly", 3, 3, 2, " h0+3 r0 r1"},
                                         WalkCase{"OneNarrowBlock", 2, 5, 1, " h0+2 r0"},
                                         WalkCase{"LastBlockShort", 7, 3, 1, " h0+3 r0 h3+3 r0 h6+1 r0"},
                                         WalkCase{"BlocksOfOne", 3, 1, 2, " h0+1 r0 r1 h1+1 r0 r1 h2+1 r0 r1"},
                                         WalkCase{"HeadersWithoutRows", 4, 2, 0, " h0+2 h2+2"}),
                         [](const testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

// ---- the quotes of the first header ----

struct QuotesCase {
    const char* name;
    std::string file;
    std::size_t limit;
    int status;  // 0 or IOSTAT_END
    int quotes;  // -1: left as it was
    std::string record;
};

class HeaderQuotes : public testing::TestWithParam<QuotesCase> {
protected:
    rt::testing::WorkDir dir;
};

TEST_P(HeaderQuotes, CountsTheQuotesOfTheNextRecord) {
    const QuotesCase& c = GetParam();
    write_file("table.txt", c.file);
    rt::OpenSpec spec;
    spec.file = "table.txt";
    spec.status = rt::OpenStatus::Old;
    spec.action = rt::Action::Read;
    ASSERT_EQ(rt::open(kUnit, spec), 0);
    std::string record;
    int quotes = -1;
    EXPECT_EQ(read_header_quotes(kUnit, record, quotes, c.limit), c.status);
    EXPECT_EQ(quotes, c.quotes);
    if (c.status == 0) {
        EXPECT_EQ(record, c.record);
    }
    rt::close(kUnit);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderQuotes,
    testing::Values(QuotesCase{"TitleAndTwoNames", "\"ROW\" \"PLOT\" \"a\" \"b\"\n1 2 3 4\n", std::string::npos, 0, 8,
                               "\"ROW\" \"PLOT\" \"a\" \"b\""},
                    QuotesCase{"OnlyTheFirstRecordCounts", "\"a\"\n\"b\" \"c\"\n", std::string::npos, 0, 2, "\"a\""},
                    QuotesCase{"OddCountIsGivenAsItIs", "\"a\" \"b\n", std::string::npos, 0, 3, "\"a\" \"b"},
                    QuotesCase{"NoQuotes", "1 2 3\n", std::string::npos, 0, 0, "1 2 3"},
                    QuotesCase{"QuotesBeyondTheLimitAreNotCounted", "\"a\" \"b\" \"c\"\n", 7, 0, 4,
                               "\"a\" \"b\" \"c\""},
                    QuotesCase{"LimitLongerThanTheRecord", "\"a\"\n", 100, 0, 2, "\"a\""},
                    QuotesCase{"EmptyFileIsItsEnd", "", std::string::npos, rt::IOSTAT_END, -1, ""}),
    [](const testing::TestParamInfo<QuotesCase>& info) { return std::string(info.param.name); });

}  // namespace column_blocks_test
