#include "hostexchange/dm_file.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "matrices/dx_registry.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "utilities/file_names.h"
#include "utilities/lines.h"
#include "utilities/messages.h"
#include "utilities/run_services.h"

namespace {

constexpr int kFirstAppendedRecord = 24;
constexpr int kLowestSsRecord = 27;  // read by no item; passed over on the way to 28 and 29

constexpr std::string_view kUnexpected = "UNEXPECTED CONTENT _dm file, CHECK VERSION or RE-CREATE _dm";
constexpr std::string_view kExplanation =
    "(/,/,' If the _dm file is present and contains information about the ',/,"
    "' model, and if the content of the _dm file is unexpected, it is ',/,"
    "' likely, because the Orvante application used to create the _dm file',/,"
    "' is not compatible with the application code that is reading it. The',/,"
    "' likely solution is to rerun one, or both, code(s). The one that',/,"
    "' created the _dm file and the code that uses it. A common problem is',/,"
    "' that a user does not update the paths of batch files such that they',/,"
    "' all point to executables from the same download.',/,/)";

enum class Kind { Text, Integer, Real };

struct Record {
    std::string_view label;  // between the quotes
    std::string_view echo;   // echo name of the item read from it
    Kind kind;
};

// Records 1 to 29 in file order.
constexpr std::array<Record, 29> kRecords = {{
    {"MODEL NAME: ", " MODELNAME  ", Kind::Text},
    {"MODEL LENGTH UNITS: ", " MODELLENGTH  ", Kind::Text},
    {"MODEL MASS UNITS: ", " MODELMASS  ", Kind::Text},
    {"MODEL TIME UNITS: ", " MODELTIME  ", Kind::Text},
    {"NUMBER ESTIMATED PARAMETERS: ", " NPERD  ", Kind::Integer},
    {"ORIGINAL NUMBER ESTIMATED PARAMETERS: ", " NPE  ", Kind::Integer},
    {"TOTAL NUMBER PARAMETERS: ", " NPS  ", Kind::Integer},
    {"NUMBER OBSERVATIONS INCLUDED: ", " NDINC  ", Kind::Integer},
    {"NUMBER OBSERVATIONS PROVIDED: ", " NOBS  ", Kind::Integer},
    {"NUMBER PRIOR: ", " MPR  ", Kind::Integer},
    {"REGRESSION CONVERGED: ", " CONVERGE  ", Kind::Text},
    {"CALCULATED ERROR VARIANCE: ", " CEV  ", Kind::Real},
    {"STANDARD ERROR OF THE REGRESSION: ", " STDERR  ", Kind::Real},
    {"MAXIMUM LIKELIHOOD OBJECTIVE FUNCTION - DEPENDENTS (MLOFD): ", " MLOFD  ", Kind::Real},
    {"MAXIMUM LIKELIHOOD OBJECTIVE FUNCTION - DEPENDENTS AND PRIOR (MLOFDP): ", " MLOFDP  ", Kind::Real},
    {"AICc (MLOFD + AICc PENALTY): ", " AICc ObsOnly  ", Kind::Real},
    {"BIC (MLOFD + BIC PENALTY): ", " BIC ObsOnly  ", Kind::Real},
    {"HQ (MLOFD + HQ PENALTY): ", " HQ ObsOnly  ", Kind::Real},
    {"KASHYAP (MLOFD + KASHYAP PENALTY): ", " KASHYAP ObsOnly  ", Kind::Real},
    {"LN DETERMINANT OF FISHER INFORMATION MATRIX: ", " ln|FwObsOnly|  ", Kind::Real},
    {"RN2 DEPENDENTS: ", " RN2DEP  ", Kind::Real},
    {"RN2 DEPENDENTS AND PRIOR: ", " RN2DEP  ", Kind::Real},
    {"NUMBER OF ITERATIONS: ", " ITERP  ", Kind::Integer},
    {"KASHYAP (MLOFDP + KASHYAP PENALTY wPri): ", " KASHYAP wPri  ", Kind::Real},
    {"LN DETERMINANT OF FISHER INFORMATION MATRIX wPri: ", " ln|FwPri|  ", Kind::Real},
    {"SOME SENSITIVITIES BY FORWARD DIFFERENCE PERTURBATION: ", " FORWARD DIFFERENCE SENSITIVITIES?  ", Kind::Text},
    {"NUMBER ESTIMATED PARAMETERS IN LOWEST SUM OF SQUARES ITERATION: ", "", Kind::Integer},
    {"LN DETERMINANT OF X^TwX MATRIX ObsOnly: ", " LN DETERMINANT OF X^TwX MATRIX ObsOnly:   ", Kind::Real},
    {"LN DETERMINANT OF X^TwX MATRIX wPri: ", "LN DETERMINANT OF X^TwX MATRIX wPri: ", Kind::Real},
}};

// Where the value of one record goes; all null for a record that is passed over.
struct Target {
    int record = 0;  // 1..29
    rt::FixedText* text = nullptr;
    int* integer = nullptr;
    double* real = nullptr;
    bool kept() const { return text || integer || real; }
};

// The items 1..23 of a read, with their outputs, in record order.
struct CoreItems {
    rt::FixedText& modelname;
    rt::FixedText& modellength;
    rt::FixedText& modelmass;
    rt::FixedText& modeltime;
    int& nperd;
    int& npe;
    int& nps;
    int& ndinc;
    int& nobs;
    int& mpr;
    rt::FixedText& converge;
    double& cev;
    double& stderr_;
    double& mlofd;
    double& mlofdp;
    double& aicc;
    double& bic;
    double& hq;
    double& kashyap;
    double& lndetfim;
    double& rn2dep;
    double& rn2deppri;
    int& iterp;
};

std::vector<Target> core_targets(const CoreItems& c) {
    std::vector<Target> t;
    auto text = [&](rt::FixedText& v) { t.push_back({static_cast<int>(t.size()) + 1, &v, nullptr, nullptr}); };
    auto integer = [&](int& v) { t.push_back({static_cast<int>(t.size()) + 1, nullptr, &v, nullptr}); };
    auto real = [&](double& v) { t.push_back({static_cast<int>(t.size()) + 1, nullptr, nullptr, &v}); };
    text(c.modelname);
    text(c.modellength);
    text(c.modelmass);
    text(c.modeltime);
    integer(c.nperd);
    integer(c.npe);
    integer(c.nps);
    integer(c.ndinc);
    integer(c.nobs);
    integer(c.mpr);
    text(c.converge);
    real(c.cev);
    real(c.stderr_);
    real(c.mlofd);
    real(c.mlofdp);
    real(c.aicc);
    real(c.bic);
    real(c.hq);
    real(c.kashyap);
    real(c.lndetfim);
    real(c.rn2dep);
    real(c.rn2deppri);
    integer(c.iterp);
    return t;
}

void initialise(const std::vector<Target>& targets) {
    for (const Target& t : targets) {
        if (t.text) *t.text = "NA";
        if (t.integer) *t.integer = 0;
        if (t.real) *t.real = 0.0;
    }
}

// The writers' formats put a value that fills its field (a negative value of G14.7 in
// its E form, a count of five digits in I5) right after the closing quote of the label; a
// blank there lets the label and the value be read as two items.
void separate_label(std::string& record) {
    const std::size_t open = record.find_first_not_of(" \t");
    if (open == std::string::npos || record[open] != '"') return;
    const std::size_t close = record.find('"', open + 1);
    if (close == std::string::npos || close + 1 >= record.size()) return;
    const char next = record[close + 1];
    if (next != ' ' && next != '\t' && next != ',' && next != '/' && next != '"') record.insert(close + 1, 1, ' ');
}

// The next record that is not blank, read free-form on its own: every item must be in it.
// 0; IOSTAT_END at the end of the file; a positive code for a short record or a bad item.
template <class... A>
int read_row(int unit, std::string& record, A&&... items) {
    if (const int s = rt::read_nonblank_record(unit, record)) return s;
    separate_label(record);
    return rt::try_read_list_row_of(unit, std::string_view(record), items...);
}

// One record: the label and the value of the target's kind. 0; IOSTAT_END at the end of the
// file; a positive code when the record does not hold them.
int read_record_of(int unit, std::string& record, const Target& t, rt::FixedText& label) {
    switch (kRecords[static_cast<std::size_t>(t.record - 1)].kind) {
    case Kind::Text: {
        rt::FixedText passed(DM_FLAG_LENGTH);
        return read_row(unit, record, label, t.text ? *t.text : passed);
    }
    case Kind::Integer: {
        int passed = 0;
        return read_row(unit, record, label, t.integer ? *t.integer : passed);
    }
    case Kind::Real: {
        double passed = 0.0;
        return read_row(unit, record, label, t.real ? *t.real : passed);
    }
    }
    return rt::IOERR_GENERAL;
}

// What is wrong with record `record` of `file` (status of read_record_of, or 0 for a label
// that differs), naming the file and the record.
std::string unexpected_record(const std::string& file, int record, int status) {
    const Record& r = kRecords[static_cast<std::size_t>(record - 1)];
    const std::string head = "Error in UTLQARMO_DX_READ_DM: ";
    if (status == rt::IOSTAT_END) return head + "File " + file + " ends before record " + std::to_string(record);
    const std::string label = "\"" + std::string(r.label) + "\"";
    if (status == 0)
        return head + "Record " + std::to_string(record) + " of file " + file + " does not begin with the label " +
               label;
    const char* value = r.kind == Kind::Text      ? "a text in quotes"
                        : r.kind == Kind::Integer ? "an integer of -2147483648 to 2147483647"
                                                  : "a finite number";
    return head + "Record " + std::to_string(record) + " of file " + file + " does not hold the label " + label +
           " and " + value;
}

void echo_row(int unit, const Target& t, const rt::FixedText& label) {
    const Record& r = kRecords[static_cast<std::size_t>(t.record - 1)];
    const std::string_view shown = label.trimmed();
    if (t.text)
        rt::write(unit, "(A20,2X,A15,4X,A)", r.echo, *t.text, shown);
    else if (t.integer)
        rt::write(unit, "(A20,2X,I15,4X,A)", r.echo, *t.integer, shown);
    else
        rt::write(unit, "(A20,2X,1P,E15.7,4X,A)", r.echo, *t.real, shown);
}

void echo_heading(int unit) {
    rt::write_list(unit);
    rt::write_list(unit);
    rt::write_list(unit, "VARIABLES POPULATED FROM _dm FILE, ECHOED BECAUSE VERBOSE > 3 ");
    rt::write_list(unit);
    rt::write_list(unit, "      ITEM                VALUE        _DM LABEL ");
    rt::write_list(unit, "___________________  _______________   __________________________________");
}

// Reads the targets' records in order. IECHO > 0: echo to that unit (explanatory text on
// unexpected content as well).
void read_dm(std::string_view root, const std::vector<Target>& targets, int iecho) {
    const int unit = UTL_DX_OPEN(root, DM_EXTENSION, "OLD");
    if (unit < 1) {
        (void)rt::try_write(rt::SCREEN, "(1X,'Error opening file ',A)",
                            utl::dx_file_name(root, DM_EXTENSION, "UTLQARMO_DX_READ_DM"));
        UTL_STOP();
    }
    const bool echo = iecho > 0;
    if (echo) echo_heading(iecho);

    const std::string file = rt::unit_file_name(unit);
    std::string record;
    rt::FixedText label(DM_LABEL_LENGTH);
    std::string unexpected;
    bool failed = false;  // a read failed for another cause than the end of the file: told
    for (const Target& t : targets) {
        if (const int status = read_record_of(unit, record, t, label)) {
            failed = utl::tell_failed_read(unit, status, 0, "UTLQARMO_DX_READ_DM");
            unexpected = unexpected_record(file, t.record, status);
            break;
        }
        if (echo && t.kept()) echo_row(iecho, t, label);
        if (!rt::equal_padded(label.view(), kRecords[static_cast<std::size_t>(t.record - 1)].label)) {
            unexpected = unexpected_record(file, t.record, 0);
            break;
        }
    }
    if (echo) {
        rt::write_list(iecho);
        rt::write_list(iecho);
    }
    UTL_DX_CLOSE(DM_EXTENSION);
    if (unexpected.empty()) return;
    if (echo) rt::write(iecho, kExplanation);
    // The file and the record first (or the cause of the failed read, told), then the text that
    // tells what to do.
    if (failed)
        MSGBUFFER.blank();
    else
        MSGBUFFER = unexpected;
    UTL_STOP(kUnexpected);
}

// A text record: the value without its trailing blanks.
void write_text_record(int unit, std::string_view format, std::string_view value) {
    rt::write(unit, format, rt::trim_right(value));
}

// A count record: the format up to the count's edit descriptor, then Iw with w = `width`
// when the count fits its field. A count that does not fit is written whole, one character
// wider than its digits, not as asterisks: it is the last item of its record, every reader
// takes it free-form, and the blank before it parts it from the label's closing quote.
void write_count_record(int unit, std::string_view format_head, int width, int count) {
    const int digits = static_cast<int>(std::to_string(count).size());
    const int w = digits <= width ? width : digits + 1;
    rt::write(unit, std::string(format_head) + "I" + std::to_string(w) + ")", count);
}

}  // namespace

