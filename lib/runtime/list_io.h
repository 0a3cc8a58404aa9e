// Free-form (list-directed) input and output.
//
// Input: items separated by blanks, commas or tabs (a comma between blanks is one separator;
// two commas in a row leave a null value, which keeps the item's value); texts may be
// quoted with either quote (a doubled quote inside stands for one); "r*c" repeats c r times
// and "r*" gives r null values; a '/' ends the statement and leaves the remaining items
// unchanged. Numbers take E or D exponents and signed exponents with no letter
// ("1.0+100"). Each statement starts on a new record, runs over as many records as its
// items need, and passes over the rest of its last record.
//
// Output: the layout of the reference processor: every record begins with a blank, numbers
// in its fixed widths, texts written as they are, and a statement with no items writes one
// empty record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/items.h"

namespace rt {

class ListOutput final : public ItemWriter {
public:
    explicit ListOutput(RecordSink& sink);
    ~ListOutput() override;
    bool put_int(std::int64_t value, int bytes) override;
    bool put_real(double value) override;
    bool put_real4(float value) override;
    bool put_logical(bool value) override;
    bool put_text(std::string_view value) override;
    int finish() override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

class ListInput final : public ItemReader {
public:
    explicit ListInput(RecordSource& source);
    ~ListInput() override;
    bool get_int(std::int64_t& value, int bytes) override;
    bool get_real(double& value) override;
    bool get_real4(float& value) override;
    bool get_logical(bool& value) override;
    bool get_text(char* text, std::size_t length) override;
    // The next item as a text of its own length, however long (get_text cuts or pads it to
    // the length asked for); a null value leaves `text` as it is.
    bool get_whole_text(std::string& text);
    int finish() override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace rt
