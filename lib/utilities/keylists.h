// Key lists: what the input-block reader makes of a block, with the empty-initialisers and
// releases of the key-list records.
//
// A chain is a sequence of key lists linked by NEXTLIST; one list stands for one block entry,
// one table row or one group, and holds a sequence of keyword=value nodes linked by NEXTNODE.
//
// Chains are held through KeyListRef, a shared owning reference to a list:
//   - HEAD is the reference to the first list of a chain; an empty chain is a null HEAD.
//   - TAIL, while a chain is being built, refers to its last list (UTL_NEWLIST appends
//     behind it and moves it on).
// Lists and nodes live as long as something refers to them, so the aliases that the
// routines create stay valid: after UTL_APPENDLIST(A, B) the head of B still reaches the
// lists of B, now also the end of A; after UTL_MERGELIST a node chain is reachable from two
// lists. TYP_FREE_KEYLISTS drops the owner's reference; whatever no other reference reaches
// is freed then (never recursively, so chains of any length can be freed). Freeing one of
// two aliasing chains therefore leaves the other intact. Copying a record (KEYLIST, KEYNODE)
// is not allowed: make new ones through the routines below.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/fixed_text.h"

inline constexpr std::size_t KEYLIST_NAME_LENGTH = 12;
inline constexpr std::size_t KEYWORD_LENGTH = 40;
inline constexpr std::size_t KEYVALUE40_LENGTH = 40;
inline constexpr std::size_t KEYVALUE_LENGTH = 2000;

struct KEYNODE;
struct KEYLIST;
using KeyNodeRef = std::shared_ptr<KEYNODE>;
using KeyListRef = std::shared_ptr<KEYLIST>;

// One keyword=value item.
struct KEYNODE {
    rt::FixedText KEYWORD{KEYWORD_LENGTH};     // as stored by the reader (upper case), or column label
    rt::FixedText VALUE40{KEYVALUE40_LENGTH};  // the first 40 characters of the value
    int NCHAR = 0;                             // length of VALUE
    std::string VALUE;                         // the whole value, NCHAR characters, no trailing blanks
    KeyNodeRef NEXTNODE;

    KEYNODE() = default;
    KEYNODE(const KEYNODE&) = delete;
    KEYNODE& operator=(const KEYNODE&) = delete;
    ~KEYNODE();
};

// One list: a block entry, a table row or a group.
struct KEYLIST {
    rt::FixedText NAME{KEYLIST_NAME_LENGTH};  // group name, or blank
    KeyNodeRef FIRSTNODE;                     // null when the list has no nodes
    KeyNodeRef LASTNODE;                      // where new nodes are appended
    KeyListRef NEXTLIST;

    KEYLIST() = default;
    KEYLIST(const KEYLIST&) = delete;
    KEYLIST& operator=(const KEYLIST&) = delete;
    ~KEYLIST();
};

// Appends a new empty list named NAME (cut or padded to 12 characters) to the chain HEAD and
// makes TAIL refer to it. A failed allocation is reported on unit IOUT and stops the run.
void UTL_NEWLIST(std::string_view NAME, KeyListRef& HEAD, int IOUT, KeyListRef& TAIL);

// Appends the node KEYWORD (trimmed, cut to 40) = VALUE (trailing blanks dropped) to LIST.
// The keyword is stored as given. A failed allocation is reported on unit IOUT and stops.
void UTL_ADDNODE(int IOUT, std::string_view KEYWORD, KEYLIST& LIST, std::string_view VALUE);

// Links chain B behind the last list of chain A (no copy). When A is empty, A becomes one
// new blank-named list without nodes followed by chain B.
void UTL_APPENDLIST(KeyListRef& HEADA, const KeyListRef& HEADB);

// Replaces chain DSTHEAD by a deep copy of chain SRCHEAD (values cut at 2000 characters).
void UTL_COPYLISTS(const KeyListRef& SRCHEAD, KeyListRef& DSTHEAD);

// Names every group list and every member list by its GROUPNAME node (DEFGROUP when it has
// none) and inserts copies of the nodes of each member's group directly after the member's
// first node. NGRP is the number of group lists expected, NMEM the number of members.
// Repeated or undefined groups, and broken counts, are listed on IOUT, then the count line
// and the stop.
void UTL_GROUPLIST(std::string_view DEFGROUP, const KeyListRef& GRPHEAD, int IOUT, const KeyListRef& MEMHEAD, int NGRP,
                   int NMEM);

// For each list of chain 2, moves its node chain behind the list of chain 1 whose first
// value is the same (ignoring case). Lists without a match are listed on IOUT, then the
// count line and the stop.
void UTL_MERGELIST(std::string_view BLOCK1, std::string_view BLOCK2, const KeyListRef& HEAD1, const KeyListRef& HEAD2,
                   int IOUT);

// Echoes every list of the chain to unit IOUT: a header with the group name, one line per
// node, a closing rule.
void UTL_WRITELIST(const KeyListRef& HEAD, int IOUT);

// STRING = the first N characters of CARR without trailing blanks, cut at the length of
// STRING.
void UTL_ARR2STRING(int N, std::string_view CARR, rt::FixedText& STRING);

// Releases the owner's reference to the chain; HEAD becomes null.
void TYP_FREE_KEYLISTS(KeyListRef& HEAD);
// Releases a chain of nodes; FIRST becomes null.
void TYP_FREE_KEYNODES(KeyNodeRef& FIRST);
// The references of a list, or the next-node reference of a node, set to null.
void TYP_INIT_KEYLIST(KEYLIST& L);
void TYP_INIT_KEYNODE(KEYNODE& N);

// A record of one count and one array of that many values; nothing uses it.
struct REC1 {
    int N = 0;
    std::vector<double> ARR;
};
void TYP_INIT_REC1(REC1& A);
void TYP_FREE_REC1(REC1& A);
