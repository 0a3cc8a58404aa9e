// TORVALE's analysis steps run in the test's own process: the input assembly on made-to-measure
// fits, leverage, Cook's D and DFBETAS against the textbook formulas, the uniform generator,
// the edge cases of the statistics on small hand-made cases, and the inputs that stop the run.
#include "torvale/torvale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "matrices/cdm_build.h"
#include "matrices/dx_registry.h"
#include "modeldata/sta/normal_table.h"
#include "programs/program_testing.h"
#include "runtime/io.h"
#include "runtime/stop.h"
#include "runtime/units.h"
#include "support/fit_case.h"
#include "support/row_names.h"
#include "support/work_dir.h"
#include "utilities/filters.h"
#include "utilities/messages.h"
#include "utilities/readblock.h"
#include "utilities/run_services.h"

namespace {

using library_testing::row_name;

using program_testing::stop_status;
using rt::testing::read_file;
using rt::testing::write_file;

std::size_t sz(int n) { return static_cast<std::size_t>(n); }

// Every DFBETAS of the run, n x p with the p values of a row together; empty when none were
// formed.
std::vector<double> all_dfbetas(const torvale::Analysis& a) {
    std::vector<double> values;
    if (a.dfbetas_factors.empty()) return values;
    std::vector<double> row(sz(a.NPE));
    for (int i = 0; i < a.NTOT; ++i) {
        torvale::dfbetas_row(a, sz(i), row);
        values.insert(values.end(), row.begin(), row.end());
    }
    return values;
}

bool same_bits(double x, double y) { return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y); }

class TorvaleAnalysis : public library_testing::LibraryTest {
protected:
    // The frame's part of a run on the files of root fn in the directory: the listing, fn._w
    // and the settings (no control file: the defaults).
    torvale::RunData start() {
        torvale::RunData run;
        run.root_name = "fn";
        run.listing_unit = UTL_FIND_FREE_UNIT(torvale::FIRST_UNIT, torvale::LAST_UNIT);
        rt::open_or_stop(run.listing_unit, rt::named_file("fn.#torva", rt::OpenStatus::Replace));
        run.residual_unit = UTL_FIND_FREE_UNIT(torvale::FIRST_UNIT, torvale::LAST_UNIT);
        EXPECT_EQ(rt::open(run.residual_unit, rt::named_file("fn._w", rt::OpenStatus::Old, rt::Action::Read)), 0);
        torvale::read_control_file(run);
        return run;
    }

    // The input assembly and the influence statistics.
    static void analyse(torvale::RunData& run) {
        torvale::assemble_input(run);
        torvale::print_sensitivities(run);
        torvale::compute_leverage_cooksd_dfbetas(run);
    }

    // Everything the run has written so far in fn.#torva.
    static std::string listing() {
        rt::close_all();
        return read_file("fn.#torva");
    }

    rt::testing::WorkDir dir;
};

// ---- The row products of the influence step ----

// Every form gives, for every element, the sum over k = 1..p of x(i,k) b(k,j) in that order,
// bit for bit; the sizes leave rows and columns outside the blocks of the vector forms.
TEST(TorvaleRowsTimes, EveryFormGivesTheSumsInOrderBitForBit) {
    int seed = 2024;
    auto value = [&seed] {
        return (torvale::UNIFORM_LCG(seed) - 0.5) * std::pow(10.0, torvale::UNIFORM_LCG(seed) * 8 - 4);
    };
    for (const std::size_t n : {1u, 5u, 9u})
        for (const std::size_t p : {1u, 3u, 8u, 13u, 21u}) {
            std::vector<double> x(n * p), b(p * p);
            for (double& v : x) v = value();
            for (double& v : b) v = value();
            std::vector<double> want(n * p);
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t j = 0; j < p; ++j) {
                    double sum = 0.0;
                    for (std::size_t k = 0; k < p; ++k) sum += x[i * p + k] * b[k * p + j];
                    want[i * p + j] = sum;
                }
            for (const torvale::RowsForm form :
                 {torvale::RowsForm::Widest, torvale::RowsForm::Sse2, torvale::RowsForm::Plain}) {
                std::vector<double> got(n * p, -1.0);
                torvale::rows_times(n, p, x.data(), b.data(), got.data(), form);
                for (std::size_t e = 0; e < n * p; ++e)
                    ASSERT_TRUE(same_bits(got[e], want[e]))
                        << "n " << n << " p " << p << " form " << static_cast<int>(form) << " element " << e;
            }
        }
}

// Arrays of 2 MiB or more start on a 2 MiB boundary; smaller ones are plain; both keep what
// is written to them, through growing and shrinking.
TEST(TorvaleLargePages, LargeArraysStartOnLargePageBoundaries) {
    const std::size_t large_count = torvale::LARGE_PAGE_BYTES / sizeof(double) + 1;
    torvale::LargeArray large(large_count, 1.5);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(large.data()) % torvale::LARGE_PAGE_BYTES, 0u);
    EXPECT_EQ(large.back(), 1.5);
    torvale::LargeArray small(100, 2.5);
    small.resize(large_count, 3.5);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(small.data()) % torvale::LARGE_PAGE_BYTES, 0u);
    EXPECT_EQ(small[99], 2.5);
    EXPECT_EQ(small.back(), 3.5);
    small.resize(10);
    small.shrink_to_fit();
    EXPECT_EQ(small, torvale::LargeArray(10, 2.5));
}

// ---- Leverage, Cook's D and DFBETAS against the textbook formulas ----

// The inverse of the symmetric positive-definite a (n x n, row-major) by Gauss-Jordan
// elimination with partial pivoting.
std::vector<double> inverse(std::vector<double> a, int n) {
    std::vector<double> inv(sz(n * n), 0.0);
    for (int i = 0; i < n; ++i) inv[sz(i * n + i)] = 1.0;
    for (int c = 0; c < n; ++c) {
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::abs(a[sz(r * n + c)]) > std::abs(a[sz(pivot * n + c)])) pivot = r;
        for (int k = 0; k < n; ++k) {
            std::swap(a[sz(c * n + k)], a[sz(pivot * n + k)]);
            std::swap(inv[sz(c * n + k)], inv[sz(pivot * n + k)]);
        }
        const double d = a[sz(c * n + c)];
        for (int k = 0; k < n; ++k) {
            a[sz(c * n + k)] /= d;
            inv[sz(c * n + k)] /= d;
        }
        for (int r = 0; r < n; ++r) {
            if (r == c) continue;
            const double f = a[sz(r * n + c)];
            for (int k = 0; k < n; ++k) {
                a[sz(r * n + k)] -= f * a[sz(c * n + k)];
                inv[sz(r * n + k)] -= f * inv[sz(c * n + k)];
            }
        }
    }
    return inv;
}

struct Textbook {
    std::vector<double> leverage, cooks_d, dfbetas;  // dfbetas n x p, row i together
};

