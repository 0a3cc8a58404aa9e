// TORVALE's random-number sets for normal-probability graphs: NSETS sets of independent
// normal numbers with the variance of the regression (fn._rd) and, from the same numbers,
// sets with the correlation of the weighted residuals (fn._rg). Each set is sorted and
// paired, position by position, with the normal score of that position.
#include <cmath>
#include <numeric>
#include <vector>

#include "modeldata/sta/normal_table.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "torvale/torvale.h"

namespace torvale {

namespace {

constexpr int kModulus = 1048576;
constexpr int kUniformsPerNumber = 12;

// Normal score of position i: the standard normal deviate of probability (i - 0.5)/D.
void normal_scores(Analysis& a) {
    const int n = a.NTOT;
    const double d = 2 % n > 0 ? n : n + 1;
    for (int i = 1; i <= n; ++i) {
        double probability = (i - 0.5) / d;
        STA_EVA_PROB_NORM_DISTRB(a.normal_scores[sz(i - 1)], probability, -1);
    }
}

// The exchange sort of the values ascending; `order` travels with them (the row each value
// came from, so that its name and plot symbol go along). Ties keep the order the exchanges
// leave them in.
void exchange_sort(std::vector<double>& values, std::vector<int>& order) {
    std::iota(order.begin(), order.end(), 0);
    const std::size_t n = values.size();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i; j < n; ++j)
            if (values[i] > values[j]) {
                std::swap(values[i], values[j]);
                std::swap(order[i], order[j]);
            }
}

void write_block(const RunData& run, int unit, std::string_view header, int set, const std::vector<double>& values,
                 const std::vector<int>& order) {
    const Analysis& a = run.analysis;
    rt::write(unit, header, set);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto row = sz(order[i]);
        rt::write(unit, "(5X,G15.3,15X,G15.3,15X,I6,6X,A)", values[i], a.normal_scores[i], a.plot_symbols[row],
                  a.names[row]);
    }
    rt::write(unit, "(A4)", run.separator);
}

}  // namespace

float UNIFORM_LCG(int& SEED) {
    SEED = (1027 * SEED + 221589) % kModulus;
    return static_cast<float>(SEED) / 1048576.0f;
}

void compute_random_number_sets(RunData& run) {
    Analysis& a = run.analysis;
    Settings& s = run.settings;
    const int out = run.listing_unit;
    if (!s.CALC_RANDOMNUMBERS) {
        rt::write(out, "(/,' Default or Input indicated NOT to Calculate Random Numbers')");
        return;
    }
    normal_scores(a);
    const double sd = std::sqrt(a.CEV);
    if (s.random_numbers_heading)
        rt::write(out, "(/,/,' ***SETS OF RANDOM NUMBERS***',/,/,' FOR PLOTTING, SETS OF INDEPENDENT RANDOM NUMBERS "
                       "ARE LISTED ','IN THE _RD OUTPUT FILE,',/,' SETS OF CORRELATED RANDOM NUMBERS ARE LISTED IN "
                       "THE _RG ','OUTPUT FILE')");
    else
        rt::write(out, "(/,1X,' Default, or .tv File indicated NOT to print',/,11X,'SETS OF RANDOM NUMBERS to the "
                       "#tv file')");
    if (s.NSETS <= 0) return;

    const std::size_t n = sz(a.NTOT);
    std::vector<double> z(n), c(n);
    std::vector<int> order(n);
    for (int set = 1; set <= s.NSETS; ++set) {
        for (std::size_t i = 0; i < n; ++i) {
            double sum = -6.0;
            for (int k = 0; k < kUniformsPerNumber; ++k) sum += UNIFORM_LCG(s.SEED);
            z[i] = sum * sd;
        }
        // c = (I - H) z = R z / CEV; R is symmetric, so row j is read as column j.
        for (std::size_t j = 0; j < n; ++j) {
            const double* column = &a.R[j * n];
            double sum = 0.0;
            for (std::size_t i = 0; i < n; ++i) sum += column[i] * z[i];
            c[j] = sum / a.CEV;
        }
        exchange_sort(z, order);
        if (s.PRINT_RD)
            write_block(run, a.rd_unit,
                        "(1X,'\"ORDERED INDEPENDENT RANDOM NUMBER\"',2X,'\"STANDARD NORMAL STATISTIC\"',2X,"
                        "'\"PLOT SYMBOL\"',2X,'\"OBSERVATION or PRIOR NAME\"',2X,'\"RANDOM NUMBER SET NO. \"',I3)",
                        set, z, order);
        exchange_sort(c, order);
        if (s.PRINT_RG)
            write_block(run, a.rg_unit,
                        "(1X,'\"ORDERED CORRELATED NUMBER\"',2X,'\"STANDARD NORMAL STATISTIC\"',2X,"
                        "'\"PLOT SYMBOL\"',2X,'\"OBSERVATION or PRIOR NAME\"',2X,'\"RANDOM NUMBER SET NO. \"',I3)",
                        set, c, order);
    }
    if (s.PRINT_RD) rt::close(a.rd_unit);
    if (s.PRINT_RG) rt::close(a.rg_unit);
}

}  // namespace torvale
