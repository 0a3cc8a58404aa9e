/*
 * Sets up and carries out the sensitivity step of a calibration, with all shared state in the
 * global SEN. Set-up checks that each position marked for model-calculated derivatives is listed
 * in the derivatives-interface file, reads that file and maps its names to model positions.
 * SEN_DEF then picks model-calculated or perturbation sensitivities and counts the runs, and the
 * run-time routines choose a command line, perturb one parameter per run, and fill columns of SENS
 * from model outputs or the derivatives file. SEN_DEF must run before SEN_EXE_PERTURB, since it
 * sets SEN_LPERT and SEN_LCOUNT. Each perturbation must come before its column is filled, since it
 * leaves SEN_DIFF for that column. SEN_CLN frees the arrays and closes the interface file.
 */
#include "modeldata/sen/sensitivity_method.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "matrices/cdm_build.h"
#include "modeldata/bas/model_commands.h"
#include "modeldata/bas/options.h"
#include "runtime/format.h"
#include "runtime/io.h"
#include "runtime/list_io.h"
#include "runtime/units.h"
#include "utilities/file_counts.h"
#include "utilities/lines.h"
#include "utilities/messages.h"
#include "utilities/numtext.h"
#include "utilities/readblock.h"
#include "utilities/run_services.h"
#include "utilities/text.h"

// State shared by every routine here: the interface file's contents and unit, the differences and
// forward values of perturbed positions, each column's status (-1 unfilled, 1 filled) and the
// count of filled columns.
SenModule SEN;

