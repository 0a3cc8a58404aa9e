// Covariance assembly: square matrices joined along the diagonal and the covariance of groups.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "matrices/cdm_build.h"
#include "matrices/cdm_internal.h"
#include "matrices/covariance.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "utilities/messages.h"
#include "utilities/text.h"

namespace {

using namespace mtx::cdm_internal;

// ---- block-diagonal joins ----

// C := the square matrices `parts` placed along the diagonal, in order; only the NNZ stored
// entries of each part are carried over.
void join_diagonal(std::span<const CDMATRIX* const> parts, CDMATRIX& c, std::string_view name,
                   std::string_view routine) {
    std::int64_t order = 0;
    std::int64_t total = 0;
    for (const CDMATRIX* p : parts) {
        check_record(*p, routine);
        order += p->NR;
        total += p->NNZ;
    }
    require(order <= INT_MAX && total <= INT_MAX, routine, "Joined matrix too large");
    const int n = static_cast<int>(order);

    CDMATRIX result;
    result.NAME = name;
    result.IDIM = result.NNZ = static_cast<int>(total);
    result.NR = result.NC = n;
    result.DVAL.assign(static_cast<std::size_t>(total), 0.0);
    result.IPOS.assign(static_cast<std::size_t>(total), 0);
    result.ICOL.assign(static_cast<std::size_t>(n), 0);

    int offset = 0;  // rows and columns before the part
    int before = 0;  // entries before the part
    for (const CDMATRIX* p : parts) {
        for (int j = 1; j <= p->NC; ++j) {
            const int k = p->ICOL[j - 1];
            result.ICOL[offset + j - 1] = k != 0 ? k + before : 0;
        }
        for (int k = 1; k <= p->NNZ; ++k) {
            const std::int64_t pos = p->IPOS[k - 1];
            const auto [r, col] = cell_of(pos, p->NR);
            require(pos >= 1 && col <= p->NC, routine, "Stored position outside the matrix");
            result.IPOS[before + k - 1] = position(offset + r, offset + col, n);
            result.DVAL[before + k - 1] = p->DVAL[k - 1];
        }
        offset += p->NR;
        before += p->NNZ;
    }
    c = std::move(result);
}

// ---- the covariance of groups ----

// A name in upper case, as group names are compared.
rt::FixedText upper_name(std::string_view name) {
    rt::FixedText up(MATRIX_NAME_LENGTH);
    UTL_CASE(name, up, 1);
    return up;
}

// The runs of members in list order: a covariance matrix (index >= 0 into COVMATS) or a
// diagonal block of variances (-1 - index into `diagonals`). They are joined once at the end,
// which gives the same record as joining each run to the matrix built so far.
struct CovarianceRuns {
    std::span<const CDMATRIX> COVMATS;
    std::vector<int> runs;
    std::vector<CDMATRIX> diagonals;

    const CDMATRIX& piece(int run) const {
        return run >= 0 ? COVMATS[run] : diagonals[static_cast<std::size_t>(-1 - run)];
    }

    // Joining a run to the matrix built so far needs both square (the matrix so far can be
    // a copy of one covariance matrix only before its first join).
    void add(int run) {
        if (!runs.empty()) {
            const CDMATRIX& so_far = piece(runs[0]);
            const CDMATRIX& next = piece(run);
            if ((runs.size() == 1 && so_far.NR != so_far.NC) || next.NR != next.NC)
                screen_stop("(1X,'Programmer error: Matrix(ces) input to',' UTL_COMBINESQMATRIX is(are) not square')");
        }
        runs.push_back(run);
    }

    // The diagonal block of the n variances.
    void add_variances(int n, std::span<const double> variances) {
        CDMATRIX block;
        UTL_VEC2CDMATRIX_D(n, variances, block, 1);
        diagonals.push_back(std::move(block));
        add(-static_cast<int>(diagonals.size()));
    }
};

// The covariance matrix (1-based in COVMATS) of group g's correlated run of n members, whose
// last member is `member`: a warning when it is used already, a stop when there is none or
// when its dimension is not n.
int matrix_of_correlated_run(int IOUT, const rt::FixedText& g, int n, const rt::FixedText& member,
                             std::span<const CDMATRIX> COVMATS, std::span<const rt::FixedText> GRPCOV,
                             std::span<const rt::FixedText> GRPNAME, const std::vector<bool>& used) {
    int group = 0;
    for (int i = 1; i <= static_cast<int>(GRPNAME.size()) && group == 0; ++i)
        if (upper_name(GRPNAME[i - 1]) == g) group = i;
    if (group == 0 && VERBOSE > 0)
        rt::write(IOUT, "(1X,'WARNING: No match found for group \"',A,'\" (UTL_COVMAT)')", g.trimmed());
    // Without a group there is no matrix name to seek: the run is reported as having
    // no matching covariance matrix.
    const rt::FixedText wanted(MATRIX_NAME_LENGTH, group ? GRPCOV[group - 1].view() : std::string_view());
    int found = 0;
    if (group)
        for (int k = 1; k <= static_cast<int>(COVMATS.size()) && found == 0; ++k)
            if (COVMATS[k - 1].NAME == wanted) found = k;
    if (found == 0) {
        rt::write(IOUT, "(1X,'ERROR: No match found for CovMatrix \"',A,'\" (UTL_COVMAT)')", wanted);
        UTL_STOP();
    }
    const CDMATRIX& matrix = COVMATS[found - 1];
    if (used[found - 1])
        rt::write(IOUT,
                  "(/,1X,'WARNING: Covariance matrix \"',A,'\" is being used',' more than once',/,3X,"
                  "'in populating a variance-covariance',' matrix for all members.',/,3X,'The last member in',"
                  "' the group causing the problem is',/,3X,'\"',A,'\" (UTL_COVMAT)')",
                  matrix.NAME.trimmed(), member.trimmed());
    if (n != matrix.NC) {
        rt::write(IOUT,
                  "(/,1X,'ERROR: Number of contiguous members listed',' for group \"',A,'\"',/,3X,'is ',I6,"
                  "',',' which is inconsistent with dimension (',I6,' by ',I6,')',/,3X,"
                  "'of covariance matrix \"',A,'\" (UTL_COVMAT)')",
                  g.trimmed(), n, matrix.NR, matrix.NC, wanted);
        UTL_STOP();
    }
    return found;
}

}  // namespace

