// TORVALE_ADV: simulation of the weighted residuals of a regression and measures of its
// nonlinearity. One argument, the root name of the data-exchange files.
#include "runtime/stop.h"
#include "torvale_adv/torvale_adv.h"

int main(int argc, char** argv) {
    return rt::run_program(argc, argv, [] { torvale_adv::run_torvale_adv(); });
}
