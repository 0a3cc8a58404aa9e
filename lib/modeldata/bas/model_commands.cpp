/*
 * Loads the observation-error covariance matrices and the model command lines, picks and runs a
 * command, and rounds values through their written text. BAS_INI_MATRIXFILES reads the
 * MATRIX_FILES block into a key-list chain and then reads each named file into BAS.BAS_COVMATS.
 * BAS_INI_MODELEXEC turns the MODEL_COMMAND_LINES chain into the parallel arrays of
 * BAS.BAS_COMMANDS. BAS_EXE_SELECT and BAS_EXE_RUN only read those arrays, and both stop when
 * BAS_INI_MODELEXEC has filled none. BAS_INI_MODELEXEC also reads BAS_DIFILE, so
 * BAS_INI_GETOPTIONS has to run before it. Each error writes its message to the listing and stops
 * the run.
 */
#include "modeldata/bas/model_commands.h"

#include <array>
#include <string>

#include "matrices/matrix_files.h"
#include "modeldata/bas/options.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "utilities/filters.h"
#include "utilities/messages.h"
#include "utilities/numtext.h"
#include "utilities/readblock.h"
#include "utilities/run_services.h"
#include "utilities/text.h"

// The single shared instance that every routine here fills or reads; reset_bas_module empties it.
BasModule BAS;

namespace {

// Length of the text that each value of BAS_CONVERT_VALUES is written into.
constexpr std::size_t kValueTextLength = 25;
// Range searched for one free unit, on which each matrix file is opened and closed in turn.
constexpr int kFirstMatrixUnit = 7;
constexpr int kLastMatrixUnit = 1000;

// The tail is reset as well, so that it no longer refers to a list of the freed chain.
void clear_chain(KeyListRef& head, KeyListRef& tail) {
    TYP_FREE_KEYLISTS(head);
    tail.reset();
}

void free_command_lines() {
    BAS_COMMAND_LINES& c = BAS.BAS_COMMANDS;
    c.COMMAND.clear();
    c.PURPOSE.clear();
    c.COMMANDID.clear();
    // Without the arrays there are no lines to select.
    c.NCOMMANDS = 0;
}

// The pending message on the listing, then the stop.
[[noreturn]] void report_and_stop(int iout) {
    UTL_PRINTMESSAGE(iout);
    UTL_STOP();
}

// Brings a purpose into the case used by the literals it is compared with, so that a purpose
// written in any case matches.
rt::FixedText upper_purpose(const rt::FixedText& purpose) {
    rt::FixedText p(BAS_PURPOSE_LENGTH);
    UTL_CASE(purpose.view(), p);
    return p;
}

// Reads the next matrix of the open unit iu into a, printing it as the output level asks.
void read_one_matrix(int iu, int iout, CDMATRIX& a) {
    UTL_READMATRIX_CDM(iu, iout, a);
    // Above level 3 every matrix is printed. Below that, only an unnamed matrix is printed, after
    // a warning that gives its unit.
    if (VERBOSE > 3) {
        UTL_WRITE_CDM(a, 1, iout);
    } else if (a.NAME.is_blank()) {
        rt::write(iout,
                  "(/,1X,'WARNING: The following variance-covariance matrix',' read from unit ',I5,' is unnamed')", iu);
        UTL_WRITE_CDM(a, 1, iout);
    }
}

}  // namespace

