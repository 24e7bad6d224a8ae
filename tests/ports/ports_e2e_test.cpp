// Finding the instrument on whatever port it is, and saying why not: both
// download programs run as a pilot (or a club's script) runs them, against
// the stand-ins' pseudo-terminals. The adapter folder and the fixed ports
// always point into the test's own folder: no test opens a fixed device of
// the machine.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "run.h"
#include "simrun.h"
#include "variorun.h"

namespace {

using namespace testsupport;

constexpr const char* kUnset = "\x01";

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// A folder of the test's own that another user may enter (the programs are
// also run as "nobody").
struct Folder {
  TempDir dir;
  Folder() { ::chmod(dir.path().c_str(), 0755); }
  std::string operator/(const std::string& name) const { return dir / name; }
  const std::string& path() const { return dir.path(); }
};

// Options with no VRN_COMn but the ones given, and an empty adapter folder
// and fixed ports in the folder, unless the test names others.
RunOptions PortOptions(const Folder& cwd) {
  RunOptions o;
  o.cwd = cwd.path();
  for (int n = 1; n <= 12; ++n) o.env["VRN_COM" + std::to_string(n)] = kUnset;
  ::mkdir((cwd / "by-id").c_str(), 0755);
  o.env["VRN_SERIAL_BY_ID"] = cwd / "by-id";
  o.env["VRN_SERIAL_FIXED"] = cwd / "ttyS";
  o.timeoutMs = 60000;
  return o;
}

// PULL-VRN as a pilot runs it (messages on its screen); PULLVRN2 as a
// club's script runs it, unattended.
std::vector<std::string> Command(const std::string& program, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv{Program(program), "-n"};
  if (program == "PULLVRN2") argv = {Program(program), "-q"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

// A port that would not open: named once, with its device, the reason and
// what to do, on the error stream in whole lines; exit code 16. PULLVRN2
// keeps the library's error number and text, each on a line of its own,
// before it; PULL-VRN names the device in its no-connection line.
void CheckRefused(const std::string& program, const RunResult& r, const std::string& path,
                  const std::string& reason) {
  SCOPED_TRACE(program + "\n--- out:\n" + r.out + "\n--- err:\n" + r.err);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 16);
  const std::string line = "Cannot open COM1 (" + path + "): " + reason;
  EXPECT_EQ(Count(r.err, "Cannot open COM1"), 1);
  const std::size_t at = r.err.find(line);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(r.err.find('\n', at), r.err.size() - 1) << "the line ends, and nothing follows it";
  if (program == "PULLVRN2") {
    EXPECT_EQ(r.out, "ERROR -14:\n");
    EXPECT_LT(r.err.find("Bad or missing UART.\r\n"), at);
  } else {
    EXPECT_NE(r.out.find("No connection via COM1 (" + path + ")"), std::string::npos);
    EXPECT_EQ(r.out.find("Cannot open"), std::string::npos);
  }
}

class PortTrouble : public ::testing::TestWithParam<std::string> {};

TEST_P(PortTrouble, MissingDevice) {
  Folder cwd;
  RunOptions o = PortOptions(cwd);
  o.env["VRN_COM1"] = cwd / "ttyUSB0";
  RunResult r = testsupport::Run(Command(GetParam()), o);
  CheckRefused(GetParam(), r, cwd / "ttyUSB0",
               "No such file or directory - no such device: plug the adapter in (see dmesg and ls "
               "/dev/serial/by-id), or set VRN_COM1 to the device");
}

TEST_P(PortTrouble, DeviceTheUserMayNotOpen) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the program as another user";
  if (::getgrnam("nogroup") == nullptr) GTEST_SKIP() << "no group nogroup";
  // The device as a USB adapter's is: its group's to use, and the user
  // not in that group.
  const group* g = ::getgrnam("uucp");
  if (g == nullptr) GTEST_SKIP() << "no group uucp";
  const std::string groupName = g->gr_name;
  Folder cwd;
  StandIn sim(GetParam() == "PULLVRN2" ? "vario-sim" : "recorder-sim", {"--no-pace"}, 60000);
  ASSERT_TRUE(sim.ok());
  ASSERT_EQ(::chown(sim.device().c_str(), static_cast<uid_t>(-1), g->gr_gid), 0);
  ASSERT_EQ(::chmod(sim.device().c_str(), 0660), 0);
  RunOptions o = PortOptions(cwd);
  o.env["VRN_COM1"] = sim.device();
  std::vector<std::string> argv{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
  for (const std::string& a : Command(GetParam())) argv.push_back(a);
  argv[0] = "/usr/bin/setpriv";
  RunResult r = testsupport::Run(argv, o);
  CheckRefused(GetParam(), r, sim.device(),
               "Permission denied - the user must be in the device's group " + groupName + " (sudo adduser $USER " +
                   groupName + "), then log in again");
}

TEST_P(PortTrouble, DeviceHeldByAnotherProgram) {
  Folder cwd;
  StandIn sim(GetParam() == "PULLVRN2" ? "vario-sim" : "recorder-sim", {"--no-pace"}, 60000);
  ASSERT_TRUE(sim.ok());
  // Another program of the suite holds the port: its lock.
  const int holder = ::open(sim.device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  RunOptions o = PortOptions(cwd);
  o.env["VRN_COM1"] = sim.device();
  RunResult r = testsupport::Run(Command(GetParam()), o);
  ::close(holder);
  CheckRefused(GetParam(), r, sim.device(),
               "Device or resource busy - in use by another program: end that program and try again");
  EXPECT_EQ(CountLines(sim.Transcript(), "RX"), 0) << "nothing reached the instrument";
}

TEST_P(PortTrouble, NoAdapterAndNoVrnCom) {
  Folder cwd;
  RunOptions o = PortOptions(cwd);
  RunResult r = testsupport::Run(Command(GetParam()), o);
  CheckRefused(GetParam(), r, cwd / "ttyS0",
               "No such file or directory - no such device: plug the adapter in (see dmesg and ls "
               "/dev/serial/by-id), or set VRN_COM1 to the device");
  const std::size_t fallback = r.err.find("COM1: no USB serial adapter found; trying the fixed port " + cwd / "ttyS0");
  EXPECT_NE(fallback, std::string::npos) << r.err;
  EXPECT_LT(fallback, r.err.find("Cannot open COM1")) << "said before the fixed port is tried";
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, PortTrouble, ::testing::Values("PULL-VRN", "PULLVRN2"),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                           return p.param == "PULLVRN2" ? std::string("Pullvrn2") : std::string("PullVrn");
                         });

// A whole .ZOR, as VRFY-VRN judges it.
void CheckWholeZor(const std::string& path) {
  RunResult v = testsupport::Run({Program("VRFY-VRN"), path});
  EXPECT_NE(v.out.find("Data integrity check: pass"), std::string::npos) << v.out;
  EXPECT_NE(v.out.find("Security check: pass"), std::string::npos) << v.out;
}

std::vector<std::string> FilesEndingIn(const std::string& dir, const std::string& extension) {
  std::vector<std::string> out;
  for (const std::string& n : ListDir(dir))
    if (n.size() > extension.size() && n.substr(n.size() - extension.size()) == extension) out.push_back(n);
  return out;
}
std::vector<std::string> ZorFiles(const std::string& dir) { return FilesEndingIn(dir, ".ZOR"); }
std::vector<std::string> IgcFiles(const std::string& dir) { return FilesEndingIn(dir, ".IGC"); }

TEST(Ports, PullVrnDownloadsFromCom5) {
  Folder cwd;
  RecorderSim sim({"--logs", "1", "--no-pace", "--fixes", "300"});
  ASSERT_TRUE(sim.ok());
  RunOptions o = PortOptions(cwd);
  o.env["VRN_COM5"] = sim.device();
  RunResult r = testsupport::Run(Command("PULL-VRN", {"-p5"}), o);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Connected via COM5"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> zors = ZorFiles(cwd.path());
  ASSERT_EQ(zors.size(), 1u);
  CheckWholeZor(cwd / zors[0]);
  // -pCOM5 is the same port.
  Folder again;
  RunOptions o2 = PortOptions(again);
  o2.env["VRN_COM5"] = sim.device();
  r = testsupport::Run(Command("PULL-VRN", {"-pCOM5"}), o2);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(again / zors[0]), ReadFile(cwd / zors[0]));
}

TEST(Ports, Pullvrn2DownloadsFromCom5) {
  Folder cwd;
  TempDir exp;
  VarioSim sim({"--no-pace", "--logs", "2", "--serial", "ABC", "--export", exp.path()});
  ASSERT_TRUE(sim.ok());
  RunOptions o = PortOptions(cwd);
  o.env["VRN_COM5"] = sim.device();
  RunResult r = testsupport::Run(Command("PULLVRN2", {"-p5"}), o);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out + r.err, "");
  const std::vector<std::string> igc = IgcFiles(cwd.path());
  ASSERT_EQ(igc.size(), 2u) << ::testing::PrintToString(ListDir(cwd.path()));
  EXPECT_EQ(ReadFile(cwd / igc[0]), ReadFile(exp / "log01.igc"));
  EXPECT_EQ(ReadFile(cwd / igc[1]), ReadFile(exp / "log02.igc"));
}

