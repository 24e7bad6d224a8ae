// VRFY-VRN: prints the validation report of one log file. Exit code 0.
#include <cstdio>

#include "platform/console.h"
#include "platform/program.h"
#include "platform/textout.h"
#include "vrfyvrn/verify.h"

int main(int argc, char** argv) {
  platform::BeginProgram();
  platform::ArgumentVector args(argc, argv);
  if (platform::StdoutIsTerminal()) platform::ClearScreen();
  const std::string text = vrfyvrn::RunText(args.Count(), args.Values());
  platform::WriteText(stdout, text);
  std::fflush(stdout);
  return 0;
}