namespace {

// Width of the text into which UTL_WRTSIG writes a perturbed value.
constexpr std::size_t kValueTextLength = 25;
// Range of unit numbers searched for a free unit on which to open the interface file.
constexpr int kFirstInterfaceUnit = 7;
constexpr int kLastInterfaceUnit = 10000;
// Read format that means free-form (list-directed) reading; it is compared with the upper-cased
// SEN_DERIVFMT.
constexpr std::string_view kFree = "(FREE)";

// A negative index would wrap to a huge size, so callers pass max(count, 0) or a 1-based number
// minus 1.
std::size_t at(int index) { return static_cast<std::size_t>(index); }

// The parameter number (0-based) that estimated position j (0-based) stands for.
std::size_t parameter_of(std::span<const int> iptr, std::size_t j) { return at(iptr[j] - 1); }

bool is_request(std::string_view request, std::string_view word) { return rt::equal_padded(request, word); }

// ---- the derivatives-interface file ----

// A read of unit IU that returned STATUS: the cause of a read that failed for another cause
// than the end of the file first.
[[noreturn]] void read_error(int iu, int iout, std::string_view what, std::string_view file, int status,
                             std::string_view routine) {
    // The failed read's own message is written first, so it appears before the ERROR line.
    utl::tell_failed_read(iu, status, iout, routine);
    rt::write(iout, "(/,1X,'ERROR reading ',A,' from file \"',A,'\" (',A,')')", what, file, routine);
    // The end of the file gets an extra line of its own.
    if (status == rt::IOSTAT_END) rt::write(iout, "(1X,'(Encountered End-Of-File)')");
    UTL_STOP();
}

// Also used when NDEP or NPAR from the interface file is below 1, so such counts give this
// message.
[[noreturn]] void allocation_error(int iout) {
    rt::write(iout, "(/,1X,'ERROR: Can''t allocate memory (SEN_INI_DI)')");
    UTL_STOP();
}

// The first item of the next line that is neither blank nor a comment, case kept; the end of
// the file is a read error. An unmatched quote is reported and counted in nerr.
std::string first_item_of_line(int iu, int iout, std::string_view what, std::string_view file, int& nerr) {
    // A blank result is taken as the end of the file and reported that way.
    rt::FixedText line = UTL_NEXTLINE(iu, iout);
    if (line.is_blank()) read_error(iu, iout, what, file, rt::IOSTAT_END, "SEN_INI_DI");
    rt::FixedText item(utl::LINE_LENGTH);
    int icol = 1, istart = 0, istop = 0;
    // The token is taken from column 1 on; an unmatched quote adds to nerr, which SEN_INI_DI
    // checks only after the names are read.
    UTL_GETTOKEN(nerr, iu, iout, 0, icol, line, istart, istop, item);
    return std::string(item.trimmed());
}

// The first item of the next record, which should be the keyword `keyword`, upper-cased; the
// record is left in LINE. A record that cannot be read (the end of the file) is a read error
// naming the file and the line.
std::string first_item_of_record(int iu, int iout, std::string_view keyword, std::string_view file, rt::FixedText& line,
                                 int& nerr) {
    // A nonzero status is a failed read; the record number is found only on this path.
    if (const int status = utl::read_line(iu, iout, line, "SEN_INI_DI")) {
        // The read failed at the end of the file, before the line it was to read; counting
        // the lines reads the file again from its start, so it is done only here.
        const std::int64_t number = rt::last_record_number(iu) + 1;
        read_error(iu, iout, "the keyword " + std::string(keyword) + " in line " + std::to_string(number), file, status,
                   "SEN_INI_DI");
    }
    rt::FixedText item(utl::LINE_LENGTH);
    int icol = 1, istart = 0, istop = 0;
    UTL_GETTOKEN(nerr, iu, iout, 0, icol, line, istart, istop, item);
    // Upper-casing lets "parameters" match the keyword PARAMETERS.
    return rt::to_upper(item.trimmed());
}

// n names of `length` characters read free-form by one statement from unit iu. A '/' may end
// the names early and leave the rest blank, so a count that the rest of the file cannot hold
// stops the run before anything is stored for it. The storage is then reserved (a count that
// cannot be held gives the allocation message) and filled as the names arrive.
void read_names(int iu, int iout, int n, std::size_t length, std::string_view keyword, std::string_view what,
                std::string_view file, std::vector<rt::FixedText>& names) {
    // Cleared so that names from an earlier call do not survive.
    names.clear();
    // Checks that the rest of the unit can hold n names before any storage is reserved.
    require_unit_holds(iu, at(n), "the " + std::to_string(n) + " " + std::string(what), iout);
    // A count that cannot be reserved throws; both exceptions give the allocation message.
    try {
        names.reserve(at(n));
    } catch (const std::bad_alloc&) {
        allocation_error(iout);
    } catch (const std::length_error&) {
        allocation_error(iout);
    }

    rt::FixedText record(utl::LINE_LENGTH);
    int nerr = 0;
    // The keyword record must come straight before its names; anything else stops the run with the
    // text found.
    if (first_item_of_record(iu, iout, keyword, file, record, nerr) != keyword) {
        rt::write(iout, "(/,1X,'ERROR in SEN_INI_DI:  Expected: ',A,' in file \"',A,'\" but found:',/,1X,A)",
                  "\"" + std::string(keyword) + "\"", file, record.trimmed());
        UTL_STOP();
    }

    int status = 0;
    {
        // The source and list reader live only in this block, so the input statement is finished
        // and its status taken before any error is reported.
        rt::UnitSource source(iu);
        rt::ListInput in(source);
        for (int k = 0; k < n; ++k) {
            rt::FixedText name(length);
            // A false result means a '/' ended the list or a read failed; finish() tells the two
            // apart.
            if (!in.get_text(name.buffer().data(), length)) break;
            names.push_back(std::move(name));
        }
        status = in.finish();
    }
    if (status != 0) read_error(iu, iout, what, file, status, "SEN_INI_DI");
    // A slash ends the names early; the rest stay blank.
    names.resize(at(n), rt::FixedText(length));
}

// Position (1-based) of each interface name among the model's names (0 when absent): names
// compared without case over `length` characters, each search starting after the position
// found for the previous name and going round once.
std::vector<int> match_names(const std::vector<rt::FixedText>& interface_names, std::size_t length, int count,
                             const auto& model_name) {
    // A position of 0 marks an interface name not found among the model's names.
    std::vector<int> positions(interface_names.size(), 0);
    // Starting each search after the previous match means names in the model's own order are each
    // found at the first try.
    int last = 0;
    for (std::size_t j = 0; j < interface_names.size(); ++j) {
        const std::string_view wanted = interface_names[j].view().substr(0, length);
        for (int t = 0; t < count; ++t) {
            // Example: count 4 and last 3 give k = 4, 1, 2, 3 in turn.
            const int k = (last + t) % count + 1;
            const std::string_view name = model_name(k);
            // Only the first min(length, name size) characters of the model name are compared,
            // without case.
            if (UTL_SAMETEXT(name.substr(0, std::min(length, name.size())), wanted)) {
                positions[j] = k;
                // Since the search goes round once, a repeated interface name finds the same model
                // name again, so duplicates share one position.
                last = k;
                break;
            }
        }
    }
    return positions;
}

void stop_on_unmatched(int iout, std::string_view heading, const std::vector<rt::FixedText>& names,
                       const std::vector<int>& positions) {
    // Nothing to report when every name was matched.
    if (std::find(positions.begin(), positions.end(), 0) == positions.end()) return;
    rt::write(iout, heading);
    for (std::size_t j = 0; j < names.size(); ++j)
        if (positions[j] == 0) rt::write(iout, "(1X,A)", names[j]);
    UTL_STOP();
}

// ---- the derivatives file ----

// The records of a unit as the reads of its statements take them, counted from where the
// reading began.
class CountedRecords final : public rt::RecordSource {
public:
    explicit CountedRecords(int unit) : unit_(unit) {}
    int next_record(std::string& record) override {
        // Only a record actually delivered (status 0) is counted, so count() names the last record
        // read, counted from where the reading began.
        const int s = unit_.next_record(record);
        if (s == 0) ++count_;
        return s;
    }
    long count() const { return count_; }

private:
    rt::UnitSource unit_;
    long count_ = 0;
};

// ---- perturbation ----

// The runs of each estimated position in a perturbation cycle: 1 forward, 2 central, 0 none;
// positions that the last SEN_DEF did not count have none.
std::vector<int> runs_per_position(int npe, std::span<const int> iptr, std::span<const int> isenmethod) {
    // Sized by max(npe, 0), so a negative NPE gives no positions.
    std::vector<int> runs(at(std::max(npe, 0)), 0);
    int previous = 0;
    for (std::size_t j = 0; j < runs.size(); ++j) {
        const int m = isenmethod[parameter_of(iptr, j)];
        // Method 0 (model-calculated) needs no runs, 1 one run and 2 two; any other value takes
        // the previous position's count, 0 before the first.
        const int h = (m == 0 || m == 1 || m == 2) ? m : previous;
        previous = h;
        // Positions past the size of SEN_LCOUNT, as when SEN_DEF has not filled it, count as
        // counted.
        const bool counted = j >= SEN.SEN_LCOUNT.size() || SEN.SEN_LCOUNT[j];
        runs[j] = counted ? h : 0;
    }
    return runs;
}

}  // namespace

