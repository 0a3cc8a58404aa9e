// Number-to-text conversion.
//
// UTL_WRTSIG writes a real number into a given room with as many significant digits as
// fit, in the full exponent form, a fixed-point form or a compressed exponent form (no
// "+", no leading zeros in the exponent), and gives back the value a reader of the text
// gets. UTL_D2A, UTL_R2A and UTL_I2A build message texts on it.
#pragma once

#include <optional>

#include "runtime/fixed_text.h"

// X into the first NW columns of STRING (which must hold NW characters, and one more for
// an integer text). PRECPR 0 single precision, 1 double, 2 double with the letter D in the
// compressed exponent form. FLAG 1 allows a text without a decimal point. XOUT is the value
// read back from STRING. IERR: 0 success; 1 exponent beyond 38 (PRECPR 0); 2 beyond 275;
// 3 does not fit (also for NaN and infinities); -1, -2, -3 internal failures.
void UTL_WRTSIG(int& IERR, double X, rt::FixedText& STRING, int NW, int PRECPR, double& XOUT, int FLAG);

// XVAL left-adjusted in STRING for messages, in at most 29 characters (and NMAX); "#"
// characters when it does not fit.
void UTL_D2A(double XVAL, rt::FixedText& STRING, std::optional<int> NMAX = std::nullopt);
// The same for a single-precision value (at most 8 significant digits).
void UTL_R2A(float XVAL, rt::FixedText& STRING, std::optional<int> NMAX = std::nullopt);
// IVAL left-adjusted in STRING, in at most 30 characters (and NMAX); "#" characters when
// it does not fit.
void UTL_I2A(int IVAL, rt::FixedText& STRING, std::optional<int> NMAX = std::nullopt);
