// Format texts: the parser that turns "(1X,A,3(I5,1X,F10.3),:,/)" into a FormatTree, and the
// cache that parses each distinct text once.
//
// Blanks are ignored everywhere outside quoted literals, even inside numbers ("E 1 5 . 7" is
// E15.7), and letters may be in either case. Commas between items may be left out where the
// item boundary is clear ("(I5'ab'F8.2)", "(1PE15.7)", "(I5/F8.2)"); the one place where one is
// required is after a scale factor followed by anything but a real edit, '/' or ')'. Whatever
// follows the closing parenthesis is ignored.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "runtime/format.h"
#include "runtime/format_tree_internal.h"

namespace rt {

namespace {

constexpr int MAX_NESTING = 100;

// ---- the net moves of a group without data, '/' or literal text ----
//
// A move is the map p -> max(floor, p + shift) (see MoveSummary). Such maps compose into maps
// of the same form, so one pass of a group, and any number of passes, is one such map, and so
// is the furthest position reached on the way.

constexpr std::int64_t NONE = MoveSummary::NONE;
constexpr std::int64_t LIMIT = MoveSummary::LIMIT;

std::int64_t plus(std::int64_t a, std::int64_t b) {
    if (a == NONE || b == NONE) return NONE;
    // Two values at the limit add up past the largest integer: the sum is held at the limit.
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return a > 0 ? LIMIT : -LIMIT;
    return std::clamp(sum, -LIMIT, LIMIT);
}

// k times the shift d, k >= 0.
std::int64_t times(std::int64_t k, std::int64_t d) {
    if (d == NONE) return NONE;
    if (k == 0 || d == 0) return 0;
    if ((d > 0 ? d : -d) > LIMIT / k) return d > 0 ? LIMIT : -LIMIT;
    return k * d;
}

struct Move {
    std::int64_t floor = NONE;
    std::int64_t shift = 0;
};

// `second` after `first`.
Move then(const Move& first, const Move& second) {
    return {std::max(second.floor, plus(first.floor, second.shift)), plus(first.shift, second.shift)};
}

Move furthest(const Move& a, const Move& b) { return {std::max(a.floor, b.floor), std::max(a.shift, b.shift)}; }

// k >= 1 applications of m. With a shift of 0 or more every application moves right, so the
// floor is the one of the last; with a negative one (or none) the first floor stays.
Move power(const Move& m, std::int64_t k) {
    const bool right = m.shift != NONE && m.shift >= 0;
    return {right ? plus(m.floor, times(k - 1, m.shift)) : m.floor, times(k, m.shift)};
}

// One pass over `edits`, all of them control edits without '/' or literal text.
MoveSummary summarise_pass(const std::vector<Edit>& edits) {
    Move end;   // identity
    Move peak;  // the start itself
    MoveSummary out;
    for (const Edit& e : edits) {
        Move step, step_peak;
        switch (e.kind) {
        case EditKind::X:
        case EditKind::TR: step = {NONE, e.n}; break;
        case EditKind::TL: step = {0, -static_cast<std::int64_t>(e.n)}; break;
        case EditKind::T: step = {static_cast<std::int64_t>(e.n) - 1, NONE}; break;
        case EditKind::Scale:
            out.sets_scale = true;
            out.scale = e.n;
            continue;
        case EditKind::Group:
            step = {e.moves.floor, e.moves.shift};
            step_peak = {e.moves.peak_floor, e.moves.peak_shift};
            if (e.moves.sets_scale) {
                out.sets_scale = true;
                out.scale = e.moves.scale;
            }
            peak = furthest(peak, then(end, step_peak));
            end = then(end, step);
            continue;
        default: continue;  // ':'
        }
        end = then(end, step);
        peak = furthest(peak, end);
    }
    out.floor = end.floor;
    out.shift = end.shift;
    out.peak_floor = peak.floor;
    out.peak_shift = peak.shift;
    return out;
}

// `repeat` passes of a group whose one pass is `pass`. The passes start at p, m(p), m(m(p)),
// ...: with a shift of 0 or more each start lies right of the one before, so the last pass
// reaches furthest; otherwise every start after the first lies at or left of max(floor, p).
MoveSummary repeat_moves(const MoveSummary& pass, int repeat) {
    if (repeat <= 1) return pass;
    const Move m{pass.floor, pass.shift};
    const Move p{pass.peak_floor, pass.peak_shift};
    const bool right = m.shift != NONE && m.shift >= 0;
    const Move last_start = right ? power(m, repeat - 1) : Move{m.floor, 0};
    MoveSummary out = pass;
    const Move end = power(m, repeat);
    const Move peak = furthest(p, then(last_start, p));
    out.floor = end.floor;
    out.shift = end.shift;
    out.peak_floor = peak.floor;
    out.peak_shift = peak.shift;
    return out;
}

struct ParseError {
    std::string what;
    std::size_t column = 0;  // 1-based; 0 when the message needs none
};

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    // Fills `tree` or returns false with `error_` set.
    bool parse(FormatTree& tree) {
        skip_blanks();
        if (at_end()) {
            error_ = ParseError{"empty format", 0};
            return false;
        }
        if (text_[pos_] != '(') return fail("expected \"(\"", pos_);
        ++pos_;
        if (!parse_list(tree.top, 1)) return false;
        tree.reversion = 0;
        for (std::size_t i = tree.top.size(); i-- > 0;) {
            if (tree.top[i].kind == EditKind::Group) {
                tree.reversion = static_cast<int>(i);
                break;
            }
        }
        tree.has_data = has_data_;
        return true;
    }

