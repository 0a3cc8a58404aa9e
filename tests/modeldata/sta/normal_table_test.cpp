/*
 * Tests the tabulated standard normal distribution: the columns STA_NORMAL_Z and STA_NORMAL_PHI,
 * and STA_EVA_PROB_NORM_DISTRB, which with flag 1 turns the value rnorm into a probability u and
 * with flag -1 turns u back into rnorm. Every expected result is a linear interpolation between
 * two table rows, so the rows show exactly how lookups must interpolate. The flags 0, 2 and -2
 * leave both arguments alone. Inputs that fall in no interval must end in the error stop, with a
 * message on the screen that the LibraryTest fixture captures.
 */
#include "modeldata/sta/normal_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support/library_test.h"
#include "support/row_names.h"

namespace normal_table_test {

using library_testing::row_name;

using NormalTable = library_testing::LibraryTest;

// Interpolation needs a single interval for each input, so both columns must rise strictly from
// the centre (0, 0.5) to the end (5.5, 1.0).
TEST_F(NormalTable, TableRunsFromTheCentreToItsEnd) {
    EXPECT_EQ(STA_NORMAL_Z.front(), 0.0);
    EXPECT_EQ(STA_NORMAL_PHI.front(), 0.5);
    EXPECT_EQ(STA_NORMAL_Z.back(), 5.5);
    EXPECT_EQ(STA_NORMAL_PHI.back(), 1.0);
    for (std::size_t k = 1; k < STA_NORMAL_TABLE_SIZE; ++k) {
        EXPECT_LT(STA_NORMAL_Z[k - 1], STA_NORMAL_Z[k]) << k;
        EXPECT_LT(STA_NORMAL_PHI[k - 1], STA_NORMAL_PHI[k]) << k;
    }
    // Rows that are not in the table are bridged by their neighbours.
    EXPECT_EQ(STA_NORMAL_Z[1], 0.15);
    // Fixed positions pin the row indices, so any edit that shifts rows of the table shows up
    // here.
    EXPECT_EQ(STA_NORMAL_Z[41], 2.20);
    EXPECT_EQ(STA_NORMAL_Z[65], 3.45);
}

// One lookup: the name that labels the trace and the test, the input and the expected output.
struct Lookup {
    const char* name;
    double in;
    double out;
};

// For 1.02 the interval from 1.00 (0.8413) to 1.05 (0.8531) gives 0.8413 + 0.4 * 0.0118 = 0.84602.
// Negative inputs mirror as 1 - phi(|z|), and inputs past the ends saturate at 1 or 0.
const Lookup kNormalProbabilities[] = {
    {"centre", 0.0, 0.5},
    {"node", 1.0, 0.8413},
    {"negative node", -1.0, 1.0 - 0.8413},
    {"between nodes", 1.02, 0.8413 + (1.02 - 1.0) / (1.05 - 1.0) * (0.8531 - 0.8413)},
    {"bridged first gap", 0.05, 0.5 + 0.05 / 0.15 * (0.5596 - 0.5)},
    {"bridged 2.15", 2.15, 0.9821 + (2.15 - 2.10) / (2.20 - 2.10) * (0.9861 - 0.9821)},
    {"last interval", 5.25, 0.99999971 + (5.25 - 5.0) / 0.5 * (1.0 - 0.99999971)},
    {"table end", 5.5, 1.0},
    {"beyond the end", 7.0, 1.0},
    {"beyond the negative end", -6.0, 0.0},
};

class NormalProbabilities : public NormalTable, public ::testing::WithParamInterface<Lookup> {};

TEST_P(NormalProbabilities, ProbabilityOfAValue) {
    const Lookup& c = GetParam();
    SCOPED_TRACE(c.name);
    double rnorm = c.in;
    // The -99 start makes a routine that never writes u fail the comparison.
    double u = -99.0;
    STA_EVA_PROB_NORM_DISTRB(rnorm, u, 1);
    // EXPECT_DOUBLE_EQ allows a few units in the last place, since the routine may round its
    // arithmetic differently from the formulas above.
    EXPECT_DOUBLE_EQ(u, c.out);
    // The input must come back unchanged.
    EXPECT_EQ(rnorm, c.in);
}

INSTANTIATE_TEST_SUITE_P(Cases, NormalProbabilities, ::testing::ValuesIn(kNormalProbabilities),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

// Inverse interpolation: 0.975 lies (0.975 - 0.97441) / 0.00279 = 0.2115 of the way from 1.95 to
// 2.00, so z is about 1.9606.
const double z975 = 1.95 + (0.975 - 0.97441) / (0.9772 - 0.97441) * 0.05;

// The lower tail mirrors the upper one; 0.53 lies 0.03 / 0.0596 of the way across the first gap,
// about z 0.0755; probabilities 1 and 0 map to the ends, ±5.5.
const Lookup kNormalValues[] = {
    {"centre", 0.5, 0.0},
    {"node", 0.8413, 1.0},
    {"between nodes", 0.975, z975},
    {"lower tail", 0.025, -z975},
    {"bridged first gap", 0.53, 0.03 / 0.0596 * 0.15},
    {"probability 1", 1.0, 5.5},
    {"probability 0", 0.0, -5.5},
};

class NormalValues : public NormalTable, public ::testing::WithParamInterface<Lookup> {};

TEST_P(NormalValues, ValueOfAProbability) {
    const Lookup& c = GetParam();
    SCOPED_TRACE(c.name);
    double rnorm = -99.0;
    double u = c.in;
    STA_EVA_PROB_NORM_DISTRB(rnorm, u, -1);
    // The absolute tolerance covers a different order of the same operations.
    EXPECT_NEAR(rnorm, c.out, 1e-13);
    EXPECT_EQ(u, c.in);
}

INSTANTIATE_TEST_SUITE_P(Cases, NormalValues, ::testing::ValuesIn(kNormalValues),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

TEST_F(NormalTable, OtherFlagsChangeNothing) {
    for (const int flag : {0, 2, -2}) {
        double rnorm = 1.25;
        double u = 0.75;
        STA_EVA_PROB_NORM_DISTRB(rnorm, u, flag);
        EXPECT_EQ(rnorm, 1.25);
        EXPECT_EQ(u, 0.75);
    }
}

struct NoIntervalRow {
    const char* name;
    double rnorm, u;
    int flag;
    const char* text;
};

const double nan = std::numeric_limits<double>::quiet_NaN();

const NoIntervalRow kNormalNoInterval[] = {
    {"probability above 1", 0.0, 1.2, -1, "RNORM NOT FOUND"},
    {"probability below 0", 0.0, -0.1, -1, "RNORM NOT FOUND"},
    {"probability not a number", 0.0, nan, -1, "RNORM NOT FOUND"},
    // 1 - U rounds to exactly 1, which would otherwise give the end of the table.
    {"probability a rounding step below 0", 0.0, -std::numeric_limits<double>::denorm_min(), -1, "RNORM NOT FOUND"},
    {"probability 1e-17 below 0", 0.0, -1.0e-17, -1, "RNORM NOT FOUND"},
    {"value not a number", nan, 0.0, 1, "U NOT FOUND"},
};

class NormalNoInterval : public NormalTable, public ::testing::WithParamInterface<NoIntervalRow> {};

TEST_P(NormalNoInterval, NoIntervalStops) {
    const NoIntervalRow& c = GetParam();
    SCOPED_TRACE(c.name);
    double rnorm = c.rnorm;
    double u = c.u;
    // stop_status runs the call and returns its exit status, so the error stop ends the lambda and
    // leaves the test process running.
    EXPECT_EQ(stop_status([&] { STA_EVA_PROB_NORM_DISTRB(rnorm, u, c.flag); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, std::string("\n ERROR IN STA_EVA_PROB_NORM_DISTRB -- ") + c.text + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, NormalNoInterval, ::testing::ValuesIn(kNormalNoInterval),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

}  // namespace normal_table_test
