// Free-form (list-directed) input.
//
// Input works on a copy of the current record with blanks before and after it and with
// masks of its digits, blanks and commas (bit i for character i), made as it is copied.
// When a double is asked for after blanks or a separating comma, the numbers of the usual
// shape that follow in the record ([sign] digits [. digits] [exponent]: 19 digits and 4
// exponent digits at most) are read ahead in one pass: their ends and the separators
// after them come from the masks, their digits are converted sixteen at a time, and their
// values come from the fast product of decimal.h, which settles the correct rounding unless
// the value lies within a few units of a halfway point. The items that follow take those
// values until something else is asked for. A single real is read the same way, one at a
// time. A number of another shape, or one that the product leaves open, is scanned and
// converted by decimal.h; nulls, repeat counts, slashes, texts and errors take the general
// path. Reading a number allocates nothing.
#include "runtime/list_io.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "runtime/decimal.h"
#include "runtime/spare_pool_internal.h"
#include "runtime/units.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rt {

namespace {

// ---------------------------------------------------------------------------------------
// Input helpers

// What an input item is; a repeated value serves items of one kind only.
enum class ItemKind { Int4, Int8, Real8, Real4, Logical, Text };

const char* kind_name(ItemKind kind) {
    switch (kind) {
    case ItemKind::Int4: return "4-byte integer";
    case ItemKind::Int8: return "8-byte integer";
    case ItemKind::Real8: return "double";
    case ItemKind::Real4: return "single real";
    case ItemKind::Logical: return "logical";
    case ItemKind::Text: return "text";
    }
    return "item";
}

// Classes of the characters that separate values.
constexpr unsigned char BLANK = 1;  // blank, tab
constexpr unsigned char COMMA = 2;  // comma, and semicolon as the reference takes it
constexpr unsigned char SLASH = 4;
constexpr std::array<unsigned char, 256> separator_classes() {
    std::array<unsigned char, 256> t{};
    t[static_cast<unsigned char>(' ')] = BLANK;
    t[static_cast<unsigned char>('\t')] = BLANK;
    t[static_cast<unsigned char>(',')] = COMMA;
    t[static_cast<unsigned char>(';')] = COMMA;
    t[static_cast<unsigned char>('/')] = SLASH;
    return t;
}
constexpr std::array<unsigned char, 256> SEPARATOR_CLASS = separator_classes();

inline unsigned char separator_class(char c) { return SEPARATOR_CLASS[static_cast<unsigned char>(c)]; }
inline bool is_blank_char(char c) { return separator_class(c) == BLANK; }
inline bool is_comma_char(char c) { return separator_class(c) == COMMA; }
inline bool is_digit_char(char c) { return c >= '0' && c <= '9'; }
// Characters that end an unquoted value.
inline bool ends_value(char c) { return separator_class(c) != 0; }
inline char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool equal_nocase(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower_ascii(a[i]) != lower[i]) return false;
    return true;
}

// Optional sign and one or more digits, within the range of a signed integer of `bytes`.
enum class IntResult { Ok, Bad, Range };
IntResult parse_integer(std::string_view s, int bytes, std::int64_t& out) {
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        neg = s[i] == '-';
        ++i;
    }
    if (i == s.size()) return IntResult::Bad;
    // Accumulate the magnitude as unsigned; the limit is 2^(bits-1) for a negative value.
    const std::uint64_t max_pos =
        bytes == 8 ? static_cast<std::uint64_t>(INT64_MAX) : static_cast<std::uint64_t>(INT32_MAX);
    const std::uint64_t limit = neg ? max_pos + 1 : max_pos;
    std::uint64_t mag = 0;
    bool over = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (!is_digit_char(c)) return IntResult::Bad;
        if (over) continue;
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (mag > (limit - d) / 10)
            over = true;
        else
            mag = mag * 10 + d;
    }
    if (over) return IntResult::Range;
    if (neg)
        out = mag == max_pos + 1 ? (bytes == 8 ? INT64_MIN : static_cast<std::int64_t>(INT32_MIN))
                                 : -static_cast<std::int64_t>(mag);
    else
        out = static_cast<std::int64_t>(mag);
    return IntResult::Ok;
}

