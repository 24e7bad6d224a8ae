// args_helper OUT ARGS...: writes ARGS as the platform's ProgramArguments()
// gives them (UTF-8), one a line, to the file OUT. Built without the
// programs' manifest, so that its ANSI code page is the system's: the
// narrow argv would hold "?" for what that page lacks.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/program.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = platform::ProgramArguments(argc, argv);
  if (args.size() < 2) return 2;
  std::FILE* out = std::fopen(args[1].c_str(), "wb");
  if (out == nullptr) return 1;
  for (std::size_t i = 2; i < args.size(); ++i) std::fprintf(out, "%s\n", args[i].c_str());
  return std::fclose(out) == 0 ? 0 : 1;
}
