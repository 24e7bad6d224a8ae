// PLACEHOLDER: the screen part works; the keyboard and signal part is to be
// written (KeyWait/GetCh/KeyboardBegin/...).
#include "platform/console.h"

#include <unistd.h>

#include <cstdio>

namespace platform {

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

void ClearScreen() {
  if (!StdoutIsTerminal()) return;
  std::fputs("\x1b[2J\x1b[H", stdout);
  std::fflush(stdout);
}

void GotoXY(int column, int row) {
  if (!StdoutIsTerminal()) return;
  std::printf("\x1b[%d;%dH", row, column);
}

void HideCursor() {
  if (StdoutIsTerminal()) std::fputs("\x1b[?25l", stdout);
}

void ShowCursor() {
  if (StdoutIsTerminal()) std::fputs("\x1b[?25h", stdout);
}

std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return out;
}

void KeyboardBegin() {}
void KeyboardEnd() {}
bool KeyWait(int) { return false; }
int GetCh() { return -1; }
bool BreakRequested() { return false; }
void ClearBreak() {}
void AtEmergencyExit(void (*)()) {}
void TeletypeWrite(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

}  // namespace platform