void BAS_INI_MATRIXFILES(int INUNIT, int IOUT, int NCOVMAT) {
    clear_chain(BAS.BAS_MATRIXFILES_HEAD, BAS.BAS_MATRIXFILES_TAIL);
    // A negative count returns before BAS_COVMATS is touched, so matrices from an earlier call
    // stay. A count of zero empties them below without reading the block.
    if (NCOVMAT < 0) return;
    MSGBUFFER.blank();
    // The matrices are added as they are read, so that the files, not the count asked for,
    // bound the room they take; a run that gets all of them has NCOVMAT.
    BAS.BAS_COVMATS.clear();
    if (NCOVMAT == 0) return;

    rt::write(IOUT, "(/,1X,'MATRICES')");

    // One unit serves every file, because each file is closed before the next entry is opened.
    const int iu = UTL_FIND_FREE_UNIT(kFirstMatrixUnit, kLastMatrixUnit);
    if (iu < 0) {
        MSGBUFFER = "No unit number is free to read matrix files (BAS_INI_MATRIXFILES)";
        report_and_stop(IOUT);
    }

    int nentries = 0;
    UTL_READBLOCK(0, "MATRIX_FILES", std::span<const rt::FixedText>(), INUNIT, IOUT, "MATRIXFILE", true,
                  BAS.BAS_MATRIXFILES_HEAD, BAS.BAS_MATRIXFILES_TAIL, nentries);
    // A block with no entries stops the run, even though some matrices were asked for.
    if (nentries == 0) {
        MSGBUFFER = "No matrix files found in MATRIX_FILES input block";
        report_and_stop(IOUT);
    }

    // j counts the matrices read across all files and never passes NCOVMAT.
    int j = 0;
    for (int e = 1; e <= nentries; ++e) {
        rt::FixedText file(rt::FILE_NAME_LENGTH);
        // Stays 1 for an entry with no NMATRICES.
        int nmat = 1;
        int ierr = 0;
        // Entry e of the chain gives the file name and its matrix count.
        UTL_FILTER_C(ierr, BAS.BAS_MATRIXFILES_HEAD, IOUT, "MATRIXFILE", file, e);
        UTL_FILTER_I(ierr, BAS.BAS_MATRIXFILES_HEAD, IOUT, "NMATRICES", nmat, e);

        // Each file is opened as an existing file for reading, so its matrices are read from its
        // start.
        if (rt::open(iu, rt::named_file(file.view(), rt::OpenStatus::Old, rt::Action::Read)) != 0) {
            MSGBUFFER = "Error opening file: \"" + std::string(file.trimmed()) + "\"";
            report_and_stop(IOUT);
        }
        // Example: NCOVMAT=3 with v1 (NMATRICES=2) and v2 (NMATRICES=2). v1 gives j=1,2, and v2
        // gives j=3; v2's second pass finds j==3, closes the unit and returns.
        for (int k = 1; k <= nmat; ++k) {
            // The count is tested before each read: an entry after the last matrix needed
            // is still opened.
            if (j == NCOVMAT) {
                // The unit is closed before the early return, so the unit is free again.
                rt::close_or_stop(iu);
                return;
            }
            ++j;
            TYP_INIT_CDMATRIX(BAS.BAS_COVMATS.emplace_back());
            read_one_matrix(iu, IOUT, BAS.BAS_COVMATS.back());
        }
        rt::close_or_stop(iu);
    }

    // Files that hold fewer matrices than asked for stop the run. Example: NCOVMAT=3 with a single
    // NMATRICES=1 entry leaves j=1 and uses the singular wording.
    if (j < NCOVMAT) {
        if (j == 1)
            rt::write_internal(MSGBUFFER,
                               "('Error: Expected to read ',I4,' variance-covariance',' matrices but only ',I1,"
                               "' matrix is specified in the',' MATRIX_FILES input block')",
                               NCOVMAT, j);
        else
            rt::write_internal(MSGBUFFER,
                               "('Error: Expected to read ',I4,' variance-covariance',' matrices but only ',I4,"
                               "' matrices are specified in the',' MATRIX_FILES input block')",
                               NCOVMAT, j);
        report_and_stop(IOUT);
    }
}

