#include "utilities/keylists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/io.h"
#include "runtime/units.h"
#include "support/row_names.h"
#include "support/work_dir.h"
#include "utilities/filters.h"
#include "utilities/keylist_testing.h"
#include "utilities/messages.h"

namespace keylists_test {

using library_testing::row_name;

using keylist_testing::dump;
using keylist_testing::fixture;
using keylist_testing::stop_status;

constexpr int kListing = 20;

class KeyLists : public library_testing::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(library_testing::open_listing(kListing), 0);
    }

    std::string listing() { return library_testing::listing_text(kListing); }

    using Entry = keylist_testing::Entry;
    static KeyListRef chain(const std::vector<Entry>& entries) {
        return keylist_testing::make_chain(entries, kListing);
    }

    rt::testing::WorkDir dir;
};

TEST_F(KeyLists, NodesKeepTheTrimmedKeywordAndValue) {
    const std::string long_value = std::string(2499, 'v') + "w   ";
    struct Case {
        std::string keyword, value;
        std::string want_keyword, want_value40, want_value;
    };
    const std::vector<Case> cases = {
        {"OBSNAME   ", "abc   ", "OBSNAME", "abc", "abc"},
        {"STATISTIC", "", "STATISTIC", "", ""},
        {"EMPTY", "      ", "EMPTY", "", ""},
        {"mixedCase", " lead", "mixedCase", " lead", " lead"},
        {std::string(45, 'K'), "x", std::string(40, 'K'), "x", "x"},
        {"LONG", long_value, "LONG", std::string(40, 'v'), std::string(2499, 'v') + "w"},
    };
    KeyListRef head, tail;
    UTL_NEWLIST("ABCDEFGHIJKLMNOP", head, kListing, tail);
    for (const Case& c : cases) UTL_ADDNODE(kListing, c.keyword, *tail, c.value);

    EXPECT_EQ(tail, head);
    EXPECT_EQ(head->NAME.str(), "ABCDEFGHIJKL");
    const KEYNODE* n = head->FIRSTNODE.get();
    for (const Case& c : cases) {
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->KEYWORD.size(), 40u);
        EXPECT_EQ(n->KEYWORD.trimmed(), c.want_keyword);
        EXPECT_EQ(n->VALUE40.size(), 40u);
        EXPECT_EQ(n->VALUE40.trimmed(), c.want_value40);
        EXPECT_EQ(n->VALUE, c.want_value);
        EXPECT_EQ(n->NCHAR, static_cast<int>(c.want_value.size()));
        n = n->NEXTNODE.get();
    }
    EXPECT_EQ(n, nullptr);
    EXPECT_EQ(head->LASTNODE->KEYWORD.trimmed(), "LONG");
}

TEST_F(KeyLists, NewListAppendsBehindTheTail) {
    KeyListRef head, tail;
    UTL_NEWLIST("A", head, kListing, tail);
    UTL_NEWLIST("B", head, kListing, tail);
    UTL_ADDNODE(kListing, "K", *tail, "1");
    UTL_NEWLIST("", head, kListing, tail);
    EXPECT_EQ(dump(head), "[A]\n[B] K=1\n[]\n");
    EXPECT_EQ(tail->NEXTLIST, nullptr);
    EXPECT_EQ(head->NEXTLIST->NEXTLIST, tail);
}

TEST_F(KeyLists, AppendListLinksWithoutCopying) {
    KeyListRef b = chain({{"B1", {{"K", "1"}}}, {"B2", {}}});
    KeyListRef empty;
    UTL_APPENDLIST(empty, b);
    EXPECT_EQ(dump(empty), "[]\n[B1] K=1\n[B2]\n");
    EXPECT_EQ(empty->NEXTLIST, b);

    KeyListRef a = chain({{"A1", {{"X", "y"}}}});
    UTL_APPENDLIST(a, b);
    EXPECT_EQ(dump(a), "[A1] X=y\n[B1] K=1\n[B2]\n");
    EXPECT_EQ(a->NEXTLIST, b);

    // Appending the same chain again must not close a loop.
    UTL_APPENDLIST(a, b);
    EXPECT_EQ(dump(a), "[A1] X=y\n[B1] K=1\n[B2]\n");

    // The head of B stays usable when A is freed.
    TYP_FREE_KEYLISTS(a);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(dump(b), "[B1] K=1\n[B2]\n");
}

