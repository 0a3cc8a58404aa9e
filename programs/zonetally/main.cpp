// zonetally: the flow lines of the GHOST-NODE sections of a zone-budget listing, their count,
// and one observation per from-zone/to-zone key. No arguments. The four file names are fixed
// when the program is built (ZONETALLY_LISTING, ZONETALLY_LINES, ZONETALLY_COUNT and
// ZONETALLY_TABLE); each build is the same program otherwise.
//
// Pass 1 copies the kept lines of every section to the lines file and writes their number to
// the count file; pass 2 reads both back and writes the observation table, one record per
// unique key in order of first appearance, with the value of the first line of that key.
//
// Before anything else a run locks its zone-budget listing (rt::lock_run_file), which no step
// of the run replaces: while another run of the same build in this folder goes on, it stops at
// once and touches no file. Then the outputs of an earlier run are emptied
// (rt::empty_earlier_outputs). The three outputs are tables of the run (rt::table_file): each
// is written to a temporary file, and pass 2 reads the lines and the count back from theirs;
// the normal end (rt::finish_run) puts the three in place together, and any other end leaves
// them empty, so that no count stands beside lines that are not all there and no table passes
// for a whole one.
//
// A value longer than its 15-character item keeps its first 15 characters when all that is
// cut off is the last digits of the fraction of a plain decimal number (or its point with
// the whole fraction) and what is kept is the same number to a relative change below 10^-9.
// A value that the cut would change otherwise (an exponent, a sign or an integer digit lost,
// or a change of 10^-9 or more), that is no number, or that is not a finite number, stops the
// run on the line it comes from, as does an item that the lines file would not give back as
// it is (too long for its place, empty, or more than one word). So does a section line that
// holds fewer than its six items and is followed by the "Total" line, which the free-form
// read of its items would otherwise take as their continuation. The "Total" line ends its
// section on its own record, whatever else it holds. A UTF-8 byte order mark at the start of
// the listing is passed over.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "runtime/decimal.h"
#include "runtime/fixed_text.h"
#include "runtime/io.h"
#include "runtime/list_io.h"
#include "runtime/run_outputs.h"
#include "runtime/services.h"
#include "runtime/stop.h"
#include "runtime/units.h"

#if !defined(ZONETALLY_LISTING) || !defined(ZONETALLY_LINES) || !defined(ZONETALLY_COUNT) || !defined(ZONETALLY_TABLE)
#error "zonetally is built with its four file names defined"
#endif