void STA_UEV_DX_WRITE_DM(double AICC, double BIC, double LNDETFIM, double HQ, int ICONVERGE, int ITERP, double KASHYAP,
                         double MLOFD, double MLOFDP, std::string_view MODELLENGTH, std::string_view MODELMASS,
                         std::string_view MODELNAME, std::string_view MODELTIME, int MPR, int NDINC, int NPE, int NPERD,
                         int NPS, int NOBS, std::string_view ROOT, double RN2DEP, double RN2DEPPRI, double CEV) {
    const int iu = UTL_DX_OPEN(ROOT, DM_EXTENSION, "REPLACE");
    if (iu < 1) {
        (void)rt::try_write(rt::SCREEN, "(1X,'Error opening file ',A)",
                            utl::dx_file_name(ROOT, DM_EXTENSION, "STA_UEV_DX_WRITE_DM"));
        UTL_STOP();
    }
    write_text_record(iu, "(1X,'\"MODEL NAME: \"',' \"',A,'\"')", MODELNAME);
    write_text_record(iu, "(1X,'\"MODEL LENGTH UNITS: \" \"',A,'\"')", MODELLENGTH);
    write_text_record(iu, "(1X,'\"MODEL MASS UNITS: \" \"',A,'\"')", MODELMASS);
    write_text_record(iu, "(1X,'\"MODEL TIME UNITS: \" \"',A,'\"')", MODELTIME);
    write_count_record(iu, "(1X,'\"NUMBER ESTIMATED PARAMETERS: \"',", 5, NPERD);
    write_count_record(iu, "(1X,'\"ORIGINAL NUMBER ESTIMATED PARAMETERS: \"',", 5, NPE);
    write_count_record(iu, "(1X,'\"TOTAL NUMBER PARAMETERS: \"',", 5, NPS);
    write_count_record(iu, "(1X,'\"NUMBER OBSERVATIONS INCLUDED: \"',", 7, NDINC);
    write_count_record(iu, "(1X,'\"NUMBER OBSERVATIONS PROVIDED: \"',", 7, NOBS);
    write_count_record(iu, "(1X,'\"NUMBER PRIOR: \"',", 5, MPR);
    rt::write(iu, "(1X,'\"REGRESSION CONVERGED: \"',1X,'\"',A3,'\"')", ICONVERGE < 3 ? "YES" : " NO");
    rt::write(iu, "(1X,'\"CALCULATED ERROR VARIANCE: \"',G19.12)", CEV);
    rt::write(iu, "(1X,'\"STANDARD ERROR OF THE REGRESSION: \"',G19.12)", std::sqrt(CEV));
    rt::write(iu, "(1X,'\"MAXIMUM LIKELIHOOD OBJECTIVE FUNCTION ','- DEPENDENTS (MLOFD): \"',G14.7)", MLOFD);
    rt::write(iu, "(1X,'\"MAXIMUM LIKELIHOOD OBJECTIVE FUNCTION ','- DEPENDENTS AND PRIOR (MLOFDP): \"',G14.7)",
              MLOFDP);
    rt::write(iu, "(1X,'\"AICc (MLOFD + AICc PENALTY): \"',G14.7)", AICC);
    rt::write(iu, "(1X,'\"BIC (MLOFD + BIC PENALTY): \"',G14.7)", BIC);
    rt::write(iu, "(1X,'\"HQ (MLOFD + HQ PENALTY): \"',G14.7)", HQ);
    rt::write(iu, "(1X,'\"KASHYAP (MLOFD + KASHYAP PENALTY): \"',G14.7)", KASHYAP);
    rt::write(iu, "(1X,'\"LN DETERMINANT OF FISHER INFORMATION MATRIX: \" ',G14.7)", LNDETFIM);
    rt::write(iu, "(1X,'\"RN2 DEPENDENTS: \"',G14.7)", RN2DEP);
    rt::write(iu, "(1X,'\"RN2 DEPENDENTS AND PRIOR: \"',G14.7)", RN2DEPPRI > 0.0 ? RN2DEPPRI : RN2DEP);
    write_count_record(iu, "(1X,'\"NUMBER OF ITERATIONS: \"',", 7, ITERP);
    UTL_DX_CLOSE(DM_EXTENSION);
}