TEST_F(KeyLists, CopyListsMakesAnIndependentCopy) {
    KeyListRef src = chain({{"G1", {{"OBSNAME", "a"}, {"LONG", std::string(2100, 'z')}}}, {"", {}}});
    KeyListRef dst = chain({{"OLD", {{"GONE", "1"}}}});
    UTL_COPYLISTS(src, dst);
    EXPECT_EQ(dump(dst), "[G1] OBSNAME=a LONG=" + std::string(2000, 'z') + "\n[]\n");
    EXPECT_EQ(dst->FIRSTNODE->NEXTNODE->NCHAR, 2000);

    src->FIRSTNODE->VALUE = "changed";
    src->FIRSTNODE->NCHAR = 7;
    src->NAME = "NEW";
    EXPECT_EQ(dst->NAME.trimmed(), "G1");
    EXPECT_EQ(dst->FIRSTNODE->VALUE, "a");

    KeyListRef none;
    UTL_COPYLISTS(none, dst);
    EXPECT_EQ(dst, nullptr);

    // A chain copied onto itself is copied, not lost.
    UTL_COPYLISTS(src, src);
    EXPECT_EQ(dump(src).substr(0, 22), "[NEW] OBSNAME=changed ");
}

TEST_F(KeyLists, GroupListInsertsGroupNodesAfterTheFirstNode) {
    KeyListRef groups =
        chain({{"", {{"GROUPNAME", "GA"}, {"WTMULTIPLIER", "2"}}}, {"", {{"GROUPNAME", "gb"}, {"PLOTSYMBOL", "3"}}}});
    KeyListRef members = chain({{"", {{"OBSNAME", "o1"}, {"GROUPNAME", "ga"}, {"WTMULTIPLIER", "5"}}},
                                {"", {{"OBSNAME", "o2"}}},
                                {"", {{"OBSNAME", "o3"}, {"GROUPNAME", "GB"}}},
                                {"", {{"GROUPNAME", "ga"}}}});
    UTL_GROUPLIST("DefaultObs", groups, kListing, members, 2, 4);

    EXPECT_EQ(dump(groups), "[GA] GROUPNAME=GA WTMULTIPLIER=2\n[GB] GROUPNAME=gb PLOTSYMBOL=3\n");
    EXPECT_EQ(dump(members),
              "[GA] OBSNAME=o1 GROUPNAME=GA WTMULTIPLIER=2 GROUPNAME=ga WTMULTIPLIER=5\n"
              "[DefaultObs] OBSNAME=o2\n"
              "[GB] OBSNAME=o3 GROUPNAME=gb PLOTSYMBOL=3 GROUPNAME=GB\n"
              "[GA] GROUPNAME=ga GROUPNAME=GA WTMULTIPLIER=2\n");
    EXPECT_EQ(listing(), "");

    // The member's own keyword wins over its group's; the group supplies the rest.
    int ierr = -1;
    double mult = 1.0;
    UTL_FILTER_D(ierr, members, kListing, "wtmultiplier", mult, 1);
    EXPECT_EQ(mult, 5.0);
    UTL_FILTER_D(ierr, members, kListing, "wtmultiplier", mult, 4);
    EXPECT_EQ(mult, 2.0);
    int plot = 0;
    UTL_FILTER_I(ierr, members, kListing, "PLOTSYMBOL", plot, 3);
    EXPECT_EQ(plot, 3);

    // New nodes still go to the end of a list that received group nodes.
    KeyListRef last = members->NEXTLIST->NEXTLIST->NEXTLIST;
    UTL_ADDNODE(kListing, "X", *last, "1");
    EXPECT_EQ(dump(last), "[GA] GROUPNAME=ga GROUPNAME=GA WTMULTIPLIER=2 X=1\n");
}

TEST_F(KeyLists, GroupListAcceptsTheDefaultGroupInAnyCase) {
    KeyListRef groups = chain({{"", {{"GROUPNAME", "heads"}}}});
    KeyListRef members = chain({{"", {{"OBSNAME", "o1"}, {"GROUPNAME", "default"}}}, {"", {{"OBSNAME", "o2"}}}});
    UTL_GROUPLIST("DEFAULT", groups, kListing, members, 1, 2);
    EXPECT_EQ(dump(members), "[DEFAULT] OBSNAME=o1 GROUPNAME=default\n[DEFAULT] OBSNAME=o2\n");
    EXPECT_EQ(listing(), "");
}

struct GroupRow {
    const char* name;
    std::vector<keylist_testing::Entry> groups, members;
    int ngrp, nmem;
    std::string want;
};