// From the fit's dense matrices: Xw = W^1/2 X over the estimated parameters, H = Xw (Xw'Xw)^-1
// Xw', r(i) = e(i) / (s sqrt(1 - h)), D(i) = r^2 h / (p (1 - h)), and DFBETAS(i, j) = (b -
// b(i))_j / (s(i) sqrt(((Xw'Xw)^-1)_jj)) with b - b(i) = (Xw'Xw)^-1 xw(i) e(i) / (1 - h) and
// the deleted variance s(i)^2 = ((n - p) s^2 - e(i)^2 / (1 - h)) / (n - p - 1).
Textbook textbook(const fit_case::Fit& fit) {
    const int n = fit.ntot;
    std::vector<int> columns;  // sensitivity-file columns of the estimated parameters
    for (int c = 0, j = 0; j < fit.nps; ++j) {
        if (fit.pinc[sz(j)] < 0) continue;
        if (fit.pinc[sz(j)] >= 1) columns.push_back(c);
        ++c;
    }
    const int p = static_cast<int>(columns.size());
    std::vector<double> xw(sz(n * p), 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < p; ++j) {
            double s = 0.0;
            for (int k = 0; k < n; ++k)
                s += fit.sqrt_weights[sz(i * n + k)] * fit.sensitivities[sz(k * fit.nsu + columns[sz(j)])];
            xw[sz(i * p + j)] = s;
        }
    std::vector<double> xtx(sz(p * p), 0.0);
    for (int a = 0; a < p; ++a)
        for (int b = 0; b < p; ++b)
            for (int i = 0; i < n; ++i) xtx[sz(a * p + b)] += xw[sz(i * p + a)] * xw[sz(i * p + b)];
    const std::vector<double> g = inverse(xtx, p);

    Textbook t;
    const double s2 = fit.cev;
    for (int i = 0; i < n; ++i) {
        std::vector<double> gx(sz(p), 0.0);  // (Xw'Xw)^-1 xw(i)
        for (int a = 0; a < p; ++a)
            for (int b = 0; b < p; ++b) gx[sz(a)] += g[sz(a * p + b)] * xw[sz(i * p + b)];
        double h = 0.0;
        for (int a = 0; a < p; ++a) h += xw[sz(i * p + a)] * gx[sz(a)];
        const double e = fit.weighted_residuals[sz(i)];
        const double r = e / std::sqrt(s2 * (1.0 - h));
        t.leverage.push_back(h);
        t.cooks_d.push_back(r * r * h / (p * (1.0 - h)));
        const double deleted = ((n - p) * s2 - e * e / (1.0 - h)) / (n - p - 1);
        for (int j = 0; j < p; ++j)
            t.dfbetas.push_back(gx[sz(j)] * e / (1.0 - h) / (std::sqrt(deleted) * std::sqrt(g[sz(j * p + j)])));
    }
    return t;
}

void expect_relative(const std::vector<double>& got, const std::vector<double>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-10 * std::abs(want[i])) << what << " " << i;
}

TEST_F(TorvaleAnalysis, InfluenceStatisticsAgreeWithTheTextbookFormulas) {
    fit_case::Spec diagonal;
    diagonal.nobs = 25;
    diagonal.mpr = 0;
    diagonal.pinc = {1, 1, 1, 1, 1, 1};
    diagonal.correlated_block = 0;
    diagonal.seed = 7;
    fit_case::Spec many;
    many.nobs = 40;
    many.mpr = 3;
    many.pinc = {1, 0, 1, 1, -1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    many.correlated_block = 5;
    many.seed = 11;
    for (const fit_case::Spec& spec : {fit_case::example_spec(), diagonal, many}) {
        SCOPED_TRACE(spec.nobs);
        const fit_case::Fit fit = fit_case::make_fit(spec);
        fit_case::write_files(fit, spec, "fn");
        torvale::RunData run = start();
        analyse(run);
        const torvale::Analysis& a = run.analysis;
        ASSERT_EQ(a.NTOT, fit.ntot);
        ASSERT_EQ(a.NPE, fit.npe);

        const Textbook t = textbook(fit);
        std::vector<double> leverage;
        for (int i = 0; i < a.NTOT; ++i) leverage.push_back(1.0 - a.residual_variances[sz(i)] / a.CEV);
        expect_relative(leverage, t.leverage, "leverage");
        expect_relative(a.cooks_d, t.cooks_d, "Cook's D");
        expect_relative(all_dfbetas(a), t.dfbetas, "DFBETAS");
        // R is exactly symmetric.
        const std::vector<double> r = torvale::residual_covariance_matrix(run);
        for (int i = 0; i < a.NTOT; ++i)
            for (int j = 0; j < i; ++j) ASSERT_EQ(r[sz(i * a.NTOT + j)], r[sz(j * a.NTOT + i)]);
        restart();
    }
}

// ---- The residual covariance through its factors ----

// Fits of several shapes, for the factored residual covariance R = CEV I - T Xw'.
struct FactorCase {
    const char* name;
    int nobs, mpr, parameters, correlated_block;
    std::uint64_t seed;
};

void PrintTo(const FactorCase& c, std::ostream* os) { *os << c.name; }

class TorvaleResidualCovariance : public TorvaleAnalysis, public ::testing::WithParamInterface<FactorCase> {
protected:
    // The analysis of the case's fit up to the influence statistics.
    torvale::RunData analysed() {
        const FactorCase& c = GetParam();
        fit_case::Spec spec;
        spec.nobs = c.nobs;
        spec.mpr = c.mpr;
        spec.pinc.assign(sz(c.parameters), 1);
        spec.correlated_block = c.correlated_block;
        spec.seed = c.seed;
        fit_case::write_files(fit_case::make_fit(spec), spec, "fn");
        torvale::RunData run = start();
        analyse(run);
        return run;
    }
};

// The whole matrix as the program formed it before it kept the factors: T = Xw V, then
// R(i,j) = -(row max(i,j) of T) . (row min(i,j) of Xw), each sum in the order k = 1..p, and
// CEV added to the diagonal. The diagonal kept for the statistics and the matrix formed for
// the prints hold exactly these values.
TEST_P(TorvaleResidualCovariance, DiagonalAndMatrixAreTheDenseProductBitForBit) {
    const torvale::RunData run = analysed();
    const torvale::Analysis& a = run.analysis;
    const std::size_t n = sz(a.NTOT), p = sz(a.NPE);
    std::vector<double> t(n * p);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < p; ++j) {
            double sum = 0.0;
            for (std::size_t k = 0; k < p; ++k) sum += a.X[i * p + k] * a.V[j * p + k];
            t[i * p + j] = sum;
        }
    const std::vector<double> r = torvale::residual_covariance_matrix(run);
    ASSERT_EQ(r.size(), n * n);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t hi = std::max(i, j), lo = std::min(i, j);
            double sum = 0.0;
            for (std::size_t k = 0; k < p; ++k) sum += t[hi * p + k] * a.X[lo * p + k];
            double want = -sum;
            if (i == j) want += a.CEV;
            ASSERT_TRUE(same_bits(r[j * n + i], want)) << i << " " << j << ": " << r[j * n + i] << " " << want;
        }
    for (std::size_t i = 0; i < n; ++i) ASSERT_TRUE(same_bits(a.residual_variances[i], r[i * n + i])) << i;
}

