// The sensitivities at the initial parameter values that the host code writes are the ones
// TORVALE_ADV reads: a run on files written by UTLQARMO_DX_WRITE_INIT_SU goes as the run on
// the reference files of the fit.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "hostexchange/host_sensitivity_files.h"
#include "modeldata/dep/dependents.h"
#include "modeldata/pri/prior.h"
#include "programs/program_testing.h"
#include "runtime/stop.h"
#include "support/fit_case.h"
#include "support/library_test.h"
#include "support/work_dir.h"

namespace host_init_sensitivities_test {

using program_testing::Files;
using program_testing::mask_times;
using rt::testing::read_file;
using rt::testing::write_file;

// Checks that the sensitivity files UTLQARMO_DX_WRITE_INIT_SU writes match a generated fit's
// reference files byte for byte, and that TORVALE_ADV behaves the same on both. The test first
// fills the DEP and PRIOR module state after restart(), since the writer takes plot symbols from
// there rather than from its arguments. It then splits the fit's names and sensitivities into
// observation and prior parts and calls the writer in a scratch folder. Last, it runs TORVALE_ADV
// on the reference files and again on the written ones. Its control data asks for five sets.
const std::string kControl = "BEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=5\nEND TORVALE_ADV_CONTROL_DATA\n";

fit_case::Spec spec() {
    fit_case::Spec s;
    s.nobs = 7;
    s.mpr = 2;
    // Entries of 0 or more get a sensitivity column: {1,1,-1,1,0} gives four columns, for
    // parameters 1, 2, 4 and 5.
    s.pinc = {1, 1, -1, 1, 0};  // the sensitivity columns skip the third parameter
    s.correlated_block = 3;
    s.seed = 77;
    return s;
}

// Wraps each string in a FixedText of the given width, keeping the order of `values`.
std::vector<rt::FixedText> texts(std::size_t length, const std::vector<std::string>& values) {
    std::vector<rt::FixedText> out;
    for (const std::string& v : values) out.emplace_back(length, v);
    return out;
}

struct AdvRun {
    program_testing::RunResult result;
    Files outputs;  // the files the run made
};

// Starts from an empty work folder and keeps only the files the run adds, with their time lines
// masked, so that two runs compare equal.
AdvRun run_adv(const Files& inputs) {
    rt::testing::WorkDir dir;
    for (const auto& [name, content] : inputs) write_file(name, content);
    AdvRun run;
    run.result = program_testing::run(TORVALE_ADV_EXE, {"fn"});
    for (const std::string& name : dir.entries())
        if (!inputs.count(name)) run.outputs[name] = mask_times(read_file(name));
    return run;
}

class HostInitSensitivities : public library_testing::LibraryTest {};

TEST_F(HostInitSensitivities, TorvaleAdvReadsTheWrittenFiles) {
    const fit_case::Spec s = spec();
    const fit_case::Fit fit = fit_case::make_fit(s);
    Files reference = program_testing::fit_files(s);
    reference["fn.tvadv"] = kControl;

    // The dependents' groups give the observations their plot symbols, the prior module the
    // prior items theirs.
    restart();
    // The set keeps one copy of each observation symbol, in sorted order. Each group is named "G"
    // plus its symbol, and each observation names its group the same way, which ties it back to
    // its symbol.
    std::set<int> symbols(fit.plot_symbols.begin(), fit.plot_symbols.begin() + fit.nobs);
    DEP.DEP_NGRP = static_cast<int>(symbols.size());
    for (const int p : symbols) {
        DEP.DEP_GRPNAME.emplace_back(DEP_GROUP_LENGTH, "G" + std::to_string(p));
        DEP.DEP_GRPPLOT.push_back(p);
    }
    DEP.DEP_NDEP = fit.nobs;
    for (int i = 0; i < fit.nobs; ++i)
        DEP.DEP_DEPGRP.emplace_back(DEP_GROUP_LENGTH, "G" + std::to_string(fit.plot_symbols[i]));
    // Plot symbols past the first nobs belong to the prior items.
    PRIOR.PRI_PLOTSYMBOL.assign(fit.plot_symbols.begin() + fit.nobs, fit.plot_symbols.end());

    std::vector<int> iptr;
    // iptr holds 1-based numbers of the included parameters; here {1,2,4,5}.
    for (int j = 0; j < fit.nps; ++j)
        if (fit.pinc[j] >= 0) iptr.push_back(j + 1);
    ASSERT_EQ(static_cast<int>(iptr.size()), fit.nsu);
    const std::vector<std::string> obs(fit.names.begin(), fit.names.begin() + fit.nobs);
    const std::vector<std::string> pri(fit.names.begin() + fit.nobs, fit.names.end());
    // Observation rows come first: 7 observations × 4 columns = 28 values, and the rest are the
    // prior's.
    const std::size_t split = static_cast<std::size_t>(fit.nobs) * fit.nsu;
    const std::vector<double> sensobs(fit.sensitivities.begin(), fit.sensitivities.begin() + split);
    const std::vector<double> senspri(fit.sensitivities.begin() + split, fit.sensitivities.end());

    Files written = reference;
    {
        rt::testing::WorkDir dir;
        UTLQARMO_DX_WRITE_INIT_SU(fit.mpr, fit.nobs, fit.nsu, fit.nps, texts(20, obs), "fn", iptr,
                                  texts(12, fit.parameter_names), texts(20, pri), senspri, sensobs);
        // The writer must create exactly these two files and nothing else.
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"fn._init._su", "fn._init._supri"}));
        written["fn._init._su"] = read_file("fn._init._su");
        written["fn._init._supri"] = read_file("fn._init._supri");
    }
    EXPECT_EQ(written["fn._init._su"], reference["fn._init._su"]);
    EXPECT_EQ(written["fn._init._supri"], reference["fn._init._supri"]);

    // The reference run must succeed first; otherwise comparing it with the other run proves
    // nothing.
    const AdvRun expected = run_adv(reference);
    const AdvRun actual = run_adv(written);
    ASSERT_EQ(expected.result.exit_status, rt::EXIT_NORMAL) << expected.result.screen;
    EXPECT_EQ(actual.result.exit_status, rt::EXIT_NORMAL) << actual.result.screen;
    EXPECT_EQ(mask_times(actual.result.screen), mask_times(expected.result.screen));
    EXPECT_EQ(actual.outputs, expected.outputs);
    EXPECT_TRUE(actual.outputs.count("fn.#torvaadv"));
}

}  // namespace host_init_sensitivities_test
