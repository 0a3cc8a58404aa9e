// The parsed form of a format, and the walk over it that both engines share.
//
// Internal to the runtime layer: only format.cpp, format_write.cpp and format_read.cpp use it.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace rt {

enum class EditKind : std::uint8_t {
    // control edits
    Literal,  // quoted text ('...' or "..."), text in `literal`
    X,        // nX: n in `n`
    T,        // Tn
    TL,       // TLn
    TR,       // TRn
    Slash,    // '/' (n in `n`: "3/" is three of them)
    Colon,    // ':'
    Scale,    // kP: k in `n` (may be negative)
    // data edits
    A,   // A or Aw (w = -1 when absent)
    I,   // Iw or Iw.m
    F,   // Fw.d
    E,   // Ew.d or Ew.dEe
    ES,  // ESw.d or ESw.dEe
    D,   // Dw.d
    G,   // Gw.d or Gw.dEe
    L,   // Lw
    // structure
    Group,  // parenthesised group with its repeat count, children in `group`
};

inline bool is_data_edit(EditKind k) { return k >= EditKind::A && k <= EditKind::L; }

// The net position move of a run of control edits without '/' or literal text, from a start
// position p: the final position is max(floor, p + shift) and the furthest position reached
// on the way is max(peak_floor, p + peak_shift). NONE stands for minus infinity (no floor; a
// shift of NONE: the final position does not depend on p, as after a T). The other values are
// held within +-LIMIT, so that repeat counts of any size cannot overflow them.
struct MoveSummary {
    static constexpr std::int64_t NONE = INT64_MIN;
    static constexpr std::int64_t LIMIT = std::int64_t{1} << 62;
    std::int64_t floor = NONE;
    std::int64_t shift = 0;
    std::int64_t peak_floor = NONE;
    std::int64_t peak_shift = 0;
    bool sets_scale = false;  // a kP inside: the scale factor is then `scale`
    int scale = 0;
};

struct Edit {
    EditKind kind = EditKind::Literal;
    int repeat = 1;           // data edits and groups: the repeat count (1..)
    int w = -1;               // width, -1 when absent
    int d = -1;               // digits after the point, -1 when absent
    int e = -1;               // exponent digits (Ew.dEe), -1 when absent
    int m = -1;               // minimum digits (Iw.m), -1 when absent
    int n = 0;                // count of X, T, TL, TR, '/', or the scale factor k of kP
    std::string literal;      // Literal: the text, doubled quotes already made single
    std::vector<Edit> group;  // Group: its edits
    // Group: whether it holds a data edit, a ':', a '/' or literal text (at any depth).
    bool has_data = false;
    bool has_colon = false;
    bool has_slash = false;
    bool has_literal = false;
    // Group without data, '/' or literal text: the moves of all its `repeat` passes at once.
    MoveSummary moves;
};

struct FormatTree {
    std::vector<Edit> top;  // the edits inside the outer parentheses
    int reversion = 0;      // index in `top` where reversion restarts (the last top-level group, or 0)
    bool has_data = false;  // whether any data edit exists at all
};

// The data edit descriptor as written in a format ("I5", "F10.3", "E12.4E3", "A"), for messages.
std::string edit_descriptor_text(const Edit& e);

}  // namespace rt
