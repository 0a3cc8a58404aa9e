// Records in memory for the statement engines: a source that hands out a list of records as
// a file would, and a sink that keeps the records it is given.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/items.h"
#include "runtime/units.h"

namespace library_testing {

class MemorySource final : public rt::RecordSource {
public:
    explicit MemorySource(std::vector<std::string> records) : records_(std::move(records)) {}
    int next_record(std::string& record) override {
        if (next_ >= records_.size()) return rt::IOSTAT_END;
        record = records_[next_++];
        return 0;
    }

private:
    std::vector<std::string> records_;
    std::size_t next_ = 0;
};

// With a record limit (0: none) the sink refuses a longer record as a unit of that record
// length would, and counts the refusals: an engine that checks the length itself sends none.
class MemorySink final : public rt::RecordSink {
public:
    explicit MemorySink(std::size_t limit = 0) : limit_(limit) {}
    int put_record(std::string_view record) override {
        if (limit_ != 0 && record.size() > limit_) {
            ++refused;
            return rt::IOERR_RECORD_TOO_LONG;
        }
        records.emplace_back(record);
        return 0;
    }
    std::size_t record_limit() const override { return limit_; }

    std::vector<std::string> records;  // every record taken, in order
    int refused = 0;                   // records longer than the limit

private:
    std::size_t limit_;
};

}  // namespace library_testing
