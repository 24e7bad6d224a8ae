// Console and keyboard on the Win32 console (or a pipe or file on
// standard input); the key queue, the break state and the cleanups are in
// ../console.cpp.
//
// Screen control goes through the console API (cursor position, clearing,
// cursor shape) and only when standard output is a console, so redirected
// output is plain text. Keys come through ReadConsoleInput and are queued
// as DOS codes: a character key as its code, a cursor or function key as
// 0 and its PC scan code. Bytes from a pipe are decoded by DecodeKey() as
// on POSIX (a reader thread takes them as they come). Ctrl-C and
// Ctrl-Break arrive through SetConsoleCtrlHandler, on a thread of the
// system's (raise(SIGINT) and raise(SIGTERM) the same way): the first is
// one Escape key, a second leaves at once.
#include "platform/console.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>

#include "../console_host.h"
#include "child.h"
#include "platform/keydecode.h"

namespace platform {
namespace console {
namespace {

// State that the control handler touches: plain flags and fixed storage.
HANDLE g_in = INVALID_HANDLE_VALUE;  // standard input, when it is a console
DWORD g_savedInMode = 0;
std::atomic<bool> g_inModeChanged{false};  // g_savedInMode holds the mode to put back
CONSOLE_CURSOR_INFO g_savedCursor{};
std::atomic<bool> g_cursorHidden{false};
HANDLE g_wake = nullptr;              // set by the handler: wakes KeyWait()

// State of the main flow only.
bool g_handlersInstalled = false;
bool g_inputChecked = false;  // g_in and the reader below are set up

// Standard input that is no console: a thread reads it as it comes.
SRWLOCK g_pipeLock = SRWLOCK_INIT;
std::string g_pipeBytes;       // read by the thread, not yet taken
bool g_pipeEnded = false;      // the thread saw the end of input
HANDLE g_pipeData = nullptr;   // set when bytes or the end arrive

HANDLE StdOut() { return ::GetStdHandle(STD_OUTPUT_HANDLE); }

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

BOOL WINAPI OnControl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      BreakArrived();
      return TRUE;
    default:
      // The console closed, log-off, shut-down: as a hang-up on POSIX.
      EmergencyExit();
  }
}

// raise(SIGINT) and raise(SIGTERM) land where Ctrl-C does. The run-time
// library puts the default back before each call: set again.
void OnRaisedSignal(int sig) {
  std::signal(sig, OnRaisedSignal);
  OnControl(CTRL_C_EVENT);
}

}  // namespace

void InstallHandlers() {
  if (g_handlersInstalled) return;
  g_handlersInstalled = true;
  g_wake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(OnControl, TRUE);
  std::signal(SIGINT, OnRaisedSignal);
  std::signal(SIGTERM, OnRaisedSignal);
}