void SEN_INI(std::string_view DIFILE, int IOUT, int NDEP, int NPE, int NPS, std::span<const int> IPTR,
             std::span<const int> ISENMETHOD, std::span<const rt::FixedText> PARNAM,
             std::span<const rt::FixedText> DEPNAM, int& KZERO) {
    KZERO = 0;
    // No column is filled yet; SEN_DEF zeroes SENS while this count is 0.
    SEN.SEN_NDONE = 0;
    if (NPE > 0) {
        // Assigning an empty vector frees the old storage before the new arrays are allocated.
        SEN.SEN_DIFF = {};
        SEN.SEN_COLSTATUS = {};
        SEN.SEN_FWDVAL = {};
        try {
            SEN.SEN_DIFF.assign(at(NPE), 0.0);
            // -1 marks a column not yet filled; filling it sets 1.
            SEN.SEN_COLSTATUS.assign(at(NPE), -1);
            SEN.SEN_FWDVAL.assign(at(NPE), 0.0);
        } catch (const std::exception&) {
            // bad_alloc or length_error: the run cannot go on without the arrays.
            MSGBUFFER = "Subroutine SENINIALLOC error: Unable to allocate memory";
            UTL_STOP();
        }
    }

    // DIFILE only decides whether SEN_INI_DI runs and names the file in messages; SEN_INI_DI opens
    // BAS_DIFILE.
    const bool named = !rt::is_blank(DIFILE);
    if (named) SEN_INI_DI(IOUT, NDEP, NPE, NPS, IPTR, PARNAM, DEPNAM);

    bool missing = false;
    // Each estimated position with ISENMETHOD 0 must be listed in the interface file; all that are
    // not are reported before the stop.
    for (std::size_t j = 0; j < at(std::max(NPE, 0)); ++j) {
        const std::size_t p = parameter_of(IPTR, j);
        if (ISENMETHOD[p] != 0) continue;
        const std::string_view name = PARNAM[p].trimmed();
        if (named) {
            const bool listed = std::any_of(SEN.SEN_DIPARNAM.begin(), SEN.SEN_DIPARNAM.end(),
                                            [&](const rt::FixedText& n) { return UTL_SAMETEXT(n.view(), name); });
            if (listed) continue;
            rt::write(IOUT,
                      "(/,1X,'ERROR: ISENMETHOD specified as 0 for parameter \"',A,'\" but this',/,' parameter is "
                      "not listed in the',' DERIVATIVES INTERFACE file:',/,' \"',A,'\" (SEN_INI)')",
                      name, rt::trim_right(DIFILE));
        } else {
            rt::write(IOUT,
                      "(/,1X,'ERROR: ISENMETHOD specified as 0 for parameter \"',A,'\" but this',/,' parameter is "
                      "not listed in a',' DERIVATIVES INTERFACE file (SEN_INI)')",
                      name);
        }
        missing = true;
    }
    // The stop waits until every unlisted parameter has been reported.
    if (missing) UTL_STOP();
    std::fill(SEN.SEN_COLSTATUS.begin(), SEN.SEN_COLSTATUS.end(), -1);
}

