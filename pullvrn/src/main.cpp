// PULL-VRN: downloads flight logs from the Kestrane flight recorder into
// checked .ZOR log files and has MAKE-VRN make an IGC file of each.
#include <cstdio>

#include "platform/program.h"
#include "pullvrn/run.h"

int main(int argc, char** argv) {
  platform::BeginProgram();
  platform::ArgumentVector args(argc, argv);
  int code = pullvrn::Main(args.Count(), args.Values());
  std::fflush(stdout);
  return code;
}