// R z through the factors agrees with the dense product, sum over i of R(j,i) z(i), within
// the rounding of the two sums: 4 (n + p) units of the last place of the sums of the
// magnitudes of their terms.
TEST_P(TorvaleResidualCovariance, ProductAgreesWithTheDenseProduct) {
    const torvale::RunData run = analysed();
    const torvale::Analysis& a = run.analysis;
    const std::size_t n = sz(a.NTOT), p = sz(a.NPE);
    const std::vector<double> r = torvale::residual_covariance_matrix(run);
    std::vector<double> z(n);
    int seed = 4711;
    for (double& value : z) value = torvale::UNIFORM_LCG(seed) - 0.5;
    std::vector<double> rz(n);
    torvale::residual_covariance_times(a, z, rz);

    std::vector<double> w(p, 0.0);  // Xw' |z| by magnitudes
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < p; ++k) w[k] += std::abs(a.X[i * p + k] * z[i]);
    const double eps = std::numeric_limits<double>::epsilon();
    for (std::size_t j = 0; j < n; ++j) {
        double dense = 0.0, dense_scale = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            dense += r[j * n + i] * z[i];
            dense_scale += std::abs(r[j * n + i] * z[i]);
        }
        double factor_scale = std::abs(a.CEV * z[j]);
        for (std::size_t k = 0; k < p; ++k) factor_scale += std::abs(a.T[j * p + k]) * w[k];
        const double tolerance = 4.0 * static_cast<double>(n + p) * eps * (dense_scale + factor_scale);
        ASSERT_NEAR(rz[j], dense, tolerance) << j;
    }
}

INSTANTIATE_TEST_SUITE_P(Fits, TorvaleResidualCovariance,
                         ::testing::Values(FactorCase{"diagonal_weights", 60, 0, 4, 0, 5},
                                           FactorCase{"correlated_block_and_priors", 45, 3, 6, 7, 9},
                                           FactorCase{"one_parameter", 20, 0, 1, 0, 13},
                                           FactorCase{"many_rows", 700, 0, 25, 0, 17}),
                         [](const ::testing::TestParamInfo<FactorCase>& info) { return std::string(info.param.name); });

// The largest single request to operator new while the flag is on; the test binary's own
// replacement of the global operator new.
std::atomic<bool> g_track_allocations{false};
std::atomic<std::size_t> g_largest_allocation{0};

// The residual covariance matrix is formed only for its prints: a whole run of 1000 rows
// asks for nothing near n x n doubles (8 MB) unless a print does.
TEST_F(TorvaleAnalysis, OnlyThePrintsFormTheMatrixOfOrderN) {
    struct Case {
        const char* control;
        bool matrix;
    };
    const Case cases[] = {
        {"", false},
        {"PRINT_EACH_COOKSD=yes NSETS=2", false},
        {"PRINT_RES_VAR_COV_MATRIX=yes NSETS=1", true},
        {"PRINT_RES_CORRELATION_MATRIX=yes NSETS=1", true},
    };
    fit_case::Spec spec;
    spec.nobs = 1000;
    spec.mpr = 0;
    spec.pinc.assign(6, 1);
    spec.correlated_block = 0;
    const fit_case::Fit fit = fit_case::make_fit(spec);
    const std::size_t matrix_bytes = 1000 * 1000 * sizeof(double);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        fit_case::write_files(fit, spec, "fn");
        if (*c.control)
            write_file("fn.tv",
                       std::string("BEGIN TORVALE_CONTROL_DATA\n") + c.control + "\nEND TORVALE_CONTROL_DATA\n");
        torvale::RunData run = start();
        g_largest_allocation = 0;
        g_track_allocations = true;
        analyse(run);
        torvale::compute_random_number_sets(run);
        torvale::print_residual_covariance_and_correlation(run);
        g_track_allocations = false;
        if (c.matrix)
            EXPECT_GE(g_largest_allocation.load(), matrix_bytes);
        else
            EXPECT_LT(g_largest_allocation.load(), matrix_bytes / 8);
        std::filesystem::remove("fn.tv");
        restart();
    }
}

// The sensitivity rows of the estimated parameters make X, in parameter order, whatever the
// inclusion codes of the others; the names and plot symbols are those of fn._su and fn._supri.
TEST_F(TorvaleAnalysis, SensitivitiesOfTheEstimatedParametersMakeX) {
    const fit_case::Spec spec = fit_case::example_spec();  // PINC 1, 1, -1, 1, 0
    const fit_case::Fit fit = fit_case::make_fit(spec);
    fit_case::write_files(fit, spec, "fn");
    torvale::RunData run = start();
    torvale::assemble_input(run);
    const torvale::Analysis& a = run.analysis;
    EXPECT_EQ(a.NPS, 5);
    EXPECT_EQ(a.NSU, 4);
    ASSERT_EQ(a.NPE, 3);
    const int su_column[] = {0, 1, 2};  // the parameters 1, 2 and 4 in the sensitivity files
    for (int i = 0; i < a.NTOT; ++i) {
        for (int j = 0; j < a.NPE; ++j)
            EXPECT_NEAR(a.X[sz(i * a.NPE + j)], fit.sensitivities[sz(i * fit.nsu + su_column[j])],
                        1e-15 * std::abs(fit.sensitivities[sz(i * fit.nsu + su_column[j])]));
        EXPECT_EQ(a.names[sz(i)].trimmed(), fit.names[sz(i)]);
        EXPECT_EQ(a.plot_symbols[sz(i)], fit.plot_symbols[sz(i)]);
        // fn._w holds 15 significant digits.
        EXPECT_NEAR(a.weighted_residuals[sz(i)], fit.weighted_residuals[sz(i)],
                    1e-14 * std::abs(fit.weighted_residuals[sz(i)]));
    }
    EXPECT_EQ(a.sqrt_W.NR, a.NTOT);
    EXPECT_EQ(a.W.NR, a.NTOT);
}

// ---- The weighted residuals of fn._w ----

