/*
 * Starts the program by handing its arguments to executaCodrex and returning its exit code.
 */
#include "Codrex/TApplication.h"

int main(int argc, char** argv) {
    return executaCodrex(argc, argv);
}
