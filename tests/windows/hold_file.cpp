// hold_file FILE SECONDS: holds FILE open as another program would (a
// viewer with the file open, no sharing at all) for SECONDS, so that the
// end-to-end tests see what the programs do with a file in use. Says
// "held" on standard output once the file is open; exit 1 when it could
// not be opened.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

int main() {
  // The name as UTF-16, whatever the ANSI code page can spell.
  int argc = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 3) {
    std::fputs("usage: hold_file FILE SECONDS\n", stderr);
    return 2;
  }
  HANDLE h = ::CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_file: cannot open the file (error %lu)\n", ::GetLastError());
    return 1;
  }
  std::puts("held");
  std::fflush(stdout);
  ::Sleep(static_cast<DWORD>(_wtoi(argv[2])) * 1000);
  ::CloseHandle(h);
  return 0;
}