// The layout of the DEP writers and the narrower one of the host code read the same values;
// the names of fn._w give way to those of the sensitivity files.
TEST_F(TorvaleAnalysis, BothLayoutsOfTheWeightedResidualsReadTheSameValues) {
    fit_case::Spec spec;
    spec.nobs = 4;
    spec.mpr = 1;
    spec.pinc = {1, 1};
    const fit_case::Fit fit = fit_case::make_fit(spec);
    const std::vector<double> values = {0.125, -2.5, 1250.0, -0.0009765625, 3.0e-12};
    struct Layout {
        const char* heading;
        const char* row;
    };
    const Layout layouts[] = {
        {"(1X,'\"WEIGHTED RESIDUAL\"',3X,'\"PLOT SYMBOL\"',' \"OBSERVATION or PRIOR NAME\"')", "(G22.15,3X,I10,3X,A)"},
        {"(1X,'\"WEIGHTED RESIDUAL\" \"PLOT SYMBOL\"',' \"OBSERVATION or PRIOR NAME\"')", "(G15.7,10X,I5,7X,A)"},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.row);
        fit_case::write_files(fit, spec, "fn");
        const int unit = 30;
        rt::open_or_stop(unit, rt::named_file("fn._w", rt::OpenStatus::Replace));
        rt::write(unit, layout.heading);
        for (std::size_t i = 0; i < values.size(); ++i)
            rt::write(unit, layout.row, values[i], 90 + static_cast<int>(i), "other_" + std::to_string(i));
        rt::close(unit);

        torvale::RunData run = start();
        torvale::assemble_input(run);
        EXPECT_EQ(run.analysis.weighted_residuals, values);
        for (int i = 0; i < fit.ntot; ++i) {
            EXPECT_EQ(run.analysis.names[sz(i)].trimmed(), fit.names[sz(i)]);
            EXPECT_EQ(run.analysis.plot_symbols[sz(i)], fit.plot_symbols[sz(i)]);
        }
        restart();
    }
}

// ---- The uniform generator ----

TEST(TorvaleUniform, FirstValuesByHand) {
    struct Case {
        int seed;                                  // after the seed rules
        std::vector<std::pair<int, float>> draws;  // seed left and value returned
    };
    const Case cases[] = {
        // The default seed: (1027 * 104857 + 221589) mod 1048576 = 954976, ...
        {104857, {{954976, 0.910736083984375f}, {563381, 0.5372819900512695f}, {1048500, 0.9999275207519531f}}},
        // SEED = 1 becomes 2: 1027 * 2 + 221589 = 223643; 1027 * 223643 + 221589 = 229902950,
        // which leaves 264806 after 219 * 1048576.
        {torvale::apply_seed_rules(1), {{223643, 0.21328258514404297f}, {264806, 0.25253868103027344f}}},
    };
    for (const Case& c : cases) {
        int seed = c.seed;
        for (const auto& [left, value] : c.draws) {
            EXPECT_EQ(torvale::UNIFORM_LCG(seed), value);
            EXPECT_EQ(seed, left);
        }
    }
}

// ---- The exchange sort ----

