#include "utilities/filters.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "runtime/io.h"
#include "runtime/units.h"
#include "support/row_names.h"
#include "support/work_dir.h"
#include "utilities/keylist_testing.h"
#include "utilities/messages.h"

namespace filters_test {

using library_testing::row_name;

using keylist_testing::Entry;
using keylist_testing::fixture;
using keylist_testing::make_chain;
using keylist_testing::stop_status;

constexpr int kListing = 20;

class Filters : public library_testing::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        reopen_listing();
    }

    void reopen_listing() {
        rt::close(kListing);
        ASSERT_EQ(library_testing::open_listing(kListing), 0);
    }
    std::string listing() { return library_testing::listing_text(kListing); }

    static KeyListRef one_node(const std::string& keyword, const std::string& value) {
        return make_chain({{"", {{keyword, value}}}});
    }

    rt::testing::WorkDir dir;
};

TEST_F(Filters, SingleFiltersTakeTheLastMatchAndKeepDefaults) {
    KeyListRef head = make_chain({{"",
                                   {{"NSETS", "10"},
                                    {"X", "1.5E+02 abc"},
                                    {"NSETS", "20"},
                                    {"FLAG", "yes"},
                                    {"NAME", "a longer name"},
                                    {"R", "2.5"},
                                    {"NAME", "short name text"}}}});
    int ierr = -1;
    int nsets = 0;
    UTL_FILTER_I(ierr, head, kListing, "nsets", nsets);
    EXPECT_EQ(nsets, 20);
    EXPECT_EQ(ierr, 0);
    double x = 0;
    UTL_FILTER_D(ierr, head, kListing, "X", x);
    EXPECT_EQ(x, 150.0);
    float r = 0;
    UTL_FILTER_R(ierr, head, kListing, "R", r);
    EXPECT_EQ(r, 2.5f);
    bool flag = false;
    UTL_FILTER_L(ierr, head, kListing, "Flag", flag);
    EXPECT_TRUE(flag);
    rt::FixedText name(8, "default");
    UTL_FILTER_C(ierr, head, kListing, "NAME", name);
    EXPECT_EQ(name.str(), "short na");

    // Absent keywords leave the defaults.
    double missing = 7.0;
    int imissing = -3;
    bool lmissing = true;
    rt::FixedText cmissing(5, "dflt");
    UTL_FILTER_D(ierr, head, kListing, "MISSING", missing);
    UTL_FILTER_I(ierr, head, kListing, "MISSING", imissing);
    UTL_FILTER_L(ierr, head, kListing, "MISSING", lmissing);
    UTL_FILTER_C(ierr, head, kListing, "MISSING", cmissing);
    EXPECT_EQ(missing, 7.0);
    EXPECT_EQ(imissing, -3);
    EXPECT_TRUE(lmissing);
    EXPECT_EQ(cmissing.str(), "dflt ");
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(listing(), "");
}

struct ConversionRow {
    char type;
    std::string value;
    bool ok;
    double want;
};

const ConversionRow kFilterConversions[] = {
    {'D', "1.5E+02 abc", true, 150.0},
    {'D', "7", true, 7.0},
    {'D', "1.5D2", true, 150.0},
    {'D', "-2.5e-1,9", true, -0.25},
    {'D', "abc", false, 0},
    {'D', "", false, 0},
    {'I', "12", true, 12},
    {'I', "-7 8", true, -7},
    {'I', "2.5", false, 0},
    {'I', "1e3", false, 0},
    {'I', "x", false, 0},
    {'R', "0.125", true, 0.125},
    {'R', "T", false, 0},
    {'L', "yes", true, 1},
    {'L', "Yes", true, 1},
    {'L', "y", true, 1},
    {'L', "T", true, 1},
    {'L', "TRUE", true, 1},
    {'L', "no", true, 0},
    {'L', "N", true, 0},
    {'L', "f", true, 0},
    {'L', "False", true, 0},
    {'L', "ON", false, 0},
    {'L', "1", false, 0},
    {'L', ".TRUE.", false, 0},
    {'L', "yess", false, 0},
};