void UTLQARMO_DX_WRITE_DM(std::string_view ROOT, double LNDETFIMPRI, double KASHYAPPRI, std::string_view FDTEXT,
                          int NPERD_LOWEST_SS, double LNDETXTWX_OBS, double LNDETXTWX_PRI) {
    // The registry opens no file at its end: the records are appended on a unit of our own.
    const std::string name = utl::dx_file_name(ROOT, DM_EXTENSION, "UTLQARMO_DX_WRITE_DM");
    if (!rt::file_exists(name)) UTL_STOP(" Error in UTLQARMO_DX_WRITE_DM, _dm file does not exist");
    const int iu = UTL_GETUNIT();
    rt::OpenSpec spec;
    spec.file = name;
    spec.status = rt::OpenStatus::Old;
    spec.action = rt::Action::Write;
    spec.position = rt::Position::Append;
    if (rt::open(iu, spec) != 0) {
        (void)rt::try_write(rt::SCREEN, "(1X,'Error opening file ',A)", name);
        UTL_STOP();
    }
    rt::write(iu, "(1X,'\"KASHYAP (MLOFDP + KASHYAP PENALTY wPri): \" ',G14.7)", KASHYAPPRI);
    rt::write(iu, "(1X,'\"LN DETERMINANT OF FISHER INFORMATION MATRIX wPri: \" ',G14.7)", LNDETFIMPRI);
    rt::write(iu, "(1X,'\"SOME SENSITIVITIES BY FORWARD DIFFERENCE PERTURBATION: \"  \"',A3,'\"')",
              rt::padded(FDTEXT, DM_FLAG_LENGTH));
    write_count_record(iu, "(1X,'\"NUMBER ESTIMATED PARAMETERS IN LOWEST SUM OF SQUARES ITERATION: \" ',", 10,
                       NPERD_LOWEST_SS);
    if (!edition_2012()) {  // the 2012 edition's file ends with record 27
        rt::write(iu, "(1X,'\"LN DETERMINANT OF X^TwX MATRIX ObsOnly: \" ',G14.7)", LNDETXTWX_OBS);
        rt::write(iu, "(1X,'\"LN DETERMINANT OF X^TwX MATRIX wPri: \" ',G14.7)", LNDETXTWX_PRI);
    }
    rt::close(iu);
}

