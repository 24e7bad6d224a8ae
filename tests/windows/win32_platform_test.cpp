// The Win32 side of platform/: what differs from POSIX (device names, COM
// port names, folders and links where a file belongs, the system's own
// wildcard matching, starting MAKE-VRN.EXE), checked under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/serial.h"
#include "../../platform/src/win32/comm_wait.h"
#include "run.h"

namespace {

using testsupport::ListDir;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    _putenv_s(name, value);  // "" removes it
  }
  ~EnvVar() { _putenv_s(name_.c_str(), had_ ? old_.c_str() : ""); }

 private:
  std::string name_, old_;
  bool had_ = false;
};

TEST(Win32Serial, ComPortNames) {
  struct Case {
    const char* value;  // VRN_COM2; "" not set
    std::string path;
  };
  const Case cases[] = {
      {"", "\\\\.\\COM2"},              // the port itself, in the device namespace
      {"COM7", "\\\\.\\COM7"},          // a USB adapter's number from the Device Manager
      {"com12", "\\\\.\\com12"},        // above COM9 only the device namespace has it
      {"\\\\.\\COM12", "\\\\.\\COM12"}, // as given
      {"COMX", "COMX"},                 // not a COM number: as given
  };
  for (const Case& c : cases) {
    EnvVar env("VRN_COM2", c.value);
    EXPECT_EQ(platform::ComDevicePath(2), c.path) << "VRN_COM2=" << c.value;
  }
  EXPECT_EQ(platform::ComDevicePath(0), "");
  EXPECT_EQ(platform::ComDevicePath(5), "\\\\.\\COM5");
  EXPECT_EQ(platform::ComDevicePath(255), "\\\\.\\COM255");
  EXPECT_EQ(platform::ComDevicePath(256), "");
  EXPECT_EQ(platform::ResolveComPort(11).source, platform::ComSource::System);
  EnvVar named("VRN_COM11", "COM3");
  EXPECT_EQ(platform::ResolveComPort(11).source, platform::ComSource::Named);
  // A port named by hand is there for a scan of every port.
  const std::vector<int> present = platform::PresentComPorts();
  EXPECT_NE(std::find(present.begin(), present.end(), 11), present.end());
}

TEST(Win32Serial, OpensOnlySerialPorts) {
  TempDir dir;
  WriteFile(dir / "PLAIN.TXT", "x");
  auto device = platform::MakeTermiosDevice();
  EXPECT_EQ(device->Open("\\\\.\\COM99"), ENOENT);
  EXPECT_EQ(device->Open(dir / "PLAIN.TXT"), ENOTTY);
  EXPECT_FALSE(device->IsOpen());
  EXPECT_EQ(ReadFile(dir / "PLAIN.TXT"), "x");
}

// Names that Windows takes as a device wherever they stand.
class Win32DeviceName : public ::testing::TestWithParam<const char*> {};

TEST_P(Win32DeviceName, IsNeverOpenedWrittenOrRenamedOnto) {
  TempDir dir;
  const std::string name = GetParam();
  const std::string path = name.rfind("\\\\", 0) == 0 ? name : dir / name;
  platform::OpenFailure why;
  EXPECT_EQ(platform::OpenFile(path, "wb", &why), nullptr);
  EXPECT_TRUE(why.notRegular);
  EXPECT_EQ(why.reason, "a device, not a regular file");
  EXPECT_EQ(platform::OpenFile(path, "rb"), nullptr);
  std::string reason;
  platform::ReplacementFile file;
  EXPECT_FALSE(file.Create(path, reason));
  EXPECT_EQ(reason, "a device, not a regular file");
  EXPECT_EQ(platform::CreateFreshFile(path, reason), nullptr);
  WriteFile(dir / "LOG.IGC", "log");
  EXPECT_FALSE(platform::RenameFile(dir / "LOG.IGC", path, reason));
  EXPECT_EQ(ReadFile(dir / "LOG.IGC"), "log");
  EXPECT_FALSE(platform::RemoveFile(path));
  EXPECT_EQ(platform::FileSize(path), -1);
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"LOG.IGC"});
}

INSTANTIATE_TEST_SUITE_P(Names, Win32DeviceName,
                         ::testing::Values("NUL", "nul.igc", "COM1", "com1.zor", "CON", "AUX.TXT", "PRN. ", "LPT1",
                                           "CONOUT$", "\\\\.\\COM1", "\\\\.\\NUL"));

TEST(Win32Files, FolderWhereAFileBelongsIsLeftAlone) {
  TempDir dir;
  ASSERT_TRUE(::CreateDirectoryA((dir / "LOG.IGC").c_str(), nullptr));
  platform::OpenFailure why;
  EXPECT_EQ(platform::OpenFile(dir / "LOG.IGC", "wb", &why), nullptr);
  EXPECT_EQ(why.error, EISDIR);
  std::string reason;
  platform::ReplacementFile file;
  EXPECT_FALSE(file.Create(dir / "LOG.IGC", reason));
  EXPECT_EQ(reason, "a directory, not a regular file");
  EXPECT_EQ(platform::CreateFreshFile(dir / "LOG.IGC", reason), nullptr);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(platform::StatPath(dir / "LOG.IGC"), platform::PathType::Directory);
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"LOG.IGC"});
}

