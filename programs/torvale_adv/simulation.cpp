// The Monte-Carlo sets of TORVALE_ADV: NSETS sets of simulated weighted residuals through
// the scratch file, the mean and standard-deviation tables, the plot table fn._rdadv, and
// CED with its probability and confidence limits.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "runtime/io.h"
#include "runtime/units.h"
#include "torvale_adv/dense_kernels.h"
#include "torvale_adv/torvale_adv.h"

namespace torvale_adv {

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
constexpr std::string_view kCorrelation =
    "(/,'CORRELATION (CED) --------------- = ',G11.5,/,'PROBABILITY OF CORRELATION (PROB) = ',G11.5,/,'99% CONFIDENCE "
    "LIMIT (CL99) ----- = ',G11.5,/,'95% CONFIDENCE LIMIT (CL95) ----- = ',G11.5,/,'90% CONFIDENCE LIMIT (CL90) ----- "
    "= ',G11.5)";

// Status lines: every set up to this many sets, else about every 5%.
constexpr int kStatusParts = 20;
// The limit positions: NSETS times these single-precision factors, widened to double.
constexpr double kLevel99 = static_cast<double>(0.99f);
constexpr double kLevel95 = static_cast<double>(0.95f);
constexpr double kLevel90 = static_cast<double>(0.90f);

constexpr std::size_t kBatch = static_cast<std::size_t>(SETS_PER_BATCH);

// Ascending in place by exchange: x runs down the rest of the array and trades places with
// every smaller value it meets (strictly smaller, so equal values are not kept in order).
void exchange_order(std::span<double> a) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        double x = a[i];
        for (std::size_t j = i; j < a.size(); ++j)
            if (x > a[j]) std::swap(x, a[j]);
        a[i] = x;
    }
}

// The ordering of one simulated set. The set has no companion arrays, so any correct
// ascending sort gives the values of the exchange, up to the order of +0 and -0 (which
// compare equal). A set holding a NaN, which no sort can order, goes by the exchange itself.
void order_set(std::span<double> d) {
    if (std::any_of(d.begin(), d.end(), [](double x) { return std::isnan(x); }))
        exchange_order(d);
    else
        std::sort(d.begin(), d.end());
}

// Sum over i of (a(i) - abar)(b(i) - bbar), squared, over the product of the two sums of
// squares: the squared correlation of a and b.
double squared_correlation(std::span<const double> a, double abar, std::span<const double> b, double bbar) {
    double sab = 0.0, saa = 0.0, sbb = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sab = sab + (a[i] - abar) * (b[i] - bbar);
        saa = saa + (a[i] - abar) * (a[i] - abar);
        sbb = sbb + (b[i] - bbar) * (b[i] - bbar);
    }
    return sab * sab / (saa * sbb);
}

std::span<std::byte> bytes_of(std::vector<double>& v) { return std::as_writable_bytes(std::span<double>(v)); }

// One batch of sets: the deviates of each set in turn (the generator goes on from set to
// set), then the transforms of the whole batch. OUT(i, b) is D(i) of set `first` + b.
void transform_batch(RunData& run, int first, int count, std::vector<double>& z, std::vector<double>& correlated,
                     std::vector<double>& out) {
    AnalysisData& d = run.data;
    const Settings& s = run.settings;
    const std::size_t n = count_of(d.NTOT);
    const int interval = s.NSETS / kStatusParts;
    DeviateState& g = d.generator;
    std::fill(z.begin(), z.end(), 0.0);
    for (int b = 0; b < count; ++b) {
        const int set = first + b;
        if (interval == 0 || set % interval == 0) rt::write(rt::SCREEN, kStatusLine, set, s.NSETS);
        for (std::size_t i = 0; i < n; ++i)
            z[i * kBatch + static_cast<std::size_t>(b)] =
                NORMAL_DEVIATE(g.TABLE, g.INEXT, g.INEXTP, g.SEED, g.HAVE, g.SAVED) * d.SD;
    }
    const std::vector<double>* errors = &z;
    if (s.READ_COV) {
        multiply_sets(d.NTOT, d.F, z, correlated);  // Z := G Z
        errors = &correlated;
    }
    if (s.READ_ET) {
        std::vector<double>& e = s.READ_COV ? correlated : z;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t b = 0; b < kBatch; ++b) e[i * kBatch + b] = e[i * kBatch + b] + d.ETW[i];
    }
    multiply_sets(d.NTOT, d.IR, *errors, out);  // D := (I - R) Z
}

