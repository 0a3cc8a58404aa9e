// The analysis steps of TORVALE, called by the run frame in this order. Each one reads the
// settings and writes to the listing; none of them is in place yet, so a run goes from the
// selection table straight to the list of prepared files.
#include "torvale/torvale.h"

namespace torvale {

void assemble_input(RunData& /*run*/) {}

void print_sensitivities(RunData& /*run*/) {}

void compute_leverage_cooksd_dfbetas(RunData& /*run*/) {}

void compute_random_number_sets(RunData& /*run*/) {}

void print_residual_covariance_and_correlation(RunData& /*run*/) {}

}  // namespace torvale
