// Square compressed matrices assembled from blocks along the diagonal.
//
// UTL_COMBINESQMATRIX joins two square matrices into one block-diagonal matrix (the
// observation and prior weight matrices, for instance). UTL_COVMAT builds the
// variance-covariance matrix of a list of members (observations, predictions or prior
// items) in list order: a member of no correlated group contributes its variance on the
// diagonal, each run of members of a correlated group a copy of that group's covariance
// matrix.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "matrices/cdmatrix.h"
#include "runtime/fixed_text.h"

// C := diag(A, B) for square A (order m) and B (order n): order m + n, NNZ = IDIM = the sum
// of the NNZ of A and B, named NAME (blank when absent). A stop when A or B is not square.
void UTL_COMBINESQMATRIX(const CDMATRIX& A, const CDMATRIX& B, CDMATRIX& C,
                         std::optional<std::string_view> NAME = std::nullopt);

// V := the variance-covariance matrix of the NMEM members. Member v belongs to group
// MEMGRP(v) (12 characters, any case) and has variance MEMVAR(v); MEMCORR(v) is true when
// its group has a covariance matrix: GRPCOV(i) names the matrix (among COVMATS, by NAME,
// same case) of group GRPNAME(i). Warnings and errors go to unit IOUT; a missing matrix or
// a run whose length does not match its matrix stops the run.
void UTL_COVMAT(int IOUT, int NCOVMAT, int NMEM, int NGRP, std::span<const CDMATRIX> COVMATS,
                std::span<const rt::FixedText> GRPCOV, std::span<const rt::FixedText> MEMGRP,
                std::span<const rt::FixedText> GRPNAME, std::span<const rt::FixedText> MEMNAME,
                std::span<const double> MEMVAR, const std::vector<bool>& MEMCORR, CDMATRIX& V);
