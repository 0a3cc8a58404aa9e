/*
 * Writes the prediction output files of a run and reads its _p and _pv tables back.
 * UTLQARMO_DX_WRITE_PREDS checks its inputs, writes the prior files when items exist beyond
 * MPRREG, then writes _dmp, _p and _pv while gathering per-group statistics, and prints the group
 * summary to IOUT. As bit 0 of FLAGSENS and of FLAGSP allow, it then reads the evaluation
 * parameters from _pc and _mv and writes five sensitivity tables. The helpers share the group
 * names, use flags and reference values kept in DEP, and the plot symbols found while writing _p
 * feed the sensitivity tables. UTLQARMO_DX_READ_P reads _p, and _pv when bit 0 of FLAG is set, row
 * by row, and stops when the names in a row differ.
 */
#include "hostexchange/prediction_files.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hostexchange/dm_file.h"
#include "hostexchange/labelled_tables.h"
#include "hostexchange/parameter_tables.h"
#include "matrices/cdm_build.h"
#include "matrices/dx_matrices.h"
#include "matrices/dx_registry.h"
#include "modeldata/dep/dependents.h"
#include "modeldata/pri/prior.h"
#include "modeldata/sen/sensitivity_writers.h"
#include "runtime/io.h"
#include "utilities/file_names.h"
#include "utilities/messages.h"
#include "utilities/run_services.h"

namespace {

constexpr std::string_view kRoutine = "UTLQARMO_DX_WRITE_PREDS";
// Starting extremes: the first value added replaces them, and a group with no entries keeps them.
constexpr double kLargest = std::numeric_limits<double>::max();

// The statistics of one prediction group.
struct GroupStats {
    int n = 0;
    int nr = 0;  // predictions with a reference value other than 0
    int below = 0;
    int above = 0;
    // The averages stay 0 until they are set after all predictions are added, and they are set
    // only for groups in use.
    double largest = -kLargest, smallest = kLargest, sum = 0.0, average = 0.0;
    double diff_max = -kLargest, diff_min = kLargest, diff_sum = 0.0, diff_average = 0.0;
    double pct_max = -kLargest, pct_min = kLargest, pct_sum = 0.0, pct_average = 0.0;

