// Dense symmetric eigen-analysis: Householder reduction to tridiagonal form, the QL
// iteration with implicit shifts, sorts of the eigen-pairs, and the analysis of a parameter
// variance-covariance matrix scaled by the parameter values with its _eig data-exchange file.
//
// Matrices are column-major double arrays A(NM, N) with leading dimension NM >= N: element
// (i, j) is A[(i-1) + (j-1)*NM]. Eigenvector j is column j of Z; its eigenvalue is D(j).
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "runtime/fixed_text.h"

// Z holds the symmetric matrix (its lower triangle is read); on return Z holds the orthogonal
// matrix of the reduction, D the diagonal and E the subdiagonal (E(i) between rows i-1 and i,
// E(1) = 0) of the tridiagonal form.
void UTL_EIG_TRIDIAG(int N, int NM, std::span<double> D, std::span<double> Z, std::span<double> E);

// From the tridiagonal form (D, E as UTL_EIG_TRIDIAG leaves them) and the reduction's matrix
// Z: the eigenvalues into D (unordered) and the eigenvectors into the columns of Z; E is
// destroyed. An eigenvalue that needs more than 30 iterations gets a warning on IOUT and the
// iteration goes on; one that does not converge in 1030, or input that is not finite, ends
// the run with a message.
void SPES1BAS6TQ(int N, int NM, int IOUT, std::span<double> D, std::span<double> Z, std::span<double> E);

// Sorts D ascending (UTL_EIG_SORT) or descending (UTLQARMO_EIG_SORT), moving the columns of Z
// with their eigenvalues; among equal values the last one found is taken first.
void UTL_EIG_SORT(int N, int NM, std::span<double> D, std::span<double> Z);
void UTLQARMO_EIG_SORT(int N, int NM, std::span<double> D, std::span<double> Z);

// Writes the _eig layout on the open unit IU: the title, then blocks of 500 eigenvectors, each
// a header record and N records pairing D(j) and the name PARNAM(IPTR(j)) with element j of
// every eigenvector of the block. Z is N x N. NPS only dimensions PARNAM. The 2012 edition
// writes shorter column titles and a narrower name column.
void UTL_DX_WRITE_EIG(int IU, int N, int NPS, std::span<const int> IPTR, std::span<const rt::FixedText> PARNAM,
                      std::span<const double> D, std::span<const double> Z);

// The host code's writer of an eigen-analysis: UTL_DX_WRITE_EIG with the older layout (the
// shorter column titles and the narrower name column) in every edition.
void UTLQARMO_DX_WRITE_EIG(int IU, int N, int NPS, std::span<const int> IPTR, std::span<const rt::FixedText> PARNAM,
                           std::span<const double> D, std::span<const double> Z);

// Eigen-analysis of the NPE x NPE variance-covariance matrix VC scaled by the parameter values
// (PVAL1 when IOPT < 2, else PVAL2, at IPTR): prints the scaled matrix (layout IPRN), the
// eigenvalues and the normalised eigenvectors on IOUT when IPRINT is absent or odd, writes
// ROOT._eig when LWRITE is true and ROOT is given (the file is left open under its registry
// entry), and returns VC in its own scale. The 2012 edition prints whatever IPRINT is, with no
// empty record under the eigenvector heading.
void UTL_EIG_VARCOV(int IOUT, int IPRN, int NPE, int NPS, std::span<const int> IPTR, int IOPT,
                    std::span<const rt::FixedText> PARNAM, std::span<const double> PVAL1, std::span<const double> PVAL2,
                    std::span<double> VC, std::optional<bool> LWRITE = std::nullopt,
                    std::optional<std::string_view> ROOT = std::nullopt, std::optional<int> IPRINT = std::nullopt);
