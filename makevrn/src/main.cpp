// MAKE-VRN: converts .ZOR flight log files into IGC files.
#include "makevrn/toigc.h"

int main(int argc, char** argv) { return makevrn::RunMakeVrn(argc, argv); }
