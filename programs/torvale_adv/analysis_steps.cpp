// The steps of TORVALE_ADV after the control input, called by the run frame in this order.
// None of them is in place yet: the control file stays open until the end of the run, and a
// run goes from the status-line announcement straight to the termination box.
#include "torvale_adv/torvale_adv.h"

namespace torvale_adv {

void assemble_input(RunData& /*run*/) {}

void compute_weighted_sensitivities_and_statistics(RunData& /*run*/) {}

void simulate_weighted_residual_sets(RunData& /*run*/) {}

void print_identity_minus_hat_matrix(RunData& /*run*/) {}

}  // namespace torvale_adv
