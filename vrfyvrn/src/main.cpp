// VRFY-VRN: prints the validation report of one log file. Exit code 0.
#include <cstdio>

#include "platform/console.h"
#include "vrfyvrn/verify.h"

int main(int argc, char** argv) {
  if (platform::StdoutIsTerminal()) platform::ClearScreen();
  const std::string text = vrfyvrn::RunText(argc, argv);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return 0;
}
