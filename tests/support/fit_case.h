// A weighted least-squares fit made to measure, and the data-exchange files a
// parameter-estimation code would leave behind for it. Tests, benchmarks and the bundled
// example of the residual programs are all made with it.
//
// The model is linear: simulated = X b, so the optimum b is the weighted least-squares
// solution and every file agrees with every other: residuals, weights, sensitivities, the
// parameter covariance CEV (Xw'Xw)^-1 and the counts of the summary file. The non-optimal
// point (the files of the root fn._init) is the optimum moved by a fixed step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fit_case {

struct Spec {
    int nobs = 10;                      // observations
    int mpr = 2;                        // prior equations (each on one estimated parameter)
    std::vector<int> pinc = {1, 1, 1};  // inclusion code of each parameter: 1 and more estimated,
                                        // 0 in the sensitivity files only, -1 in neither
    int correlated_block = 3;           // order of the correlated block at the head of the
                                        // observation weights; 0 or 1: diagonal weights
    std::uint64_t seed = 1;             // the data are drawn from a fixed generator with this seed
    bool forward_difference = false;    // item 26 of the summary files: "YES" or "NO"
    std::vector<int> same_at_init;      // parameters (1-based) whose value at fn._init equals the optimum
    double cev_override = 0.0;          // when not 0: the calculated error variance written to fn._dm
};

// The numbers behind the files. Dense matrices are row-major vectors.
struct Fit {
    int nobs = 0, mpr = 0, ntot = 0;
    int nps = 0;                               // all parameters
    int nsu = 0;                               // parameters with PINC 0 or more: rows of the sensitivity files
    int npe = 0;                               // estimated parameters (PINC 1 or more)
    std::vector<std::string> names;            // ntot observation and prior names
    std::vector<int> plot_symbols;             // ntot
    std::vector<std::string> parameter_names;  // nps
    std::vector<int> pinc;                     // nps
    std::vector<double> optimum, initial;      // nps parameter values
    std::vector<double> sensitivities;         // ntot x nsu: d simulated(i) / d parameter
    std::vector<double> weights;               // ntot x ntot, W; left empty when ntot > 2000
    std::vector<double> sqrt_weights;          // ntot x ntot, W^1/2 (symmetric); empty when ntot > 2000
    // W and W^1/2 in every size, block diagonal: the correlated block of order
    // Spec::correlated_block at the head of the observations (row-major; empty when the weights
    // are diagonal) and the diagonal of all ntot rows (the block's rows included). write_files
    // writes the weight files from these.
    std::vector<double> weight_block, sqrt_weight_block;        // c x c
    std::vector<double> weight_diagonal, sqrt_weight_diagonal;  // ntot
    std::vector<double> observed, simulated;                    // ntot, at the optimum
    std::vector<double> weighted_residuals;                     // ntot, W^1/2 (observed - simulated)
    std::vector<double> weighted_simulated;                     // ntot, W^1/2 simulated
    std::vector<double> weighted_observed;                      // ntot, W^1/2 observed
    double cev = 0.0;                                           // SSWR / (ntot - npe) at the optimum
    std::vector<double> covariance;       // npe x npe, CEV (Xw'Xw)^-1 over the estimated parameters
    double cev_init = 0.0;                // the same at the non-optimal point
    std::vector<double> covariance_init;  // nsu x nsu, CEV_init (Xw'Xw)^-1 over the nsu parameters
};

// The specification of the bundled example (examples/example.*): 12 observations, 2 prior
// equations, parameters with PINC 1, 1, -1, 1, 0, a correlated block of 3, seed 2026 and the
// forward-difference flag set.
Spec example_spec();

// The fit of a specification (deterministic for a given Spec). A Spec that cannot make a fit
// (no observations, a block larger than the observations, no degrees of freedom, prior
// equations without an estimated parameter, a PINC below -1, same_at_init outside 1..nps)
// throws std::invalid_argument.
Fit make_fit(const Spec& spec);

// Writes every data-exchange file of the fit under `root` in the current directory:
// root._dm, root._w, root._ws, root._ww, root._mv, root._wt, root._paopt, root._su and, with
// prior equations, root._wtpri and root._supri; at the non-optimal point root._init,
// root._init._dm, root._init._mv, root._init._su and root._init._supri. No unit stays open.
// A Fit whose arrays do not match its counts throws std::invalid_argument.
void write_files(const Fit& fit, const Spec& spec, const std::string& root);

}  // namespace fit_case
