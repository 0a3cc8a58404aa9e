// The dependents' data-exchange files and their readers.
//
// Small column files of the observations and prior information of a regression, each a
// heading record of quoted titles and one record per dependent:
//
//   _os  simulated value, observed value, plot symbol, name
//   _ws  simulated value, weighted residual, plot symbol, name
//   _ww  weighted simulated value, weighted observed value, plot symbol, name
//   _r   residual, plot symbol, name          _w   weighted residual, plot symbol, name
//   _p   predicted value, plot symbol, name (and room for a second value and a group)
//
// The DEP writers and the host code write them with different number widths; the readers
// read free-form, so they take either. Each reader opens ROOT plus its extension through the
// data-exchange registry, passes over the heading, reads one row per record (blank records
// are passed over; a row must hold all its items) and closes the file. A file that ends early,
// or holds a short row or an item of the wrong type, stops the run with "UNEXPECTED CONTENT
// _ws file, CHECK VERSION/RE-CREATE _ws" (naming its own extension); one that ends early is
// told first by the rows it holds and the rows asked for ("Error in DEP_UEV_DX_READ_WS: File
// fn._ws ends after 13 rows of simulated values and weighted residuals; 14 observations and
// prior equations are expected"). A file that cannot be opened stops the run with 'ERROR:
// Cannot open file "fn._ws"' on the screen. Rows after the last one asked for are not read.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "runtime/fixed_text.h"

// The extensions of the weighted residuals of the optimal fit, and of the weighted simulated
// and observed values.
inline constexpr std::string_view W_EXTENSION = "_w";
inline constexpr std::string_view WS_EXTENSION = "_ws";
inline constexpr std::string_view WW_EXTENSION = "_ww";

inline constexpr std::size_t DEP_NAME_LENGTH = 20;
inline constexpr std::size_t DEP_GROUP_LENGTH = 12;

// Rows 1..NOBS of ROOT._os.
void DEP_UEV_DX_READ_OS(int NOBS, std::string_view ROOT, std::span<double> SIM, std::span<double> OBS,
                        std::span<int> PLOTSYM, std::span<rt::FixedText> NAME);
// Rows 1..NOBS of ROOT._ws.
void DEP_UEV_DX_READ_WS(int NOBS, std::string_view ROOT, std::span<double> SIM, std::span<double> WTDRES,
                        std::span<int> PLOTSYM, std::span<rt::FixedText> NAME);
// Rows 1..NOBS of ROOT._ww.
void UTLQARMO_DX_READ_WW(int NOBS, std::string_view ROOT, std::span<double> WTDSIM, std::span<double> WTDOBS,
                         std::span<int> PLOTSYM, std::span<rt::FixedText> NAME);

// Rows 1..NPRED of ROOT._p: the predicted value, the plot symbol and the name of each; a row
// that goes on with a second value and a 12-character text gives them to VALUE2 and GROUP,
// else VALUE2 is 0 and GROUP blank. A file that cannot be opened stops the run with
// 'ERROR: Cannot open file "fn._p"' on the screen.
void DEP_UEV_DX_READ_P(std::string_view ROOT, int NPRED, std::span<rt::FixedText> GROUP, std::span<rt::FixedText> NAME,
                       std::span<double> VALUE, std::span<double> VALUE2, std::span<int> PLOTSYM);

// N = the number of rows of ROOT._p (records after the heading; blank records do not
// count). IFAIL 1, N = 0 and a warning on the screen when the file cannot be opened.
void DEP_UEV_DX_COUNT_P(int& IFAIL, std::string_view ROOT, int& N);
