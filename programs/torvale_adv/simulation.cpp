// The Monte-Carlo sets of TORVALE_ADV: NSETS sets of simulated weighted residuals through
// the scratch file, the mean and standard-deviation tables, the plot table fn._rdadv, and
// CED with its probability and confidence limits.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/io.h"
#include "runtime/units.h"
#include "torvale_adv/dense_kernels.h"
#include "torvale_adv/hat_product.h"
#include "torvale_adv/torvale_adv.h"
#include "torvale_adv/torvale_adv_internal.h"

namespace torvale_adv::torvale_adv_internal {

double scale_of(std::span<const double> values, double mean) {
    double largest = std::fabs(mean);
    for (double x : values) largest = std::max(largest, std::fabs(x));
    if (largest == 0.0) return 1.0;
    return std::ldexp(1.0, std::clamp(-std::ilogb(largest), -1021, 1021));
}

void exchange_order(std::span<double> a) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        double x = a[i];
        for (std::size_t j = i; j < a.size(); ++j)
            if (x > a[j]) std::swap(x, a[j]);
        a[i] = x;
    }
}

// The values have no companion array, so any correct ascending sort gives the values of the
// exchange; with no NaN among them, the standard sort is one. (A squared correlation of the
// sets is NaN only where a set or the means are all equal, and then none is ordered.) +0 and
// -0, which compare equal, do not arise: each value is a square over a positive product.
void order_squared_correlations(std::span<double> r2) { std::sort(r2.begin(), r2.end()); }

}  // namespace torvale_adv::torvale_adv_internal

