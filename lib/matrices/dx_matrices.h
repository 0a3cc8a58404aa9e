// Matrix and weight data-exchange files, and the parameter history and correlation files.
//
// Matrix files (_mc, _mv, _mvp; read also _mc_presvd, _mv_presvd) hold a square matrix of
// order NPE with the parameter names, in blocks of at most 500 columns: each block is a
// record of the quoted names of its columns, then NPE records with the block's values of
// rows 1..NPE. The reader takes the block width from the number of double quotes of the
// first record and reads every record free-form.
//
// Weight files (_wt, _wtpri, _wtprip; read also _wt_presvd, _wtpri_presvd) hold a count
// (1 or 2) and that many matrices in the COMPRESSEDMATRIX form of the matrix text files.
//
// Every file is named ROOT.EXT (the extension in lower case) and is opened and closed
// through the data-exchange registry within one call. Extensions are accepted in any case.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "matrices/cdmatrix.h"
#include "runtime/fixed_text.h"

// The extensions of the parameter covariance matrix and of the weights of the observations
// and of the prior information.
inline constexpr std::string_view MV_EXTENSION = "_mv";
inline constexpr std::string_view WT_EXTENSION = "_wt";
inline constexpr std::string_view WTPRI_EXTENSION = "_wtpri";

// NAMES(1..NPE) and V(NPE, NPE) (column-major) from ROOT.EXT; EXT is _mc, _mc_presvd, _mv,
// _mvp or _mv_presvd (the 2012 edition: _mc, _mv or _mvp, held in 4 characters). A file that
// cannot be opened, is empty, or holds too few or unreadable values stops the run with a
// message.
void UTL_DX_READ_MCMV(std::string_view EXT, int NPE, std::string_view ROOT, std::span<rt::FixedText> NAMES,
                      std::span<double> V);
// Writes V(NPE, NPE) to ROOT.EXT (_mc, _mv or _mvp); the name of column j is
// NAMES(INDEX(j)). IUNUSED is not used. NPE < 1 leaves an empty file.
void UTL_DX_WRITE_MCMV(std::string_view EXT, int NPE, int IUNUSED, std::span<const int> INDEX, std::string_view ROOT,
                       std::span<const rt::FixedText> NAMES, std::span<const double> V);

// The number of names in double quotes in the first record of FILE (a matrix file or a
// table of the sensitivity layout, which name their columns there): half its double quotes.
// -1 when the file cannot be opened, is empty or has an odd number of double quotes; its
// reader reports those. A program compares it with the columns its counts expect before the
// reader takes the block width from it.
int dx_quoted_names(const std::string& FILE);

// WT1 (and WT2, when the file holds two matrices and WT2 is given) from ROOT.EXT; EXT is
// _wt, _wtpri, _wtprip, _wt_presvd or _wtpri_presvd (the 2012 edition: _wt, _wtpri or
// _wtprip). A file that cannot be opened gives a
// warning on the listing IOUT and leaves the matrices as they were.
void UTL_DX_READ_WT(int IOUT, std::string_view ROOT, std::string_view EXT, CDMATRIX& WT1);
void UTL_DX_READ_WT(int IOUT, std::string_view ROOT, std::string_view EXT, CDMATRIX& WT1, CDMATRIX& WT2);
// Writes WT1 (and WT2) to ROOT.EXT; EXT is _wt, _wtpri or _wtprip.
void UTL_DX_WRITE_WT(std::string_view ROOT, std::string_view EXT, const CDMATRIX& WT1);
void UTL_DX_WRITE_WT(std::string_view ROOT, std::string_view EXT, const CDMATRIX& WT1, const CDMATRIX& WT2);

// The parameter history: ROOT._pa by parameter and ROOT._pasub by iteration. B(j, i) =
// B[(j-1) + (i-1)*LD] is the value of parameter i in iteration j; FINAL(i), when given, is
// added to _pa as iteration NITER+1.
void UTL_DX_WRITE_PA(int NITER, int LD, int NPAR, std::string_view ROOT, std::span<const rt::FixedText> NAMES,
                     std::span<const double> B, std::optional<std::span<const double>> FINAL = std::nullopt);

// Lists on IOUT the parameter pairs of the correlation matrix C(N, N) whose correlation
// lies in the bands >= .95, .90 to .95 and .85 to .90, and also into ROOT._pcc when bit 0 of
// FLAG is set. The name of parameter k is NAMES(INDEX(k)). IUNUSED is not used.
void UTL_DX_WRITE_PCC(int N, int IUNUSED, std::span<const double> C, int FLAG, int IOUT, std::span<const int> INDEX,
                      std::string_view ROOT, std::span<const rt::FixedText> NAMES);
