// Writes the data-exchange files of the TORVALE benchmark case into the current directory, for
// timing the built program and the reference analysis in R on the same data:
//
//   torvale_bench_files [root [observations [parameters]]]
//
// Defaults: root "bench", 12000 observations, 50 estimated parameters, no prior equations,
// diagonal weights (the case of bench/torvale_bench.cpp).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "support/fit_case.h"

int main(int argc, char** argv) {
    const std::string root = argc > 1 ? argv[1] : "bench";
    fit_case::Spec spec;
    spec.nobs = argc > 2 ? std::atoi(argv[2]) : 12000;
    spec.mpr = 0;
    spec.pinc.assign(static_cast<std::size_t>(argc > 3 ? std::atoi(argv[3]) : 50), 1);
    spec.correlated_block = 0;
    try {
        fit_case::write_files(fit_case::make_fit(spec), spec, root);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "torvale_bench_files: %s\n", e.what());
        return 1;
    }
    return 0;
}
