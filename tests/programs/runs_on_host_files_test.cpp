// The residual files that the host code writes at the end of a regression are the files the
// residual programs read: both programs run on them as on the files written at full precision
// for the same fit, and come to the same results to the seven digits the host files keep.
#include "hostexchange/host_residual_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "matrices/cdm_build.h"
#include "modeldata/dep/dependents.h"
#include "programs/program_testing.h"
#include "support/fit_case.h"
#include "support/library_test.h"
#include "support/work_dir.h"

namespace runs_on_host_files_test {

using program_testing::Files;
using program_testing::mask_times;
using program_testing::run;

// The ntot x ntot symmetric matrix m (row-major) cut to rows and columns first..first+n-1.
CDMATRIX block(const std::vector<double>& m, int ntot, int first, int n) {
    std::vector<double> part(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            part[static_cast<std::size_t>(j) * n + i] = m[static_cast<std::size_t>(first + i) * ntot + first + j];
    CDMATRIX out;
    UTL_ARR2CDMATRIX_D(n, n, part, out);
    return out;
}

// The host writer's residual files of the fit at its optimum, under "fn" in the current
// directory; the DEP module gives the observations one group per plot symbol.
void write_host_residual_files(const fit_case::Fit& fit) {
    const std::size_t nobs = static_cast<std::size_t>(fit.nobs);
    std::vector<int> symbols(fit.plot_symbols.begin(), fit.plot_symbols.begin() + fit.nobs);
    std::sort(symbols.begin(), symbols.end());
    symbols.erase(std::unique(symbols.begin(), symbols.end()), symbols.end());
    DEP.DEP_NGRP = DEP.DEP_NOBSGRP = static_cast<int>(symbols.size());
    for (const int s : symbols) {
        DEP.DEP_GRPNAME.emplace_back(DEP_GROUP_LENGTH, "group_" + std::to_string(s));
        DEP.DEP_GRPPLOT.push_back(s);
    }
    DEP.DEP_NUSED = DEP.DEP_NOBSUSED = fit.nobs;
    for (std::size_t i = 0; i < nobs; ++i)
        DEP.DEP_USEDGRP.emplace_back(DEP_GROUP_LENGTH, "group_" + std::to_string(fit.plot_symbols[i]));

    std::vector<rt::FixedText> names;
    std::vector<double> residuals;
    for (int i = 0; i < fit.ntot; ++i) {
        names.emplace_back(DEP_NAME_LENGTH, fit.names[static_cast<std::size_t>(i)]);
        residuals.push_back(fit.observed[static_cast<std::size_t>(i)] - fit.simulated[static_cast<std::size_t>(i)]);
    }
    const CDMATRIX sqrtwtobs = block(fit.sqrt_weights, fit.ntot, 0, fit.nobs);
    const CDMATRIX sqrtwtpri = block(fit.sqrt_weights, fit.ntot, fit.nobs, fit.mpr);
    const auto obs = [nobs](const std::vector<double>& v) { return std::span<const double>(v).first(nobs); };
    const auto pri = [nobs](const std::vector<double>& v) { return std::span<const double>(v).subspan(nobs); };
    const std::vector<int> plotpri(fit.plot_symbols.begin() + fit.nobs, fit.plot_symbols.end());
    const std::span<const rt::FixedText> all(names);
    UTLQARMO_DX_WRITE_RESID(0, fit.mpr, fit.nobs, obs(fit.simulated), pri(fit.simulated), all.first(nobs),
                            obs(fit.observed), "fn", plotpri, all.subspan(nobs), pri(fit.observed), sqrtwtpri,
                            obs(residuals), pri(residuals), obs(fit.weighted_residuals), pri(fit.weighted_residuals),
                            sqrtwtobs);
}

// Whether two outputs agree: the same words, and numbers equal to a relative 1e-4 (the host
// files keep seven digits, and the programs' results pass through a decomposition).
::testing::AssertionResult agree(const std::string& a, const std::string& b) {
    std::istringstream in_a(a), in_b(b);
    std::string wa, wb;
    for (int k = 1;; ++k) {
        const bool more_a = static_cast<bool>(in_a >> wa), more_b = static_cast<bool>(in_b >> wb);
        if (!more_a || !more_b) {
            if (more_a == more_b) return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "one output ends at word " << k;
        }
        if (wa == wb) continue;
        char* end_a = nullptr;
        char* end_b = nullptr;
        const double x = std::strtod(wa.c_str(), &end_a), y = std::strtod(wb.c_str(), &end_b);
        if (*end_a == '\0' && *end_b == '\0' && std::fabs(x - y) <= 1e-4 * std::max(std::fabs(x), std::fabs(y)) + 1e-9)
            continue;
        return ::testing::AssertionFailure() << "word " << k << ": \"" << wa << "\" against \"" << wb << "\"";
    }
}

// Runs TORVALE and TORVALE_ADV in a fresh directory on `inputs`; every file there afterwards.
Files run_both(const Files& inputs, const std::function<void()>& rewrite = {}) {
    rt::testing::WorkDir dir;
    for (const auto& [name, text] : inputs) rt::testing::write_file(name, text);
    if (rewrite) rewrite();
    EXPECT_EQ(run(TORVALE_EXE, {"fn"}).exit_status, 0);
    EXPECT_EQ(run(TORVALE_ADV_EXE, {"fn"}).exit_status, 0);
    Files files;
    for (const std::string& name : dir.entries()) files[name] = mask_times(rt::testing::read_file(name));
    return files;
}

class HostResidualFilesInPrograms : public library_testing::LibraryTest {};

TEST_F(HostResidualFilesInPrograms, BothProgramsAgreeWithTheFullPrecisionFiles) {
    fit_case::Spec spec;
    spec.nobs = 14;
    spec.mpr = 2;
    spec.pinc = {1, 1, -1, 1, 0};
    spec.correlated_block = 3;
    spec.seed = 24;
    const fit_case::Fit fit = fit_case::make_fit(spec);
    const Files inputs = program_testing::fit_files(spec);

    const Files reference = run_both(inputs);
    restart();
    const Files host = run_both(inputs, [&] { write_host_residual_files(fit); });

    // The host writer replaced the residual files and added _os and _r.
    for (const char* ext : {"fn._w", "fn._ws", "fn._ww"}) {
        ASSERT_TRUE(host.count(ext)) << ext;
        EXPECT_NE(host.at(ext), reference.at(ext)) << ext;
    }
    EXPECT_TRUE(host.count("fn._os"));
    EXPECT_TRUE(host.count("fn._r"));
    std::set<std::string> outputs;
    for (const auto& [name, text] : reference)
        if (!inputs.count(name)) outputs.insert(name);
    EXPECT_GE(outputs.size(), 5u);
    for (const std::string& name : outputs) {
        ASSERT_TRUE(host.count(name)) << name;
        EXPECT_TRUE(agree(host.at(name), reference.at(name))) << name;
    }
}

}  // namespace runs_on_host_files_test
