// Internal texts as record sinks and sources.
#include <algorithm>
#include <cstring>

#include "runtime/items.h"
#include "runtime/units.h"

namespace rt {

std::size_t RecordSink::position_limit() const { return MAX_RECORD_LENGTH; }

std::size_t RecordSource::position_limit() const { return MAX_RECORD_LENGTH; }

// Only one record fits a text; records_ counts up only after the length check, so a record too
// long does not count as written.
int TextSink::put_record(std::string_view record) {
    if (records_ > 0) {
        set_io_message("internal write: more than one record for one text");
        return IOERR_INTERNAL_OVERFLOW;
    }
    if (record.size() > length_) {
        set_io_message("internal write: " + std::to_string(record.size()) + " characters do not fit a text of " +
                       std::to_string(length_));
        return IOERR_INTERNAL_OVERFLOW;
    }
    ++records_;
    std::memcpy(text_, record.data(), record.size());
    // The rest is padded with blanks: "AB" into a text of 5 gives "AB   ".
    std::fill(text_ + record.size(), text_ + length_, ' ');
    return 0;
}

void TextSink::close() {
    // A write that produced no record still leaves the text all blanks.
    if (records_ == 0) std::fill(text_, text_ + length_, ' ');
}

int TextSource::next_record(std::string& record) {
    // A text holds one record: the second call reports the end of the file.
    if (done_) return IOSTAT_END;
    done_ = true;
    record.assign(text_);
    return 0;
}

}  // namespace rt