// The sort as written: for i = 1..n and j = i..n, exchange entries i and j when value i >
// value j; the order travels with the values.
void literal_exchange_sort(std::vector<double>& values, std::vector<int>& order) {
    order.resize(values.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    for (std::size_t i = 0; i < values.size(); ++i)
        for (std::size_t j = i; j < values.size(); ++j)
            if (values[i] > values[j]) {
                std::swap(values[i], values[j]);
                std::swap(order[i], order[j]);
            }
}

struct SortCase {
    const char* name;
    std::function<std::vector<double>()> values;
};

void PrintTo(const SortCase& c, std::ostream* os) { *os << c.name; }

class TorvaleExchangeSort : public ::testing::TestWithParam<SortCase> {};

// The equal values end in the order the exchanges leave them in, which differs from their
// first order: the same permutation as the sort as written, value for value, bit for bit.
TEST_P(TorvaleExchangeSort, SamePermutationAsTheSortAsWritten) {
    std::vector<double> want = GetParam().values();
    std::vector<double> got = want;
    std::vector<int> want_order, got_order;
    literal_exchange_sort(want, want_order);
    torvale::exchange_sort(got, got_order);
    EXPECT_EQ(got_order, want_order);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(same_bits(got[i], want[i]) || (std::isnan(got[i]) && std::isnan(want[i]))) << i;
}

// One room kept across sorts of other lengths and values leaves each sort as a fresh one does.
TEST(TorvaleExchangeSortRoom, KeptAcrossSortsGivesTheSameResults) {
    torvale::SortRoom room;
    int seed = 99;
    for (const std::size_t n : {40u, 7u, 40u, 1u, 25u}) {
        std::vector<double> values;
        for (std::size_t i = 0; i < n; ++i) values.push_back(std::floor(torvale::UNIFORM_LCG(seed) * 5.0f));
        std::vector<double> fresh = values, kept = values;
        std::vector<int> fresh_order, kept_order;
        torvale::exchange_sort(fresh, fresh_order);
        torvale::exchange_sort(kept, kept_order, room);
        EXPECT_EQ(kept_order, fresh_order) << n;
        EXPECT_EQ(kept, fresh) << n;
    }
}

// By hand: in 1 0 1 0 1 0 the second pass moves the first 1 behind the second one, the third
// pass the second 1 behind the third: the 1's end as the first, the third and the second.
// In 2 1 2 0 the second pass moves the first 2 behind the second one.
TEST(TorvaleExchangeSortByHand, EqualValuesEndInTheOrderTheExchangesLeaveThem) {
    struct Case {
        std::vector<double> values;
        std::vector<int> order;
    };
    const Case cases[] = {
        {{1, 0, 1, 0, 1, 0}, {1, 3, 5, 0, 4, 2}},
        {{2, 1, 2, 0}, {3, 1, 2, 0}},
    };
    for (const Case& c : cases) {
        std::vector<double> values = c.values;
        std::vector<int> order;
        torvale::exchange_sort(values, order);
        EXPECT_EQ(order, c.order);
        std::vector<double> sorted = c.values;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(values, sorted);
    }
}

// n numbers drawn with the program's uniform generator from `levels` distinct values
// (0 for twelve-uniform sums as the sets are drawn).
std::vector<double> drawn(int n, int levels, int seed) {
    std::vector<double> values;
    for (int i = 0; i < n; ++i) {
        if (levels > 0) {
            values.push_back(std::floor(torvale::UNIFORM_LCG(seed) * static_cast<float>(levels)) - levels / 2);
        } else {
            double sum = -6.0;
            for (int k = 0; k < 12; ++k) sum += torvale::UNIFORM_LCG(seed);
            values.push_back(sum);
        }
    }
    return values;
}

INSTANTIATE_TEST_SUITE_P(Cases, TorvaleExchangeSort,
                         ::testing::Values(SortCase{"empty", [] { return std::vector<double>{}; }},
                                           SortCase{"one", [] { return std::vector<double>{2.5}; }},
                                           SortCase{"small_ties", [] { return std::vector<double>{1, 0, 1, 0, 1, 0}; }},
                                           SortCase{"three_levels", [] { return drawn(300, 3, 11); }},
                                           SortCase{"seven_levels", [] { return drawn(500, 7, 29); }},
                                           SortCase{"forty_levels", [] { return drawn(800, 40, 5); }},
                                           // A set as the program draws it (sums of twelve uniforms).
                                           SortCase{"twelve_uniform_sums", [] { return drawn(5000, 0, 104857); }},
                                           SortCase{"all_equal", [] { return std::vector<double>(50, 1.25); }},
                                           SortCase{"descending_with_ties",
                                                    [] {
                                                        std::vector<double> v;
                                                        for (int i = 60; i > 0; --i) v.push_back(i / 3);
                                                        return v;
                                                    }},
                                           SortCase{"signed_zeros_and_infinities",
                                                    [] {
                                                        const double inf = std::numeric_limits<double>::infinity();
                                                        return std::vector<double>{0.0, -0.0, inf,  -1.0, -inf, 0.0,
                                                                                   inf, -0.0, -inf, 3.0,  -0.0, 0.0};
                                                    }},
                                           // A NaN is never exchanged: it stays where the passes reach it.
                                           SortCase{"not_a_number",
                                                    [] {
                                                        const double nan = std::numeric_limits<double>::quiet_NaN();
                                                        return std::vector<double>{3.0, nan, 1.0, 2.0,
                                                                                   1.0, nan, 0.5, 2.0};
                                                    }}),
                         [](const ::testing::TestParamInfo<SortCase>& info) { return std::string(info.param.name); });

// ---- Small hand-made cases of the statistics ----

// A case given by its matrices: identity weights, n rows, p parameters, X with the p values
// of row i together, V (p x p), the weighted residuals e and the error variance.
struct Handmade {
    const char* name;
    int n, p;
    double cev;
    std::vector<double> x, v, e;
    std::string control;                // keywords of TORVALE_CONTROL_DATA
    std::vector<std::string> expected;  // listing lines, in this order (others may lie between)
    std::vector<std::string> absent;    // texts the listing must not hold
};

std::string pad(std::string s, std::size_t n) {
    s.resize(std::max(n, s.size()), ' ');
    return s;
}

// Lines of `text` that match `expected` in order; the first that is missing is reported.
void expect_lines_in_order(const std::string& text, const std::vector<std::string>& expected) {
    std::size_t from = 0;
    for (const std::string& line : expected) {
        const std::size_t at = text.find("\n" + line + "\n", from == 0 ? 0 : from - 1);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: [" << line << "] in\n" << text;
        from = at + line.size() + 2;
    }
}

class TorvaleHandmade : public TorvaleAnalysis {
protected:
    torvale::RunData run_handmade(const Handmade& c, bool all_steps) {
        write_file("fn.tv", "BEGIN TORVALE_CONTROL_DATA\n" + c.control + "\nEND TORVALE_CONTROL_DATA\n");
        torvale::RunData run;
        run.root_name = "fn";
        run.listing_unit = UTL_FIND_FREE_UNIT(torvale::FIRST_UNIT, torvale::LAST_UNIT);
        rt::open_or_stop(run.listing_unit, rt::named_file("fn.#torva", rt::OpenStatus::Replace));
        torvale::read_control_file(run);
        torvale::Analysis& a = run.analysis;
        a.rd_unit = torvale::FIRST_RANDOM_UNIT;
        a.rg_unit = torvale::FIRST_RANDOM_UNIT + 1;
        rt::open_or_stop(a.rd_unit, rt::named_file("fn._rd", rt::OpenStatus::Replace));
        rt::open_or_stop(a.rg_unit, rt::named_file("fn._rg", rt::OpenStatus::Replace));
        a.NTOT = a.NOBS = c.n;
        a.NPE = a.NPS = a.NSU = c.p;
        a.CEV = c.cev;
        a.X = c.x;
        a.V = c.v;
        a.weighted_residuals = c.e;
        for (int i = 1; i <= c.n; ++i) {
            a.names.emplace_back(torvale::OBSNAME_LENGTH, "obs_" + std::to_string(i));
            a.plot_symbols.push_back(i);
        }
        for (int j = 1; j <= c.p; ++j)
            a.parameter_names.emplace_back(torvale::PARNAME_LENGTH, "par_" + std::to_string(j));
        a.cooks_d.assign(sz(c.n), 0.0);
        a.normal_scores.assign(sz(c.n), 0.0);
        UTL_VEC2CDMATRIX_D(c.n, std::vector<double>(sz(c.n), 1.0), a.sqrt_W);
        torvale::compute_leverage_cooksd_dfbetas(run);
        if (all_steps) {
            torvale::compute_random_number_sets(run);
            torvale::print_residual_covariance_and_correlation(run);
        }
        return run;
    }
};

TEST_F(TorvaleHandmade, EdgeCasesOfTheStatistics) {
    const std::string no_dfbetas = "  Default, or .tv File indicated NOT to Calculate DFBeta's";
    const std::string cannot = " DFBETAS FOR THE FOLLOWING OBSERVATIONS CANNOT BE CALCULATED, PROBABLY";
    const std::string cannot2 = " DUE TO A COMBINATION OF MODEL NONLINEARITY AND LARGE LEVERAGE:";
    const std::string precision = " *** DUE TO PRECISION LIMITATION, CORRELATION MATRIX CANNOT BE CALCULATED";
    const std::string group1 = " OBS# ID               PLOT-SYMBOL     1   2   3   4   5   6   7   8   9  10";
    const std::vector<Handmade> cases = {
        // h = 0.5 on rows 3 and 4: D = 1.5625 and exactly 1 = 4/n; only the first is influential.
        // Cook's D alone: DFBETAS are not computed.
        {"cooks_d_equal_to_critical_value",
         4,
         1,
         2.0,
         {0, 0, 1, 1},
         {1.0},
         {0.1, 0.2, 1.25, 1.0},
         "PRINT_EACH_COOKSD=yes CALC_DFBETA=no",
         {" COOK'S D STATISTIC", "    3 obs_3                      3        0.15625000E+01",
          " NUMBER OF INFLUENTIAL OBSERVATIONS IDENTIFIED:    1", no_dfbetas},
         {"    4 obs_4                      4        0.10000000E+01", "ANALYSIS USING DFBETAS"}},
        // DFBETAS(1, 1) is exactly 1 = 2/sqrt(n): row 1 is selected but marked "-"; row 2 has 4.
        {"dfbetas_equal_to_critical_value",
         4,
         2,
         2.5,
         {1, 0, 0, 1, 0, 0, 0, 0},
         {1.875, 0, 0, 1.875},
         {0.5, 1.0, 0.5, 0.25},
         "CALC_COOKSD=no",
         {" OBS# ID               PLOT-SYMBOL     1   2", pad("    1 obs_1                      1     -   -", 76),
          pad("    2 obs_2                      2     -   #", 76),
          " NUMBER OF INFLUENTIAL OBSERVATIONS IDENTIFIED:    2"},
         {"ANALYSIS OF COOKS D", "    3 obs_3"}},
        // Row 1 carries parameter 1 alone: h = 1, R(1,1) = 0.
        {"leverage_of_one",
         4,
         1,
         2.0,
         {1, 0, 0, 0},
         {2.0},
         {0.5, 0.1, -0.2, 0.3},
         "PRINT_EACH_COOKSD=yes PRINT_RES_CORRELATION_MATRIX=yes",
         {" obs_1                      1          RR OUT OF RANGE:     1.000000000000000    ", cannot, cannot2,
          "     obs_1               ", precision},
         {"CORRELATION MATRIX FOR RESIDUALS"}},
        // h = 2 on row 1: a negative residual variance; its DFBETAS are finite.
        {"negative_residual_variance",
         3,
         1,
         1.0,
         {1, 0, 0},
         {2.0},
         {0.5, 0.1, -0.2},
         "PRINT_EACH_COOKSD=yes PRINT_RES_CORRELATION_MATRIX=no",
         {" obs_1                      1          RR OUT OF RANGE:     2.000000000000000    ", precision},
         {"CORRELATION MATRIX FOR RESIDUALS", "CANNOT BE CALCULATED, PROBABLY"}},
        // n - p - 1 = 0: no deleted-case variance for any row.
        {"as_many_rows_as_parameters_plus_one",
         3,
         2,
         1.0,
         {1, 0, 0, 1, 0.5, 0.5},
         {0.5, 0, 0, 0.5},
         {0.3, -0.2, 0.1},
         "NSETS=1",
         {cannot, cannot2, "     obs_1               ", "     obs_2               ", "     obs_3               ",
          " NUMBER OF INFLUENTIAL OBSERVATIONS IDENTIFIED:    0"},
         {}},
        // V has no variance for parameter 2, so its column of M is zero.
        {"parameter_without_influence",
         5,
         2,
         1.0,
         {1, 0, 0, 1, 1, 1, 0.5, 0, 0, 0.5},
         {0.5, 0, 0, 0},
         {0.3, -0.2, 0.1, 0.4, -0.1},
         "NSETS=1",
         {" DFBETAS FOR PARAMETER par_2 CANNOT BE CALCULATED: ITS COLUMN OF V Xw' IS ZERO"},
         {cannot}},
        // Twelve parameters: two groups of ten; row 12 is influential through parameter 12 only
        // and is listed in both groups, in the first with "-" marks only.
        {"twelve_parameters",
         14,
         12,
         1.0,
         [] {
             std::vector<double> x(14 * 12, 0.0);
             for (int i = 0; i < 12; ++i) x[sz(i * 12 + i)] = 1.0;
             return x;
         }(),
         [] {
             std::vector<double> v(12 * 12, 0.0);
             for (int i = 0; i < 12; ++i) v[sz(i * 12 + i)] = 0.5;
             return v;
         }(),
         {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.5, 0.1, 0.1},
         "NSETS=1",
         {"            1            2            3            4            5",
          "            6            7            8            9           10", "           11           12",
          "            par_11       par_12      ", group1,
          "   12 obs_12                    12     -   -   -   -   -   -   -   -   -   -",
          " OBS# ID               PLOT-SYMBOL    11  12", pad("   12 obs_12                    12     -   #", 76),
          " NUMBER OF INFLUENTIAL OBSERVATIONS IDENTIFIED:    1"},
         {"   11 obs_11"}},
    };
    for (const Handmade& c : cases) {
        SCOPED_TRACE(c.name);
        const torvale::RunData run = run_handmade(c, true);
        const std::string text = listing();
        expect_lines_in_order(text, c.expected);
        for (const std::string& t : c.absent) EXPECT_EQ(text.find(t), std::string::npos) << t;
        for (double d : all_dfbetas(run.analysis)) EXPECT_TRUE(std::isfinite(d));
        for (double d : run.analysis.cooks_d) EXPECT_TRUE(std::isfinite(d));
        restart();
    }
}

// n - p - 1 below 0 (fewer rows than parameters plus one): the deleted-case variance has
// no meaning, as for n - p - 1 = 0, and every row is listed as not calculable.
TEST_F(TorvaleHandmade, NoDfbetasWithFewerRowsThanParametersPlusOne) {
    const Handmade c{"fewer_rows_than_parameters_plus_one",
                     2,
                     2,
                     1.0,
                     {1, 0, 0, 1},
                     {0.5, 0, 0, 0.5},
                     {0.3, -0.2},
                     "NSETS=1",
                     {" DFBETAS FOR THE FOLLOWING OBSERVATIONS CANNOT BE CALCULATED, PROBABLY",
                      " DUE TO A COMBINATION OF MODEL NONLINEARITY AND LARGE LEVERAGE:", "     obs_1               ",
                      "     obs_2               "},
                     {}};
    const torvale::RunData run = run_handmade(c, false);
    expect_lines_in_order(listing(), c.expected);
    const std::vector<double> values = all_dfbetas(run.analysis);
    EXPECT_EQ(values.size(), 4u);
    for (double d : values) EXPECT_EQ(d, 0.0);
}

// The DFBETAS are f(i) M(j,i) / norm(j) with M = V Xw' (V as it is, not its transpose) and
// norm(j) the norm of row j of M, whether V is symmetric or not.
TEST_F(TorvaleHandmade, DfbetasFollowVAsItIs) {
    const std::vector<double> x = {1.0, 0.5, 0.25, 1.0, -0.5, 0.75, 2.0, 0.125, 0.375, -1.0};
    for (const std::vector<double>& v :
         {std::vector<double>{0.5, 0.125, 0.125, 0.25}, std::vector<double>{0.5, 0.0625, 0.1875, 0.25}}) {
        const torvale::RunData run =
            run_handmade({"", 5, 2, 2.0, x, v, {0.5, -0.25, 0.75, 0.125, -1.0}, "NSETS=1", {}, {}}, false);
        const torvale::Analysis& a = run.analysis;
        const std::size_t n = 5, p = 2;
        std::vector<double> m(n * p), norm(p, 0.0);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < p; ++j) {
                double sum = 0.0;
                for (std::size_t k = 0; k < p; ++k) sum += v[k * p + j] * a.X[i * p + k];
                m[i * p + j] = sum;
                norm[j] += sum * sum;
            }
        const std::vector<double> got = all_dfbetas(a);
        ASSERT_EQ(got.size(), n * p);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < p; ++j)
                EXPECT_TRUE(same_bits(got[i * p + j], a.dfbetas_factors[i] * m[i * p + j] / std::sqrt(norm[j])))
                    << i << " " << j << ": " << got[i * p + j];
        restart();
    }
}

