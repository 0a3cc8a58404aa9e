/*
 * Turns a root name and an extension into an open formatted file and remembers its unit in the
 * global DXREGISTRY, which gains one slot for each new extension and never loses one. UTL_DX_OPEN
 * converts the extension with UTL_CASE, finds or adds its slot and picks a record length. It then
 * hands over to UTL_DX_OPEN_INDEX, which closes the slot's old unit, builds the file name, opens
 * it on a fresh unit and stores that unit. The close and unit lookups find the slot by a
 * comparison that ignores case, so they only succeed after an open has registered the extension.
 */
#include "matrices/dx_registry.h"

#include <string>

#include "matrices/dx_matrices.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "utilities/file_names.h"
#include "utilities/messages.h"
#include "utilities/run_services.h"
#include "utilities/text.h"

DxRegistry DXREGISTRY;

namespace {

// STATUS is padded to this width before it is passed on; 7 is the length of REPLACE and SCRATCH,
// the longest words open_status accepts.
constexpr std::size_t kStatusLength = 7;
constexpr int kDefaultRecl = 2000;
// Taken instead of the table's length when a listed extension is opened with status OLD; an
// extension with no entry keeps kDefaultRecl even when OLD.
constexpr int kOldRecl = 300000;

struct ReclEntry {
    std::string_view ext;
    int recl;
};

// Extensions with a record length of their own; every other extension gets kDefaultRecl.
constexpr ReclEntry kRecordLengths[] = {
    {MC_EXTENSION, 13011},    {MV_EXTENSION, 13011},     {MVP_EXTENSION, 13011},
    {S1_EXTENSION, 13052},    {SD_EXTENSION, 13052},     {SU_EXTENSION, 13052},
    {SUPRI_EXTENSION, 13052}, {SUPRIP_EXTENSION, 13052}, {EIG_EXTENSION, 13110},
};

// The 2012 edition held extensions in 10 characters and gave _eig a shorter record.
constexpr std::size_t kExtLength2012 = 10;
constexpr int kEigRecl2012 = 13052;

// The table's record length of a lower-case extension; 0 when it has no entry.
int listed_recl(std::string_view lower_ext) {
    // In the 2012 edition _eig is answered here, so the table's 13110 is never reached for it.
    if (edition_2012() && rt::equal_padded(lower_ext, EIG_EXTENSION)) return kEigRecl2012;
    for (const ReclEntry& entry : kRecordLengths)
        if (rt::equal_padded(entry.ext, lower_ext)) return entry.recl;
    return 0;
}

rt::OpenStatus open_status(const std::optional<std::string_view>& status) {
    if (status) {
        if (UTL_SAMETEXT(*status, "REPLACE")) return rt::OpenStatus::Replace;
        if (UTL_SAMETEXT(*status, "SCRATCH")) return rt::OpenStatus::Scratch;
        if (UTL_SAMETEXT(*status, "OLD")) return rt::OpenStatus::Old;
        if (UTL_SAMETEXT(*status, "NEW")) return rt::OpenStatus::New;
    }
    // An absent STATUS and any unmatched word, including the "UNKNOWN" that UTL_DX_OPEN passes by
    // default, both give Unknown.
    return rt::OpenStatus::Unknown;
}

// The slot of a registered extension, compared without regard to case; 0 when none.
int registered_slot(std::string_view ext) {
    for (int i = 1; i <= DXREGISTRY.NDX; ++i)
        if (rt::equal_padded_nocase(ext, DXREGISTRY.DXEXT[i - 1].view())) return i;
    return 0;
}

bool in_registry(int i) { return i >= 1 && i <= DXREGISTRY.NDX; }

}  // namespace