namespace {

constexpr std::string_view kListingFile = ZONETALLY_LISTING;
constexpr std::string_view kLinesFile = ZONETALLY_LINES;
constexpr std::string_view kCountFile = ZONETALLY_COUNT;
constexpr std::string_view kTableFile = ZONETALLY_TABLE;

constexpr int kListingUnit = 10;
constexpr int kLinesUnit = 12;
constexpr int kCountUnit = 13;
constexpr int kTableUnit = 15;

constexpr std::size_t kWordLength = 12;      // items 1 to 5 of a line, the key
constexpr std::size_t kLastWordLength = 15;  // item 6 of a listing line
constexpr std::size_t kKeyedWords = 5;       // the text items of a lines-file line
constexpr std::size_t kShownLength = 40;     // of an item too long for its place, what a message shows

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

constexpr std::string_view kTableFormat = "(A12,G12.4)";

// The records of one file as free-form statements take them, counted, so that a failure can
// name the line it happened on (a record that cannot be read, one too long say, is counted
// too: the failure is on its line); a byte order mark that starts the file is passed over when
// asked for.
class CountedRecords final : public rt::RecordSource {
public:
    explicit CountedRecords(int unit, bool skip_byte_order_mark = false)
        : unit_(unit), skip_byte_order_mark_(skip_byte_order_mark) {}
    int next_record(std::string& record) override {
        const int status = rt::read_record(unit_, record);
        if (status == rt::IOSTAT_END) return status;
        ++records_;
        if (status != 0) return status;
        if (records_ == 1 && skip_byte_order_mark_ && record.starts_with(kByteOrderMark))
            record.erase(0, kByteOrderMark.size());
        return 0;
    }
    // Records read so far: the line a statement stopped on.
    long records() const { return records_; }

private:
    int unit_;
    bool skip_byte_order_mark_;
    long records_ = 0;
};

// One free-form statement reading `words` (each filled to its own length) and, when given, a
// double. Items that the input leaves null keep their values. Returns the statement's status.
int read_words(CountedRecords& source, std::span<rt::FixedText> words, double* value = nullptr) {
    rt::ListInput in(source);
    bool going = true;
    for (rt::FixedText& w : words) {
        going = in.get_text(w.buffer().data(), w.size());
        if (!going) break;
    }
    if (going && value) in.get_real(*value);
    return in.finish();
}

std::string quoted(std::string_view file) { return "\"" + std::string(file) + "\""; }

// The message on the screen, then the error stop.
[[noreturn]] void stop_with_message(std::string_view message, std::string_view continued = {}) {
    rt::write(rt::SCREEN, "(1X,'*** ERROR: ',A)", message);
    if (!continued.empty()) rt::write(rt::SCREEN, "(1X,'    ',A)", continued);
    rt::stop(rt::EXIT_ERROR);
}

// A statement on `file` (described as `what`) failed with `status` on record `line`.
[[noreturn]] void stop_on_read_failure(std::string_view what, std::string_view file, long line, int status) {
    const std::string named = std::string(what) + " " + quoted(file);
    if (status == rt::IOSTAT_END) stop_with_message(named + " ends after line " + std::to_string(line));
    stop_with_message(named + ", line " + std::to_string(line) + ": " + rt::last_io_cause());
}

void open_listing() {
    if (!rt::file_exists(kListingFile)) stop_with_message("Zone-budget listing " + quoted(kListingFile) + " not found");
    if (rt::open(kListingUnit, rt::named_file(kListingFile, rt::OpenStatus::Old, rt::Action::Read)) != 0)
        stop_with_message("Zone-budget listing cannot be opened (" + rt::last_io_message() + ")");
}

// One run at a time in a folder: the lock is held on the zone-budget listing, which no step of
// the run replaces, from before any output is touched until the run has ended; a run that
// finds it locked stops before any file is touched. A run with no zone-budget listing to read
// has nothing to lock: it only clears the earlier outputs and stops.
void lock_run_or_stop() {
    std::string why;
    const rt::RunLock lock = rt::lock_run_file(kListingFile, rt::LockedFile::Input, &why);
    if (lock == rt::RunLock::Busy)
        stop_with_message("Another run is using the files of this folder: its zone-budget listing " +
                          quoted(kListingFile) + " is locked");
    if (lock == rt::RunLock::Absent && !why.empty())
        rt::write(rt::SCREEN, "(1X,'*** WARNING: ',A)",
                  "Zone-budget listing " + quoted(kListingFile) + " cannot be locked (" + why +
                      "): another run in this folder would not be held back");
}

// Nothing of an earlier run survives this one, whether it ends well or not: its outputs are
// emptied, all of them, or none when one cannot be opened.
void empty_earlier_outputs() {
    const rt::EarlierOutput outputs[] = {
        {std::string(kLinesFile)}, {std::string(kCountFile)}, {std::string(kTableFile)}};
    const std::vector<rt::EmptyingFailure> failures = rt::empty_earlier_outputs(outputs);
    for (const rt::EmptyingFailure& failure : failures) {
        const std::string what = failure.file == kLinesFile   ? "Lines file"
                                 : failure.file == kCountFile ? "Count file"
                                                              : "Observation table";
        const std::string message = what + " " + quoted(std::string_view(failure.file)) +
                                    " of an earlier run cannot be emptied: " + std::strerror(failure.error);
        if (&failure == &failures.back()) stop_with_message(message);
        rt::write(rt::SCREEN, "(1X,'*** ERROR: ',A)", message);
    }
}

// A table of the run on `unit`: `file` replaced (for pass 2 to read back what pass 1 wrote,
// when it is the lines or the count file), put in place only by the normal end.
void open_table(int unit, std::string_view file) { rt::open_or_stop(unit, rt::table_file(file)); }

// The records written to the table on `unit` written out, and the table read again from its
// start.
void read_back(int unit) {
    if (const int status = rt::flush(unit)) rt::io_failure(unit, status);
    if (const int status = rt::rewind(unit)) rt::io_failure(unit, status);
}

std::string listing_line(long line) {
    return "Zone-budget listing " + quoted(kListingFile) + ", line " + std::to_string(line);
}

// An item's text as a message shows it: whole, or its beginning when it is long.
std::string shown_item(std::string_view text) {
    return text.size() > kShownLength ? "beginning " + quoted(text.substr(0, kShownLength)) : quoted(text);
}

// Whether a free-form read of `text` followed by a blank and more takes `text` back as one
// item, as pass 2 reads the lines file.
bool reads_back_as_one_item(std::string_view text) {
    rt::FixedText back(text.size() + 1);
    rt::FixedText next(kWordLength);
    return rt::try_read_list_internal(std::string(text) + " next", back, next) == 0 && back.trimmed() == text &&
           next.trimmed() == "next";
}

[[noreturn]] void stop_on_item_misfit(long line, std::string_view what, std::string_view text, std::size_t item,
                                      std::size_t longest) {
    stop_with_message(
        listing_line(line) + ": " + std::string(what) + " " + shown_item(text) + " does not fit the lines file (item " +
            std::to_string(item) + ")",
        "(one word of at most " + std::to_string(longest) + " characters, without blanks, commas, slashes or quotes)");
}

[[noreturn]] void stop_on_empty_item(long line, std::size_t item) {
    stop_with_message(listing_line(line) + ": item " + std::to_string(item) + " is empty or missing");
}

// The text items of a kept listing line (items 1 to 5, read wider than their 12 characters)
// as the lines file will hold them: pass 2 must read each back as it is, so each must be one
// word of at most 11 characters (the 12th is the blank that ends it). An item that the line
// leaves empty or null is refused too, rather than shifting the items that follow.
void check_words(std::span<const rt::FixedText> words, long line) {
    for (std::size_t k = 0; k < words.size(); ++k) {
        const std::string_view text = words[k].trimmed();
        if (text.empty()) stop_on_empty_item(line, k + 1);
        if (text.size() >= kWordLength || !reads_back_as_one_item(text))
            stop_on_item_misfit(line, "item", text, k + 1, kWordLength - 1);
    }
}

// The value (item 6) of a kept listing line, read whole; returns the part of it that its
// 15-character item keeps. A longer value may lose only the last digits of its fraction (or
// its point with the whole fraction), and only while it keeps its value to a relative change
// below 10^-9. What is kept must read back from the lines file as one item, and as a finite
// number, as pass 2 reads it back; so a value that pass 2 could not use stops the run here,
// on the listing line it comes from.
std::string_view checked_value(std::string_view whole, long line) {
    const std::string_view text = rt::trim_right(whole);
    if (text.empty()) stop_on_empty_item(line, kKeyedWords + 1);
    if (!rt::decimal::cut_keeps_value(text, kLastWordLength))
        stop_with_message(listing_line(line) + ": value " + shown_item(text) + " does not fit in " +
                          std::to_string(kLastWordLength) + " characters (item 6)");
    const std::string_view kept = text.substr(0, kLastWordLength);
    if (!reads_back_as_one_item(kept)) stop_on_item_misfit(line, "value", kept, kKeyedWords + 1, kLastWordLength);
    double value = 0.0;
    if (rt::try_read_list_internal(kept, value) != 0)
        stop_with_message(listing_line(line) + ": value " + quoted(kept) + " is not a number (item 6)");
    if (!std::isfinite(value))
        stop_with_message(listing_line(line) + ": value " + quoted(kept) + " is not a finite number (item 6)");
    return kept;
}

// One line of a GHOST-NODE section, as read by one free-form statement.
struct SectionLine {
    int status = 0;         // of the statement
    long line = 0;          // the listing line of item 1
    std::size_t found = 0;  // when the items ran into a "Total" line: the items before it
    long total_line = 0;    // and that line
};

// Reads items 1 to 5 of a section line into `items` and its value, whole, into `value`, as
// one free-form statement, so that the items may continue on the records that follow. A line
// whose first item is "Total" ends the section: nothing more is read from it or after it,
// whatever follows on its record. An item taken first from a later record that is "Total" is
// the start of the section's "Total" line, not more of this one: the read stops there, with
// the items found before it.
SectionLine read_section_line(CountedRecords& listing, std::span<rt::FixedText> items, std::string& value) {
    SectionLine read;
    rt::ListInput in(listing);
    for (std::size_t k = 0; k <= items.size(); ++k) {
        const long before = listing.records();
        const bool going =
            k < items.size() ? in.get_text(items[k].buffer().data(), items[k].size()) : in.get_whole_text(value);
        if (!going) break;
        if (k == 0) {
            read.line = listing.records();
            if (items[0] == "Total") break;
        } else if (listing.records() != before && (k < items.size() ? items[k] == "Total" : value == "Total")) {
            read.found = k;
            read.total_line = listing.records();
            break;
        }
    }
    read.status = in.finish();
    return read;
}

// The items of a short section line as a message shows them.
std::string shown_items(std::span<const rt::FixedText> items) {
    std::string shown;
    for (const rt::FixedText& item : items) shown += (shown.empty() ? "" : ", ") + shown_item(item.trimmed());
    return shown;
}

// Pass 1: the lines of the GHOST-NODE sections whose items 2 and 4 are not "0", each as one
// 75-character text, then "Count =" and their number.
void extract_ghost_node_lines() {
    open_listing();
    open_table(kLinesUnit, kLinesFile);
    open_table(kCountUnit, kCountFile);

    CountedRecords listing(kListingUnit, /*skip_byte_order_mark=*/true);
    // The text items are taken wider than their 12 characters (one more than a message
    // shows), so that an item too long for its place is seen; the value is taken whole, so
    // that all that its item would cut off is seen.
    std::array<rt::FixedText, kKeyedWords> items = {rt::FixedText(kShownLength + 1), rt::FixedText(kShownLength + 1),
                                                    rt::FixedText(kShownLength + 1), rt::FixedText(kShownLength + 1),
                                                    rt::FixedText(kShownLength + 1)};
    std::string value;
    const std::span<rt::FixedText> first_item(items.data(), 1);
    std::string line;
    int count = 0;
    for (;;) {
        const int status = read_words(listing, first_item);
        if (status == rt::IOSTAT_END) break;
        if (status != 0) stop_on_read_failure("Zone-budget listing", kListingFile, listing.records(), status);
        if (items[0] != "GHOST-NODE") continue;

        const long section_start = listing.records();
        for (;;) {
            // A null item stays blank instead of keeping the previous line's text.
            for (rt::FixedText& item : items) item = "";
            value.clear();
            const SectionLine read = read_section_line(listing, items, value);
            if (read.status == rt::IOSTAT_END)
                stop_with_message("Zone-budget listing " + quoted(kListingFile) + " ends after line " +
                                      std::to_string(listing.records()),
                                  "inside the GHOST-NODE section of line " + std::to_string(section_start) +
                                      ", which has no \"Total\" line");
            if (read.status != 0)
                stop_on_read_failure("Zone-budget listing", kListingFile, listing.records(), read.status);
            if (read.found > 0)
                stop_with_message(listing_line(read.line) + ": only " + std::to_string(read.found) +
                                      " of the 6 items (" + shown_items(std::span(items.data(), read.found)) +
                                      ") before the \"Total\" line " + std::to_string(read.total_line),
                                  "(a GHOST-NODE line holds five words and the value)");
            if (items[0] == "Total") break;
            if (items[1] == "0" || items[3] == "0") continue;
            check_words(items, listing.records());
            const std::string_view kept = checked_value(value, listing.records());
            line.clear();
            for (const rt::FixedText& item : items) line += item.view().substr(0, kWordLength);
            line.append(kept).append(kLastWordLength - kept.size(), ' ');  // kept: at most kLastWordLength
            rt::write_list(kLinesUnit, line);
            ++count;
        }
    }

    rt::close(kListingUnit);
    rt::write_list(kCountUnit, "Count =", count);
}

char blank_to_underscore(char c) { return c == ' ' ? '_' : c; }

// "ha", three characters of the from-zone text, "to", three of the to-zone text; the second
// and third characters of each are "_" when blank.
rt::FixedText observation_key(const rt::FixedText& from_zone, const rt::FixedText& to_zone) {
    std::string key = "ha";
    key += from_zone[0];
    key += blank_to_underscore(from_zone[1]);
    key += blank_to_underscore(from_zone[2]);
    key += "to";
    key += to_zone[0];
    key += blank_to_underscore(to_zone[1]);
    key += blank_to_underscore(to_zone[2]);
    return rt::FixedText(kWordLength, key);
}

// Pass 2: the count and the lines read back, one table record per unique key.
void write_observation_table() {
    read_back(kCountUnit);
    read_back(kLinesUnit);

    CountedRecords counts(kCountUnit);
    std::array<rt::FixedText, 2> label = {rt::FixedText(kWordLength), rt::FixedText(kWordLength)};
    int count = 0;
    {
        rt::ListInput in(counts);
        std::int64_t n = 0;
        if (in.get_text(label[0].buffer().data(), label[0].size()) &&
            in.get_text(label[1].buffer().data(), label[1].size()) && in.get_int(n, 4))
            count = static_cast<int>(n);
        if (const int s = in.finish()) stop_on_read_failure("Count file", kCountFile, counts.records(), s);
    }

    CountedRecords lines(kLinesUnit);
    std::array<rt::FixedText, kKeyedWords> words = {rt::FixedText(kWordLength), rt::FixedText(kWordLength),
                                                    rt::FixedText(kWordLength), rt::FixedText(kWordLength),
                                                    rt::FixedText(kWordLength)};
    double value = 0.0;
    std::vector<std::pair<rt::FixedText, double>> table;
    std::unordered_set<std::string> seen;
    for (int n = 1; n <= count; ++n) {
        if (const int s = read_words(lines, words, &value)) {
            if (s == rt::IOSTAT_END)
                stop_with_message(
                    "Lines file " + quoted(kLinesFile) + " ends after line " + std::to_string(lines.records()),
                    "short of the count " + std::to_string(count) + " in count file " + quoted(kCountFile));
            stop_on_read_failure("Lines file", kLinesFile, lines.records(), s);
        }
        if (!std::isfinite(value))
            stop_with_message("Lines file " + quoted(kLinesFile) + ", line " + std::to_string(lines.records()) +
                              ": value is not a finite number (item 6)");
        rt::FixedText key = observation_key(words[1], words[3]);
        if (seen.insert(key.str()).second) table.emplace_back(std::move(key), value);
    }

    open_table(kTableUnit, kTableFile);
    for (const auto& [key, v] : table) rt::write(kTableUnit, kTableFormat, key, v);
}

}  // namespace

int main(int argc, char** argv) {
    return rt::run_program(argc, argv, [] {
        lock_run_or_stop();
        empty_earlier_outputs();
        extract_ghost_node_lines();
        write_observation_table();
        rt::finish_run();
    });
}