    const ParseError& error() const { return error_; }

private:
    bool at_end() const { return pos_ >= text_.size(); }

    void skip_blanks() {
        while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    }

    // The next significant character (upper-cased), or '\0' at the end; leaves pos_ on it.
    char peek() {
        skip_blanks();
        if (at_end()) return '\0';
        char c = text_[pos_];
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    bool fail(std::string what, std::size_t index) {
        error_.what = std::move(what);
        error_.column = index + 1;
        return false;
    }

    bool fail_here(std::string what) {
        skip_blanks();
        return fail(std::move(what), pos_);
    }

    // An unsigned number at pos_ (blanks between the digits ignored); the caller has seen a digit.
    bool number(int& value) {
        std::size_t start = pos_;
        long long v = 0;
        while (is_digit(peek())) {
            v = v * 10 + (text_[pos_] - '0');
            if (v > INT_MAX) return fail("number too large", start);
            ++pos_;
        }
        value = static_cast<int>(v);
        return true;
    }

    // What stands at pos_, for an error message: a run of letters, or one character.
    std::string token_here() {
        skip_blanks();
        if (at_end()) return "end of format";
        std::string t;
        for (std::size_t i = pos_; i < text_.size(); ++i) {
            char c = text_[i];
            bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            if (!letter) break;
            t += static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c);
        }
        if (t.empty()) t = text_[pos_];
        return t;
    }

    // Items up to and including the ')' that closes the list opened just before pos_.
    bool parse_list(std::vector<Edit>& list, int depth) {
        if (depth > MAX_NESTING) return fail("groups nested too deeply", pos_ - 1);
        bool after_comma = false;  // the last thing was a ','
        bool after_scale = false;  // the last item was kP with no comma since
        for (;;) {
            char c = peek();
            if (c == '\0') return fail("missing \")\"", pos_);
            if (c == ')') {
                ++pos_;
                return true;
            }
            if (c == ',') {
                if (after_comma || list.empty()) return fail("unexpected \",\"", pos_);
                ++pos_;
                after_comma = true;
                after_scale = false;
                continue;
            }
            if (after_scale && !may_follow_scale()) {
                return fail_here("comma required after the scale factor");
            }
            after_comma = false;
            if (!parse_item(list, depth)) return false;
            after_scale = list.back().kind == EditKind::Scale;
        }
    }

