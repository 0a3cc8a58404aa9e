// Formatted input: one READ statement walks its format over the records of a source.
//
// The statement reads its first record at the start; '/' and reversion move on to the next
// record; at the end the control edits up to the next data edit are carried out (a '/' there
// still reads a record) and the rest of the last record is passed over. A field that runs
// past the end of the record reads as if the record were padded with blanks. Reading a file,
// a comma ends a numeric or logical field before its width ("1,23,2.5" with (2I5,F5.1));
// in an internal text a comma is an ordinary, and so bad, character.
//
// Numeric fields: blanks are ignored wherever they stand and an all-blank field is zero. A
// real field is [sign] digits [. digits] [exponent], the exponent being a letter E, D or Q
// with an optional sign, or a sign alone, followed by digits; without a point the last d
// digits are the fraction; without an exponent the scale factor divides by 10**k. Infinity
// and NaN are read as "Inf", "Infinity", "NaN" or "NaN(...)" in either case, with a sign.
// The decimal value is rounded once, correctly, to the item's precision: too large gives an
// infinity, too small a zero; an exponent (after the implied fraction) beyond 9999 in
// magnitude is an error.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "runtime/decimal.h"
#include "runtime/fixed_text.h"
#include "runtime/format.h"
#include "runtime/format_tree_internal.h"
#include "runtime/format_walk_internal.h"
#include "runtime/units.h"

