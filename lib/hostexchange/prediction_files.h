// The prediction files of the host code.
//
// After the predictions have been evaluated the host writes, under the output root: the
// counts _dmp, the predicted values _p and their variances _pv, a summary of the predictions
// by prediction group on its listing, the prior information that serves the predictions
// (_prp, _suprip, _wtprip, _mvp) and the prediction sensitivity tables _spu, _spsr, _sppr,
// _spsp and _sppp:
//
//   _p    "PREDICTED VALUE" "PLOT SYMBOL" "PREDICTION NAME", then (1X,G25.16,1X,I10,1X,A20)
//   _pv   "PREDICTION VARIANCE" "PREDICTION NAME" "PREDICTION GROUP", then
//         (1X,G25.16,1X,A20,1X,A12)
//
// The DEP module holds the predictions alone: prediction i is used dependent i, with its
// reference value DEP_DEPVALUE(i), and groups 1..DEP_NPREDGRP are the prediction groups.
#pragma once

#include <span>
#include <string_view>

#include "matrices/cdmatrix.h"
#include "runtime/fixed_text.h"

inline constexpr int SP_TABLE_RECORD_LENGTH = 16406;

// Writes the prediction files. Prior items MPRREG+1..MPR serve the predictions (NPPRI of
// them); the NPPE parameters for predictive evaluation are the estimated ones followed by one
// per such item, column c standing for parameter INDEX(c) of LN, B and PARNAME (NPAR long).
// SENSPRI(c, m) at (m - 1) * NPPE + c - 1 and SENSPRED(c, i) at (i - 1) * NPPE + c - 1 are
// the sensitivities of prior item m and prediction i. PREDWT is the prediction weight matrix,
// PRIWT and PRISQRTWT the prior weight matrix and its square root. ROOTIN's _dm is read, and
// when bit 0 of FLAGSENS is set its _pc and _mv; bit 0 of FLAGSP asks for the five _sp
// tables. A _pc that ends too early sets IFAIL 1 with the message left in MSGBUFFER, and no
// _sp table is written; otherwise IFAIL is 0. The summary has a row per used group; a group
// without predictions (without non-zero reference values) gets a line saying its statistics
// cannot be calculated in the deviational (relative) table, in the 2012 edition also when
// it is not used.
void UTLQARMO_DX_WRITE_PREDS(int& IFAIL, int IOUT, int MPR, int MPRREG, int NPRED, int NPPE, int NPPRI, int NPAR,
                             int FLAGSENS, std::span<const int> INDEX, std::span<const int> LN,
                             std::span<const double> PRED, std::span<const rt::FixedText> PRINAME,
                             const CDMATRIX& PRIWT, const CDMATRIX& PRISQRTWT, std::span<const double> B,
                             std::span<const rt::FixedText> PREDNAME, std::string_view ROOTIN, std::string_view ROOTOUT,
                             std::span<const rt::FixedText> PARNAME, const CDMATRIX& PREDWT,
                             std::span<const double> SENSPRI, std::span<const double> SENSPRED, int FLAGSP);

// Reads NPRED rows of ROOT._p (VALUE, PLOTSYM, NAME) and, when bit 0 of FLAG is set, of
// ROOT._pv (VARIANCE, GROUP). A file that cannot be opened, and a _pv name that differs from
// the _p name of its row, stop the run after their messages on IOUT and the screen.
void UTLQARMO_DX_READ_P(int IOUT, std::string_view ROOT, int NPRED, int FLAG, std::span<rt::FixedText> GROUP,
                        std::span<rt::FixedText> NAME, std::span<double> VALUE, std::span<double> VARIANCE,
                        std::span<int> PLOTSYM);
