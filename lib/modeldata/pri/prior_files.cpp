// The prior-information data-exchange files _pr and _prp, the prior residuals and the
// release of the module data.
//
// Both files are a heading record and one row per item: the name in its 20 characters, the
// plot symbol, the equation between double quotes and the native-space prior value. Rows
// have no length limit, so the longest equation fits.
#include <algorithm>
#include <cmath>
#include <string>

#include "equations/equations.h"
#include "matrices/dx_registry.h"
#include "matrices/products.h"
#include "modeldata/pri/prior.h"
#include "runtime/io.h"
#include "utilities/file_names.h"
#include "utilities/lines.h"
#include "utilities/messages.h"
#include "utilities/text.h"

namespace {

PriorModule& P = PRIOR;

constexpr double kLn10 = 2.30258509299405;
constexpr int kUnlimitedRecords = 0;

std::size_t at(int k) { return static_cast<std::size_t>(k - 1); }

[[noreturn]] void stop_on_open(std::string_view root, std::string_view ext, std::string_view routine) {
    (void)rt::try_write(rt::SCREEN, "(/,1X,'ERROR: Cannot open file \"',A,'\"')",
                        utl::dx_file_name(root, ext, routine));
    UTL_STOP();
}

// Items FIRST..LAST to ROOT.EXT.
void write_items(std::string_view root, std::string_view ext, int first, int last, bool lower_case) {
    if (static_cast<std::size_t>(std::max(last, 0)) > P.PRI_PRIORNAME.size()) {
        MSGBUFFER = "NPRI exceeds the number of stored prior items";
        UTL_PROGERROR(ext == "_pr" ? "PRI_UEV_DX_WRITE_PR" : "PRI_UEV_DX_WRITE_PRP");
    }
    const int iu = UTL_DX_OPEN(root, ext, "REPLACE", kUnlimitedRecords);
    if (iu < 1) stop_on_open(root, ext, ext == "_pr" ? "PRI_UEV_DX_WRITE_PR" : "PRI_UEV_DX_WRITE_PRP");
    rt::write(iu, "(1X,'\"PRIOR NAME\" \"PLOT SYMBOL\" \"EQUATION\" ','\"NATIVE SPACE PRIOR VALUE\"')");
    for (int k = first; k <= last; ++k) {
        const std::size_t i = at(k);
        if (lower_case) UTL_CASETRANS(P.PRI_EQUATION[i], "lo");
        const double value = P.PRI_ISLOG[i] == 1 ? std::exp(P.PRI_PRIORVALUE[i]) : P.PRI_PRIORVALUE[i];
        rt::write(iu, "(1X,A,1X,I6,5X,'\"',A,'\"',1X,G14.7)", P.PRI_PRIORNAME[i], P.PRI_PLOTSYMBOL[i],
                  P.PRI_EQUATION[i].trimmed(), value);
    }
    UTL_DX_CLOSE(ext);
}

// NPRI rows of ROOT.EXT; a short file or a field that does not convert stops with MESSAGE, a
// read that fails with its cause before it.
void read_items(std::string_view routine, std::string_view ext, std::string_view message, int npri,
                std::string_view root, std::span<int> plotsym, std::span<rt::FixedText> equation,
                std::span<rt::FixedText> name, std::span<double> value) {
    require_size(plotsym.size(), npri, routine, "PLOTSYM");
    require_size(equation.size(), npri, routine, "EQUATION");
    require_size(name.size(), npri, routine, "NAME");
    require_size(value.size(), npri, routine, "VALUE");
    const int iu = UTL_DX_OPEN(root, ext, "OLD", kUnlimitedRecords);
    if (iu < 1) stop_on_open(root, ext, routine);
    // The cause of a failed read first, then the message.
    const auto stop = [&](int status) {
        utl::tell_failed_read(iu, status, 0, routine);
        UTL_DX_CLOSE(ext);
        UTL_STOP(message);
    };
    if (const int s = rt::try_read_list(iu)) stop(s);
    std::string record;
    for (int k = 1; k <= npri; ++k) {
        const std::size_t i = at(k);
        if (const int s = rt::try_read_list_row(iu, record, name[i], plotsym[i], equation[i], value[i])) stop(s);
    }
    UTL_DX_CLOSE(ext);
}

}  // namespace