// The premises of the cases above: the values fall exactly on the critical values.
TEST_F(TorvaleHandmade, CriticalValuesAreMetExactly) {
    const torvale::RunData cook =
        run_handmade({"", 4, 1, 2.0, {0, 0, 1, 1}, {1.0}, {0.1, 0.2, 1.25, 1.0}, "NSETS=1", {}, {}}, false);
    EXPECT_EQ(cook.analysis.cooks_d[3], 1.0);
    EXPECT_EQ(cook.analysis.cooks_d[2], 1.5625);
    restart();
    const torvale::RunData dfb = run_handmade(
        {"", 4, 2, 2.5, {1, 0, 0, 1, 0, 0, 0, 0}, {1.875, 0, 0, 1.875}, {0.5, 1.0, 0.5, 0.25}, "NSETS=1", {}, {}},
        false);
    const std::vector<double> values = all_dfbetas(dfb.analysis);
    ASSERT_EQ(values.size(), 8u);
    EXPECT_EQ(values[0], 1.0);
    EXPECT_EQ(values[3], 4.0);
}

// The normal scores: probabilities (i - 0.5)/n, with n + 1 in place of n for one and two rows.
TEST_F(TorvaleHandmade, NormalScores) {
    auto score = [](double probability) {
        double z = 0.0;
        STA_EVA_PROB_NORM_DISTRB(z, probability, -1);
        return z;
    };
    const std::vector<std::pair<int, std::vector<double>>> cases = {
        {1, {score(0.25)}},
        {2, {score(0.5 / 3), 0.0}},
        {4, {score(0.125), score(0.375), score(0.625), score(0.875)}},
    };
    for (const auto& [n, want] : cases) {
        const torvale::RunData run = run_handmade(
            {"", n, 1, 1.0, std::vector<double>(sz(n), 0.5), {0.5}, std::vector<double>(sz(n), 0.1), "NSETS=0", {}, {}},
            true);
        EXPECT_EQ(run.analysis.normal_scores, want) << n;
        restart();
    }
    EXPECT_LT(score(0.25), 0.0);
}