// A real: optional sign; Inf, Infinity, NaN or NaN(...) in any case; or a number (decimal.h)
// that makes up the whole text.
template <class F>
bool parse_real(std::string_view s, F& out, std::string& scratch) {
    const char* p = s.data();
    const char* const end = p + s.size();
    const char* word = p;
    if (word != end && (*word == '+' || *word == '-')) ++word;
    if (word != end && (lower_ascii(*word) == 'i' || lower_ascii(*word) == 'n')) {
        const std::string_view w(word, static_cast<std::size_t>(end - word));
        F v;
        if (equal_nocase(w, "inf") || equal_nocase(w, "infinity")) {
            v = std::numeric_limits<F>::infinity();
        } else if (equal_nocase(w, "nan") ||
                   (w.size() >= 5 && equal_nocase(w.substr(0, 4), "nan(") && w.back() == ')' &&
                    w.substr(4, w.size() - 5).find(')') == std::string_view::npos)) {
            v = std::numeric_limits<F>::quiet_NaN();
        } else {
            return false;
        }
        out = *p == '-' ? -v : v;
        return true;
    }
    const decimal::DecimalText t = decimal::scan(p, end);
    if (!t.is_number() || t.end != end) return false;
    out = decimal::value_of<F>(t, 0, scratch);
    return true;
}

// ---- numbers of the usual shape, read in one pass ----
//
// The record is held with blanks before and after it, so that the text around a value can
// be examined in fixed windows without bounds checks, and with masks of its characters,
// made as it is copied. From the masks, the end of a value and the start of the next
// follow in a few steps, and a number of the usual shape is read without a branch that
// depends on its characters.

constexpr std::size_t RECORD_FRONT = 16;  // blanks before the record
constexpr std::size_t RECORD_BACK = 64;   // blanks after it
// The characters from a value's start in which its end is looked for: a number of the
// usual shape takes 27 at most.
constexpr unsigned WINDOW = 48;
// The masks from a value's start on that are looked at for the start of the next.
constexpr std::uint64_t SEEN = (std::uint64_t{1} << 56) - 1;

// The masks of the characters from one place on: bit i for the i-th character.
struct WindowMasks {
    std::uint64_t digit;
    std::uint64_t blank;  // blank or tab
    std::uint64_t comma;  // comma or semicolon
};

// The number of trailing one bits of x, which has a zero bit.
inline unsigned trailing_ones(std::uint64_t x) { return static_cast<unsigned>(__builtin_ctzll(~x)); }

inline std::uint64_t load_word(const void* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The masks of sixteen characters: bit i for the i-th.
struct ChunkMasks {
    std::uint32_t digit;
    std::uint32_t blank;
    std::uint32_t comma;
};

// Copies sixteen characters and returns their masks.
inline ChunkMasks copy_chunk(const char* from, char* to) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
    // '0'..'9' become -128..-119: one signed comparison tells the digits.
    const __m128i d = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(0x50)), _mm_set1_epi8(-118));
    const __m128i b = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')));
    const __m128i c = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')), _mm_cmpeq_epi8(v, _mm_set1_epi8(';')));
    return {static_cast<std::uint32_t>(_mm_movemask_epi8(d)), static_cast<std::uint32_t>(_mm_movemask_epi8(b)),
            static_cast<std::uint32_t>(_mm_movemask_epi8(c))};
#else
    std::memcpy(to, from, 16);
    ChunkMasks m{0, 0, 0};
    for (unsigned i = 0; i < 16; ++i) {
        const unsigned char k = separator_class(from[i]);
        m.digit |= static_cast<std::uint32_t>(is_digit_char(from[i])) << i;
        m.blank |= static_cast<std::uint32_t>(k == BLANK) << i;
        m.comma |= static_cast<std::uint32_t>(k == COMMA) << i;
    }
    return m;
#endif
}

// Writes n blanks (a multiple of 16).
inline void fill_blanks(char* to, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 16) {
#if defined(__SSE2__)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_set1_epi8(' '));
#else
        std::memset(to + i, ' ', 16);
#endif
    }
}

// Masks of the last n bytes of 16, for n = 0..16.
constexpr std::array<std::array<unsigned char, 16>, 17> LAST_BYTES = [] {
    std::array<std::array<unsigned char, 16>, 17> t{};
    for (std::size_t n = 0; n <= 16; ++n)
        for (std::size_t i = 16 - n; i < 16; ++i) t[n][i] = 0xFF;
    return t;
}();

