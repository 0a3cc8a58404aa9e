/*
 * Checks the writers and readers of three parameter tables exchanged through files: _paopt (which
 * can take another extension), _init with its companion _init._dm holding a calculated error
 * variance, and _papri, which records which prior equations contain each parameter. Most tests
 * write a fixed four-parameter table, compare the file with a named section of a shared data file
 * and read it back into an empty PARTABLE. Other tests feed damaged or over-long files to each
 * reader. They check the stop status, the exact screen text, and that the reader has closed
 * PARTABLE_FIRST_UNIT before stopping.
 */
#include "hostexchange/parameter_tables.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/units.h"
#include "support/library_test.h"
#include "support/row_names.h"
#include "support/work_dir.h"

namespace parameter_tables_test {

using rt::testing::read_file;
using rt::testing::write_file;

std::string section(const std::string& name) {
    // Parsed once on the first call and kept for the run; at throws if a test asks for a section
    // the data file lacks.
    static const auto sections =
        library_testing::read_sections(std::string(SUITE_TEST_DATA) + "/hostexchange/parameter_tables.txt");
    return sections.at(name);
}

// The table of the fixture: four parameters.
PARTABLE fixture_table() {
    // Mixes native and log-transformed parameters (LN 0 and 1) and PINC values 1, 0, -1 and 2, so
    // rows of each sign of PINC are written and read.
    PARTABLE t(4);
    const char* names[] = {"K1", "HK_zone_2", "RCH", "longname1234"};
    for (std::size_t i = 0; i < 4; ++i) t.PARNAM[i] = names[i];
    t.PVAL = {1.5, 2.0e-5, -3.25, 1234567.875};
    t.LN = {0, 1, 0, 1};
    t.PINC = {1, 0, -1, 2};
    return t;
}

void expect_same(const PARTABLE& got, const PARTABLE& want, std::size_t n) {
    // Compares only the first n rows, so tables that were read only in part can still be checked.
    for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got.PARNAM[i], want.PARNAM[i]);
        EXPECT_EQ(got.PVAL[i], want.PVAL[i]);
        EXPECT_EQ(got.LN[i], want.LN[i]);
        EXPECT_EQ(got.PINC[i], want.PINC[i]);
    }
}

class ParameterTables : public library_testing::LibraryTest {
protected:
    static void read_paopt(PARTABLE& t, int n, std::optional<int> nread = std::nullopt) {
        // Passes nread on only when a test gives one.
        UTLQARMO_DX_READ_PAOPT(n, "fn", t.LN, t.PARNAM, t.PINC, t.PVAL, nread);
    }

    rt::testing::WorkDir dir;
};

TEST_F(ParameterTables, PaoptWrittenAndReadBack) {
    const PARTABLE t = fixture_table();
    // The trailing blanks in the root name are not part of the file name, which is fn._paopt.
    UTLQARMO_DX_WRITE_PAOPT(4, t.LN, "fn  ", t.PARNAM, t.PINC, t.PVAL);
    EXPECT_EQ(read_file("fn._paopt"), section("paopt"));
    PARTABLE back(4);
    read_paopt(back, 4);
    expect_same(back, t, 4);

    // The optional last argument replaces the extension; the content is unchanged.
    UTLQARMO_DX_WRITE_PAOPT(4, t.LN, "fn", t.PARNAM, t.PINC, t.PVAL, "_pasub");
    EXPECT_EQ(read_file("fn._pasub"), section("paopt"));
    // Neither write leaves the table unit open.
    EXPECT_FALSE(rt::unit_is_open(PARTABLE_FIRST_UNIT));
    EXPECT_EQ(screen, "");
}

