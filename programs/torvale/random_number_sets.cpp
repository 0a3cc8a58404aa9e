// TORVALE's random-number sets for normal-probability graphs: NSETS sets of independent
// normal numbers with the variance of the regression (fn._rd) and, from the same numbers,
// sets with the correlation of the weighted residuals (fn._rg). Each set is sorted and
// paired, position by position, with the normal score of that position.
#include <algorithm>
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

// How many of the positions 0..n-1 have been taken, below a given one: a Fenwick tree.
class TakenPositions {
public:
    // The tree is kept in `tree`, which it clears.
    TakenPositions(std::vector<std::size_t>& tree, std::size_t n) : tree_(tree) { tree_.assign(n + 1, 0); }
    void take(std::size_t position) {
        for (std::size_t k = position + 1; k < tree_.size(); k += k & (~k + 1)) ++tree_[k];
    }
    // Taken positions in first..last-1.
    std::size_t between(std::size_t first, std::size_t last) const { return below(last) - below(first); }

private:
    std::size_t below(std::size_t end) const {
        std::size_t count = 0;
        for (std::size_t k = end; k > 0; k -= k & (~k + 1)) count += tree_[k];
        return count;
    }
    std::vector<std::size_t>& tree_;
};

// The exchange sort as it is written, one comparison at a time.
void plain_exchange_sort(std::vector<double>& values, std::vector<int>& order) {
    const std::size_t n = values.size();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i; j < n; ++j)
            if (values[i] > values[j]) {
                std::swap(values[i], values[j]);
                std::swap(order[i], order[j]);
            }
}

}  // namespace

// The exchange sort as written makes about n^2 / 4 exchanges on random numbers; its result
// is known without them.
//
// Pass i exchanges entry i with each later entry that is below the value entry i holds at
// that moment. The entries so met are the records of the remaining entries (each below all
// before it from i on): each record moves to the place of the next one, and the smallest
// lands at i. Different values therefore end in ascending order; only the order within each
// group of equal values v is left to find.
//
// Take the entries of value v or less, in their order. Their records are records of the
// whole, so a pass does to this subsequence exactly what a pass of the sort would do to it
// alone; and look only at where in it the v's and the smaller values stand. A pass removes
// one smaller value. When a smaller value stands first, nothing else moves. When the
// subsequence starts with a run of v's, the first of them (a record) moves into the place of
// the first smaller value, that is to the end of the run. So, walking the subsequence in its
// first order, each smaller value met after a v turns the run of the v's met so far by one
// place, first to last; when no smaller value is left, the v's are placed in the order of
// the run.
//
// The smaller values between two members of a group are counted in a Fenwick tree of the
// positions of the groups already placed (groups in ascending order of value), and the run
// turns by that count modulo its length: O(n log n), plus at most k^2 moves for a group of k
// equal values. A NaN compares with nothing; values with a NaN are sorted the long way.
void exchange_sort(std::vector<double>& values, std::vector<int>& order) {
    SortRoom room;
    exchange_sort(values, order, room);
}

void exchange_sort(std::vector<double>& values, std::vector<int>& order, SortRoom& room) {
    const std::size_t n = values.size();
    order.resize(n);
    std::iota(order.begin(), order.end(), 0);
    if (std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); })) {
        plain_exchange_sort(values, order);
        return;
    }
    // Positions by ascending value; equal values by position.
    std::vector<int>& by_value = room.by_value;
    by_value.resize(n);
    std::iota(by_value.begin(), by_value.end(), 0);
    std::stable_sort(by_value.begin(), by_value.end(), [&](int x, int y) { return values[sz(x)] < values[sz(y)]; });
    TakenPositions smaller(room.taken, n);
    std::vector<int>& run = room.run;
    for (std::size_t first = 0; first < n;) {
        std::size_t last = first + 1;  // one past the group
        while (last < n && !(values[sz(by_value[first])] < values[sz(by_value[last])])) ++last;
        if (last - first > 1) {
            run.assign(1, by_value[first]);
            for (std::size_t m = first + 1; m <= last; ++m) {
                const std::size_t after = sz(by_value[m - 1]) + 1;
                const std::size_t before = m < last ? sz(by_value[m]) : n;
                const std::size_t turns = smaller.between(after, before) % run.size();
                std::rotate(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(turns), run.end());
                if (m < last) run.push_back(by_value[m]);
            }
            std::copy(run.begin(), run.end(), order.begin() + static_cast<std::ptrdiff_t>(first));
        } else {
            order[first] = by_value[first];
        }
        for (std::size_t m = first; m < last; ++m) smaller.take(sz(by_value[m]));
        first = last;
    }
    std::vector<double>& sorted = room.sorted;
    sorted.resize(n);
    for (std::size_t i = 0; i < n; ++i) sorted[i] = values[sz(order[i])];
    values.swap(sorted);
}

namespace {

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
        rt::write(out,
                  "(/,/,' ***SETS OF RANDOM NUMBERS***',/,/,' FOR PLOTTING, SETS OF INDEPENDENT RANDOM NUMBERS "
                  "ARE LISTED ','IN THE _RD OUTPUT FILE,',/,' SETS OF CORRELATED RANDOM NUMBERS ARE LISTED IN "
                  "THE _RG ','OUTPUT FILE')");
    else
        rt::write(out,
                  "(/,1X,' Default, or .tv File indicated NOT to print',/,11X,'SETS OF RANDOM NUMBERS to the "
                  "#tv file')");
    if (s.NSETS <= 0) return;
    // The sets may take long: the listing on disk holds all that comes before them.
    rt::flush_listing();

    const std::size_t n = sz(a.NTOT);
    std::vector<double> z(n), c(n);
    std::vector<int> order(n);
    SortRoom room;  // kept from set to set
    for (int set = 1; set <= s.NSETS; ++set) {
        for (std::size_t i = 0; i < n; ++i) {
            double sum = -6.0;
            for (int k = 0; k < kUniformsPerNumber; ++k) sum += UNIFORM_LCG(s.SEED);
            z[i] = sum * sd;
        }
        // c = (I - H) z = R z / CEV.
        residual_covariance_times(a, z, c);
        for (double& value : c) value /= a.CEV;
        exchange_sort(z, order, room);
        if (s.PRINT_RD)
            write_block(run, a.rd_unit,
                        "(1X,'\"ORDERED INDEPENDENT RANDOM NUMBER\"',2X,'\"STANDARD NORMAL STATISTIC\"',2X,"
                        "'\"PLOT SYMBOL\"',2X,'\"OBSERVATION or PRIOR NAME\"',2X,'\"RANDOM NUMBER SET NO. \"',I3)",
                        set, z, order);
        exchange_sort(c, order, room);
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