void SEN_INI_DI(int IOUT, int NDEP, int NPE, int /*NPS*/, std::span<const int> IPTR,
                std::span<const rt::FixedText> PARNAM, std::span<const rt::FixedText> DEPNAM) {
    const std::string file(BAS_DIFILE.trimmed());
    if (file.empty()) {
        rt::write(IOUT, "(/,1X,'ERROR: Derivatives Interface file name is blank',' (SEN_INI_DI)')");
        UTL_STOP();
    }
    rt::FileInquiry inquiry;
    // A failed inquiry and a missing file stop the run alike.
    if (rt::inquire_file(file, inquiry) != 0 || !inquiry.exists) {
        rt::write(IOUT, "(/,1X,'ERROR: Derivatives Interface file \"',A,'\" does not exist (SEN_INI_DI)')", file);
        UTL_STOP();
    }
    // A file already open elsewhere is closed, so it is read afresh from its start on a unit of
    // this range.
    if (inquiry.opened) rt::close_or_stop(inquiry.unit);
    // Kept 0 until the open succeeds, so SEN_CLN closes nothing after a failed open.
    SEN.SEN_DIUNIT = 0;
    // A negative result means no unit in the range is free.
    const int iu = UTL_FIND_FREE_UNIT(kFirstInterfaceUnit, kLastInterfaceUnit);
    if (iu < 0) {
        rt::write(IOUT,
                  "(/,1X,'ERROR: No unit number is free to open the Derivatives Interface file',/,1X,'\"',A,'\"',"
                  "' (SEN_INI_DI)')",
                  file);
        UTL_STOP();
    }
    if (rt::open(iu, rt::named_file(file, rt::OpenStatus::Old, rt::Action::Read)) != 0) {
        rt::write(IOUT, "(/,1X,'ERROR opening Derivatives Interface file \"',A,'\" (SEN_INI_DI)')", file);
        UTL_STOP();
    }
    // The unit stays open until SEN_CLN.
    SEN.SEN_DIUNIT = iu;

    // The file holds, in order: the derivatives file name, NSKIP, NDEP and NPAR, the orientation,
    // the read format, then the PARAMETERS and DEPENDENTS name lists.
    int nerr = 0;
    SEN.SEN_DERIVFILE = first_item_of_line(iu, IOUT, "the derivatives file name", file, nerr);
    int nskip = 0;
    // Counts are read free-form; any failure, end of file included, stops the run naming the
    // items.
    if (const int s = rt::try_read_list(iu, nskip)) read_error(iu, IOUT, "NSKIP", file, s, "SEN_INI_DI");
    int ndep = 0, npar = 0;
    if (const int s = rt::try_read_list(iu, ndep, npar)) read_error(iu, IOUT, "NDEP and NPAR", file, s, "SEN_INI_DI");
    SEN.SEN_NSKIP = nskip;
    SEN.SEN_NDEP = ndep;
    SEN.SEN_NPAR = npar;
    // Upper-cased so that "row/dep" is accepted; only ROW/DEP and ROW/PAR pass the check below.
    SEN.SEN_ORIENT = rt::to_upper(first_item_of_line(iu, IOUT, "the orientation", file, nerr));
    SEN.SEN_DERIVFMT = rt::to_upper(first_item_of_line(iu, IOUT, "the read format", file, nerr));

    if (nskip < 0) {
        rt::write(
            IOUT,
            "(1X,'ERROR: NSKIP read from derivatives interface file \"',A,'\"',/,' is less than zero (SEN_INI_DI)')",
            file);
        ++nerr;
    }
    if (SEN.SEN_ORIENT != "ROW/DEP" && SEN.SEN_ORIENT != "ROW/PAR") {
        rt::write(IOUT,
                  "(1X,'ERROR: Orientatation from derivatives interface file \"',A,'\"',/,1X,'should be either "
                  "ROW/DEP or ROW/PAR, but it is \"',A,'\" (SEN_INI_DI)')",
                  file, SEN.SEN_ORIENT.trimmed());
        ++nerr;
    }
    // The format comes from the user: a malformed one is reported here, before any model run.
    if (SEN.SEN_DERIVFMT != kFree) {
        std::string error;
        // A null result means the format text is invalid and error holds the reason; the parsed
        // format is cached for the derivatives read.
        if (!rt::Format::cached(SEN.SEN_DERIVFMT.trimmed(), error)) {
            rt::write(IOUT,
                      "(1X,'ERROR: Read format from derivatives interface file \"',A,'\"',/,1X,'is not a valid "
                      "format (SEN_INI_DI):',/,1X,A)",
                      file, error);
            ++nerr;
        }
    }

    // A count below 1 stops the run here with the allocation message.
    if (ndep < 1) allocation_error(IOUT);
    // NDEP must equal the model's count, while NPAR need not equal NPE; only each listed parameter
    // must be matched.
    if (ndep != NDEP) {
        rt::write(IOUT,
                  "(/,1X,'ERROR: NDEP read from derivatives interface file \"',A,'\"',/,1X,'(',I7,') does not equal "
                  "expected number',' of dependents (',I7,')',/,' (SEN_INI_DI)')",
                  file, ndep, NDEP);
        UTL_STOP();
    }
    if (npar < 1) allocation_error(IOUT);

    read_names(iu, IOUT, npar, SEN_DIPARNAM_LENGTH, "PARAMETERS", "parameter names", file, SEN.SEN_DIPARNAM);
    read_names(iu, IOUT, ndep, SEN_DIDEPNAM_LENGTH, "DEPENDENTS", "dependent names", file, SEN.SEN_DIDEPNAM);

    // Faults found above (quotes, NSKIP, orientation, format) stop the run only now, after the
    // names, so all are reported together.
    if (nerr > 0) UTL_STOP();

    // Model names are looked up by estimated position, so SEN_DIPARPOS holds 1-based positions
    // among the NPE, not parameter numbers.
    SEN.SEN_DIPARPOS = match_names(SEN.SEN_DIPARNAM, SEN_DIPARNAM_LENGTH, NPE,
                                   [&](int k) { return PARNAM[parameter_of(IPTR, at(k - 1))].view(); });
    stop_on_unmatched(IOUT,
                      "(/,1X,'ERROR: One or more parameter names in derivatives',' interface',/,' file can''t be "
                      "matched:')",
                      SEN.SEN_DIPARNAM, SEN.SEN_DIPARPOS);
    // Dependent names are looked up among all NDEP model dependents.
    SEN.SEN_DIDEPPOS =
        match_names(SEN.SEN_DIDEPNAM, SEN_DIDEPNAM_LENGTH, NDEP, [&](int k) { return DEPNAM[at(k - 1)].view(); });
    stop_on_unmatched(IOUT,
                      "(/,1X,'ERROR: One or more dependent names in derivatives',' interface',/,' file can''t be "
                      "matched:')",
                      SEN.SEN_DIDEPNAM, SEN.SEN_DIDEPPOS);
}