// The values of two runs of digits (up to 16 each), the one of `a_digits` digits ending
// at `a_end` and the one of `b_digits` ending at `b_end`; reads the 16 characters before
// each end, whatever they are.
inline void run_values(const char* a_end, unsigned a_digits, const char* b_end, unsigned b_digits, std::uint64_t& a,
                       std::uint64_t& b) {
#if defined(__SSE2__)
    const auto digits = [](const char* end, unsigned n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
        const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(LAST_BYTES[n].data()));
        const __m128i d = _mm_and_si128(_mm_xor_si128(v, _mm_set1_epi8('0')), keep);  // 0..9, leading 0s
        // Pairs of digits in 16-bit lanes, then groups of four in 32-bit lanes.
        const __m128i tens = _mm_mullo_epi16(_mm_and_si128(d, _mm_set1_epi16(0xFF)), _mm_set1_epi16(10));
        const __m128i pairs = _mm_add_epi16(tens, _mm_srli_epi16(d, 8));
        return _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));  // x100 + x1
    };
    // Groups of eight: a's first and last eight digits, then b's.
    const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(digits(a_end, a_digits), digits(b_end, b_digits)),
                                          _mm_set1_epi32(0x00012710));  // x10000 + x1
    const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights));
    const auto high = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(eights, eights)));
    a = (low & 0xFFFFFFFF) * 100000000 + (low >> 32);
    b = (high & 0xFFFFFFFF) * 100000000 + (high >> 32);
#else
    const auto run = [](const char* end, unsigned n) {
        std::uint64_t x = 0;
        for (const char* p = end - n; p != end; ++p) x = x * 10 + static_cast<std::uint64_t>(*p - '0');
        return x;
    };
    a = run(a_end, a_digits);
    b = run(b_end, b_digits);
#endif
}

// Masks of the last n of four characters, for n = 0..4.
constexpr std::array<std::uint64_t, 5> EXPONENT_DIGITS = {0, 0xFF000000, 0xFFFF0000, 0xFFFFFF00, 0xFFFFFFFF};

// What a character may be in a number besides a digit, for the quick scan.
constexpr unsigned MARK_LETTER = 1;  // of an exponent
constexpr unsigned MARK_SIGN = 2;
constexpr unsigned MARK_MINUS = 4;
constexpr std::array<unsigned char, 256> NUMBER_MARKS = [] {
    std::array<unsigned char, 256> t{};
    for (char c : {'e', 'E', 'd', 'D', 'q', 'Q'}) t[static_cast<unsigned char>(c)] = MARK_LETTER;
    t[static_cast<unsigned char>('+')] = MARK_SIGN;
    t[static_cast<unsigned char>('-')] = MARK_SIGN | MARK_MINUS;
    return t;
}();
inline unsigned number_mark(char c) { return NUMBER_MARKS[static_cast<unsigned char>(c)]; }