// ======================================================================================
// Block-diagonal assembly
// ======================================================================================

void UTL_COMBINESQMATRIX(const CDMATRIX& A, const CDMATRIX& B, CDMATRIX& C, std::optional<std::string_view> NAME) {
    if (A.NR != A.NC || B.NR != B.NC)
        screen_stop("(1X,'Programmer error: Matrix(ces) input to',' UTL_COMBINESQMATRIX is(are) not square')");
    const CDMATRIX* parts[] = {&A, &B};
    join_diagonal(parts, C, NAME.value_or(""), "UTL_COMBINESQMATRIX");
}

void UTL_COVMAT(int IOUT, int NCOVMAT, int NMEM, int NGRP, std::span<const CDMATRIX> COVMATS,
                std::span<const rt::FixedText> GRPCOV, std::span<const rt::FixedText> MEMGRP,
                std::span<const rt::FixedText> GRPNAME, std::span<const rt::FixedText> MEMNAME,
                std::span<const double> MEMVAR, const std::vector<bool>& MEMCORR, CDMATRIX& V) {
    constexpr std::string_view routine = "UTL_COVMAT";
    V = CDMATRIX{};
    if (NMEM < 1) return;
    const int ncov = std::max(NCOVMAT, 0);
    const int ngrp = std::max(NGRP, 0);
    check_length(COVMATS.size(), ncov, routine, "COVMATS shorter than NCOVMAT");
    check_length(GRPCOV.size(), ngrp, routine, "GRPCOV shorter than NGRP");
    check_length(GRPNAME.size(), ngrp, routine, "GRPNAME shorter than NGRP");
    check_length(MEMGRP.size(), NMEM, routine, "MEMGRP shorter than NMEM");
    check_length(MEMNAME.size(), NMEM, routine, "MEMNAME shorter than NMEM");
    check_length(MEMVAR.size(), NMEM, routine, "MEMVAR shorter than NMEM");
    check_length(MEMCORR.size(), NMEM, routine, "MEMCORR shorter than NMEM");
    const std::span<const CDMATRIX> covmats = COVMATS.first(static_cast<std::size_t>(ncov));

    CovarianceRuns runs{covmats, {}, {}};
    std::vector<bool> used(static_cast<std::size_t>(ncov), false);
    int istart = 1;
    int jstart = 1;
    for (int v = 1; v <= NMEM; ++v) {
        const rt::FixedText g = upper_name(MEMGRP[v - 1]);
        bool correlated;
        if (v < NMEM) {
            if (upper_name(MEMGRP[v]) == g) continue;
            if (MEMCORR[v - 1])
                correlated = true;
            else if (MEMCORR[v])
                correlated = false;
            else
                continue;  // an uncorrelated run goes on across a change of group
        } else {
            correlated = MEMCORR[v - 1];
        }

        if (!correlated) {
            runs.add_variances(v - jstart + 1, MEMVAR.subspan(static_cast<std::size_t>(jstart - 1)));
        } else {
            const int found = matrix_of_correlated_run(IOUT, g, v - istart + 1, MEMNAME[v - 1], covmats,
                                                       GRPCOV.first(static_cast<std::size_t>(ngrp)),
                                                       GRPNAME.first(static_cast<std::size_t>(ngrp)), used);
            runs.add(found - 1);
            used[found - 1] = true;
        }
        if (v < NMEM) {
            if (MEMCORR[v])
                istart = v + 1;
            else
                jstart = v + 1;
        }
    }

    if (runs.runs.size() == 1) {
        if (runs.runs[0] >= 0)
            UTL_COPY_CDM(V, COVMATS[runs.runs[0]]);
        else
            V = std::move(runs.diagonals[0]);
        return;
    }
    std::vector<const CDMATRIX*> parts;
    parts.reserve(runs.runs.size());
    for (int run : runs.runs) parts.push_back(&runs.piece(run));
    join_diagonal(parts, V, "", routine);
}