void SEN_DEF(std::string_view REQUEST, int IOUT, int N, int NPE, int /*NPS*/, std::span<const int> IPTR,
             std::span<const int> ISENMETHOD, std::span<const bool> LCOUNT, std::span<const rt::FixedText> PARNAM,
             bool& LRESET, std::span<double> SENS, int& IMETHOD, int& NRUNS) {
    // While no column is filled, the first N*NPE entries of SENS (at most its size) are zeroed and
    // every column marked unfilled.
    if (SEN.SEN_NDONE == 0) {
        if (N > 0 && NPE > 0) std::fill_n(SENS.begin(), std::min(SENS.size(), at(N) * at(NPE)), 0.0);
        std::fill(SEN.SEN_COLSTATUS.begin(), SEN.SEN_COLSTATUS.end(), -1);
    }
    // The reset comes after the zeroing, so this call clears SENS only when SEN_NDONE was already
    // 0.
    if (LRESET) SEN.SEN_NDONE = 0;
    LRESET = false;

    constexpr const char* method_line = "(/,1X,'Method of obtaining sensitivities is: ',A)";
    // Model-calculated sensitivities are chosen only while no column is filled; once SEN_NDONE
    // grows, a later call takes the perturbation branch.
    if (!BAS_DIFILE.is_blank() && SEN.SEN_NDONE == 0) {
        rt::write(IOUT, method_line, "MODEL-CALCULATED SENSITIVITY");
        SEN.SEN_LPERT = 0;
        NRUNS = 1;
        IMETHOD = 0;
        return;
    }

    rt::write(IOUT, method_line, "PERTURBATION SENSITIVITY");
    SEN.SEN_LPERT = 1;
    // A FORWARD&SENS request adds one unperturbed reference run; each counted position then adds
    // its ISENMETHOD value. Example: counted methods 1, 2 and 0 with FORWARD&SENS give 1 + 1 + 2 +
    // 0 = 4 runs.
    NRUNS = is_request(REQUEST, "FORWARD&SENS") ? 1 : 0;
    // Kept for runs_per_position, which SEN_EXE_PERTURB uses to map a run number to a position.
    SEN.SEN_LCOUNT.assign(at(std::max(NPE, 0)), false);
    for (std::size_t j = 0; j < SEN.SEN_LCOUNT.size(); ++j) {
        const std::size_t p = parameter_of(IPTR, j);
        const int m = ISENMETHOD[p];
        // Only 0, 1 and 2 are accepted; another value is a calling fault, reported on the screen.
        if (m != 0 && m != 1 && m != 2) {
            rt::write(rt::SCREEN,
                      "(/,1X,'Programmer error: Value of ISENMETHOD (',I4,') for parameter \"',A,'\" is invalid "
                      "(SEN_DEF)')",
                      m, PARNAM[p].trimmed());
            UTL_STOP();
        }
        SEN.SEN_LCOUNT[j] = LCOUNT[p];
        if (LCOUNT[p]) NRUNS += m;
    }
    IMETHOD = 1;
}

void SEN_EXE_SELECT(int IOUT, int& ICMD, rt::FixedText* CMD) {
    // Cleared first so that a stop leaves no earlier choice behind.
    ICMD = 0;
    if (CMD) CMD->blank();
    const BAS_COMMAND_LINES& c = BAS.BAS_COMMANDS;
    if (c.NCOMMANDS < 1) {
        rt::write(IOUT, "(/,1X,'ERROR: No command lines defined for BASIC Module',' (SEN_EXE_SELECT)')");
        UTL_STOP();
    }
    const bool perturbation = SEN.SEN_LPERT != 0;
    // The first command whose purpose fits is taken; the loop ends once ICMD is set.
    for (int j = 1; j <= c.NCOMMANDS && ICMD == 0; ++j) {
        rt::FixedText p(BAS_PURPOSE_LENGTH);
        UTL_CASE(c.PURPOSE[at(j - 1)].view(), p);
        // Perturbation needs a FORWARD command; model-calculated derivatives need DERIVATIVES or
        // FORWARD&DER.
        if (perturbation ? p == "FORWARD" : (p == "DERIVATIVES" || p == "FORWARD&DER")) ICMD = j;
    }
    if (ICMD == 0) {
        if (perturbation)
            rt::write(IOUT,
                      "(/,1X,'ERROR: List of command lines does not include a',' command for which',/,' PURPOSE "
                      "equals FORWARD (SEN_EXE_SELECT)')");
        else
            rt::write(IOUT,
                      "(/,1X,'ERROR: List of command lines does not include a',' command for which',/,' PURPOSE "
                      "equals DERIVATIVES or FORWARD&DER (SEN_EXE_SELECT)')");
        UTL_STOP();
    }
    if (CMD) *CMD = c.COMMAND[at(ICMD - 1)].view();
}

