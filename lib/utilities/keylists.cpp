/*
 * Builds, copies, groups, merges, prints and frees chains of key lists; each KEYLIST holds a
 * singly linked chain of KEYNODEs. Links are shared_ptr, so after UTL_APPENDLIST or UTL_MERGELIST
 * a list or node can be reached from more than one chain. release_chain frees records in a loop
 * and stops at the first one that is still shared. LASTNODE caches the tail for appends, and
 * last_node walks the chain when it is null. UTL_NEWLIST and UTL_ADDNODE are the construction
 * path, which UTL_COPYLISTS also takes; an allocation failure writes a message and stops.
 */
#include "utilities/keylists.h"

#include <algorithm>
#include <new>
#include <span>
#include <string>
#include <utility>

#include "runtime/fixed_text.h"
#include "runtime/io.h"
#include "utilities/messages.h"
#include "utilities/text.h"

namespace {

// The status that a failed allocation reports.
constexpr int kAllocationStatus = 5014;

// Drops the reference `head` and frees, one after another, the records that nothing else
// refers to; stops at the first record that is still shared. `next` gives the link field.
template <class T, class Next>
void release_chain(std::shared_ptr<T>& head, Next next) {
    // Each step detaches the successor before dropping the current record, so a long chain is
    // freed in a loop and not through nested destructor calls.
    std::shared_ptr<T> p = std::move(head);  // leaves head null
    // A use_count of 1 means only p holds the record. A record also held by another chain or a
    // caller is left alive, its links intact.
    while (p && p.use_count() == 1) {
        // The link is moved out before p is replaced, so the destructor of the dropped record
        // finds it null and does not recurse.
        std::shared_ptr<T> after = std::move(next(*p));
        p = std::move(after);
    }
}

KeyNodeRef& next_node(KEYNODE& n) { return n.NEXTNODE; }
KeyListRef& next_list(KEYLIST& l) { return l.NEXTLIST; }

template <class T>
std::shared_ptr<T> allocate_or_stop(int iout, std::string_view format) {
    try {
        return std::make_shared<T>();
    } catch (const std::bad_alloc&) {
        // On bad_alloc the caller's format is written with kAllocationStatus before UTL_STOP.
        rt::write(iout, format, kAllocationStatus);
        UTL_STOP();
    }
}

// The last node of a list (LASTNODE, or the end of the node chain when it was not kept).
KEYNODE* last_node(KEYLIST& list) {
    // A set LASTNODE is returned without a walk; UTL_ADDNODE, UTL_GROUPLIST and UTL_MERGELIST keep
    // it at the end of the chain.
    if (list.LASTNODE) return list.LASTNODE.get();
    KEYNODE* n = list.FIRSTNODE.get();
    while (n && n->NEXTNODE) n = n->NEXTNODE.get();
    return n;
}

// A new node with the contents of `src`.
KeyNodeRef copy_node(int iout, const KEYNODE& src) {
    KeyNodeRef n;
    try {
        n = std::make_shared<KEYNODE>();
    } catch (const std::bad_alloc&) {
        rt::write(iout, "(1X,'*** ERROR: Unable to allocate memory (UTL_GROUPLIST)')");
        UTL_STOP();
    }
    // Only the contents are copied; the copy's NEXTNODE starts empty and the caller links it.
    n->KEYWORD = src.KEYWORD;
    n->VALUE40 = src.VALUE40;
    n->NCHAR = src.NCHAR;
    n->VALUE = src.VALUE;
    return n;
}

// Name of a list for grouping: its first GROUPNAME node's value (12 characters, upper case),
// else the default group.
void name_by_group(KEYLIST& list, std::string_view defgroup) {
    // DEFGROUP is set first, so a list without a GROUPNAME node keeps it; the first GROUPNAME node
    // decides.
    list.NAME = defgroup;
    for (KEYNODE* n = list.FIRSTNODE.get(); n; n = n->NEXTNODE.get()) {
        if (n->KEYWORD == "GROUPNAME") {
            // The value is cut to KEYLIST_NAME_LENGTH before UTL_CASE writes it into NAME.
            rt::FixedText value(KEYLIST_NAME_LENGTH, n->VALUE);
            UTL_CASE(value.view(), list.NAME);
            return;
        }
    }
}

// Whether `target` is reached by following NEXTNODE from `from`.
bool reaches(const KEYNODE* from, const KEYNODE* target) {
    for (const KEYNODE* n = from; n; n = n->NEXTNODE.get())
        if (n == target) return true;
    return false;
}

// The last node of a node chain.
KeyNodeRef chain_end(const KeyNodeRef& first) {
    KeyNodeRef r = first;
    while (r && r->NEXTNODE) r = r->NEXTNODE;
    return r;
}

// The whole value of a list's first node (at most 2000 characters), upper case.
std::string leading_value(const KEYLIST& list) {
    // Callers check FIRSTNODE first. The value is cut at KEYVALUE_LENGTH, right-trimmed and
    // upper-cased, so matches ignore case and trailing blanks.
    const std::string_view value = list.FIRSTNODE->VALUE;
    return rt::to_upper(rt::trim_right(value.substr(0, std::min(value.size(), KEYVALUE_LENGTH))));
}

}  // namespace

