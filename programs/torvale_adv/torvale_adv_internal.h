// Steps of TORVALE_ADV's statistics shared by its sources and reached by the tests: the bounds
// within which sums of squares are formed as they come, the power of two that brings values
// outside them near 1, and the orderings of the squared correlations.
#pragma once

#include <span>

namespace torvale_adv::torvale_adv_internal {

// Sums of squares within these bounds keep their product and sab squared far from the limits
// of a double, and lose nothing worth a digit to deviations that square below the smallest
// normal double (they are taken as 0).
inline constexpr double kSmallestSum = 0x1p-400;
inline constexpr double kLargestSum = 0x1p+400;

inline bool sum_within_bounds(double sum) { return sum >= kSmallestSum && sum <= kLargestSum; }

// The power of two that brings the largest magnitude among the values and their mean near 1
// (1 when they are all 0).
double scale_of(std::span<const double> values, double mean);

// Ascending in place by exchange: x runs down the rest of the array and trades places with
// every smaller value it meets (strictly smaller, so equal values are not kept in order).
void exchange_order(std::span<double> a);

// The squared correlations of the sets ascending: the values of the exchange, in O(n log n).
// None of them may be NaN.
void order_squared_correlations(std::span<double> r2);

}  // namespace torvale_adv::torvale_adv_internal