void SEN_EXE_PERTURB(std::string_view REQUEST, int KRUN, int NPE, int /*NPS*/, int IOUT, std::span<const double> DELTA,
                     std::span<const int> IPTR, std::span<const int> ISENMETHOD, int IFLAG, std::span<const int> NW,
                     std::span<const rt::FixedText> PARNAM, int IPREC, std::span<const double> PVAL, int& IPERT,
                     std::span<double> PVALPERT) {
    const std::size_t npe = at(std::max(NPE, 0));
    // All positions start at their unperturbed values; at most one is changed below.
    for (std::size_t j = 0; j < npe; ++j) PVALPERT[j] = PVAL[parameter_of(IPTR, j)];
    IPERT = 0;
    const bool with_reference_run = is_request(REQUEST, "FORWARD&SENS");
    // The reference run of FORWARD&SENS, and any run when perturbation is not the method, leaves
    // the values unperturbed with IPERT 0.
    if ((with_reference_run && KRUN == 1) || SEN.SEN_LPERT <= 0) return;

    // The run numbers of the cycle: the unperturbed run first when asked for, then the runs of
    // each counted position in order.
    const std::vector<int> runs = runs_per_position(NPE, IPTR, ISENMETHOD);
    const int first = with_reference_run ? 1 : 0;
    int count = first;
    bool forward = true;
    // Example with FORWARD&SENS and runs {1, 2, 1}: KRUN 2 is position 1 forward, 3 position 2
    // forward, 4 position 2 backward, 5 position 3 forward, and 6 is refused in a cycle of 5 runs.
    if (KRUN > first) {
        for (std::size_t j = 0; j < npe; ++j) {
            count += runs[j];
            // Positions with no runs are passed over, so they are never perturbed.
            if (runs[j] > 0 && count >= KRUN) {
                IPERT = static_cast<int>(j) + 1;
                // A central position's first run is forward and its second, where KRUN equals the
                // running count, backward.
                forward = runs[j] == 1 || KRUN < count;
                break;
            }
        }
    }
    if (IPERT == 0) {
        int nruns = first;
        for (int r : runs) nruns += r;
        rt::write(IOUT,
                  "(/,1X,'ERROR: Run ',I6,' is not a run of this sensitivity cycle, which has ',I6,' runs',"
                  "' (SEN_EXE_PERTURB)')",
                  KRUN, nruns);
        UTL_STOP();
    }

    const std::size_t j = at(IPERT - 1);
    const std::size_t p = parameter_of(IPTR, j);
    SEN.SEN_DIRECTION = forward ? "FORWARD " : "BACKWARD";
    const double x = forward ? PVAL[p] + DELTA[j] : PVAL[p] - DELTA[j];
    rt::FixedText text(kValueTextLength);
    int ierr = 0;
    double written = 0.0;
    // The value is written as text of NW[p] characters at precision IPREC; written is the value
    // the text holds, so the differences below are those the model sees.
    UTL_WRTSIG(ierr, x, text, NW[p], IPREC, written, IFLAG);
    if (ierr != 0) {
        rt::write(IOUT,
                  "(/,1X,'ERROR: The perturbed value of parameter \"',A,'\" cannot be written in ',I4,"
                  "' characters (SEN_EXE_PERTURB)')",
                  PARNAM[p].trimmed(), NW[p]);
        UTL_STOP();
    }
    PVALPERT[j] = written;
    // The forward value is kept for the backward run of a central difference, which the run
    // numbering always places after it.
    if (forward) SEN.SEN_FWDVAL[j] = written;
    // Example: PVAL 2.0 and DELTA 0.01 written as 2.01 give a difference of 0.01.
    SEN.SEN_DIFF[j] = written - PVAL[p];

    if (VERBOSE >= 3) {
        rt::write(IOUT, "()");
        rt::write(IOUT, "(1X,'PARAMETER',9X,'VALUE',6X,'PERTURBED VALUE',3X,'DIFFERENCE',3X,'PERTURB DIRECTION')");
        rt::write(IOUT, "(1X,A12,2X,G12.5,4X,G12.5,4X,G12.5,2X,A8)", PARNAM[p], PVAL[p], written, SEN.SEN_DIFF[j],
                  SEN.SEN_DIRECTION);
    }
    // The columns are divided by the difference: a value that the written text cannot tell
    // from the unperturbed one gives none.
    if (SEN.SEN_DIFF[j] == 0.0) {
        rt::write(IOUT,
                  "(/,1X,'ERROR: The perturbed value of parameter \"',A,'\" is written as ',A,',',/,1X,'which "
                  "equals its unperturbed value; the perturbation is too small (SEN_EXE_PERTURB)')",
                  PARNAM[p].trimmed(), rt::trim(text.view()));
        UTL_STOP();
    }
    // For a central difference the spacing is forward minus backward, e.g. 2.01 - 1.99 = 0.02.
    if (forward) return;
    // A central difference divides by the spacing of its two runs, which the two texts must
    // show as well.
    SEN.SEN_DIFF[j] = SEN.SEN_FWDVAL[j] - written;
    if (SEN.SEN_DIFF[j] == 0.0) {
        rt::write(IOUT,
                  "(/,1X,'ERROR: The backward perturbed value of parameter \"',A,'\" is written as ',A,',',/,1X,"
                  "'which equals its forward perturbed value; the perturbation is too small (SEN_EXE_PERTURB)')",
                  PARNAM[p].trimmed(), rt::trim(text.view()));
        UTL_STOP();
    }
}

