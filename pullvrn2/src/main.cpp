// PULLVRN2: transfers flight logs from the Kestrane 740 variometer into
// IGC files, on a full-screen list or unattended (-q).
#include <cstdio>
#include <string>
#include <vector>

#include "platform/program.h"
#include "pullvrn2/program.h"

int main(int argc, char** argv) {
  platform::BeginProgram();
  const std::vector<std::string> all = platform::ProgramArguments(argc, argv);
  std::vector<std::string> args(all.begin() + (all.empty() ? 0 : 1), all.end());
  const int code = pullvrn2::Main(args);
  std::fflush(stdout);
  return code;
}