// ---- Inputs that stop the run ----

// The lines of a text file.
std::vector<std::string> lines_of(const std::string& file) {
    std::vector<std::string> lines;
    std::string text = read_file(file), line;
    for (char ch : text) {
        if (ch == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += ch;
        }
    }
    return lines;
}

void write_lines(const std::string& file, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    write_file(file, text);
}

// The value of the fn._dm record with `label` replaced.
void set_dm(const std::string& label, const std::string& value) {
    std::vector<std::string> lines = lines_of("fn._dm");
    for (std::string& line : lines)
        if (line.rfind(" \"" + label + ": \"", 0) == 0) line = " \"" + label + ": \" " + value;
    write_lines("fn._dm", lines);
}

// `file` of root fn as another fit of the same sizes but `pinc` and `mpr` would write it.
void replace_with_other_fit(const std::string& file, std::vector<int> pinc, int mpr) {
    fit_case::Spec spec = fit_case::example_spec();
    spec.pinc = std::move(pinc);
    spec.mpr = mpr;
    std::filesystem::create_directory("other");
    std::filesystem::current_path("other");
    fit_case::write_files(fit_case::make_fit(spec), spec, "fn");
    std::filesystem::current_path("..");
    std::filesystem::copy_file("other/" + file, file, std::filesystem::copy_options::overwrite_existing);
}

struct BadInputRow {
    const char* name;
    std::function<void()> spoil;  // applied to the example's files
    std::string message;          // the pending message at the stop
    std::string shown;            // a text on the screen or in the listing besides the message
};

const BadInputRow kTorvaleBadInputs[] = {
    {"residuals_short",
     [] {
         std::vector<std::string> lines = lines_of("fn._w");
         lines.resize(6);
         write_lines("fn._w", lines);
     },
     "ERROR: File fn._w ends after 5 rows of weighted residuals; 14 observations and prior equations are "
     "expected (TORVALE)",
     ""},
    {"residual_row_unreadable",
     [] {
         std::vector<std::string> lines = lines_of("fn._w");
         lines[3] = "  1.5x   2   head_03";
         write_lines("fn._w", lines);
     },
     "ERROR: Line 4 of file fn._w does not hold a weighted residual, a plot symbol and a name (TORVALE)", ""},
    {"residuals_more_than_the_program_takes",
     [] {
         std::vector<std::string> lines = lines_of("fn._w");
         while (lines.size() < 12002) lines.push_back("  0.5   1   extra");
         write_lines("fn._w", lines);
     },
     "ERROR: File fn._w holds more than 12000 rows of weighted residuals (TORVALE)", ""},
    // The reader's warning in the listing, the cause of the stop in both.
    {"weights_missing", [] { std::filesystem::remove("fn._wt"); },
     "ERROR: Unable to open file fn._wt: No such file or directory (TORVALE)",
     "*** WARNING: Unable to open file: fn._wt"},
    {"prior_weights_missing", [] { std::filesystem::remove("fn._wtpri"); },
     "ERROR: Unable to open file fn._wtpri: No such file or directory (TORVALE)",
     "*** WARNING: Unable to open file: fn._wtpri"},
    {"weights_without_square_root",
     [] {
         std::vector<std::string> lines = lines_of("fn._wt");
         lines[0] = " 1";
         write_lines("fn._wt", lines);
     },
     "ERROR: File fn._wt must hold the weight matrix and its square root, each 12 x 12 for the 12 observations "
     "of fn._dm; read 12 x 12 and 0 x 0 (TORVALE)",
     ""},
    {"prior_weights_of_another_size",
     [] {
         replace_with_other_fit("fn._wtpri", {1, 1, -1, 1, 0}, 1);
     },
     "ERROR: File fn._wtpri must hold the weight matrix and its square root, each 2 x 2 for the 2 prior "
     "equations of fn._dm; read 1 x 1 and 1 x 1 (TORVALE)",
     ""},
    {"covariance_of_other_parameters",
     [] {
         replace_with_other_fit("fn._mv", {1, 1, -1, 0, 0}, 2);
     },
     "ERROR: File fn._mv names 2 parameters in its first record, not 3 (estimated parameters in fn._dm: 3) "
     "(TORVALE)",
     ""},
    {"inclusion_codes_disagree",
     [] {
         std::vector<std::string> lines = lines_of("fn._paopt");
         lines[4].back() = '0';  // parameter 4 no longer estimated
         write_lines("fn._paopt", lines);
     },
     "ERROR: File fn._paopt marks 2 of its 5 parameters as estimated (PINC 1 or more); file fn._dm gives 3 "
     "estimated parameters (TORVALE)",
     ""},
    {"sensitivities_of_other_parameters",
     [] {
         replace_with_other_fit("fn._su", {1, 1, 0, 1, 0}, 2);
     },
     "ERROR: File fn._su names 5 parameters in its first record, not 4 (parameters with PINC 0 or more in "
     "fn._paopt: 4) (TORVALE)",
     ""},
    {"no_estimated_parameter", [] { set_dm("NUMBER ESTIMATED PARAMETERS", "0"); },
     "ERROR: File fn._dm gives 0 estimated parameters, 5 parameters in all, 12 observations and 2 prior "
     "equations; at least one estimated parameter and one observation are needed, and no more estimated "
     "parameters than parameters (TORVALE)",
     ""},
    {"error_variance_zero", [] { set_dm("CALCULATED ERROR VARIANCE", "0.0"); },
     "ERROR: The calculated error variance of file fn._dm is 0.000000000000000E+000; the analysis needs a "
     "positive value (TORVALE)",
     ""},
    {"regression_not_converged", [] { set_dm("CALCULATED ERROR VARIANCE", "1.0E30"); }, "",
     " Failed based on _dm: Linearity=yes requires a converged regression"},
    // The box names no file: the message after it names fn._dm.
    {"too_many_observations", [] { set_dm("NUMBER OBSERVATIONS PROVIDED", "11999"); },
     "ERROR: File fn._dm gives 11999 observations and 2 prior equations, 12001 in all; at most 12000 can be "
     "analysed (TORVALE)",
     "                  *** TORVALE CANNOT BE PERFORMED *** \n"
     "                     THE NUMBER OF OBSERVATIONS IS TOO LARGE   \n"},
    // 12000 passes the size check; the stop comes from the short fn._w.
    {"largest_number_of_observations", [] { set_dm("NUMBER OBSERVATIONS PROVIDED", "11998"); },
     "ERROR: File fn._w ends after 14 rows of weighted residuals; 12000 observations and prior equations are "
     "expected (TORVALE)",
     ""},
};

