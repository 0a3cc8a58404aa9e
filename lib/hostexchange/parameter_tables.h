// The parameter tables of a regression: the optimal values fn._paopt, the values at a
// non-optimal point fn._init with the error variance there in fn._init._dm, and which
// parameters take part in which prior-information equation, fn._papri.
//
// Each routine names its file as the root name without trailing blanks followed by the
// extension, opens it on the first free unit of 101..150 and closes it before it returns
// (these files do not go through the data-exchange registry). The readers read free-form,
// one row per record: a file that cannot be opened, ends early, or holds a short row or an
// item of the wrong type stops the run with a message naming the file. Rows after the last
// one read are ignored.
//
//   fn._paopt, fn._init   header, then per parameter: name (12), value, log flag, PINC
//   fn._init._dm          "CALCULATED ERROR VARIANCE (INITIAL):" and the error variance
//   fn._papri             header, then per parameter: name (12), PINC, MPR flags 0 or 1
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "hostexchange/dm_file.h"
#include "runtime/fixed_text.h"
#include "utilities/file_names.h"

// The extensions of the tables, after the root name and a point.
inline constexpr std::string_view PAOPT_EXTENSION = "_paopt";
inline constexpr std::string_view INIT_EXTENSION = "_init";
inline constexpr std::string_view PAPRI_EXTENSION = "_papri";

// What follows the root name in the names of the tables: "._paopt", "._init", "._init._dm" (the
// _dm file of the root fn._init) and "._papri".
inline constexpr std::string_view PAOPT_FILE = utl::dx_file<PAOPT_EXTENSION>;
inline constexpr std::string_view INIT_FILE = utl::dx_file<INIT_EXTENSION>;
inline constexpr std::string_view INIT_DM_FILE = utl::Joined<INIT_FILE, utl::POINT, DM_EXTENSION>::value;
inline constexpr std::string_view PAPRI_FILE = utl::dx_file<PAPRI_EXTENSION>;

inline constexpr std::size_t PARNAM_LENGTH = 12;
inline constexpr int PARTABLE_FIRST_UNIT = 101;
inline constexpr int PARTABLE_LAST_UNIT = 150;

// A parameter table: four parallel arrays of one entry per parameter, owned by the caller.
// PINC is the estimation side's inclusion code: below 0 not estimated, above 0 adjustable.
struct PARTABLE {
    std::vector<rt::FixedText> PARNAM;  // names, 12 characters
    std::vector<double> PVAL;           // values
    std::vector<int> LN;                // 0 native, 1 log-transformed
    std::vector<int> PINC;

    PARTABLE() = default;
    explicit PARTABLE(std::size_t n) : PARNAM(n, rt::FixedText(PARNAM_LENGTH)), PVAL(n, 0.0), LN(n, 0), PINC(n, 0) {}
};

// Reads the first NREAD rows (default N) of ROOT._paopt into entries 1..NREAD. PINC of all N
// entries is set to 1 first. NREAD > N is a programming error and stops.
void UTLQARMO_DX_READ_PAOPT(int N, std::string_view ROOT, std::span<int> LN, std::span<rt::FixedText> PARNAM,
                            std::span<int> PINC, std::span<double> PVAL, std::optional<int> NREAD = std::nullopt);

// Writes entries 1..N to ROOT._paopt, or to ROOT.EXT when EXT is passed.
void UTLQARMO_DX_WRITE_PAOPT(int N, std::span<const int> LN, std::string_view ROOT,
                             std::span<const rt::FixedText> PARNAM, std::span<const int> PINC,
                             std::span<const double> PVAL, std::optional<std::string_view> EXT = std::nullopt);

// Reads the error variance CEV of ROOT._init._dm and, unless FLAG is 1, the first NPE rows of
// ROOT._init (with FLAG 1 only its header is checked).
void UTLQARMO_DX_READ_INIT(int NPE, int FLAG, std::string_view ROOT, double& CEV, std::span<int> LN,
                           std::span<rt::FixedText> PARNAM, std::span<int> PINC, std::span<double> PVAL);

// Writes entries 1..N to ROOT._init and the error variance CEV to ROOT._init._dm.
void UTLQARMO_DX_WRITE_INIT(int N, double CEV, std::span<const int> LN, std::string_view ROOT,
                            std::span<const rt::FixedText> PARNAM, std::span<const int> PINC,
                            std::span<const double> PVAL);

// Reads NPAR rows of ROOT._papri: names, PINC and the presence flags IPRESENT (NPAR x MPR,
// column-major: flag of parameter j in equation i at (i - 1) * NPAR + j - 1). Then
// NOADJ(i) = 1 when equation i has a parameter present and none of its present parameters is
// adjustable (PINC > 0), else 0; NNOADJ counts the equations flagged 1.
void UTLQARMO_DX_READ_PAPRI(int MPR, int NPAR, std::string_view ROOT, std::span<rt::FixedText> PARNAM,
                            std::span<int> PINC, std::span<int> IPRESENT, std::span<int> NOADJ, int& NNOADJ);

// Writes ROOT._papri. Parameters with PINC below 0 get all flags 0; the others, counted k =
// 1, 2, ..., get flag j = 1 when coefficient (k, j) of COEFS (NPE x MPR, column-major) is not 0.
void UTLQARMO_DX_WRITE_PAPRI(int MPR, int NPE, int NPAR, std::string_view ROOT, std::span<const rt::FixedText> PARNAM,
                             std::span<const int> PINC, std::span<const double> COEFS);
