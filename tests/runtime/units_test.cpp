/*
 * Tests the runtime's unit table: connecting numbered units to files with open, the rules for
 * status, action, position, form and record length, sequential records with backspace and rewind,
 * unformatted records, inquiries, the screen capture and listing, and io_failure's messages. The
 * helpers build an OpenSpec and drain a unit. The positioning, record-number, backspace and
 * unformatted checks are plain functions, so the MemoryUnits fixture can run the same sequences on
 * files held in memory rather than on disk. Every test works in a WorkDir, so the disk tests can
 * list the directory to prove which files were made or removed.
 */
#include "runtime/units.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runtime/items.h"
#include "runtime/memory_files_internal.h"
#include "runtime/run_outputs.h"
#include "runtime/stop.h"
#include "support/work_dir.h"

namespace units_test {

using rt::testing::read_file;
using rt::testing::WorkDir;
using rt::testing::write_file;

// The name is passed as given, trailing blanks and all; the default status Unknown keeps an
// existing file or creates an empty one, as the first test's table shows.
rt::OpenSpec open_request(std::string file, rt::OpenStatus status = rt::OpenStatus::Unknown) {
    rt::OpenSpec request;
    request.file = std::move(file);
    request.status = status;
    return request;
}

int open_file(int unit, const std::string& file, rt::OpenStatus status = rt::OpenStatus::Unknown) {
    return rt::open(unit, open_request(file, status));
}

// Reads until the first nonzero status and expects that status to be the end of file, so a read
// error part way through fails the test instead of passing as a short file.
std::vector<std::string> read_all(int unit) {
    std::vector<std::string> records;
    std::string record;
    int status = 0;
    while ((status = rt::read_record(unit, record)) == 0) records.push_back(record);
    EXPECT_EQ(status, rt::IOSTAT_END);
    return records;
}

// A failed read is recorded, but the test goes on with whatever read_record left in the record.
std::string read_one(int unit) {
    std::string record;
    EXPECT_EQ(rt::read_record(unit, record), 0);
    return record;
}

class Units : public ::testing::Test {
protected:
    WorkDir dir;
};

// ---- open ----

TEST_F(Units, OpenStatusAgainstTheFileOnDisk) {
    using S = rt::OpenStatus;
    struct Case {
        S status;
        bool exists;
        int result;
        const char* content_after;  // nullptr: no file
    };
    // Open status against a file that exists or not: Old needs it, New forbids it, Replace empties
    // or creates it, and Unknown keeps or creates it. A refused open leaves the unit closed, names
    // the file in quotes in the message, and never creates the file.
    const Case cases[] = {
        {S::Old, true, 0, "old\n"},
        {S::Old, false, rt::IOERR_STATUS, nullptr},
        {S::New, true, rt::IOERR_STATUS, "old\n"},
        {S::New, false, 0, ""},
        {S::Replace, true, 0, ""},
        {S::Replace, false, 0, ""},
        {S::Unknown, true, 0, "old\n"},
        {S::Unknown, false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.status)) + (c.exists ? " exists" : " missing"));
        ::unlink("f.txt");
        if (c.exists) write_file("f.txt", "old\n");
        EXPECT_EQ(open_file(10, "f.txt", c.status), c.result);
        EXPECT_EQ(rt::unit_is_open(10), c.result == 0);
        if (c.result != 0) {
            EXPECT_NE(rt::last_io_message().find("\"f.txt\""), std::string::npos);
        }
        rt::close(10);
        EXPECT_EQ(rt::file_exists("f.txt"), c.content_after != nullptr);
        if (c.content_after) {
            EXPECT_EQ(read_file("f.txt"), c.content_after);
        }
    }
}

TEST_F(Units, OpenRefusesBadRequests) {
    rt::OpenSpec scratch_with_name = open_request("s.bin", rt::OpenStatus::Scratch);
    // A scratch file with a name, a name of blanks only, a negative unit, a directory and a path
    // through a missing directory are each refused; afterwards only the directory made here is
    // listed, so none of them created a file.
    EXPECT_EQ(rt::open(10, scratch_with_name), rt::IOERR_STATUS);
    EXPECT_EQ(open_file(10, "   "), rt::IOERR_STATUS);  // no name: never a default file
    EXPECT_EQ(open_file(-2, "f.txt"), rt::IOERR_BAD_UNIT);
    ::mkdir("sub", 0755);
    EXPECT_EQ(open_file(10, "sub"), rt::IOERR_OPEN_FAILED);
    EXPECT_EQ(open_file(10, "missing/f.txt"), rt::IOERR_OPEN_FAILED);
    // The full message contains the path, while last_io_cause gives the cause alone, including the
    // status the open asked for.
    EXPECT_NE(rt::last_io_message().find("missing/f.txt"), std::string::npos);
    // The cause alone, for a message that names the file itself.
    EXPECT_EQ(rt::last_io_cause(), "cannot open (status UNKNOWN): No such file or directory");
    EXPECT_FALSE(rt::unit_is_open(10));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"sub"});
}

TEST_F(Units, TrailingBlanksOfTheNameAreIgnored) {
    ASSERT_EQ(open_file(10, "name.txt   "), 0);
    ASSERT_EQ(rt::write_record(10, "x"), 0);
    rt::close(10);
    EXPECT_EQ(read_file("name.txt"), "x\n");
}

TEST_F(Units, ASecondConnectionToTheSameFileIsRefused) {
    write_file("data.txt", "1\n2\n3\n");
    ASSERT_EQ(::link("data.txt", "linked.txt"), 0);
    ASSERT_EQ(open_file(10, "data.txt", rt::OpenStatus::Old), 0);
    // A second connection is recognised by the file, not by its spelling: a "./" prefix, a hard
    // link and trailing blanks all name data.txt and are refused, with a message naming unit 10,
    // which holds it.
    for (const char* other : {"data.txt", "./data.txt", "linked.txt", "data.txt  "}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(open_file(11, other), rt::IOERR_ALREADY_OPEN);
        EXPECT_FALSE(rt::unit_is_open(11));
        EXPECT_NE(rt::last_io_message().find("unit 10"), std::string::npos);
    }
    // The same file again on the same unit changes nothing: the position is kept.
    EXPECT_EQ(read_one(10), "1");
    // Opening the same file again on the same unit, even with Replace, neither empties the file
    // nor moves the position: the next read gives "2".
    EXPECT_EQ(open_file(10, "./data.txt", rt::OpenStatus::Replace), 0);
    EXPECT_EQ(read_one(10), "2");
    EXPECT_EQ(read_file("data.txt"), "1\n2\n3\n");
}

TEST_F(Units, OpeningAnotherFileOnAConnectedUnitClosesTheFirst) {
    // Opening a second file on unit 10 closes the first, which writes out its buffered record and
    // frees the file for another unit.
    ASSERT_EQ(open_file(10, "first.txt"), 0);
    ASSERT_EQ(rt::write_record(10, "kept"), 0);
    ASSERT_EQ(open_file(10, "second.txt"), 0);
    EXPECT_EQ(read_file("first.txt"), "kept\n");
    EXPECT_EQ(rt::unit_file_name(10), "second.txt");
    // first.txt is free again.
    EXPECT_EQ(open_file(11, "first.txt", rt::OpenStatus::Old), 0);
}