void SEN_UEV_POPX_PERT(int IPERT, int N, std::span<const double> YPERT, std::span<const double> YREF,
                       std::span<double> COL) {
    // IPERT must name a position that has a difference, 1 to the size of SEN_DIFF.
    if (IPERT < 1 || at(IPERT) > SEN.SEN_DIFF.size()) {
        rt::write(rt::SCREEN,
                  "(/,1X,'Programmer error: IPERT (',I6,') is not a perturbed position (SEN_UEV_POPX_PERT)')", IPERT);
        UTL_STOP();
    }
    const double diff = SEN.SEN_DIFF[at(IPERT - 1)];
    // Example: outputs 5.3 perturbed and 5.0 reference with a difference of 0.01 give 30.
    for (std::size_t i = 0; i < at(std::max(N, 0)); ++i) COL[i] = (YPERT[i] - YREF[i]) / diff;
    // The filled-column count is what SEN_DEF tests to decide whether to zero SENS and whether to
    // choose model-calculated sensitivities.
    ++SEN.SEN_NDONE;
    SEN.SEN_COLSTATUS[at(IPERT - 1)] = 1;
}

void SEN_UEV_POPX_METHOD0(int IOUT, int NPE, int /*NUNUSED*/, std::span<double> SENS) {
    const std::string file(SEN.SEN_DERIVFILE.trimmed());
    rt::FileInquiry inquiry;
    if (rt::inquire_file(file, inquiry) != 0 || !inquiry.exists) {
        rt::write(IOUT,
                  "(/,1X,'ERROR: File of model-calculated derivatives \"',A,'\"',/,1X,'does not exist "
                  "(SEN_UEV_POPX_METHOD0)')",
                  file);
        UTL_STOP();
    }
    int iu = 0;
    // An open file is closed and reopened on its own unit, so reading starts at its first record.
    if (inquiry.opened) {
        iu = inquiry.unit;
        rt::close_or_stop(iu);
    } else {
        iu = UTL_GETUNIT();
    }
    if (rt::open(iu, rt::named_file(file, rt::OpenStatus::Old, rt::Action::Read)) != 0) {
        rt::write(IOUT,
                  "(/,1X,'ERROR in opening file of model-calculated',' derivatives:',/,' \"',A,1X,'\" "
                  "(SEN_UEV_POPX_METHOD0)')",
                  file);
        UTL_STOP();
    }

    constexpr std::string_view routine = "SEN_UEV_POPX_METHOD0";
    // Records are counted from the start of the file, skipped ones included, so an error can name
    // the record.
    CountedRecords records(iu);
    std::string record;
    for (int k = 0; k < SEN.SEN_NSKIP; ++k)
        if (const int s = records.next_record(record)) read_error(iu, IOUT, "the skipped records", file, s, routine);

    std::shared_ptr<const rt::Format> format;
    // With no format the rows are read free-form.
    if (SEN.SEN_DERIVFMT != kFree) {
        std::string error;
        format = rt::Format::cached(SEN.SEN_DERIVFMT.trimmed(), error);
        if (!format) {
            rt::write(IOUT, "(/,1X,'ERROR: Read format of derivatives file \"',A,'\" is not valid (',A,'):',/,1X,A)",
                      file, routine, error);
            UTL_STOP();
        }
    }

    // ROW/PAR holds one row per interface parameter with NDEP values; ROW/DEP one row per
    // dependent with NPAR values.
    const bool by_parameter = SEN.SEN_ORIENT == "ROW/PAR";
    const int nrecords = by_parameter ? SEN.SEN_NPAR : SEN.SEN_NDEP;
    std::vector<double> values(at(by_parameter ? SEN.SEN_NDEP : SEN.SEN_NPAR));
    for (int r = 0; r < nrecords; ++r) {
        // Every value of a row is read from the file: a '/' that ends the row early, or a value
        // that is not a finite number, is refused naming the record.
        int s = 0;
        // Each row is one input statement, so it may run over several records.
        if (format) {
            rt::FormattedInput in(records, *format);
            s = rt::io_internal::get_row(in, values);
        } else {
            rt::ListInput in(records);
            s = rt::io_internal::get_row(in, values);
        }
        if (s == rt::IOERR_ROW_FAULT) {
            rt::write(IOUT,
                      "(/,1X,'ERROR reading derivatives from file \"',A,'\" (',A,')',/,1X,'(Record ',A,': ',A,')')",
                      file, routine, std::to_string(records.count()), rt::last_io_message());
            UTL_STOP();
        }
        if (s != 0) read_error(iu, IOUT, "derivatives", file, s, routine);
        // Values are stored at model positions, not file order. Example: ROW/DEP, row 0, value 1,
        // SEN_DIDEPPOS[0] = 3 and SEN_DIPARPOS[1] = 2 store to SENS[2 * NPE + 1].
        for (std::size_t c = 0; c < values.size(); ++c) {
            const std::size_t dep = by_parameter ? c : at(r);
            const std::size_t par = by_parameter ? at(r) : c;
            const std::size_t i = at(SEN.SEN_DIDEPPOS[dep] - 1);
            const std::size_t j = at(SEN.SEN_DIPARPOS[par] - 1);
            SENS[i * at(NPE) + j] = values[c];
        }
    }

    // Only the interface parameters' columns are marked filled, and the count grows by NPAR.
    for (int pos : SEN.SEN_DIPARPOS) SEN.SEN_COLSTATUS[at(pos - 1)] = 1;
    SEN.SEN_NDONE += SEN.SEN_NPAR;
    rt::close_or_stop(iu);
}