TEST_F(ParameterTables, PaoptReadsOnlyTheRowsAskedFor) {
    write_file("fn._paopt", section("paopt"));
    const PARTABLE t = fixture_table();

    PARTABLE first(2);
    // The file holds four rows; only the first two are read and compared.
    read_paopt(first, 2);  // more rows in the file than N
    expect_same(first, t, 2);

    PARTABLE part(4);
    part.PINC = {-5, -5, -5, -5};
    part.PVAL = {9.0, 9.0, 9.0, 9.0};
    // Asks for 2 of 4 rows. Rows 3 and 4 get PINC 1, while PVAL keeps the 9.0 set above and PARNAM
    // stays empty.
    read_paopt(part, 4, 2);
    expect_same(part, t, 2);
    EXPECT_EQ(part.PINC[2], 1);
    EXPECT_EQ(part.PINC[3], 1);
    EXPECT_EQ(part.PVAL[2], 9.0);
    EXPECT_EQ(part.PARNAM[3], "");

    // Asking to read 5 rows into arrays of 4 stops with an exit error and the programmer-error
    // message.
    EXPECT_EQ(stop_status([&] { read_paopt(part, 4, 5); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, "\n Programmer error? UTLQARMO_DX_READ_PAOPT: # to be read > size of array\n");
}

TEST_F(ParameterTables, PaoptThatCannotBeReadStops) {
    const std::string file = section("paopt");
    std::string not_a_number = file;
    // Replaces the value -3.25 of RCH with a word, so that row fails to parse as a number.
    not_a_number.replace(not_a_number.find("-3.25"), 5, "minus");
    const std::string unexpected = "\n UNEXPECTED CONTENT _paopt file, CHECK VERSION/RE-CREATE _paopt\n";
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"empty file", ""},
        {"header only", file.substr(0, file.find('\n') + 1)},
        {"last row without PINC", file.substr(0, file.rfind("    2\n")) + "\n"},
        {"value that is not a number", not_a_number},
    };
    // Each case starts from a clear screen, so the message compared is only the one from that
    // case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen.clear();
        write_file("fn._paopt", c.content);
        PARTABLE t(4);
        EXPECT_EQ(stop_status([&] { read_paopt(t, 4); }), rt::EXIT_ERROR);
        EXPECT_EQ(screen, unexpected);
        EXPECT_FALSE(rt::unit_is_open(PARTABLE_FIRST_UNIT));
    }

    screen.clear();
    PARTABLE t(4);
    // A root with no file behind it stops with the open error, which names the full file name.
    EXPECT_EQ(stop_status([&] { UTLQARMO_DX_READ_PAOPT(4, "missing", t.LN, t.PARNAM, t.PINC, t.PVAL); }),
              rt::EXIT_ERROR);
    EXPECT_EQ(screen, "\n ERROR: Cannot open file \"missing._paopt\"\n");
}

TEST_F(ParameterTables, InitWrittenAndReadBack) {
    const PARTABLE t = fixture_table();
    // Writes both files: the rows go to fn._init and the error variance 0.5625 goes to
    // fn._init._dm.
    UTLQARMO_DX_WRITE_INIT(4, 0.5625, t.LN, "fn", t.PARNAM, t.PINC, t.PVAL);
    EXPECT_EQ(read_file("fn._init"), section("init"));
    EXPECT_EQ(read_file("fn._init._dm"), section("init_dm"));

    PARTABLE back(4);
    double cev = 0.0;
    UTLQARMO_DX_READ_INIT(4, 0, "fn", cev, back.LN, back.PARNAM, back.PINC, back.PVAL);
    EXPECT_EQ(cev, 0.5625);
    expect_same(back, t, 4);

    // FLAG 1: the error variance only; the rows are left alone.
    PARTABLE untouched(4);
    untouched.PVAL = {7.0, 7.0, 7.0, 7.0};
    // Any quoted label is accepted before the number; only the variance is taken.
    write_file("fn._init._dm", " \"any label at all\" 1.0E30\n");
    // FLAG 1 reads only the _dm record: cev gets 1.0e30, while the table keeps PVAL 7.0 and empty
    // names.
    UTLQARMO_DX_READ_INIT(4, 1, "fn", cev, untouched.LN, untouched.PARNAM, untouched.PINC, untouched.PVAL);
    EXPECT_EQ(cev, 1.0e30);
    EXPECT_EQ(untouched.PVAL[0], 7.0);
    EXPECT_EQ(untouched.PARNAM[0], "");
    EXPECT_FALSE(rt::unit_is_open(PARTABLE_FIRST_UNIT));
    EXPECT_EQ(screen, "");
}

