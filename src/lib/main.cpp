// Entry point of the dovrin program.

#include "lib/run.h"

int main(int argc, char** argv) { return kavel::run(argc, argv); }
