// Fixed-length, blank-padded texts.
//
// Every text of the system has a declared length: assignment cuts a longer value and pads a
// shorter one with blanks; the trimmed length leaves out trailing blanks; two texts compare
// equal when they are equal after the shorter one is padded with blanks. Case changes touch
// ASCII letters only and never depend on a locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rt {

class FixedText {
public:
    FixedText() = default;                   // length 0
    explicit FixedText(std::size_t length);  // all blanks
    FixedText(std::size_t length, std::string_view value);

    // Assignment keeps the declared length: the value is cut or blank-padded.
    FixedText& operator=(std::string_view value);
    FixedText& operator=(const FixedText& other);  // value copied, own length kept
    FixedText(const FixedText&) = default;
    FixedText(FixedText&&) noexcept = default;
    FixedText& operator=(FixedText&& other) noexcept;  // like copy assignment: own length kept
    void assign(std::string_view value) { *this = value; }

    std::size_t size() const { return text_.size(); }
    std::string_view view() const { return text_; }
    const std::string& str() const { return text_; }
    operator std::string_view() const { return text_; }

    // 0-based access.
    char& operator[](std::size_t i) { return text_[i]; }
    char operator[](std::size_t i) const { return text_[i]; }
    // 1-based access, as the algorithms count columns.
    char& col(std::size_t i) { return text_[i - 1]; }
    char col(std::size_t i) const { return text_[i - 1]; }
    // Columns first..last (1-based, inclusive); empty when last < first.
    std::string_view cols(std::size_t first, std::size_t last) const;
    // Overwrite columns from `first` (1-based) with value, cut at the end of the text.
    void put(std::size_t first, std::string_view value);

    std::size_t len_trim() const;
    std::string_view trimmed() const;
    bool is_blank() const { return len_trim() == 0; }
    void blank();

    // The raw buffer, for readers that fill the text in place; its size must not change.
    std::string& buffer() { return text_; }

private:
    std::string text_;
};

bool operator==(const FixedText& a, const FixedText& b);
bool operator==(const FixedText& a, std::string_view b);

// Helpers on any text.
std::size_t len_trim(std::string_view s);
std::string_view trim_right(std::string_view s);
std::string_view trim_left(std::string_view s);
std::string_view trim(std::string_view s);
bool is_blank(std::string_view s);
// Whether a line of a file is blank: it holds nothing but blanks and tabs (editors that
// indent leave such lines), from column `from` (0-based) on.
bool is_blank_line(std::string_view s, std::size_t from = 0);
// Equal after padding the shorter with blanks.
bool equal_padded(std::string_view a, std::string_view b);
// Like equal_padded, ASCII case ignored.
bool equal_padded_nocase(std::string_view a, std::string_view b);
char to_upper_ascii(char c);
char to_lower_ascii(char c);
std::string to_upper(std::string_view s);
std::string to_lower(std::string_view s);
// Leading blanks moved to the end, the length kept.
std::string adjust_left(std::string_view s);
// Trailing blanks moved to the front, the length kept.
std::string adjust_right(std::string_view s);
// s cut or blank-padded to n characters.
std::string padded(std::string_view s, std::size_t n);

}  // namespace rt
