// The program's start and end on Win32: the command line read as UTF-16,
// text to a console through WriteConsoleW, and the window of a program
// started from Explorer held open until a key is pressed.
#include "platform/program.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "platform/textout.h"
#include "text.h"

namespace platform {
namespace {

using win32::Narrow;
using win32::Wide;

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

bool g_keepOpen = false;  // decided by BeginProgram()
bool g_waited = false;

void WaitAtExit() { WaitBeforeWindowCloses(); }

// All of the text to the console; false when it takes none.
bool WriteConsole(HANDLE h, std::string_view text) {
  // The console takes "\n" as a new line; "\r\n" keeps what a DOS program
  // wrote (and what the C run-time makes of "\n" in a file).
  std::wstring wide;
  wide.reserve(text.size());
  for (wchar_t c : Wide(text)) {
    if (c == L'\n' && (wide.empty() || wide.back() != L'\r')) wide += L'\r';
    wide += c;
  }
  for (std::size_t off = 0; off < wide.size();) {
    const std::size_t chunk = wide.size() - off < 8192 ? wide.size() - off : 8192;
    DWORD wrote = 0;
    if (!::WriteConsoleW(h, wide.data() + off, static_cast<DWORD>(chunk), &wrote, nullptr) || wrote == 0)
      return off > 0;
    off += wrote;
  }
  return true;
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int n = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  std::vector<std::string> out;
  if (wide == nullptr || n < 1) {
    if (wide != nullptr) ::LocalFree(wide);
    for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i) out.emplace_back(argv[i]);
    return out;
  }
  for (int i = 0; i < n; ++i) out.push_back(Narrow(wide[i]));
  ::LocalFree(wide);
  return out;
}

void BeginProgram() {
  DWORD processes[2] = {0, 0};
  const DWORD count = ::GetConsoleProcessList(processes, 2);
  g_keepOpen = KeepsWindowOpen(count, IsConsole(::GetStdHandle(STD_INPUT_HANDLE)),
                               IsConsole(::GetStdHandle(STD_OUTPUT_HANDLE)));
  if (g_keepOpen) std::atexit(WaitAtExit);
}

void WaitBeforeWindowCloses() {
  if (!g_keepOpen || g_waited) return;
  g_waited = true;
  std::fflush(nullptr);
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  WriteConsole(out, std::string("\n") + kCloseWindowText);
  // Keys pressed before the text was shown do not close the window.
  ::FlushConsoleInputBuffer(in);
  for (;;) {
    INPUT_RECORD record{};
    DWORD got = 0;
    if (!::ReadConsoleInputW(in, &record, 1, &got)) break;
    if (got == 0 || record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    const WORD vk = record.Event.KeyEvent.wVirtualKeyCode;
    // Shift, Ctrl and Alt on their own are no keys.
    if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) continue;
    break;
  }
  WriteConsole(out, "\n");
}

void WriteText(std::FILE* stream, std::string_view text) {
  const DWORD which = stream == stdout ? STD_OUTPUT_HANDLE : stream == stderr ? STD_ERROR_HANDLE : 0;
  HANDLE h = which != 0 ? ::GetStdHandle(which) : nullptr;
  if (IsConsole(h)) {
    std::fflush(stream);
    if (WriteConsole(h, text)) return;
  }
  std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace platform