const GroupRow kGroupListErrors[] = {
    {"three repeats",
     {{"", {{"GROUPNAME", "A"}}}, {"", {{"GROUPNAME", "a"}}}, {"", {{"GROUPNAME", "A"}}}},
     {{"", {{"OBSNAME", "o"}, {"GROUPNAME", "A"}}}},
     3,
     1,
     " *** ERROR: Group name \"A\" repeated\n *** ERROR: Group name \"A\" repeated\n"
     " *** ERROR: Group name \"A\" repeated\n\n     3 Error(s) -- STOP EXECUTION (UTL_GROUPLIST)\n"},
    {"undefined groups",
     {{"", {{"GROUPNAME", "A"}}}},
     {{"", {{"OBSNAME", "o1"}, {"GROUPNAME", "zz"}}},
      {"", {{"OBSNAME", "o2"}}},
      {"", {{"OBSNAME", "o3"}, {"GROUPNAME", "q r"}}}},
     1,
     3,
     " *** ERROR: \"ZZ\" group not defined\n *** ERROR: \"Q R\" group not defined\n\n"
     "     2 Error(s) -- STOP EXECUTION (UTL_GROUPLIST)\n"},
    {"no members",
     {{"", {{"GROUPNAME", "A"}}}},
     {},
     1,
     0,
     " *** ERROR: No lists to process\n\n     1 Error(s) -- STOP EXECUTION (UTL_GROUPLIST)\n"},
    {"more groups than the table",
     {{"", {{"GROUPNAME", "A"}}}, {"", {{"GROUPNAME", "B"}}}},
     {{"", {{"OBSNAME", "o1"}, {"GROUPNAME", "B"}}}},
     1,
     1,
     " *** ERROR:      2 group lists found but only      1 expected (UTL_GROUPLIST)\n\n"
     "     1 Error(s) -- STOP EXECUTION (UTL_GROUPLIST)\n"},
    {"member without nodes",
     {{"", {{"GROUPNAME", "Obs"}}}},
     {{"", {}}},
     1,
     1,
     " *** ERROR: List      1 has no entries to follow its group (UTL_GROUPLIST)\n\n"
     "     1 Error(s) -- STOP EXECUTION (UTL_GROUPLIST)\n"},
};

class GroupListErrors : public KeyLists, public ::testing::WithParamInterface<GroupRow> {};