namespace torvale_adv {

using torvale_adv_internal::exchange_order;
using torvale_adv_internal::order_squared_correlations;
using torvale_adv_internal::scale_of;
using torvale_adv_internal::sum_within_bounds;

namespace {

constexpr std::string_view kStatusLine = "(1X,'COMPUTING SET: ',I10,' OF: ',I10)";
constexpr std::string_view kSetHeading = "(/,1X,'DATA GENERATED FROM RANDOM NUMBER SET NO. ',I3)";
constexpr std::string_view kSetListHeading =
    "(/,20X,'SIMULATED WEIGHTED RESIDUALS',/,2X,2(6X,'OBSERVATION',15X),/,2X,2(1X,'NO.',5X,'NAME',10X,'G',8X))";
constexpr std::string_view kOrderedSetHeading =
    "(/,9X,'ORDERED, SIMULATED WEIGHTED RESIDUALS',/,10X,'OBSERVATION',/,4X,'NO.',6X,'NAME',20X,'D',9X,'FRQ. (%)')";
constexpr std::string_view kMeanHeading =
    "(/,9X,'MEAN ORDERED, SIMULATED WEIGHTED RESIDUALS',/,10X,'OBSERVATION',/,4X,'NO.',6X,'NAME',20X,'D',9X,'FRQ. "
    "(%)')";
constexpr std::string_view kDeviationHeading =
    "(/,9X,'STD. DVS. OF ORDERED, SIMULATED WEIGHTED RESIDUALS',/,10X,'OBSERVATION',/,4X,'NO.',6X,'NAME',20X,'D',9X,"
    "'FRQ. (%)')";
constexpr std::string_view kPlotHeader =
    "(2X,'\"ORDERED WEIGHTED RESIDUALS\"',2X,'\"ORDERED SIMULATED WEIGHTED RESIDUALS (OSWR)\"',2X,'\"STD DEV OF "
    "OSRW\"',2X,'\"2*(STD DEV)\"',2X,'\"CUMULATIVE PROBABILITY\"',2X,'\"PROBABILITY PLOTTING "
    "POSITION\"',2X,'\"OBSERVATION "
    "or PRIOR NAME\"',3X,'\"PLOT-SYMBOL\"')";
constexpr std::string_view kPlotRecord = "(6(4X,G15.5),2X,A12,2X,I6)";
// The CED block, one line per value: the label and the value, or the label and UNDEFINED.
constexpr std::string_view kCorrelationLabels[] = {
    "CORRELATION (CED) --------------- = ", "PROBABILITY OF CORRELATION (PROB) = ",
    "99% CONFIDENCE LIMIT (CL99) ----- = ", "95% CONFIDENCE LIMIT (CL95) ----- = ",
    "90% CONFIDENCE LIMIT (CL90) ----- = "};
constexpr std::string_view kCorrelationValue[] = {"(/,A,G11.5)", "(A,G11.5)"};  // first line, the others
constexpr std::string_view kCorrelationUndefined[] = {"(/,A,'UNDEFINED')", "(A,'UNDEFINED')"};
// Why values of the block are undefined: two lines each, to the listing and the screen.
constexpr std::string_view kUndefinedWarning = "(/,1X,A,/,1X,A)";

// Status lines: every set up to this many sets, else about every 5%.
constexpr int kStatusParts = 20;
// The limit positions: NSETS times these single-precision factors, widened to double.
constexpr double kLevel99 = static_cast<double>(0.99f);
constexpr double kLevel95 = static_cast<double>(0.95f);
constexpr double kLevel90 = static_cast<double>(0.90f);

constexpr std::size_t kBatch = static_cast<std::size_t>(SETS_PER_BATCH);
// Sets held at once: at most this many, and their values within kChunkValues (32 MB).
constexpr std::size_t kMostSetsPerChunk = 64;
constexpr std::size_t kChunkValues = std::size_t{4} << 20;

// The simulated sets, their means and standard deviations come from the hat matrix, the
// weighted residuals (through their spread, unless ALTVAR gives it) and, when read, the
// mean true errors and the observation-error covariance.
constexpr std::string_view kSetsWhat = "The simulated weighted residuals";

std::vector<std::string> simulation_files(const RunData& run) {
    std::vector<std::string> files = hat_matrix_files(run);
    files.push_back(root_file_name(run, RESIDUALS_FILE));
    if (run.settings.READ_ET || run.settings.ALTVAR != 0.0) files.push_back(root_file_name(run, CONTROL_FILE));
    if (run.settings.READ_COV) files.push_back(run.data.error_covariance_file);
    return files;
}

// The digits of the radix sort of the keys.
constexpr int kDigitBits = 11;
constexpr int kPasses = 6;  // 66 bits cover the 64 of a key
constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;
constexpr std::uint64_t kSign = std::uint64_t{1} << 63;

// Room for ordering one set: the keys are written before they are read, and the counts are
// cleared for each set.
struct OrderWork {
    std::vector<std::uint64_t, UnsetAllocator<std::uint64_t>> keys, spare;
    std::vector<std::size_t> counts;
    explicit OrderWork(std::size_t n) : keys(n), spare(n), counts(kPasses * kDigits) {}
};

// d ascending by the bits of its values: each double becomes an unsigned key that orders as
// the value does (-0 just below +0), the keys go through a least-significant-digit radix
// sort, and back. No NaN may be among the values.
void radix_order(std::span<double> d, OrderWork& w) {
    const std::size_t n = d.size();
    std::uint64_t* keys = w.keys.data();
    std::uint64_t* spare = w.spare.data();
    std::vector<std::size_t>& counts = w.counts;
    std::fill(counts.begin(), counts.end(), 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(d[i]);
        const std::uint64_t key = (bits & kSign) != 0 ? ~bits : bits | kSign;
        keys[i] = key;
        for (int p = 0; p < kPasses; ++p)
            ++counts[static_cast<std::size_t>(p) * kDigits + ((key >> (p * kDigitBits)) & (kDigits - 1))];
    }
    for (int p = 0; p < kPasses; ++p) {
        std::size_t* count = counts.data() + static_cast<std::size_t>(p) * kDigits;
        const int shift = p * kDigitBits;
        if (n == 0 || count[(keys[0] >> shift) & (kDigits - 1)] == n) continue;  // one digit for all: nothing moves
        std::size_t at = 0;
        for (std::size_t g = 0; g < kDigits; ++g) {
            const std::size_t c = count[g];
            count[g] = at;
            at += c;
        }
        for (std::size_t i = 0; i < n; ++i) spare[count[(keys[i] >> shift) & (kDigits - 1)]++] = keys[i];
        std::swap(keys, spare);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t key = keys[i];
        d[i] = std::bit_cast<double>((key & kSign) != 0 ? key & ~kSign : ~key);
    }
}

// The ordering of one simulated set. The set has no companion arrays, so any correct
// ascending sort gives the values of the exchange, up to the order of +0 and -0 (which
// compare equal). A set holding a NaN, which no sort can order, goes by the exchange itself.
void order_set(std::span<double> d, OrderWork& w) {
    if (std::any_of(d.begin(), d.end(), [](double x) { return std::isnan(x); }))
        exchange_order(d);
    else
        radix_order(d, w);
}

// Whether the values of an ordered set (or of the means of ordered sets, which rounding keeps
// in order) are all equal: its first and last are.
bool all_equal(std::span<const double> ordered) { return ordered.empty() || ordered.front() == ordered.back(); }

// The sums of the squared correlation of a and b, each value scaled first (by a power of two,
// 1 for none): of (a(i) - abar)(b(i) - bbar), and the sums of squares of a about abar and of
// b about bbar.
struct CorrelationSums {
    double sab = 0.0, saa = 0.0, sbb = 0.0;
};

CorrelationSums correlation_sums(std::span<const double> a, double abar, double a_scale, std::span<const double> b,
                                 double bbar, double b_scale) {
    CorrelationSums s;
    const double am = abar * a_scale, bm = bbar * b_scale;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double da = a[i] * a_scale - am, db = b[i] * b_scale - bm;
        s.sab = s.sab + da * db;
        s.saa = s.saa + da * da;
        s.sbb = s.sbb + db * db;
    }
    return s;
}

// The squared correlation of a with b, neither of them all equal: sab squared over the
// product of the two sums of squares. Where a sum leaves the bounds above (values tiny or
// huge, not their spread), the sums are formed again on values scaled to magnitudes near 1,
// which leaves the quotient as it is.
double squared_correlation(std::span<const double> a, double abar, std::span<const double> b, double bbar) {
    CorrelationSums s = correlation_sums(a, abar, 1.0, b, bbar, 1.0);
    if (!sum_within_bounds(s.saa) || !sum_within_bounds(s.sbb))
        s = correlation_sums(a, abar, scale_of(a, abar), b, bbar, scale_of(b, bbar));
    return s.sab * s.sab / (s.saa * s.sbb);
}

std::span<std::byte> bytes_of(std::vector<double>& v) { return std::as_writable_bytes(std::span<double>(v)); }

// A run of consecutive sets held together: set `first` + b is at sets[b * NTOT ...]. Drawn,
// sets and radii hold the parts of the deviates; the deviates themselves, then the sets, are
// formed in sets.
struct Chunk {
    int first = 0;
    int count = 0;
    FullMatrix sets;  // drawn before they are read: not filled when sized
    FullMatrix radii;
};

// Sets per chunk: a multiple of the batch of the full products, as many as the memory bound
// allows, at most kMostSetsPerChunk.
std::size_t sets_per_chunk(std::size_t n) {
    const std::size_t fit = kChunkValues / std::max<std::size_t>(n, 1) / kBatch * kBatch;
    return std::clamp(fit, kBatch, kMostSetsPerChunk);
}

// The status line of every set of the chunk that has one.
void write_status_lines(const RunData& run, const Chunk& c) {
    const int interval = run.settings.NSETS / kStatusParts;
    for (int set = c.first; set < c.first + c.count; ++set)
        if (interval == 0 || set % interval == 0) rt::write(rt::SCREEN, kStatusLine, set, run.settings.NSETS);
}

// The parts of the deviates of the chunk's sets, NTOT per set, set after set (the generator
// goes on from one set to the next).
void draw_sets(AnalysisData& d, DeviateParts& waiting, Chunk& c) {
    draw_deviate_parts(d.generator, waiting, c.sets, c.radii);
}

// The simulated errors of one set: its deviates times SD, from the parts in `v` and the
// radii in `rsq`, into `z` (which may be v itself). The two deviates of a pair stand side by
// side with the same radius: its factor is formed once for both.
void form_errors(const AnalysisData& d, const double* v, const double* rsq, double* z) {
    const std::size_t n = count_of(d.NTOT);
    double radius = -1.0, factor = 0.0;  // no radius is negative
    for (std::size_t i = 0; i < n; ++i) {
        if (rsq[i] != radius) {
            radius = rsq[i];
            factor = polar_factor(radius);
        }
        z[i] = v[i] * factor * d.SD;
    }
}

double* set_of(Chunk& c, std::size_t n, std::size_t b) { return c.sets.data() + b * n; }
const double* radii_of(const Chunk& c, std::size_t n, std::size_t b) { return c.radii.data() + b * n; }

// Z := G Z with G held in full, for every set of the chunk: batches of sets go through the
// batched product side by side.
void correlate_in_full(const AnalysisData& d, Chunk& c, std::vector<double>& z, std::vector<double>& out) {
    const std::size_t n = count_of(d.NTOT);
    for (std::size_t b0 = 0; b0 < static_cast<std::size_t>(c.count); b0 += kBatch) {
        const std::size_t width = std::min(kBatch, static_cast<std::size_t>(c.count) - b0);
        std::fill(z.begin(), z.end(), 0.0);
        for (std::size_t b = 0; b < width; ++b) {
            const double* set = c.sets.data() + (b0 + b) * n;
            for (std::size_t i = 0; i < n; ++i) z[i * kBatch + b] = set[i];
        }
        multiply_sets(d.NTOT, d.F, z, out);
        for (std::size_t b = 0; b < width; ++b) {
            double* set = c.sets.data() + (b0 + b) * n;
            for (std::size_t i = 0; i < n; ++i) set[i] = out[i * kBatch + b];
        }
    }
}

// Room for the work of one part of a chunk, kept from chunk to chunk: the products with the
// hat matrix, the errors before G, and the ordering.
struct PartWork {
    HatWork hat;
    std::vector<double, UnsetAllocator<double>> errors;  // written before it is read
    OrderWork order;
    PartWork(const HatFactors& h, std::size_t n) : hat(h), errors(n), order(n) {}
};

// The errors of one set made ready for (I - R), from the parts of its deviates: Z (a full G
// has been applied to the chunk already), G Z by its stored entries, plus ETW.
void finish_errors(const RunData& run, Chunk& c, std::size_t b, bool full, PartWork& work) {
    const AnalysisData& d = run.data;
    const Settings& s = run.settings;
    const std::size_t n = count_of(d.NTOT);
    double* set = set_of(c, n, b);
    if (s.READ_COV && !full) {
        form_errors(d, set, radii_of(c, n, b), work.errors.data());
        multiply_transposed(d.G_rows, work.errors, std::span<double>(set, n));
    } else if (!full) {
        form_errors(d, set, radii_of(c, n, b), set);
    }
    if (s.READ_ET)
        for (std::size_t i = 0; i < n; ++i) set[i] = set[i] + d.ETW[i];
}

// Every set of the chunk from the parts of its deviates to its ordered values, the sets
// shared among the threads: the errors, D := (I - R) Z for a group of sets at a time, a copy
// of D as it stands when the sets are printed, and the ordering. A full G goes over all the
// chunk's errors at once first. False when a set holds a value that is not a finite number.
bool transform_chunk(const RunData& run, Chunk& c, std::vector<double>& unordered, std::vector<double>& z,
                     std::vector<double>& out, std::vector<std::unique_ptr<PartWork>>& parts) {
    const AnalysisData& d = run.data;
    const std::size_t n = count_of(d.NTOT);
    const std::size_t count = static_cast<std::size_t>(c.count);
    const bool full = run.settings.READ_COV && d.full_error_factor;
    if (full) {
        for_each_range(count, 1, [&](std::size_t b0, std::size_t b1) {
            for (std::size_t b = b0; b < b1; ++b) form_errors(d, set_of(c, n, b), radii_of(c, n, b), set_of(c, n, b));
        });
        correlate_in_full(d, c, z, out);
    }
    const HatFactors hat = hat_factors(d);
    std::atomic<bool> finite = true;
    // Half groups of sets are handed out, so that the threads can even out their shares.
    constexpr std::size_t grain = HAT_GROUP / 2;
    if (parts.size() < part_count(count, grain)) parts.resize(part_count(count, grain));
    for_each_part(count, grain, [&](std::size_t part, std::size_t b0, std::size_t b1) {
        if (!parts[part]) parts[part] = std::make_unique<PartWork>(hat, n);
        PartWork& work = *parts[part];
        for (std::size_t g0 = b0; g0 < b1; g0 += HAT_GROUP) {
            const std::size_t g1 = std::min(b1, g0 + HAT_GROUP);
            for (std::size_t b = g0; b < g1; ++b) finish_errors(run, c, b, full, work);
            subtract_hat(hat, std::span<double>(c.sets.data() + g0 * n, (g1 - g0) * n), work.hat);
            for (std::size_t b = g0; b < g1; ++b) {
                const std::span<double> set(c.sets.data() + b * n, n);
                if (!all_finite(set)) finite = false;
                if (!unordered.empty())
                    std::copy(set.begin(), set.end(), unordered.begin() + static_cast<std::ptrdiff_t>(b * n));
                order_set(set, work.order);
            }
        }
    });
    return finite;
}

// SUM(i) and SUMSQ(i) over the ordered sets of the chunk, set after set at every position.
void add_to_sums(AnalysisData& d, const Chunk& c) {
    const std::size_t n = count_of(d.NTOT);
    for_each_range(n, 4096, [&](std::size_t i0, std::size_t i1) {
        for (std::size_t b = 0; b < static_cast<std::size_t>(c.count); ++b) {
            const double* set = c.sets.data() + b * n;
            for (std::size_t i = i0; i < i1; ++i) {
                d.SUM[i] = d.SUM[i] + set[i];
                d.SUMSQ[i] = d.SUMSQ[i] + set[i] * set[i];
            }
        }
    });
}

// The records of the chunk's sets in order, with their prints when asked for.
void write_sets(RunData& run, Chunk& c, const std::vector<double>& unordered) {
    AnalysisData& d = run.data;
    const std::size_t n = count_of(d.NTOT);
    for (int b = 0; b < c.count; ++b) {
        const std::size_t at = static_cast<std::size_t>(b) * n;
        std::span<double> set(c.sets.data() + at, n);
        if (!unordered.empty()) {
            rt::write(run.listing_unit, kSetHeading, c.first + b);
            rt::write(run.listing_unit, kSetListHeading);
            WRITE_TWO_COLUMN_LIST(d.NTOT, d.names, run.listing_unit, std::span<const double>(unordered.data() + at, n));
        }
        if (const int status = rt::write_unformatted(run.scratch_unit, std::as_bytes(set)))
            rt::io_failure(run.scratch_unit, status);
        if (!unordered.empty()) {
            rt::write(run.listing_unit, kOrderedSetHeading);
            WRITE_NUMBERED_LIST(d.NTOT, d.ordered_names, run.listing_unit, set, d.P);
        }
    }
}

// Joins the thread drawing the next chunk however the current one ends.
struct Drawer {
    std::thread thread;
    ~Drawer() {
        if (thread.joinable()) thread.join();
    }
};

// All the sets, chunk by chunk: while one chunk is transformed, ordered and written, the
// deviates of the next are drawn on a thread of their own.
void simulate_sets(RunData& run) {
    AnalysisData& d = run.data;
    const Settings& s = run.settings;
    const std::size_t n = count_of(d.NTOT);
    const std::size_t chunk_sets = sets_per_chunk(n);
    const bool full = s.READ_COV && d.full_error_factor;
    std::vector<double> z(full ? n * kBatch : 0), out(full ? n * kBatch : 0);
    std::vector<double> unordered(s.PRINT_SIMWGTRESIDUALS ? chunk_sets * n : 0);
    std::vector<std::unique_ptr<PartWork>> parts;  // the room of each part, from chunk to chunk
    const auto plan = [&](Chunk& c, int first) {
        c.first = first;
        c.count = std::min(static_cast<int>(chunk_sets), s.NSETS - first + 1);
        c.sets.resize(static_cast<std::size_t>(c.count) * n);
        c.radii.resize(c.sets.size());
    };
    DeviateParts waiting;

    Chunk current, next;
    plan(current, 1);
    write_status_lines(run, current);
    draw_sets(d, waiting, current);
    for (;;) {
        const int following = current.first + current.count;
        {
            Drawer drawer;
            if (following <= s.NSETS) {
                plan(next, following);
                write_status_lines(run, next);
                try {
                    drawer.thread = std::thread([&] { draw_sets(d, waiting, next); });
                } catch (const std::system_error&) {
                    draw_sets(d, waiting, next);  // no thread to be had: drawn here, before the transform
                }
            }
            if (!transform_chunk(run, current, unordered, z, out, parts))
                require_finite(run, std::span<const double>(current.sets), kSetsWhat, simulation_files(run));
            add_to_sums(d, current);
            write_sets(run, current, unordered);
        }
        if (following > s.NSETS) break;
        std::swap(current, next);
    }
}

// SUM := the means, SUMSQ := the standard deviations (one pass, a negative rounding residue
// taken as 0), MBAR := the mean of the means.
void means_and_deviations(AnalysisData& d, int nsets) {
    const double m = static_cast<double>(nsets);
    double total = 0.0;
    for (std::size_t i = 0; i < count_of(d.NTOT); ++i) {
        const double mean = d.SUM[i] / m;
        const double variance = (d.SUMSQ[i] - mean * (m * mean)) / (m - 1.0);
        d.SUM[i] = mean;
        d.SUMSQ[i] = std::sqrt(variance < 0.0 ? 0.0 : variance);
        total = total + mean;
    }
    d.MBAR = total / static_cast<double>(d.NTOT);
}

void write_plot_table(const RunData& run) {
    const AnalysisData& d = run.data;
    rt::write(run.plot_unit, kPlotHeader);
    for (std::size_t i = 0; i < count_of(d.NTOT); ++i)
        rt::write(run.plot_unit, kPlotRecord, d.E[i], d.SUM[i], d.SUMSQ[i], 2.0 * d.SUMSQ[i], d.P[i], d.NS[i],
                  d.ordered_names[i], d.ordered_plot_symbols[i]);
}

// The lines that say why values of the CED block are undefined.
std::vector<std::pair<std::string, std::string>> undefined_warnings(const AnalysisData& d, int nsets) {
    std::vector<std::pair<std::string, std::string>> lines;
    if (d.residuals_all_equal)
        lines.emplace_back("WARNING: The ordered weighted residuals are all equal, so CED and PROB are", "undefined.");
    if (d.means_all_equal)
        lines.emplace_back("WARNING: The mean ordered simulated weighted residuals are all equal, so CED,",
                           "PROB and the confidence limits are undefined.");
    else if (d.constant_sets > 0)
        lines.emplace_back("WARNING: In " + std::to_string(d.constant_sets) + " of the " + std::to_string(nsets) +
                               " simulated sets all weighted residuals are equal, so",
                           "PROB and the confidence limits are undefined.");
    return lines;
}

// The CED block in the listing, an undefined value named as such, and why it is undefined in
// the listing and on the screen.
void write_correlation_block(const RunData& run) {
    const AnalysisData& d = run.data;
    const double values[] = {d.CED, d.PROB, d.CL99, d.CL95, d.CL90};
    for (std::size_t k = 0; k < std::size(values); ++k) {
        const std::size_t form = k == 0 ? 0 : 1;
        if (std::isnan(values[k]))
            rt::write(run.listing_unit, kCorrelationUndefined[form], kCorrelationLabels[k]);
        else
            rt::write(run.listing_unit, kCorrelationValue[form], kCorrelationLabels[k], values[k]);
    }
    for (const auto& [first, second] : undefined_warnings(d, run.settings.NSETS)) {
        rt::write(run.listing_unit, kUndefinedWarning, first, second);
        rt::write(rt::SCREEN, kUndefinedWarning, first, second);
    }
}

// R2 of every set read back from the scratch file, ordered; the limits, R2OBS, PROB and CED.
// A correlation with a set whose values are all equal is undefined: so are the values that
// follow from it.
void correlation_statistics(RunData& run) {
    AnalysisData& d = run.data;
    const int nsets = run.settings.NSETS;
    const std::size_t n = count_of(d.NTOT);
    constexpr double undefined = std::numeric_limits<double>::quiet_NaN();
    if (const int status = rt::rewind(run.scratch_unit)) rt::io_failure(run.scratch_unit, status);
    std::vector<double> set(n);
    d.R2.assign(count_of(nsets), 0.0);
    d.constant_sets = 0;
    d.means_all_equal = all_equal(d.SUM);
    for (std::size_t s = 0; s < count_of(nsets); ++s) {
        if (const int status = rt::read_unformatted(run.scratch_unit, bytes_of(set)))
            rt::io_failure(run.scratch_unit, status);
        const bool constant = all_equal(set);
        if (constant) ++d.constant_sets;
        if (constant || d.means_all_equal) {
            d.R2[s] = undefined;
            continue;
        }
        double total = 0.0;
        for (double x : set) total = total + x;
        d.R2[s] = squared_correlation(set, total / static_cast<double>(d.NTOT), d.SUM, d.MBAR);
    }
    d.residuals_all_equal = all_equal(d.E);
    d.R2OBS = d.residuals_all_equal || d.means_all_equal ? undefined : squared_correlation(d.E, d.EM, d.SUM, d.MBAR);
    d.CED = std::sqrt(d.R2OBS);

    // Undefined values have no place in the order: then neither the limits nor PROB exist.
    if (d.means_all_equal || d.constant_sets > 0) {
        d.CL99 = d.CL95 = d.CL90 = d.PROB = undefined;
    } else {
        order_squared_correlations(d.R2);
        const auto limit = [&](double level) {
            const int j = static_cast<int>(static_cast<double>(nsets) * level);
            return std::sqrt(d.R2[static_cast<std::size_t>(j - 1)]);
        };
        d.CL99 = limit(kLevel99);
        d.CL95 = limit(kLevel95);
        d.CL90 = limit(kLevel90);
        int j = nsets;
        for (int s = 1; s <= nsets; ++s) {
            if (d.R2[static_cast<std::size_t>(s - 1)] > d.R2OBS) {
                j = s;
                break;
            }
        }
        d.PROB = std::isnan(d.R2OBS) ? undefined : static_cast<double>(j) / static_cast<double>(nsets);
    }
    write_correlation_block(run);
}

}  // namespace

