/*
 * Hands the command line to vaxel::run and returns its result as the exit status.
 */
#include "app/run.h"

int main(int argc, char** argv) { return vaxel::run(argc, argv); }
