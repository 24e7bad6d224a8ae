// PULL-VRN: downloads flight logs from the Kestrane flight recorder into
// checked .ZOR log files and has MAKE-VRN make an IGC file of each.
#include <cstdio>

#include "pullvrn/run.h"

int main(int argc, char** argv) {
  int code = pullvrn::Main(argc, argv);
  std::fflush(stdout);
  return code;
}
