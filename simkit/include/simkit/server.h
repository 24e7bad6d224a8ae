// The serving side both stand-ins share (library vrn_simkit): the signals
// they serve under and Server, the loop that puts a stand-in's dialogue on
// its Line. Server reads what comes in at the line's speed (garbled when it
// is not the stand-in's own), hands the bytes to the stand-in, acts on the
// events it answers with (Event, event.h: transcript lines, speed changes,
// replies, the hang-up), sends each reply paced at the real rate, and keeps
// input that arrives while a reply is on its way for later. A stand-in
// derives from it and gives it its dialogue's speed and input. Last, the
// start and the rest of a stand-in's main.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "simkit/event.h"
#include "simkit/line.h"
#include "simkit/words.h"

namespace simkit {

// Set by SIGINT and SIGTERM once CatchSignals() has run.
extern volatile sig_atomic_t g_stop;
// SIGUSR1 and SIGUSR2 received and not yet handled (caught only when
// CatchSignals() was asked to).
extern volatile sig_atomic_t g_user1, g_user2;
// SIGHUP received and not yet handled: with --link, it pulls the adapter
// out or plugs it in again.
extern volatile sig_atomic_t g_hangup;

// Catches SIGINT, SIGTERM and SIGHUP (and SIGUSR1 and SIGUSR2 when
// userSignals), each of which also wakes the serve loop through a
// self-pipe; ignores SIGPIPE. SIGHUP acts only on a stand-in with --link
// (see Server): elsewhere it is ignored as before. False when the pipe
// cannot be made.
bool CatchSignals(bool userSignals);

class Server {
 public:
  struct Settings {
    std::string device, link, transcript;
    bool pace = true;
    int slowMs = 0;                // an extra delay per byte sent, in ms
    const char* who = "";          // the stand-in in notes: "the recorder"
    std::size_t listFrom = 0;      // replies shorter than this get no TX line
    int abortByte = -1;            // heard at the stand-in's speed, ends a reply (-1: none)
    bool cutReplyFreesLine = false;  // else the line counts busy for the whole reply

    // The line's part of the options both stand-ins have.
    static Settings Of(const CommonOptions& options, int slowMs, const char* who);
  };

  Server(Settings settings, LineNoise noise);
  virtual ~Server() = default;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Opens the transcript and the line.
  bool Open(std::string& error);
  const std::string& Path() const { return path_; }
  void Shutdown() { line_.Close(); }
  // Serves until a signal or a hang-up.
  void Run();

 protected:
  // The stand-in's own speed.
  virtual std::uint32_t Speed() const = 0;
  // How many of these bytes a copy of the dialogue takes until its speed
  // changes (with the last byte taken); 0 when it stays.
  virtual std::size_t BytesToSpeedChange(const std::uint8_t* data, std::size_t n, std::uint32_t ms) const = 0;
  // A byte heard at the stand-in's speed; n bytes heard as noise.
  virtual void Receive(std::uint8_t byte, std::uint32_t ms, std::vector<Event>& events) = 0;
  virtual void Garbled(std::size_t n, std::uint32_t ms, std::vector<Event>& events) = 0;
  // Time passes without input, or after a read.
  virtual void Idle(std::uint32_t ms, std::vector<Event>& events) {
    (void)ms;
    (void)events;
  }
  // The stand-in's own signals, looked at before each wait for input.
  virtual void OwnSignals() {}
  // Looked at between the bytes of a reply: true (after a note) when the
  // rest of the reply is dropped.
  virtual bool ReplyCut() { return false; }
  // The adapter was plugged in again: the dialogue starts afresh.
  virtual void PoweredOn(std::vector<Event>& events) { (void)events; }

  // Acts on the events (and clears them); lineSpeed is the speed their
  // bytes came at, whenNs when they came (0: now).
  void Handle(std::vector<Event>& events, std::uint32_t lineSpeed, std::int64_t whenNs = 0);
  void Note(const std::string& text);
  std::uint32_t LastSpeed() const { return lastSpeed_; }

 private:
  std::uint32_t Ms(std::int64_t ns) const { return static_cast<std::uint32_t>((ns - start_) / 1000000LL); }
  void Line(const char* kind, std::int64_t ns, const std::string& rest) { transcript_.Write(kind, Ms(ns), rest); }
  void Process(const std::uint8_t* data, std::size_t n, std::int64_t readNs, std::uint32_t nowSpeed);
  bool Listen(std::uint32_t speed);
  void Transmit(const std::vector<std::uint8_t>& bytes);
  bool WaitUntil(std::int64_t ns, std::uint32_t speed);
  // Pulling the adapter out (the pty closed, the link removed) and plugging
  // it in again (a new pty, the link pointed at it).
  void Pull(int replugMs);
  void PlugIn();
  // While pulled out: waits for the signal or the time to plug in again.
  void WhilePulled();

  const Settings settings_;
  simkit::Line line_;
  std::int64_t start_;
  Transcript transcript_;
  std::string path_;
  bool hungUp_ = false;
  bool pulled_ = false;
  std::int64_t replugAt_ = 0;  // monotonic ns; 0: on a signal only
  std::uint32_t lastSpeed_ = 0;
  std::int64_t rxArrival_ = 0, lineFree_ = 0;
  LineNoise noise_;
  std::deque<std::uint8_t> pending_;
  std::uint32_t pendingSpeed_ = 0;
};

// How many of the n bytes a copy of the dialogue takes until its speed
// changes, 0 when it stays; feed(copy, byte, events) gives it one byte.
template <class Dialogue, class Feed>
std::size_t TrialSpeedChange(Dialogue trial, const std::uint8_t* data, std::size_t n, Feed feed) {
  const std::uint32_t before = trial.Speed();
  std::vector<Event> scratch;
  for (std::size_t i = 0; i < n; ++i) {
    feed(trial, data[i], scratch);
    scratch.clear();
    if (trial.Speed() != before) return i + 1;
  }
  return 0;
}

// The start of a stand-in's main: parses the arguments with parse. -1 to
// go on; else the exit code: 2 after a bad argument (the reason after
// "<program>: " and a hint on standard error), 0 after --help (the usage
// text on standard output).
template <class Options>
int ReadCommandLine(const char* program, int argc, char** argv, Options& options,
                    bool (*parse)(const std::vector<std::string>&, Options&, std::string&), const char* usage,
                    std::string& error) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!parse(args, options, error)) {
    std::fprintf(stderr, "%s: %s\n(%s --help lists the options)\n", program, error.c_str(), program);
    return 2;
  }
  if (options.help) {
    std::fputs(usage, stdout);
    return 0;
  }
  return -1;
}

// A stand-in's life after its command line: opens the line (on failure the
// reason after "<program>: " on standard error, exit code 1), prints
// "VRN_COM1=<path>", serves and closes the line again (exit code 0).
int Serve(const char* program, Server& server);

}  // namespace simkit