namespace rt {

namespace {

constexpr long long MAX_EXPONENT = 9999;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Parses "inf", "infinity", "nan" or "nan(...)" at field[i] into `value`; what follows a
// blank after them is ignored.
template <class T>
bool scan_special(std::string_view field, std::size_t i, T& value) {
    auto match = [&](std::string_view word) {
        if (field.size() - i < word.size()) return false;
        for (std::size_t k = 0; k < word.size(); ++k)
            if (to_upper_ascii(field[i + k]) != word[k]) return false;
        i += word.size();
        return true;
    };
    if (match("INF")) {
        match("INITY");
        value = std::numeric_limits<T>::infinity();
    } else if (match("NAN")) {
        value = std::numeric_limits<T>::quiet_NaN();
        if (i < field.size() && field[i] == '(') {
            std::size_t close = field.find(')', i);
            return close != std::string_view::npos;
        }
    } else {
        return false;
    }
    return i == field.size() || field[i] == ' ';
}

// Reads a real field into `value`; d is the fraction width of the descriptor and k the
// scale factor. Returns false for a malformed field. `compact` and `scratch` are work space.
template <class T>
bool read_real(std::string_view field, int d, int k, T& value, std::string& compact, std::string& scratch) {
    std::size_t i = 0;
    const std::size_t n = field.size();
    auto skip_blanks = [&] {
        while (i < n && field[i] == ' ') ++i;
    };
    skip_blanks();
    const std::size_t begin = i;
    value = T(0);
    if (i == n) return true;  // all blank: zero
    bool negative = false;
    if (field[i] == '+' || field[i] == '-') {
        negative = field[i] == '-';
        ++i;
        skip_blanks();
        if (i == n) return true;  // a sign alone reads as zero
    }
    const char first = to_upper_ascii(field[i]);
    if (first == 'I' || first == 'N') {
        if (!scan_special(field, i, value)) return false;
        if (negative) value = std::copysign(value, T(-1));
        return true;
    }
    // The number without its blanks, sign included.
    compact.clear();
    for (std::size_t j = begin; j < n; ++j)
        if (field[j] != ' ') compact += field[j];
    const char* const end = compact.data() + compact.size();
    const decimal::DecimalText t = decimal::scan(compact.data(), end);
    if (!t.complete || t.end != end) return false;
    long long exponent = t.exponent;
    if (!t.point) exponent -= d;  // the implied fraction
    if (t.has_exponent && (exponent > MAX_EXPONENT || exponent < -MAX_EXPONENT)) return false;
    const long long scale = (t.point ? 0LL : -static_cast<long long>(d)) - (t.has_exponent ? 0LL : k);
    value = decimal::value_of<T>(t, scale, scratch);
    return true;
}

enum class IntScan { Ok, Bad, Overflow };

// An integer field for an integer of `bytes` bytes.
IntScan scan_int(std::string_view field, int bytes, std::int64_t& value) {
    std::size_t i = 0;
    const std::size_t n = field.size();
    while (i < n && field[i] == ' ') ++i;
    if (i == n) {
        value = 0;
        return IntScan::Ok;
    }
    bool negative = false;
    if (field[i] == '+' || field[i] == '-') {
        negative = field[i] == '-';
        ++i;
    }
    int bits = bytes >= 8 ? 64 : (bytes <= 1 ? 8 : bytes * 8);
    std::uint64_t limit = (std::uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
    std::uint64_t magnitude = 0;
    bool any = false;
    bool overflow = false;
    for (; i < n; ++i) {
        char c = field[i];
        if (c == ' ') continue;
        if (!is_digit(c)) return IntScan::Bad;
        any = true;
        unsigned digit = static_cast<unsigned>(c - '0');
        if (overflow || magnitude > (limit - digit) / 10) {
            overflow = true;
            continue;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (!any) return IntScan::Bad;
    if (overflow) return IntScan::Overflow;
    value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return IntScan::Ok;
}

// A logical field: blanks, an optional point, then T or F; the rest does not matter.
bool scan_logical(std::string_view field, bool& value) {
    std::size_t i = 0;
    while (i < field.size() && field[i] == ' ') ++i;
    if (i < field.size() && field[i] == '.') ++i;
    if (i >= field.size()) return false;
    char c = to_upper_ascii(field[i]);
    if (c != 'T' && c != 'F') return false;
    value = c == 'T';
    return true;
}

}  // namespace

struct FormattedInput::State {
    RecordSource& source;
    const Format* format = nullptr;
    std::optional<FormatWalker> walker;
    std::string record;
    std::size_t pos = 0;  // next column, from 0; may lie past the end of the record
    std::size_t limit;    // the furthest column a format may move to
    int scale = 0;
    int status = 0;
    int item = 0;
    bool finished = false;
    bool commas_end_fields;
    std::string compact;  // a numeric field without its blanks
    std::string buffer;   // scratch for conversions

    explicit State(RecordSource& s) : source(s), limit(s.position_limit()), commas_end_fields(!s.internal()) {}

    bool fail(int code, std::string message) {
        if (status == 0) {
            status = code;
            set_io_message(std::move(message));
        }
        return false;
    }

    void next_record() {
        int s = source.next_record(record);
        pos = 0;
        if (s == IOSTAT_END) {
            fail(IOSTAT_END, "end of file");
        } else if (s != 0) {
            status = s;  // the source has said what went wrong
        }
    }

    void control(const Edit& e) {
        if (status != 0) return;
        switch (e.kind) {
        case EditKind::Literal:
            fail(IOERR_BAD_FORMAT, "literal '" + e.literal + "' in the input format \"" + format->text() + "\"");
            break;
        case EditKind::X:
        case EditKind::TR: pos += static_cast<std::size_t>(e.n); break;
        case EditKind::TL: pos = static_cast<std::size_t>(e.n) > pos ? 0 : pos - static_cast<std::size_t>(e.n); break;
        case EditKind::T: pos = static_cast<std::size_t>(e.n) - 1; break;
        case EditKind::Slash:
            for (int i = 0; i < e.n && status == 0; ++i) next_record();
            break;
        case EditKind::Scale: scale = e.n; break;
        case EditKind::Group: carry_out_group(e, *this); break;
        default: break;
        }
        if (pos > limit) past_limit();
    }

    // The moves of a group without data edits, '/' or literal text, all at once.
    void move(const MoveSummary& m) {
        if (!move_position(m, pos, limit)) past_limit();
    }

    void past_limit() {
        fail(IOERR_RECORD_TOO_LONG, "format \"" + format->text() + "\" moves past the longest record (" +
                                        std::to_string(limit) + " characters)");
    }

    // The data edit for the next item, or nullptr once the statement has failed.
    const Edit* next_edit(const char* what) {
        if (status != 0) return nullptr;
        ++item;
        const Edit* e = walker->next_data([this](const Edit& c) { control(c); });
        if (status != 0) return nullptr;
        if (!e) {
            fail(IOERR_FORMAT_ITEMS, "format \"" + format->text() + "\" has no data edit descriptor for item " +
                                         std::to_string(item) + " (" + what + ")");
        }
        return e;
    }

    // The next `width` characters of the record (fewer when it ends first) and moves past
    // them. In a file (not an internal text) a comma ends a numeric or logical field early:
    // the field is what stands before it and the next one starts after it.
    std::string_view take(std::size_t width, bool numeric) {
        std::size_t start = pos;
        pos += width;
        if (start >= record.size()) return {};
        std::string_view field = std::string_view(record).substr(start, width);
        if (numeric && commas_end_fields) {
            std::size_t comma = field.find(',');
            if (comma != std::string_view::npos) {
                pos = start + comma + 1;
                field = field.substr(0, comma);
            }
        }
        return field;
    }

    bool mismatch(const Edit& e, const char* what) {
        return fail(IOERR_FORMAT_ITEMS,
                    edit_descriptor_text(e) + " cannot read " + what + " (item " + std::to_string(item) + ")");
    }

    bool bad_value(const Edit& e, std::string_view field) {
        return fail(IOERR_BAD_VALUE, "bad value \"" + std::string(trim(field)) + "\" for " + edit_descriptor_text(e) +
                                         " (item " + std::to_string(item) + ")");
    }

    template <class T>
    bool get_real(T& value) {
        const Edit* e = next_edit("a real item");
        if (!e) return false;
        switch (e->kind) {
        case EditKind::F:
        case EditKind::E:
        case EditKind::ES:
        case EditKind::D:
        case EditKind::G: break;
        default: return mismatch(*e, "a real item");
        }
        std::string_view field = take(static_cast<std::size_t>(e->w), true);
        T v;
        if (!read_real(field, e->d, scale, v, compact, buffer)) return bad_value(*e, field);
        value = v;
        return true;
    }
};

FormattedInput::FormattedInput(RecordSource& source, FormatRef format) : state_(std::make_unique<State>(source)) {
    std::string error;
    state_->format = format.resolve(error);
    if (!state_->format) {
        state_->fail(IOERR_BAD_FORMAT, error);
        return;
    }
    state_->walker.emplace(state_->format->tree());
    state_->next_record();
}

FormattedInput::~FormattedInput() = default;

bool FormattedInput::get_int(std::int64_t& value, int bytes) {
    State& s = *state_;
    const Edit* e = s.next_edit("an integer item");
    if (!e) return false;
    if (e->kind != EditKind::I && e->kind != EditKind::G) return s.mismatch(*e, "an integer item");
    std::string_view field = s.take(static_cast<std::size_t>(e->w), true);
    std::int64_t v = 0;
    switch (scan_int(field, bytes, v)) {
    case IntScan::Ok: value = v; return true;
    case IntScan::Overflow:
        return s.fail(IOERR_BAD_VALUE, "value \"" + std::string(trim(field)) + "\" out of range of a " +
                                           std::to_string(bytes) + "-byte integer for " + edit_descriptor_text(*e) +
                                           " (item " + std::to_string(s.item) + ")");
    case IntScan::Bad: break;
    }
    return s.bad_value(*e, field);
}

bool FormattedInput::get_real(double& value) { return state_->get_real(value); }

bool FormattedInput::get_real4(float& value) { return state_->get_real(value); }

bool FormattedInput::get_logical(bool& value) {
    State& s = *state_;
    const Edit* e = s.next_edit("a logical item");
    if (!e) return false;
    if (e->kind != EditKind::L && e->kind != EditKind::G) return s.mismatch(*e, "a logical item");
    std::string_view field = s.take(static_cast<std::size_t>(e->w), true);
    bool v = false;
    if (!scan_logical(field, v)) return s.bad_value(*e, field);
    value = v;
    return true;
}

bool FormattedInput::get_text(char* text, std::size_t length) {
    State& s = *state_;
    const Edit* e = s.next_edit("a text item");
    if (!e) return false;
    if (e->kind != EditKind::A && e->kind != EditKind::G) return s.mismatch(*e, "a text item");
    std::size_t w = e->w < 0 ? length : static_cast<std::size_t>(e->w);
    std::string_view field = s.take(w, false);  // may be short: blanks follow
    // w >= length: the rightmost `length` characters of the field; else the field, padded.
    std::size_t from = w >= length ? w - length : 0;
    std::size_t count = w >= length ? length : w;
    const std::size_t copied = std::min(count, field.size() > from ? field.size() - from : 0);
    if (copied > 0) std::memcpy(text, field.data() + from, copied);
    std::memset(text + copied, ' ', length - copied);
    return true;
}

int FormattedInput::finish() {
    State& s = *state_;
    if (!s.finished) {
        s.finished = true;
        if (s.status == 0 && s.walker) s.walker->finish([&s](const Edit& c) { s.control(c); });
    }
    return s.status;
}

}  // namespace rt