TEST_F(Units, CloseKeepsOrDeletes) {
    ASSERT_EQ(open_file(10, "keep.txt"), 0);
    ASSERT_EQ(open_file(11, "drop.txt"), 0);
    ASSERT_EQ(rt::write_record(11, "gone"), 0);
    // Keep leaves the file, Delete removes it together with its record, and closing the
    // unconnected unit 12 does nothing.
    rt::close(10, rt::CloseStatus::Keep);
    rt::close(11, rt::CloseStatus::Delete);
    rt::close(12);  // not open: nothing
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"keep.txt"});
    EXPECT_FALSE(rt::unit_is_open(10));
}

TEST_F(Units, ScratchFilesAreAlwaysDeleted) {
    rt::OpenSpec scratch = open_request("", rt::OpenStatus::Scratch);
    scratch.form = rt::Form::Unformatted;
    struct Case {
        const char* how;
        void (*end)();
    };
    // Each row is one way of ending the scratch connection; in every case no scratch file is left,
    // and the reconnect row leaves only the other.txt it opened.
    const Case cases[] = {
        {"close keep", [] { rt::close(10, rt::CloseStatus::Keep); }},
        {"close_all", [] { rt::close_all(); }},
        {"reset_units", [] { rt::reset_units(); }},
        {"reconnect", [] { open_file(10, "other.txt"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ASSERT_EQ(rt::open(10, scratch), 0);
        // Three zero bytes are written, and back starts as ones, so the read must overwrite it for
        // back[2] to be 0.
        const std::byte data[3] = {};
        ASSERT_EQ(rt::write_unformatted(10, data), 0);
        // Made in TMPDIR, which is the test directory, and its name removed at once: the
        // directory never shows it, while the unit still reads back what it wrote.
        EXPECT_TRUE(dir.entries().empty());
        EXPECT_EQ(std::filesystem::path(rt::unit_file_name(10)).parent_path(), dir.path());
        ASSERT_EQ(rt::rewind(10), 0);
        std::byte back[3] = {std::byte{1}, std::byte{1}, std::byte{1}};
        ASSERT_EQ(rt::read_unformatted(10, back), 0);
        EXPECT_EQ(back[2], std::byte{0});
        c.end();
        const auto after = dir.entries();
        EXPECT_TRUE(after.empty() || after == std::vector<std::string>{"other.txt"});
        // Closes and deletes whatever is still on unit 10, such as other.txt, so each row starts
        // with an empty directory and a free unit.
        rt::close(10, rt::CloseStatus::Delete);
    }
}

TEST_F(Units, CloseAllFlushesAndKeepsTheStandardUnits) {
    ASSERT_EQ(open_file(10, "a.txt"), 0);
    // Unit 2000 shows that close_all reaches high unit numbers as well as low ones.
    ASSERT_EQ(open_file(2000, "b.txt"), 0);
    ASSERT_EQ(rt::write_record(10, "a"), 0);
    ASSERT_EQ(rt::write_record(2000, "b"), 0);
    rt::close_all();
    EXPECT_EQ(read_file("a.txt"), "a\n");
    EXPECT_EQ(read_file("b.txt"), "b\n");
    EXPECT_FALSE(rt::unit_is_open(10));
    EXPECT_FALSE(rt::unit_is_open(2000));
    // close_all leaves the standard error, keyboard and screen units connected.
    EXPECT_TRUE(rt::unit_is_open(rt::STDERR_UNIT));
    EXPECT_TRUE(rt::unit_is_open(rt::KEYBOARD));
    EXPECT_TRUE(rt::unit_is_open(rt::SCREEN));
}

TEST_F(Units, ActionLimitsTheTransfers) {
    write_file("r.txt", "line\n");
    rt::OpenSpec read_only = open_request("r.txt", rt::OpenStatus::Old);
    read_only.action = rt::Action::Read;
    ASSERT_EQ(rt::open(10, read_only), 0);
    // A read-only unit refuses the write yet stays usable: its record is still read afterwards.
    EXPECT_EQ(rt::write_record(10, "no"), rt::IOERR_WRONG_ACTION);
    EXPECT_EQ(read_one(10), "line");

    rt::OpenSpec write_only = open_request("w.txt");
    write_only.action = rt::Action::Write;
    ASSERT_EQ(rt::open(11, write_only), 0);
    std::string record;
    EXPECT_EQ(rt::read_record(11, record), rt::IOERR_WRONG_ACTION);

    // Default action on a file without write permission: read only.
    write_file("locked.txt", "x\n");
    ::chmod("locked.txt", 0444);
    // access is checked first because the superuser may write a 0444 file; then the default action
    // would allow writing, and the expectations below would not hold.
    if (::access("locked.txt", W_OK) != 0) {  // (root may write anyway)
        ASSERT_EQ(open_file(12, "locked.txt", rt::OpenStatus::Old), 0);
        rt::UnitInquiry q;
        rt::inquire_unit(12, q);
        EXPECT_EQ(q.read, "YES");
        EXPECT_EQ(q.write, "NO");
    }
}

// ---- positioning, against the reference processor ----

// Writes, reads, backspaces and rewinds on one file, then the file: the record of each step
// and the records left, compared with the reference transcript.
void check_positioning_transcript() {
    enum class Op { Write, Read, Backspace, Rewind };
    struct Step {
        Op op;
        const char* text = "";
    };
    // The steps read past the end, backspace over the end and at the start, and write in the
    // middle of the file; the expected result of every step is in the reference transcript, not
    // here.
    const Step steps[] = {
        {Op::Write, "one"}, {Op::Write, "two"},   {Op::Write, "three"}, {Op::Rewind},     {Op::Read},
        {Op::Read},         {Op::Read},           {Op::Read},           {Op::Read},       {Op::Backspace},
        {Op::Read},         {Op::Backspace},      {Op::Backspace},      {Op::Read},       {Op::Rewind},
        {Op::Read},         {Op::Write, "new"},   {Op::Read},           {Op::Write, "x"}, {Op::Backspace},
        {Op::Backspace},    {Op::Read},           {Op::Read},           {Op::Rewind},     {Op::Backspace},
        {Op::Read},         {Op::Backspace},      {Op::Read},           {Op::Read},       {Op::Backspace},
        {Op::Backspace},    {Op::Read},           {Op::Write, "last"},  {Op::Backspace},  {Op::Read},
        {Op::Backspace},    {Op::Write, "again"}, {Op::Backspace},      {Op::Backspace},  {Op::Backspace},
        {Op::Read},         {Op::Read},           {Op::Read},
    };
    const int u = 10;
    ASSERT_EQ(open_file(u, "positioning.txt", rt::OpenStatus::Replace), 0);
    std::string transcript;
    // Each step adds one line: "ok" with the record text, "end" for a negative status, "error" for
    // a positive one.
    auto report = [&](const char* op, int status, const std::string& text) {
        transcript += op;
        if (status == 0)
            transcript += " ok [" + text + "]\n";
        else
            transcript += status < 0 ? " end\n" : " error\n";
    };
    for (const auto& s : steps) {
        std::string record;
        switch (s.op) {
        case Op::Write: report("write", rt::write_record(u, s.text), s.text); break;
        case Op::Read: {
            int status = rt::read_record(u, record);
            report("read", status, record);
            break;
        }
        case Op::Backspace: report("backspace", rt::backspace(u), ""); break;
        case Op::Rewind: report("rewind", rt::rewind(u), ""); break;
        }
    }
    rt::close(u);
    // Reopening after the close appends what the writes left in the file to the step lines.
    ASSERT_EQ(open_file(u, "positioning.txt", rt::OpenStatus::Old), 0);
    for (const auto& r : read_all(u)) transcript += "file [" + r + "]\n";
    // The whole transcript must match the stored reference exactly.
    EXPECT_EQ(transcript, read_file(SUITE_TEST_DATA "/runtime/unit_positioning.txt"));
}

TEST_F(Units, PositioningMatchesTheReferenceTranscript) { check_positioning_transcript(); }

void check_backspace_across_buffer_refills() {
    // Records long enough that reading them refills the buffer many times; stepping back
    // then reaches records no longer held in memory.
    auto text_of = [](int i) {
        // Record i holds 1000 + i mod 977 copies of one letter followed by i, so lengths run from
        // 1000 to 1976 and no two records are equal; record 0 is 1000 letters 'a' followed by "0".
        return std::string(static_cast<std::size_t>(1000 + i % 977), static_cast<char>('a' + i % 26)) +
               std::to_string(i);
    };
    ASSERT_EQ(open_file(10, "long.txt", rt::OpenStatus::Replace), 0);
    const int n = 2000;
    for (int i = 0; i < n; ++i) ASSERT_EQ(rt::write_record(10, text_of(i)), 0);
    ASSERT_EQ(rt::rewind(10), 0);
    for (int i = 0; i < 700; ++i) ASSERT_EQ(read_one(10), text_of(i));
    int next = 700;
    // After records 0 to 699 have been read, next is 700. Traced: back 1 reads 699, back 3 from
    // 700 reads 697, back 400 from 698 reads 298, and back 296 from 299 reads 3, leaving next at
    // 4.
    for (int back : {1, 3, 400, 296}) {
        SCOPED_TRACE(back);
        for (int k = 0; k < back; ++k) ASSERT_EQ(rt::backspace(10), 0);
        next -= back;
        ASSERT_EQ(read_one(10), text_of(next));
        ++next;
    }
    // Only four records lie before the position, so the last six backspaces find the unit at its
    // start and must still return 0.
    for (int k = 0; k < 10; ++k) ASSERT_EQ(rt::backspace(10), 0);  // at the start: nothing
    EXPECT_EQ(read_one(10), text_of(0));
}

TEST_F(Units, BackspaceAcrossBufferRefills) { check_backspace_across_buffer_refills(); }

TEST_F(Units, AppendWritesAfterTheLastRecord) {
    write_file("log.txt", "a\nb\n");
    rt::OpenSpec request = open_request("log.txt", rt::OpenStatus::Old);
    request.position = rt::Position::Append;
    ASSERT_EQ(rt::open(10, request), 0);
    std::string record;
    // Append places the unit after the last record, so a read gives end of file, and the backspace
    // over that end lets the write follow "b".
    EXPECT_EQ(rt::read_record(10, record), rt::IOSTAT_END);
    EXPECT_EQ(rt::backspace(10), 0);
    EXPECT_EQ(rt::write_record(10, "c"), 0);
    rt::close(10);
    EXPECT_EQ(read_file("log.txt"), "a\nb\nc\n");
    // As-is and rewind start at the first record; a write there cuts the rest.
    for (rt::Position p : {rt::Position::AsIs, rt::Position::Rewind}) {
        request.position = p;
        ASSERT_EQ(rt::open(10, request), 0);
        EXPECT_EQ(read_one(10), "a");
        rt::close(10);
    }
    // AsIs also starts at the first record, and a write there cuts everything after it, leaving
    // only "z".
    request.position = rt::Position::AsIs;
    ASSERT_EQ(rt::open(10, request), 0);
    ASSERT_EQ(rt::write_record(10, "z"), 0);
    rt::close(10);
    EXPECT_EQ(read_file("log.txt"), "z\n");
}

// ---- records ----

TEST_F(Units, RecordsAreSplitAtLineEnds) {
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> records;
    };
    // A record ends at LF; one CR just before the LF is dropped, so CR CR LF keeps one CR, and a
    // CR elsewhere stays, except at the very end of the file. The last record needs no line end,
    // and blanks are kept.
    const Case cases[] = {
        {"empty file", "", {}},
        {"plain", "a\nbb\n", {"a", "bb"}},
        {"no final line end", "a\nlast", {"a", "last"}},
        {"crlf", "ab\r\ncd\r\n", {"ab", "cd"}},
        {"one cr dropped", "cd\r\r\n", {"cd\r"}},
        {"cr inside", "a\rb\n", {"a\rb"}},
        {"empty records", "\n\r\n\n", {"", "", ""}},
        {"cr at the very end", "x\r", {"x"}},
        {"blanks kept", "  a  \n", {"  a  "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("in.txt", c.content);
        ASSERT_EQ(open_file(10, "in.txt", rt::OpenStatus::Old), 0);
        EXPECT_EQ(read_all(10), c.records);
        rt::close(10);
    }
}

// The line of the record last read, counted in the file itself: across buffer refills, with
// and without carriage returns, for a last record without its end of line, after the end of
// the file, a backspace and a rewind; not told while writing, without a file or on a stream.
void check_last_record_numbers(void (*put)(const std::string& name, const std::string& content)) {
    std::string content;
    // 600 lines of a number and 1000 blanks, the odd ones ending in LF and the even ones in CRLF,
    // then "601" with no line end; at about 600 kilobytes the file is long enough to cross buffer
    // refills.
    for (int i = 1; i <= 600; ++i) content += std::to_string(i) + std::string(1000, ' ') + (i % 2 ? "\n" : "\r\n");
    content += "601";
    put("lines.txt", content);
    ASSERT_EQ(open_file(10, "lines.txt", rt::OpenStatus::Old), 0);
    EXPECT_EQ(rt::last_record_number(10), 0);
    std::string record;
    for (int i = 1; i <= 601; ++i) {
        ASSERT_EQ(rt::read_record(10, record), 0);
        // Checked at the first two lines, every 97th and the last three, rather than after every
        // read.
        if (i % 97 == 0 || i <= 2 || i >= 599) {
            ASSERT_EQ(rt::last_record_number(10), i) << record;
        }
    }
    EXPECT_EQ(rt::read_record(10, record), rt::IOSTAT_END);
    // Reading past the end keeps the number of the last line, 601.
    EXPECT_EQ(rt::last_record_number(10), 601);
    for (int k = 0; k < 3; ++k) ASSERT_EQ(rt::backspace(10), 0);  // over the end, 601 and 600
    EXPECT_EQ(rt::last_record_number(10), 599);
    ASSERT_EQ(rt::rewind(10), 0);
    EXPECT_EQ(rt::last_record_number(10), 0);
    EXPECT_EQ(read_one(10), "1" + std::string(1000, ' '));
    EXPECT_EQ(rt::last_record_number(10), 1);
    // A write forgets the count: last_record_number is 0 while writing, as it is after rewind,
    // after close and on the keyboard.
    ASSERT_EQ(rt::write_record(10, "cut here"), 0);
    EXPECT_EQ(rt::last_record_number(10), 0);
    rt::close(10);
    EXPECT_EQ(rt::last_record_number(10), 0);
    EXPECT_EQ(rt::last_record_number(rt::KEYBOARD), 0);
}

TEST_F(Units, LastRecordNumberCountsTheLinesOfTheFile) { check_last_record_numbers(write_file); }

TEST_F(Units, VeryLongRecordsRoundTrip) {
    // 1 << 20 | 7 is 1048583, an odd size; every record repeats the digits 0 to 9, so any
    // misplaced part of it would show.
    for (std::size_t length : {std::size_t{300000}, std::size_t{1} << 20 | 7}) {
        SCOPED_TRACE(length);
        std::string big(length, ' ');
        for (std::size_t i = 0; i < length; ++i) big[i] = static_cast<char>('0' + i % 10);
        ASSERT_EQ(open_file(10, "big.txt", rt::OpenStatus::Replace), 0);
        ASSERT_EQ(rt::write_record(10, "head"), 0);
        ASSERT_EQ(rt::write_record(10, big), 0);
        ASSERT_EQ(rt::write_record(10, "tail"), 0);
        ASSERT_EQ(rt::rewind(10), 0);
        EXPECT_EQ(read_all(10), (std::vector<std::string>{"head", big, "tail"}));
        // The first backspace undoes the end of file and the next two go back over "tail" and the
        // big record, so the next read returns the big record again.
        ASSERT_EQ(rt::backspace(10), 0);  // after the end
        ASSERT_EQ(rt::backspace(10), 0);
        ASSERT_EQ(rt::backspace(10), 0);
        EXPECT_EQ(read_one(10), big);
        rt::close(10);
    }
}

TEST_F(Units, ManyRecordsThroughTheBuffer) {
    ASSERT_EQ(open_file(10, "many.txt", rt::OpenStatus::Replace), 0);
    const int n = 50000;
    // Record i is i mod 37 copies of x followed by i, giving 50000 records of mixed short lengths
    // that must all come back in order.
    auto text_of = [](int i) { return std::string(static_cast<std::size_t>(i % 37), 'x') + std::to_string(i); };
    for (int i = 0; i < n; ++i) ASSERT_EQ(rt::write_record(10, text_of(i)), 0);
    ASSERT_EQ(rt::rewind(10), 0);
    std::string record;
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(rt::read_record(10, record), 0);
        ASSERT_EQ(record, text_of(i));
    }
    EXPECT_EQ(rt::read_record(10, record), rt::IOSTAT_END);
}

TEST_F(Units, RecordLengthRefusesLongerWritesButReadsWholeRecords) {
    write_file("fixed.txt", "abcdefghij\nklm\n");
    rt::OpenSpec request = open_request("fixed.txt", rt::OpenStatus::Old);
    // recl 4 limits writes to 4 characters but reads return whole longer records: the 10-character
    // first record reads in full, "wxyz" fits exactly, and "12345" is one too many.
    request.recl = 4;
    ASSERT_EQ(rt::open(10, request), 0);
    EXPECT_EQ(read_one(10), "abcdefghij");
    EXPECT_EQ(read_one(10), "klm");
    EXPECT_EQ(rt::backspace(10), 0);
    EXPECT_EQ(read_one(10), "klm");
    // Written after the last record was read, "wxyz" becomes the third line of the file.
    EXPECT_EQ(rt::write_record(10, "wxyz"), 0);
    EXPECT_EQ(rt::write_record(10, "12345"), rt::IOERR_RECORD_TOO_LONG);
    EXPECT_NE(rt::last_io_message().find("fixed.txt"), std::string::npos);
    rt::close(10);
    EXPECT_EQ(read_file("fixed.txt"), "abcdefghij\nklm\nwxyz\n");
}

TEST_F(Units, EndOfFileAndErrorsAreToldApart) {
    write_file("one.txt", "only\n");
    ASSERT_EQ(open_file(10, "one.txt", rt::OpenStatus::Old), 0);
    std::string record;
    EXPECT_EQ(read_one(10), "only");
    EXPECT_EQ(rt::read_record(10, record), rt::IOSTAT_END);
    // A second read after the end of the file is an error, not another end; a rewind or backspace
    // would be needed to read again.
    EXPECT_GT(rt::read_record(10, record), 0);  // again, without rewind or backspace

    rt::OpenSpec binary = open_request("bin.dat");
    binary.form = rt::Form::Unformatted;
    ASSERT_EQ(rt::open(11, binary), 0);
    EXPECT_EQ(rt::read_record(11, record), rt::IOERR_WRONG_FORM);
    EXPECT_EQ(rt::write_record(11, "text"), rt::IOERR_WRONG_FORM);
    std::byte b[1] = {};
    // Writing bytes to the formatted unit 10 is refused the same way; the screen cannot be read
    // and the keyboard cannot be written.
    EXPECT_EQ(rt::write_unformatted(10, b), rt::IOERR_WRONG_FORM);
    EXPECT_EQ(rt::read_record(rt::SCREEN, record), rt::IOERR_WRONG_ACTION);
    EXPECT_EQ(rt::write_record(rt::KEYBOARD, "x"), rt::IOERR_WRONG_ACTION);
}

TEST_F(Units, UnconnectedUnitsAreAnErrorAndNeverMakeAFile) {
    std::string record;
    std::byte b[4] = {};
    EXPECT_EQ(rt::write_record(12, "x"), rt::IOERR_NOT_OPEN);
    EXPECT_NE(rt::last_io_message().find("unit 12"), std::string::npos);
    EXPECT_EQ(rt::read_record(12, record), rt::IOERR_NOT_OPEN);
    EXPECT_EQ(rt::write_unformatted(12, b), rt::IOERR_NOT_OPEN);
    EXPECT_EQ(rt::read_unformatted(12, b), rt::IOERR_NOT_OPEN);
    EXPECT_EQ(rt::rewind(12), rt::IOERR_NOT_OPEN);
    EXPECT_EQ(rt::backspace(12), rt::IOERR_NOT_OPEN);
    EXPECT_EQ(rt::flush(12), rt::IOERR_NOT_OPEN);
    EXPECT_EQ(rt::write_record(-3, "x"), rt::IOERR_BAD_UNIT);
    // UnitSink and UnitSource on an unconnected unit report the same not-open status as the free
    // functions, and no call here makes a file.
    rt::UnitSink sink(13);
    EXPECT_EQ(sink.put_record("x"), rt::IOERR_NOT_OPEN);
    rt::UnitSource source(13);
    EXPECT_EQ(source.next_record(record), rt::IOERR_NOT_OPEN);
    EXPECT_TRUE(dir.entries().empty());
}

TEST_F(Units, FlushPutsTheRecordsOnDisk) {
    ASSERT_EQ(open_file(10, "f.txt"), 0);
    ASSERT_EQ(rt::write_record(10, "a"), 0);
    ASSERT_EQ(rt::flush(10), 0);
    EXPECT_EQ(read_file("f.txt"), "a\n");
    // The sink writes through the same unit as write_record: its "b" follows "a", and a source
    // opened after the rewind reads both in order.
    rt::UnitSink sink(10);
    ASSERT_EQ(sink.put_record("b"), 0);
    ASSERT_EQ(rt::rewind(10), 0);
    rt::UnitSource source(10);
    std::string record;
    ASSERT_EQ(source.next_record(record), 0);
    EXPECT_EQ(record, "a");
    ASSERT_EQ(source.next_record(record), 0);
    EXPECT_EQ(record, "b");
}

// ---- unformatted ----

std::vector<std::byte> bytes_of(std::size_t n, int seed) {
    std::vector<std::byte> v(n);
    // Byte i is (31 i + seed) mod 256, so records with different seeds differ in every byte and a
    // shifted or mixed-up read cannot match.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::byte>((i * 31 + static_cast<std::size_t>(seed)) & 0xff);
    return v;
}

void check_unformatted_round_trip_with_backspace() {
    rt::OpenSpec scratch = open_request("", rt::OpenStatus::Scratch);
    scratch.form = rt::Form::Unformatted;
    ASSERT_EQ(rt::open(20, scratch), 0);
    // The sizes include an empty record and two large ones of 96000 and 700000 bytes.
    const std::size_t sizes[] = {8, 0, 96000, 700000, 3};
    for (int i = 0; i < 5; ++i) ASSERT_EQ(rt::write_unformatted(20, bytes_of(sizes[i], i)), 0);
    ASSERT_EQ(rt::rewind(20), 0);
    for (int i = 0; i < 5; ++i) {
        std::vector<std::byte> in(sizes[i]);
        ASSERT_EQ(rt::read_unformatted(20, in), 0) << i;
        EXPECT_EQ(in, bytes_of(sizes[i], i)) << i;
    }
    std::vector<std::byte> none;
    EXPECT_EQ(rt::read_unformatted(20, none), rt::IOSTAT_END);
    // Back over the end, then over records 4 and 3.
    for (int k = 0; k < 3; ++k) ASSERT_EQ(rt::backspace(20), 0);
    std::vector<std::byte> in(sizes[3]);
    ASSERT_EQ(rt::read_unformatted(20, in), 0);
    EXPECT_EQ(in, bytes_of(sizes[3], 3));
    // A longer record is read in part; a shorter one is an error; both are passed over.
    ASSERT_EQ(rt::rewind(20), 0);
    // Reading 4 bytes of the 8-byte record is allowed and skips the rest; asking 1 byte of the
    // empty record fails, yet that read still moves past it, so the next read gets record 3.
    std::vector<std::byte> part(4);
    ASSERT_EQ(rt::read_unformatted(20, part), 0);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), bytes_of(8, 0).begin()));
    std::vector<std::byte> too_many(1);
    EXPECT_EQ(rt::read_unformatted(20, too_many), rt::IOERR_GENERAL);  // record 2 is empty
    ASSERT_EQ(rt::read_unformatted(20, part), 0);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), bytes_of(96000, 2).begin()));
    // A write after a backspace makes that record the last one.
    ASSERT_EQ(rt::backspace(20), 0);
    // The backspace returns to record 3 after its partial read, so this 5-byte write replaces
    // record 3 and drops records 4 and 5; the end of the file follows it.
    ASSERT_EQ(rt::write_unformatted(20, bytes_of(5, 9)), 0);
    ASSERT_EQ(rt::backspace(20), 0);
    std::vector<std::byte> five(5);
    ASSERT_EQ(rt::read_unformatted(20, five), 0);
    EXPECT_EQ(five, bytes_of(5, 9));
    EXPECT_EQ(rt::read_unformatted(20, none), rt::IOSTAT_END);
}

