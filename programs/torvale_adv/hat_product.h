// The hat matrix of TORVALE_ADV through its factors: R = XW V XW' / CEV has rank NPERD, so
// R z and (I - R) z take O(NTOT NPERD) operations and the NTOT x NTOT matrix is never
// formed for them.
//
// For a vector z of NTOT values, R z is defined as
//     u(k) = the sum over i = 1..NTOT of XW(i, k) z(i)         (k = 1..NPERD)
//     t(k) = (the sum over l = 1..NPERD of V(k, l) u(l)) / CEV
//     (R z)(i) = the sum over k = 1..NPERD of XW(i, k) t(k)
// with every sum formed from 0, term by term in ascending index; ((I - R) z)(i) = z(i) -
// (R z)(i). The functions below give exactly these values however they arrange the work.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace torvale_adv {

struct AnalysisData;

// The factors of R, borrowed from the analysis data (which must outlive them).
struct HatFactors {
    std::size_t n = 0;            // NTOT
    std::size_t p = 0;            // NPERD
    std::span<const double> XW;   // NTOT x NPERD, column-major
    std::span<const double> XWT;  // NPERD x NTOT, column-major (XW transposed)
    std::span<const double> V;    // NPERD x NPERD, column-major
    double CEV = 1.0;
};

HatFactors hat_factors(const AnalysisData& d);

// Vectors taken through one pass over the factors together.
inline constexpr std::size_t HAT_GROUP = 8;

// Room for the intermediate vectors of the products of one group.
struct HatWork {
    std::vector<double> u, t, acc;
    explicit HatWork(const HatFactors& h);
};

// r := R z (r and z of NTOT values, not overlapping).
void multiply_hat(const HatFactors& h, std::span<const double> z, std::span<double> r, HatWork& work);

// z := (I - R) z in place, for each of the vectors of NTOT values that z holds one after
// another (z.size() a multiple of NTOT).
void subtract_hat(const HatFactors& h, std::span<double> z, HatWork& work);

}  // namespace torvale_adv