KEYNODE::~KEYNODE() { release_chain(NEXTNODE, next_node); }

KEYLIST::~KEYLIST() {
    // LASTNODE goes first so that the tail's only owner is the node before it and release_chain
    // can walk to the end.
    LASTNODE.reset();
    release_chain(FIRSTNODE, next_node);
    release_chain(NEXTLIST, next_list);
}

void UTL_NEWLIST(std::string_view NAME, KeyListRef& HEAD, int IOUT, KeyListRef& TAIL) {
    KeyListRef list =
        allocate_or_stop<KEYLIST>(IOUT, "(/,1X,'Error allocating memory, STATUS = ',I5,' -- (UTL_NEWLIST)')");
    list->NAME = NAME;
    // An empty chain takes the new list as head. Otherwise the list goes after TAIL, or after the
    // last list found by walking when TAIL is null; whatever followed TAIL is replaced.
    if (!HEAD) {
        HEAD = list;
    } else {
        KEYLIST* tail = TAIL.get();
        if (!tail) {
            tail = HEAD.get();
            while (tail->NEXTLIST) tail = tail->NEXTLIST.get();
        }
        tail->NEXTLIST = list;
    }
    // TAIL is left on the new list, so the next call appends without a walk.
    TAIL = std::move(list);
}

void UTL_ADDNODE(int IOUT, std::string_view KEYWORD, KEYLIST& LIST, std::string_view VALUE) {
    KeyNodeRef node =
        allocate_or_stop<KEYNODE>(IOUT, "(/,1X,'Error allocating memory, STATUS = ',I5,' -- (UTL_ADDNODE)')");
    // Trailing blanks are dropped from keyword and value, and NCHAR is the trimmed length: "abc  "
    // gives 3.
    const std::string_view value = rt::trim_right(VALUE);
    node->KEYWORD = rt::trim_right(KEYWORD);
    node->VALUE40 = value;
    node->NCHAR = static_cast<int>(value.size());
    node->VALUE.assign(value);
    if (!LIST.FIRSTNODE)
        LIST.FIRSTNODE = node;
    else
        last_node(LIST)->NEXTNODE = node;
    // The new node becomes LASTNODE, so the next append needs no walk.
    LIST.LASTNODE = std::move(node);
}

void UTL_APPENDLIST(KeyListRef& HEADA, const KeyListRef& HEADB) {
    // With A empty, a new empty KEYLIST becomes head and B hangs after it, so A then starts with
    // that empty list.
    if (!HEADA) {
        KeyListRef list;
        try {
            list = std::make_shared<KEYLIST>();
        } catch (const std::bad_alloc&) {
            rt::write_internal(MSGBUFFER, "(1X,'Error allocating memory, STATUS = ',I5,' -- (UTL_APPENDLIST)')",
                               kAllocationStatus);
            UTL_STOP();
        }
        list->NEXTLIST = HEADB;
        HEADA = std::move(list);
        return;
    }
    KEYLIST* last = HEADA.get();
    while (last->NEXTLIST) last = last->NEXTLIST.get();
    // Chain B already ends chain A: linking it again would close a loop.
    for (const KEYLIST* l = HEADB.get(); l; l = l->NEXTLIST.get())
        if (l == last) return;
    last->NEXTLIST = HEADB;
}

void UTL_COPYLISTS(const KeyListRef& SRCHEAD, KeyListRef& DSTHEAD) {
    const KeyListRef source = SRCHEAD;  // kept alive while the destination is freed
    TYP_FREE_KEYLISTS(DSTHEAD);
    KeyListRef tail;
    rt::FixedText value(KEYVALUE_LENGTH);
    for (const KEYLIST* l = source.get(); l; l = l->NEXTLIST.get()) {
        UTL_NEWLIST(l->NAME.view(), DSTHEAD, 0, tail);
        for (const KEYNODE* n = l->FIRSTNODE.get(); n; n = n->NEXTNODE.get()) {
            // The value goes through UTL_ARR2STRING and UTL_ADDNODE, so VALUE40, NCHAR and VALUE
            // are rebuilt from its first NCHAR characters, as for any added node.
            UTL_ARR2STRING(n->NCHAR, n->VALUE, value);
            UTL_ADDNODE(0, n->KEYWORD.view(), *tail, value.view());
        }
    }
}