class FilterConversions : public Filters, public ::testing::WithParamInterface<ConversionRow> {};

TEST_P(FilterConversions, ConversionsOfTheSingleFilters) {
    VERBOSE = 0;
    const ConversionRow& c = GetParam();
    SCOPED_TRACE(std::string(1, c.type) + " '" + c.value + "'");
    KeyListRef head = one_node("V", c.value);
    double got = -99;
    int ierr = -1;
    const int status = stop_status([&] {
        if (c.type == 'D') {
            UTL_FILTER_D(ierr, head, kListing, "V", got);
        } else if (c.type == 'I') {
            int v = -99;
            UTL_FILTER_I(ierr, head, kListing, "V", v);
            got = v;
        } else if (c.type == 'R') {
            float v = -99;
            UTL_FILTER_R(ierr, head, kListing, "V", v);
            got = v;
        } else {
            bool v = !c.want;
            UTL_FILTER_L(ierr, head, kListing, "V", v);
            got = v;
        }
    });
    if (c.ok) {
        EXPECT_EQ(status, -1);
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(ierr, 0);
    } else {
        EXPECT_EQ(status, rt::EXIT_ERROR);
        EXPECT_EQ(ierr, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterConversions, ::testing::ValuesIn(kFilterConversions),
                         [](const auto& info) { return row_name(info.index, info.param.value); });

TEST_F(Filters, AFailureInTheLastMatchWarnsThenStops) {
    KeyListRef head = make_chain({{"", {{"NSETS", "10"}, {"NSETS", "abc"}}}});
    int nsets = 5, ierr = 0;
    EXPECT_EQ(stop_status([&] { UTL_FILTER_I(ierr, head, kListing, "NSETS", nsets); }), rt::EXIT_ERROR);
    EXPECT_EQ(listing(), fixture("filters_messages.txt", "filter_i"));
    EXPECT_EQ(nsets, 10);
}

TEST_F(Filters, AnEarlierFailureOnlyWarns) {
    const std::string both = fixture("filters_messages.txt", "filter_i");
    const std::string warning = both.substr(0, both.find("\n\n *** ERROR") + 1);
    KeyListRef head = make_chain({{"", {{"NSETS", "abc"}, {"NSETS", "10"}}}});
    int nsets = 5, ierr = -1;
    UTL_FILTER_I(ierr, head, kListing, "NSETS", nsets);
    EXPECT_EQ(nsets, 10);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(listing(), warning);
}

TEST_F(Filters, WarningsFollowVerbose) {
    VERBOSE = 0;
    const std::string both = fixture("filters_messages.txt", "filter_i");
    KeyListRef head = make_chain({{"", {{"NSETS", "abc"}}}});
    int nsets = 5, ierr = 0;
    EXPECT_EQ(stop_status([&] { UTL_FILTER_I(ierr, head, kListing, "NSETS", nsets); }), rt::EXIT_ERROR);
    EXPECT_EQ(listing(), both.substr(both.find("\n\n *** ERROR") + 1));
}

TEST_F(Filters, MessagesOfTheLogicalRealAndDoubleFilters) {
    KeyListRef flags = one_node("USEFLAG", "maybe");
    bool use = true;
    int ierr = 0;
    EXPECT_EQ(stop_status([&] { UTL_FILTER_L(ierr, flags, kListing, "useFlag  ", use); }), rt::EXIT_ERROR);
    EXPECT_TRUE(use);
    EXPECT_EQ(listing(), fixture("filters_messages.txt", "filter_l"));

    reopen_listing();
    KeyListRef x = one_node("X", "1..2");
    double d = 0;
    float r = 0;
    EXPECT_EQ(stop_status([&] { UTL_FILTER_D(ierr, x, kListing, "x", d); }), rt::EXIT_ERROR);
    EXPECT_EQ(stop_status([&] { UTL_FILTER_R(ierr, x, kListing, "x", r); }), rt::EXIT_ERROR);
    EXPECT_EQ(listing(), fixture("filters_messages.txt", "filter_d_r"));
}

TEST_F(Filters, ListNumberSelectsTheListAndMustExist) {
    KeyListRef head = make_chain({{"", {{"K", "1"}}}, {"", {{"K", "2"}}}});
    int ierr = -1, k = 0;
    UTL_FILTER_I(ierr, head, kListing, "K", k, 2);
    EXPECT_EQ(k, 2);
    for (int below : {1, 0, -4}) {
        UTL_FILTER_I(ierr, head, kListing, "K", k, below);
        EXPECT_EQ(k, 1);
    }

    EXPECT_EQ(stop_status([&] { UTL_FILTER_I(ierr, head, kListing, "K", k, 3); }), rt::EXIT_ERROR);
    EXPECT_EQ(ierr, 1);
    KeyListRef empty;
    double d = 0;
    reopen_listing();
    EXPECT_EQ(stop_status([&] { UTL_FILTER_D(ierr, empty, kListing, "K", d); }), rt::EXIT_ERROR);
    EXPECT_EQ(listing(), fixture("filters_messages.txt", "programmer_d"));

    // The text filter reports on the screen.
    rt::FixedText c(10);
    reopen_listing();
    EXPECT_EQ(stop_status([&] { UTL_FILTER_C(ierr, empty, kListing, "K", c); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, "\n *** PROGRAMMER ERROR: LIST exceeds number of lists \n -- STOP EXECUTION (UTL_FILTER_C)\n");
    EXPECT_EQ(listing(), "");
}

TEST_F(Filters, KeywordsLongerThan40Stop) {
    KeyListRef head = one_node("K", "1");
    int ierr = 0, k = 0;
    EXPECT_EQ(stop_status([&] { UTL_FILTER_I(ierr, head, kListing, std::string(41, 'K'), k); }), rt::EXIT_ERROR);
    EXPECT_EQ(k, 0);
}

TEST_F(Filters, ListFiltersFillOneElementPerList) {
    KeyListRef head = make_chain({{"", {{"W", "1.5"}, {"NAME", "first name"}}},
                                  {"", {{"NAME", "second"}}},
                                  {"", {}},
                                  {"", {{"W", "4"}, {"W", "4.5"}, {"NAME", "fourth"}}},
                                  {"", {{"W", "5"}}}});
    // Five lists, three elements: lists 1..3, and the lists after list 4 are left over.
    std::array<double, 3> w{-1, -1, -1};
    int nerr = 0, nleft = -1;
    UTL_FILTERLIST_D(head, kListing, "w", 3, nerr, w, nleft);
    EXPECT_EQ(w, (std::array<double, 3>{1.5, -1, -1}));
    EXPECT_EQ(nleft, 1);
    EXPECT_EQ(nerr, 0);

    // ISTART 4 and LSTART 2: list 2 fills element 4, list 3 element 5, and so on.
    std::vector<double> all(8, 0.0);
    UTL_FILTERLIST_D(head, kListing, "W", 8, nerr, all, nleft, 4, 2);
    EXPECT_EQ(all, (std::vector<double>{0, 0, 0, 0, 0, 4.5, 5, 0}));
    EXPECT_EQ(nleft, 0);

    std::vector<rt::FixedText> names(5, rt::FixedText(6, "none"));
    UTL_FILTERLIST_C(head, kListing, "NAME", 5, nerr, names, nleft);
    std::vector<std::string> got;
    for (const auto& n : names) got.push_back(n.str());
    EXPECT_EQ(got, (std::vector<std::string>{"first ", "second", "none  ", "fourth", "none  "}));
    EXPECT_EQ(listing(), "");
}

TEST_F(Filters, ListFiltersCountConversionErrors) {
    KeyListRef head = make_chain({{"", {{"WTMULTIPLIER", "2"}, {"PLOTSYMBOL", "1"}, {"SCALE", "0.5"}}},
                                  {"", {{"WTMULTIPLIER", "x1"}, {"PLOTSYMBOL", "2.5"}, {"SCALE", "T"}}}});
    int nerr = 1, nleft = 0;
    std::vector<double> w(2, 1.0);
    std::vector<int> plot(2, 0);
    std::vector<float> scale(2, 1.0f);
    UTL_FILTERLIST_D(head, kListing, "WTMULTIPLIER", 2, nerr, w, nleft);
    UTL_FILTERLIST_I(head, kListing, "PLOTSYMBOL", 2, nerr, plot, nleft);
    UTL_FILTERLIST_R(head, kListing, "SCALE", 2, nerr, scale, nleft);
    EXPECT_EQ(nerr, 4);
    EXPECT_EQ(w, (std::vector<double>{2.0, 1.0}));
    EXPECT_EQ(plot, (std::vector<int>{1, 0}));
    EXPECT_EQ(scale, (std::vector<float>{0.5f, 1.0f}));
    EXPECT_EQ(listing(), fixture("filters_messages.txt", "filterlist"));
}

TEST_F(Filters, ListLogicalFilterIgnoresOtherWords) {
    KeyListRef head = make_chain(
        {{"", {{"USEFLAG", "no"}}}, {"", {{"USEFLAG", "ON"}}}, {"", {{"USEFLAG", "1"}}}, {"", {{"USEFLAG", "y"}}}});
    int nerr = 0, nleft = -1;
    std::vector<bool> use(4, true);
    UTL_FILTERLIST_L(head, kListing, "useflag", 4, nerr, use, nleft);
    EXPECT_EQ(use, (std::vector<bool>{false, true, true, true}));
    std::array<bool, 4> flags{false, false, false, false};
    UTL_FILTERLIST_L(head, kListing, "USEFLAG", 4, nerr, std::span<bool>(flags), nleft);
    EXPECT_EQ(flags, (std::array<bool, 4>{false, false, false, true}));
    EXPECT_EQ(nerr, 0);
    EXPECT_EQ(nleft, 0);
    EXPECT_EQ(listing(), "");
}

}  // namespace filters_test

namespace filters_test {

// Values that are no finite number, or that a '/' keeps from being read.
class FiltersNotFinite : public Filters, public ::testing::WithParamInterface<std::string> {};

TEST_P(FiltersNotFinite, SingleFiltersStopAndListFiltersCountAnError) {
    VERBOSE = 0;
    KeyListRef head = one_node("ALTVAR", GetParam());
    double value = 2.5;
    int ierr = 0;
    EXPECT_EQ(stop_status([&] { UTL_FILTER_D(ierr, head, kListing, "ALTVAR", value); }), rt::EXIT_ERROR);
    EXPECT_EQ(value, 2.5);
    float single = 2.5f;
    EXPECT_EQ(stop_status([&] { UTL_FILTER_R(ierr, head, kListing, "ALTVAR", single); }), rt::EXIT_ERROR);
    EXPECT_EQ(single, 2.5f);

    int nerr = 0, nleft = 0;
    std::vector<double> values(1, 2.5);
    std::vector<float> singles(1, 2.5f);
    UTL_FILTERLIST_D(head, kListing, "ALTVAR", 1, nerr, values, nleft);
    UTL_FILTERLIST_R(head, kListing, "ALTVAR", 1, nerr, singles, nleft);
    EXPECT_EQ(nerr, 2);
    EXPECT_EQ(values[0], 2.5);
    EXPECT_EQ(singles[0], 2.5f);
}

INSTANTIATE_TEST_SUITE_P(Values, FiltersNotFinite,
                         ::testing::Values("nan", "NaN", "inf", "-Infinity", "1e999", "/", "/ 5"));

}  // namespace filters_test
