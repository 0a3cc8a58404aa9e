// The format parser: the tree it builds for good texts, its messages for malformed ones, the
// cache, and a randomized run that must neither crash nor hang.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/format.h"
#include "runtime/format_tree_internal.h"
#include "runtime/format_walk_internal.h"
#include "support/row_names.h"

namespace format_parse_test {

using library_testing::row_name;

// Gives the letters of the data edit kinds for describe(); any other kind yields "?".
std::string kind_name(rt::EditKind k) {
    switch (k) {
    case rt::EditKind::A: return "A";
    case rt::EditKind::I: return "I";
    case rt::EditKind::F: return "F";
    case rt::EditKind::E: return "E";
    case rt::EditKind::ES: return "ES";
    case rt::EditKind::D: return "D";
    case rt::EditKind::G: return "G";
    case rt::EditKind::L: return "L";
    default: return "?";
    }
}

// A compact picture of a list of edits: data edits as "3*F10.3", "I5.2", "E12.4E3", "A";
// control edits as "1X", "T5", "TL2", "TR3", "2/", ":", "-2P", 'text'; groups as "4*(...)".
std::string describe(const std::vector<rt::Edit>& list) {
    // Builds a picture recursively, so a group with repeat 3 holding I5, 1X and F10.3 prints as
    // "3*(I5 1X F10.3)".
    std::string out;
    for (const rt::Edit& e : list) {
        if (!out.empty()) out += ' ';
        // A repeat of 1 is left out, so only counts written in the text or above 1 show.
        if (e.repeat != 1) out += std::to_string(e.repeat) + "*";
        switch (e.kind) {
        case rt::EditKind::Literal: out += "'" + e.literal + "'"; break;
        case rt::EditKind::X: out += std::to_string(e.n) + "X"; break;
        case rt::EditKind::T: out += "T" + std::to_string(e.n); break;
        case rt::EditKind::TL: out += "TL" + std::to_string(e.n); break;
        case rt::EditKind::TR: out += "TR" + std::to_string(e.n); break;
        case rt::EditKind::Slash: out += std::to_string(e.n) + "/"; break;
        case rt::EditKind::Colon: out += ":"; break;
        case rt::EditKind::Scale: out += std::to_string(e.n) + "P"; break;
        case rt::EditKind::Group: out += "(" + describe(e.group) + ")"; break;
        default:
            out += kind_name(e.kind);
            // A negative w, d, m or e means the field is absent and is not printed; "E12.4E3" has
            // w=12, d=4 and e=3.
            if (e.w >= 0) out += std::to_string(e.w);
            if (e.d >= 0) out += "." + std::to_string(e.d);
            if (e.m >= 0) out += "." + std::to_string(e.m);
            if (e.e >= 0) out += "E" + std::to_string(e.e);
            break;
        }
    }
    return out;
}

// Puts the reversion index and whether any data edit exists in front of the edit list; the rows
// expect the index of the last top-level group, e.g. rev=2 for "(1X,A,3(...),:,/)", and 0 when
// there is none.
std::string summary(const rt::FormatTree& t) {
    return "rev=" + std::to_string(t.reversion) + (t.has_data ? " data" : " nodata") + " | " + describe(t.top);
}

struct GoodCase {
    const char* text;
    const char* expected;
};

// Text after the closing parenthesis is ignored, blanks anywhere inside are dropped, a trailing
// comma is accepted, and a scale factor may run straight into a repeated edit, as in "1P3E12.4".
const GoodCase kFormatParseBuildsTheTree[] = {
    {"(1X,A,3(I5,1X,F10.3),:,/)", "rev=2 data | 1X A 3*(I5 1X F10.3) : 1/"},
    {"()", "rev=0 nodata | "},
    {"(/)", "rev=0 nodata | 1/"},
    {"(I5,F8.2) anything after the end", "rev=0 data | I5 F8.2"},
    {"  ( i5 , f 1 0 . 3 , 1 p e 1 5 . 7 )", "rev=0 data | I5 F10.3 1P E15.7"},
    {"(A, A12, I5.3, L1, D24.16, G25.16, G12.4E3)", "rev=0 data | A A12 I5.3 L1 D24.16 G25.16 G12.4E3"},
    {"(E12.4, E12.4E3, ES15.7, ES15.7E2, F10.0, I5.0)", "rev=0 data | E12.4 E12.4E3 ES15.7 ES15.7E2 F10.0 I5.0"},
    {"(1PE15.7,1PG25.16,-2PF10.3,+3PD12.4,0PF8.2)", "rev=0 data | 1P E15.7 1P G25.16 -2P F10.3 3P D12.4 0P F8.2"},
    {"(1P3E12.4,2P,I5,1P/F8.2)", "rev=0 data | 1P 3*E12.4 2P I5 1P 1/ F8.2"},
    {"(X,3X,T5,TL2,TR3,t7,tl1,tr1)", "rev=0 nodata | 1X 3X T5 TL2 TR3 T7 TL1 TR1"},
    {"(I5/F8.2//3/A:L2)", "rev=0 data | I5 1/ F8.2 1/ 1/ 3/ A : L2"},
    {"(I5'ab'F8.2,\"c\"\"d\",'e''f','',\"it's\")", "rev=0 data | I5 'ab' F8.2 'c\"d' 'e'f' '' 'it's'"},
    {"('a' 'b','  x  ')", "rev=0 nodata | 'a' 'b' '  x  '"},
    // Blanks carry no meaning: "F8.2 4X" is F8.24 followed by X.
    {"(I5F8.2 4XA)", "rev=0 data | I5 F8.24 1X A"},
    {"(I5,F8.2,)", "rev=0 data | I5 F8.2"},
    {"(10000I5,10000(F8.2),2147483647(A))", "rev=2 data | 10000*I5 10000*(F8.2) 2147483647*(A)"},
    {"(I5,2(A,3(I2,(L1))),F3.1,(I9))", "rev=3 data | I5 2*(A 3*(I2 (L1))) F3.1 (I9)"},
    {"(A,2(I5),F3.1)", "rev=1 data | A 2*(I5) F3.1"},
    {"(I5,(),2(),F8.2)", "rev=2 data | I5 () 2*() F8.2"},
    {"(1X,'Elapsed run time: ',I2,'.',I3.3,' Seconds',/)",
     "rev=0 data | 1X 'Elapsed run time: ' I2 '.' I3.3 ' Seconds' 1/"},
    {"((I5))", "rev=0 data | (I5)"},
};

class FormatParseBuildsTheTree : public ::testing::TestWithParam<GoodCase> {};

TEST_P(FormatParseBuildsTheTree, Row) {
    const GoodCase& c = GetParam();
    std::string error;
    auto f = rt::Format::parse(c.text, error);
    ASSERT_NE(f, nullptr) << c.text << ": " << error;
    EXPECT_EQ(summary(f->tree()), c.expected) << c.text;
    // text() keeps the whole input, including whatever followed the closing parenthesis.
    EXPECT_EQ(f->text(), c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatParseBuildsTheTree, ::testing::ValuesIn(kFormatParseBuildsTheTree),
                         [](const auto& info) { return row_name(info.index, info.param.text); });

// One malformed text and the full message expected; columns count from 1 at the character where
// the fault is seen, e.g. column 5 for the Q in "(I5,Q3)".
struct BadCase {
    const char* text;
    const char* message;
};

// Rows reach each message at least once, including descriptors outside the accepted set, zero
// counts and widths, a scale factor without a comma, and a repeat count one past the 32-bit limit.
const BadCase kFormatParseReportsMalformedFormats[] = {
    {"", "bad format \"\": empty format"},
    {"   ", "bad format \"   \": empty format"},
    {"I5,F8.2", "bad format \"I5,F8.2\": expected \"(\" at column 1"},
    {"(I5,Q3)", "bad format \"(I5,Q3)\": unknown edit descriptor \"Q\" at column 5"},
    {"(I5,SP,F8.2)", "bad format \"(I5,SP,F8.2)\": unknown edit descriptor \"SP\" at column 5"},
    {"(EN12.4)", "bad format \"(EN12.4)\": unknown edit descriptor \"EN\" at column 2"},
    {"(4H  ab)", "bad format \"(4H  ab)\": unknown edit descriptor \"H\" at column 3"},
    {"(I5,F8.2", "bad format \"(I5,F8.2\": missing \")\" at column 9"},
    {"((I5,F8.2)", "bad format \"((I5,F8.2)\": missing \")\" at column 11"},
    {"(I5,F)", "bad format \"(I5,F)\": missing width after \"F\" at column 6"},
    {"(I)", "bad format \"(I)\": missing width after \"I\" at column 3"},
    {"(E.3)", "bad format \"(E.3)\": missing width after \"E\" at column 3"},
    {"(ES)", "bad format \"(ES)\": missing width after \"ES\" at column 4"},
    {"(L)", "bad format \"(L)\": missing width after \"L\" at column 3"},
    {"(G10)", "bad format \"(G10)\": missing \".d\" after \"G10\" at column 5"},
    {"(F8)", "bad format \"(F8)\": missing \".d\" after \"F8\" at column 4"},
    {"(D12,I5)", "bad format \"(D12,I5)\": missing \".d\" after \"D12\" at column 5"},
    {"(F8.)", "bad format \"(F8.)\": missing digits after \"F8.\" at column 5"},
    {"(I5.)", "bad format \"(I5.)\": missing digits after \"I5.\" at column 5"},
    {"(I5.6)", "bad format \"(I5.6)\": minimum digits larger than the width at column 5"},
    {"(I5,'abc)", "bad format \"(I5,'abc)\": unterminated literal at column 5"},
    {"(\"a\"\")", "bad format \"(\"a\"\")\": unterminated literal at column 2"},
    {"(0I5)", "bad format \"(0I5)\": zero repeat count at column 2"},
    {"(I5,0(F8.2))", "bad format \"(I5,0(F8.2))\": zero repeat count at column 5"},
    {"(0X)", "bad format \"(0X)\": zero repeat count at column 2"},
    {"(I0)", "bad format \"(I0)\": zero width after \"I\" at column 3"},
    {"(A0)", "bad format \"(A0)\": zero width after \"A\" at column 3"},
    {"(F0.3)", "bad format \"(F0.3)\": zero width after \"F\" at column 3"},
    {"(E12.4E0)", "bad format \"(E12.4E0)\": zero exponent digits after \"E12.4E\" at column 8"},
    {"(T0)", "bad format \"(T0)\": zero position after \"T\" at column 3"},
    {"(TR)", "bad format \"(TR)\": missing position after \"TR\" at column 4"},
    {"(2T5)", "bad format \"(2T5)\": repeat count before \"T\" at column 3"},
    {"(I5,2)", "bad format \"(I5,2)\": repeat count not followed by an edit descriptor at column 6"},
    {"(2'ab')", "bad format \"(2'ab')\": repeat count not followed by an edit descriptor at column 3"},
    {"(I5,,F8.2)", "bad format \"(I5,,F8.2)\": unexpected \",\" at column 5"},
    {"(,I5)", "bad format \"(,I5)\": unexpected \",\" at column 2"},
    {"(A3.2)", "bad format \"(A3.2)\": unexpected \".\" at column 4"},
    {"(F8.2,$)", "bad format \"(F8.2,$)\": unexpected \"$\" at column 7"},
    {"(P)", "bad format \"(P)\": \"P\" without a scale factor at column 2"},
    {"(-F8.2)", "bad format \"(-F8.2)\": sign not followed by a scale factor at column 2"},
    {"(-2F8.2)", "bad format \"(-2F8.2)\": sign not followed by a scale factor at column 2"},
    {"(1PI5)", "bad format \"(1PI5)\": comma required after the scale factor at column 4"},
    {"(1P(E12.4))", "bad format \"(1P(E12.4))\": comma required after the scale factor at column 4"},
    {"(1P'a')", "bad format \"(1P'a')\": comma required after the scale factor at column 4"},
    {"(I5,2147483648(A))", "bad format \"(I5,2147483648(A))\": number too large at column 5"},
};

class FormatParseReportsMalformedFormats : public ::testing::TestWithParam<BadCase> {};

TEST_P(FormatParseReportsMalformedFormats, Row) {
    const BadCase& c = GetParam();
    std::string error;
    auto f = rt::Format::parse(c.text, error);
    // On failure parse() gives back a null pointer, and the error names the text in quotes
    // followed by the reason.
    EXPECT_EQ(f, nullptr) << c.text;
    EXPECT_EQ(error, c.message) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatParseReportsMalformedFormats,
                         ::testing::ValuesIn(kFormatParseReportsMalformedFormats),
                         [](const auto& info) { return row_name(info.index, info.param.text); });

TEST(FormatParse, DeepNestingIsAnErrorNotACrash) {
    std::string text(5000, '(');
    text += "I5";
    text += std::string(5000, ')');
    std::string error;
    // The message points at the 101st '(', so the parser stops there instead of descending 5000
    // levels; 50 levels must still parse.
    EXPECT_EQ(rt::Format::parse(text, error), nullptr);
    EXPECT_NE(error.find("groups nested too deeply at column 101"), std::string::npos) << error;

    std::string ok = std::string(50, '(') + "I5" + std::string(50, ')');
    EXPECT_NE(rt::Format::parse(ok, error), nullptr) << error;
}

// Nested repeats of skips whose net moves reach the limit on both sides of a sum: the moves
// are held at the limit, with no overflow on the way (the sanitizer build checks it).
TEST(FormatParse, NestedSkipRepeatsAtTheLimitAreHeldThere) {
    std::string error;
    const std::string text =
        "(633(2(2XX))23X3(2(6333(2(3X3(2(633(2(23XX)2(3X3(2(6333(21(3X3(2(633(2(23XX))23X3(2(23XX))"
        "2X))X))23X3(23XX))))X))23X3(2(23XX))2X))X))2X))";
    // The text must parse, which shows that repeats of skips multiplied through many levels do not
    // make it fail.
    EXPECT_NE(rt::Format::parse(text, error), nullptr) << error;
}

TEST(FormatCache, ReturnsOneParsedFormatPerText) {
    std::string error;
    auto a = rt::Format::cached("(I5,F8.2)", error);
    // The cache is keyed on the characters, so a text built at run time with the same contents
    // finds the same object.
    auto b = rt::Format::cached(std::string("(I5,") + "F8.2)", error);
    auto c = rt::Format::cached("(I5, F8.2)", error);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a.get(), b.get());
    // One added blank makes another cache entry, even though the tree it parses to is the same.
    EXPECT_NE(a.get(), c.get());
    EXPECT_EQ(rt::Format::cached("(I5,F8.2)", error).get(), a.get());

    rt::FormatRef by_text("(I5,F8.2)");
    // A FormatRef made from text resolves through the cache, while one made from a parsed format
    // resolves to that very object.
    EXPECT_EQ(by_text.resolve(error), a.get());
    auto own = rt::Format::parse("(I5,F8.2)", error);
    rt::FormatRef by_parsed(*own);
    EXPECT_EQ(by_parsed.resolve(error), own.get());
    EXPECT_EQ(by_parsed.text(), "(I5,F8.2)");
}

TEST(FormatCache, FailuresAreReportedEveryTime) {
    for (int i = 0; i < 2; ++i) {
        std::string error;
        // A bad text is parsed again on each call, and the same message comes back each time.
        EXPECT_EQ(rt::Format::cached("(I5,Q3)", error), nullptr);
        EXPECT_EQ(error, "bad format \"(I5,Q3)\": unknown edit descriptor \"Q\" at column 5");
        // Cleared, so the FormatRef check sees only the message of its own call.
        error.clear();
        EXPECT_EQ(rt::FormatRef("(I5,Q3)").resolve(error), nullptr);
        EXPECT_FALSE(error.empty());
    }
    // A good text after a bad one is still found.
    std::string error;
    // A failed lookup must not stop later good texts from being parsed and cached.
    EXPECT_NE(rt::Format::cached("(I5)", error), nullptr);
}

// Walks a parsed format for a bounded number of data edits: a good tree must let the shared
// walk move on (or report that no data edit is left) without looping on the spot.
void walk_some(const rt::FormatTree& tree) {
    // next_data() calls the callback for each control edit passed and returns false once no data
    // edit is left; the loop takes at most 50 data edits, and finish() then runs over the controls
    // that follow.
    rt::FormatWalker walker(tree);
    int controls = 0;
    for (int i = 0; i < 50; ++i) {
        if (!walker.next_data([&](const rt::Edit&) { ++controls; })) break;
    }
    walker.finish([&](const rt::Edit&) { ++controls; });
}

TEST(FormatParse, RandomTextsNeverCrash) {
    // A fixed seed makes every run try the same texts, so a failure can be replayed.
    std::mt19937 rng(12345);
    // Parentheses, commas, dots and quotes appear twice to make them more likely, and the
    // lowercase letters test case-blind descriptors and ones the parser does not accept.
    const std::string alphabet = "()(),,..''\"/:IFEADGLPXTSR0123456789+- qh";
    const std::vector<std::string> seeds = {"(1X,A,3(I5,1X,F10.3),:,/)", "(1PE15.7,'ab''c',T5,TL2)",
                                            "(2(I5.3,G12.4E3),ES9.2)"};
    int parsed = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // Even rounds make random text after a '(' ; odd rounds change a good seed one to three
        // times by inserting, erasing or overwriting with any byte.
        if (round % 2 == 0) {
            int len = static_cast<int>(rng() % 24);
            text = "(";
            for (int i = 0; i < len; ++i) text += alphabet[rng() % alphabet.size()];
        } else {
            text = seeds[rng() % seeds.size()];
            int edits = 1 + static_cast<int>(rng() % 3);
            for (int i = 0; i < edits; ++i) {
                // at may equal the size, so an insert can append; erase and overwrite skip that
                // position.
                std::size_t at = rng() % (text.size() + 1);
                switch (rng() % 3) {
                case 0: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
                case 1:
                    if (at < text.size()) text.erase(at, 1);
                    break;
                default:
                    if (at < text.size()) text[at] = static_cast<char>(rng() % 256);
                    break;
                }
            }
        }
        std::string error;
        auto f = rt::Format::parse(text, error);
        if (f) {
            ++parsed;
            walk_some(f->tree());
        } else {
            // rfind with position 0 checks a prefix, so each failure must still give a message of
            // the usual form.
            EXPECT_EQ(error.rfind("bad format \"", 0), 0u) << text;
        }
    }
    // At least 100 of the 20000 texts must parse, so the walker is exercised too and not only the
    // error paths.
    EXPECT_GT(parsed, 100);
}

}  // namespace format_parse_test
