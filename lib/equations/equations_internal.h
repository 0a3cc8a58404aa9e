// Internal to lib/equations: what the store, the parser, the evaluator and the linear
// coefficients share (the module's data under short names, the item markers and codes, and the
// helpers over texts and the work item table). Not part of the library's interface: no other
// layer includes it.
#pragma once

#include <string>
#include <string_view>

#include "equations/equations.h"

namespace equations_internal {

inline EquationsModule& M = EQUATIONS;
inline EQN_ITEMTABLE_DATA& T = EQUATIONS.EQN_ITEMTABLE;

constexpr std::string_view kStart = "~#str_";
constexpr std::string_view kFinish = "~#fin_";
constexpr int kNeg = 15;
constexpr int kPos = 16;
constexpr int kMin = 17;
constexpr int kMax = 18;
constexpr int kMod = 19;
// The value the linear-coefficient evaluation passes as "not assigned".
constexpr double kNotAssigned = -1e35;

// ---- texts ----

std::string_view trim_right(std::string_view s);
// An item as the table keeps it: cut to 25 characters, without trailing blanks.
std::string as_item(std::string_view s);
std::string lower(std::string_view s);
bool is_operator_char(char c);
// A one-character item that is an operator of the table (parentheses included).
bool is_operator_item(std::string_view item);
// A relational or logical code.
bool is_relational_item(std::string_view item);
// "+", "-", "*", "/", "^" or a relational or logical code.
bool is_binary_item(std::string_view item);
bool is_start(std::string_view item);
bool is_finish(std::string_view item);
bool is_marker(std::string_view item);
std::string start_item(int function);
// The function number of a start item; 0 when it does not read.
int function_of(std::string_view item);
// A value item: anything but parentheses, function markers, operators and commas.
bool is_value_item(std::string_view item);

// ---- messages and the work item table ----

// The message buffer: the pending header, a blank, and the text.
void message(std::string_view text);
void set_header(std::string_view words, std::string_view name);
void clear_table();
// 1-based access to the work items.
std::string& item(int i);
// Deletes items first..last (1-based): marks them, then closes the gap.
void erase_items(int first, int last);

// ---- parsing, shared by the parser and the log-transform editing ----

// Checks the text and prepares the work text (steps up to the relational codes): empty, too
// long, unbalanced, "=". Returns false with the message in the buffer.
bool prepare_work_text(std::string_view EQTEXT);
// Appends the next item to the table; false with the too-many message at the 501st.
bool append_item(const std::string& it);
// The next item for the table, cut to the item length; a number that does not fit is refused.
// False with the message in the buffer.
bool take_next_item(int& IEND, std::string& ITEM);

}  // namespace equations_internal
