// vario-sim: a stand-in Kestrane 740 variometer.
//
//   vario-sim [options]
//
// Opens a pseudo-terminal (posix_openpt), keeps the slave open itself so
// that PULLVRN2 can run against it again and again, prints the one line
// "VRN_COM1=/dev/pts/N" on standard output and serves until SIGINT or
// SIGTERM; then it removes its --link and exits 0. SIGUSR1 pulls the
// instrument out (it hears and sends nothing, the pseudo-terminal stays) and,
// sent again, plugs it in (4800 bit/s, command mode, the list cut to
// --replug-logs); SIGUSR2 drops the last log of the list. With --link,
// SIGHUP pulls the adapter out (the pseudo-terminal closed, the link
// removed) and, sent again, plugs it in (a new pseudo-terminal, the link
// pointed at it); the fault pull:BLOCK[:MS] does the same at a block.
//
// Before each reply it reads the speed that the program under test has set
// on the slave (tcgetattr through the master) and sends at the line's real
// rate, 10 bit times per byte, on absolute deadlines; while the line's speed
// differs from the instrument's own, what it sends arrives garbled and what
// it hears is noise. An abort byte (0x1B) that arrives while a reply is on
// its way ends that reply. It never changes the slave's settings, and it
// ignores input while the slave is not in raw use (echo on), so its own
// replies echoed back by a line left in cooked mode are never taken as
// commands.
//
// Options and faults: vario-sim --help (UsageText in src/options.cpp).
//
// Transcript (--transcript FILE), one line per event, line-buffered:
//   RX <ms> <baud> <command>   a command received (C-escaped), <baud> the
//                              line speed the bytes came at
//   TX <ms> <baud> <nbytes>    a reply begins on the line at <ms>, sent at
//                              the instrument's speed <baud>
//   SPEED <ms> <baud>          the instrument's own speed changed
//   NOTE <ms> <text>           faults applied, garbled bytes, anything else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "simkit/server.h"
#include "vario-sim/options.h"
#include "vario-sim/vario.h"

namespace {

// Writes a file whole under a temporary name, synced, then renamed.
bool WriteWhole(const std::string& path, const std::string& bytes) {
  const std::string temp = path + ".tmp";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    ok = w > 0;
    if (ok) done += static_cast<std::size_t>(w);
  }
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

simkit::Server::Settings LineSettings(const variosim::ProgramOptions& o) {
  simkit::Server::Settings s = simkit::Server::Settings::Of(o, o.faults.slowMs, "the instrument");
  s.listFrom = 2;  // the echoes and the line test byte get no TX line
  s.abortByte = variosim::kAbort;
  s.cutReplyFreesLine = true;
  return s;
}

// The instrument on the line, pulled out and plugged in by SIGUSR1, its
// list shortened by SIGUSR2.
class VarioServer : public simkit::Server {
 public:
  VarioServer(const variosim::ProgramOptions& o, std::shared_ptr<const variosim::Holdings> holdings)
      : Server(LineSettings(o), simkit::LineNoise{variosim::kLineTest, 0xD5}),
        options_(o),
        vario_(std::move(holdings), o.faults) {}

 private:
  std::uint32_t Speed() const override { return vario_.Speed(); }
  std::size_t BytesToSpeedChange(const std::uint8_t* data, std::size_t n, std::uint32_t) const override {
    return simkit::TrialSpeedChange(vario_, data, n,
                                    [](variosim::Vario& v, std::uint8_t b, auto& events) { v.Receive(b, events); });
  }
  void Receive(std::uint8_t byte, std::uint32_t, std::vector<simkit::Event>& events) override {
    vario_.Receive(byte, events);
  }
  void Garbled(std::size_t n, std::uint32_t, std::vector<simkit::Event>& events) override {
    vario_.Garbled(n, events);
  }

  // Pulling out, plugging in and the shorter list, as the signals asked.
  void OwnSignals() override {
    std::vector<simkit::Event> events;
    while (simkit::g_user1 > 0) {
      simkit::g_user1 = simkit::g_user1 - 1;
      const bool unplug = !vario_.Unplugged();
      if (!unplug && options_.replugLogs >= 0) vario_.CutList(static_cast<std::size_t>(options_.replugLogs), events);
      vario_.SetUnplugged(unplug, events);
    }
    while (simkit::g_user2 > 0) {
      simkit::g_user2 = simkit::g_user2 - 1;
      if (vario_.ListSize() > 0) vario_.CutList(vario_.ListSize() - 1, events);
    }
    Handle(events, LastSpeed());
  }

  void PoweredOn(std::vector<simkit::Event>& events) override { vario_.PowerOn(events); }

  bool ReplyCut() override {
    if (simkit::g_user1 == 0 && simkit::g_user2 == 0) return false;
    OwnSignals();
    if (!vario_.Unplugged()) return false;
    Note("unplugged: rest of the reply dropped");
    return true;
  }

  const variosim::ProgramOptions& options_;
  variosim::Vario vario_;
};

}  // namespace

int main(int argc, char** argv) {
  variosim::ProgramOptions options;
  std::string error;
  const int code = simkit::ReadCommandLine("vario-sim", argc, argv, options, variosim::ParseOptions,
                                           variosim::UsageText(), error);
  if (code >= 0) return code;
  std::shared_ptr<variosim::Holdings> holdings;
  if (!variosim::BuildHoldings(options, holdings, error)) {
    std::fprintf(stderr, "vario-sim: %s\n", error.c_str());
    return 2;
  }
  if (!options.exportDir.empty()) {
    for (std::size_t i = 0; i < holdings->logs.size(); ++i) {
      char name[40];
      std::snprintf(name, sizeof name, "/log%02zu.igc", i + 1);
      const variosim::VarioLog& log = holdings->logs[i];
      if (!WriteWhole(options.exportDir + name, log.text + log.signature)) {
        std::fprintf(stderr, "vario-sim: cannot write %s%s\n", options.exportDir.c_str(), name);
        return 1;
      }
    }
  }
  if (!simkit::CatchSignals(true)) return 1;
  VarioServer server(options, holdings);
  return simkit::Serve("vario-sim", server);
}