TEST(Win32Files, ReplacementTakesTheNameOnlyWhenCommitted) {
  TempDir dir;
  const std::string target = dir / "67JQ13J1.IGC";
  WriteFile(target, "old");
  std::string reason;
  {
    platform::ReplacementFile file;
    ASSERT_TRUE(file.Create(target, reason)) << reason;
    file.Write("new", 3);
    EXPECT_TRUE(file.Flush());
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(ListDir(dir.path()).size(), 2u) << "the temporary file beside it";
  }  // dropped: discarded
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"67JQ13J1.IGC"});
  platform::ReplacementFile file;
  ASSERT_TRUE(file.Create(target, reason)) << reason;
  file.Write("new", 3);
  ASSERT_TRUE(file.Commit(reason)) << reason;
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"67JQ13J1.IGC"});
  // A stale file of an earlier run is replaced by a fresh one.
  std::FILE* fresh = platform::CreateFreshFile(target, reason);
  ASSERT_NE(fresh, nullptr) << reason;
  std::fclose(fresh);
  EXPECT_EQ(ReadFile(target), "");
}

TEST(Win32Files, WildcardsMatchLongNamesOnlyInNameOrder) {
  TempDir dir;
  for (const char* name : {"b.zor", "A.ZOR", "C.ZORX", "LONGNAME1.ZOR", "c.igc", ".hidden.zor", "LOG"})
    WriteFile(dir / name, "x");
  ASSERT_TRUE(::CreateDirectoryA((dir / "D.ZOR").c_str(), nullptr));
  WriteFile(dir / "H.ZOR", "x");
  ::SetFileAttributesA((dir / "H.ZOR").c_str(), FILE_ATTRIBUTE_HIDDEN);
  // "*.ZOR" would take C.ZORX by its short name C~1.ZOR in the system's matching.
  EXPECT_EQ(platform::FindFiles(dir.path() + "\\*.ZOR"), (std::vector<std::string>{"A.ZOR", "LONGNAME1.ZOR", "b.zor"}));
  EXPECT_EQ(platform::FindFiles(dir / "?.zor"), (std::vector<std::string>{"A.ZOR", "b.zor"}));
  EXPECT_EQ(platform::FindFiles(dir / "LOG.*"), std::vector<std::string>{"LOG"});
  EXPECT_TRUE(platform::FindFiles(dir / "NOTHERE\\*.ZOR").empty());
}

TEST(Win32Files, PathsAreNative) {
  EXPECT_EQ(platform::HostPath("C:/LOGS/A.ZOR"), "C:\\LOGS\\A.ZOR");
  EXPECT_EQ(platform::HostPath("\\LOGS\\"), "\\LOGS\\");
  EXPECT_EQ(platform::HostPath(""), "");
  const std::string cwd = platform::CurrentDirectory();
  ASSERT_GE(cwd.size(), 3u);
  EXPECT_EQ(cwd[1], ':') << cwd;
  EXPECT_EQ(cwd.find('/'), std::string::npos) << cwd;
}

TEST(Win32Process, StartsMakeVrnBesideTheProgramAndTakesItsExitCode) {
  const std::string found = platform::FindCompanion("MAKE-VRN");
  EXPECT_EQ(found, platform::ExecutableDirectory() + "\\MAKE-VRN.EXE");
  // No source file: MAKE-VRN ends with 2 (nothing matched).
  platform::ChildResult r = platform::RunCompanion("MAKE-VRN", " ", {"NOSUCH.ZOR", "-q"},
                                                   platform::ChildOutput::Relayed);
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.signal, 0);
  r = platform::RunCompanion("NO-SUCH-PROGRAM", " ", {});
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.error, ENOENT);
}

TEST(Win32Clock, SleepsAndCountsTicks) {
  const std::int64_t t0 = platform::MonotonicMs();
  const std::uint32_t ticks0 = platform::BiosTicks();
  platform::SleepMs(120);
  const std::int64_t waited = platform::MonotonicMs() - t0;
  EXPECT_GE(waited, 120);
  EXPECT_LT(waited, 1000);
  const std::uint32_t ticks = platform::BiosTicks() - ticks0;
  EXPECT_GE(ticks, 1u);
  EXPECT_LE(ticks, 19u);
}

// No serial wait outlasts its time: a wait that is never signalled, on a
// driver that ends it by no means (as Wine's CancelIoEx on a real tty),
// returns within its time and the bounds of its two ends, and says so.
TEST(Win32Serial, AWaitNeverSignalledEndsWithinItsTime) {
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  using platform::win32::WaitEnd;
  int masks = 0, cancels = 0;
  long long start = platform::MonotonicMs();
  WaitEnd end = platform::win32::BoundedWait(event, 300, 100, {[&] { ++masks; }, [&] { ++cancels; }});
  long long took = platform::MonotonicMs() - start;
  EXPECT_EQ(end, WaitEnd::Stuck);
  EXPECT_GE(took, 290);
  EXPECT_LT(took, 300 + 2 * 100 + 300);
  EXPECT_EQ(masks, 1);
  EXPECT_EQ(cancels, 1);
  // The mask change ends the wait (Windows, and Wine): no cancel then, and
  // no wait for the bound.
  masks = cancels = 0;
  start = platform::MonotonicMs();
  end = platform::win32::BoundedWait(event, 200, 5000, {[&] { ++masks; ::SetEvent(event); }, [&] { ++cancels; }});
  took = platform::MonotonicMs() - start;
  EXPECT_EQ(end, WaitEnd::Ended);
  EXPECT_LT(took, 200 + 1000);
  EXPECT_EQ(masks, 1);
  EXPECT_EQ(cancels, 0);
  // A byte that came in time: nothing is ended.
  masks = 0;
  start = platform::MonotonicMs();
  EXPECT_EQ(platform::win32::BoundedWait(event, 5000, 5000, {[&] { ++masks; }, [&] { ++cancels; }}), WaitEnd::Signalled);
  EXPECT_LT(platform::MonotonicMs() - start, 1000);
  EXPECT_EQ(masks, 0);
  ::CloseHandle(event);
}

}  // namespace
