// The residual files of the host code, written at the end of a regression.
//
// UTLQARMO_DX_WRITE_RESID writes _os, _r, _w, _ws and _ww under ROOT, one row per observation
// followed by one row per prior-information item, in the columns of the dependents' writers
// (modeldata/dep/residual_files.h) with narrower numbers:
//
//   _os  (3X,G15.7,3X,G15.7,11X,I5,9X,A)    simulated, observed, plot symbol, name
//   _ww  (2X,G15.7,12X,G15.7,23X,I5,7X,A)   weighted simulated, weighted observed, ...
//   _ws  (2X,G15.7,4X,G15.7,7X,I5,7X,A)     simulated, weighted residual, ...
//   _r   (G15.7,6X,I5,7X,A)                 residual, plot symbol, name
//   _w   (G15.7,10X,I5,7X,A)                weighted residual, plot symbol, name
//
// When ROOT.xyzt exists (a heading record, then per point a name and its x, y, z and t), the
// routine also writes _xyztwr, which joins each used observation's coordinates with its
// weighted residual and residual. Problems of the .xyzt file never stop the run: each is
// reported on the screen, on IOUT and in _xyztwr, which then keeps the report alone. A point
// whose four values are not all finite numbers is reported as a file that ends early.
#pragma once

#include <span>
#include <string_view>

#include "matrices/cdmatrix.h"
#include "runtime/fixed_text.h"

inline constexpr int XYZT_FIRST_UNIT = 101;
inline constexpr int XYZT_LAST_UNIT = 150;
inline constexpr std::size_t XYZT_HEADING_LENGTH = 2000;

// Observation i takes the plot symbol of its group among the used dependents of the DEP
// module; prior item j takes PLOTPRI(j). The weighted simulated values are SQRTWTOBS x SIMOBS
// and SQRTWTPRI x SIMPRI, the weighted observed values SQRTWTOBS x OBSOBS and
// SQRTWTPRI x OBSPRI. A file that cannot be opened stops the run with a message naming it.
void UTLQARMO_DX_WRITE_RESID(int IOUT, int NPRI, int NOBS, std::span<const double> SIMOBS,
                             std::span<const double> SIMPRI, std::span<const rt::FixedText> NAMEOBS,
                             std::span<const double> OBSOBS, std::string_view ROOT, std::span<const int> PLOTPRI,
                             std::span<const rt::FixedText> NAMEPRI, std::span<const double> OBSPRI,
                             const CDMATRIX& SQRTWTPRI, std::span<const double> RESOBS, std::span<const double> RESPRI,
                             std::span<const double> WTDRESOBS, std::span<const double> WTDRESPRI,
                             const CDMATRIX& SQRTWTOBS);