// Set `set` from its column of the batch: optional prints, ordering, the sums, the record.
void finish_set(RunData& run, int set, std::size_t column, const std::vector<double>& out, std::vector<double>& one) {
    AnalysisData& d = run.data;
    const std::size_t n = count_of(d.NTOT);
    const bool print = run.settings.PRINT_SIMWGTRESIDUALS;
    for (std::size_t i = 0; i < n; ++i) one[i] = out[i * kBatch + column];
    if (print) {
        rt::write(run.listing_unit, kSetHeading, set);
        rt::write(run.listing_unit, kSetListHeading);
        WRITE_TWO_COLUMN_LIST(d.NTOT, d.names, run.listing_unit, one);
    }
    order_set(one);
    for (std::size_t i = 0; i < n; ++i) {
        d.SUM[i] = d.SUM[i] + one[i];
        d.SUMSQ[i] = d.SUMSQ[i] + one[i] * one[i];
    }
    if (const int status = rt::write_unformatted(run.scratch_unit, bytes_of(one)))
        rt::io_failure(run.scratch_unit, status);
    if (print) {
        rt::write(run.listing_unit, kOrderedSetHeading);
        WRITE_NUMBERED_LIST(d.NTOT, d.ordered_names, run.listing_unit, one, d.P);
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

// R2 of every set read back from the scratch file, ordered; the limits, R2OBS, PROB and CED.
void correlation_statistics(RunData& run) {
    AnalysisData& d = run.data;
    const int nsets = run.settings.NSETS;
    const std::size_t n = count_of(d.NTOT);
    if (const int status = rt::rewind(run.scratch_unit)) rt::io_failure(run.scratch_unit, status);
    std::vector<double> set(n);
    d.R2.assign(count_of(nsets), 0.0);
    for (std::size_t s = 0; s < count_of(nsets); ++s) {
        if (const int status = rt::read_unformatted(run.scratch_unit, bytes_of(set)))
            rt::io_failure(run.scratch_unit, status);
        double total = 0.0;
        for (double x : set) total = total + x;
        d.R2[s] = squared_correlation(set, total / static_cast<double>(d.NTOT), d.SUM, d.MBAR);
    }
    exchange_order(d.R2);
    const auto limit = [&](double level) {
        const int j = static_cast<int>(static_cast<double>(nsets) * level);
        return std::sqrt(d.R2[static_cast<std::size_t>(j - 1)]);
    };
    d.CL99 = limit(kLevel99);
    d.CL95 = limit(kLevel95);
    d.CL90 = limit(kLevel90);
    d.R2OBS = squared_correlation(d.E, d.EM, d.SUM, d.MBAR);
    int j = nsets;
    for (int s = 1; s <= nsets; ++s) {
        if (d.R2[static_cast<std::size_t>(s - 1)] > d.R2OBS) {
            j = s;
            break;
        }
    }
    d.PROB = static_cast<double>(j) / static_cast<double>(nsets);
    d.CED = std::sqrt(d.R2OBS);
    rt::write(run.listing_unit, kCorrelation, d.CED, d.PROB, d.CL99, d.CL95, d.CL90);
}

}  // namespace

void simulate_weighted_residual_sets(RunData& run) {
    AnalysisData& d = run.data;
    const Settings& s = run.settings;
    d.SD = s.ALTVAR != 0.0 ? std::sqrt(s.ALTVAR) : 0.0;
    if (d.SD <= 0.0) d.SD = std::sqrt(d.SSWR / static_cast<double>(d.NTOT - d.NPERD));

    d.generator = DeviateState{};
    d.generator.SEED = s.SEED;
    d.generator.HAVE = 0;

    // The sets go through in batches; each set's deviates are drawn in the order of one set
    // at a time and each of its values is summed as one set at a time would sum it.
    const std::size_t n = count_of(d.NTOT);
    std::vector<double> z(n * kBatch), correlated(s.READ_COV ? n * kBatch : 0), out(n * kBatch), one(n);
    for (int first = 1; first <= s.NSETS; first += SETS_PER_BATCH) {
        const int count = std::min(SETS_PER_BATCH, s.NSETS - first + 1);
        transform_batch(run, first, count, z, correlated, out);
        for (int b = 0; b < count; ++b) finish_set(run, first + b, static_cast<std::size_t>(b), out, one);
    }

    means_and_deviations(d, s.NSETS);
    rt::write(run.listing_unit, kMeanHeading);
    WRITE_NUMBERED_LIST(d.NTOT, d.ordered_names, run.listing_unit, d.SUM, d.P);
    rt::write(run.listing_unit, kDeviationHeading);
    WRITE_NUMBERED_LIST(d.NTOT, d.ordered_names, run.listing_unit, d.SUMSQ, d.P);
    write_plot_table(run);
    correlation_statistics(run);
}

}  // namespace torvale_adv