TEST_F(ParameterTables, InitThatCannotBeReadStops) {
    const std::string init = section("init");
    const std::string init_dm = section("init_dm");
    struct Case {
        const char* name;
        std::string init, init_dm;
        int flag;
        std::string message;  // before the text of the stop: the file and what it lacks
    };
    const std::string head = " Error in UTLQARMO_DX_READ_INIT: cannot read ";
    // Records are counted from 1; each message names the file and the record the reader could not
    // read.
    const std::string dm_lacks =
        head + "the label and the calculated \n   error variance in record 1 of file fn._init._dm\n";
    const Case cases[] = {
        {"empty _init._dm", init, "", 0, dm_lacks},
        {"_init._dm without its number", init, " \"CALCULATED ERROR VARIANCE (INITIAL):\"\n", 0, dm_lacks},
        {"empty _init with FLAG 1", "", init_dm, 1, head + "the header record of file \n   fn._init\n"},
        {"_init with three rows", init.substr(0, init.rfind(" longname")), init_dm, 0,
         head + "parameter row 4 of 4 of file \n   fn._init\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen.clear();
        write_file("fn._init", c.init);
        write_file("fn._init._dm", c.init_dm);
        PARTABLE t(4);
        double cev = 0.0;
        EXPECT_EQ(stop_status([&] { UTLQARMO_DX_READ_INIT(4, c.flag, "fn", cev, t.LN, t.PARNAM, t.PINC, t.PVAL); }),
                  rt::EXIT_ERROR);
        // Every failure of this reader ends with the same line, naming the file in capitals, after
        // its specific message.
        EXPECT_EQ(screen, c.message + "\n ERROR READING FN._INIT in this directory\n");
        EXPECT_FALSE(rt::unit_is_open(PARTABLE_FIRST_UNIT));
    }
}

TEST_F(ParameterTables, PapriWrittenAndReadBack) {
    const PARTABLE t = fixture_table();
    // NPE 3 x MPR 3 coefficients of the three parameters with PINC >= 0, column-major.
    const std::vector<double> coefs = {1.0, 0.0, -2.0, 0.0, 0.5, 0.0, 0.0, 0.0, 1.0e-300};
    // Equation 1 holds K1 and longname1234, equation 2 holds only HK_zone_2, and equation 3 holds
    // only longname1234. RCH, with PINC -1, has no row in the coefficients.
    UTLQARMO_DX_WRITE_PAPRI(3, 3, 4, "fn", t.PARNAM, t.PINC, coefs);
    EXPECT_EQ(read_file("fn._papri"), section("papri"));

    PARTABLE back(4);
    std::vector<int> present(12, -1);
    std::vector<int> noadj(3, -1);
    int count = -1;
    UTLQARMO_DX_READ_PAPRI(3, 4, "fn", back.PARNAM, back.PINC, present, noadj, count);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(back.PARNAM[i], t.PARNAM[i]);
        EXPECT_EQ(back.PINC[i], t.PINC[i]);
    }
    // Presence is kept for all four parameters, equation by equation, at index (equation-1)*4 +
    // (parameter-1). Equation 3 with longname1234 gives index 11, set even by the 1.0e-300
    // coefficient.
    EXPECT_EQ(present, (std::vector<int>{1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1}));
    // Equation 2 holds only HK_zone_2, which is not adjustable (PINC 0).
    EXPECT_EQ(noadj, (std::vector<int>{0, 1, 0}));
    // count is the number of equations flagged in noadj.
    EXPECT_EQ(count, 1);

    // With no equations the file still lists the parameters; reading it back restores PINC (2 for
    // the fourth parameter) and gives count 0.
    UTLQARMO_DX_WRITE_PAPRI(0, 3, 4, "fn", t.PARNAM, t.PINC, {});
    EXPECT_EQ(read_file("fn._papri"), section("papri_none"));
    UTLQARMO_DX_READ_PAPRI(0, 4, "fn", back.PARNAM, back.PINC, {}, {}, count);
    EXPECT_EQ(back.PINC[3], 2);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(screen, "");
}

TEST_F(ParameterTables, PapriClassifiesTheEquations) {
    // Equations: 1 none present; 2 only PINC 0; 3 PINC 0, then adjustable; 4 PINC -1, then
    // adjustable; 5 only PINC 0 and PINC -1.
    write_file("fn._papri",
               " header\n"
               " A   0  0 1 1 0 1\n"
               " B  -1  0 0 0 1 1\n"
               " C   3  0 0 1 1 0\n");
    PARTABLE t(3);
    std::vector<int> present(15);
    std::vector<int> noadj(5, -1);
    int count = -1;
    UTLQARMO_DX_READ_PAPRI(5, 3, "fn", t.PARNAM, t.PINC, present, noadj, count);
    // An equation is flagged only when it contains at least one parameter and all of them have
    // PINC 0 or -1. Equation 5 (A with 0, B with -1) is flagged; equation 1 (empty) and equation 4
    // (B, then C with 3) are not.
    EXPECT_EQ(noadj, (std::vector<int>{0, 1, 0, 0, 1}));
    EXPECT_EQ(count, 2);

    // Row B has three flags instead of five, which stops the reader.
    write_file("fn._papri", " header\n A   0  0 1 1 0 1\n B  -1  0 0 0\n C   3  0 0 1 1 0\n");
    EXPECT_EQ(stop_status([&] { UTLQARMO_DX_READ_PAPRI(5, 3, "fn", t.PARNAM, t.PINC, present, noadj, count); }),
              rt::EXIT_ERROR);
    EXPECT_EQ(screen, "\n UNEXPECTED CONTENT _papri file, CHECK VERSION/RE-CREATE _papri\n");
}