    // Counts one prediction against its reference. Pred 8 with ref 10 adds 1 to below, diff 2 and
    // pct 20; pred 12 with ref 10 adds 1 to above with the same diff and pct. A prediction equal
    // to its reference counts in neither below nor above.
    void add(double pred, double ref) {
        ++n;
        if (pred < ref) ++below;
        if (pred > ref) ++above;
        largest = std::max(largest, pred);
        smallest = std::min(smallest, pred);
        sum += pred;
        const double diff = std::fabs(ref - pred);
        diff_max = std::max(diff_max, diff);
        diff_min = std::min(diff_min, diff);
        diff_sum += diff;
        // A reference of 0 would divide by zero, so such a prediction counts only in the absolute
        // and deviational figures, not in nr or the percentages.
        if (ref == 0.0) return;
        ++nr;
        // Only the difference is taken absolute, so the percentage keeps the sign of ref.
        const double pct = 100.0 * diff / ref;
        pct_max = std::max(pct_max, pct);
        pct_min = std::min(pct_min, pct);
        pct_sum += pct;
    }
};

// The closing text of the summary; the first and the ninth line are 61 characters wide, the
// others 63.
struct TextLine {
    std::string_view text;
    std::size_t width;
};
// A width of 0 makes the line an empty record; the other lines, blank ones included, are padded
// with blanks to their width.
constexpr TextLine kInterpretation[] = {
    {"   *INTERPRETING STATISTICS FOR PREDICTION GROUPS*", 61},
    {"", 0},
    {"Statistics are presented for each PREDICTION GROUP", 63},
    {"  Statistics are of three types:", 63},
    {"", 63},
    {"   ABSOLUTE    - LARGEST, SMALLEST, AVERAGE", 63},
    {"   DEVIATIONAL - deviation from user specified reference value", 63},
    {"                 DIFF-MAX, DIFF-MIN, DIFF-AVG", 63},
    {"   RELATIVE    - % deviation relative to reference value", 63},
    {"                 %DIFF-MAX, %DIFF-MIN, %-DIFF-AVG", 61},
    {"", 63},
    {"This summary table can be used to indicate the deviation of", 63},
    {"simulated predictions from reference values. HOWEVER - if", 63},
    {"there is no supportable basis for specifying a reference", 63},
    {"value, DEVIATIONAL and RELATIVE statistics are meaningless.", 63},
    {"THUS use only ABSOLUTE statistics for PREDICTIONS.", 63},
    {"The documentation of the parameter-estimation code discusses", 63},
    {"these statistics and their use further.", 63},
};

// Two blank records, then four 18-dash fields that frame each table's heading; kRuleUnder is the
// same rule without the blank records.
constexpr std::string_view kRule = "(/,/,4(1X,18('-'),1X))";
constexpr std::string_view kRuleUnder = "(4(1X,18('-'),1X))";
// The group name, then three values in G16.7 form.
constexpr std::string_view kStatsRow = "(3X,A12,5X,3(2X,1P,G16.7,2X))";
constexpr std::string_view kNoStats = "(3X,A12,6X,'Group statistics cannot be calculated, too many Obsvalues=0')";

// Opens root+ext with the given status and returns its unit. A unit below 1 means failure, which
// stops the run with a message naming the file and the routine.
int open_or_stop(std::string_view root, std::string_view ext, std::string_view status, std::string_view routine,
                 std::optional<int> recl = std::nullopt) {
    const int iu = UTL_DX_OPEN(root, ext, status, recl);
    if (iu >= 1) return iu;
    MSGBUFFER = "ERROR: Cannot open file " + utl::dx_file_name(root, ext, routine) + " (" + std::string(routine) + ")";
    UTL_STOP();
}

// Prints four tables through `table` in order: absolute, deviational, relative, then counts. The
// interpretation text follows.
void write_summary(int iout, const std::vector<GroupStats>& stats) {
    rt::write(iout, "(/,/,/,1X,'PREDICTION SUMMARY STATISTICS:',/)");
    rt::write(iout, "(1X,'  == SUMMARY STATISTICS FOR PREDICTION GROUPS ==')");
    // `no_stats` says when a group gets the "cannot be calculated" line instead of its row.
    const auto table = [&](std::string_view heading, auto row, auto no_stats) {
        rt::write(iout, kRule);
        rt::write(iout, heading);
        rt::write(iout, kRuleUnder);
        // Groups appear in the order DEP holds them, with at most one line each.
        for (std::size_t g = 0; g < stats.size(); ++g) {
            const std::string_view name = DEP.DEP_GRPNAME[g].view();
            if (no_stats(stats[g]) && (DEP.DEP_GRPUSE[g] || edition_2012()))  // the 2012 edition: unused groups too
                rt::write(iout, kNoStats, name);
            else if (DEP.DEP_GRPUSE[g])
                row(name, stats[g]);
        }
    };
    // The absolute and count tables never print the cannot-be-calculated line, so a group in use
    // always gets its row there.
    const auto never = [](const GroupStats&) { return false; };
    table(
        "(5X,'GROUP NAME',5X,6X,'LARGEST',7X,6X,'SMALLEST',6X,6X,'AVERAGE')",
        [&](std::string_view name, const GroupStats& s) {
            rt::write(iout, kStatsRow, name, s.largest, s.smallest, s.average);
        },
        never);
    // In the deviational table, a group with no predictions gets the cannot-be-calculated line.
    table(
        "(5X,'GROUP NAME',5X,6X,'DIFF-MAX',6X,6X,'DIFF-MIN',6X,6X,'DIFF-AVG')",
        [&](std::string_view name, const GroupStats& s) {
            rt::write(iout, kStatsRow, name, s.diff_max, s.diff_min, s.diff_average);
        },
        [](const GroupStats& s) { return s.n == 0; });
    // In the relative table, a group whose predictions all have reference 0, or that has no
    // predictions, has nr 0 and gets the cannot-be-calculated line.
    table(
        "(5X,'GROUP NAME',5X,5X,'%DIFF-MAX',6X,5X,'%DIFF-MIN',5X,6X,'%DIFF-AVG')",
        [&](std::string_view name, const GroupStats& s) {
            rt::write(iout, kStatsRow, name, s.pct_max, s.pct_min, s.pct_average);
        },
        [](const GroupStats& s) { return s.nr == 0; });
    // Counts of predictions below and above their reference values.
    table(
        "(5X,'GROUP NAME',5X,6X,'# < REF',6X,6X,'# > REF')",
        [&](std::string_view name, const GroupStats& s) {
            rt::write(iout, "(3X,A12,5X,2(2X,I12,6X))", name, s.below, s.above);
        },
        never);
    rt::write(iout, "(A)", " ");
    rt::write(iout, "(A)", "");
    // Each line of nonzero width is padded with blanks to that width, e.g. the 50-character first
    // line to 61, and written after two spaces.
    for (const TextLine& line : kInterpretation) {
        if (line.width == 0) {
            rt::write(iout, "(A)", "");
            continue;
        }
        std::string field(line.text);
        field.resize(line.width, ' ');
        rt::write(iout, "(2X,A)", field);
    }
    rt::write(iout, "(A)", "");
}

// The prior information that serves the predictions: _prp, _suprip, _wtprip and _mvp.
void write_prior_for_predictions(int mpr, int mprreg, int nppe, int npar, std::span<const int> index,
                                 std::span<const rt::FixedText> priname, const CDMATRIX& priwt,
                                 const CDMATRIX& prisqrtwt, std::string_view rootin, std::string_view rootout,
                                 std::span<const rt::FixedText> parname, std::span<const double> senspri) {
    // The prior items after the first mprreg serve the predictions: mpr 8 and mprreg 5 give np 3,
    // which are items 6 to 8.
    const int np = mpr - mprreg;
    const std::size_t first = static_cast<std::size_t>(mprreg);
    PRI_UEV_DX_WRITE_PRP(mpr, mprreg, rootout);

    // The plot symbols of items mprreg+1..mpr come from PRI_PLOTSYMBOL, so it must hold at least
    // mpr entries.
    require_size(PRIOR.PRI_PLOTSYMBOL.size(), mpr, kRoutine, "PRI_PLOTSYMBOL");
    int iu = open_or_stop(rootout, SUPRIP_EXTENSION, "REPLACE", kRoutine);
    // SENSPRI holds nppe sensitivities per prior item, item after item, so these items start at
    // mprreg * nppe. With mprreg 5, nppe 4 and np 3 they are entries 20 to 31.
    SEN_UEV_DX_WRITE_MATRIX(iu, np, nppe, npar, priname.subspan(first, static_cast<std::size_t>(np)), index, parname,
                            senspri.subspan(first * static_cast<std::size_t>(nppe),
                                            static_cast<std::size_t>(np) * static_cast<std::size_t>(nppe)),
                            std::span<const int>(PRIOR.PRI_PLOTSYMBOL).subspan(first, static_cast<std::size_t>(np)));
    UTL_DX_CLOSE(SUPRIP_EXTENSION);

    CDMATRIX wt, sqrtwt;
    int ierr = 0;
    // Both matrices are cut to rows and columns mprreg+1..mpr. The second cut runs only if the
    // first succeeded, and any failure stops the run as a program error.
    UTL_GET_MATRIX_SECTION_CDM(ierr, priwt, mprreg + 1, mpr, mprreg + 1, mpr, wt);
    if (ierr == 0) UTL_GET_MATRIX_SECTION_CDM(ierr, prisqrtwt, mprreg + 1, mpr, mprreg + 1, mpr, sqrtwt);
    if (ierr != 0) {
        MSGBUFFER = "The prior weight matrices do not hold the prior items " + std::to_string(mprreg + 1) + " to " +
                    std::to_string(mpr);
        UTL_PROGERROR(kRoutine);
    }
    UTL_DX_WRITE_WT(rootout, "_wtprip", wt, sqrtwt);

    // The summary file is read whole, as a check of it; its values are not used.
    DMSUMMARY dm;
    int idum = 0;
    UTLQARMO_DX_READ_DM(idum, rootin, dm.AICC, dm.BIC, dm.LNDETFIM, dm.HQ, dm.CONVERGE, dm.ITERP, dm.KASHYAP, dm.MLOFD,
                        dm.MLOFDP, dm.MODELLENGTH, dm.MODELMASS, dm.MODELNAME, dm.MODELTIME, dm.MPR, dm.NDINC, dm.NPE,
                        dm.NPERD, dm.NPS, dm.NOBS, dm.RN2DEP, dm.RN2DEPPRI, dm.STDERR, dm.CEV);

    // A diagonal np x np matrix of variances, each the inverse of the item's diagonal prior
    // weight; weight 4 gives 0.25. Off-diagonal entries stay 0.
    std::vector<double> mvp(static_cast<std::size_t>(np) * static_cast<std::size_t>(np), 0.0);
    std::vector<int> names(static_cast<std::size_t>(np));
    for (int k = 1; k <= np; ++k) {
        // Diagonal entry k sits at (k-1)*(np+1) in the column-major array.
        mvp[static_cast<std::size_t>(k - 1) * static_cast<std::size_t>(np + 1)] =
            1.0 / UTL_GETVAL_CDM(priwt, mprreg + k, mprreg + k);
        // The items take the last np parameter numbers: npar 10 and np 3 give 8, 9 and 10.
        names[static_cast<std::size_t>(k - 1)] = npar - np + k;
    }
    UTL_DX_WRITE_MCMV(MVP_EXTENSION, np, 0, names, rootout, parname, mvp);
}

// _dmp, _p and _pv: the plot symbols of the predictions into `plot`; the statistics of the
// prediction groups, their averages for the groups in use.
std::vector<GroupStats> write_prediction_values(std::string_view rootout, int npred, int nppe,
                                                std::span<const double> pred, std::span<const rt::FixedText> predname,
                                                const CDMATRIX& predwt, std::vector<int>& plot) {
    // _dmp holds only the number of prediction groups and the number of evaluation parameters.
    int iu = open_or_stop(rootout, "_dmp", "REPLACE", kRoutine);
    rt::write(iu, "('\"NUMBER OF PREDICTION GROUPS = \"',I10)", DEP.DEP_NPREDGRP);
    rt::write(iu, "('\"NUMBER OF PARAMETERS FOR PREDICTIVE EVALUATION = \"',I10)", nppe);
    UTL_DX_CLOSE("_dmp");
    const int iu_p = open_or_stop(rootout, "_p", "REPLACE", kRoutine);
    const int iu_pv = open_or_stop(rootout, "_pv", "REPLACE", kRoutine);
    rt::write(iu_p, "(1X,' \"PREDICTED VALUE\" \"PLOT SYMBOL\" \"PREDICTION NAME\" ')");
    rt::write(iu_pv, "(1X,' \"PREDICTION VARIANCE\" \"PREDICTION NAME\" \"PREDICTION GROUP\"')");

    // A negative group count gives no groups.
    const std::size_t ngroups = static_cast<std::size_t>(std::max(DEP.DEP_NPREDGRP, 0));
    std::vector<GroupStats> stats(ngroups);
    // Each prediction's plot symbol slot is passed to DEP_GET_GROUP together with its group. The
    // caller passes this vector on to the sensitivity tables.
    plot.assign(static_cast<std::size_t>(npred), 0);
    rt::FixedText group(DEP_GROUP_LENGTH);
    for (int i = 1; i <= npred; ++i) {
        const std::size_t k = static_cast<std::size_t>(i - 1);
        DEP_GET_GROUP(i, group, plot[k], "USED");
        rt::write(iu_p, "(1X,G25.16,1X,I10,1X,A20)", pred[k], plot[k], predname[k]);
        // The prediction variance is the inverse of the diagonal prediction weight.
        rt::write(iu_pv, "(1X,G25.16,1X,A20,1X,A12)", 1.0 / UTL_GETVAL_CDM(predwt, i, i), predname[k], group);
        // A prediction outside the prediction groups counts in none of them.
        for (std::size_t g = 0; g < ngroups; ++g) {
            if (DEP.DEP_GRPNAME[g].view() != group.view()) continue;
            // The reference value of prediction i is DEP_DEPVALUE at the same position. Only the
            // first group whose name matches takes it.
            stats[g].add(pred[k], DEP.DEP_DEPVALUE[k]);
            break;
        }
    }
    UTL_DX_CLOSE("_p");
    UTL_DX_CLOSE("_pv");
    // Averages are formed only for groups in use and only over nonzero counts; other groups keep
    // 0. The percentage average divides by nr, not n: three predictions, two with a nonzero
    // reference, give pct_sum / 2.
    for (std::size_t g = 0; g < ngroups; ++g) {
        if (!DEP.DEP_GRPUSE[g]) continue;
        GroupStats& st = stats[g];
        if (st.n > 0) {
            st.average = st.sum / st.n;
            st.diff_average = st.diff_sum / st.n;
        }
        if (st.nr > 0) st.pct_average = st.pct_sum / st.nr;
    }
    return stats;
}

// The values and log flags of the parameters of predictive evaluation: the first npe from _pc,
// the others from B and LN. False, with IFAIL 1 and the message in the buffer, when _pc ends
// too soon.
bool read_evaluation_parameters(int& IFAIL, std::string_view rootin, int npe, int nppe, std::span<const int> index,
                                std::span<const double> b, std::span<const int> ln, std::vector<double>& value,
                                std::vector<int>& logged) {
    // _pc must exist: a missing file stops the run, while a file that ends too soon sets IFAIL.
    const int iu = open_or_stop(rootin, "_pc", "OLD", kRoutine);
    // Returns false on status 0. Any other nonzero status goes to rt::io_failure first; then _pc
    // is closed, IFAIL and the message are set, and true is returned.
    const auto ended = [&](int s) {
        if (s == 0) return false;
        if (s != rt::IOSTAT_END) rt::io_failure(iu, s);
        UTL_DX_CLOSE("_pc");
        IFAIL = 1;
        MSGBUFFER = " Error in UTLQARMO_DX_WRITE_PREDS reading  _pc; could not write _sp files";
        return true;
    };
    std::string heading;
    // The heading record is read and discarded.
    if (ended(rt::read_record(iu, heading))) return false;
    rt::FixedText name(PARNAM_LENGTH);
    double lower = 0.0, upper = 0.0;
    // Each row holds a name, the value, two bounds and the log flag; only the value and the log
    // flag are kept.
    for (int c = 0; c < npe; ++c)
        if (ended(rt::try_read_list(iu, name, value[c], lower, upper, logged[c]))) return false;
    UTL_DX_CLOSE("_pc");
    // The rest come from the current parameter values through INDEX, which is 1-based: INDEX(c) =
    // 7 takes B and LN at position 6.
    for (int c = std::max(npe, 0); c < nppe; ++c) {
        const std::size_t p = static_cast<std::size_t>(index[c] - 1);
        value[c] = b[p];
        logged[c] = ln[p];
    }
    return true;
}

// The standard deviations of the parameters of predictive evaluation: of the first npe from
// _mv, of the others from the prior weights of the items after the first mprreg.
std::vector<double> evaluation_parameter_sd(std::string_view rootin, int npe, int nppe, int mprreg,
                                            const CDMATRIX& priwt) {
    std::vector<double> sd(static_cast<std::size_t>(nppe));
    if (npe > 0) {
        std::vector<rt::FixedText> mvnames(static_cast<std::size_t>(npe), rt::FixedText(PARNAM_LENGTH));
        std::vector<double> v(static_cast<std::size_t>(npe) * static_cast<std::size_t>(npe));
        UTL_DX_READ_MCMV(MV_EXTENSION, npe, rootin, mvnames, v);
        // Each standard deviation is the square root of a diagonal entry of the npe x npe variance
        // matrix, entry c sitting at c*(npe+1).
        for (int c = 0; c < npe; ++c) sd[c] = std::sqrt(v[static_cast<std::size_t>(c) * (npe + 1)]);
    }
    for (int c = std::max(npe, 0); c < nppe; ++c) {
        // Evaluation parameter c beyond npe maps to prior item mprreg + (c - npe + 1). With npe 3
        // and mprreg 4, c = 3 is item 5 and c = 4 is item 6.
        const int k = c - npe + 1;
        sd[c] = std::sqrt(1.0 / UTL_GETVAL_CDM(priwt, mprreg + k, mprreg + k));
    }
    return sd;
}

// The sensitivity tables of the predictions: unscaled (_spu), scaled by the parameters'
// standard deviations or values and by the reference values (_spsr, _sppr) or the predicted
// values (_spsp, _sppp).
void write_prediction_sensitivities(std::string_view rootout, int npred, int nppe, int npar, std::span<const int> index,
                                    std::span<const int> ln, std::span<const rt::FixedText> parname,
                                    std::span<const double> pred, std::span<const rt::FixedText> predname,
                                    std::span<const int> plot, std::span<const double> senspred,
                                    const std::vector<double>& value, const std::vector<int>& logged,
                                    const std::vector<double>& sd) {
    // For a log-transformed parameter, q is log10 of its value and scale is its value; otherwise
    // both are 1. Value 100 with the log flag gives q 2 and scale 100.
    std::vector<double> q(static_cast<std::size_t>(nppe)), scale(static_cast<std::size_t>(nppe));
    for (int c = 0; c < nppe; ++c) {
        q[c] = logged[c] > 0 ? std::log10(value[c]) : 1.0;
        scale[c] = logged[c] > 0 ? value[c] : 1.0;
    }
    // The same two labels head every table.
    const std::vector<rt::FixedText> labels = {rt::FixedText(15, "PREDICTION NAME"), rt::FixedText(15, "PLOT SYMBOL")};
    // The table is sized and first filled from SENSPRED. Each write_table call then overwrites
    // every entry, so no table carries values from the one before.
    std::vector<double> table(senspred.begin(), senspred.begin() + static_cast<long>(nppe) * npred);
    const auto write_table = [&](std::string_view ext, auto entry) {
        for (int i = 0; i < npred; ++i)
            for (int c = 0; c < nppe; ++c) {
                // SENSPRED holds nppe sensitivities per prediction, prediction after prediction.
                const std::size_t at = static_cast<std::size_t>(i) * nppe + c;
                table[at] = entry(i, c, senspred[at]);
            }
        // Each table is opened with the record length SP_TABLE_RECORD_LENGTH and closed before the
        // next one is built.
        const int unit = open_or_stop(rootout, ext, "REPLACE", kRoutine, SP_TABLE_RECORD_LENGTH);
        UTLQARMO_DX_WRITE_LPS_TABLE(unit, npred, nppe, npar, index, parname, table, predname, plot,
                                    std::span<const rt::FixedText>(labels));
        UTL_DX_CLOSE(ext);
    };
    const auto ref = [&](int i) { return DEP.DEP_DEPVALUE[static_cast<std::size_t>(i)]; };
    write_table("_spu", [](int, int, double s) { return s; });
    // Scales by standard deviation over reference: scale 1, sd 0.5 and ref 10 multiply s by 0.05.
    // A reference of 0 gives 0.
    write_table("_spsr",
                [&](int i, int c, double s) { return ref(i) == 0.0 ? 0.0 : std::fabs(scale[c] * sd[c] / ref(i)) * s; });
    // A parameter whose LN flag, taken through INDEX, is 1 is divided by |ref| only. The others
    // are multiplied by |value * q / ref|, e.g. value 5, q 1 and ref 20 give 0.25.
    write_table("_sppr", [&](int i, int c, double s) {
        if (ref(i) == 0.0) return 0.0;
        if (ln[static_cast<std::size_t>(index[c] - 1)] == 1) return s / std::fabs(ref(i));
        return std::fabs(value[c] * q[c] / ref(i)) * s;
    });
    // _spsp and _sppp repeat _spsr and the second branch of _sppr with the predicted value in
    // place of the reference.
    write_table("_spsp", [&](int i, int c, double s) {
        return pred[i] == 0.0 ? 0.0 : std::fabs(scale[c] * sd[c] / pred[i]) * s;
    });
    write_table("_sppp", [&](int i, int c, double s) {
        return pred[i] == 0.0 ? 0.0 : std::fabs(value[c] * q[c] / pred[i]) * s;
    });
}

}  // namespace

