// The walk over a parsed format that both engines share: repeat counts and groups are
// followed without expanding them, a format used up while items remain reverts (a new
// record, then the last top-level group with its repeat count, or the whole format), and
// at the end of a statement the control edits up to the next data edit, a ':' or the end
// of the format are still carried out.
//
// A group that holds no data edit is handed to the engine whole, as one control edit, and
// the engine carries it out with `carry_out_group`: its cost does not grow with its repeat
// count (nor with those of the groups inside it).
//
// Internal to the runtime layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/format_tree_internal.h"

namespace rt {

class FormatWalker {
public:
    explicit FormatWalker(const FormatTree& tree) : tree_(tree) {
        stack_.push_back(Frame{&tree.top, 0, 1});
        slash_.kind = EditKind::Slash;
        slash_.n = 1;
        data_after_reversion_ = data_after_reversion(tree);
    }

    // Starts over at the beginning of the format, for a new statement: the same as a walker
    // newly made for the tree, without allocating.
    void restart() {
        stack_.resize(1);
        stack_[0] = Frame{&tree_.top, 0, 1};
        current_ = nullptr;
        pending_ = 0;
        data_after_reversion_ = data_after_reversion(tree_);
    }

    // The next data edit. The control edits met on the way go to on_control(const Edit&);
    // a reversion goes to it as a '/' edit. Returns nullptr when the format has no data edit
    // that an item could use (none at all, or none after the reversion point).
    template <class F>
    const Edit* next_data(F&& on_control) {
        if (pending_ > 0) {
            --pending_;
            return current_;
        }
        if (!tree_.has_data) return nullptr;
        bool reverted = false;
        for (;;) {
            Frame& f = stack_.back();
            if (f.index >= f.list->size()) {
                if (stack_.size() > 1) {
                    end_group_pass();
                    continue;
                }
                // nothing to use after the reversion point: no new record either
                if (reverted || !data_after_reversion_) return nullptr;
                reverted = true;
                on_control(slash_);
                f.index = static_cast<std::size_t>(tree_.reversion);
                continue;
            }
            const Edit& e = (*f.list)[f.index];
            if (e.kind == EditKind::Group && e.has_data) {
                stack_.push_back(Frame{&e.group, 0, e.repeat});
                continue;
            }
            if (is_data_edit(e.kind)) {
                ++f.index;
                current_ = &e;
                pending_ = e.repeat - 1;
                return &e;
            }
            ++f.index;
            if (e.kind != EditKind::Colon) on_control(e);  // items remain: ':' does nothing
        }
    }

    // End of the statement: carries out the control edits up to the next data edit, a ':'
    // or the end of the format.
    template <class F>
    void finish(F&& on_control) {
        if (pending_ > 0) return;
        for (;;) {
            Frame& f = stack_.back();
            if (f.index >= f.list->size()) {
                if (stack_.size() == 1) return;
                end_group_pass();
                continue;
            }
            const Edit& e = (*f.list)[f.index];
            // A ':' ends the statement here, inside its first pass: walk such a group.
            if (e.kind == EditKind::Group && (e.has_data || e.has_colon)) {
                stack_.push_back(Frame{&e.group, 0, e.repeat});
                continue;
            }
            if (is_data_edit(e.kind) || e.kind == EditKind::Colon) return;
            ++f.index;
            on_control(e);
        }
    }

private:
    // At the end of the list of the innermost group: its next pass, or, after its last, the
    // edit that follows it.
    void end_group_pass() {
        Frame& f = stack_.back();
        if (--f.left > 0) {
            f.index = 0;
            return;
        }
        stack_.pop_back();
        ++stack_.back().index;
    }

    static bool data_after_reversion(const FormatTree& tree) {
        for (std::size_t i = static_cast<std::size_t>(tree.reversion); i < tree.top.size(); ++i) {
            if (contains_data(tree.top[i])) return true;
        }
        return false;
    }

    static bool contains_data(const Edit& e) { return is_data_edit(e.kind) || e.has_data; }

    struct Frame {
        const std::vector<Edit>* list;
        std::size_t index;
        int left;  // passes of this group still to make, this one included
    };
    const FormatTree& tree_;
    std::vector<Frame> stack_;
    const Edit* current_ = nullptr;
    int pending_ = 0;
    Edit slash_;
    bool data_after_reversion_ = false;
};

// The position after the moves `m` from `pos`, or false when they pass `limit` on the way
// (`pos` is then left alone).
inline bool move_position(const MoveSummary& m, std::size_t& pos, std::size_t limit) {
    const auto at = static_cast<std::int64_t>(pos);
    const auto after = [at](std::int64_t floor, std::int64_t shift) {
        const std::int64_t moved = shift == MoveSummary::NONE ? MoveSummary::NONE : at + shift;
        return moved > floor ? moved : floor;
    };
    const std::int64_t peak = after(m.peak_floor, m.peak_shift);
    if (peak > static_cast<std::int64_t>(limit)) return false;
    pos = static_cast<std::size_t>(after(m.floor, m.shift));
    return true;
}

// Carries out a group without data edits, all its passes: `engine.control` takes each edit
// (a group inside as a whole again), and the engine has `pos`, `scale` and `status`.
//   - Only moves (X, T, TL, TR, kP, ':'): the summary made by the parser, in one step.
//   - Literal text without '/': pass after pass, until a pass ends where it began; every
//     later pass would write the same text at the same place again and change nothing. A
//     pass that moves right makes the record longer each time, so the position limit of the
//     engine ends it; one that moves left reaches the start of the record.
//   - '/': pass after pass; each reads or writes a record, so the file bounds the passes
//     of a read, and the records written are the output itself.
template <class Engine>
void carry_out_group(const Edit& group, Engine& engine) {
    if (!group.has_slash && !group.has_literal) {
        if (group.moves.sets_scale) engine.scale = group.moves.scale;
        engine.move(group.moves);
        return;
    }
    for (int pass = 0; pass < group.repeat && engine.status == 0; ++pass) {
        const std::size_t start = engine.pos;
        for (const Edit& e : group.group) {
            engine.control(e);
            if (engine.status != 0) return;
        }
        if (!group.has_slash && engine.pos == start) return;
    }
}

}  // namespace rt
