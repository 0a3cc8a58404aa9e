// Edit-descriptor formats: parsing, and the formatted output and input engines.
//
// A format is text such as "(1X,A,3(I5,1X,F10.3),:,/)", parsed once into a tree that the
// engines walk; repeat counts are never expanded in memory. Formats built at run time may
// hold blanks and lower case. Output and input share one parser and one walk, so the rules
// for repeats, groups, reversion, '/', ':' and the scale factor are the same both ways.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/items.h"

namespace rt {

struct FormatTree;  // the parsed form; defined in format.cpp

class Format {
public:
    // Parses `text`. On a malformed format returns nullptr and puts into `error` a message
    // that names the format and says what is wrong.
    static std::shared_ptr<const Format> parse(std::string_view text, std::string& error);
    // A parsed format from a cache keyed by the text (formats in the code are parsed once).
    // Returns nullptr with `error` set for a malformed text.
    static std::shared_ptr<const Format> cached(std::string_view text, std::string& error);

    const std::string& text() const { return text_; }
    const FormatTree& tree() const { return *tree_; }

    Format(std::string text, std::unique_ptr<FormatTree> tree);
    ~Format();

private:
    std::string text_;
    std::unique_ptr<FormatTree> tree_;
};

// A format given either as text or already parsed.
class FormatRef {
public:
    FormatRef(const char* text) : text_(text) {}
    FormatRef(std::string_view text) : text_(text) {}
    FormatRef(const std::string& text) : text_(text) {}
    FormatRef(const Format& parsed) : parsed_(&parsed), text_(parsed.text()) {}
    // The parsed format (through the cache for a text), or nullptr with `error` set.
    const Format* resolve(std::string& error) const;
    std::string_view text() const { return text_; }

private:
    const Format* parsed_ = nullptr;
    std::string_view text_;
};

// Formatted output of one statement.
class FormattedOutput final : public ItemWriter {
public:
    FormattedOutput(RecordSink& sink, FormatRef format);
    ~FormattedOutput() override;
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

// Formatted input of one statement.
class FormattedInput final : public ItemReader {
public:
    FormattedInput(RecordSource& source, FormatRef format);
    ~FormattedInput() override;
    bool get_int(std::int64_t& value, int bytes) override;
    bool get_real(double& value) override;
    bool get_real4(float& value) override;
    bool get_logical(bool& value) override;
    bool get_text(char* text, std::size_t length) override;
    int finish() override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace rt