void UTLQARMO_DX_WRITE_PREDS(int& IFAIL, int IOUT, int MPR, int MPRREG, int NPRED, int NPPE, int NPPRI, int NPAR,
                             int FLAGSENS, std::span<const int> INDEX, std::span<const int> LN,
                             std::span<const double> PRED, std::span<const rt::FixedText> PRINAME,
                             const CDMATRIX& PRIWT, const CDMATRIX& PRISQRTWT, std::span<const double> B,
                             std::span<const rt::FixedText> PREDNAME, std::string_view ROOTIN, std::string_view ROOTOUT,
                             std::span<const rt::FixedText> PARNAME, const CDMATRIX& PREDWT,
                             std::span<const double> SENSPRI, std::span<const double> SENSPRED, int FLAGSP) {
    // IFAIL is cleared first; only a _pc that ends too soon sets it again.
    IFAIL = 0;
    // Negative counts are treated as 0 for sizes and loops.
    const int npred = std::max(NPRED, 0);
    const int nppe = std::max(NPPE, 0);
    const int np = std::max(MPR - MPRREG, 0);
    require_size(INDEX.size(), nppe, kRoutine, "INDEX");
    // Each INDEX entry is a 1-based parameter number. One outside 1..NPAR stops the run as a
    // program error before any file is written.
    for (int c = 1; c <= nppe; ++c) {
        const int p = INDEX[static_cast<std::size_t>(c - 1)];
        if (p >= 1 && p <= NPAR) continue;
        MSGBUFFER = "INDEX(" + std::to_string(c) + ") is " + std::to_string(p) + ", outside 1.." + std::to_string(NPAR);
        UTL_PROGERROR(kRoutine);
    }
    require_size(LN.size(), NPAR, kRoutine, "LN");
    require_size(B.size(), NPAR, kRoutine, "B");
    require_size(PARNAME.size(), NPAR, kRoutine, "PARNAME");
    require_size(PRED.size(), npred, kRoutine, "PRED");
    require_size(PREDNAME.size(), npred, kRoutine, "PREDNAME");
    require_size(DEP.DEP_DEPVALUE.size(), npred, kRoutine, "DEP_DEPVALUE");
    require_size(DEP.DEP_GRPUSE.size(), DEP.DEP_NPREDGRP, kRoutine, "DEP_GRPUSE");
    // The prior files are written only when items exist beyond the first MPRREG.
    if (np > 0) {
        require_size(PRINAME.size(), MPR, kRoutine, "PRINAME");
        require_size(SENSPRI.size(), static_cast<long>(MPR) * nppe, kRoutine, "SENSPRI");
        write_prior_for_predictions(MPR, MPRREG, nppe, NPAR, INDEX, PRINAME, PRIWT, PRISQRTWT, ROOTIN, ROOTOUT, PARNAME,
                                    SENSPRI);
    }

    std::vector<int> plot;
    // NPPE is passed unclamped, since it is only printed to _dmp.
    const std::vector<GroupStats> stats = write_prediction_values(ROOTOUT, npred, NPPE, PRED, PREDNAME, PREDWT, plot);
    if (IOUT > 0) write_summary(IOUT, stats);

    // Bit 0 of FLAGSENS asks for the evaluation parameters. Without it, the routine returns after
    // _p, _pv and the summary.
    if ((FLAGSENS & 1) == 0) return;
    // Of the NPPE evaluation parameters, the first NPPE - NPPRI come from _pc and _mv and the rest
    // from B, LN and the prior weights.
    const int npe = NPPE - NPPRI;
    require_size(SENSPRED.size(), static_cast<long>(nppe) * npred, kRoutine, "SENSPRED");
    std::vector<double> value(static_cast<std::size_t>(nppe));
    std::vector<int> logged(static_cast<std::size_t>(nppe));
    // A _pc that ends too soon returns with IFAIL 1.
    if (!read_evaluation_parameters(IFAIL, ROOTIN, npe, nppe, INDEX, B, LN, value, logged)) return;
    const std::vector<double> sd = evaluation_parameter_sd(ROOTIN, npe, nppe, MPRREG, PRIWT);

    // Bit 0 of FLAGSP asks for the sensitivity tables.
    if ((FLAGSP & 1) == 0) return;
    write_prediction_sensitivities(ROOTOUT, npred, nppe, NPAR, INDEX, LN, PARNAME, PRED, PREDNAME, plot, SENSPRED,
                                   value, logged, sd);
}