namespace {

DWORD WINAPI PipeReader(LPVOID) {
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  char buf[256];
  for (;;) {
    DWORD got = 0;
    const bool ok = ::ReadFile(in, buf, sizeof buf, &got, nullptr) != 0;
    ::AcquireSRWLockExclusive(&g_pipeLock);
    if (ok && got > 0)
      g_pipeBytes.append(buf, got);
    else
      g_pipeEnded = true;
    const bool ended = g_pipeEnded;
    ::ReleaseSRWLockExclusive(&g_pipeLock);
    ::SetEvent(g_pipeData);
    if (ended) return 0;
  }
}

void CheckInput() {
  if (g_inputChecked) return;
  g_inputChecked = true;
  InstallHandlers();
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  if (IsConsole(in)) {
    g_in = in;
    return;
  }
  g_pipeData = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE thread = in == nullptr || in == INVALID_HANDLE_VALUE || g_pipeData == nullptr
                      ? nullptr
                      : ::CreateThread(nullptr, 0, PipeReader, nullptr, 0, nullptr);
  if (thread == nullptr)
    KeyInputEnded();
  else
    ::CloseHandle(thread);
}

void TakePipeBytes() {
  ::AcquireSRWLockExclusive(&g_pipeLock);
  KeyBytesArrived(g_pipeBytes.data(), g_pipeBytes.size());
  g_pipeBytes.clear();
  if (g_pipeEnded) KeyInputEnded();
  ::ReleaseSRWLockExclusive(&g_pipeLock);
}

// The PC scan code of a cursor or function key by its virtual key, or -1.
int ExtendedScanCode(WORD vk) {
  if (vk >= VK_F1 && vk <= VK_F10) return scan::kF1 + (vk - VK_F1);
  switch (vk) {
    case VK_HOME: return scan::kHome;
    case VK_UP: return scan::kUp;
    case VK_PRIOR: return scan::kPgUp;
    case VK_LEFT: return scan::kLeft;
    case VK_RIGHT: return scan::kRight;
    case VK_END: return scan::kEnd;
    case VK_DOWN: return scan::kDown;
    case VK_NEXT: return scan::kPgDn;
    case VK_INSERT: return scan::kIns;
    case VK_DELETE: return scan::kDel;
    default: return -1;
  }
}

void QueueKeyEvent(const KEY_EVENT_RECORD& key) {
  if (!key.bKeyDown) return;
  const int repeat = key.wRepeatCount > 0 ? key.wRepeatCount : 1;
  const unsigned char ch = static_cast<unsigned char>(key.uChar.AsciiChar);
  const int extended = ExtendedScanCode(key.wVirtualKeyCode);
  const bool ctrl = (key.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  for (int i = 0; i < repeat; ++i) {
    if (extended >= 0 && (ch == 0 || ch == 0xE0)) {
      QueueKey(0);
      QueueKey(extended);
    } else if (ch != 0) {
      QueueKey(ch == '\n' ? '\r' : ch);
    } else if (ctrl && key.wVirtualKeyCode == '2') {
      QueueKey(0);  // Ctrl-@ comes as 0, 3 on DOS
      QueueKey(3);
    }
    // Shift, Ctrl, Alt and the like on their own are no keys.
  }
}

std::atomic<bool> g_resized{false};

void ReadConsoleEvents() {
  DWORD waiting = 0;
  while (::GetNumberOfConsoleInputEvents(g_in, &waiting) && waiting > 0) {
    INPUT_RECORD records[64];
    DWORD got = 0;
    if (!::ReadConsoleInputA(g_in, records, 64, &got) || got == 0) return;
    for (DWORD i = 0; i < got; ++i) {
      if (records[i].EventType == KEY_EVENT) QueueKeyEvent(records[i].Event.KeyEvent);
      // The window's size changed (it comes only once WatchWindowSize()
      // asked for window input).
      if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT) g_resized = true;
    }
  }
}

}  // namespace

void RestoreConsole() {
  if (g_inModeChanged.exchange(false)) ::SetConsoleMode(g_in, g_savedInMode);
  if (g_cursorHidden.exchange(false)) {
    CONSOLE_CURSOR_INFO info = g_savedCursor;
    info.bVisible = TRUE;
    if (info.dwSize == 0) info.dwSize = 25;
    ::SetConsoleCursorInfo(StdOut(), &info);
  }
}

// A conversion still running is ended with its job (process.cpp).
void EndChildNow() { win32::EndChildAtOnce(); }

[[noreturn]] void EndAtOnce(int code) {
  // Not ExitProcess: the main thread may hold the run-time library's locks.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
  for (;;) ::Sleep(INFINITE);
}

void WakeKeyWait() {
  if (g_wake) ::SetEvent(g_wake);
}

void PrepareKeys() { CheckInput(); }

namespace {

// Output to a pipe whose reader has gone fails (ERROR_NO_DATA,
// ERROR_BROKEN_PIPE; the run-time library marks the stream): the run
// ends as on a hang-up, once, and writes nothing more there.
bool g_pipeBroken = false;

void CheckBrokenOutput() {
  if (g_pipeBroken) return;
  for (std::FILE* stream : {stdout, stderr}) {
    const HANDLE h = ::GetStdHandle(stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (!std::ferror(stream) || h == nullptr || h == INVALID_HANDLE_VALUE || ::GetFileType(h) != FILE_TYPE_PIPE)
      continue;
    DWORD written = 0;
    if (::WriteFile(h, "", 0, &written, nullptr) != 0) continue;
    const DWORD error = ::GetLastError();
    if (error != ERROR_NO_DATA && error != ERROR_BROKEN_PIPE) continue;
    g_pipeBroken = true;
    BreakArrived();
    return;
  }
}

}  // namespace

void FetchKeys() {
  CheckBrokenOutput();
  if (g_in != INVALID_HANDLE_VALUE)
    ReadConsoleEvents();
  else
    TakePipeBytes();
}

bool WaitForKeys(long long wait) {
  HANDLE handles[2];
  DWORD count = 0;
  if (g_wake) handles[count++] = g_wake;
  if (g_in != INVALID_HANDLE_VALUE)
    handles[count++] = g_in;
  else if (!KeyInputHasEnded() && g_pipeData)
    handles[count++] = g_pipeData;
  const DWORD ms = wait < 0 ? INFINITE : static_cast<DWORD>(wait);
  if (count == 0)
    ::Sleep(ms == INFINITE ? 0 : ms);
  else
    ::WaitForMultipleObjects(count, handles, FALSE, ms);
  return true;
}

}  // namespace console