void simulate_weighted_residual_sets(RunData& run) {
    AnalysisData& d = run.data;
    const Settings& s = run.settings;
    d.SD = s.ALTVAR != 0.0 ? std::sqrt(s.ALTVAR) : 0.0;
    if (d.SD <= 0.0) d.SD = std::sqrt(d.sswr_scaled / static_cast<double>(d.NTOT - d.NPERD)) / d.sswr_scale;

    d.generator = DeviateState{};
    d.generator.SEED = s.SEED;
    d.generator.HAVE = 0;

    // The sets may take long: the listing on disk holds all that comes before them.
    rt::flush_listing();
    simulate_sets(run);
    means_and_deviations(d, s.NSETS);
    require_finite(run, d.SUM, kSetsWhat, simulation_files(run));
    require_finite(run, d.SUMSQ, kSetsWhat, simulation_files(run));
    rt::write(run.listing_unit, kMeanHeading);
    WRITE_NUMBERED_LIST(d.NTOT, d.ordered_names, run.listing_unit, d.SUM, d.P);
    rt::write(run.listing_unit, kDeviationHeading);
    WRITE_NUMBERED_LIST(d.NTOT, d.ordered_names, run.listing_unit, d.SUMSQ, d.P);
    // So too before the table and the correlations, which read every set again.
    rt::flush_listing();
    write_plot_table(run);
    correlation_statistics(run);
}

}  // namespace torvale_adv