// The `length` characters at p (with the mask of the digits from p on) as a number of the
// usual shape; false for anything else, for the careful scan to settle. Reads p[-16] to
// p[WINDOW + 1].
[[gnu::always_inline]] inline bool quick_scan(const char* p, std::uint64_t digit_mask, unsigned length,
                                              decimal::Decimal& out) {
    const std::uint64_t digit = digit_mask & ((std::uint64_t{1} << length) - 1);
    const unsigned first = number_mark(p[0]);
    const unsigned sign = (first & MARK_SIGN) != 0;
    // The mantissa: digits, a point, digits.
    const unsigned int_digits = trailing_ones(digit >> sign);
    const unsigned point_at = sign + int_digits;
    const unsigned frac = point_at + (p[point_at] == '.');
    const unsigned frac_digits = trailing_ones(digit >> frac);
    const unsigned mant_end = frac + frac_digits;
    // The exponent: a letter, a letter and a sign, or a sign alone, then digits to the end.
    const unsigned mark = number_mark(p[mant_end]);
    const unsigned letter = mark & MARK_LETTER;
    const unsigned after = number_mark(p[mant_end + 1]);
    const unsigned exp_mark = mark ^ ((mark ^ after) & (0U - letter));  // after a letter, the next
    const unsigned exp_sign = (exp_mark & MARK_SIGN) != 0;
    const unsigned marked = letter | exp_sign;
    const unsigned exp_begin = mant_end + letter + exp_sign;
    const auto exp_digits = static_cast<int>(length - exp_begin);  // negative past the end
    const auto exp_found = static_cast<int>(trailing_ones(digit >> exp_begin));
    const auto digits = static_cast<int>(int_digits + frac_digits);
    // Each condition as a difference that is negative when it fails: one to nineteen
    // digits, sixteen at most before and after the point; without an exponent marker, no
    // exponent digits; with one, one to four, and nothing but digits after them (there
    // are never more of those than characters). A number of this shape is shorter than the
    // window, so the end of the window found in place of a separator fails too.
    const int failed = (digits - 1) | (19 - digits) | (16 - static_cast<int>(int_digits)) |
                       (16 - static_cast<int>(frac_digits)) | (exp_digits - static_cast<int>(marked)) |
                       (static_cast<int>(4 * marked) - exp_digits) | (exp_found - exp_digits);
    if (failed < 0) [[unlikely]]
        return false;
    std::uint64_t int_value, frac_value;
    run_values(p + point_at, int_digits, p + mant_end, frac_digits, int_value, frac_value);
    // Up to four exponent digits, at the end of the last four characters.
    std::uint64_t e = ((load_word(p + length - 8) >> 32) ^ 0x30303030) & EXPONENT_DIGITS[exp_digits];
    e = e * 10 + (e >> 8);  // pairs
    const auto exp_value = static_cast<int>((e & 0xFF) * 100 + ((e >> 16) & 0xFF));
    out.w = int_value * decimal::POW10_U64[frac_digits] + frac_value;
    out.q = ((exp_mark & MARK_MINUS) != 0 ? -exp_value : exp_value) - static_cast<int>(frac_digits);
    out.neg = (first & MARK_MINUS) != 0;
    return true;
}

// The value of the `length` characters at p (with the mask of the digits from p on) when
// the quick scan reads them and the product settles the rounding.
template <class F>
[[gnu::always_inline]] inline bool quick_value(const char* p, std::uint64_t digit_mask, unsigned length, F& value) {
    decimal::Decimal n;
    if (!quick_scan(p, digit_mask, length, n)) [[unlikely]]
        return false;
    return decimal::to_binary(n, value);
}

}  // namespace

// =======================================================================================
// Input

struct ListInput::State {
    // A state for a new statement: the one the last statement of this thread left, with its
    // buffers (statements follow one another, so their buffers serve again without being
    // allocated anew), or a new one. It carries nothing else from statement to statement.
    static std::unique_ptr<State> take(RecordSource& source) {
        std::unique_ptr<State> s = SparePool<State>::take();
        if (!s) s = std::make_unique<State>();
        s->source = &source;
        s->data = s->line.get() + RECORD_FRONT;
        s->size = 0;
        s->pos = 0;
        s->ahead_next = nullptr;
        s->ahead_end = nullptr;
        s->started = false;
        s->ended = false;
        s->status = 0;
        s->item = 0;
        s->last = Last::Start;
        s->repeat = 0;
        return s;
    }

    State() { grow_line(256); }

    // A value found in the input: a view of the record or of `quoted`.
    struct Value {
        std::string_view text;
        bool quoted = false;
        bool null = false;
    };
    // What was read last, for telling a null value from the separator of a value.
    enum class Last { Start, Value, Comma };

    RecordSource* source = nullptr;
    std::string record;  // the record as the source hands it over
    // The record with RECORD_FRONT blanks before it and RECORD_BACK after: `size`
    // characters at `data`.
    std::unique_ptr<char[]> line;
    std::size_t line_capacity = 0;  // characters of the record that `line` takes
    // The masks of the record's characters and of the blanks after it (see WindowMasks):
    // digits, blanks and commas, `mask_bytes` bytes each, bit i of byte k for character
    // 8k + i.
    std::unique_ptr<unsigned char[]> masks;
    std::size_t mask_bytes = 0;
    const char* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    // Doubles read ahead: the next values of the record are in `ahead_values` from
    // `ahead_next` to `ahead_end`, each with the state that reading it leaves in `ahead` at
    // the same index. While values read ahead are being taken, `pos`, `last` and `item` stay
    // as they were before the first: settle() brings them up to date, before anything else
    // is read.
    struct AheadPlace {
        std::size_t next;  // `pos` after the value: where the next value starts, or the end
        Last last;         // Comma when a comma was passed over to get to `next`
    };
    static constexpr unsigned AHEAD = 32;
    std::array<double, AHEAD> ahead_values;
    std::array<AheadPlace, AHEAD> ahead;
    const double* ahead_next = nullptr;
    const double* ahead_end = nullptr;  // nullptr when nothing was read ahead
    bool started = false;               // the statement's first record has been read
    bool ended = false;                 // slash, end of file or failure: later items are not touched
    int status = 0;
    int item = 0;  // number of the current item, from 1
    Last last = Last::Start;
    // The rest of an "r*c" or "r*": values still to hand out.
    long repeat = 0;
    Value repeat_value;
    ItemKind repeat_kind = ItemKind::Int4;
    std::string quoted;   // content of the last quoted text
    std::string scratch;  // a long number rewritten for from_chars