void BAS_INI_MODELEXEC(int INUNIT, int IOUT) {
    BAS_COMMAND_LINES& c = BAS.BAS_COMMANDS;
    // The count is zeroed first, so a stop inside the block reader leaves no stale count.
    c.NCOMMANDS = 0;
    clear_chain(BAS.BAS_COMMANDLINES_HEAD, BAS.BAS_COMMANDLINES_TAIL);
    int nerr = 0;

    // Names for the block's three columns, in this order.
    const std::array<rt::FixedText, 3> columns = {rt::FixedText(KEYWORD_LENGTH, "COMMAND"),
                                                  rt::FixedText(KEYWORD_LENGTH, "PURPOSE"),
                                                  rt::FixedText(KEYWORD_LENGTH, "COMMANDID")};
    // The entry count goes straight into NCOMMANDS, which sizes the three arrays below.
    UTL_READBLOCK(3, "MODEL_COMMAND_LINES", columns, INUNIT, IOUT, "COMMAND", true, BAS.BAS_COMMANDLINES_HEAD,
                  BAS.BAS_COMMANDLINES_TAIL, c.NCOMMANDS);

    const auto n = static_cast<std::size_t>(c.NCOMMANDS);
    c.COMMAND.assign(n, rt::FixedText(BAS_COMMAND_LENGTH));
    // Preset to FORWARD, so an entry without PURPOSE keeps that value.
    c.PURPOSE.assign(n, rt::FixedText(BAS_PURPOSE_LENGTH, "FORWARD"));
    c.COMMANDID.assign(n, rt::FixedText(BAS_COMMANDID_LENGTH));
    int nleft = 0;
    int nfilter = 0;  // text values always convert
    // Each filter fills one array from the chain, with one element per entry in block order.
    UTL_FILTERLIST_C(BAS.BAS_COMMANDLINES_HEAD, IOUT, "COMMAND", c.NCOMMANDS, nfilter, c.COMMAND, nleft);
    UTL_FILTERLIST_C(BAS.BAS_COMMANDLINES_HEAD, IOUT, "PURPOSE", c.NCOMMANDS, nfilter, c.PURPOSE, nleft);
    UTL_FILTERLIST_C(BAS.BAS_COMMANDLINES_HEAD, IOUT, "COMMANDID", c.NCOMMANDS, nfilter, c.COMMANDID, nleft);

    rt::write(IOUT,
              "(/,/,1X,'ECHO MODEL COMMAND LINES:',/,/,1X,'Command ID',4X,'Purpose',7X,'Command Line',/,1X,12('-'),"
              "2X,12('-'),2X,50('-'))");
    for (std::size_t i = 0; i < n; ++i)
        rt::write(IOUT, "(1X,A,2X,A,2X,A)", c.COMMANDID[i], c.PURPOSE[i], c.COMMAND[i].trimmed());

    for (std::size_t i = 0; i < n; ++i) {
        const rt::FixedText p = upper_purpose(c.PURPOSE[i]);
        // Invalid purposes are counted rather than stopping at once, so every one is reported
        // before the single stop below.
        if (p != "FORWARD" && p != "DERIVATIVES" && p != "FORWARD&DER") {
            rt::write(IOUT,
                      "(/,1X,'ERROR: Command purpose \"',A,'\" for Command ID \"',A,'\"',/,' is invalid.  Purpose "
                      "must be FORWARD, DERIVATIVES,',' or FORWARD&DER (BAS_INI_MODELEXEC)')",
                      c.PURPOSE[i].trimmed(), c.COMMANDID[i].trimmed());
            ++nerr;
        } else if (p == "FORWARD&DER" && BAS_DIFILE.is_blank()) {
            rt::write(IOUT,
                      "(/,1X,'ERROR: Command purpose FORWARD&DER is specified,',' but no Derivatives Interface',/,"
                      "' file has been defined.')");
            UTL_STOP();
        }
    }
    if (nerr > 0) UTL_STOP(" ");
}

void BAS_EXE_SELECT(int IOUT, std::string_view REQUEST, int& ICMD, rt::FixedText* CMD) {
    // CMD is blanked first, so it holds text only when a line is found.
    if (CMD) CMD->blank();
    const BAS_COMMAND_LINES& c = BAS.BAS_COMMANDS;
    if (c.NCOMMANDS < 1) {
        rt::write(IOUT, "(/,1X,'ERROR: No command lines defined for BASIC Module',' (BAS_EXE_SELECT)')");
        UTL_STOP(" ");
    }

    // The purpose that serves the request; none for a request of another kind.
    std::string_view wanted;
    // Only these two requests have a purpose, and a DERIVATIVES line is never chosen here.
    if (rt::equal_padded(REQUEST, "FORWARD"))
        wanted = "FORWARD";
    else if (rt::equal_padded(REQUEST, "FORWARD&SENS"))
        wanted = "FORWARD&DER";

    ICMD = 0;
    if (!wanted.empty()) {
        // The first matching line in list order wins, and ICMD is 1-based. Example: purposes
        // "forward" and "FORWARD" give ICMD=1.
        for (int j = 1; j <= c.NCOMMANDS; ++j) {
            if (upper_purpose(c.PURPOSE[static_cast<std::size_t>(j - 1)]) == wanted) {
                ICMD = j;
                break;
            }
        }
    }

    // A known request with no matching line names the purpose it needs, while any other request is
    // echoed as given.
    if (ICMD == 0) {
        if (!wanted.empty())
            rt::write(IOUT,
                      "(/,1X,'ERROR: List of command lines does not include a',' command for which',/,"
                      "' PURPOSE equals ',A,' (BAS_EXE_SELECT)')",
                      wanted);
        else
            rt::write(IOUT,
                      "(/,1X,'ERROR: List of command lines does not include a',' command for the request',/,"
                      "' \"',A,'\" (BAS_EXE_SELECT)')",
                      rt::trim_right(REQUEST));
        UTL_STOP(" ");
    }
    // CMD receives the full stored line, trailing blanks included.
    if (CMD) *CMD = c.COMMAND[static_cast<std::size_t>(ICMD - 1)].view();
}