// One USB adapter plugged in and nothing set: it is COM1.
TEST(Ports, TheOnlyAdapterIsCom1) {
  Folder cwd;
  TempDir exp;
  VarioSim sim({"--no-pace", "--logs", "1", "--serial", "ABC", "--export", exp.path()});
  ASSERT_TRUE(sim.ok());
  RunOptions o = PortOptions(cwd);
  ASSERT_EQ(::symlink(sim.device().c_str(), (cwd / "by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0").c_str()), 0);
  RunResult r = testsupport::Run(Command("PULLVRN2"), o);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out + r.err, "");
  const std::vector<std::string> igc = IgcFiles(cwd.path());
  ASSERT_EQ(igc.size(), 1u);
  EXPECT_EQ(ReadFile(cwd / igc[0]), ReadFile(exp / "log01.igc"));
}

// -pANY: COM1 to COM4, then every other port that is there (the USB
// adapters, the VRN_COMn devices), up to the first that answers.
TEST(Ports, ScanFindsTheRecorderAboveCom4) {
  Folder cwd;
  RecorderSim sim({"--logs", "1", "--no-pace", "--fixes", "300"});
  ASSERT_TRUE(sim.ok());
  RunOptions o = PortOptions(cwd);
  // Five adapters whose devices have gone, and the recorder on COM12.
  for (int i = 1; i <= 5; ++i) {
    const std::string name = "usb-adapter-" + std::to_string(i);
    ASSERT_EQ(::symlink((cwd / ("gone" + std::to_string(i))).c_str(), (cwd / ("by-id/" + name)).c_str()), 0);
  }
  o.env["VRN_COM12"] = sim.device();
  RunResult r = testsupport::Run(Command("PULL-VRN", {"-pANY"}), o);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Connected via COM12"), std::string::npos) << r.out;
  for (int n = 1; n <= 5; ++n)
    EXPECT_EQ(Count(r.err, "Cannot open COM" + std::to_string(n) + " ("), 1) << n << "\n" << r.err;
  const std::vector<std::string> zors = ZorFiles(cwd.path());
  ASSERT_EQ(zors.size(), 1u);
  CheckWholeZor(cwd / zors[0]);
}