    std::string_view text() const { return {data, size}; }

    void grow_line(std::size_t capacity) {
        line = std::make_unique_for_overwrite<char[]>(RECORD_FRONT + capacity + RECORD_BACK);
        line_capacity = capacity;
        std::memset(line.get(), ' ', RECORD_FRONT);
        data = line.get() + RECORD_FRONT;
        mask_bytes = capacity / 8 + 32;
        masks = std::make_unique_for_overwrite<unsigned char[]>(3 * mask_bytes);
    }

    // Copies the record into `line`, with blanks after it, and makes the masks of both,
    // sixteen characters at a time: the end of the record that does not fill sixteen comes
    // with the characters before it (or, from a record shorter than sixteen, through a copy
    // filled up with blanks).
    void load_line(const char* from, std::size_t n) {
        char* const to = line.get() + RECORD_FRONT;
        std::size_t at = 0;
        for (; at + 16 <= n; at += 16) store_masks(at, copy_chunk(from + at, to + at));
        const auto rest = static_cast<unsigned>(n - at);
        ChunkMasks m;
        if (n >= 16) {
            m = copy_chunk(from + n - 16, to + n - 16);
            const unsigned before = 16 - rest;  // characters of the chunk that are not its own
            m.digit >>= before;
            m.blank >>= before;
            m.comma >>= before;
        } else {
            char chunk[16];
            std::memset(chunk, ' ', sizeof chunk);
            std::memcpy(chunk, from, n);
            m = copy_chunk(chunk, to);
        }
        m.blank |= (0xFFFFU << rest) & 0xFFFFU;  // the blanks after the record
        store_masks(at, m);
        fill_blanks(to + n, RECORD_BACK);
        // The masks of more blanks: 128 characters after those of the chunk.
        unsigned char* const after = masks.get() + (at + 16) / 8;
        const std::uint64_t none = 0;
        const std::uint64_t all = ~none;
        for (std::size_t i = 0; i < 16; i += 8) {
            std::memcpy(after + i, &none, 8);
            std::memcpy(after + mask_bytes + i, &all, 8);
            std::memcpy(after + 2 * mask_bytes + i, &none, 8);
        }
    }

    void store_masks(std::size_t at, const ChunkMasks& m) {
        unsigned char* const to = masks.get() + at / 8;
        const auto digit = static_cast<std::uint16_t>(m.digit);
        const auto blank = static_cast<std::uint16_t>(m.blank);
        const auto comma = static_cast<std::uint16_t>(m.comma);
        std::memcpy(to, &digit, 2);
        std::memcpy(to + mask_bytes, &blank, 2);
        std::memcpy(to + 2 * mask_bytes, &comma, 2);
    }

    // The masks from `at` (a place in the record) on: 57 characters at least.
    WindowMasks masks_at(std::size_t at) const {
        const unsigned char* const m = masks.get() + at / 8;
        const unsigned shift = at % 8;
        return {load_word(m) >> shift, load_word(m + mask_bytes) >> shift, load_word(m + 2 * mask_bytes) >> shift};
    }

    bool next_record() {
        const int s = source->next_record(record);
        pos = 0;
        if (s != 0) {
            size = 0;
            status = s;
            ended = true;
            return false;
        }
        size = record.size();
        if (size > line_capacity) grow_line(size + size / 2);
        load_line(record.data(), size);
        return true;
    }

