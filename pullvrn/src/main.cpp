// PULL-VRN: downloads a flight log from the Kestrane flight recorder into a
// checked .ZOR log file and hands over to MAKE-VRN for the IGC file.
#include <cstdio>

#include "pullvrn/session.h"

int main(int argc, char** argv) {
  int code = pullvrn::Main(argc, argv);
  std::fflush(stdout);
  return code;
}
