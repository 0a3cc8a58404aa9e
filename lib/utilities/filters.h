// Key-list value filters: values fetched from a chain of key lists by keyword.
//
// KEYWORD is upper-cased (at most 40 characters, else the run stops) and compared with the
// keywords of the nodes. Every matching node of a list is taken in order, so the last
// occurrence of a keyword in a list decides. An absent keyword leaves the variable or
// element as it was: callers preset their defaults. Numbers and logicals are read from the
// first 40 characters of a value (one free-form item; what follows it is ignored); the
// logical words are TRUE, T, YES, Y and FALSE, F, NO, N in any case. Texts take the whole
// value, cut at the length of the target.
//
// Single filters (UTL_FILTER_*) read list LIST of the chain (absent or below 2: list 1) into
// one variable. They return only with IERR = 0; a list number beyond the chain, and a value
// that does not convert in the last matching node, stop the run (an earlier bad value only
// leaves its warning in the listing when VERBOSE > 0).
//
// List filters (UTL_FILTERLIST_*) read one element per list: list LSTART (default 1), and
// every list after it, into elements ISTART, ISTART+1, ... (1-based; default 1; values below
// 2 mean 1). A list without the keyword still uses up its element. When the elements run
// out (past NDIM) NLEFT is the number of lists left over. The D, I and R variants write an
// error line to IOUT for a value that does not convert and add 1 to NERR; the caller stops
// after its own count line. The L variant leaves an element alone for a word that is not
// a logical word, silently.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "runtime/fixed_text.h"
#include "utilities/keylists.h"

void UTL_FILTER_C(int& IERR, const KeyListRef& HEAD, int IOUT, std::string_view KEYWORD, rt::FixedText& VAL,
                  std::optional<int> LIST = std::nullopt);
void UTL_FILTER_D(int& IERR, const KeyListRef& HEAD, int IOUT, std::string_view KEYWORD, double& VAL,
                  std::optional<int> LIST = std::nullopt);
void UTL_FILTER_I(int& IERR, const KeyListRef& HEAD, int IOUT, std::string_view KEYWORD, int& VAL,
                  std::optional<int> LIST = std::nullopt);
void UTL_FILTER_L(int& IERR, const KeyListRef& HEAD, int IOUT, std::string_view KEYWORD, bool& VAL,
                  std::optional<int> LIST = std::nullopt);
void UTL_FILTER_R(int& IERR, const KeyListRef& HEAD, int IOUT, std::string_view KEYWORD, float& VAL,
                  std::optional<int> LIST = std::nullopt);

void UTL_FILTERLIST_C(const KeyListRef& HEAD, int IOUT, std::string_view KEYWORD, int NDIM, int& NERR,
                      std::span<rt::FixedText> VALS, int& NLEFT, std::optional<int> ISTART = std::nullopt,
                      std::optional<int> LSTART = std::nullopt);
void UTL_FILTERLIST_D(const KeyListRef& HEAD, int IOUT, std::string_view KEYWORD, int NDIM, int& NERR,
                      std::span<double> VALS, int& NLEFT, std::optional<int> ISTART = std::nullopt,
                      std::optional<int> LSTART = std::nullopt);
void UTL_FILTERLIST_I(const KeyListRef& HEAD, int IOUT, std::string_view KEYWORD, int NDIM, int& NERR,
                      std::span<int> VALS, int& NLEFT, std::optional<int> ISTART = std::nullopt,
                      std::optional<int> LSTART = std::nullopt);
// Logical elements, as a bool array or as a std::vector<bool>.
void UTL_FILTERLIST_L(const KeyListRef& HEAD, int IOUT, std::string_view KEYWORD, int NDIM, int& NERR,
                      std::span<bool> VALS, int& NLEFT, std::optional<int> ISTART = std::nullopt,
                      std::optional<int> LSTART = std::nullopt);
void UTL_FILTERLIST_L(const KeyListRef& HEAD, int IOUT, std::string_view KEYWORD, int NDIM, int& NERR,
                      std::vector<bool>& VALS, int& NLEFT, std::optional<int> ISTART = std::nullopt,
                      std::optional<int> LSTART = std::nullopt);
void UTL_FILTERLIST_R(const KeyListRef& HEAD, int IOUT, std::string_view KEYWORD, int NDIM, int& NERR,
                      std::span<float> VALS, int& NLEFT, std::optional<int> ISTART = std::nullopt,
                      std::optional<int> LSTART = std::nullopt);

// Tests: forget the keyword and value of the last failed conversion of each single filter.
void reset_filters_module();
