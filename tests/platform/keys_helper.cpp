// Test helper: drives the keyboard and break handling of the platform layer
// as a program would, and prints what it sees, one item a line.
//
//   keys <timeoutMs> [<delayMs>]
//                      KeyboardBegin, sleeps delayMs (default 0), then
//                      prints each GetCh() code while KeyWait(timeoutMs)
//                      finds a key; then "end".
//   eof                as "keys 1000", then the time KeyWait(-1) and
//                      KeyWait(200) took at the end of input, and the CPU
//                      time spent in all.
//   break <marker>     registers a cleanup that creates <marker>, raises
//                      SIGINT, reports the key and flag, clears the break,
//                      raises SIGINT again, then SIGTERM (which ends it).
//   exit <marker>      registers the cleanup and ends normally.
//   serial <device> <signals|exit>
//                      opens the device and sets 57600 bit/s, then either
//                      raises SIGINT and SIGTERM or ends without closing it.
//   tty <text>         writes the text with TeletypeWrite().
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/serial.h"

namespace {

char g_marker[4096];
platform::SerialDevice* g_device = nullptr;

void CreateMarker() {
  int fd = ::open(g_marker, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) ::close(fd);
}

void PrintKeys(int timeoutMs) {
  while (platform::KeyWait(timeoutMs)) std::printf("%d\n", platform::GetCh());
  std::printf("end\n");
  std::fflush(stdout);
}

double CpuMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string_view mode = argv[1];
  if (mode == "keys" && (argc == 3 || argc == 4)) {
    platform::KeyboardBegin();
    if (argc == 4) platform::SleepMs(static_cast<std::uint32_t>(std::atoi(argv[3])));
    PrintKeys(std::atoi(argv[2]));
    return 0;
  }
  if (mode == "eof") {
    platform::KeyboardBegin();
    PrintKeys(1000);
    std::uint32_t t0 = platform::Millis();
    bool infinite = platform::KeyWait(-1);
    std::uint32_t t1 = platform::Millis();
    bool bounded = platform::KeyWait(200);
    std::uint32_t t2 = platform::Millis();
    std::printf("infinite %d %u\nbounded %d %u\ncpu %.0f\n", infinite ? 1 : 0, t1 - t0,
                bounded ? 1 : 0, t2 - t1, CpuMs());
    return 0;
  }
  if ((mode == "break" || mode == "exit") && argc == 3) {
    std::snprintf(g_marker, sizeof g_marker, "%s", argv[2]);
    platform::AtEmergencyExit(CreateMarker);
    platform::KeyboardBegin();
    if (mode == "exit") return 0;
    std::printf("before %d\n", platform::BreakRequested() ? 1 : 0);
    ::raise(SIGINT);
    std::printf("flag %d\n", platform::BreakRequested() ? 1 : 0);
    std::printf("wait %d\n", platform::KeyWait(0) ? 1 : 0);
    std::printf("key %d\n", platform::GetCh());
    std::printf("next %d\n", platform::GetCh());
    platform::ClearBreak();
    std::printf("cleared %d\n", platform::BreakRequested() ? 1 : 0);
    ::raise(SIGINT);
    std::printf("again %d %d\n", platform::BreakRequested() ? 1 : 0, platform::GetCh());
    std::fflush(stdout);
    ::raise(SIGTERM);
    std::printf("still running\n");
    return 0;
  }
  if (mode == "serial" && argc == 4) {
    // Never closed on purpose: the exit paths must put the line back.
    g_device = platform::MakeTermiosDevice().release();
    platform::SerialDevice* dev = g_device;
    if (dev->Open(argv[2]) != 0) return 3;
    platform::LineSettings s;
    s.speed = 57600;
    if (!dev->Configure(s)) return 4;
    std::printf("open\n");
    std::fflush(stdout);
    if (std::string_view(argv[3]) == "exit") return 0;
    platform::KeyboardBegin();
    ::raise(SIGINT);
    ::raise(SIGTERM);
    return 0;
  }
  if (mode == "tty" && argc == 3) {
    platform::TeletypeWrite(argv[2]);
    return 0;
  }
  return 2;
}
