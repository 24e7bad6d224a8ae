// The start and the end of a program on the host: its command line as
// UTF-8 text, and on Windows the console window that the program was
// started in.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The program's arguments (the program's name first) as UTF-8 text. On
// POSIX they are argv as it stands; on Windows the command line is read
// again as UTF-16 (GetCommandLineW), as the narrow argv holds only what
// the ANSI code page can spell.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// ProgramArguments() as argc and argv, for the code that takes them; the
// texts live as long as this object.
class ArgumentVector {
 public:
  ArgumentVector(int argc, char** argv);
  ArgumentVector(const ArgumentVector&) = delete;
  ArgumentVector& operator=(const ArgumentVector&) = delete;
  int Count() const { return static_cast<int>(texts_.size()); }
  char** Values() { return pointers_.data(); }
  const std::vector<std::string>& Texts() const { return texts_; }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;  // into texts_, ended by a null pointer
};

// Whether a program keeps its window open at its end until a key is
// pressed: only when the console was made for it alone (started from
// Explorer or the Start menu: the console's process list holds just this
// program) and both its input and output are that console. Started from a
// prompt or a batch file (the prompt shares the console), or with input or
// output redirected, it ends as ever.
bool KeepsWindowOpen(unsigned long processesOnConsole, bool inputIsConsole, bool outputIsConsole);

// The text shown before that wait.
inline constexpr const char* kCloseWindowText = "Press any key to close this window.";

// Called first in main(): on Windows, looks at the console as the program
// found it and, when KeepsWindowOpen(), has the program's normal end (the
// return from main(), exit(), the end after a companion) show
// kCloseWindowText and wait for a key. An end at once (a second Ctrl-C,
// the window closed) does not wait. Nothing on POSIX.
void BeginProgram();

// The wait above, where the program ends without returning (Windows: a
// companion's exit code taken over); once only, and only when it applies.
void WaitBeforeWindowCloses();

}  // namespace platform