    // Brings `pos`, `last` and `item` up to date with the values taken from those read
    // ahead, and drops the others.
    void settle() {
        if (!ahead_end) return;
        const auto taken = static_cast<int>(ahead_next - ahead_values.data());
        if (taken > 0) {
            pos = ahead[taken - 1].next;
            last = ahead[taken - 1].last;
            item += taken;
        }
        ahead_next = nullptr;
        ahead_end = nullptr;
    }

    void fail(std::string message) {
        set_io_message(std::move(message) + " (item " + std::to_string(item) + ")");
        status = IOERR_BAD_VALUE;
        ended = true;
    }

    static std::string shown(const Value& v) {
        std::string s = "\"";
        if (v.quoted) s += '\'';
        s.append(v.text);
        if (v.quoted) s += '\'';
        s += '"';
        return s;
    }

    void fail_value(const char* what, const Value& v) { fail(std::string("bad ") + what + " " + shown(v)); }

    // Where the value that starts at `from` ends: at a separator or the end of the record.
    std::size_t value_end(std::size_t from) const {
        while (from < size && !ends_value(data[from])) ++from;
        return from;
    }

    // A quoted text from the opening quote at `pos`; it may go on over the next records.
    bool scan_quoted(Value& v) {
        const char q = data[pos++];
        quoted.clear();
        std::size_t raw_begin = pos - 1;
        for (;;) {
            if (pos >= size) {
                if (!next_record()) return false;
                raw_begin = 0;
                continue;
            }
            const std::size_t at = text().find(q, pos);
            if (at == std::string_view::npos) {
                quoted.append(text().substr(pos));
                pos = size;
                continue;
            }
            quoted.append(text().substr(pos, at - pos));
            if (at + 1 < size && data[at + 1] == q) {
                quoted += q;
                pos = at + 2;
                continue;
            }
            pos = at + 1;
            break;
        }
        if (pos < size && !ends_value(data[pos])) {
            Value bad{text().substr(raw_begin, value_end(pos) - raw_begin), false, false};
            fail_value("text", bad);
            return false;
        }
        v.text = quoted;
        v.quoted = true;
        return true;
    }

    // The next value as a text, handed to `store` unless it is null (a null value leaves the
    // item as it is); false when the statement has ended. Of a text item, get_text keeps the
    // length asked for and get_whole_text the value's own length.
    template <class Store>
    bool take_text(Store&& store) {
        settle();
        Value v;
        if (!next_value(ItemKind::Text, v)) return false;
        if (!v.null) store(v.text);
        return true;
    }

    // Where the next value is: the statement has ended, `v` holds a null or repeated value,
    // or a value starts at `pos`.
    enum class Next { Ended, Ready, Here };

    // The next value for an item of `kind`; false when the statement has ended.
    bool next_value(ItemKind kind, Value& v) {
        switch (locate(kind, v)) {
        case Next::Ended: return false;
        case Next::Ready: return true;
        case Next::Here: break;
        }
        return take_value(kind, v);
    }

    Next locate(ItemKind kind, Value& v) {
        if (ended) return Next::Ended;
        ++item;
        if (!started) {
            started = true;
            if (!next_record()) return Next::Ended;
        }
        if (repeat > 0) {
            --repeat;
            if (!repeat_value.null && kind != repeat_kind) {
                fail(std::string("repeated value ") + shown(repeat_value) + " of a " + kind_name(repeat_kind) +
                     " read into a " + kind_name(kind));
                return Next::Ended;
            }
            v = repeat_value;
            return Next::Ready;
        }
        // Pass over blanks and ends of record; one comma after a value is its separator.
        for (;;) {
            while (pos < size && is_blank_char(data[pos])) ++pos;
            if (pos == size) {
                if (!next_record()) return Next::Ended;
                continue;
            }
            const unsigned char c = separator_class(data[pos]);
            if (c == COMMA) {
                ++pos;
                if (last == Last::Value) {
                    last = Last::Comma;
                    continue;
                }
                last = Last::Comma;
                v = Value{{}, false, true};
                return Next::Ready;
            }
            if (c == SLASH) {
                ended = true;
                return Next::Ended;
            }
            last = Last::Value;
            return Next::Here;
        }
    }