void UTLQARMO_DX_READ_P(int IOUT, std::string_view ROOT, int NPRED, int FLAG, std::span<rt::FixedText> GROUP,
                        std::span<rt::FixedText> NAME, std::span<double> VALUE, std::span<double> VARIANCE,
                        std::span<int> PLOTSYM) {
    const int npred = std::max(NPRED, 0);
    // Bit 0 of FLAG asks for _pv as well as _p.
    const bool with_pv = (FLAG & 1) != 0;
    constexpr std::string_view routine = "UTLQARMO_DX_READ_P";
    // Opens a file that must already exist. A failure is reported to the screen, and to IOUT when
    // it is positive and not the screen, before the run stops. The heading record is skipped, so
    // the unit returned stands at the first data row.
    const auto open = [&](std::string_view ext) {
        const int iu = UTL_DX_OPEN(ROOT, ext, "OLD");
        if (iu < 1) {
            constexpr std::string_view format = "(/,1X,'ERROR: Cannot open file \"',A,'\"')";
            const std::string file = utl::dx_file_name(ROOT, ext, routine);
            rt::write(rt::SCREEN, format, file);
            if (IOUT > 0 && IOUT != rt::SCREEN) rt::write(IOUT, format, file);
            UTL_STOP();
        }
        std::string heading;
        if (const int s = rt::read_record(iu, heading)) rt::io_failure(iu, s);
        return iu;
    };
    const int iu_p = open("_p");
    // Unit 0 marks _pv as not read.
    const int iu_pv = with_pv ? open("_pv") : 0;
    // The array sizes are checked after the files are opened, so a missing file is reported first.
    for (const std::size_t have : {NAME.size(), VALUE.size(), PLOTSYM.size()})
        if (have < static_cast<std::size_t>(npred)) {
            MSGBUFFER = "The output arrays hold fewer than NPRED = " + std::to_string(npred) + " elements";
            UTL_PROGERROR(routine);
        }
    if (with_pv &&
        (GROUP.size() < static_cast<std::size_t>(npred) || VARIANCE.size() < static_cast<std::size_t>(npred))) {
        MSGBUFFER = "GROUP and VARIANCE hold fewer than NPRED = " + std::to_string(npred) + " elements";
        UTL_PROGERROR(routine);
    }
    // The name read from _pv has the width of the output names, or 20 when NAME is empty.
    rt::FixedText pvname(NAME.empty() ? 20 : NAME[0].size());
    for (std::size_t i = 0; i < static_cast<std::size_t>(npred); ++i) {
        // Each _p row gives the value, plot symbol and name; each _pv row gives the variance, name
        // and group.
        if (const int s = rt::try_read_list_data(iu_p, VALUE[i], PLOTSYM[i], NAME[i])) rt::io_failure(iu_p, s);
        if (!with_pv) continue;
        if (const int s = rt::try_read_list_data(iu_pv, VARIANCE[i], pvname, GROUP[i])) rt::io_failure(iu_pv, s);
        // Names are compared with trailing blanks removed, so their widths may differ.
        if (rt::trim_right(pvname.view()) == rt::trim_right(NAME[i].view())) continue;
        // The printer rewrites the buffer, so each copy is printed from the text afresh.
        const int out = report_unit(IOUT);
        const auto print_both = [out](std::string_view text, std::string_view error) {
            MSGBUFFER = text;
            UTL_PRINTMESSAGE(out, error, "yes", "yes");
            if (out == rt::SCREEN) return;
            MSGBUFFER = text;
            UTL_PRINTMESSAGE(rt::SCREEN, error, "yes", "yes");
        };
        // The first message is printed as an error, the second is not.
        print_both("Names or Plotsymbols do not match in _p and _pv files", "yes");
        print_both("Rerun codes that generated prediction information", "no");
        // The buffer is cleared so that the stop carries only the row number and the two file
        // names.
        MSGBUFFER = "";
        UTL_STOP("Row " + std::to_string(i + 1) + " of " + utl::dx_file_name(ROOT, "_p", routine) + " and " +
                 utl::dx_file_name(ROOT, "_pv", routine));
    }
    UTL_DX_CLOSE("_p");
    if (with_pv) UTL_DX_CLOSE("_pv");
}