TEST_P(GroupListErrors, GroupListListsEveryErrorBeforeTheCountLine) {
    const GroupRow& c = GetParam();
    SCOPED_TRACE(c.name);
    rt::close(kListing);
    ASSERT_EQ(library_testing::open_listing(kListing), 0);
    KeyListRef groups = chain(c.groups);
    KeyListRef members = chain(c.members);
    EXPECT_EQ(stop_status([&] { UTL_GROUPLIST("Obs", groups, kListing, members, c.ngrp, c.nmem); }), rt::EXIT_ERROR);
    EXPECT_EQ(listing(), c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, GroupListErrors, ::testing::ValuesIn(kGroupListErrors),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

TEST_F(KeyLists, MergeListMovesNodesToTheMatchingList) {
    KeyListRef one = chain({{"", {{"NAME", "a"}, {"X", "1"}}}, {"", {{"NAME", "B"}, {"Y", "2"}}}});
    KeyListRef two = chain({{"", {{"NAME", "b"}, {"Z", "3"}}}, {"", {{"NAME", "A"}}}});
    UTL_MERGELIST("BLK1", "BLK2", one, two, kListing);
    EXPECT_EQ(dump(one), "[] NAME=a X=1 NAME=A\n[] NAME=B Y=2 NAME=b Z=3\n");
    // The moved nodes are still reached from chain 2, and chain 1 still appends at its end.
    EXPECT_EQ(dump(two), "[] NAME=b Z=3\n[] NAME=A\n");
    UTL_ADDNODE(kListing, "W", *one->NEXTLIST, "4");
    EXPECT_EQ(dump(one), "[] NAME=a X=1 NAME=A\n[] NAME=B Y=2 NAME=b Z=3 W=4\n");
    EXPECT_EQ(listing(), "");

    // Merging a chain into itself would loop: nothing is linked twice.
    UTL_MERGELIST("BLK1", "BLK1", one, one, kListing);
    EXPECT_EQ(dump(one), "[] NAME=a X=1 NAME=A\n[] NAME=B Y=2 NAME=b Z=3 W=4\n");
}

TEST_F(KeyLists, MergeListReportsItemsWithoutMatch) {
    KeyListRef one = chain({{"", {{"NAME", "a"}}}});
    KeyListRef two = chain({{"", {{"NAME", "c d"}}}, {"", {{"NAME", "A"}, {"V", "1"}}}, {"", {{"NAME", "e"}}}});
    EXPECT_EQ(stop_status([&] { UTL_MERGELIST("BLOCK_ONE  ", "BLOCK_TWO", one, two, kListing); }), rt::EXIT_ERROR);
    EXPECT_EQ(listing(),
              " Error: Match for item \"C D\" in block \"BLOCK_TWO\"\n  not found in block \"BLOCK_ONE\"\n"
              " Error: Match for item \"E\" in block \"BLOCK_TWO\"\n  not found in block \"BLOCK_ONE\"\n"
              "\n     2 Error(s) -- STOP EXECUTION (UTL_MERGELIST)\n");
    EXPECT_EQ(dump(one), "[] NAME=a NAME=A V=1\n");
}

TEST_F(KeyLists, WriteListEchoesEveryList) {
    KeyListRef head =
        chain({{"GRP1",
                {{"OBSNAME", "ob1"}, {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789WXYZ", "value with blanks"}, {"EMPTY", ""}}},
               {"", {}}});
    UTL_WRITELIST(head, kListing);
    EXPECT_EQ(listing(), fixture("keylists_listing.txt", "writelist"));
}

TEST_F(KeyLists, WriteListWrapsValuesLongerThan2000) {
    std::string value;
    for (int i = 0; i < 2500; ++i) value += static_cast<char>('a' + i % 26);
    KeyListRef head = chain({{"LONG", {{"VAL", value}}}});
    UTL_WRITELIST(head, kListing);
    EXPECT_EQ(listing(), fixture("keylists_listing.txt", "writelist_long"));
}

struct Arr2StringRow {
    int n;
    std::string carr;
    std::size_t length;
    std::string want;
};

const Arr2StringRow kArr2Strings[] = {
    {5, "abc  ", 10, "abc       "}, {2, "abc", 6, "ab    "}, {6, "abcdef", 2, "ab"},
    {0, "abc", 3, "   "},           {9, "a c", 4, "a c "},   {3, "   ", 2, "  "},
};

class Arr2Strings : public KeyLists, public ::testing::WithParamInterface<Arr2StringRow> {};

TEST_P(Arr2Strings, Arr2StringDropsTrailingBlanksAndCuts) {
    const Arr2StringRow& c = GetParam();
    rt::FixedText s(c.length, "junk-junk-junk");
    UTL_ARR2STRING(c.n, c.carr, s);
    EXPECT_EQ(s.str(), c.want) << c.carr << " " << c.n;
}

INSTANTIATE_TEST_SUITE_P(Cases, Arr2Strings, ::testing::ValuesIn(kArr2Strings),
                         [](const auto& info) { return row_name(info.index, info.param.carr); });

TEST_F(KeyLists, LongChainsAreFreedWithoutRecursion) {
    KeyListRef head, tail;
    for (int i = 0; i < 100000; ++i) {
        UTL_NEWLIST("L", head, kListing, tail);
        UTL_ADDNODE(kListing, "K", *tail, "v");
    }
    KeyListRef one, one_tail;
    UTL_NEWLIST("ONE", one, kListing, one_tail);
    for (int i = 0; i < 100000; ++i) UTL_ADDNODE(kListing, "K", *one_tail, "v");
    TYP_FREE_KEYLISTS(head);
    EXPECT_EQ(head, nullptr);
    TYP_FREE_KEYNODES(one->FIRSTNODE);
    EXPECT_EQ(one->FIRSTNODE, nullptr);
    tail.reset();
    one_tail.reset();
    one.reset();  // the destructor frees the last node kept by LASTNODE
}

TEST_F(KeyLists, InitialisersAndReleases) {
    KeyListRef head = chain({{"A", {{"K", "1"}}}, {"B", {}}});
    KEYLIST& l = *head;
    TYP_INIT_KEYLIST(l);
    EXPECT_EQ(l.FIRSTNODE, nullptr);
    EXPECT_EQ(l.LASTNODE, nullptr);
    EXPECT_EQ(l.NEXTLIST, nullptr);
    KEYNODE node;
    node.NEXTNODE = std::make_shared<KEYNODE>();
    TYP_INIT_KEYNODE(node);
    EXPECT_EQ(node.NEXTNODE, nullptr);

    REC1 r;
    r.N = 3;
    r.ARR.assign(3, 1.0);
    TYP_FREE_REC1(r);
    EXPECT_TRUE(r.ARR.empty());
    EXPECT_EQ(r.N, 3);
    r.ARR.assign(1, 0.0);
    TYP_INIT_REC1(r);
    EXPECT_TRUE(r.ARR.empty());
}

}  // namespace keylists_test
