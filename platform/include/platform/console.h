// Console and keyboard, as the DOS text console behaved.
//
// Screen control is sent only when standard output is a terminal, so
// redirected output is plain text. When standard input is a terminal it is
// put into non-canonical, no-echo mode while the keyboard is in use and
// restored at every end (normal exit, error, signal). When it is not a
// terminal, bytes are taken as they come and end of input means no key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

bool StdoutIsTerminal();

// Clear the screen and put the cursor top left (terminal only).
void ClearScreen();
// Cursor position, 1-based column and row (terminal only).
void GotoXY(int column, int row);
void HideCursor();
void ShowCursor();

// Text from an instrument or a file, made safe for the terminal: every
// control character (below 0x20, and 0x7F) becomes "?".
std::string Printable(std::string_view text);

// A text from an instrument (pilot name, aircraft, recorder and firmware
// texts, log labels), the same in every program on the screen and in an
// IGC file's header: printable ASCII (0x20..0x7E) as it is, every other
// byte one "?".
std::string InstrumentText(std::string_view text);

// The window standard output shows: columns and rows. None when standard
// output is no terminal or its size cannot be read.
struct WindowSize {
  int columns = 0;
  int rows = 0;
};
std::optional<WindowSize> TerminalSize();
// Starts watching the window's size: SIGWINCH on POSIX, the console's
// buffer-size events on Windows (call after KeyboardBegin(); those come
// with the keys). Safe to call more than once.
void WatchWindowSize();
// True once after each change of the window's size since the last call.
bool WindowResized();

// Starts keyboard use: raw mode on a terminal, and the Ctrl-C / SIGTERM
// handling below. Safe to call more than once.
void KeyboardBegin();
// Restores the terminal. Also runs at exit and on a fatal signal.
void KeyboardEnd();

// Waits up to timeoutMs (0: no wait, below 0: without limit) for a key.
// Sleeps; never spins. True when a key can be read with GetCh().
bool KeyWait(int timeoutMs);

// DOS getch(): the character code of the next key; an extended key comes
// as 0 and then, on the next call, its PC scan code (Up 0x48, Down 0x50,
// Left 0x4B, Right 0x4D, Home 0x47, End 0x4F, PgUp 0x49, PgDn 0x51,
// Ins 0x52, Del 0x53, F1..F10 0x3B..0x44). Escape is a lone ESC byte (no
// further byte within about 50 ms). Returns -1 when no key is available.
int GetCh();

// Ctrl-C (SIGINT) and SIGTERM take the place of Ctrl-Break. The first one
// is delivered as an Escape key (27) by KeyWait()/GetCh(), and sets the
// flag below; a second one restores the terminal, runs the emergency
// cleanups and ends the program at once with exit code 16. SIGHUP (the
// terminal gone) is handled as SIGTERM, and from then on standard output
// and error that were a terminal write to /dev/null and TeletypeWrite()
// writes nothing. SIGQUIT ends the program at once.
bool BreakRequested();
void ClearBreak();

// A function that runs, in the signal handler, at each Ctrl-C / SIGTERM
// after the flag above is set (the serial library's Ctrl-Break handler);
// it must be async-signal-safe. Installs the signal handling above when
// KeyboardBegin() has not. Returns the hook it replaces, which the caller
// puts back when it is done (nullptr: none).
using BreakHook = void (*)();
BreakHook SetBreakHook(BreakHook hook);

// The DOS critical-error flag. Process-wide, like the break state above:
// the handler it belongs to serves every disk request of the process. A
// host file request never raises it by itself (a failing request returns
// its error); the program's critical-error handler does.
void SetCriticalError(bool raised);
bool CriticalErrorRaised();

// Registers a cleanup for the emergency exit (a second signal). The
// function must be async-signal-safe (close, unlink, tcsetattr, ...).
// Up to 8 cleanups; they also run at a normal exit through atexit().
void AtEmergencyExit(void (*cleanup)());

// BIOS teletype output: to /dev/tty when there is one, else stderr.
void TeletypeWrite(std::string_view text);

}  // namespace platform