    // The value that starts at `pos`: a quoted text, or an unquoted one with or without a
    // repeat count.
    bool take_value(ItemKind kind, Value& v) {
        if (data[pos] == '\'' || data[pos] == '"') return scan_quoted(v);
        // An unquoted value, perhaps with a repeat count.
        const std::size_t begin = pos;
        std::size_t i = pos;
        while (i < size && is_digit_char(data[i])) ++i;
        if (i > begin && i < size && data[i] == '*') {
            long count = 0;
            for (std::size_t d = begin; d < i; ++d) {
                count = count * 10 + (data[d] - '0');
                if (count > 1'000'000'000L) break;
            }
            pos = i + 1;
            if (count == 0 || count > 1'000'000'000L) {
                fail(std::string(count == 0 ? "zero" : "bad") + " repeat count \"" +
                     std::string(text().substr(begin, value_end(pos) - begin)) + "\"");
                return false;
            }
            if (pos >= size || ends_value(data[pos])) {
                v = Value{{}, false, true};
            } else if (data[pos] == '\'' || data[pos] == '"') {
                if (!scan_quoted(v)) return false;
            } else {
                const std::size_t stop = value_end(pos);
                v = Value{text().substr(pos, stop - pos), false, false};
                pos = stop;
            }
            repeat = count - 1;
            repeat_value = v;
            repeat_kind = kind;
            return true;
        }
        const std::size_t stop = value_end(i);
        v = Value{text().substr(begin, stop - begin), false, false};
        pos = stop;
        return true;
    }

    // The number at `pos`, when it ends at a separator or the end of the record: taken, and
    // `pos` moved past it. False, with nothing changed, otherwise.
    template <class F>
    bool take_number(F& value) {
        const char* const p = data + pos;
        const WindowMasks m = masks_at(pos);
        const auto length = static_cast<unsigned>(__builtin_ctzll(m.blank | m.comma | std::uint64_t{1} << WINDOW));
        if (quick_value(p, m.digit, length, value)) {
            pos += length;
            return true;
        }
        return take_number_carefully(p, value);
    }

    template <class F>
    [[gnu::noinline]] bool take_number_carefully(const char* p, F& value) {
        const char* const end = data + size;
        const decimal::DecimalText t = decimal::scan(p, end);
        if (!t.is_number() || (t.end != end && !ends_value(*t.end))) return false;
        value = decimal::value_of<F>(t, 0, scratch);
        pos = static_cast<std::size_t>(t.end - data);
        return true;
    }

    // Passes over what separates the next value from the last one: blanks, ends of record
    // and one comma that follows a value. False when the statement has ended.
    bool find_value() {
        if (ended || repeat > 0) return false;
        if (!started) {
            started = true;
            if (!next_record()) return false;
        }
        for (;;) {
            pos = skip_blanks(pos);
            if (pos == size) {
                if (!next_record()) return false;
                continue;
            }
            if (!is_comma_char(data[pos]) || last != Last::Value) return true;
            last = Last::Comma;
            ++pos;
        }
    }

    // The first place from `at` on that is not a blank or a tab, or the end of the record.
    std::size_t skip_blanks(std::size_t at) const {
        const unsigned char* const blanks = masks.get() + mask_bytes;
        while (at < size) {
            const std::uint64_t blank = load_word(blanks + at / 8) >> (at % 8);
            const auto n = static_cast<unsigned>(__builtin_ctzll(~blank | std::uint64_t{1} << 56));
            at += n;
            if (n < 56) break;
        }
        return at < size ? at : size;
    }

    // Reads ahead, from `pos` (where a value starts), the numbers of the usual shape that
    // follow in the record, as doubles, each with what separates it from the next (blanks
    // and one comma, passed over as the general path would). False when the first is not
    // one. The numbers are found and scanned first, then converted, so that the work on
    // one overlaps the work on the next.
    [[gnu::noinline]] bool read_ahead() {
        const unsigned char* const digits = masks.get();
        const unsigned char* const blanks = digits + mask_bytes;
        const unsigned char* const commas = blanks + mask_bytes;
        std::array<decimal::Decimal, AHEAD> numbers;
        std::size_t at = pos;
        unsigned n = 0;
        do {
            const unsigned shift = at % 8;
            const std::uint64_t blank = (load_word(blanks + at / 8) >> shift) & SEEN;
            const std::uint64_t comma = load_word(commas + at / 8) >> shift;
            const auto length = static_cast<unsigned>(__builtin_ctzll(blank | comma | std::uint64_t{1} << WINDOW));
            // What separates it from the next: blanks, one comma, blanks.
            unsigned next = length + trailing_ones(blank >> length);
            const auto separator = static_cast<unsigned>(comma >> next) & 1U;
            next += separator;
            next += trailing_ones(blank >> next);
            if (!quick_scan(data + at, load_word(digits + at / 8) >> shift, length, numbers[n])) break;
            at += next;
            ahead[n].next = at;
            ahead[n].last = separator != 0 ? Last::Comma : Last::Value;
            ++n;
            // The next value starts there, unless the record has ended. What else may be
            // there (a second comma, a slash, more blanks than were seen) is no number of
            // the usual shape: the scan stops at it.
        } while ((at < size) & (n < AHEAD));
        n = decimal::to_doubles(numbers.data(), n, ahead_values.data());  // the rest: careful scan
        if (n == 0) return false;
        AheadPlace& final = ahead[n - 1];
        if (final.next > size) final.next = size;
        ahead_next = ahead_values.data();
        ahead_end = ahead_values.data() + n;
        return true;
    }

    template <class F>
    [[gnu::noinline]] bool get_real(F& value, ItemKind kind) {
        settle();
        // The usual case: a number after blanks, ends of record or one comma that follows a
        // value.
        if (find_value()) {
            if constexpr (std::is_same_v<F, double>) {
                if (read_ahead()) {
                    value = *ahead_next;
                    ++ahead_next;
                    return true;
                }
            }
            if (take_number(value)) {
                last = Last::Value;
                ++item;
                return true;
            }
        }
        Value v;
        switch (locate(kind, v)) {
        case Next::Ended: return false;
        case Next::Ready: break;
        case Next::Here:
            if (take_number(value)) return true;
            if (!take_value(kind, v)) return false;
            break;
        }
        if (v.null) return true;
        F x;
        if (v.quoted || !parse_real(v.text, x, scratch)) {
            fail_value("real", v);
            return false;
        }
        value = x;
        return true;
    }
};

ListInput::ListInput(RecordSource& source) : state_(State::take(source)) {}
ListInput::~ListInput() { SparePool<State>::give_back(std::move(state_)); }

bool ListInput::get_int(std::int64_t& value, int bytes) {
    State& st = *state_;
    st.settle();
    State::Value v;
    if (!st.next_value(bytes == 8 ? ItemKind::Int8 : ItemKind::Int4, v)) return false;
    if (v.null) return true;
    std::int64_t x = 0;
    const IntResult r = v.quoted ? IntResult::Bad : parse_integer(v.text, bytes, x);
    if (r == IntResult::Range) {
        st.fail(std::string("integer out of range ") + State::shown(v));
        return false;
    }
    if (r == IntResult::Bad) {
        st.fail_value("integer", v);
        return false;
    }
    value = x;
    return true;
}

bool ListInput::get_real(double& value) {
    State& st = *state_;
    if (st.ahead_next != st.ahead_end) [[likely]] {
        value = *st.ahead_next;
        ++st.ahead_next;
        return true;
    }
    return st.get_real(value, ItemKind::Real8);
}

bool ListInput::get_real4(float& value) { return state_->get_real(value, ItemKind::Real4); }

bool ListInput::get_logical(bool& value) {
    State& st = *state_;
    st.settle();
    State::Value v;
    if (!st.next_value(ItemKind::Logical, v)) return false;
    if (v.null) return true;
    std::string_view s = v.text;
    if (!v.quoted && !s.empty() && s.front() == '.') s.remove_prefix(1);
    const char c = s.empty() ? '\0' : lower_ascii(s.front());
    if (v.quoted || (c != 't' && c != 'f')) {
        st.fail_value("logical", v);
        return false;
    }
    value = c == 't';
    return true;
}

bool ListInput::get_text(char* text, std::size_t length) {
    return state_->take_text([&](std::string_view value) {
        const std::size_t n = value.size() < length ? value.size() : length;
        if (n > 0) std::memcpy(text, value.data(), n);
        if (n < length) std::memset(text + n, ' ', length - n);
    });
}

bool ListInput::get_whole_text(std::string& text) {
    return state_->take_text([&](std::string_view value) { text.assign(value); });
}

int ListInput::finish() {
    State& st = *state_;
    st.settle();
    // A statement without items passes over one record.
    if (!st.started && !st.ended) {
        st.started = true;
        st.next_record();
    }
    st.ended = true;
    return st.status;
}

}  // namespace rt
