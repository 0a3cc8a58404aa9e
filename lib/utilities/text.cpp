/*
 * Provides text utilities over blank-padded fixed-length texts: case conversion, case-blind
 * comparison, name checking, sorting and lookup, quoting, blank and substring handling, word and
 * column extraction, tab expansion, and scattering values into arrays. Columns and indices in the
 * interfaces are 1-based, and most routines treat trailing blanks as padding by working on the
 * trimmed length. Work copies are kWorkLength characters long. Failures either set an IFAIL code
 * for the caller or stop the run through UTL_STOP or UTL_PROGERROR.
 */
#include "utilities/text.h"

#include <algorithm>
#include <string>

#include "runtime/io.h"
#include "utilities/messages.h"

namespace {

// Length of the work texts in UTL_SAMETEXT, UTL_SORT_NAMES and UTL_FINDNAME; UTL_CASE stops when a
// trimmed text is longer than its target.
constexpr std::size_t kWorkLength = 2000;

constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// The first character of a name must be in kLetters, each later one in this set.
constexpr std::string_view kNameCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.:&#@";

// icase above 0 upper-cases, below 0 lower-cases, and 0 leaves the text unchanged.
void convert_case(char* text, std::size_t n, int icase) {
    for (std::size_t i = 0; i < n; ++i) {
        if (icase > 0)
            text[i] = rt::to_upper_ascii(text[i]);
        else if (icase < 0)
            text[i] = rt::to_lower_ascii(text[i]);
    }
}

// The name check of one name (already left-adjusted).
bool complies(std::string_view name) {
    // UTL_CHECK_NAMES skips blank names, so name[0] exists. "1abc" fails at its first character,
    // "a-b" at the hyphen.
    if (kLetters.find(name[0]) == std::string_view::npos) return false;
    for (std::size_t i = 1; i < name.size(); ++i)
        if (kNameCharacters.find(name[i]) == std::string_view::npos) return false;
    return true;
}

// Plain character comparison with the shorter text extended by blanks.
bool greater_padded(std::string_view a, std::string_view b) {
    // Bytes compare unsigned and the shorter text counts as blank-padded, so "AB" and "AB " are
    // equal and give false.
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char ca = i < a.size() ? static_cast<unsigned char>(a[i]) : ' ';
        const unsigned char cb = i < b.size() ? static_cast<unsigned char>(b[i]) : ' ';
        if (ca != cb) return ca > cb;
    }
    return false;
}

}  // namespace

void UTL_CASE(std::string_view WORDIN, rt::FixedText& WORDOUT, std::optional<int> ICASE) {
    // Omitted ICASE upper-cases; 0 copies the text unchanged.
    const int k = ICASE.value_or(1);
    const std::size_t l = rt::len_trim(WORDIN);
    if (WORDOUT.size() < l) UTL_STOP("STRING-LENGTH ERROR IN UTL_CASE");
    WORDOUT = WORDIN;
    // Only the first l characters are converted; the padding is left as copied.
    convert_case(WORDOUT.buffer().data(), l, k);
}

void UTL_CASETRANS(rt::FixedText& STRING, std::string_view CASE) {
    int icase;
    // CASE must be exactly "lo" or "hi" apart from trailing blanks, and its case matters; anything
    // else is a programmer error.
    if (rt::trim_right(CASE) == "lo")
        icase = -1;
    else if (rt::trim_right(CASE) == "hi")
        icase = 1;
    else
        UTL_PROGERROR("UTL_CASETRANS");
    convert_case(STRING.buffer().data(), STRING.len_trim(), icase);
}

bool UTL_SAMETEXT(std::string_view TEXT1, std::string_view TEXT2) {
    rt::FixedText a(kWorkLength), b(kWorkLength);
    // Both texts are upper-cased into blank-padded buffers of the same length, so "abc" and "ABC
    // " compare equal.
    UTL_CASE(TEXT1, a);
    UTL_CASE(TEXT2, b);
    return a == b;
}

void UTL_CHECK_NAMES(int IOUT, int N, std::span<rt::FixedText> NAMES) {
    int errors = 0;
    for (int i = 1; i <= N; ++i) {
        rt::FixedText& name = NAMES[i - 1];
        if (name.is_blank()) continue;
        // Each nonblank name is left-adjusted in the caller's array before it is checked.
        name = rt::trim_left(name.view());
        if (!complies(name.trimmed())) {
            ++errors;
            rt::write(IOUT, "(1X,'ERROR: Name \"',A,'\" does not comply with naming convention (UTL_CHECK_NAMES)')",
                      name.trimmed());
        }
    }
    // Every bad name is reported before the run stops.
    if (errors >= 1) UTL_STOP();
}

