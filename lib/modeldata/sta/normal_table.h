// The normal probability table of the STA module and its look-up.
//
// The table holds 71 pairs (z, PHI(z)) of the standard normal cumulative distribution for z
// from 0 to 5.5; STA_EVA_PROB_NORM_DISTRB turns a value into its probability, or a
// probability into its value, by linear interpolation between the pairs, using the symmetry
// PHI(-z) = 1 - PHI(z) for negative values and probabilities below 0.5.
#pragma once

#include <array>
#include <cstddef>

inline constexpr std::size_t STA_NORMAL_TABLE_SIZE = 71;

// z of the table, increasing from 0 to 5.5 (no rows for 0.05, 0.10, 2.15 and 3.40).
inline constexpr std::array<double, STA_NORMAL_TABLE_SIZE> STA_NORMAL_Z = {
    0.00, 0.15, 0.20, 0.25, 0.30, 0.35, 0.40, 0.45, 0.50, 0.55, 0.60, 0.65, 0.70, 0.75, 0.80, 0.85, 0.90, 0.95,
    1.00, 1.05, 1.10, 1.15, 1.20, 1.25, 1.30, 1.35, 1.40, 1.45, 1.50, 1.55, 1.60, 1.65, 1.70, 1.75, 1.80, 1.85,
    1.90, 1.95, 2.00, 2.05, 2.10, 2.20, 2.25, 2.30, 2.35, 2.40, 2.45, 2.50, 2.55, 2.60, 2.65, 2.70, 2.75, 2.80,
    2.85, 2.90, 2.95, 3.00, 3.05, 3.10, 3.15, 3.20, 3.25, 3.30, 3.35, 3.45, 3.50, 4.00, 4.50, 5.00, 5.50};

// PHI(z) of the table, from 0.5 to 1.0.
inline constexpr std::array<double, STA_NORMAL_TABLE_SIZE> STA_NORMAL_PHI = {
    0.5,        0.5596,    0.5793,    0.5987,     0.6179,  0.6368,  0.6554,  0.6736,  0.6915, 0.7088,  0.7257,
    0.7422,     0.758,     0.7734,    0.7881,     0.8023,  0.8159,  0.8289,  0.8413,  0.8531, 0.8643,  0.8749,
    0.8849,     0.8944,    0.9032,    0.91149,    0.91924, 0.92647, 0.93319, 0.93943, 0.9452, 0.95053, 0.95543,
    0.95994,    0.96407,   0.96784,   0.97128,    0.97441, 0.9772,  0.9798,  0.9821,  0.9861, 0.9878,  0.9893,
    0.9906,     0.9918,    0.9929,    0.9938,     0.9946,  0.9953,  0.996,   0.9965,  0.997,  0.9974,  0.9978,
    0.9981,     0.9984,    0.9987,    0.9989,     0.999,   0.9992,  0.9993,  0.9994,  0.9995, 0.9996,  0.9997,
    0.99976737, 0.9999683, 0.9999966, 0.99999971, 1.0};

// IFLAG 1: U := PHI(RNORM), 0 or 1 beyond |RNORM| >= 5.5. IFLAG -1: RNORM := the z with
// PHI(z) = U, -5.5 or 5.5 for U = 0 or 1. Any other IFLAG changes nothing. A value that is
// not a number, or a probability outside 0..1, stops the run.
void STA_EVA_PROB_NORM_DISTRB(double& RNORM, double& U, int IFLAG);
