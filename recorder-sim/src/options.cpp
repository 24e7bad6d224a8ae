// The command line of recorder-sim and the recorder memory (see options.h).
#include "recorder-sim/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "recorder-sim/navpoints.h"
#include "simkit/flightgen.h"
#include "simkit/igc.h"
#include "simkit/words.h"

namespace recsim {

using simkit::AircraftText;
using simkit::FlightDays;
using simkit::GenerateFlight;
using simkit::IgcFlight;
using simkit::Option;
using simkit::ParseCommandLine;
using simkit::ParseInt;
using simkit::ReadIgcFile;
using simkit::Rng;
using simkit::Site;

namespace {

// Reads the options of recorder-sim and builds the memory that the recorder serves. ParseOptions
// checks and stores values in ProgramOptions, and BuildMemory later turns them into logs,
// navpoints and a declaration before FinishMemory completes the result. One Rng, seeded from the
// options, is shared by the flight days, the logs, the extra records and the navpoints in that
// order, so an added or moved draw changes what is generated after it. This text has to be kept in
// step with the ranges in ParseOptions and the defaults by hand.
const char kUsage[] =
    "Usage: recorder-sim [options]\n"
    "A stand-in Kestrane flight recorder on a pseudo-terminal. Prints\n"
    "VRN_COM1=/dev/pts/N on standard output, then serves until SIGINT or SIGTERM.\n"
    "With --link, SIGHUP pulls the adapter out (pty closed, link removed) and, sent\n"
    "again, plugs it in (a new pty, the link pointed at it).\n"
    "\n"
    "The line:\n"
    "  --link PATH            also make a symbolic link PATH -> the slave (removed at exit)\n"
    "  --device DEV           serve a real serial device instead of a pty (null-modem cable)\n"
    "  --no-pace              send at once instead of at the line's real rate\n"
    "                         (the speed check and garbling stay)\n"
    "  --transcript FILE      write the transcript (RX, TX, SPEED and NOTE lines)\n"
    "  --bulk-timeout MS      a bulk session without input for MS ms ends (default 10000)\n"
    "\n"
    "What it holds:\n"
    "  --seed N               flight generator seed (default 1)\n"
    "  --logs N               number of generated logs (default 3, 0..16)\n"
    "  --fixes N              fixes per generated log (default: a flight of 1 to 2 hours)\n"
    "  --interval S           generated fix interval in seconds, 1..4 (default 2;\n"
    "                         0 draws it per log from the seed)\n"
    "  --igc FILE             a log made from an IGC file (repeatable; these logs replace\n"
    "                         the generated ones, in the order given)\n"
    "  --same-day             generated logs all start on the same UTC day (shortened to fit)\n"
    "  --extra-records N      N more directory records (generated logs) after the real logs\n"
    "  --empty-log K          log K (1-based) has the length value 0 and no data (repeatable)\n"
    "  --serial N             recorder serial number (default 1423 -> Q13J)\n"
    "  --pilot TEXT           pilot name, 24 characters (default Jan Novak, or the first\n"
    "                         IGC file's pilot)\n"
    "  --aircraft TEXT        12-character aircraft text, type then identifier\n"
    "                         (default \"ASW20 D-1234\", or the first IGC file's glider)\n"
    "                         Both texts go into the configuration block byte for byte:\n"
    "                         commas, bars and bytes outside 0x20..0x7E included\n"
    "  --flags N              configuration byte 40 (bit 0 seal broken, bit 4 keep running)\n"
    "  --datum N              datum number (default 100)\n"
    "  --class N              class code (default 0)\n"
    "  --utc-offset Q         UTC offset in quarter hours, signed (default 0)\n"
    "  --intervals FAST,SLOW  interval codes of bytes 44-45 (default 2,4)\n"
    "  --units N              unit set of byte 0 (default 1: km, m, m/s)\n"
    "  --firmware N           firmware version number (default 15)\n"
    "  --hardware N           hardware version (byte 96, default 3)\n"
    "  --voltage A,B          the two status voltage readings in tenths of a volt\n"
    "                         (B=255 means \"use A\"; default 0,124)\n"
    "  --version TEXT         6-character version text of the status block (default 1.50)\n"
    "  --navpoints N          navpoints in the navpoint area (default 5: home and turnpoints)\n"
    "  --navpoint-length N    bytes per navpoint record, 42..255 (default 48)\n"
    "  --site TEXT            auxiliary site text (default the generator's site name)\n"
    "  --declare N            a declaration with N turnpoints, 0..7 (default 0 = none);\n"
    "                         start and finish are navpoint 1, turnpoints 2..N+1\n"
    "\n"
    "Faults (repeatable --fault FAULT; CMD is a command without CR, e.g. X, W, C, D,\n"
    "\"B 129\", \"B 128\", B, \"UPL 1\", \\x03; AREA is 1..16 or 130):\n"
    "  silent                      nothing answers\n"
    "  no-upload                   \"UPL 1\" gets the command prompt, not the upload prompt\n"
    "  bad-sum                     the data sum of \"B 128\" is wrong (the check block is right)\n"
    "  echo:CMD                    a wrong echo byte on every reply to CMD\n"
    "  check:CMD                   a bad check byte on every reply to CMD (for B: the\n"
    "                              directory bytes do not check with the seed)\n"
    "  noreply:CMD:N               no reply to the N-th receipt of CMD (counted over the\n"
    "                              stand-in's life; for \"B n\" the bulk mode is not entered)\n"
    "  bulk-corrupt:AREA:BLOCK:N   block BLOCK (1-based) of AREA is sent corrupt its first N times\n"
    "  bulk-silence:AREA:BLOCK     silence from block BLOCK of AREA on (until the stop pair)\n"
    "  hangup:AREA:BLOCK           close the line instead of sending block BLOCK of AREA, exit 0\n"
    "  pull:AREA:BLOCK[:MS]        pull the adapter out instead of sending block BLOCK of AREA\n"
    "                              (pty closed, --link removed); plugged in again MS ms later\n"
    "                              (new pty, --link pointed at it) or by SIGHUP\n"
    "  bulk-empty:AREA             AREA is announced at 16 MB (16777215 bytes) and every block\n"
    "                              request gets an empty block (the checksum alone)\n"
    "  bulk-short:AREA:N           the blocks of AREA carry N data bytes (1..1023) each, so the\n"
    "                              area takes more blocks than its length needs at 1024\n"
    "  dir-claim:N                 the directory length (\"B 129\") claims N bytes more than\n"
    "                              \"B\" sends\n"
    "  slow:MS                     an extra delay of MS milliseconds per byte sent\n"
    "Low voltage: --voltage; an empty log: --empty-log K.\n"
    "\n"
    "Transcript lines (<ms> since start; <baud> the line speed of the bytes):\n"
    "  RX <ms> <baud> <command>    a command received, C-escaped (\\r, \\xNN)\n"
    "  TX <ms> <baud> <nbytes>     a reply or block begins on the line at <ms>\n"
    "  SPEED <ms> <baud>           the recorder's own speed changed\n"
    "  NOTE <ms> <text>            faults applied, garbled bytes, anything else\n";

// Splits at the first comma and holds both halves to the same range: "0,124" gives a = 0 and b =
// 124. Without a comma it fails and leaves a and b alone. If the first half is refused, the second
// is not looked at.
bool ParsePair(const std::string& s, long long lo, long long hi, long long& a, long long& b) {
  const std::size_t comma = s.find(',');
  return comma != std::string::npos && ParseInt(s.substr(0, comma), lo, hi, a) &&
         ParseInt(s.substr(comma + 1), lo, hi, b);
}

// Encodes the fixes once, when the log is made. The length value comes from the size of the
// encoded data, not the number of fixes. A log without fixes keeps the default start and end.
StoredLog MakeLog(std::vector<Fix> fixes) {
  StoredLog log;
  log.fixes = std::move(fixes);
  // Encoded from log.fixes, since the parameter has been moved from.
  log.data = LogData(log.fixes);
  if (!log.fixes.empty()) {
    log.start = log.fixes.front().time;
    log.end = log.fixes.back().time;
  }
  log.lengthValue = LengthValue(log.data.size());
  return log;
}

}  // namespace

const char* UsageText() { return kUsage; }

// ParseCommandLine does the walking and calls back here for an option and, through the fault
// lambda, for a fault text. The chain below handles one option per call and returns false to
// refuse it. Each range passed to number() or pair() fits the field the value is then cast to, so
// widening a range means checking the field's type and the block that stores it.
bool ParseOptions(const std::vector<std::string>& args, ProgramOptions& o, std::string& error) {
  auto fault = [&](const std::string& text, std::string& why) { return ParseFault(text, o.faults, why); };
  return ParseCommandLine(args, o, error, fault, [&](Option& option) {
    const std::string& name = option.Name();
    const std::string& value = option.Value();
    auto flag = [&](const char* n) { return option.Is(n); };
    long long v = 0, w = 0;
    auto number = [&](long long lo, long long hi) { return option.Number(lo, hi, v); };
    auto pair = [&](long long lo, long long hi) {
      // ParsePair gives no reason for a failure, so the message with both bounds is made here.
      if (ParsePair(value, lo, hi, v, w)) return true;
      error = "option " + name + ": want two numbers A,B from " + std::to_string(lo) + " to " + std::to_string(hi);
      return false;
    };
    RecorderSettings& s = o.settings;
    if (flag("--bulk-timeout")) {
      // From a tenth of a second to one hour, in milliseconds.
      if (!number(100, 3600000)) return false;
      o.bulkTimeoutMs = static_cast<std::uint32_t>(v);
    } else if (flag("--logs")) {
      if (!number(0, 16)) return false;
      o.logs = static_cast<int>(v);
    } else if (flag("--fixes")) {
      if (!number(0, 100000)) return false;
      o.fixes = static_cast<int>(v);
    } else if (flag("--interval")) {
      // 0 is stored as it is; BuildMemory takes it to mean a fresh draw for each log.
      if (!number(0, 4)) return false;
      o.interval = static_cast<int>(v);
    } else if (flag("--igc")) {
      // Appended, so the order on the command line becomes the order of the logs.
      o.igc.push_back(value);
    } else if (flag("--extra-records")) {
      if (!number(0, 200)) return false;
      o.extraRecords = static_cast<int>(v);
    } else if (flag("--empty-log")) {
      // 216 is the 16 generated logs plus 200 extra records allowed above. Whether log K exists is
      // not known yet, because --logs may still follow, so BuildMemory checks that.
      if (!number(1, 216)) return false;
      o.emptyLogs.insert(static_cast<int>(v));
    } else if (flag("--serial")) {
      if (!number(0, 65535)) return false;
      s.serial = static_cast<std::uint16_t>(v);
    } else if (flag("--pilot")) {
      s.pilot = value;
      // A separate flag rather than a test for empty text, so that even an empty --pilot wins over
      // the name in an IGC file. The aircraft and site flags work the same way.
      o.pilotSet = true;
    } else if (flag("--aircraft")) {
      s.aircraft = value;
      o.aircraftSet = true;
    } else if (flag("--flags")) {
      if (!number(0, 255)) return false;
      s.flags = static_cast<std::uint8_t>(v);
    } else if (flag("--datum")) {
      if (!number(0, 255)) return false;
      s.datum = static_cast<std::uint8_t>(v);
    } else if (flag("--class")) {
      if (!number(0, 255)) return false;
      s.classCode = static_cast<std::uint8_t>(v);
    } else if (flag("--utc-offset")) {
      // The range of a signed byte; ConfigBlock stores its two's complement form.
      if (!number(-128, 127)) return false;
      s.utcOffset = static_cast<std::int8_t>(v);
    } else if (flag("--intervals")) {
      if (!pair(0, 255)) return false;
      s.fastInterval = static_cast<std::uint8_t>(v);
      s.slowInterval = static_cast<std::uint8_t>(w);
    } else if (flag("--units")) {
      if (!number(0, 255)) return false;
      s.units = static_cast<std::uint8_t>(v);
    } else if (flag("--firmware")) {
      if (!number(0, 65535)) return false;
      s.firmware = static_cast<std::uint16_t>(v);
    } else if (flag("--hardware")) {
      if (!number(0, 255)) return false;
      s.hardware = static_cast<std::uint8_t>(v);
    } else if (flag("--voltage")) {
      if (!pair(0, 255)) return false;
      s.voltageA = static_cast<std::uint8_t>(v);
      s.voltageB = static_cast<std::uint8_t>(w);
    } else if (flag("--version")) {
      s.version = value;
    } else if (flag("--navpoints")) {
      // 250 is also the capacity from which NavpointLayout counts the free places.
      if (!number(0, 250)) return false;
      o.navpoints = static_cast<int>(v);
    } else if (flag("--navpoint-length")) {
      // The lower bound is the length to which NavpointRecord would raise a shorter one, and the
      // upper is the most that fits the single length byte in NavpointLayout.
      if (!number(static_cast<long long>(kNavpointRecordMin), 255)) return false;
      o.navpointLength = static_cast<int>(v);
    } else if (flag("--site")) {
      o.site = value;
      o.siteSet = true;
    } else if (flag("--declare")) {
      // Seven turnpoints plus start and finish fill the nine slots of DeclarationBlock.
      if (!number(0, 7)) return false;
      o.declare = static_cast<int>(v);
    } else {
      return option.Unknown();
    }
    return true;
  });
}

// Works on its own Memory and hands it over at the very end, so the caller's pointer is unchanged
// when an IGC file cannot be read.
bool BuildMemory(const ProgramOptions& o, std::shared_ptr<Memory>& memory, std::string& error) {
  auto m = std::make_shared<Memory>();
  m->settings = o.settings;
  Rng rng(o.seed);
  FlightDays days(rng);
  // site and day are references into days, so assigning to them below changes the state that days
  // holds. firstDay is a copy and keeps its value.
  Site& site = days.site;
  const std::int64_t firstDay = days.firstDay;
  std::int64_t& day = days.day;
  // Draws from rng just when the interval is 0, so a fixed --interval also shifts the draws that
  // follow.
  auto pickInterval = [&] { return o.interval == 0 ? rng.Int(1, 4) : o.interval; };

  if (!o.igc.empty()) {
    bool first = true;
    for (const std::string& path : o.igc) {
      IgcFlight flight;
      if (!ReadIgcFile(path, flight, error)) return false;
      // Pilot, aircraft and home position come from the first file alone, and a text given as an
      // option has priority. An empty pilot in the file leaves the default in place.
      if (first) {
        if (!o.pilotSet && !flight.pilot.empty()) m->settings.pilot = flight.pilot;
        // Either the type or the identifier is enough to replace the aircraft text.
        if (!o.aircraftSet && (!flight.gliderType.empty() || !flight.gliderId.empty()))
          m->settings.aircraft = AircraftText(flight.gliderType, flight.gliderId);
        const Fix& f0 = flight.fixes.front();
        // The site height is the first fix's elevation less 1000, held at 0: 1450 gives 450, and
        // 900 gives 0. Without --site the name stays empty, which later steps have to allow for.
        site = Site{o.siteSet ? o.site : std::string(), f0.latitude, f0.longitude,
                    std::max(0, static_cast<int>(f0.elevation) - 1000)};
        first = false;
      }
      // Moves the fixes out, so it must come after f0, a reference into them, has been used.
      m->logs.push_back(MakeLog(std::move(flight.fixes)));
    }
    // Midnight after the last log ends, so extra records fall on later days: an end of 100000
    // gives 172800.
    if (!m->logs.empty()) day = (m->logs.back().end / 86400 + 1) * 86400;
  } else {
    for (int k = 0; k < o.logs; ++k) {
      // The interval is settled first because the number of fixes is worked out from it, and with
      // --same-day the start depends on both.
      const int interval = pickInterval();
      int fixes = days.Fixes(o.fixes, interval);
      const std::int64_t start = o.sameDay ? days.SameDay(k, o.logs, 300, 900, interval, fixes) : days.NextDay(k);
      m->logs.push_back(MakeLog(GenerateFlight(rng, site, start, fixes, interval)));
    }
    // As for IGC logs, the extra records go on from the day after the last one; with --logs 0 they
    // begin at firstDay.
    day = m->logs.empty() ? firstDay : (m->logs.back().end / 86400 + 1) * 86400;
  }
  // These are complete logs in the same list, numbered on from the real ones: with --logs 3 and
  // --extra-records 2 they are logs 4 and 5.
  for (int k = 0; k < o.extraRecords; ++k) {
    const int interval = pickInterval();
    const int fixes = days.Fixes(o.fixes, interval);
    const std::int64_t start = days.NextDay(k);
    // Named on a copy, so that site.name stays empty and the fallbacks below still see it so.
    Site at = site;
    if (at.name.empty()) at.name = "Home";
    m->logs.push_back(MakeLog(GenerateFlight(rng, at, start, fixes, interval)));
  }
  // Comes after the extra records so that K can name one of those too.
  for (const int k : o.emptyLogs) {
    // A number past the last log is passed over without an error.
    if (k < 1 || static_cast<std::size_t>(k) > m->logs.size()) continue;
    StoredLog& log = m->logs[static_cast<std::size_t>(k - 1)];
    // Only the encoded data and the length go; the fixes, start and end stay as they were.
    log.data.clear();
    log.lengthValue = 0;
  }

  // A declaration needs the home point and one navpoint per turnpoint, so --navpoints 2 with
  // --declare 3 makes 4 rather than leave an ordinal without a location.
  const int navCount = std::max(o.navpoints, o.declare > 0 ? o.declare + 1 : 0);
  Site navSite = site;
  // GenerateNavpoints builds the names from the site's name, so an empty one would leave the home
  // field nameless.
  if (navSite.name.empty()) navSite.name = o.siteSet && !o.site.empty() ? o.site : "HOME";
  // Drawn after the logs, so a different number of navpoints leaves the flights of a given seed
  // unchanged.
  const std::vector<Navpoint> points = GenerateNavpoints(rng, navSite, navCount);
  std::vector<int> ordinals;
  // Home is both start and finish: --declare 2 gives 1, 2, 3, 1. With 0 the list stays empty, and
  // DeclarationBlock then writes no date.
  if (o.declare > 0) {
    ordinals.push_back(1);
    for (int i = 0; i < o.declare; ++i) ordinals.push_back(i + 2);
    ordinals.push_back(1);
  }
  // Half an hour before the last log begins, extra records included, or nine hours into firstDay
  // when there are no logs.
  const std::int64_t declaredAt = m->logs.empty() ? firstDay + 9 * 3600 : m->logs.back().start - 1800;
  // An explicit --site is used even when empty. Otherwise this is the generator's name, or empty
  // text for IGC logs.
  const std::string siteText = o.siteSet ? o.site : site.name;
  // Called once the logs are complete, as it is given the memory together with the navpoints and
  // the declaration.
  FinishMemory(*m, siteText, points, static_cast<std::size_t>(o.navpointLength), declaredAt, ordinals);
  memory = std::move(m);
  return true;
}

}  // namespace recsim