void BAS_EXE_RUN(int ICMD, int IOUT, std::optional<int> IRUN, std::optional<int> NRUN) {
    const BAS_COMMAND_LINES& c = BAS.BAS_COMMANDS;
    // ICMD must be within 1..NCOMMANDS, so an unselected ICMD of 0 stops here.
    if (ICMD < 1 || ICMD > c.NCOMMANDS) {
        rt::write(report_unit(IOUT), "(/,1X,'ERROR: Command line ',I6,' is not defined (BAS_EXE_RUN)')", ICMD);
        UTL_STOP(" ");
    }
    // Trimmed, so the blanks padding the stored line are not passed to the command processor.
    const std::string_view command = c.COMMAND[static_cast<std::size_t>(ICMD - 1)].trimmed();
    // IOUT 0 silences the report at every level, and a negative IOUT sends it to the screen.
    const bool report = VERBOSE > 3 && IOUT != 0;
    const int unit = IOUT > 0 ? IOUT : rt::SCREEN;

    if (report) {
        // NRUN is shown only together with IRUN, and alone it is ignored.
        if (IRUN && NRUN)
            rt::write(unit, "(/,1X,'Running system command: ',1X,A,' (run ',I5,' of ',I5,')',/)", command, *IRUN,
                      *NRUN);
        else if (IRUN)
            rt::write(unit, "(/,1X,'Running system command: ',1X,A,' (run ',I5,')',/)", command, *IRUN);
        else
            rt::write(unit, "(/,1X,'Running system command: ',1X,A,/)", command);
        // What the listing holds so far comes before whatever the model writes.
        (void)rt::flush(unit);
    }
    (void)UTL_SYSTEM(command);
    if (report) rt::write(unit, "(1X,'Finished system command:',1X,A)", command);
}

void BAS_CONVERT_VALUES(int IFLAG, int N, std::span<const int> NW, int IPREC, std::span<double> VALUES) {
    rt::FixedText text(kValueTextLength);
    for (int i = 0; i < N; ++i) {
        const auto k = static_cast<std::size_t>(i);
        int ierr = 0;
        double xout = 0.0;
        // xout is the value that the text of NW[k] characters reads back as, and it replaces the
        // original value.
        UTL_WRTSIG(ierr, VALUES[k], text, NW[k], IPREC, xout, IFLAG);
        // One value that does not fit its width stops the whole conversion; the values before it
        // are already replaced.
        if (ierr != 0) {
            rt::write(rt::SCREEN,
                      "(/,1X,'ERROR: Value ',I6,' of ',I6,' cannot be written in ',I4,' characters',"
                      "' (BAS_CONVERT_VALUES)')",
                      i + 1, N, NW[k]);
            UTL_STOP(" ");
        }
        VALUES[k] = xout;
    }
}

// Also frees the OPTIONS chain kept in options.h, but BAS_COVMATS and BAS_DIFILE stay.
void BAS_DEALLOCATE() {
    free_command_lines();
    clear_chain(BAS.BAS_MATRIXFILES_HEAD, BAS.BAS_MATRIXFILES_TAIL);
    clear_chain(BAS.BAS_COMMANDLINES_HEAD, BAS.BAS_COMMANDLINES_TAIL);
    TYP_FREE_KEYLISTS(BAS_OPTIONS_HEAD);
    BAS_OPTIONS_TAIL.reset();
}

void reset_bas_module() {
    BAS_DEALLOCATE();
    // Unlike BAS_DEALLOCATE, this also empties the matrices.
    BAS.BAS_COVMATS.clear();
}
