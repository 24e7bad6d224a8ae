// The parts of the program's start and end that are the same on every host.
#include "platform/program.h"

namespace platform {

ArgumentVector::ArgumentVector(int argc, char** argv) : texts_(ProgramArguments(argc, argv)) {
  for (std::string& t : texts_) pointers_.push_back(t.data());
  pointers_.push_back(nullptr);
}

bool KeepsWindowOpen(unsigned long processesOnConsole, bool inputIsConsole, bool outputIsConsole) {
  return processesOnConsole == 1 && inputIsConsole && outputIsConsole;
}

}  // namespace platform