TEST(Ports, ScanNamesThePortsTriedWhenNoneAnswers) {
  Folder cwd;
  RecorderSim silent({"--fault", "silent"});
  ASSERT_TRUE(silent.ok());
  RunOptions o = PortOptions(cwd);
  o.env["VRN_COM6"] = silent.device();
  RunResult r = testsupport::Run(Command("PULL-VRN", {"-pANY"}), o);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 16);
  EXPECT_NE(r.out.find("No connection via any COM port (tried COM1, COM2, COM3, COM4, COM6)"), std::string::npos)
      << r.out;
  EXPECT_EQ(Count(r.err, "no USB serial adapter found"), 1) << r.err;
  EXPECT_TRUE(ZorFiles(cwd.path()).empty());
}

// Two unattended runs on one port (a club's cron job started twice, as
// root): the second is refused as in use and touches nothing; the first
// downloads its log whole.
TEST(Ports, SecondUnattendedRunOnAPortInUseIsRefused) {
  Folder first, second;
  TempDir exp;
  VarioSim sim({"--logs", "1", "--serial", "ABC", "--fixes", "600", "--export", exp.path()});  // paced: seconds
  ASSERT_TRUE(sim.ok());
  RunOptions o1 = PortOptions(first);
  o1.env["VRN_COM1"] = sim.device();
  RunResult r1;
  std::thread firstRun([&] { r1 = testsupport::Run(Command("PULLVRN2"), o1); });
  // Wait until the first run is fetching the log.
  for (int i = 0; i < 200 && CountLines(sim.Transcript(), "RX") < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  RunOptions o2 = PortOptions(second);
  o2.env["VRN_COM1"] = sim.device();
  RunResult r2 = testsupport::Run(Command("PULLVRN2"), o2);
  firstRun.join();
  CheckRefused("PULLVRN2", r2, sim.device(),
               "Device or resource busy - in use by another program: end that program and try again");
  EXPECT_EQ(ListDir(second.path()), std::vector<std::string>{"by-id"});
  EXPECT_EQ(r1.exitCode, 0) << r1.out << r1.err;
  const std::vector<std::string> igc = IgcFiles(first.path());
  ASSERT_EQ(igc.size(), 1u);
  EXPECT_EQ(ReadFile(first / igc[0]), ReadFile(exp / "log01.igc"));
}

}  // namespace