void SEN_UEV_POPX_MODEL(int IOUT, int NPE, int NPE2, int NUNUSED, std::span<const int> IPTR,
                        std::span<const int> ISENMETHOD, bool& LDONE, std::span<double> SENS) {
    SEN_UEV_POPX_METHOD0(IOUT, NPE, NUNUSED, SENS);
    // LDONE is set only when each of the first NPE2 columns is filled and model-calculated;
    // otherwise it keeps the caller's value.
    for (std::size_t j = 0; j < at(std::max(NPE2, 0)); ++j)
        if (SEN.SEN_COLSTATUS[j] < 0 || ISENMETHOD[parameter_of(IPTR, j)] != 0) return;
    LDONE = true;
}

void SEN_UEV_LNSCALE(int N, int NPE, int /*NUNUSED*/, std::span<const int> IPTR, std::span<const int> LN,
                     std::span<const double> PVAL, std::span<double> SENS, std::optional<std::span<const bool>> MASK) {
    const std::size_t npe = at(std::max(NPE, 0));
    // Multiplying by the parameter value turns dy/dp into dy/d(ln p); positions masked out or with
    // LN not above 0 are left as they are.
    for (std::size_t j = 0; j < npe; ++j) {
        const std::size_t p = parameter_of(IPTR, j);
        if ((MASK && !(*MASK)[j]) || LN[p] <= 0) continue;
        for (std::size_t i = 0; i < at(std::max(N, 0)); ++i) SENS[i * npe + j] *= PVAL[p];
    }
}

void SEN_UEV_WRITESENTABLE(int NOBS, int NPE, int /*NUNUSED*/, std::span<const rt::FixedText> OBSNAME,
                           std::string_view TITLE, int IOUT, std::span<const int> IPTR, int NCOLS,
                           std::span<const rt::FixedText> PARNAM, std::span<const double> SENS) {
    if (NCOLS < 1) {
        rt::write(IOUT, "(/,1X,'*** Programmer error: NCOLS<1 in call to',' SEN_UEV_WRITESENTABLE - Stopping')");
        UTL_STOP();
    }
    const int npe = std::max(NPE, 0);
    const int nblocks = UTL_POS2COL(NPE, NCOLS);
    // Each block holds NCOLS columns, the last block possibly fewer.
    for (int b = 0; b < nblocks; ++b) {
        const int first = b * NCOLS;
        const int last = std::min(npe, first + NCOLS);
        std::vector<std::string_view> names;
        for (int j = first; j < last; ++j) names.push_back(PARNAM[parameter_of(IPTR, at(j))].view());
        const std::vector<std::string_view> dashes(names.size(), "------------");
        // The repeat count 500 in the format bounds the columns a block can hold.
        rt::write(IOUT, "(/,1X,A,/,/,8X,A,' PARAMETER:',500(2X,A12))", TITLE, "          ", names);
        rt::write(IOUT, "(' OBS #  OBSERVATION ',A,500(2X,A12))", "---------", dashes);
        for (int i = 1; i <= NOBS; ++i)
            rt::write(IOUT, "(1X,I5,2X,A,500(2X,G12.5))", i, OBSNAME[at(i - 1)],
                      SENS.subspan(at(i - 1) * at(npe) + at(first), names.size()));
    }
}

void SEN_CLN() {
    SEN.SEN_DIFF = {};
    SEN.SEN_DIPARNAM = {};
    SEN.SEN_DIDEPNAM = {};
    SEN.SEN_DIDEPPOS = {};
    SEN.SEN_DIPARPOS = {};
    SEN.SEN_COLSTATUS = {};
    SEN.SEN_FWDVAL = {};
    SEN.SEN_LCOUNT = {};
    // The interface file stays open from SEN_INI_DI to here.
    if (SEN.SEN_DIUNIT > 0 && rt::unit_file_name(SEN.SEN_DIUNIT) == BAS_DIFILE.trimmed())
        (void)rt::close(SEN.SEN_DIUNIT);
    SEN.SEN_DIUNIT = 0;
}

void reset_sen_module() {
    // SEN_CLN runs first because resetting SEN would lose the unit that it must close.
    SEN_CLN();
    SEN = SenModule{};
}
