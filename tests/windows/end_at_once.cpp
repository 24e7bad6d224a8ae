// A small Windows program of the tests: ends at once, as a second Ctrl-C
// does, while it holds a COM port or runs a child.
//
//   end_at_once farewell PATH   opens the port at PATH at 57600 bit/s, sets a
//                               farewell (two lines at 4800 bit/s), waits for
//                               a byte; a second thread sends two breaks
//   end_at_once child FILE      appends a line to FILE every 20 ms, forever
//   end_at_once parent FILE     runs "end_at_once child FILE" as the
//                               companion; once FILE has grown, two breaks
//   end_at_once killed FILE     as parent, but the program is terminated
//                               from inside (no cleanup of its own runs)
//
// The breaks come from a thread of its own, as the console's control
// handler runs on one. Exit code 16 after the breaks; 3 when terminated.
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/console.h"
#include "platform/process.h"
#include "platform/serial.h"

namespace {

void TwoBreaks() {
  std::raise(SIGINT);
  ::Sleep(50);
  std::raise(SIGINT);
}

long long SizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA a{};
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a)) return -1;
  return (static_cast<long long>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

int Farewell(const std::string& path) {
  auto device = platform::MakeTermiosDevice();
  if (const int e = device->Open(path)) {
    std::printf("open %s: %d\n", path.c_str(), e);
    return 1;
  }
  platform::LineSettings fast;
  fast.speed = 57600;
  if (!device->Configure(fast)) {
    std::printf("57600 bit/s refused\n");
    return 1;
  }
  const platform::FarewellStep steps[] = {{4800, "bye 1\r", 100}, {0, "bye 2\r", 100}};
  platform::SetSerialFarewell(steps);
  std::printf("waiting\n");
  std::fflush(stdout);
  std::thread breaks([] {
    ::Sleep(500);
    TwoBreaks();
  });
  breaks.detach();
  std::uint8_t byte = 0;
  // The read is pending in the driver when the breaks come.
  for (int i = 0; i < 30; ++i) device->Read(&byte, 1, 1000);
  std::printf("the read outlived the breaks\n");
  return 1;
}

int Child(const std::string& file) {
  for (;;) {
    HANDLE h = ::CreateFileA(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      DWORD wrote = 0;
      ::WriteFile(h, "alive\n", 6, &wrote, nullptr);
      ::CloseHandle(h);
    }
    ::Sleep(20);
  }
}

int Parent(const std::string& file, bool killed, const char* argv0) {
  platform::KeyboardBegin();  // the break handling, as the programs have it
  std::thread ender([file, killed] {
    while (SizeOf(file) <= 0) ::Sleep(20);
    if (killed) ::TerminateProcess(::GetCurrentProcess(), 3);
    TwoBreaks();
  });
  ender.detach();
  const platform::ChildResult r = platform::RunCompanion("end_at_once", argv0, {"child", file});
  std::printf("the child ended first (started %d, code %d, signal %d)\n", r.started ? 1 : 0, r.exitCode, r.signal);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: end_at_once farewell|child|parent|killed ARG\n");
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "farewell") {
    platform::KeyboardBegin();
    return Farewell(argv[2]);
  }
  if (mode == "child") return Child(argv[2]);
  if (mode == "parent" || mode == "killed") return Parent(argv[2], mode == "killed", argv[0]);
  return 2;
}
