// The walk over a parsed format that both engines share: repeat counts and groups are
// followed without expanding them, a format used up while items remain reverts (a new
// record, then the last top-level group with its repeat count, or the whole format), and
// at the end of a statement the control edits up to the next data edit, a ':' or the end
// of the format are still carried out.
//
// Internal to the runtime layer.
#pragma once

#include <vector>

#include "runtime/format_tree.h"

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
                    if (--f.left > 0) {
                        f.index = 0;
                    } else {
                        stack_.pop_back();
                        ++stack_.back().index;
                    }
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
            if (e.kind == EditKind::Group) {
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
                if (--f.left > 0) {
                    f.index = 0;
                } else {
                    stack_.pop_back();
                    ++stack_.back().index;
                }
                continue;
            }
            const Edit& e = (*f.list)[f.index];
            if (e.kind == EditKind::Group) {
                stack_.push_back(Frame{&e.group, 0, e.repeat});
                continue;
            }
            if (is_data_edit(e.kind) || e.kind == EditKind::Colon) return;
            ++f.index;
            on_control(e);
        }
    }

private:
    static bool data_after_reversion(const FormatTree& tree) {
        for (std::size_t i = static_cast<std::size_t>(tree.reversion); i < tree.top.size(); ++i) {
            if (contains_data(tree.top[i])) return true;
        }
        return false;
    }

    static bool contains_data(const Edit& e) {
        if (is_data_edit(e.kind)) return true;
        for (const Edit& c : e.group)
            if (contains_data(c)) return true;
        return false;
    }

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

}  // namespace rt