using namespace console;

bool StdoutIsTerminal() { return IsConsole(StdOut()); }

void ClearScreen() {
  if (!StdoutIsTerminal()) return;
  std::fflush(stdout);
  HANDLE out = StdOut();
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(out, &info)) return;
  const SHORT width = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
  for (SHORT row = info.srWindow.Top; row <= info.srWindow.Bottom; ++row) {
    const COORD at{info.srWindow.Left, row};
    DWORD done = 0;
    ::FillConsoleOutputCharacterW(out, L' ', static_cast<DWORD>(width), at, &done);
    ::FillConsoleOutputAttribute(out, info.wAttributes, static_cast<DWORD>(width), at, &done);
  }
  ::SetConsoleCursorPosition(out, COORD{info.srWindow.Left, info.srWindow.Top});
}

void GotoXY(int column, int row) {
  if (!StdoutIsTerminal()) return;
  std::fflush(stdout);
  HANDLE out = StdOut();
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(out, &info)) return;
  const int x = info.srWindow.Left + (column > 0 ? column - 1 : 0);
  const int y = info.srWindow.Top + (row > 0 ? row - 1 : 0);
  ::SetConsoleCursorPosition(out, COORD{static_cast<SHORT>(x < info.dwSize.X ? x : info.dwSize.X - 1),
                                        static_cast<SHORT>(y < info.dwSize.Y ? y : info.dwSize.Y - 1)});
}

void HideCursor() {
  if (!StdoutIsTerminal()) return;
  std::fflush(stdout);
  CONSOLE_CURSOR_INFO info{};
  if (!::GetConsoleCursorInfo(StdOut(), &info)) return;
  if (!g_cursorHidden) g_savedCursor = info;
  info.bVisible = FALSE;
  if (::SetConsoleCursorInfo(StdOut(), &info)) g_cursorHidden = true;
  RegisterAtExit();
}

void ShowCursor() {
  if (!StdoutIsTerminal()) return;
  std::fflush(stdout);
  CONSOLE_CURSOR_INFO info{};
  if (!::GetConsoleCursorInfo(StdOut(), &info)) return;
  info.bVisible = TRUE;
  ::SetConsoleCursorInfo(StdOut(), &info);
  g_cursorHidden = false;
}

void KeyboardBegin() {
  CheckInput();
  RegisterAtExit();
  if (g_inModeChanged || g_in == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (!::GetConsoleMode(g_in, &mode)) return;
  g_savedInMode = mode;
  // Keys one by one, unechoed; Ctrl-C stays a control event.
  DWORD raw = (mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT |
                                          ENABLE_WINDOW_INPUT)) |
              ENABLE_PROCESSED_INPUT;
  if (::SetConsoleMode(g_in, raw)) g_inModeChanged = true;
}

std::optional<WindowSize> TerminalSize() {
  if (!StdoutIsTerminal()) return std::nullopt;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(StdOut(), &info)) return std::nullopt;
  return WindowSize{info.srWindow.Right - info.srWindow.Left + 1, info.srWindow.Bottom - info.srWindow.Top + 1};
}

void WatchWindowSize() {
  if (g_in == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (::GetConsoleMode(g_in, &mode)) ::SetConsoleMode(g_in, mode | ENABLE_WINDOW_INPUT);
}

bool WindowResized() { return g_resized.exchange(false); }

void TeletypeWrite(std::string_view text) {
  std::fflush(stdout);
  HANDLE con = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  HANDLE to = con != INVALID_HANDLE_VALUE ? con : ::GetStdHandle(STD_ERROR_HANDLE);
  for (std::size_t off = 0; off < text.size();) {
    DWORD wrote = 0;
    if (!::WriteFile(to, text.data() + off, static_cast<DWORD>(text.size() - off), &wrote, nullptr) || wrote == 0)
      break;
    off += wrote;
  }
  if (con != INVALID_HANDLE_VALUE) ::CloseHandle(con);
}

}  // namespace platform
