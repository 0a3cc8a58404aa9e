// TORVALE in its 2012 edition: the same analysis with the library routines as the 2012 build
// had them, for the data-exchange files that older parameter-estimation codes leave behind.
// One argument, the root name of the data-exchange files.
#include "runtime/stop.h"
#include "torvale/torvale.h"
#include "utilities/run_services.h"

int main(int argc, char** argv) {
    library_edition = LibraryEdition::edition_2012;
    return rt::run_program(argc, argv, [] { torvale::run_torvale(); });
}
