#include "pullvrn2/program.h"

#include <cerrno>
#include <cstdio>
#include <deque>

#include "platform/clock.h"
#include "platform/console.h"
#include "pullvrn2/link.h"
#include "pullvrn2/naming.h"
#include "pullvrn2/outputfile.h"
#include "pullvrn2/screen.h"
#include "pullvrn2/screentext.h"
#include "seriallib/serial.h"

namespace pullvrn2 {
namespace {

constexpr int kPassesPerPoll = 10;  // about every 0.55 s
constexpr const char* kDebugName = "Debug";

bool Interrupted() { return platform::BreakRequested(); }

// The next key from the keyboard: 0 when none, 0x100 + scan code for an
// extended key.
int ReadKey() {
  if (!platform::KeyWait(0)) return 0;
  int key = platform::GetCh();
  if (key == 0) {
    const int scan = platform::GetCh();
    key = scan < 0 ? 0 : 0x100 + scan;
  }
  return key < 0 ? 0 : key;
}

// The keys pressed while a transfer runs. Escape stops the transfer; the
// others wait in turn until it has ended, as if typed then.
class TransferKeys {
 public:
  // Asked between blocks: true for a break (Ctrl-C, SIGTERM) or Escape.
  bool InterruptedOrEscape() {
    if (platform::BreakRequested()) return true;
    for (int key = ReadKey(); key != 0; key = ReadKey()) {
      if (key == kKeyEscape) return true;
      if (pending_.size() < kMaxPending) pending_.push_back(key);
    }
    return false;
  }
  // A key kept from a transfer, else the keyboard's next one.
  int Next() {
    if (pending_.empty()) return ReadKey();
    const int key = pending_.front();
    pending_.pop_front();
    return key;
  }

