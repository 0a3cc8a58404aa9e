// I/O statements: formatted and free-form reads and writes on units and internal texts.
//
//   rt::write(unit, "(1X,A,I5)", name, count);        // stops the run on failure
//   int ios = rt::try_read(unit, "(A)", line);        // 0, IOSTAT_END or an error code
//   rt::read_list(unit, nobs, values);                // free-form, a range fills each element
//   rt::write_internal(text, "(F10.3)", x);           // into a FixedText
//
// Items: integers, bool (logical), float (single precision), double, char, texts
// (std::string_view, std::string, const char*, FixedText) and ranges of them (std::vector,
// std::span, arrays), in order. Input items are references; a std::string receives as many
// characters as its current size. The `try_` forms return the status; the others end the
// run through `io_failure` with a message naming the unit, the file and the cause.
#pragma once

#include <cmath>
#include <cstdint>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>

#include "runtime/fixed_text.h"
#include "runtime/format.h"
#include "runtime/items.h"
#include "runtime/list_io.h"
#include "runtime/units.h"

namespace rt {

// Unit number used in messages for an internal text.
inline constexpr int INTERNAL_TEXT = -1;

namespace io_internal {

template <class>
inline constexpr bool unsupported_item = false;

template <class T>
bool put_item(ItemWriter& w, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        return w.put_logical(v);
    } else if constexpr (std::is_same_v<T, char>) {
        return w.put_text(std::string_view(&v, 1));
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        return w.put_int(static_cast<std::int64_t>(v), sizeof(T) > 4 ? 8 : 4);
    } else if constexpr (std::is_same_v<T, float>) {
        return w.put_real4(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        return w.put_real(static_cast<double>(v));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return w.put_text(std::string_view(v));
    } else if constexpr (std::ranges::input_range<const T>) {
        for (const auto& e : v)
            if (!put_item(w, e)) return false;
        return true;
    } else {
        static_assert(unsupported_item<T>, "unsupported output item");
        return false;
    }
}

template <class T>
bool get_item(ItemReader& r, T& v) {
    if constexpr (std::is_const_v<T>) {
        static_assert(unsupported_item<T>, "input items must be modifiable");
        return false;
    } else if constexpr (std::is_same_v<T, bool>) {
        return r.get_logical(v);
    } else if constexpr (std::is_same_v<T, char>) {
        return r.get_text(&v, 1);
    } else if constexpr (std::is_integral_v<T>) {
        std::int64_t x = static_cast<std::int64_t>(v);
        if (!r.get_int(x, static_cast<int>(sizeof(T)))) return false;
        v = static_cast<T>(x);
        return true;
    } else if constexpr (std::is_same_v<T, float>) {
        return r.get_real4(v);
    } else if constexpr (std::is_same_v<T, double>) {
        return r.get_real(v);
    } else if constexpr (std::is_same_v<T, FixedText>) {
        return r.get_text(v.buffer().data(), v.size());
    } else if constexpr (std::is_same_v<T, std::string>) {
        return r.get_text(v.data(), v.size());
    } else if constexpr (std::ranges::input_range<T>) {
        for (auto&& e : v)
            if (!get_item(r, e)) return false;
        return true;
    } else {
        static_assert(unsupported_item<T>, "unsupported input item");
        return false;
    }
}

template <class... A>
int put_all(ItemWriter& w, const A&... a) {
    (void)(put_item(w, a) && ...);
    return w.finish();
}

template <class... A>
int get_all(ItemReader& r, A&... a) {
    (void)(get_item(r, a) && ...);
    return r.finish();
}

// Whether every real among the values of an item is a finite number.
template <class T>
bool finite_values(T& v) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_floating_point_v<U>) {
        return std::isfinite(v);
    } else if constexpr (std::is_same_v<U, FixedText> || std::is_convertible_v<T&, std::string_view>) {
        return true;
    } else if constexpr (std::ranges::input_range<T>) {
        for (auto&& e : v)
            if (!finite_values(e)) return false;
        return true;
    } else {
        return true;
    }
}

// get_all for a row of data, which must give every item a finite value: a '/' that ends the
// statement before its last item, or a real that is infinite or not a number, is
// IOERR_ROW_FAULT (with the last I/O message saying which).
template <class... A>
int get_row(ItemReader& r, A&... a) {
    const bool every = (get_item(r, a) && ...);
    if (const int s = r.finish()) return s;
    if (!every) {
        set_io_message("a '/' ends the row before its last item");
        return IOERR_ROW_FAULT;
    }
    if (!(finite_values(a) && ...)) {
        set_io_message("a value of the row is not a finite number");
        return IOERR_ROW_FAULT;
    }
    return 0;
}

}  // namespace io_internal