class TorvaleBadInputs : public TorvaleAnalysis, public ::testing::WithParamInterface<BadInputRow> {};

TEST_P(TorvaleBadInputs, BadInputsStopWithAMessage) {
    const fit_case::Spec spec = fit_case::example_spec();
    const fit_case::Fit fit = fit_case::make_fit(spec);
    const BadInputRow& c = GetParam();
    SCOPED_TRACE(c.name);
    fit_case::write_files(fit, spec, "fn");
    c.spoil();
    EXPECT_EQ(stop_status([&] {
                  torvale::RunData run = start();
                  analyse(run);
              }),
              rt::EXIT_ERROR);
    EXPECT_EQ(rt::trim(MSGBUFFER.view()), c.message);
    const std::string text = listing();
    if (!c.message.empty()) {
        // Wrapped in the listing and on the screen.
        EXPECT_NE(text.find(" ERROR: "), std::string::npos) << text;
        EXPECT_NE(screen.find(" ERROR: "), std::string::npos) << screen;
    }
    EXPECT_NE((text + screen).find(c.shown), std::string::npos) << text << screen;
}

INSTANTIATE_TEST_SUITE_P(Cases, TorvaleBadInputs, ::testing::ValuesIn(kTorvaleBadInputs),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

// A row of fn._w with a value that is no finite number, or that a '/' in its name ends early
// (the weighted residual itself is read, the rest of the row is not), stops naming the file and line.
class TorvaleResidualRowFaults : public TorvaleAnalysis, public ::testing::WithParamInterface<std::string> {};

TEST_P(TorvaleResidualRowFaults, StopNamingTheLine) {
    const fit_case::Spec spec = fit_case::example_spec();
    fit_case::write_files(fit_case::make_fit(spec), spec, "fn");
    std::vector<std::string> lines = lines_of("fn._w");
    lines[3] = GetParam();
    write_lines("fn._w", lines);
    EXPECT_EQ(stop_status([&] {
                  torvale::RunData run = start();
                  analyse(run);
              }),
              rt::EXIT_ERROR);
    EXPECT_EQ(rt::trim(MSGBUFFER.view()),
              "ERROR: Line 4 of file fn._w does not hold a weighted residual, a plot symbol and a name (TORVALE)");
}

INSTANTIATE_TEST_SUITE_P(Rows, TorvaleResidualRowFaults,
                         ::testing::Values("  nan   2   head_03", "  -Inf   2   head_03", "  1e999   2   head_03",
                                           "  0.5 / 2 head_03", "  0.5, 2/ head_03"));

// ---- The listing printers ----

// Each printer writes into a file of its own; the golden file holds what they must write.
TEST_F(TorvaleAnalysis, ListingPrinters) {
    const std::vector<rt::FixedText> names = [] {
        std::vector<rt::FixedText> n;
        for (const char* s : {"hk_1", "recharge_long", "ss", "por_2", "Kz", "Ky", "Kx"}) n.emplace_back(12, s);
        return n;
    }();
    std::vector<double> a;  // 3 x 7, leading dimension 4 (the fourth row is not printed)
    for (int j = 1; j <= 7; ++j)
        for (int i = 1; i <= 4; ++i) a.push_back(i == 4 ? 99.0 : i * 10.0 + j + j * 0.125);
    const std::vector<double> values = {1.5, -2.25, 1.0e-7, 123456.0, 0.0, 3.0, -7.5};
    const std::vector<double> second = {0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5};
    const std::vector<rt::FixedText> rows(names.begin(), names.begin() + 3);
    const std::vector<std::pair<std::string, std::function<void(int)>>> prints = {
        // Seven columns, three rows: blocks of five and two.
        {"named_matrix5", [&](int u) { torvale::WRITE_NAMED_MATRIX5(3, 7, 4, a, names, rows, u); }},
        {"named_matrix5_no_columns", [&](int u) { torvale::WRITE_NAMED_MATRIX5(3, 0, 4, a, names, rows, u); }},
        {"indexed_array_list", [&](int u) { torvale::WRITE_INDEXED_ARRAY(values, 7, 1, 7, u); }},
        {"indexed_array_matrix", [&](int u) { torvale::WRITE_INDEXED_ARRAY(a, 3, 7, 4, u); }},
        {"indexed_array_nothing", [&](int u) { torvale::WRITE_INDEXED_ARRAY(values, 7, 0, 7, u); }},
        {"two_column_list", [&](int u) { torvale::WRITE_TWO_COLUMN_LIST12_I4(7, names, values, u); }},
        {"numbered_list", [&](int u) { torvale::WRITE_NUMBERED_LIST12(3, names, values, second, u); }},
    };
    const auto golden = program_testing::read_sections(std::string(SUITE_TEST_DATA) + "/programs/torvale_printers.txt");
    for (const auto& [name, print] : prints) {
        SCOPED_TRACE(name);
        const int unit = 30;
        rt::open_or_stop(unit, rt::named_file(name, rt::OpenStatus::Replace));
        print(unit);
        rt::close(unit);
        EXPECT_EQ(read_file(name), golden.at(name));
    }
}

// A set number of 1000 or more does not fit its field.
TEST_F(TorvaleHandmade, SetNumbersBeyondTheirField) {
    run_handmade({"", 1, 1, 1.0, {0.5}, {0.5}, {0.1}, "NSETS=1000", {}, {}}, true);
    rt::close_all();
    const std::vector<std::string> lines = lines_of("fn._rd");
    ASSERT_EQ(lines.size(), 3000u);
    EXPECT_TRUE(lines[3 * 998].ends_with("\"RANDOM NUMBER SET NO. \"999")) << lines[3 * 998];
    EXPECT_TRUE(lines[3 * 999].ends_with("\"RANDOM NUMBER SET NO. \"***")) << lines[3 * 999];
    EXPECT_EQ(lines_of("fn._rg").size(), 3000u);
}

}  // namespace

// The allocation functions of this test binary, every form of them: malloc and free, with
// the largest request noted while the flag is on. Kept out of line, where the compiler
// cannot pair a free with a new.
namespace {
[[gnu::noinline]] void* tracked_malloc(std::size_t size) noexcept {
    if (g_track_allocations && size > g_largest_allocation) g_largest_allocation = size;
    return std::malloc(size == 0 ? 1 : size);
}
[[gnu::noinline]] void* tracked_new(std::size_t size) {
    if (void* block = tracked_malloc(size)) return block;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return tracked_new(size); }
void* operator new[](std::size_t size) { return tracked_new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return tracked_malloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return tracked_malloc(size); }
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { operator delete(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { operator delete(block); }