void PRI_UEV_DX_WRITE_PR(int NPRI, std::string_view ROOT) {
    if (NPRI < 1) return;
    write_items(ROOT, "_pr", 1, NPRI, true);
}

void PRI_UEV_DX_WRITE_PRP(int NPRI, int NPRIREG, std::string_view ROOT) {
    if (NPRI < 1) return;
    write_items(ROOT, "_prp", NPRIREG + 1, NPRI, false);
}

void PRI_UEV_DX_READ_PR(int NPRI, std::string_view ROOT, std::span<int> PLOTSYM, std::span<rt::FixedText> EQUATION,
                        std::span<rt::FixedText> NAME, std::span<double> VALUE) {
    read_items("PRI_UEV_DX_READ_PR", "_pr", "UNEXPECTED CONTENT _pr file, CHECK VERSION/RE-CREATE _pr", NPRI, ROOT,
               PLOTSYM, EQUATION, NAME, VALUE);
}

void PRI_UEV_DX_READ_PRP(int NPRI, std::string_view ROOT, std::span<int> PLOTSYM, std::span<rt::FixedText> EQUATION,
                         std::span<rt::FixedText> NAME, std::span<double> VALUE) {
    read_items("PRI_UEV_DX_READ_PRP", "_prp", "UNEXPECTED CONTENT _pr file, CHECK VERSION/RE-CREATE _prp", NPRI, ROOT,
               PLOTSYM, EQUATION, NAME, VALUE);
}

void PRI_UEV_RESIDUALS(int IOUT, int NPRI, int NEQOFFSET, int NVAR, std::span<const rt::FixedText> VARNAME,
                       std::span<const double> VARVAL) {
    if (static_cast<std::size_t>(std::max(NPRI, 0)) > std::min(P.PRI_EVALVALUE.size(), P.PRI_ISLOG.size())) {
        MSGBUFFER = "NPRI exceeds the evaluation arrays of the prior items";
        UTL_PROGERROR("PRI_UEV_RESIDUALS");
    }
    for (int i = 1; i <= NPRI; ++i) {
        const std::size_t k = at(i);
        int ifail = 0;
        int itype = 0;
        bool lval = false;
        EQN_EVALUATE(ifail, NEQOFFSET + i, NVAR, VARNAME, VARVAL, itype, P.PRI_EVALVALUE[k], lval);
        if (ifail != 0) {
            UTL_PRINTMESSAGE(IOUT, "yes", "yes", "yes");
            UTL_STOP("EQN_EVALUATE failed evaluating a prior equation");
        }
        // Only the equations of used items are checked for a number result when they are
        // installed; one of an unused item may still have a logical result.
        if (itype != 0) {
            MSGBUFFER = "Cannot evaluate prior equation \"" + std::string(P.PRI_EQNAME[k].trimmed()) +
                        "\": linear prior information equation must not have logical outcome.";
            UTL_PRINTMESSAGE(IOUT, "yes", "yes", "yes");
            UTL_STOP("EQN_EVALUATE gave a logical outcome for a prior equation");
        }
        if (P.PRI_ISLOG[k] == 1) P.PRI_EVALVALUE[k] = P.PRI_EVALVALUE[k] * kLn10;
        P.PRI_RESIDUAL[k] = P.PRI_PRIORVALUE[k] - P.PRI_EVALVALUE[k];
    }
    UTL_MATMULVEC_SUB_CDM_ODV_D(NPRI, P.PRI_SQRTWEIGHT, P.PRI_RESIDUAL, P.PRI_WTDRESIDUAL);
}

void PRI_CLN() {
    P.PRI_EQUATION = {};
    P.NUMINPRIGROUP = {};
    P.PRI_COVMATRIX = {};
    P.PRI_GROUPNAME = {};
    P.PRI_GRPNAME = {};
    P.grp_covmatrix = {};
    P.PRI_GRPMEMBERS = {};
    P.PRI_PRIORNAME = {};
    P.PRI_PRIORVALUE = {};
    P.PRI_STATISTIC = {};
    P.PRI_CORRELATED = {};
    P.PRI_WTDVALUE = {};
    P.PRI_COEF = {};
    TYP_FREE_KEYLISTS(P.PRI_GRPLISTS);
    TYP_FREE_KEYLISTS(P.PRI_LISTS[0]);
    TYP_FREE_CDMATRIX(P.PRI_WEIGHT);
    TYP_FREE_CDMATRIX(P.PRI_SQRTWEIGHT);
}
