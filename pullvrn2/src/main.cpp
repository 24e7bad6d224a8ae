// PULLVRN2: transfers flight logs from the Kestrane 740 variometer into
// IGC files, on a full-screen list or unattended (-q).
#include <cstdio>
#include <string>
#include <vector>

#include "pullvrn2/program.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const int code = pullvrn2::Main(args);
  std::fflush(stdout);
  return code;
}
