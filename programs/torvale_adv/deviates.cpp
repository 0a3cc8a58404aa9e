// The normal deviate generator of TORVALE_ADV: standard normal deviates in pairs by the polar
// method, from a subtractive uniform generator with a 55-entry table (lag 31). The caller
// owns the whole state. Every table value is an integer below 4000000 held as a double, so
// the table arithmetic is exact.
#include <cmath>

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