TEST_F(Units, UnformattedRecordsRoundTripWithBackspace) { check_unformatted_round_trip_with_backspace(); }

TEST_F(Units, DamagedUnformattedFileIsAnErrorNotAnEnd) {
    rt::OpenSpec request = open_request("cut.bin", rt::OpenStatus::Replace);
    request.form = rt::Form::Unformatted;
    ASSERT_EQ(rt::open(10, request), 0);
    ASSERT_EQ(rt::write_unformatted(10, bytes_of(100, 1)), 0);
    rt::close(10);
    // Cutting the file to 60 bytes leaves only part of the 100-byte record; the read reports a
    // general error rather than the end of the file.
    ASSERT_EQ(::truncate("cut.bin", 60), 0);
    request.status = rt::OpenStatus::Old;
    ASSERT_EQ(rt::open(10, request), 0);
    std::vector<std::byte> in(100);
    EXPECT_EQ(rt::read_unformatted(10, in), rt::IOERR_GENERAL);
}

// ---- inquire ----

TEST_F(Units, InquireByUnit) {
    rt::OpenSpec binary = open_request("b.dat");
    binary.form = rt::Form::Unformatted;
    binary.action = rt::Action::Write;
    ASSERT_EQ(rt::open(10, binary), 0);
    rt::OpenSpec scratch = open_request("", rt::OpenStatus::Scratch);
    ASSERT_EQ(rt::open(11, scratch), 0);
    struct Case {
        int unit;
        bool exists, opened;
        const char *name, *form, *access, *read, *write;
    };
    // Unit 10 is write-only and unformatted, so read is NO; the scratch unit 11 reports no name;
    // 12 is a valid unconnected unit, so it exists but is not opened; -4 does not exist. The
    // screen and keyboard report stdout and stdin with one direction each.
    const Case cases[] = {
        {10, true, true, "b.dat", "UNFORMATTED", "SEQUENTIAL", "NO", "YES"},
        {11, true, true, "", "FORMATTED", "SEQUENTIAL", "YES", "YES"},
        {12, true, false, "", "UNDEFINED", "UNDEFINED", "UNKNOWN", "UNKNOWN"},
        {-4, false, false, "", "UNDEFINED", "UNDEFINED", "UNKNOWN", "UNKNOWN"},
        {rt::SCREEN, true, true, "stdout", "FORMATTED", "SEQUENTIAL", "NO", "YES"},
        {rt::KEYBOARD, true, true, "stdin", "FORMATTED", "SEQUENTIAL", "YES", "NO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        rt::UnitInquiry q;
        // A stale name is set first, so the empty names expected show that inquire_unit clears
        // what it has nothing for.
        q.name = "stale";
        EXPECT_EQ(rt::inquire_unit(c.unit, q), 0);
        EXPECT_EQ(q.exists, c.exists);
        EXPECT_EQ(q.opened, c.opened);
        EXPECT_EQ(q.name, c.name);
        EXPECT_EQ(q.form, c.form);
        EXPECT_EQ(q.access, c.access);
        EXPECT_EQ(q.read, c.read);
        EXPECT_EQ(q.write, c.write);
    }
}

TEST_F(Units, InquireByFile) {
    write_file("there.txt", "");
    ASSERT_EQ(::link("there.txt", "alias.txt"), 0);
    write_file("idle.txt", "");
    ASSERT_EQ(open_file(77, "there.txt", rt::OpenStatus::Old), 0);
    struct Case {
        const char* name;
        bool exists, opened;
        int unit;
    };
    // The hard link spelled with "./" and trailing blanks still finds unit 77; a file that is not
    // open reports unit -1; an empty name does not exist.
    const Case cases[] = {
        {"there.txt", true, true, 77}, {"./alias.txt  ", true, true, 77},
        {"idle.txt", true, false, -1}, {"absent.txt", false, false, -1},
        {"", false, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rt::FileInquiry q;
        EXPECT_EQ(rt::inquire_file(c.name, q), 0);
        EXPECT_EQ(q.exists, c.exists);
        EXPECT_EQ(q.opened, c.opened);
        EXPECT_EQ(q.unit, c.unit);
        EXPECT_EQ(rt::file_exists(c.name), c.exists);
    }
}

TEST_F(Units, UnitSearchSeesLowAndHighUnits) {
    // A spread of unit numbers from 7 to 10000, with 1023 and 1024 side by side; each must open,
    // be found and keep its own record.
    for (int u : {7, 100, 1000, 1023, 1024, 10000}) {
        SCOPED_TRACE(u);
        EXPECT_FALSE(rt::unit_is_open(u));
        ASSERT_EQ(open_file(u, "u" + std::to_string(u) + ".txt"), 0);
        EXPECT_TRUE(rt::unit_is_open(u));
        ASSERT_EQ(rt::write_record(u, std::to_string(u)), 0);
    }
    for (int u : {7, 100, 1000, 1023, 1024, 10000}) {
        rt::close(u);
        EXPECT_FALSE(rt::unit_is_open(u));
        EXPECT_EQ(read_file("u" + std::to_string(u) + ".txt"), std::to_string(u) + "\n");
    }
}

// ---- screen and failure messages ----

TEST_F(Units, ScreenWritesGoToTheCapture) {
    std::string screen;
    rt::set_screen_capture(&screen);
    ASSERT_EQ(rt::write_record(rt::SCREEN, " first"), 0);
    // An empty record still adds a line end, so the capture holds two lines.
    ASSERT_EQ(rt::write_record(rt::SCREEN, ""), 0);
    EXPECT_EQ(screen, " first\n\n");
    rt::reset_units();  // drops the capture
    EXPECT_EQ(rt::last_io_message(), "");
}

// A unit holds text the screen does not show until the screen is written after it: a line
// given to the screen before the unit's last record leaves the unit written after it.
TEST_F(Units, TheUnitWrittenLastHoldsWhatTheScreenDoesNotShow) {
    std::string screen;
    rt::set_screen_capture(&screen);
    ASSERT_EQ(open_file(10, "listing.txt"), 0);
    // written_after_screen is true only while the unit's last record is newer than the last screen
    // record: each write to the unit sets it and each screen write clears it.
    EXPECT_FALSE(rt::written_after_screen(10));
    ASSERT_EQ(rt::write_record(10, " the errors, listed"), 0);
    EXPECT_TRUE(rt::written_after_screen(10));
    ASSERT_EQ(rt::write_record(rt::SCREEN, " 2 errors"), 0);
    EXPECT_FALSE(rt::written_after_screen(10));
    ASSERT_EQ(rt::write_record(10, " 2 errors"), 0);
    EXPECT_TRUE(rt::written_after_screen(10));
    ASSERT_EQ(rt::write_record(rt::SCREEN, " the errors, on the screen too"), 0);
    EXPECT_FALSE(rt::written_after_screen(10));
    EXPECT_EQ(screen, " 2 errors\n the errors, on the screen too\n");
    rt::reset_units();
}

// The listing of a run (rt::mark_listing) reaches its file at least as far as the screen: a
// record to the screen, or flush_listing, first writes out the records its buffer holds. Nothing
// else does, and a unit that is not the listing keeps its records buffered.
struct ListingRow {
    const char* name;
    bool marked;       // the unit is marked as the listing
    void (*then)();    // after its records
    bool written_out;  // the file then holds them
};

// The unmarked rows show that neither a screen record nor flush_listing writes out an ordinary
// unit, and the third row shows that writing to another file does not write out the listing.
const ListingRow kListingRows[] = {
    {"screen_record", true, [] { ASSERT_EQ(rt::write_record(rt::SCREEN, " set 1 of 9"), 0); }, true},
    {"flush_listing", true, [] { rt::flush_listing(); }, true},
    {"record_to_another_file", true, [] { ASSERT_EQ(rt::write_record(11, " a table row"), 0); }, false},
    {"nothing", true, [] {}, false},
    {"screen_record_unmarked_unit", false, [] { ASSERT_EQ(rt::write_record(rt::SCREEN, " set 1 of 9"), 0); }, false},
    {"flush_listing_unmarked_unit", false, [] { rt::flush_listing(); }, false},
};

void PrintTo(const ListingRow& row, std::ostream* os) { *os << row.name; }

class ListingOnDisk : public ::testing::TestWithParam<ListingRow> {
protected:
    WorkDir dir;
};

TEST_P(ListingOnDisk, HoldsItsRecordsOnceTheScreenIsWritten) {
    const ListingRow& row = GetParam();
    std::string screen;
    rt::set_screen_capture(&screen);
    ASSERT_EQ(open_file(10, "run.lst", rt::OpenStatus::Replace), 0);
    ASSERT_EQ(open_file(11, "run.tab", rt::OpenStatus::Replace), 0);
    if (row.marked) {
        // Only the marked rows make unit 10 the listing, after it has been opened.
        ASSERT_EQ(rt::mark_listing(10), 0);
    }
    ASSERT_EQ(rt::write_record(10, " run summary"), 0);
    ASSERT_EQ(rt::write_record(10, " ordered residuals"), 0);
    row.then();
    EXPECT_EQ(read_file("run.lst"), row.written_out ? " run summary\n ordered residuals\n" : "");
    // run.tab is never written out in any row, so its file stays empty.
    EXPECT_EQ(read_file("run.tab"), "");
    // A closed listing is no longer written out; the screen goes on.
    ASSERT_EQ(rt::close(10), 0);
    ASSERT_EQ(rt::write_record(rt::SCREEN, " done"), 0);
    rt::reset_units();
}

INSTANTIATE_TEST_SUITE_P(Writes, ListingOnDisk, ::testing::ValuesIn(kListingRows),
                         [](const ::testing::TestParamInfo<ListingRow>& info) { return std::string(info.param.name); });

TEST_F(Units, IoFailureNamesUnitFileAndCauseThenStops) {
    write_file("fn._mv", "");
    ASSERT_EQ(open_file(10, "fn._mv", rt::OpenStatus::Old), 0);
    std::string record;
    ASSERT_EQ(rt::read_record(10, record), rt::IOSTAT_END);
    struct Case {
        int unit, iostat;
        std::string message;  // set before the failure ("" keeps what the call left)
        const char* line;
    };
    // Each row gives the unit and status, then either a message set beforehand, an empty message
    // that keeps what the call left, or a marker for a call made here. Unit -1 is reported as
    // internal text, an unconnected unit has no file named, and a read after the end names rewind
    // or backspace.
    const Case cases[] = {
        {10, rt::IOSTAT_END, "", " *** I/O ERROR (unit 10, file \"fn._mv\"): end of file\n"},
        {10, rt::IOERR_BAD_VALUE, "bad integer 'x1' for I5",
         " *** I/O ERROR (unit 10, file \"fn._mv\"): bad integer 'x1' for I5\n"},
        {-1, rt::IOERR_INTERNAL_OVERFLOW, "internal write: 12 characters do not fit a text of 10",
         " *** I/O ERROR (internal text): internal write: 12 characters do not fit a text of 10\n"},
        {12, 0, "@write", " *** I/O ERROR (unit 12): the unit is not connected to a file\n"},
        {10, 0, "@read-again",
         " *** I/O ERROR (unit 10, file \"fn._mv\"): read or write after the end of the file "
         "(rewind or backspace first)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        int status = c.iostat;
        // "@write" and "@read-again" are markers, not messages: they make the real failing call,
        // so io_failure reports the status and message that call left.
        if (c.message == "@write")
            status = rt::write_record(c.unit, "x");
        else if (c.message == "@read-again")
            status = rt::read_record(c.unit, record);
        else if (!c.message.empty())
            rt::set_io_message(c.message);
        std::string screen;
        rt::set_screen_capture(&screen);
        int stopped_with = -99;
        // io_failure must throw StopRequest with the error status; it is caught here so the next
        // row can run.
        try {
            rt::io_failure(c.unit, status);
        } catch (const rt::StopRequest& s) {
            stopped_with = s.status;
        }
        rt::set_screen_capture(nullptr);
        EXPECT_EQ(stopped_with, rt::EXIT_ERROR);
        EXPECT_EQ(screen, c.line);
    }
}

// ---- files in memory ----

// Every named file in memory; the test directory stays empty unless a test goes back to the
// disk.
class MemoryUnits : public Units {
protected:
    // Switches memory files on before each test body, so every named file opened here lives in
    // memory.
    MemoryUnits() { rt::use_memory_files(true); }
};

TEST_F(MemoryUnits, OpenStatusAgainstTheMemoryDirectory) {
    using S = rt::OpenStatus;
    struct Case {
        S status;
        bool exists;
        int result;
        const char* content_after;  // nullptr: no file
    };
    const Case cases[] = {
        {S::Old, true, 0, "old\n"},
        {S::Old, false, rt::IOERR_STATUS, nullptr},
        {S::New, true, rt::IOERR_STATUS, "old\n"},
        {S::New, false, 0, ""},
        {S::Replace, true, 0, ""},
        {S::Replace, false, 0, ""},
        {S::Unknown, true, 0, "old\n"},
        {S::Unknown, false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.status)) + (c.exists ? " exists" : " missing"));
        // Switched on again for each row, which also empties the memory directory: the Old and New
        // rows for a missing file would fail if f.txt were left from the row before.
        rt::use_memory_files(true);
        if (c.exists) rt::set_memory_file("f.txt", "old\n");
        EXPECT_EQ(open_file(10, "f.txt", c.status), c.result);
        EXPECT_EQ(rt::unit_is_open(10), c.result == 0);
        if (c.result != 0) {
            EXPECT_NE(rt::last_io_message().find("\"f.txt\""), std::string::npos);
        }
        rt::close(10);
        const std::optional<std::string> after = rt::memory_file("f.txt");
        EXPECT_EQ(after.has_value(), c.content_after != nullptr);
        if (after && c.content_after) {
            EXPECT_EQ(*after, c.content_after);
        }
    }
    EXPECT_TRUE(dir.entries().empty());
}

TEST_F(MemoryUnits, RecordsAndTheEndOfTheFile) {
    rt::set_memory_file("in.txt", "first\r\n\nlast without end of line");
    ASSERT_EQ(open_file(10, "in.txt", rt::OpenStatus::Old), 0);
    EXPECT_EQ(read_all(10), (std::vector<std::string>{"first", "", "last without end of line"}));
    std::string record;
    // In memory a read after the end is a general error, and a backspace clears the end so that
    // the next read reports the end again.
    EXPECT_EQ(rt::read_record(10, record), rt::IOERR_GENERAL);  // after the end
    ASSERT_EQ(rt::backspace(10), 0);
    EXPECT_EQ(rt::read_record(10, record), rt::IOSTAT_END);
    ASSERT_EQ(rt::rewind(10), 0);
    EXPECT_EQ(read_one(10), "first");
    // An empty file ends at once.
    rt::set_memory_file("empty.txt", "");
    ASSERT_EQ(open_file(11, "empty.txt", rt::OpenStatus::Old), 0);
    EXPECT_EQ(rt::read_record(11, record), rt::IOSTAT_END);
    EXPECT_TRUE(dir.entries().empty());
}

TEST_F(MemoryUnits, PositioningMatchesTheReferenceTranscript) {
    check_positioning_transcript();
    EXPECT_TRUE(dir.entries().empty());
}

TEST_F(MemoryUnits, LastRecordNumberCountsTheLinesOfTheFile) {
    check_last_record_numbers(
        [](const std::string& name, const std::string& content) { rt::set_memory_file(name, content); });
    EXPECT_TRUE(dir.entries().empty());
}

TEST_F(MemoryUnits, BackspaceAcrossBufferRefills) {
    check_backspace_across_buffer_refills();
    EXPECT_TRUE(dir.entries().empty());
}

TEST_F(MemoryUnits, UnformattedRecordsRoundTripWithBackspace) {
    check_unformatted_round_trip_with_backspace();
    EXPECT_TRUE(dir.entries().empty());
}

TEST_F(MemoryUnits, WrittenRecordsAreInTheFileOnceWrittenOut) {
    ASSERT_EQ(open_file(10, "out.txt", rt::OpenStatus::Replace), 0);
    ASSERT_EQ(rt::write_record(10, "a"), 0);
    // The memory file receives records only when the buffer is written out: it is empty after
    // write_record and holds "a\n" after the flush.
    EXPECT_EQ(rt::memory_file("out.txt"), std::optional<std::string>(""));  // still in the buffer
    ASSERT_EQ(rt::flush(10), 0);
    EXPECT_EQ(rt::memory_file("out.txt"), std::optional<std::string>("a\n"));
    ASSERT_EQ(rt::write_record(10, "b"), 0);
    rt::close(10);
    EXPECT_EQ(rt::memory_file("out.txt"), std::optional<std::string>("a\nb\n"));
    // Appending, and a write after a read cuts the file there.
    rt::OpenSpec append = open_request("out.txt", rt::OpenStatus::Old);
    append.position = rt::Position::Append;
    ASSERT_EQ(rt::open(10, append), 0);
    ASSERT_EQ(rt::write_record(10, "c"), 0);
    ASSERT_EQ(rt::rewind(10), 0);
    EXPECT_EQ(read_one(10), "a");
    // The write after reading "a" cuts the file there, dropping "b" and "c".
    ASSERT_EQ(rt::write_record(10, "z"), 0);
    rt::close(10);
    EXPECT_EQ(rt::memory_file("out.txt"), std::optional<std::string>("a\nz\n"));
    EXPECT_TRUE(dir.entries().empty());
}

// A file in memory holds at most the limit: a write that would take it further fails as on
// a full disk, naming the file; the limit goes with the reset of the units.
TEST_F(MemoryUnits, AWritePastTheLimitFailsAsOnAFullDisk) {
    // Limit 12: "abcd\n" is 5 bytes and fits, while adding the 8 bytes of "efghijk\n" would make
    // 13, so its flush fails and the file keeps only the first 5 bytes.
    rt::set_memory_file_limit(12);
    ASSERT_EQ(open_file(10, "out.txt", rt::OpenStatus::Replace), 0);
    ASSERT_EQ(rt::write_record(10, "abcd"), 0);
    ASSERT_EQ(rt::flush(10), 0);
    ASSERT_EQ(rt::write_record(10, "efghijk"), 0);
    EXPECT_EQ(rt::flush(10), rt::IOERR_GENERAL);
    EXPECT_NE(rt::last_io_message().find("out.txt"), std::string::npos) << rt::last_io_message();
    EXPECT_NE(rt::last_io_message().find("write failed: No space left on device"), std::string::npos)
        << rt::last_io_message();
    EXPECT_EQ(rt::last_io_cause(), "write failed: No space left on device");
    EXPECT_EQ(rt::memory_file("out.txt"), std::optional<std::string>("abcd\n"));

    // reset_units removes the limit; memory files must then be switched on again, and a 101-byte
    // record flushes without error.
    rt::reset_units();
    rt::use_memory_files(true);
    ASSERT_EQ(open_file(10, "out.txt", rt::OpenStatus::Replace), 0);
    ASSERT_EQ(rt::write_record(10, std::string(100, 'x')), 0);
    EXPECT_EQ(rt::flush(10), 0);
}

TEST_F(MemoryUnits, ASecondConnectionToTheSameFileIsRefused) {
    rt::set_memory_file("data.txt", "1\n2\n3\n");
    ASSERT_EQ(open_file(10, "data.txt", rt::OpenStatus::Old), 0);
    // Different spellings of the same memory name, extra slashes and trailing blanks included, are
    // all refused as the file held by unit 10.
    for (const char* other : {"data.txt", "./data.txt", ".//data.txt", "data.txt  "}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(open_file(11, other), rt::IOERR_ALREADY_OPEN);
        EXPECT_FALSE(rt::unit_is_open(11));
        EXPECT_NE(rt::last_io_message().find("unit 10"), std::string::npos);
    }
    // The same file again on the same unit changes nothing: the position is kept.
    EXPECT_EQ(read_one(10), "1");
    EXPECT_EQ(open_file(10, "./data.txt", rt::OpenStatus::Replace), 0);
    EXPECT_EQ(read_one(10), "2");
    EXPECT_EQ(rt::memory_file("data.txt"), std::optional<std::string>("1\n2\n3\n"));
}

TEST_F(MemoryUnits, InquiriesAndSizesSeeTheMemoryDirectory) {
    rt::set_memory_file("there.txt", "12345\n");
    rt::set_memory_file("idle.txt", "");
    ASSERT_EQ(open_file(77, "there.txt", rt::OpenStatus::Old), 0);
    struct Case {
        const char* name;
        bool exists, opened;
        int unit;
        std::int64_t size;
    };
    // file_size gives the byte count of an existing file and -1 for an absent or empty name.
    const Case cases[] = {
        {"there.txt", true, true, 77, 6},     {"./there.txt  ", true, true, 77, 6}, {"idle.txt", true, false, -1, 0},
        {"absent.txt", false, false, -1, -1}, {"", false, false, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rt::FileInquiry q;
        EXPECT_EQ(rt::inquire_file(c.name, q), 0);
        EXPECT_EQ(q.exists, c.exists);
        EXPECT_EQ(q.opened, c.opened);
        EXPECT_EQ(q.unit, c.unit);
        EXPECT_EQ(rt::file_exists(c.name), c.exists);
        EXPECT_EQ(rt::file_size(c.name), c.size);
    }
    // unit_bytes_left counts what is still unread: 6 before the read, 0 once the record and its
    // line end have been read.
    EXPECT_EQ(rt::unit_bytes_left(77), 6);
    EXPECT_EQ(read_one(77), "12345");
    EXPECT_EQ(rt::unit_bytes_left(77), 0);
    rt::UnitInquiry u;
    EXPECT_EQ(rt::inquire_unit(77, u), 0);
    EXPECT_EQ(u.name, "there.txt");
    EXPECT_EQ(u.read, "YES");
}

TEST_F(MemoryUnits, CloseDeletesAndScratchFilesStayInMemory) {
    ASSERT_EQ(open_file(10, "keep.txt"), 0);
    ASSERT_EQ(open_file(11, "drop.txt"), 0);
    rt::OpenSpec scratch = open_request("", rt::OpenStatus::Scratch);
    ASSERT_EQ(rt::open(12, scratch), 0);
    ASSERT_EQ(rt::write_record(12, "scratch"), 0);
    ASSERT_EQ(rt::rewind(12), 0);
    EXPECT_EQ(read_one(12), "scratch");
    rt::close(10, rt::CloseStatus::Keep);
    rt::close(11, rt::CloseStatus::Delete);
    // None of the three files, the scratch one included, ever reaches the disk.
    rt::close(12);
    EXPECT_TRUE(rt::file_exists("keep.txt"));
    EXPECT_FALSE(rt::file_exists("drop.txt"));
    EXPECT_TRUE(dir.entries().empty());
}

TEST_F(MemoryUnits, TheDiskIsNeitherSeenNorTouched) {
    // Written while memory files are off, so the file really is on disk; once they are on, the
    // disk copy is invisible and the Old open fails.
    rt::use_memory_files(false);
    write_file("disk.txt", "on disk\n");
    rt::use_memory_files(true);
    EXPECT_FALSE(rt::file_exists("disk.txt"));
    EXPECT_EQ(open_file(10, "disk.txt", rt::OpenStatus::Old), rt::IOERR_STATUS);
    ASSERT_EQ(open_file(10, "disk.txt", rt::OpenStatus::Replace), 0);
    ASSERT_EQ(rt::write_record(10, "in memory"), 0);
    // Going back to the disk closes the units and forgets the memory directory.
    rt::use_memory_files(false);
    EXPECT_FALSE(rt::unit_is_open(10));
    EXPECT_EQ(read_file("disk.txt"), "on disk\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"disk.txt"});
    EXPECT_FALSE(rt::memory_file("disk.txt").has_value());
    // So does the reset of the unit table.
    rt::use_memory_files(true);
    rt::set_memory_file("m.txt", "x\n");
    rt::reset_units();
    // After the reset memory files are off, and the memory file m.txt is gone.
    EXPECT_FALSE(rt::memory_files_in_use());
    EXPECT_FALSE(rt::file_exists("m.txt"));
}

}  // namespace units_test
