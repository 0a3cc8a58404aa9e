// The normal deviate generator of TORVALE_ADV: standard normal deviates in pairs by the polar
// method, from a subtractive uniform generator with a 55-entry table (lag 31). The caller
// owns the whole state. Every table value is an integer below 4000000 held as a double, so
// the table arithmetic is exact.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "torvale_adv/torvale_adv.h"

namespace torvale_adv {

namespace {

constexpr double kBig = 4000000.0;  // MBIG
constexpr int kSeedBase = 1618033;  // MSEED
constexpr int kBigInt = 4000000;
constexpr int kLag = 31;
constexpr int kSeedStep = 21;
constexpr int kWarmUpPasses = 4;

using Table = std::array<double, DEVIATE_TABLE_SIZE>;

double& at(Table& table, int i) { return table[static_cast<std::size_t>(i - 1)]; }

double wrapped(double x) { return x < 0.0 ? x + kBig : x; }

void seed_table(int& INEXT, int& INEXTP, int& SEED, Table& TABLE) {
    double mj = static_cast<double>((kSeedBase + SEED) % kBigInt);
    at(TABLE, DEVIATE_TABLE_SIZE) = mj;
    double mk = 1.0;
    for (int i = 1; i <= DEVIATE_TABLE_SIZE - 1; ++i) {
        const int ii = (kSeedStep * i) % DEVIATE_TABLE_SIZE;
        at(TABLE, ii) = mk;
        mk = wrapped(mj - mk);
        mj = at(TABLE, ii);
    }
    for (int pass = 1; pass <= kWarmUpPasses; ++pass)
        for (int k = 1; k <= DEVIATE_TABLE_SIZE; ++k)
            at(TABLE, k) = wrapped(at(TABLE, k) - at(TABLE, 1 + (k + kLag - 1) % DEVIATE_TABLE_SIZE));
    INEXT = 0;
    INEXTP = kLag;
    SEED = 1;
}

double next_uniform(int& INEXT, int& INEXTP, Table& TABLE) {
    if (++INEXT > DEVIATE_TABLE_SIZE) INEXT = 1;
    if (++INEXTP > DEVIATE_TABLE_SIZE) INEXTP = 1;
    const double mj = wrapped(at(TABLE, INEXT) - at(TABLE, INEXTP));
    at(TABLE, INEXT) = mj;
    return mj / kBig;
}

// Position i + k of the table, wrapped into 1..55 (i + k >= 1).
int wrapped_position(int i, std::size_t k) {
    return static_cast<int>((static_cast<std::size_t>(i) + k - 1) % DEVIATE_TABLE_SIZE) + 1;
}

// Uniforms formed at a time by draw_pairs_ahead (an even number: whole pairs).
constexpr std::size_t kAhead = 2048;
constexpr std::size_t kTable = DEVIATE_TABLE_SIZE;
constexpr std::size_t kLagBack = DEVIATE_TABLE_SIZE - kLag;  // 24

// The pairs of the polar method drawn ahead in blocks, from V[k] on for as long as both
// deviates of a pair have room, in the order and with the values that next_uniform and the
// rejection loop give one at a time. The table read in the order of its positions from
// INEXT + 1 is the last 55 values of the sequence x(m) = x(m - 55) - x(m - 24) (plus MBIG when
// negative) that next_uniform forms, oldest first; the block runs that recurrence over
// integers, the rejection keeps a pair by moving k on (no branch), and the table and its
// positions are put back as the pairs used leave them. Returns the new k; k itself when the
// state is not the generator's own (table values that are not integers in [0, MBIG), or a
// lagged position that is not 31 ahead), for the one-at-a-time draw to go on with.
std::size_t draw_pairs_ahead(DeviateState& state, std::span<double> V, std::span<double> RSQ, std::size_t k) {
    const std::size_t count = V.size();
    if (k + 2 > count) return k;
    if (state.INEXT < 0 || state.INEXT > DEVIATE_TABLE_SIZE || state.INEXTP < 1 || state.INEXTP > DEVIATE_TABLE_SIZE ||
        (state.INEXTP - state.INEXT + DEVIATE_TABLE_SIZE) % DEVIATE_TABLE_SIZE != kLag)
        return k;
    std::array<std::int32_t, kTable + kAhead> x;
    for (std::size_t j = 0; j < kTable; ++j) {
        const double t = at(state.TABLE, wrapped_position(state.INEXT, j + 1));
        if (!(t >= 0.0 && t < kBig && t == std::floor(t))) return k;
        x[j] = static_cast<std::int32_t>(t);
    }
    std::array<double, kAhead> v;  // 2 x(m) / MBIG - 1
    std::size_t used = 0;          // uniforms taken since the start
    while (k + 2 <= count) {
        for (std::size_t m = kTable; m < kTable + kAhead; ++m) {
            const std::int32_t d = x[m - kTable] - x[m - kLagBack];
            x[m] = d < 0 ? d + kBigInt : d;
        }
        for (std::size_t m = 0; m < kAhead; ++m) v[m] = 2.0 * (static_cast<double>(x[kTable + m]) / kBig) - 1.0;
        std::size_t m = 0;
        for (; m < kAhead && k + 2 <= count; m += 2) {
            const double v1 = v[m], v2 = v[m + 1];
            const double rsq = v1 * v1 + v2 * v2;
            V[k] = v2;
            RSQ[k] = rsq;
            V[k + 1] = v1;
            RSQ[k + 1] = rsq;
            // Kept unless the point lies on or outside the unit circle or at its centre.
            k += static_cast<std::size_t>(rsq < 1.0 && rsq != 0.0) * 2;
        }
        used += m;
        std::copy(x.begin() + static_cast<std::ptrdiff_t>(m), x.begin() + static_cast<std::ptrdiff_t>(m + kTable),
                  x.begin());
    }
    const int inext = wrapped_position(state.INEXT, used);
    for (std::size_t j = 0; j < kTable; ++j) at(state.TABLE, wrapped_position(inext, j + 1)) = x[j];
    state.INEXT = inext;
    state.INEXTP = wrapped_position(state.INEXTP, used);
    return k;
}

}  // namespace

double UNIFORM_DEVIATE(int& INEXT, int& INEXTP, int& SEED, Table& TABLE) {
    if (SEED <= 0) seed_table(INEXT, INEXTP, SEED, TABLE);
    return next_uniform(INEXT, INEXTP, TABLE);
}

double NORMAL_DEVIATE(Table& TABLE, int& INEXT, int& INEXTP, int& SEED, int& HAVE, double& SAVED) {
    if (HAVE > 0) {
        HAVE = 0;
        return SAVED;
    }
    if (SEED <= 0) seed_table(INEXT, INEXTP, SEED, TABLE);
    double v1 = 0.0, v2 = 0.0, rsq = 0.0;
    // A radius of exactly 0 (both uniforms 0.5) is drawn again as well: its logarithm is
    // not finite.
    do {
        v1 = 2.0 * next_uniform(INEXT, INEXTP, TABLE) - 1.0;
        v2 = 2.0 * next_uniform(INEXT, INEXTP, TABLE) - 1.0;
        rsq = v1 * v1 + v2 * v2;
    } while (rsq >= 1.0 || rsq == 0.0);
    const double fac = polar_factor(rsq);
    SAVED = v1 * fac;
    HAVE = 1;
    return v2 * fac;
}

double polar_factor(double rsq) { return std::sqrt(-2.0 * std::log(rsq) / rsq); }

void draw_deviate_parts(DeviateState& state, DeviateParts& waiting, std::span<double> V, std::span<double> RSQ) {
    std::size_t k = 0;
    const std::size_t count = V.size();
    if (count == 0) return;
    if (state.HAVE > 0) {
        V[k] = waiting.v;
        RSQ[k] = waiting.rsq;
        ++k;
        state.HAVE = 0;
    }
    if (k < count && state.SEED <= 0) seed_table(state.INEXT, state.INEXTP, state.SEED, state.TABLE);
    bool drawn = false;
    if (const std::size_t ahead = draw_pairs_ahead(state, V, RSQ, k); ahead > k) {
        k = ahead;
        waiting.v = V[k - 1];
        waiting.rsq = RSQ[k - 1];
        drawn = true;
    }
    while (k < count) {
        double v1 = 0.0, v2 = 0.0, rsq = 0.0;
        do {
            v1 = 2.0 * next_uniform(state.INEXT, state.INEXTP, state.TABLE) - 1.0;
            v2 = 2.0 * next_uniform(state.INEXT, state.INEXTP, state.TABLE) - 1.0;
            rsq = v1 * v1 + v2 * v2;
        } while (rsq >= 1.0 || rsq == 0.0);
        V[k] = v2;
        RSQ[k] = rsq;
        ++k;
        if (k < count) {
            V[k] = v1;
            RSQ[k] = rsq;
            ++k;
        } else {
            state.HAVE = 1;
        }
        waiting.v = v1;
        waiting.rsq = rsq;
        drawn = true;
    }
    // SAVED holds the second deviate of the last pair, returned or not.
    if (drawn) state.SAVED = waiting.v * polar_factor(waiting.rsq);
}

}  // namespace torvale_adv
