// The command line of vario-sim and the holdings (see options.h).
#include "vario-sim/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "simkit/bytes.h"
#include "simkit/flightgen.h"
#include "simkit/igc.h"
#include "simkit/words.h"

namespace variosim {

namespace {

using simkit::ParseInt;

// Turns the command line into ProgramOptions and those into the Holdings that the instrument
// serves. ParseOptions checks each value by itself and files labels, signatures and times under
// their log number, without knowing how many logs there will be. BuildHoldings runs after it,
// makes the logs from IGC files or from the flight generator and lays those overrides on top. Both
// return false with a message in error when something fails. The limits in this text are written
// by hand, so a range changed in the parser must be changed here too.
const char kUsage[] =
    "Usage: vario-sim [options]\n"
    "A stand-in Kestrane 740 variometer on a pseudo-terminal. Prints\n"
    "VRN_COM1=/dev/pts/N on standard output, then serves until SIGINT or SIGTERM.\n"
    "SIGUSR1 pulls it out (silent, the pty stays) and plugs it in again;\n"
    "SIGUSR2 drops the last log of its list. With --link, SIGHUP pulls the adapter\n"
    "out (pty closed, link removed) and, sent again, plugs it in (a new pty, the\n"
    "link pointed at it).\n"
    "\n"
    "The line:\n"
    "  --link PATH            also make a symbolic link PATH -> the slave (removed at exit)\n"
    "  --device DEV           serve a real serial device instead of a pty (null-modem cable)\n"
    "  --no-pace              send at once instead of at the line's real rate\n"
    "                         (the speed check and garbling stay)\n"
    "  --transcript FILE      write the transcript (RX, TX, SPEED and NOTE lines)\n"
    "\n"
    "What it holds:\n"
    "  --igc FILE             a log made from an IGC file (repeatable, up to 64, listed in\n"
    "                         the order given; its G records are left out, the stand-in\n"
    "                         signs the text itself). Replaces the generated logs.\n"
    "  --logs N               number of generated logs (default 3, 0..64)\n"
    "  --seed N               flight generator seed (default 1)\n"
    "  --fixes N              fixes per generated log (default: a flight of 1 to 2 hours)\n"
    "  --interval S           seconds between generated fixes, 1..4 (default 4)\n"
    "  --same-day             generated logs all start on the same UTC day\n"
    "  --pilot TEXT           pilot of the generated logs (default Jan Novak)\n"
    "  --serial TEXT          serial, up to 3 bytes (default K74); \\xNN, \\r, \\n, \\\\ escapes\n"
    "  --version TEXT         version, up to 6 bytes (default 2.04); escapes as above\n"
    "  --label K:TEXT         the label of log K (1-based), up to 24 bytes; escapes as above\n"
    "  --time K:START,END     directory times of log K, each YYMMDDhhmmss (two digits a byte)\n"
    "  --signature K:TEXT     the signature of log K, up to 207 bytes; escapes as above\n"
    "  --block-size N         block size of the open-log reply, 1..65522 (default 1024)\n"
    "  --replug-logs N        plugged in again (SIGUSR1), the list holds its first N logs\n"
    "  --export DIR           write DIR/logNN.igc (NN = 01..): the bytes a whole transfer\n"
    "                         of log NN gives, the log text followed by its signature\n"
    "\n"
    "Faults (repeatable --fault FAULT; BLOCK and LOG count from 1; CMD is a command\n"
    "without CR: w, \"upl 0\", \"b 196\", \"b 64\", \"b N\", \"b R\", \"b s\"; a last :N\n"
    "applies the fault to the first N times, :always to every time, default once):\n"
    "  silent                      nothing answers, not even the echo\n"
    "  echo:CMD                    a wrong echo once the command line spells CMD (every time)\n"
    "  bad-frame:CMD[:N|always]    the reply to CMD has a wrong check byte\n"
    "  bad-sum:BLOCK[:N|always]    block BLOCK of the open log goes with a wrong sum\n"
    "                              (sends counted per log over the stand-in's life)\n"
    "  short-block:BLOCK:BYTES[:N|always]  the reply to block BLOCK stops after BYTES bytes\n"
    "  no-high-speed               \"bau 10\" and \"bau 11\" are echoed but the speed stays\n"
    "  not-available:LOG           opening log LOG answers \"N\"\n"
    "  type:N                      the identity's instrument type is N (a 740 is 3)\n"
    "  count:N                     the directory's count byte is N (0..255)\n"
    "  block-size:N                as --block-size (above 2035: more than the buffers hold)\n"
    "  frame-length:BLOCK:N        block BLOCK's frame announces N bytes in bytes 0-1\n"
    "  data-length:BLOCK:N         block BLOCK announces N data bytes (its sum stays right)\n"
    "  sig-length:N                the signature reply announces N bytes (its sum stays right)\n"
    "  block-count:N               the open-log reply announces N blocks (the log is sent whole)\n"
    "  hangup:BLOCK                the line goes away (pty closed, exit 0) at block BLOCK\n"
    "  unplug:BLOCK                pulled out at block BLOCK (once; SIGUSR1 plugs it in)\n"
    "  pull:BLOCK[:MS]             the adapter is pulled out at block BLOCK (pty closed,\n"
    "                              --link removed), plugged in again MS ms later (new pty,\n"
    "                              --link pointed at it) or by SIGHUP\n"
    "  slow:MS                     an extra delay of MS milliseconds per byte sent\n"
    "12 or 64 logs: --logs 12, --logs 64; a serial, version or label of any bytes:\n"
    "--serial, --version, --label.\n"
    "\n"
    "Transcript lines (<ms> since start; <baud> the line speed of the bytes):\n"
    "  RX <ms> <baud> <command>    a command received, C-escaped (\\r, \\xNN)\n"
    "  TX <ms> <baud> <nbytes>     a reply of more than one byte begins on the line at <ms>\n"
    "                              (the echoes and the line test byte are not listed)\n"
    "  SPEED <ms> <baud>           the instrument's own speed changed\n"
    "  NOTE <ms> <text>            faults applied, garbled bytes, anything else\n";

// "K:REST" with K a log number 1..64.
bool LogAndRest(const std::string& s, int& log, std::string& rest) {
  // The first colon splits, so the text may hold colons of its own: "2:A:B" is log 2 with the rest
  // "A:B".
  const std::size_t colon = s.find(':');
  long long k = 0;
  // The npos test must come first, as substr(0, npos) would hand the whole string to ParseInt. On
  // failure log and rest stay as the caller set them.
  if (colon == std::string::npos || !ParseInt(s.substr(0, colon), 1, static_cast<long long>(kMaxLogs), k)) return false;
  log = static_cast<int>(k);
  rest = s.substr(colon + 1);
  return true;
}

bool ReadText(const std::string& path, std::string& text, std::string& error) {
  // Binary mode keeps the CR LF line ends as they are in the file, which matters because the
  // signature is computed over these bytes.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  std::ostringstream s;
  // An empty file sets the fail bit of s here, but str() still gives an empty text, so the
  // function returns true and leaves the verdict to the IGC reader.
  s << in.rdbuf();
  text = s.str();
  return true;
}

}  // namespace

const char* UsageText() { return kUsage; }

// Reads six pairs of digits as plain numbers, "24" as the byte 24, in the field order of
// ToLogTime. Only digits and length are checked, so month 13 passes and odd directory times can be
// set on purpose. A failure part way leaves the earlier fields already written, so callers should
// pass a scratch value.
bool ParseLogTime(const std::string& text, LogTime& time) {
  if (text.size() != 12) return false;
  for (std::size_t i = 0; i < 6; ++i) {
    const char a = text[2 * i], b = text[2 * i + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return false;
    time[i] = static_cast<std::uint8_t>((a - '0') * 10 + (b - '0'));
  }
  return true;
}

bool ParseOptions(const std::vector<std::string>& args, ProgramOptions& o, std::string& error) {
  auto fault = [&](const std::string& text, std::string& why) { return ParseFault(text, o.faults, why); };
  // Called for an option with its name and value; true means it was taken. Options from the usage
  // text that have no branch below, such as --seed or --link, are left to
  // simkit::ParseCommandLine, which gets the same o.
  return simkit::ParseCommandLine(args, o, error, fault, [&](simkit::Option& option) {
    const std::string& name = option.Name();
    std::string& value = option.Value();
    auto flag = [&](const char* n) { return option.Is(n); };
    long long v = 0;
    // Leaves its result in the v above, so a branch may read v only after number has returned
    // true.
    auto number = [&](long long lo, long long hi) { return option.Number(lo, hi, v); };
    auto bytes = [&](std::size_t most, std::string& out) {
      // The limit counts bytes after unescaping: \x01\x02\x03 is twelve characters on the command
      // line but fits a three-byte serial. out is overwritten even when the text is too long,
      // which does no harm because parsing then stops with an error.
      out = simkit::Unescape(value);
      if (out.size() <= most) return true;
      error = "option " + name + ": at most " + std::to_string(most) + " bytes";
      return false;
    };
    if (flag("--igc")) {
      // Tested before the push, so the 64th file is taken and the 65th refused. Only the path is
      // kept here; BuildHoldings opens the file.
      if (o.igc.size() >= kMaxLogs) {
        error = "at most 64 IGC files";
        return false;
      }
      o.igc.push_back(value);
    } else if (flag("--logs")) {
      // Zero is allowed and gives an instrument with an empty list.
      if (!number(0, static_cast<long long>(kMaxLogs))) return false;
      o.logs = static_cast<int>(v);
    } else if (flag("--fixes")) {
      if (!number(1, 100000)) return false;
      o.fixes = static_cast<int>(v);
    } else if (flag("--interval")) {
      if (!number(1, 4)) return false;
      o.interval = static_cast<int>(v);
    } else if (flag("--pilot")) {
      o.pilot = value;
    } else if (flag("--serial")) {
      if (!bytes(kSerialLength, o.serial)) return false;
    } else if (flag("--version")) {
      if (!bytes(kVersionLength, o.version)) return false;
    } else if (flag("--label")) {
      int log = 0;
      std::string rest;
      if (!LogAndRest(value, log, rest)) {
        error = "option --label: want K:TEXT with K from 1 to 64";
        return false;
      }
      // bytes reads value, not rest, so the "K:" prefix has to be taken off value first.
      value = rest;
      // Indexing creates the entry, so "2:" with nothing after the colon still replaces the label
      // of log 2, by an empty one. Given twice for the same log, the last one counts.
      if (!bytes(kLabelLength, o.labels[log])) return false;
    } else if (flag("--signature")) {
      int log = 0;
      std::string rest;
      if (!LogAndRest(value, log, rest)) {
        error = "option --signature: want K:TEXT with K from 1 to 64";
        return false;
      }
      value = rest;
      if (!bytes(kMaxSignature, o.signatures[log])) return false;
    } else if (flag("--time")) {
      int log = 0;
      std::string rest;
      // Both times are parsed into locals, so o.times gets an entry only when the whole value is
      // good.
      LogTime a{}, b{};
      const bool ok = LogAndRest(value, log, rest);
      const std::size_t comma = rest.find(',');
      // When LogAndRest fails, rest is empty and comma is npos; the order of the tests keeps
      // rest.substr from being called with either. The end is not compared with the start.
      if (!ok || comma == std::string::npos || !ParseLogTime(rest.substr(0, comma), a) ||
          !ParseLogTime(rest.substr(comma + 1), b)) {
        error = "option --time: want K:YYMMDDhhmmss,YYMMDDhhmmss";
        return false;
      }
      o.times[log] = {a, b};
    } else if (flag("--block-size")) {
      // Leaves room for the frame around a block: 8 bytes from BlockPayload and 5 from LongFrame
      // make 13, and 65522 + 13 = 65535 is the largest length its 16-bit field can carry.
      if (!number(1, 65535 - static_cast<long long>(kBlockOverhead))) return false;
      o.blockSize = static_cast<std::size_t>(v);
    } else if (flag("--replug-logs")) {
      if (!number(0, static_cast<long long>(kMaxLogs))) return false;
      // Zero is a real value here and empties the list on replugging; the server in main.cpp cuts
      // nothing while this is negative.
      o.replugLogs = static_cast<int>(v);
    } else if (flag("--export")) {
      o.exportDir = value;
    } else {
      return option.Unknown();
    }
    return true;
  });
}

bool BuildHoldings(const ProgramOptions& o, std::shared_ptr<Holdings>& holdings, std::string& error) {
  // Built in a fresh object and handed over only at the end, so an error on the way leaves the
  // caller's holdings untouched.
  auto h = std::make_shared<Holdings>();
  h->serial = o.serial;
  h->version = o.version;
  h->blockSize = o.blockSize;
  // A single --igc turns the generator off altogether, and then --logs, --fixes, --interval and
  // --pilot have no effect.
  if (!o.igc.empty()) {
    for (const std::string& path : o.igc) {
      std::string text;
      if (!ReadText(path, text, error)) return false;
      simkit::IgcFlight flight;
      if (!simkit::ReadIgc(text, flight, error)) {
        // ReadIgc's message gets the path put in front here, while ReadText already names the path
        // in its own.
        error = path + ": " + error;
        return false;
      }
      VarioLog log;
      // The flight was read from the full file, but the log keeps the text without G lines, and
      // the signature must be made from that shorter text because it is what gets sent.
      log.text = LogTextFromIgc(text);
      log.signature = SignatureOf(log.text);
      // front and back need at least one fix, so a flight without any must not get this far.
      log.item.start = ToLogTime(flight.fixes.front().time);
      log.item.end = ToLogTime(flight.fixes.back().time);
      log.item.label = LabelOf(flight.gliderId, flight.gliderType, flight.pilot);
      h->logs.push_back(std::move(log));
    }
  } else {
    // One generator serves the days and the flights, so the order of the calls that draw from it
    // is part of what a seed means; moving one changes the logs that a given seed produces.
    simkit::Rng rng(o.seed);
    simkit::FlightDays days(rng);
    // Shared by all generated logs. Glider type and id are not set, so they keep the defaults of
    // IgcHeader in both the text and the label.
    IgcHeader header;
    header.serial = o.serial;
    header.pilot = o.pilot;
    header.firmware = o.version;
    for (int k = 0; k < o.logs; ++k) {
      int fixes = days.Fixes(o.fixes, o.interval);
      // The number of fixes must be settled first, since SameDay takes it to place the flight
      // within the day.
      const std::int64_t start =
          o.sameDay ? days.SameDay(k, o.logs, 120, 300, o.interval, fixes) : days.NextDay(k);
      const std::vector<simkit::Fix> flight = simkit::GenerateFlight(rng, days.site, start, fixes, o.interval);
      VarioLog log;
      log.text = IgcTextOf(flight, header);
      log.signature = SignatureOf(log.text);
      log.item.start = ToLogTime(flight.front().time);
      log.item.end = ToLogTime(flight.back().time);
      log.item.label = LabelOf(header.gliderId, header.gliderType, header.pilot);
      h->logs.push_back(std::move(log));
    }
  }
  // The overrides come last, once the logs exist. A number beyond the list is passed over without
  // an error: with three logs, --label 5:X does nothing. LogAndRest lets no number below 1
  // through, so k - 1 cannot wrap.
  for (const auto& [k, label] : o.labels)
    if (static_cast<std::size_t>(k) <= h->logs.size()) h->logs[static_cast<std::size_t>(k - 1)].item.label = label;
  // Replaces the computed signature as it stands; the text is not signed again.
  for (const auto& [k, signature] : o.signatures)
    if (static_cast<std::size_t>(k) <= h->logs.size()) h->logs[static_cast<std::size_t>(k - 1)].signature = signature;
  for (const auto& [k, t] : o.times) {
    // Only the directory entry changes below; the times inside the log text stay as they were, so
    // the two can be made to disagree.
    if (static_cast<std::size_t>(k) > h->logs.size()) continue;
    h->logs[static_cast<std::size_t>(k - 1)].item.start = t.first;
    h->logs[static_cast<std::size_t>(k - 1)].item.end = t.second;
  }
  holdings = std::move(h);
  return true;
}

}  // namespace variosim