    // Without a comma, a scale factor may be followed only by a real edit (with or without a
    // repeat count) or a '/'.
    bool may_follow_scale() {
        std::size_t save = pos_;
        while (is_digit(peek())) ++pos_;
        char c = peek();
        bool ok = c == 'F' || c == 'E' || c == 'D' || c == 'G' || (c == '/' && pos_ == save);
        pos_ = save;
        return ok;
    }

    bool parse_item(std::vector<Edit>& list, int depth) {
        char c = peek();
        std::size_t start = pos_;
        if (c == '\'' || c == '"') return parse_literal(list);
        if (c == '/') {
            ++pos_;
            Edit e;
            e.kind = EditKind::Slash;
            e.n = 1;
            list.push_back(std::move(e));
            return true;
        }
        if (c == ':') {
            ++pos_;
            Edit e;
            e.kind = EditKind::Colon;
            list.push_back(std::move(e));
            return true;
        }
        if (c == '+' || c == '-') {
            ++pos_;
            if (!is_digit(peek())) return fail("sign not followed by a scale factor", start);
            int k = 0;
            if (!number(k)) return false;
            if (peek() != 'P') return fail("sign not followed by a scale factor", start);
            ++pos_;
            Edit e;
            e.kind = EditKind::Scale;
            e.n = c == '-' ? -k : k;
            list.push_back(std::move(e));
            return true;
        }
        if (is_digit(c)) {
            int n = 0;
            if (!number(n)) return false;
            char next = peek();
            if (next == 'P') {
                ++pos_;
                Edit e;
                e.kind = EditKind::Scale;
                e.n = n;
                list.push_back(std::move(e));
                return true;
            }
            if (n == 0) return fail("zero repeat count", start);
            if (next == 'X') {
                ++pos_;
                Edit e;
                e.kind = EditKind::X;
                e.n = n;
                list.push_back(std::move(e));
                return true;
            }
            if (next == '/') {
                ++pos_;
                Edit e;
                e.kind = EditKind::Slash;
                e.n = n;
                list.push_back(std::move(e));
                return true;
            }
            if (next == '(') return parse_group(list, n, depth);
            if (next >= 'A' && next <= 'Z') {
                if (!parse_letters(list, true)) return false;
                list.back().repeat = n;
                return true;
            }
            if (next == '\0') return fail("missing \")\"", pos_);
            return fail_here("repeat count not followed by an edit descriptor");
        }
        if (c == '(') return parse_group(list, 1, depth);
        if (c >= 'A' && c <= 'Z') return parse_letters(list, false);
        return fail("unexpected \"" + std::string(1, text_[pos_]) + "\"", pos_);
    }

    bool parse_group(std::vector<Edit>& list, int repeat, int depth) {
        ++pos_;  // '('
        Edit e;
        e.kind = EditKind::Group;
        e.repeat = repeat;
        if (!parse_list(e.group, depth + 1)) return false;
        for (const Edit& c : e.group) {
            const bool group = c.kind == EditKind::Group;
            e.has_data = e.has_data || is_data_edit(c.kind) || (group && c.has_data);
            e.has_colon = e.has_colon || c.kind == EditKind::Colon || (group && c.has_colon);
            e.has_slash = e.has_slash || c.kind == EditKind::Slash || (group && c.has_slash);
            e.has_literal = e.has_literal || c.kind == EditKind::Literal || (group && c.has_literal);
        }
        if (!e.has_data && !e.has_slash && !e.has_literal) e.moves = repeat_moves(summarise_pass(e.group), repeat);
        list.push_back(std::move(e));
        return true;
    }

