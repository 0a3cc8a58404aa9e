// The equation language: a store of parsed equations over named values, the parser, the
// evaluator and the extraction of the coefficients of linear equations.
//
// An equation is parsed once into a list of items (operands, operators, commas and function
// markers) and evaluated many times for given values of the names it cites. The routines never
// print (except EQN_LINEAR_COEFFS, which prints a parse or evaluation failure on the screen) and
// never stop: they report through IFAIL (0 success, 1 failure, -1 for an equation number that
// is taken already) and leave their message in MSGBUFFER for the caller.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/fixed_text.h"

inline constexpr int EQN_MAXITEMS = 500;            // items of one equation
inline constexpr std::size_t EQN_ITEM_LENGTH = 25;  // characters of one item
inline constexpr std::size_t EQN_TEXT_LENGTH = 2000;
inline constexpr std::size_t EQN_NAME_LENGTH = 12;

// The operator table: "^", "/", "*", "-", "+", "(", ")", then the codes 14..21 that stand for
// .lt., .le., .eq., .gt., .ge., .ne., .and., .or. in the parser's work text. Its order is the
// order in which the evaluator tries the operators.
inline constexpr std::array<char, 15> EQN_OPERATORS = {'^',    '/',    '*',    '-',    '+',    '(',    ')',   '\x0e',
                                                       '\x0f', '\x10', '\x11', '\x12', '\x13', '\x14', '\x15'};
// The relational and logical operators, in the order of their codes 14..21.
inline constexpr std::array<std::string_view, 8> EQN_RELATIONALS = {".lt.", ".le.", ".eq.",  ".gt.",
                                                                    ".ge.", ".ne.", ".and.", ".or."};
// The functions, numbered from 1; neg (15) and pos (16) are what unary signs become.
inline constexpr std::array<std::string_view, 19> EQN_FUNCTIONS = {
    "abs",  "acos", "asin", "atan", "cos", "cosh", "exp", "log", "log10", "sin",
    "sinh", "sqrt", "tan",  "tanh", "neg", "pos",  "min", "max", "mod"};

// One installed equation: its name and its item texts back to back (item i occupies
// ITEMCHARS from ITEMSTART(i) to ITEMSTART(i+1)-1, 1-based; the last runs to NCHARS).
struct EQN_RECORD {
    rt::FixedText NAME{EQN_NAME_LENGTH};
    int NITEMS = 0;  // 0: not installed
    int NCHARS = 0;
    std::string ITEMCHARS;
    std::vector<int> ITEMSTART;
};

// The work item table that the parser fills and the evaluator reduces.
struct EQN_ITEMTABLE_DATA {
    int NITEM = 0;
    std::array<std::string, EQN_MAXITEMS> TEXT;  // at most 25 characters, no trailing blanks
    std::array<int, EQN_MAXITEMS> TYPE{};        // 0 number, 1 logical
    std::array<double, EQN_MAXITEMS> VALUE{};
    std::array<bool, EQN_MAXITEMS> LVALUE{};
    std::array<int, EQN_MAXITEMS> DEPTH{};
    std::array<bool, EQN_MAXITEMS> DELETED{};  // marked for removal by EQN_COMPACT_ITEMS
};

// The module's data.
struct EquationsModule {
    int NEQ = 0;
    std::vector<EQN_RECORD> EQN_EQUATION;
    EQN_ITEMTABLE_DATA EQN_ITEMTABLE;
    std::string WORKTEXT;  // the parser's work text, left-adjusted, at most 2000 characters
    std::string HEADER;    // the header of the pending message
};
extern EquationsModule EQUATIONS;

// Tests: the store empty and the tables cleared.
void reset_equations_module();

// --- store and installation ---
void EQN_INI(int& IFAIL, int NEQ);
void EQN_INI_INSTALL(int& IFAIL, int IEQN, std::string_view EQNAME, std::string_view EQTEXT);
void EQN_STORE_ITEMS(int& IFAIL, std::string_view EQNAME, int IEQN);
void EQN_LOAD_ITEMS(int IEQN, rt::FixedText& EQNAME);
void EQN_GETNAME(int& IFAIL, int IEQN, rt::FixedText& EQNAME);
void EQN_COUNT_ITEM(int& IFAIL, int& NCOUNT, std::string_view ANAME);
void EQN_DEALLOCATE();

// --- parser ---
void EQN_PARSE(int& IFAIL, std::string_view EQNAME, std::string_view EQTEXT);
// Cuts the next item off the work text: IEND 0 with ITEM, or -1 when the text is blank.
void EQN_NEXT_ITEM(int& IEND, std::string& ITEM);
// Rewrites the sign item at IPOS (1-based) into a call of neg (ISIGN 1) or pos (ISIGN 0).
void EQN_UNARY_TO_FUNCTION(int& IFAIL, int IPOS, int ISIGN);
// Replaces the relational and logical operators of the work text by their codes.
void EQN_CODE_RELATIONALS();

// --- evaluation ---
// The value of equation IEQN (0: the items of the last parse, named ANAME) for the values
// VARVAL of the names VARNAME; ITYPE 0 gives RVAL, 1 gives LVAL. A cited name whose value
// equals RNOVAL is an error.
void EQN_EVALUATE(int& IFAIL, int IEQN, int NVAR, std::span<const rt::FixedText> VARNAME,
                  std::span<const double> VARVAL, int& ITYPE, double& RVAL, bool& LVAL,
                  std::optional<double> RNOVAL = std::nullopt, std::optional<std::string_view> ANAME = std::nullopt);
// Values of the cited names, and of the numbers, into the work items; messages under the
// pending header.
void EQN_SUBSTITUTE_VALUES(int& IFAIL, int NVAR, std::span<const rt::FixedText> VARNAME, std::span<const double> VARVAL,
                           std::optional<double> RNOVAL);
// A one-argument function; IFAIL the function's number when X is outside its domain.
void EQN_APPLY_FUNCTION(int& IFAIL, std::string_view FUNCITEM, double X, double& RESULT);
// Removes the work items marked deleted.
void EQN_COMPACT_ITEMS();

// --- linear coefficients ---
// ITRANS: 0 adjustable, 1 adjustable and log-transformed, -10000 fixed at PARVAL, any other
// negative code tied. CONST the value at the base point; COEF one coefficient per adjustable
// parameter (at least that many elements).
void EQN_LINEAR_COEFFS(int& IFAIL, std::string_view EQNAME, std::string_view EQTEXT, int NPAR, int NUNUSED,
                       std::span<const rt::FixedText> PARNAM, std::span<const int> ITRANS,
                       std::span<const double> PARVAL, double& CONST, std::span<double> X, std::span<double> COEF,
                       std::string* ATEXT_TRANSFORM = nullptr, bool* CONVERT_STAT = nullptr);
// Checks how log-transformed parameters are cited and rewrites a lone one p into log10(p).
void EQN_PARSE_EDIT(int& IFAIL, std::string_view EQNAME, std::string_view EQTEXT, int NPAR,
                    std::span<const rt::FixedText> PARNAM, std::span<const int> ITRANS, std::string& ATEXT_TRANSFORM,
                    bool& CONVERT_STAT);