void UTL_SORT_NAMES(int N, std::span<rt::FixedText> NAMES) {
    auto at = [&](int i) -> rt::FixedText& { return NAMES[i - 1]; };
    // Gaps follow 1, 4, 13, 40 and so on: for N = 5, h grows to 13, then the passes use gaps 4 and
    // 1.
    int h = 1;
    do {
        h = 3 * h + 1;
    } while (h <= N);
    rt::FixedText saved(kWorkLength);
    do {
        h = h / 3;
        for (int i = h + 1; i <= N; ++i) {
            saved = at(i).view();
            int j = i;
            while (greater_padded(at(j - h).view(), saved.view())) {
                at(j) = at(j - h).view();
                j -= h;
                // Stops the shift before at(j - h) would reach below index 1.
                if (j <= h) break;
            }
            at(j) = saved.view();
        }
    } while (h > 1);
}

// Only the low 8 bits count, so 321 gives the character with code 65.
char UTL_ACHAR(int ICODE) { return static_cast<char>(static_cast<unsigned char>(ICODE & 0xFF)); }

void UTL_FINDNAME(int& IFAIL, int N, int& IHINT, std::span<const rt::FixedText> NAMES, rt::FixedText& NAME) {
    IFAIL = 0;
    // An out-of-range hint restarts at 1; with N = 0 no match is tried and IFAIL ends as 1.
    if (IHINT < 1 || IHINT > N) IHINT = 1;
    // NAME is upper-cased in place, and the caller sees that change.
    UTL_CASETRANS(NAME, "hi");
    rt::FixedText work(kWorkLength);
    auto matches = [&](int i) {
        work = NAMES[i - 1].view();
        UTL_CASETRANS(work, "hi");
        return rt::equal_padded(work.view(), NAME.view());
    };
    // The hint is tried first, then later indices, then earlier ones; IHINT is set to the match,
    // so names looked up in list order cost one comparison each.
    if (N >= 1 && matches(IHINT)) return;
    for (int i = IHINT + 1; i <= N; ++i) {
        if (matches(i)) {
            IHINT = i;
            return;
        }
    }
    for (int i = IHINT - 1; i >= 1; --i) {
        if (matches(i)) {
            IHINT = i;
            return;
        }
    }
    IFAIL = 1;
}

void UTL_QUOTE_IF_BLANK(std::string_view TEXT, rt::FixedText& RESULT) {
    const std::string_view t = rt::trim_right(TEXT);
    // Any blank before the trimmed end, leading ones included, causes quoting: my file becomes "my
    // file".
    if (t.find(' ') != std::string_view::npos) {
        std::string quoted(1, '"');
        quoted.append(t);
        quoted.push_back('"');
        RESULT = quoted;
    } else {
        RESULT = TEXT;
    }
}

void UTL_SQUEEZE_BLANKS(rt::FixedText& TEXT) {
    if (TEXT.is_blank()) return;
    std::string out;
    const std::string_view t = TEXT.trimmed();
    for (std::size_t i = 0; i < t.size(); ++i) {
        // Of each run of blanks only the last is kept, so "a   b" becomes "a b".
        if (t[i] == ' ' && i + 1 < t.size() && t[i + 1] == ' ') continue;
        out.push_back(t[i]);
    }
    TEXT = out;
}

int UTL_COUNT_SUBSTR(std::string_view TEXT, std::string_view SUB) {
    if (SUB.size() > TEXT.size()) return 0;
    int count = 0;
    // Overlapping matches all count: "aa" in "aaa" gives 2.
    for (std::size_t i = 0; i + SUB.size() <= TEXT.size(); ++i)
        if (TEXT.substr(i, SUB.size()) == SUB) ++count;
    return count;
}

void UTL_REMOVE_SUBSTRING(rt::FixedText& TEXT, std::string_view SUB) {
    // Only the trimmed part of SUB is blanked; an all-blank SUB leaves TEXT unchanged.
    const std::size_t blank_len = rt::len_trim(SUB);
    if (blank_len == 0) return;
    bool changed = false;
    for (;;) {
        const std::size_t at = TEXT.view().find(SUB);
        if (at == std::string_view::npos) break;
        for (std::size_t i = 0; i < blank_len; ++i) TEXT[at + i] = ' ';
        changed = true;
    }
    // Only leading blanks are removed: "abcXYdef" without "XY" becomes "abc  def".
    if (changed) TEXT = rt::adjust_left(TEXT.view());
}