    bool parse_literal(std::vector<Edit>& list) {
        std::size_t start = pos_;
        char quote = text_[pos_++];
        Edit e;
        e.kind = EditKind::Literal;
        for (;;) {
            if (at_end()) return fail("unterminated literal", start);
            char c = text_[pos_++];
            if (c == quote) {
                if (pos_ < text_.size() && text_[pos_] == quote) {
                    e.literal += quote;
                    ++pos_;
                    continue;
                }
                break;
            }
            e.literal += c;
        }
        list.push_back(std::move(e));
        return true;
    }

    // A positive number that must follow a descriptor letter, e.g. the width or a position.
    bool positive(int& value, const std::string& after) {
        if (!is_digit(peek())) return fail_here("missing width after \"" + after + "\"");
        std::size_t start = pos_;
        if (!number(value)) return false;
        if (value == 0) return fail("zero width after \"" + after + "\"", start);
        return true;
    }

    // ".d" after a width: `name` is the descriptor so far, for messages.
    bool digits_after_point(int& d, const std::string& name) {
        if (peek() != '.') return fail_here("missing \".d\" after \"" + name + "\"");
        ++pos_;
        if (!is_digit(peek())) return fail_here("missing digits after \"" + name + ".\"");
        return number(d);
    }

    // A descriptor that starts with a letter. `counted`: a repeat count came before it.
    bool parse_letters(std::vector<Edit>& list, bool counted) {
        char c = peek();
        std::size_t start = pos_;
        ++pos_;
        Edit e;
        std::string name(1, c);
        switch (c) {
        case 'X':
            e.kind = EditKind::X;
            e.n = 1;
            break;
        case 'T': {
            char next = peek();
            if (next == 'L' || next == 'R') {
                ++pos_;
                name += next;
                e.kind = next == 'L' ? EditKind::TL : EditKind::TR;
            } else {
                e.kind = EditKind::T;
            }
            if (!is_digit(peek())) return fail_here("missing position after \"" + name + "\"");
            std::size_t at = pos_;
            if (!number(e.n)) return false;
            if (e.n == 0) return fail("zero position after \"" + name + "\"", at);
            break;
        }
        case 'P': return fail("\"P\" without a scale factor", start);
        case 'A':
            e.kind = EditKind::A;
            if (is_digit(peek())) {
                std::size_t at = pos_;
                if (!number(e.w)) return false;
                if (e.w == 0) return fail("zero width after \"A\"", at);
            }
            break;
        case 'L':
            e.kind = EditKind::L;
            if (!positive(e.w, name)) return false;
            break;
        case 'I':
            e.kind = EditKind::I;
            if (!positive(e.w, name)) return false;
            if (peek() == '.') {
                ++pos_;
                if (!is_digit(peek())) return fail_here("missing digits after \"I" + std::to_string(e.w) + ".\"");
                std::size_t at = pos_;
                if (!number(e.m)) return false;
                if (e.m > e.w) return fail("minimum digits larger than the width", at);
            }
            break;
        case 'F':
        case 'D':
            e.kind = c == 'F' ? EditKind::F : EditKind::D;
            if (!positive(e.w, name)) return false;
            if (!digits_after_point(e.d, name + std::to_string(e.w))) return false;
            break;
        case 'E':
        case 'G': {
            e.kind = c == 'G' ? EditKind::G : EditKind::E;
            if (c == 'E') {
                char next = peek();
                if (next == 'S') {
                    ++pos_;
                    name = "ES";
                    e.kind = EditKind::ES;
                } else if (next >= 'A' && next <= 'Z') {
                    pos_ = start;
                    return fail("unknown edit descriptor \"" + token_here() + "\"", start);
                }
            }
            if (!positive(e.w, name)) return false;
            std::string so_far = name + std::to_string(e.w);
            if (!digits_after_point(e.d, so_far)) return false;
            so_far += '.';
            so_far += std::to_string(e.d);
            // An exponent width: "E" directly followed by digits (a following E edit would
            // need its own width first, so "E12.4E3" can only be an exponent width).
            std::size_t save = pos_;
            if (peek() == 'E') {
                ++pos_;
                if (is_digit(peek())) {
                    std::size_t at = pos_;
                    if (!number(e.e)) return false;
                    if (e.e == 0) return fail("zero exponent digits after \"" + so_far + "E\"", at);
                } else {
                    pos_ = save;
                }
            }
            break;
        }
        default: pos_ = start; return fail("unknown edit descriptor \"" + token_here() + "\"", start);
        }
        if (is_data_edit(e.kind)) {
            has_data_ = true;
        } else if (counted && e.kind != EditKind::X) {
            return fail("repeat count before \"" + name + "\"", start);
        }
        list.push_back(std::move(e));
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    bool has_data_ = false;
    ParseError error_;
};

// The cache of parsed formats, keyed by the exact text. Lookups take a string_view without
// building a std::string, and the entry used last is checked first (a statement in a loop
// asks for the same text again and again).
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

using FormatCache = std::unordered_map<std::string, std::shared_ptr<const Format>, TextHash, std::equal_to<>>;

struct CacheState {
    FormatCache entries;
    const FormatCache::value_type* last = nullptr;
};

CacheState& cache_state() {
    static CacheState state;
    return state;
}

// The cache entry for `text`, parsing and adding it when new; nullptr with `error` set for a
// malformed text (failures are not kept).
const std::shared_ptr<const Format>* cached_entry(std::string_view text, std::string& error) {
    CacheState& cache = cache_state();
    if (cache.last && cache.last->first == text) return &cache.last->second;
    auto it = cache.entries.find(text);
    if (it == cache.entries.end()) {
        std::shared_ptr<const Format> parsed = Format::parse(text, error);
        if (!parsed) return nullptr;
        it = cache.entries.emplace(std::string(text), std::move(parsed)).first;
    }
    cache.last = &*it;
    return &it->second;
}

}  // namespace

Format::Format(std::string text, std::unique_ptr<FormatTree> tree) : text_(std::move(text)), tree_(std::move(tree)) {}

Format::~Format() = default;

std::shared_ptr<const Format> Format::parse(std::string_view text, std::string& error) {
    auto tree = std::make_unique<FormatTree>();
    Parser parser(text);
    if (!parser.parse(*tree)) {
        const ParseError& e = parser.error();
        error = "bad format \"" + std::string(text) + "\": " + e.what;
        if (e.column > 0) error += " at column " + std::to_string(e.column);
        return nullptr;
    }
    return std::make_shared<const Format>(std::string(text), std::move(tree));
}

std::shared_ptr<const Format> Format::cached(std::string_view text, std::string& error) {
    const std::shared_ptr<const Format>* entry = cached_entry(text, error);
    return entry ? *entry : nullptr;
}

const Format* FormatRef::resolve(std::string& error) const {
    if (parsed_) return parsed_;
    const std::shared_ptr<const Format>* entry = cached_entry(text_, error);
    return entry ? entry->get() : nullptr;
}

std::string edit_descriptor_text(const Edit& e) {
    const char* name = "?";
    switch (e.kind) {
    case EditKind::A: name = "A"; break;
    case EditKind::I: name = "I"; break;
    case EditKind::F: name = "F"; break;
    case EditKind::E: name = "E"; break;
    case EditKind::ES: name = "ES"; break;
    case EditKind::D: name = "D"; break;
    case EditKind::G: name = "G"; break;
    case EditKind::L: name = "L"; break;
    default: break;
    }
    std::string s = name;
    const auto append = [&s](char separator, int value) {
        if (value < 0) return;
        if (separator != 0) s.push_back(separator);
        s.append(std::to_string(value));
    };
    append(0, e.w);
    append('.', e.kind == EditKind::I ? e.m : e.d);
    append('E', e.e);
    return s;
}

}  // namespace rt
