// Fixed-length, blank-padded texts.
#include "runtime/fixed_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace rt {

namespace {

// Copies value into dest (which keeps its size): cut when longer, blank-padded when shorter.
// value may point into dest itself.
void fill_padded(std::string& dest, std::string_view value) {
    // Copies the first min(value, dest) characters and blanks the rest, so a shorter value is
    // padded and a longer one is cut at dest's size; memmove copes with a value that overlaps
    // dest.
    const std::size_t n = std::min(value.size(), dest.size());
    if (n > 0) std::memmove(dest.data(), value.data(), n);
    std::fill(dest.begin() + static_cast<std::ptrdiff_t>(n), dest.end(), ' ');
}

// True when every character from `from` on is a blank, and true when `from` equals s.size();
// `from` must not exceed s.size().
bool blank_from(std::string_view s, std::size_t from) {
    return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(from), s.end(), [](char c) { return c == ' '; });
}

}  // namespace

FixedText::FixedText(std::size_t length) : text_(length, ' ') {}

FixedText::FixedText(std::size_t length, std::string_view value) : text_(length, ' ') { fill_padded(text_, value); }

FixedText& FixedText::operator=(std::string_view value) {
    fill_padded(text_, value);
    return *this;
}

FixedText& FixedText::operator=(const FixedText& other) {
    if (this != &other) fill_padded(text_, other.text_);
    return *this;
}

// Copies the characters instead of taking the other's buffer, so this text keeps its own length
// and `other` is left as it was.
FixedText& FixedText::operator=(FixedText&& other) noexcept {
    if (this != &other) fill_padded(text_, other.text_);
    return *this;
}

// Clamps the range to columns 1..size(): with size 5, cols(0, 9) gives all five characters and
// cols(4, 2) gives an empty view.
std::string_view FixedText::cols(std::size_t first, std::size_t last) const {
    if (first < 1) first = 1;
    if (last > text_.size()) last = text_.size();
    if (last < first) return {};
    return std::string_view(text_).substr(first - 1, last - first + 1);
}

// Columns after the value keep their old characters, with no blank padding. With size 5, put(4,
// "abc") writes "ab" into columns 4 and 5; a start past the end writes nothing.
void FixedText::put(std::size_t first, std::string_view value) {
    if (first < 1) first = 1;
    if (first > text_.size()) return;
    const std::size_t n = std::min(value.size(), text_.size() - (first - 1));
    if (n > 0) std::memmove(text_.data() + (first - 1), value.data(), n);
}

std::size_t FixedText::len_trim() const { return rt::len_trim(text_); }

std::string_view FixedText::trimmed() const { return trim_right(text_); }

void FixedText::blank() { std::fill(text_.begin(), text_.end(), ' '); }

bool operator==(const FixedText& a, const FixedText& b) { return equal_padded(a.view(), b.view()); }

bool operator==(const FixedText& a, std::string_view b) { return equal_padded(a.view(), b); }

std::size_t len_trim(std::string_view s) {
    // Long blank tails (the padding of long line and item buffers) go eight characters at a
    // time, then the last few one by one.
    constexpr std::uint64_t kBlanks = 0x2020202020202020u;
    std::size_t n = s.size();
    while (n >= 8) {
        std::uint64_t word = 0;
        // memcpy reads the eight bytes without an alignment demand; byte order cannot matter
        // because the word is compared with eight equal bytes.
        std::memcpy(&word, s.data() + n - 8, sizeof word);
        if (word != kBlanks) break;
        n -= 8;
    }
    while (n > 0 && s[n - 1] == ' ') --n;
    return n;
}

std::string_view trim_right(std::string_view s) { return s.substr(0, len_trim(s)); }

std::string_view trim_left(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return s.substr(i);
}

std::string_view trim(std::string_view s) { return trim_left(trim_right(s)); }

bool is_blank(std::string_view s) { return len_trim(s) == 0; }

bool is_blank_line(std::string_view s, std::size_t from) {
    // A start at or past the end counts as blank; tabs count as blanks here, unlike in len_trim
    // and is_blank.
    return from >= s.size() || s.find_first_not_of(" \t", from) == std::string_view::npos;
}

bool equal_padded(std::string_view a, std::string_view b) {
    // After the swap a is the longer text: equal when b is a's prefix and a's rest is blank, e.g.
    // "ab  " and "ab".
    if (a.size() < b.size()) std::swap(a, b);
    return a.substr(0, b.size()) == b && blank_from(a, b.size());
}

bool equal_padded_nocase(std::string_view a, std::string_view b) {
    if (a.size() < b.size()) std::swap(a, b);
    for (std::size_t i = 0; i < b.size(); ++i)
        if (to_upper_ascii(a[i]) != to_upper_ascii(b[i])) return false;
    return blank_from(a, b.size());
}

char to_upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

char to_lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string to_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = to_upper_ascii(c);
    return out;
}

std::string to_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = to_lower_ascii(c);
    return out;
}

std::string adjust_left(std::string_view s) {
    std::string out(trim_left(s));
    // Pads back to the original length: "  ab" becomes "ab  ".
    out.resize(s.size(), ' ');
    return out;
}

std::string adjust_right(std::string_view s) {
    const std::string_view kept = trim_right(s);
    // The blanks cut from the end go in front: "ab  " becomes "  ab".
    std::string out(s.size() - kept.size(), ' ');
    out.append(kept);
    return out;
}

std::string padded(std::string_view s, std::size_t n) {
    std::string out(s.substr(0, std::min(s.size(), n)));
    out.resize(n, ' ');
    return out;
}

}  // namespace rt
