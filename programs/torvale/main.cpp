// TORVALE: analysis of the weighted residuals of a finished regression. One argument, the
// root name of the data-exchange files.
#include "runtime/stop.h"
#include "torvale/torvale.h"

int main(int argc, char** argv) {
    return rt::run_program(argc, argv, [] { torvale::run_torvale(); });
}