void UTL_GROUPLIST(std::string_view DEFGROUP, const KeyListRef& GRPHEAD, int IOUT, const KeyListRef& MEMHEAD, int NGRP,
                   int NMEM) {
    // A negative NGRP counts as 0. The reserve is capped at 1024, so a huge NGRP does not reserve
    // a huge table up front.
    const std::size_t table_size = static_cast<std::size_t>(std::max(NGRP, 0));
    std::vector<rt::FixedText> groups;
    groups.reserve(std::min<std::size_t>(table_size, 1024));
    int nerr = 0;

    // Members are named before any matching, from their GROUPNAME node or DEFGROUP.
    for (KEYLIST* m = MEMHEAD.get(); m; m = m->NEXTLIST.get()) name_by_group(*m, DEFGROUP);

    int ngroups = 0;
    for (KEYLIST* g = GRPHEAD.get(); g; g = g->NEXTLIST.get()) {
        name_by_group(*g, DEFGROUP);
        ++ngroups;
        // Only the first NGRP names go into the duplicate check. Further group lists are reported
        // once below and are still matched by name.
        if (groups.size() < table_size) groups.push_back(g->NAME);
    }
    if (static_cast<std::size_t>(ngroups) > table_size) {
        rt::write(IOUT, "(1X,'*** ERROR: ',I6,' group lists found but only ',I6,' expected (UTL_GROUPLIST)')", ngroups,
                  NGRP);
        ++nerr;
    }

    // Each pair is compared once, so a name that appears three times gives three errors.
    for (std::size_t i = 0; i < groups.size(); ++i) {
        for (std::size_t j = i + 1; j < groups.size(); ++j) {
            if (groups[i] == groups[j]) {
                rt::write(IOUT, "(1X,'*** ERROR: Group name \"',A,'\" repeated')", groups[i].trimmed());
                ++nerr;
            }
        }
    }

    // Only whether NMEM is below 1 matters.
    if (NMEM < 1) {
        rt::write(IOUT, "(1X,'*** ERROR: No lists to process')");
        ++nerr;
    } else {
        int member = 0;
        for (KEYLIST* m = MEMHEAD.get(); m; m = m->NEXTLIST.get()) {
            ++member;
            const KEYLIST* group = nullptr;
            // The first group whose name matches by UTL_SAMETEXT is used.
            for (const KEYLIST* g = GRPHEAD.get(); g; g = g->NEXTLIST.get()) {
                if (UTL_SAMETEXT(g->NAME.view(), m->NAME.view())) {
                    group = g;
                    break;
                }
            }
            if (group) {
                if (!m->FIRSTNODE) {
                    rt::write(IOUT, "(1X,'*** ERROR: List ',I6,' has no entries to follow its group (UTL_GROUPLIST)')",
                              member);
                    ++nerr;
                    continue;
                }
                // The copies go between the first node and the member's own further nodes.
                std::vector<const KEYNODE*> source;
                // The group's nodes are gathered before any insertion, so the copy stays bounded
                // even when the member is the group list itself.
                for (const KEYNODE* n = group->FIRSTNODE.get(); n; n = n->NEXTNODE.get()) source.push_back(n);
                KEYNODE* at = m->FIRSTNODE.get();
                // The member's nodes after its first are detached, the copies are chained after
                // the first node, and the rest is attached again: member A,B with group X,Y
                // becomes A,X,Y,B.
                KeyNodeRef rest = std::move(at->NEXTNODE);
                KeyNodeRef last_copy;
                for (const KEYNODE* n : source) {
                    last_copy = copy_node(IOUT, *n);
                    at->NEXTNODE = last_copy;
                    at = last_copy.get();
                }
                at->NEXTNODE = std::move(rest);
                // LASTNODE moves only when the copies end the chain, that is when the member had
                // just its first node.
                if (last_copy && !last_copy->NEXTNODE) m->LASTNODE = std::move(last_copy);
            } else if (!UTL_SAMETEXT(m->NAME.view(), DEFGROUP)) {
                rt::write(IOUT, "(1X,'*** ERROR: \"',A,'\" group not defined')", m->NAME.trimmed());
                ++nerr;
            }
        }
    }

    // Errors are counted throughout, so every one is listed before the single stop.
    if (nerr > 0) {
        rt::write(IOUT, "(/,1X,I5,' Error(s) -- STOP EXECUTION (UTL_GROUPLIST)')", nerr);
        UTL_STOP();
    }
}