// A line longer than a unit reads is told, naming the file and the line, before the reader's
// message.
struct LongLineCase {
    const char* name;
    const char* file;  // fn<file>, the others of the reader as written
    int line;
    const char* routine;
    std::string message;  // after the line's
    // Performs the read that should meet the long line.
    std::function<void()> read;
};

const std::string kPaoptUnexpected = "\n UNEXPECTED CONTENT _paopt file, CHECK VERSION/RE-CREATE _paopt\n";
const std::string kInitUnreadable = "\n ERROR READING FN._INIT in this directory\n";

void read_init() {
    PARTABLE t(4);
    double cev = 0.0;
    UTLQARMO_DX_READ_INIT(4, 0, "fn", cev, t.LN, t.PARNAM, t.PINC, t.PVAL);
}

const LongLineCase kLongLineCases[] = {
    {"paopt header", "._paopt", 1, "UTLQARMO_DX_READ_PAOPT", kPaoptUnexpected,
     [] {
         PARTABLE t(4);
         UTLQARMO_DX_READ_PAOPT(4, "fn", t.LN, t.PARNAM, t.PINC, t.PVAL);
     }},
    {"paopt row", "._paopt", 3, "UTLQARMO_DX_READ_PAOPT", kPaoptUnexpected,
     [] {
         PARTABLE t(4);
         UTLQARMO_DX_READ_PAOPT(4, "fn", t.LN, t.PARNAM, t.PINC, t.PVAL);
     }},
    {"init dm record", "._init._dm", 1, "UTLQARMO_DX_READ_INIT",
     " Error in UTLQARMO_DX_READ_INIT: cannot read the label and the calculated \n   error variance in record 1 of "
     "file fn._init._dm\n" +
         kInitUnreadable,
     read_init},
    {"init row", "._init", 4, "UTLQARMO_DX_READ_INIT",
     " Error in UTLQARMO_DX_READ_INIT: cannot read parameter row 3 of 4 of file \n   fn._init\n" + kInitUnreadable,
     read_init},
    {"papri row", "._papri", 2, "UTLQARMO_DX_READ_PAPRI",
     "\n UNEXPECTED CONTENT _papri file, CHECK VERSION/RE-CREATE _papri\n",
     [] {
         PARTABLE t(4);
         std::vector<int> present(12), noadj(3);
         int count = 0;
         UTLQARMO_DX_READ_PAPRI(3, 4, "fn", t.PARNAM, t.PINC, present, noadj, count);
     }},
};

class ParameterTableLongLines : public ParameterTables, public ::testing::WithParamInterface<LongLineCase> {};

TEST_P(ParameterTableLongLines, AreToldBeforeTheReadersMessage) {
    const LongLineCase& c = GetParam();
    const PARTABLE t = fixture_table();
    // All three files are first written in valid form, so the only fault each case meets is the
    // lengthened line.
    UTLQARMO_DX_WRITE_PAOPT(4, t.LN, "fn", t.PARNAM, t.PINC, t.PVAL);
    UTLQARMO_DX_WRITE_INIT(4, 0.5625, t.LN, "fn", t.PARNAM, t.PINC, t.PVAL);
    write_file("fn._papri", section("papri"));
    const std::string file = std::string("fn") + c.file;
    // Replaces line c.line with one longer than the longest record the unit reads.
    write_file(file, library_testing::with_line_past_the_longest_record(read_file(file), c.line));
    EXPECT_EQ(stop_status(c.read), rt::EXIT_ERROR);
    EXPECT_EQ(screen, library_testing::record_too_long_message(c.line, file, c.routine) + c.message);
    EXPECT_FALSE(rt::unit_is_open(PARTABLE_FIRST_UNIT));
}

INSTANTIATE_TEST_SUITE_P(Cases, ParameterTableLongLines, ::testing::ValuesIn(kLongLineCases),
                         [](const auto& info) { return library_testing::row_name(info.index, info.param.name); });

}  // namespace parameter_tables_test
