// The items of one I/O statement, as the formatted and free-form engines see them.
//
// An output statement hands its items one by one to an ItemWriter; an input statement asks
// an ItemReader for them one by one. Every engine (formatted, free-form; unit or internal
// text) implements both ends the same way, so the statement front-end in io.h serves all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rt {

class ItemWriter {
public:
    virtual ~ItemWriter() = default;
    // Each returns false once the statement has failed; later items are then ignored.
    // `bytes` is the size of the integer item (4 or 8); free-form output widths depend on it.
    virtual bool put_int(std::int64_t value, int bytes) = 0;
    virtual bool put_real(double value) = 0;
    virtual bool put_real4(float value) = 0;
    virtual bool put_logical(bool value) = 0;
    virtual bool put_text(std::string_view value) = 0;
    // Ends the statement: writes what the format holds up to the next data descriptor and the
    // last record. Returns the statement's status (0, or the failure code).
    virtual int finish() = 0;
};

class ItemReader {
public:
    virtual ~ItemReader() = default;
    // Each returns false once the statement has ended (end of file, error, or a free-form '/'
    // that leaves the remaining items unchanged); the status says which.
    // `bytes` is the size of the integer receiving the value (4 or 8): a value outside its
    // range is an error.
    virtual bool get_int(std::int64_t& value, int bytes) = 0;
    virtual bool get_real(double& value) = 0;
    virtual bool get_real4(float& value) = 0;
    virtual bool get_logical(bool& value) = 0;
    // Fills exactly `length` characters at `text` (cut or blank-padded as the descriptor says).
    virtual bool get_text(char* text, std::size_t length) = 0;
    // Ends the statement (the rest of the last record is passed over). Returns the status.
    virtual int finish() = 0;
};

// Where the records of an output statement go.
class RecordSink {
public:
    virtual ~RecordSink() = default;
    virtual int put_record(std::string_view record) = 0;
    // Largest record the sink takes (0: no limit); a longer one is an error.
    virtual std::size_t record_limit() const { return 0; }
    // The furthest position a format may move to in a record (a position past it is an error).
    virtual std::size_t position_limit() const;
};

// Where the records of an input statement come from.
class RecordSource {
public:
    virtual ~RecordSource() = default;
    // 0 with the next record, IOSTAT_END, or an error code.
    virtual int next_record(std::string& record) = 0;
    // Whether the records come from an internal text rather than a unit (a comma ends a
    // formatted numeric field only on a unit).
    virtual bool internal() const { return false; }
    // The furthest position a format may move to in a record (a position past it is an error).
    virtual std::size_t position_limit() const;
};

// A unit as a sink or source.
class UnitSink final : public RecordSink {
public:
    explicit UnitSink(int unit) : unit_(unit) {}
    int put_record(std::string_view record) override;
    std::size_t position_limit() const override;
    int unit() const { return unit_; }

private:
    int unit_;
};

class UnitSource final : public RecordSource {
public:
    explicit UnitSource(int unit) : unit_(unit) {}
    int next_record(std::string& record) override;
    int unit() const { return unit_; }

private:
    int unit_;
};

// An internal text as a sink: one record, exactly as long as the text (blank-padded); a
// second record or a longer record is an error (IOERR_INTERNAL_OVERFLOW).
class TextSink final : public RecordSink {
public:
    TextSink(char* text, std::size_t length) : text_(text), length_(length) {}
    int put_record(std::string_view record) override;
    std::size_t record_limit() const override { return length_; }
    // Blank-pads the text when no record was written (called by the front-end at the end).
    void close();

private:
    char* text_;
    std::size_t length_;
    int records_ = 0;
};

// An internal text as a source: one record, then end of file.
class TextSource final : public RecordSource {
public:
    explicit TextSource(std::string_view text) : text_(text) {}
    int next_record(std::string& record) override;
    bool internal() const override { return true; }

private:
    std::string_view text_;
    bool done_ = false;
};

}  // namespace rt