void UTL_MERGELIST(std::string_view BLOCK1, std::string_view BLOCK2, const KeyListRef& HEAD1, const KeyListRef& HEAD2,
                   int IOUT) {
    int nerr = 0;
    // Each block-2 list that has nodes is attached to the end of the block-1 list whose first
    // value matches its own.
    for (KEYLIST* l2 = HEAD2.get(); l2; l2 = l2->NEXTLIST.get()) {
        if (!l2->FIRSTNODE) continue;  // nothing to move
        const std::string v = leading_value(*l2);
        KEYLIST* match = nullptr;
        for (KEYLIST* l1 = HEAD1.get(); l1; l1 = l1->NEXTLIST.get()) {
            if (l1->FIRSTNODE && rt::equal_padded(leading_value(*l1), v)) {
                match = l1;
                break;
            }
        }
        if (!match) {
            rt::write(IOUT,
                      "(1X,'Error: Match for item \"',A,'\" in block \"',A,'\"',/,1X,' not found in block \"',A,'\"')",
                      v, rt::trim_right(BLOCK2), rt::trim_right(BLOCK1));
            ++nerr;
            continue;
        }
        KEYNODE* last = last_node(*match);
        // Already linked there (the same nodes reached twice): linking again would close a loop.
        if (reaches(l2->FIRSTNODE.get(), last)) continue;
        // The block-2 nodes are shared and not copied: both lists reach them afterwards.
        last->NEXTNODE = l2->FIRSTNODE;
        // The matched list's LASTNODE becomes the block-2 tail, found by a walk when block 2 kept
        // none.
        match->LASTNODE = l2->LASTNODE ? l2->LASTNODE : chain_end(l2->FIRSTNODE);
    }
    if (nerr > 0) {
        rt::write(IOUT, "(/,1X,I5,' Error(s) -- STOP EXECUTION (UTL_MERGELIST)')", nerr);
        UTL_STOP();
    }
}

void UTL_WRITELIST(const KeyListRef& HEAD, int IOUT) {
    for (const KEYLIST* l = HEAD.get(); l; l = l->NEXTLIST.get()) {
        rt::write(IOUT, "(/,1X,'Keyword',33X,'Value',8X,'Group = ',A,/,1X,38('-'),2X,38('-'))", l->NAME.trimmed());
        for (const KEYNODE* n = l->FIRSTNODE.get(); n; n = n->NEXTNODE.get()) {
            // NCHAR is clamped between 0 and the size of VALUE, so a negative or stale NCHAR
            // prints at most the stored characters.
            const std::size_t nchar =
                std::min<std::size_t>(static_cast<std::size_t>(std::max(n->NCHAR, 0)), n->VALUE.size());
            rt::write(IOUT, "(1X,A38,2X,2000(A1))", n->KEYWORD, std::span<const char>(n->VALUE.data(), nchar));
        }
        rt::write(IOUT, "(1X,78('-'))");
    }
}

void UTL_ARR2STRING(int N, std::string_view CARR, rt::FixedText& STRING) {
    // A negative N counts as 0 and an N past CARR is cut to its length: N 10 on "ab  " gives "ab".
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(N, 0)), CARR.size());
    STRING = rt::trim_right(CARR.substr(0, n));
}

// Frees records only as far as nothing else refers to them; HEAD is null afterwards.
void TYP_FREE_KEYLISTS(KeyListRef& HEAD) { release_chain(HEAD, next_list); }

void TYP_FREE_KEYNODES(KeyNodeRef& FIRST) { release_chain(FIRST, next_node); }

void TYP_INIT_KEYLIST(KEYLIST& L) {
    // Only this list's references are dropped; records still referred to elsewhere stay alive.
    L.FIRSTNODE.reset();
    L.LASTNODE.reset();
    L.NEXTLIST.reset();
}

void TYP_INIT_KEYNODE(KEYNODE& N) { N.NEXTNODE.reset(); }

namespace {

template <class V>
void release(V& v) {
    // clear empties the array and shrink_to_fit asks for its storage back; TYP_INIT_REC1 and
    // TYP_FREE_REC1 both do this.
    v.clear();
    v.shrink_to_fit();
}

}  // namespace

void TYP_INIT_REC1(REC1& A) { release(A.ARR); }

void TYP_FREE_REC1(REC1& A) { release(A.ARR); }