int UTL_DX_OPEN(std::string_view ROOT, std::string_view EXT, std::optional<std::string_view> STATUS,
                std::optional<int> RECL) {
    // A blank EXT returns before any slot is taken.
    if (rt::is_blank(EXT)) return -1;
    const std::string kept = STATUS ? rt::padded(*STATUS, kStatusLength) : std::string("UNKNOWN");

    rt::FixedText ext(edition_2012() ? kExtLength2012 : DXEXT_LENGTH);
    UTL_CASE(EXT, ext, -1);

    int slot = 0;
    for (int i = 1; i <= DXREGISTRY.NDX; ++i) {
        // Stored extensions went through the same UTL_CASE conversion, so an exact comparison
        // finds an earlier registration of EXT given in any case.
        if (DXREGISTRY.DXEXT[i - 1] == ext) {
            slot = i;
            break;
        }
    }
    // Slots are appended in order; slot MAXDX+1 stops the run, so NDX never exceeds MAXDX.
    if (slot == 0) {
        slot = DXREGISTRY.NDX + 1;
        if (slot > MAXDX) {
            MSGBUFFER = "Error: Number of DX files exceeds MAXDX.  Increase MAXDX";
            UTL_STOP();
        }
        DXREGISTRY.NDX = slot;
        DXREGISTRY.DXEXT[slot - 1] = ext;
    }

    // For _mv with no RECL: status "OLD" or "old" gives 300000 and "REPLACE" gives 13011. An
    // unlisted extension such as _ws gives 2000, and an explicit RECL always wins.
    int recl = kDefaultRecl;
    if (RECL) {
        recl = *RECL;
    } else if (const int listed = listed_recl(ext.view()); listed > 0) {
        recl = rt::equal_padded(rt::to_upper(kept), "OLD") ? kOldRecl : listed;
    }
    return UTL_DX_OPEN_INDEX(ROOT, slot, recl, kept);
}

int UTL_DX_OPEN_INDEX(std::string_view ROOT, int I, int RECL, std::optional<std::string_view> STATUS) {
    const rt::OpenStatus status = open_status(STATUS);
    // An unregistered slot returns -1 without touching any unit.
    if (!in_registry(I)) return -1;

    int& held = DXREGISTRY.DXUNIT[I - 1];
    // The slot's previous file is closed and kept, so reopening an extension never leaves its old
    // unit open.
    if (held > 0 && rt::unit_is_open(held)) rt::close(held, rt::CloseStatus::Keep);

    // A name too long for the texts that hold file names is refused, never cut to another file's.
    const std::string name = utl::dx_file_name(ROOT, DXREGISTRY.DXEXT[I - 1].trimmed(), "UTL_DX_OPEN_INDEX");

    const int unit = UTL_GETUNIT();
    rt::OpenSpec spec;
    spec.file = name;
    spec.status = status;
    spec.form = rt::Form::Formatted;
    spec.recl = RECL;
    const int result = rt::open(unit, spec) == 0 ? unit : -2;

    // A failed open stores 0, so UTL_DX_GETUNIT then reports the slot as closed.
    held = result > 0 ? result : 0;
    return result;
}

void UTL_DX_CLOSE(std::string_view EXT, std::optional<std::string_view> STATUS) {
    if (const int slot = registered_slot(EXT); slot > 0) {
        UTL_DX_CLOSE_INDEX(slot, STATUS);
        return;
    }
    (void)rt::try_write(rt::SCREEN,
                        "(/,1X,75('*'),/,5X,' WARNING: \"',A,'\" has not been defined as an extension for a "
                        "data-exchange file',/,5X,' (UTL_DX_CLOSE)',/,1X,75('*'),/)",
                        EXT);
}

void UTL_DX_CLOSE_INDEX(int I, std::optional<std::string_view> STATUS) {
    const rt::CloseStatus how =
        STATUS && UTL_SAMETEXT(*STATUS, "DELETE") ? rt::CloseStatus::Delete : rt::CloseStatus::Keep;
    if (!in_registry(I)) return;
    int& held = DXREGISTRY.DXUNIT[I - 1];
    if (held > 0 && rt::unit_is_open(held)) rt::close(held, how);
    // Set to 0 even when the unit had already been closed elsewhere.
    held = 0;
}

int UTL_DX_GETUNIT(std::string_view EXT) {
    // A registered extension whose file is closed gives 0, not -1.
    if (const int slot = registered_slot(EXT); slot > 0) return DXREGISTRY.DXUNIT[slot - 1];
    (void)rt::try_write(rt::SCREEN,
                        "(/,1X,75('*'),/,5X,' WARNING: \"',A,'\" has not been defined as an extension for a "
                        "data-exchange file',/,5X,' (UTL_DX_GETUNIT)',/,1X,75('*'),/)",
                        EXT);
    return -1;
}

int UTL_DX_GETUNIT_INDEX(int I) { return in_registry(I) ? DXREGISTRY.DXUNIT[I - 1] : -1; }

int UTL_DX_RECL(std::string_view EXT) {
    if (rt::is_blank(EXT)) return 0;
    // Nothing is registered here; in the 2012 edition _eig gives 13052.
    const int listed = listed_recl(rt::to_lower(EXT));
    return listed > 0 ? listed : -1;
}

void reset_dx_registry() {
    DXREGISTRY.NDX = 0;
    DXREGISTRY.DXUNIT.fill(0);
    for (rt::FixedText& ext : DXREGISTRY.DXEXT) ext.blank();
}