void UTLQARMO_DX_READ_DM(int& IDUM, std::string_view ROOT, double& AICC, double& BIC, double& LNDETFIM, double& HQ,
                         rt::FixedText& CONVERGE, int& ITERP, double& KASHYAP, double& MLOFD, double& MLOFDP,
                         rt::FixedText& MODELLENGTH, rt::FixedText& MODELMASS, rt::FixedText& MODELNAME,
                         rt::FixedText& MODELTIME, int& MPR, int& NDINC, int& NPE, int& NPERD, int& NPS, int& NOBS,
                         double& RN2DEP, double& RN2DEPPRI, double& STDERR, double& CEV, std::optional<int> IECHO,
                         double* LNDETFIMPRI, double* KASHYAPPRI, rt::FixedText* FDTEXT, double* LNDETXTWX_OBS,
                         double* LNDETXTWX_PRI) {
    IDUM = 0;
    if (edition_2012()) {  // the 2012 edition's reader knew items 1 to 26 only
        LNDETXTWX_OBS = nullptr;
        LNDETXTWX_PRI = nullptr;
    }
    std::vector<Target> targets = core_targets(
        {MODELNAME, MODELLENGTH, MODELMASS, MODELTIME, NPERD, NPE, NPS,     NDINC,    NOBS,   MPR,       CONVERGE, CEV,
         STDERR,    MLOFD,       MLOFDP,    AICC,      BIC,   HQ,  KASHYAP, LNDETFIM, RN2DEP, RN2DEPPRI, ITERP});
    initialise(targets);
    CONVERGE = "NUL";
    // Items 24 to 26 each take the next record.
    int record = kFirstAppendedRecord;
    if (KASHYAPPRI) targets.push_back({record, nullptr, nullptr, KASHYAPPRI});
    ++record;
    if (LNDETFIMPRI) targets.push_back({record, nullptr, nullptr, LNDETFIMPRI});
    ++record;
    if (FDTEXT) targets.push_back({record, FDTEXT, nullptr, nullptr});
    // Items 27 and 28 come from records 28 and 29, after record 27.
    if (LNDETXTWX_OBS || LNDETXTWX_PRI) {
        targets.push_back({kLowestSsRecord});
        targets.push_back({kLowestSsRecord + 1, nullptr, nullptr, LNDETXTWX_OBS});
        if (LNDETXTWX_PRI) targets.push_back({kLowestSsRecord + 2, nullptr, nullptr, LNDETXTWX_PRI});
    }
    if (KASHYAPPRI) *KASHYAPPRI = 0.0;
    if (LNDETFIMPRI) *LNDETFIMPRI = 0.0;
    if (LNDETXTWX_OBS) *LNDETXTWX_OBS = 0.0;
    if (LNDETXTWX_PRI) *LNDETXTWX_PRI = 0.0;

    const int iecho = IECHO && *IECHO > 0 && VERBOSE > 3 ? *IECHO : 0;
    read_dm(ROOT, targets, iecho);
}

void STA_UEV_DX_READ_DM(int& IDUM, std::string_view ROOT, double& AICC, double& BIC, double& LNDETFIM, double& HQ,
                        rt::FixedText& CONVERGE, int& ITERP, double& KASHYAP, double& MLOFD, double& MLOFDP,
                        rt::FixedText& MODELLENGTH, rt::FixedText& MODELMASS, rt::FixedText& MODELNAME,
                        rt::FixedText& MODELTIME, int& MPR, int& NDINC, int& NPE, int& NPERD, int& NPS, int& NOBS,
                        double& RN2DEP, double& RN2DEPPRI, double& STDERR, double& CEV) {
    IDUM = 0;
    const std::vector<Target> targets = core_targets(
        {MODELNAME, MODELLENGTH, MODELMASS, MODELTIME, NPERD, NPE, NPS,     NDINC,    NOBS,   MPR,       CONVERGE, CEV,
         STDERR,    MLOFD,       MLOFDP,    AICC,      BIC,   HQ,  KASHYAP, LNDETFIM, RN2DEP, RN2DEPPRI, ITERP});
    initialise(targets);
    CONVERGE = "NUL";
    read_dm(ROOT, targets, 0);
}