 private:
  static constexpr std::size_t kMaxPending = 16;  // a BIOS keyboard buffer's worth
  std::deque<int> pending_;
};

// The serial library's ports and their devices: the run's port is COMn's
// device, whatever its number.
seriallib::PortPathFunction PortPaths(const Settings& settings) {
  return [com = settings.comNumber, index = settings.portIndex](int port) {
    if (port == index) return platform::ComDevicePath(com);
    return port >= 0 && port < 4 ? platform::ComDevicePath(port + 1) : std::string();
  };
}

// A port that falls back to its fixed port is said before it is opened.
void SayFixedPort(const Settings& settings) {
  const platform::ComDevice device = platform::ResolveComPort(settings.comNumber);
  if (device.source != platform::ComSource::Fixed) return;
  std::fputs((platform::FixedPortText(settings.comNumber, device) + "\n").c_str(), stderr);
  std::fflush(stderr);
}

// A port that would not open: the library's error number and text, each
// on a line of its own, then the device and the reason with what to do.
void ReportOpenFailure(const Settings& settings, seriallib::SerialLibrary& library, Result error) {
  std::printf("ERROR %d:\n", error);
  std::fflush(stdout);
  seriallib::SerialPrintError(error);
  if (error != seriallib::kSerialBadUart) return;
  const seriallib::SerialOpenFailure f = seriallib::SerialOpenFailureOf(library, settings.portIndex);
  if (f.error == 0) return;
  const bool denied = f.error == EACCES || f.error == EPERM;
  const platform::PortFailure failure{settings.comNumber, f.path, f.error,
                                      denied ? platform::DeviceGroup(f.path) : std::string()};
  std::fputs((platform::PortFailureText(failure) + "\n").c_str(), stderr);
  std::fflush(stderr);
}

void MainLoop(const Settings& settings, Link& link) {
  TransferKeys keys;
  Screen screen(settings, link, [&keys] { return keys.InterruptedOrEscape(); });
  // The rows Main wrote, for a redraw; then the window is looked at.
  screen.reporter().Remember(kRowVersion, VersionLine());
  screen.reporter().Remember(kRowPort, PortLine(settings));
  screen.reporter().FitWindow();
  int passes = 0;
  for (;;) {
    platform::WaitTickOrKey();
    screen.reporter().FitWindow();
    const int key = keys.Next();
    if (key != 0) screen.HandleKey(key);
    if (++passes >= kPassesPerPoll) {
      passes = 0;
      screen.PollConnection();
    }
    // A break taken during a transfer ends the loop as its Escape would.
    if (key == kKeyEscape || platform::BreakRequested()) break;
  }
}

}  // namespace

int RunQuiet(const Settings& settings, Link& link, bool (*interrupted)()) {
  Identity identity;
  Directory directory;
  link.PingAtEitherSpeed();
  if (link.Identify(identity) <= 0) return kExitFailure;
  // As on the screen, logs are fetched from a 740 only.
  if (identity.valid != 1) return kExitFailure;
  if (link.ReadDirectory(directory) <= 0) return kExitFailure;
  QuietReporter reporter;
  // The output folder is read at most once for the lookups of the files'
  // final names, however many logs there are.
  platform::FolderCache folders;
  TransferContext context{settings, identity, directory, link, reporter, interrupted, false, false, &folders};
  bool failed = false;
  for (int e = 0; e < directory.count; ++e) {
    if (interrupted && interrupted()) return kExitFailure;
    if (settings.over || !OutputFileExists(settings.path, MakeShortName(directory, identity, e))) {
      // A file that cannot be created fails this log only, like a failed
      // transfer: the run goes on with the next one.
      if (TransferEntry(context, e) == 0) failed = true;
      // The device gone, or an instrument that stopped answering and does
      // not answer a ping either: the logs still to come would fail too.
      if (link.Gone()) return kExitFailure;
      if (context.highSpeedRefused) return kExitFailure;
      if (context.noAnswer && link.Ping() < 0) return kExitFailure;
    }
  }
  if (interrupted && interrupted()) return kExitFailure;
  return failed || reporter.failed() ? kExitFailure : kExitOk;
}

int Main(const std::vector<std::string>& args) {
  const CommandLine cl = ParseCommandLine(args);
  if (cl.action == CommandLine::Action::Error) {
    std::fputs((cl.error + cl.word).c_str(), stderr);
    return kExitFailure;
  }
  if (cl.action == CommandLine::Action::Help || cl.action == CommandLine::Action::LongHelp) {
    const bool longHelp = cl.action == CommandLine::Action::LongHelp;
    platform::ClearScreen();
    std::fputs((VersionLine() + (longHelp ? LongHelpText() : HelpText())).c_str(), stdout);
    std::fflush(stdout);
    return longHelp ? kExitOk : kExitInfo;
  }
  if (cl.action == CommandLine::Action::Version) {
    std::fputs(VersionLine().c_str(), stdout);
    std::fflush(stdout);
    return kExitOk;
  }
  const Settings& settings = cl.settings;
  platform::KeyboardBegin();

  // Block dumps; a debug file that cannot be created is not reported.
  OutputFile debug;
  if (settings.debug) debug.Create(kDebugName);

  seriallib::SerialLibrary library({}, PortPaths(settings));
  Link link(library, settings.portIndex);
  if (debug.IsOpen()) link.SetDebugFile(&debug);
  link.SetInterruptCheck(Interrupted);
  const auto finish = [&](int code) {
    link.Close();
    if (debug.IsOpen()) debug.Commit();
    return code;
  };

  SayFixedPort(settings);
  const Result opened = link.Open();
  if (opened < 0) {
    ReportOpenFailure(settings, library, opened);
    const int code = finish(kExitFailure);
    platform::ShowCursor();
    std::fflush(stdout);
    return code;
  }
  if (!settings.quiet) platform::ClearScreen();
  if (settings.quiet) return finish(RunQuiet(settings, link, Interrupted));

  ScreenReporter screen(false);
  screen.Write(kRowVersion, VersionLine());
  if (settings.ver) {
    std::fputs(VersionExitText().c_str(), stdout);
    std::fflush(stdout);
    return finish(kExitInfo);
  }
  screen.Write(kRowPort, PortLine(settings));
  platform::HideCursor();
  MainLoop(settings, link);
  // Escape ends a run that did its work; a break signal (Ctrl-C, SIGTERM)
  // cuts it short, whatever it was doing.
  const int code = finish(platform::BreakRequested() ? kExitFailure : kExitOk);
  platform::ShowCursor();
  std::fflush(stdout);
  platform::KeyboardEnd();
  return code;
}

}  // namespace pullvrn2
