// Every module of the library back to its state at the start of a run, layer by layer.
//
// A test sees the headers of the layers it links and no others, so the reset of a layer is
// compiled only where that layer's headers can be found; each layer's reset calls the one of
// the layer below. reset_all_modules() is the reset of the highest layer the including target
// links: for a runtime test the runtime alone, for a program test the whole library.
//
// A module that keeps data between calls has a reset function next to it (void reset_...()),
// and that function is called here; support/module_resets_test.cpp checks that none is
// missing.
#pragma once

#include "runtime/services.h"
#include "runtime/units.h"

#if __has_include("utilities/messages.h")
#define SUITE_TESTS_UTILITIES_LAYER 1
#include "utilities/file_counts.h"
#include "utilities/filters.h"
#include "utilities/messages.h"
#include "utilities/readblock.h"
#include "utilities/run_services.h"
#endif

#if __has_include("matrices/dx_registry.h")
#define SUITE_TESTS_MATRICES_LAYER 1
#include "matrices/dx_registry.h"
#endif

#if __has_include("equations/equations.h")
#define SUITE_TESTS_EQUATIONS_LAYER 1
#include "equations/equations.h"
#endif

#if __has_include("modeldata/bas/options.h")
#define SUITE_TESTS_MODELDATA_LAYER 1
#include "modeldata/bas/model_commands.h"
#include "modeldata/bas/options.h"
#include "modeldata/dep/dependents.h"
#include "modeldata/pri/prior.h"
#include "modeldata/sen/sensitivity_method.h"
#include "modeldata/sta/residual_statistics.h"
#endif

#if __has_include("hostexchange/dm_file.h")
#define SUITE_TESTS_HOSTEXCHANGE_LAYER 1
#endif

namespace library_testing {

// The unit table (every unit closed, the screen no longer captured) and the run services (no
// command-line arguments, the real clock).
inline void reset_runtime_modules() {
    rt::reset_units();
    rt::reset_services();
}

#ifdef SUITE_TESTS_UTILITIES_LAYER
// The message buffer and VERBOSE, the filters, the input-line buffer, the library edition,
// the limit of the arrays for the values of a file.
inline void reset_utilities_modules() {
    reset_runtime_modules();
    reset_library_edition();
    reset_file_counts_module();
    reset_messages_module();
    reset_filters_module();
    reset_readblock_module();
}
#endif

#ifdef SUITE_TESTS_MATRICES_LAYER
// The data-exchange registry.
inline void reset_matrices_modules() {
    reset_utilities_modules();
    reset_dx_registry();
}
#endif

#ifdef SUITE_TESTS_EQUATIONS_LAYER
// The equation store and the work item table.
inline void reset_equations_modules() {
    reset_matrices_modules();
    reset_equations_module();
}
#endif

#ifdef SUITE_TESTS_MODELDATA_LAYER
// The model-fit data modules: options, matrix files and model commands, dependents, prior
// information, the sensitivity method, residual statistics.
inline void reset_modeldata_modules() {
    reset_equations_modules();
    reset_bas_options_module();
    reset_bas_module();
    reset_dependents_module();
    reset_prior_module();
    reset_sen_module();
    reset_statistics_module();
}
#endif

#ifdef SUITE_TESTS_HOSTEXCHANGE_LAYER
// The whole library: the host-exchange layer keeps no data between calls, and neither do the
// programs' own procedures.
inline void reset_library_modules() { reset_modeldata_modules(); }
#endif

// The reset of the highest layer the including target links.
inline void reset_all_modules() {
#if defined(SUITE_TESTS_HOSTEXCHANGE_LAYER)
    reset_library_modules();
#elif defined(SUITE_TESTS_MODELDATA_LAYER)
    reset_modeldata_modules();
#elif defined(SUITE_TESTS_EQUATIONS_LAYER)
    reset_equations_modules();
#elif defined(SUITE_TESTS_MATRICES_LAYER)
    reset_matrices_modules();
#elif defined(SUITE_TESTS_UTILITIES_LAYER)
    reset_utilities_modules();
#else
    reset_runtime_modules();
#endif
}

}  // namespace library_testing
