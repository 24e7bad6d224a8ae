// The program's start and end on POSIX: argv is UTF-8 text as it stands,
// and a terminal window is the user's own, never held open.
#include "platform/program.h"
#include "platform/textout.h"

namespace platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i) out.emplace_back(argv[i]);
  return out;
}

void BeginProgram() {}

void WaitBeforeWindowCloses() {}

void WriteText(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

}  // namespace platform