void UTL_NEXT_WORD(int ICOL, std::string_view TEXT, int IEND, int& IFAIL, int& ISTART, int& ISTOP) {
    IFAIL = 1;
    // ICOL is the column before the search: for "ab cd", ICOL 2 and IEND 5 give ISTART 4 and ISTOP
    // 5.
    if (ICOL >= IEND) return;
    const int last = std::min<int>(IEND, static_cast<int>(TEXT.size()));
    for (int s = std::max(ICOL + 1, 1); s <= last; ++s) {
        if (TEXT[s - 1] == ' ') continue;
        IFAIL = 0;
        ISTART = s;
        ISTOP = IEND;
        for (int c = s + 1; c <= last; ++c) {
            if (TEXT[c - 1] == ' ') {
                ISTOP = c - 1;
                break;
            }
        }
        return;
    }
}

void UTL_TEXT_BETWEEN(std::string_view TEXT, int& IFAIL, int I, int J, rt::FixedText& OUT) {
    IFAIL = 0;
    OUT.blank();
    if (J - I < 2) {
        IFAIL = 1;
        return;
    }
    const int last = std::min<int>(J - 1, static_cast<int>(TEXT.size()));
    for (int s = std::max(I + 1, 1); s <= last; ++s) {
        if (TEXT[s - 1] != ' ') {
            // OUT runs from the first nonblank column to column J − 1; all blanks give IFAIL 2.
            OUT = TEXT.substr(s - 1, last - s + 1);
            return;
        }
    }
    IFAIL = 2;
}

void UTL_EXPAND_TABS(rt::FixedText& LINE) {
    std::string& s = LINE.buffer();
    const std::size_t length = s.size();
    // The trimmed length is recomputed on each pass because inserted blanks move the text's end.
    for (std::size_t i = 1; i <= rt::len_trim(s); ++i) {
        if (s[i - 1] != '\t') continue;
        s[i - 1] = ' ';
        // Tab stops fall every 8 columns: a tab in column 3 becomes blanks in columns 3 to 8 and
        // the next character lands in column 9; a tab in column 8 becomes one blank.
        if (i % 8 != 0) {
            const std::size_t next = 8 * ((i - 1) / 8) + 9;  // column of the following character
            s.insert(i, next - i - 1, ' ');
            // Inserting pushes the text right; cutting back to the original length drops
            // characters pushed past the end.
            s.resize(length);
        }
    }
}

void UTL_STR2CHARARRAY(int N, std::string_view TEXT, std::span<char> CARR) {
    // All N characters are blanked first, so a short text leaves blanks after it.
    for (int i = 1; i <= N; ++i) CARR[i - 1] = ' ';
    const int n = std::min<int>(N, static_cast<int>(rt::len_trim(TEXT)));
    for (int i = 1; i <= n; ++i) CARR[i - 1] = TEXT[i - 1];
}

namespace {

void scatter(std::string_view routine, int N, int M, std::span<const int> IDX, std::span<const double> VALS,
             std::span<const double> BASE, std::span<double> OUT) {
    for (int i = 1; i <= M; ++i) OUT[i - 1] = BASE[i - 1];
    for (int k = 1; k <= N; ++k) {
        const int idx = IDX[k - 1];
        if (idx < 1 || idx > M) {
            MSGBUFFER = "Programmer error: index " + std::to_string(idx) + " of element " + std::to_string(k) +
                        " is outside 1.." + std::to_string(M) + " (" + std::string(routine) + ")";
            UTL_PROGERROR(routine);
        }
        // Later duplicates overwrite earlier ones: M 4, IDX {2,4}, VALS {7,9}, BASE all 0 give
        // {0,7,0,9}.
        OUT[idx - 1] = VALS[k - 1];
    }
}

}  // namespace

void UTL_SCATTER_SUB_D(int N, int M, std::span<const int> IDX, std::span<const double> VALS,
                       std::span<const double> BASE, std::span<double> OUT) {
    scatter("UTL_SCATTER_SUB_D", N, M, IDX, VALS, BASE, OUT);
}

std::vector<double> UTL_SCATTER_D(int N, int M, std::span<const int> IDX, std::span<const double> VALS,
                                  std::span<const double> BASE) {
    // A negative M gives an empty result.
    std::vector<double> out(static_cast<std::size_t>(std::max(M, 0)));
    scatter("UTL_SCATTER_D", N, M, IDX, VALS, BASE, out);
    return out;
}
