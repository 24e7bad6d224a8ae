// recorder-sim: a stand-in Kestrane flight recorder.
//
//   recorder-sim [options]
//
// Opens a pseudo-terminal (posix_openpt), keeps the slave open itself so
// that PULL-VRN can run against it again and again, prints the one line
// "VRN_COM1=/dev/pts/N" on standard output and serves until SIGINT or
// SIGTERM; then it removes its --link and exits 0. With --link, SIGHUP
// pulls the adapter out (the pseudo-terminal closed, the link removed)
// and, sent again, plugs it in (a new pseudo-terminal, the link pointed at
// it); the fault pull:AREA:BLOCK[:MS] does the same at a block.
//
// Before each reply it reads the speed that the program under test has set
// on the slave (tcgetattr through the master) and sends at the line's real
// rate, 10 bit times per byte, on absolute deadlines; while the line's speed
// differs from the recorder's own, what the recorder sends arrives garbled
// and what it hears is noise. It never changes the slave's settings, and it
// ignores input while the slave is not in raw use (echo on), so its own
// replies echoed back by a line left in cooked mode are never taken as
// commands.
//
// Options (recorder-sim --help prints the same list):
//   --link PATH, --device DEV, --no-pace, --transcript FILE, --bulk-timeout MS
//   --seed N, --logs N, --fixes N, --interval S (0: per log), --igc FILE...,
//   --same-day, --extra-records N, --empty-log K
//   --serial N, --pilot TEXT, --aircraft TEXT, --flags N, --datum N,
//   --class N, --utc-offset Q, --intervals FAST,SLOW, --units N,
//   --firmware N, --hardware N, --voltage A,B, --version TEXT,
//   --navpoints N, --navpoint-length N, --site TEXT, --declare N
//   --fault silent | no-upload | bad-sum | echo:CMD | check:CMD | noreply:CMD:N |
//           bulk-corrupt:AREA:BLOCK:N | bulk-silence:AREA:BLOCK |
//           hangup:AREA:BLOCK | bulk-empty:AREA | bulk-short:AREA:N |
//           dir-claim:N | slow:MS | pull:AREA:BLOCK[:MS]
//
// Transcript (--transcript FILE), one line per event, line-buffered:
//   RX <ms> <baud> <command>   a command received (C-escaped), <baud> the
//                              line speed the bytes came at
//   TX <ms> <baud> <nbytes>    a reply or block begins on the line at <ms>,
//                              sent at the recorder's speed <baud>
//   SPEED <ms> <baud>          the recorder's own speed changed
//   NOTE <ms> <text>           faults applied, garbled bytes, anything else
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "recorder-sim/options.h"
#include "recorder-sim/recorder.h"
#include "simkit/server.h"

namespace {

// The recorder on the line. A reply cut short keeps the line busy for its
// whole time; input waits until a reply has left.
class RecorderServer : public simkit::Server {
 public:
  RecorderServer(const recsim::ProgramOptions& o, std::shared_ptr<const recsim::Memory> memory)
      : Server(Settings::Of(o, o.faults.slowMs, "the recorder"), simkit::LineNoise{'>', 0xBE}),
        recorder_(std::move(memory), o.faults, o.bulkTimeoutMs) {}

 private:
  std::uint32_t Speed() const override { return recorder_.Speed(); }
  std::size_t BytesToSpeedChange(const std::uint8_t* data, std::size_t n, std::uint32_t ms) const override {
    return simkit::TrialSpeedChange(recorder_, data, n, [ms](recsim::Recorder& r, std::uint8_t b, auto& events) {
      r.Receive(b, ms, events);
    });
  }
  void Receive(std::uint8_t byte, std::uint32_t ms, std::vector<simkit::Event>& events) override {
    recorder_.Receive(byte, ms, events);
  }
  void Garbled(std::size_t n, std::uint32_t ms, std::vector<simkit::Event>& events) override {
    recorder_.Garbled(n, ms, events);
  }
  void Idle(std::uint32_t ms, std::vector<simkit::Event>& events) override { recorder_.Idle(ms, events); }
  void PoweredOn(std::vector<simkit::Event>& events) override { recorder_.PowerOn(events); }

  recsim::Recorder recorder_;
};

}  // namespace

int main(int argc, char** argv) {
  recsim::ProgramOptions options;
  std::string error;
  const int code = simkit::ReadCommandLine("recorder-sim", argc, argv, options, recsim::ParseOptions,
                                           recsim::UsageText(), error);
  if (code >= 0) return code;
  std::shared_ptr<recsim::Memory> memory;
  if (!recsim::BuildMemory(options, memory, error)) {
    std::fprintf(stderr, "recorder-sim: %s\n", error.c_str());
    return 2;
  }
  if (!simkit::CatchSignals(false)) return 1;
  RecorderServer server(options, memory);
  return simkit::Serve("recorder-sim", server);
}
