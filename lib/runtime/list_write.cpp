// Free-form (list-directed) output.
//
// Output follows the reference layout: integers right-aligned in 11 (4 bytes) or 20
// (8 bytes) columns, doubles as G25.17 with a three-digit exponent, single reals as G16.9
// with a two-digit exponent (both with the blanks of the exponent when written without
// one), logicals as T or F, each preceded by one blank; texts as they are, preceded by a
// blank only when the item before was not a text. Records are never split: a record
// longer than the sink takes is an error.
#include "runtime/list_io.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/decimal.h"
#include "runtime/units.h"

namespace rt {

namespace {

// Appends `n` blanks.
void append_blanks(std::string& out, std::size_t n) { out.append(n, ' '); }

// Appends `text` right-aligned in `width` columns.
void append_right(std::string& out, std::string_view text, std::size_t width) {
    if (text.size() < width) append_blanks(out, width - text.size());
    out.append(text);
}

// A real as the reference writes it: Gw.d with `digits` significant digits and an exponent
// of `exp_digits` digits. Values from 0.1 up to (not including) 10^digits after rounding,
// and zero, are written without exponent (followed by exp_digits + 2 blanks); others with it.
// `conv` is work space for the conversion.
void append_real(std::string& out, double value, int digits, std::size_t width, int exp_digits, std::string& conv) {
    if (std::isnan(value)) {
        append_right(out, "NaN", width);
        return;
    }
    if (std::isinf(value)) {
        append_right(out, value < 0 ? "-Infinity" : "Infinity", width);
        return;
    }
    // Exact decimal digits, rounded to nearest (ties to even) as the reference does.
    const bool neg = std::signbit(value);
    const double ax = std::fabs(value);
    std::array<char, 40> mant{};
    const int nd = digits;
    int exp10 = 0;
    if (ax == 0) {
        std::memset(mant.data(), '0', static_cast<std::size_t>(nd));
    } else {
        exp10 = decimal::significant_digits(ax, nd, mant.data(), conv);
    }
    const int k = value == 0 ? 1 : exp10 + 1;  // digits before the point in fixed form
    std::array<char, 64> buf{};
    std::size_t n = 0;
    if (neg) buf[n++] = '-';
    if (k >= 0 && k <= digits) {
        if (k == 0) buf[n++] = '0';
        for (int j = 0; j < k; ++j) buf[n++] = mant[static_cast<std::size_t>(j)];
        buf[n++] = '.';
        for (int j = k; j < nd; ++j) buf[n++] = mant[static_cast<std::size_t>(j)];
        const std::size_t pad = static_cast<std::size_t>(exp_digits) + 2;
        append_right(out, std::string_view(buf.data(), n), width - pad);
        append_blanks(out, pad);
        return;
    }
    buf[n++] = mant[0];
    buf[n++] = '.';
    for (int j = 1; j < nd; ++j) buf[n++] = mant[static_cast<std::size_t>(j)];
    buf[n++] = 'E';
    buf[n++] = exp10 < 0 ? '-' : '+';
    int e = exp10 < 0 ? -exp10 : exp10;
    std::array<char, 8> ed{};
    int ne = 0;
    do {
        ed[static_cast<std::size_t>(ne++)] = static_cast<char>('0' + e % 10);
        e /= 10;
    } while (e > 0);
    for (int j = ne; j < exp_digits; ++j) buf[n++] = '0';
    while (ne > 0) buf[n++] = ed[static_cast<std::size_t>(--ne)];
    append_right(out, std::string_view(buf.data(), n), width);
}

}  // namespace

// =======================================================================================
// Output

struct ListOutput::State {
    explicit State(RecordSink& s) : sink(s) {}
    RecordSink& sink;
    std::string record;
    std::string conv;        // work space of the conversion of reals
    bool any = false;        // an item has been written
    bool last_text = false;  // the last item was a text
    int status = 0;

    // Starts an item: the blank that begins the record, or the separator before a value.
    void begin_item(bool text) {
        if (!any) {
            record.assign(1, ' ');
            any = true;
        } else if (!text || !last_text) {
            record += ' ';
        }
        last_text = text;
    }

    // Checks the record against the largest record the sink takes.
    bool end_item() {
        const std::size_t limit = sink.record_limit();
        if (limit != 0 && record.size() > limit) {
            status = sink.put_record(record);
            if (status == 0) {
                set_io_message("free-form record of " + std::to_string(record.size()) +
                               " characters exceeds the record length " + std::to_string(limit));
                status = IOERR_RECORD_TOO_LONG;
            }
            return false;
        }
        return true;
    }
};

ListOutput::ListOutput(RecordSink& sink) : state_(std::make_unique<State>(sink)) {}
ListOutput::~ListOutput() = default;

bool ListOutput::put_int(std::int64_t value, int bytes) {
    State& st = *state_;
    if (st.status != 0) return false;
    st.begin_item(false);
    std::array<char, 24> buf{};
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    append_right(st.record, std::string_view(buf.data(), static_cast<std::size_t>(r.ptr - buf.data())),
                 bytes == 8 ? 20 : 11);
    return st.end_item();
}

bool ListOutput::put_real(double value) {
    State& st = *state_;
    if (st.status != 0) return false;
    st.begin_item(false);
    append_real(st.record, value, 17, 25, 3, st.conv);
    return st.end_item();
}

bool ListOutput::put_real4(float value) {
    State& st = *state_;
    if (st.status != 0) return false;
    st.begin_item(false);
    append_real(st.record, static_cast<double>(value), 9, 16, 2, st.conv);
    return st.end_item();
}

bool ListOutput::put_logical(bool value) {
    State& st = *state_;
    if (st.status != 0) return false;
    st.begin_item(false);
    st.record += value ? 'T' : 'F';
    return st.end_item();
}

bool ListOutput::put_text(std::string_view value) {
    State& st = *state_;
    if (st.status != 0) return false;
    st.begin_item(true);
    st.record.append(value);
    return st.end_item();
}

int ListOutput::finish() {
    State& st = *state_;
    if (st.status != 0) return st.status;
    if (!st.any) st.record.clear();
    st.status = st.sink.put_record(st.record);
    return st.status;
}

}  // namespace rt