// ---- formatted, on a unit ----
template <class... A>
int try_write(int unit, FormatRef format, const A&... items) {
    UnitSink sink(unit);
    FormattedOutput out(sink, format);
    return io_internal::put_all(out, items...);
}
template <class... A>
void write(int unit, FormatRef format, const A&... items) {
    if (int s = try_write(unit, format, items...)) io_failure(unit, s);
}
template <class... A>
int try_read(int unit, FormatRef format, A&&... items) {
    UnitSource source(unit);
    FormattedInput in(source, format);
    return io_internal::get_all(in, items...);
}
template <class... A>
void read(int unit, FormatRef format, A&&... items) {
    if (int s = try_read(unit, format, items...)) io_failure(unit, s);
}

// ---- free-form, on a unit ----
template <class... A>
int try_write_list(int unit, const A&... items) {
    UnitSink sink(unit);
    ListOutput out(sink);
    return io_internal::put_all(out, items...);
}
template <class... A>
void write_list(int unit, const A&... items) {
    if (int s = try_write_list(unit, items...)) io_failure(unit, s);
}
template <class... A>
int try_read_list(int unit, A&&... items) {
    UnitSource source(unit);
    ListInput in(source);
    return io_internal::get_all(in, items...);
}
template <class... A>
void read_list(int unit, A&&... items) {
    if (int s = try_read_list(unit, items...)) io_failure(unit, s);
}
// try_read_list for a row of data, which may run over several records: a '/' before its last
// item, or a real item given a value that is not a finite number, is IOERR_ROW_FAULT.
template <class... A>
int try_read_list_data(int unit, A&&... items) {
    UnitSource source(unit);
    ListInput in(source);
    return io_internal::get_row(in, items...);
}

// ---- internal texts ----
// A write fills the whole text (blank-padded); a result longer than the text, or a second
// record, is an error and leaves the text undefined.
template <class... A>
int try_write_internal(FixedText& text, FormatRef format, const A&... items) {
    TextSink sink(text.buffer().data(), text.size());
    FormattedOutput out(sink, format);
    int s = io_internal::put_all(out, items...);
    sink.close();
    return s;
}
template <class... A>
void write_internal(FixedText& text, FormatRef format, const A&... items) {
    if (int s = try_write_internal(text, format, items...)) io_failure(INTERNAL_TEXT, s);
}
template <class... A>
int try_write_list_internal(FixedText& text, const A&... items) {
    TextSink sink(text.buffer().data(), text.size());
    ListOutput out(sink);
    int s = io_internal::put_all(out, items...);
    sink.close();
    return s;
}
template <class... A>
int try_read_internal(std::string_view text, FormatRef format, A&&... items) {
    TextSource source(text);
    FormattedInput in(source, format);
    return io_internal::get_all(in, items...);
}
template <class... A>
void read_internal(std::string_view text, FormatRef format, A&&... items) {
    if (int s = try_read_internal(text, format, items...)) io_failure(INTERNAL_TEXT, s);
}
template <class... A>
int try_read_list_internal(std::string_view text, A&&... items) {
    TextSource source(text);
    ListInput in(source);
    return io_internal::get_all(in, items...);
}

// ---- rows: one record each ----
// The next record of `unit` that holds more than blanks and tabs: 0, IOSTAT_END or an error.
inline int read_nonblank_record(int unit, std::string& record) {
    for (;;) {
        if (const int s = read_record(unit, record)) return s;
        if (!is_blank_line(record)) return 0;
    }
}
// Free-form read of `items` from the one text `record`: an item that the record does not
// hold is an error (IOERR_BAD_VALUE), not the end of a file. A row that a '/' ends before its
// last item, or that gives a real item a value that is not a finite number, is
// IOERR_ROW_FAULT, with the row quoted in the last I/O message.
template <class... A>
int try_read_list_row(std::string_view record, A&&... items) {
    TextSource source(record);
    ListInput in(source);
    const int s = io_internal::get_row(in, items...);
    if (s == IOERR_ROW_FAULT) set_io_message("row \"" + std::string(trim(record)) + "\": " + last_io_message());
    return s == IOSTAT_END ? IOERR_BAD_VALUE : s;
}
// The same for a record read from `unit`, except that a row fault is no status to handle:
// the run stops through `io_failure` with a message naming the unit, its file and the row.
template <class... A>
int try_read_list_row_of(int unit, std::string_view record, A&&... items) {
    const int s = try_read_list_row(record, items...);
    if (s == IOERR_ROW_FAULT) io_failure(unit, s);
    return s;
}
// The next non-blank record of `unit` into `record`, then its items free-form from it alone
// (as try_read_list_row_of).
template <class... A>
int try_read_list_row(int unit, std::string& record, A&&... items) {
    if (const int s = read_nonblank_record(unit, record)) return s;
    return try_read_list_row_of(unit, std::string_view(record), items...);
}

}  // namespace rt
