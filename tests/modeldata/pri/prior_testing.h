// Shared pieces of the prior-information tests: a fixture that runs each test in a fresh
// working directory with clean module data, a listing file and the screen captured; the
// parameters of the small regressions; the driver that runs the module in the host's order.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "equations/equations.h"
#include "matrices/cdm_build.h"
#include "matrices/dx_registry.h"
#include "modeldata/pri/prior.h"
#include "runtime/fixed_text.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "support/library_test.h"
#include "support/work_dir.h"
#include "utilities/filters.h"
#include "utilities/messages.h"
#include "utilities/readblock.h"

namespace prior_testing {

inline constexpr int kInput = 10;
inline constexpr int kListing = 20;
inline constexpr int kOffset = 7;  // equation numbers of the prior items start after it
inline constexpr double kLn10 = 2.30258509299405;
inline constexpr double kLnCoef = 0.75;  // a value no coefficient has by chance

inline std::string golden(const std::string& section) {
    static const auto sections =
        library_testing::read_sections(std::string(SUITE_TEST_DATA) + "/modeldata/pri/prior_tables.txt");
    return sections.at(section);
}

inline std::vector<rt::FixedText> texts(std::size_t length, const std::vector<std::string>& values) {
    std::vector<rt::FixedText> out;
    for (const auto& v : values) out.emplace_back(length, v);
    return out;
}

// The parameters: k1 and rch adjustable, k2 adjustable and log-transformed, "fixed" fixed.
struct Parameters {
    std::vector<rt::FixedText> names = texts(12, {"k1", "k2", "rch", "fixed"});
    std::vector<int> itrans = {0, 1, 0, -10000};
    std::vector<double> values = {1.5, 10.0, 0.25, 2.0};
    std::vector<int> ipar = {1, 2, 3};  // parameter number of each coefficient row
    std::vector<int> ln = {0, 1, 0, 0};
    int npar() const { return static_cast<int>(names.size()); }
    int npe() const { return static_cast<int>(ipar.size()); }
};

// Three groups, three items; pk2 is on the log-transformed k2, prch's group differs only in case.
inline const std::string kGroupedBlocks =
    "BEGIN PRIOR_INFORMATION_GROUPS KEYWORDS\n"
    "  GROUPNAME=natives PLOTSYMBOL=3 WTMULTIPLIER=2.0\n"
    "  GROUPNAME=logs PLOTSYMBOL=5\n"
    "  GROUPNAME=unused USEFLAG=no PLOTSYMBOL=6 WTMULTIPLIER=0.5E-3\n"
    "END PRIOR_INFORMATION_GROUPS\n"
    "BEGIN LINEAR_PRIOR_INFORMATION TABLE\n"
    "  NROW=3 NCOL=6 COLUMNLABELS\n"
    "  PRIORNAME EQUATION PRIORINFOVALUE STATISTIC STATFLAG GROUPNAME\n"
    "  pk1 \"K1 + 2*rch\" 3.5 0.5 SD natives\n"
    "  pk2 \"log10(k2)\" 100.0 0.25 var logs\n"
    "  prch \"rch\" 0.001 0.1 CV NATIVES\n"
    "END LINEAR_PRIOR_INFORMATION\n";

class PriorTest : public library_testing::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(library_testing::open_listing(kListing), 0);
    }

    std::string listing() { return library_testing::listing_text(kListing); }

    void open_input(const std::string& content) {
        rt::close(kInput);
        rt::testing::write_file("prior.in", content);
        ASSERT_EQ(rt::open(kInput, rt::named_file("prior.in", rt::OpenStatus::Old, rt::Action::Read)), 0);
    }

    // PRI_INI_READ of BLOCKS; the number of items.
    int read_only(const std::string& blocks, bool echo = false) {
        open_input(blocks);
        int npri = 0;
        PRI_INI_READ(kInput, kListing, echo, par.npe(), ncovgrp, npri);
        return npri;
    }

    // The status of the stop that ends PRI_INI_STORE (-1: it returns).
    int store_status(int npri, const std::vector<int>& itrans) {
        int ierr = 0;
        return stop_status(
            [&] { PRI_INI_STORE(kListing, npri, par.npe(), par.npar(), itrans, par.names, par.values, ierr); });
    }
    int store_status(int npri) { return store_status(npri, par.itrans); }

    // PRI_INI_READ and PRI_INI_STORE of BLOCKS; the number of items.
    int read_and_store(const std::string& blocks) {
        const int npri = read_only(blocks, true);
        int ierr = -1;
        PRI_INI_STORE(kListing, npri, par.npe(), par.npar(), par.itrans, par.names, par.values, ierr);
        EXPECT_EQ(ierr, 0);
        return npri;
    }

    // The rest of the host's order up to the weights: evaluation arrays, equations, weights.
    void install_and_process(int npri, const std::vector<CDMATRIX>& covmats = {}) {
        PRI_INI_ALLOC_EVAL(npri);
        int ifail = 0;
        EQN_INI(ifail, kOffset + npri);
        ASSERT_EQ(ifail, 0);
        PRI_INI_INSTALL_EQNS(kListing, npri, kOffset);
        PRI_INI_PROCESS(kListing, npri, static_cast<int>(covmats.size()), covmats, lndet);
    }

    // PRI_DEF on the first call; COEF is kept in `coef`.
    void define(int npri, const std::vector<bool>* notlog10 = nullptr) {
        coef.assign(static_cast<std::size_t>(par.npe() * npri), -1.0);
        bool defined = false;
        PRI_DEF(kListing, 1, npri, par.npe(), par.ipar, par.ln, par.names, kLnCoef, coef, defined, notlog10);
        EXPECT_TRUE(defined);
    }

    // The whole order up to PRI_DEF; the number of items.
    int run_to_def(const std::string& blocks, const std::vector<CDMATRIX>& covmats = {},
                   const std::vector<bool>* notlog10 = nullptr) {
        const int npri = read_and_store(blocks);
        install_and_process(npri, covmats);
        define(npri, notlog10);
        return npri;
    }

    rt::testing::WorkDir dir;
    Parameters par;
    int ncovgrp = 0;
    double lndet = 0.0;
    std::vector<double> coef;
};

// A full matrix as a compressed record named NAME.
inline CDMATRIX matrix(const std::string& name, int n, const std::vector<double>& full) {
    CDMATRIX a;
    UTL_ARR2CDMATRIX_D(n, n, full, a, std::nullopt, name);
    return a;
}

inline std::vector<double> full(const CDMATRIX& a) {
    std::vector<double> out(static_cast<std::size_t>(a.NR * a.NC));
    UTL_CDMATRIX2ARR_D(out, a);
    return out;
}

}  // namespace prior_testing
