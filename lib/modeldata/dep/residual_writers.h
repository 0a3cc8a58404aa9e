// Writers of the dependents' files (layouts and readers in residual_files.h).
//
// The column-file writers take a unit the caller has opened and never open or close it. Bit
// 0 of FLAG asks for the heading record first. A unit below 1 gets a warning on the screen
// ("Warning: IUOS<0 in DEP_UEV_DX_WRITE_OS; _os file not written" and a closing double
// quote) and nothing is written. Without PLOTSYM, row i takes the plot symbol of the group of
// used dependent i (-1 past the used dependents). Arrays shorter than the counts stop the run
// as a programming error.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "runtime/fixed_text.h"

// _os: simulated value, observed value, plot symbol, name (trimmed).
void DEP_UEV_DX_WRITE_OS(int IU, int N, std::span<const double> SIM, std::span<const rt::FixedText> NAME,
                         std::span<const double> OBS, int FLAG,
                         std::optional<std::span<const int>> PLOTSYM = std::nullopt);
// _ws: simulated value, weighted residual, plot symbol, name (20 characters).
void DEP_UEV_DX_WRITE_WS(int IU, int N, std::span<const double> SIM, std::span<const rt::FixedText> NAME,
                         std::span<const double> WTDRES, int FLAG,
                         std::optional<std::span<const int>> PLOTSYM = std::nullopt);
// _ww: weighted simulated value, weighted observed value, plot symbol, name (20 characters).
void DEP_UEV_DX_WRITE_WW(int IU, int N, std::span<const rt::FixedText> NAME, std::span<const double> WTDOBS,
                         std::span<const double> WTDSIM, int FLAG,
                         std::optional<std::span<const int>> PLOTSYM = std::nullopt);
// _r: the residual OBS - SIM, plot symbol, name (trimmed).
void DEP_UEV_DX_WRITE_R(int IU, int N, std::span<const double> SIM, std::span<const rt::FixedText> NAME,
                        std::span<const double> OBS, int FLAG,
                        std::optional<std::span<const int>> PLOTSYM = std::nullopt);
// _w: weighted residual, plot symbol, name (20 characters).
void DEP_UEV_DX_WRITE_W(int IU, int N, std::span<const double> WTDRES, std::span<const rt::FixedText> NAME, int FLAG,
                        std::optional<std::span<const int>> PLOTSYM = std::nullopt);
// _p: predicted value, plot symbol, name (20 characters). Without PLOTSYM, prediction i takes
// the plot symbol of used dependent DEP_NDEP - DEP_NPRED + i.
void DEP_UEV_DX_WRITE_P(int IU, int NPRED, std::span<const double> PRED, std::span<const rt::FixedText> NAME, int FLAG,
                        std::optional<std::span<const int>> PLOTSYM = std::nullopt);
// _gm: the group name and group plot symbol of used dependent i, with NAME(i).
void DEP_DX_WRITE_GM(int IU, int N, std::span<const rt::FixedText> NAME, int FLAG);

// ROOT._ss, replaced: one row per iteration i = 1..NITER, numbered from 0, with SSWROBS(i),
// SSWRTOT(i) - SSWROBS(i), SSWRTOT(i) and NOBSINCL(i). The first argument is not used. A
// file that cannot be opened stops the run.
void DEP_UEV_DX_WRITE_SS(int IDUM, std::span<const int> NOBSINCL, int NITER, std::string_view ROOT,
                         std::span<const double> SSWROBS, std::span<const double> SSWRTOT);
