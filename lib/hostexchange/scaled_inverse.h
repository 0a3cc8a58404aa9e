// The inverse of a full symmetric matrix and the log determinant of that inverse, from a
// decomposition of the matrix scaled to a unit diagonal.
//
// The matrix is scaled by S(i) = sqrt(A(i,i)) (1.0 for a diagonal element not above 1.0E-30,
// or one that is not a number), inverted with UTL_SVD and scaled back. The log determinant
// feeds the KASHYAP statistic: when the decomposition fails, or a diagonal element is
// negative or not a number, three lines in the listing say that the statistic cannot be
// calculated and LNDET is about -1.0E30.
#pragma once

#include <span>

// AINV := the inverse of the N x N symmetric matrix A (column-major; only its lower triangle
// and diagonal are read), LNDET := ln det(AINV) = -ln det(A). A comes back with its upper
// triangle the mirror of its lower one (rounding aside), and 1.0 in place of any diagonal
// element not above 1.0E-30: that matrix is the one inverted when the element is zero or
// positive. IFAIL is always 0. When a diagonal element is negative or not a number, or the
// scaled matrix has an eigenvalue that is zero or negative, the three warning lines go to
// IOUT (the screen when IOUT < 1), LNDET := -(1.0E30 + sum of 2 ln S(i)) and AINV holds the
// scaled matrix divided once more by S(r) S(d), which is no inverse. MSGBUFFER is blanked at
// entry.
void UTLQARMO_INVERT(int& IFAIL, std::span<double> A, int N, std::span<double> AINV, int IOUT, double& LNDET);
