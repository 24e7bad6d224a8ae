// VRFY-VRN: the report on one log file and its own form of the two checks.
#include "vrfyvrn/verify.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/common.h"
#include "logformat/decimal.h"
#include "logformat/zor.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/usage.h"

namespace vrfyvrn {
namespace {

namespace field = logformat::field;
using logformat::Section;

const std::string kRule = std::string(79, '-') + "\n";

std::string Number(long long value) { return std::to_string(value); }

// The recorder serial number: the decimal number after the third character
// of a 7-character field 1 (whatever those characters are), else the
// library's RecorderSerial.
std::uint16_t SerialNumber(std::string_view bibId, std::string_view name) {
  // Only four characters are left after the first three, so a plain number is at most 9999 and
  // fits 16 bits.
  if (bibId.size() == logformat::kLongBibIDLength) {
    return static_cast<std::uint16_t>(logformat::ReadDecimal(bibId.substr(3), logformat::DecimalRule::Checks));
  }
  return common::RecorderSerial(bibId, name);
}

// What the one pass over the signed data gives both checks.
struct SignedFigures {
  bool complete = false;  // all FlightSig bytes were there
  std::uint16_t sum = 0;
  std::array<std::uint8_t, logformat::kCheckBlockLength> block{};
};

// The serial seeds the check block, so the right data under a wrong serial give a different block.
// When the file ends early, the figures cover only the bytes that were there and complete stays
// false.
SignedFigures ReadSigned(logformat::ByteReader& log, const logformat::Layout& layout, std::uint16_t serial) {
  const logformat::Place data = logformat::SignedData(layout);
  // This program always seeds with the first table half.
  common::CheckBlock check(serial, 0);
  SignedFigures figures;
  const std::int64_t handed = log.Scan(data.offset, data.length, [&](const std::uint8_t* bytes, std::size_t n) {
    // The data may come in several pieces. The sum so far is passed back in with each one, and
    // check itself carries its state from call to call, so Finish() may only follow the whole
    // scan.
    figures.sum = check.FoldSum(bytes, n, figures.sum);
  });
  figures.complete = handed >= data.length;
  figures.block = check.Finish();
  return figures;
}

// A configuration or status block, as much of it as kHeaderBuffer holds
// (nothing for a length of 0 or below).
std::size_t ReadBlock(logformat::ByteReader& log, const logformat::Place& place,
                      std::array<std::uint8_t, kHeaderBuffer>& buffer) {
  // The sign is tested before the cast: a negative length would turn into a huge size_t, and min
  // would then ask for the full buffer.
  const std::size_t want = place.length > 0 ? std::min(static_cast<std::size_t>(place.length), buffer.size()) : 0;
  // Returns the bytes really read, which the decoders take as the block's length; the rest of the
  // buffer is not part of it.
  return log.ReadAt(place.offset, std::span(buffer).first(want));
}

// A plain prefix test, so "LOGBOOK.ZOR" counts as a LOG word too. Callers must pass the word in
// upper case.
bool IsLogWord(std::string_view upper) { return upper.starts_with("LOG"); }
bool IsEmptyLogWord(std::string_view upper) { return upper == "LOG" || upper == "LOG="; }

}  // namespace

// The long options count at any position and the first one wins: "--version -h" gives Version.
// "-?" is looked at only after them and only as the first word.
Request RequestOf(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h" || a == "-H") return Request::LongHelp;
    if (a == "--version") return Request::Version;
  }
  if (!args.empty() && args[0] == "-?" && platform::StatPath(args[0]) == platform::PathType::None)
    return Request::Help;
  return Request::Report;
}

// "A.ZOR B.ZOR" is refused at the second word, while "A.ZOR LOG=B.ZOR" passes. "LOG= A.ZOR" is
// refused at the first word, before the rule for other words is reached. Without arguments there
// is nothing to refuse.
std::optional<std::string> StrayWord(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string upper = common::UpperAscii(args[i]);
    if (IsEmptyLogWord(upper) && i + 1 < args.size() && !IsLogWord(common::UpperAscii(args[i + 1])))
      return platform::BlankValueText(args[i], "file name", args[i + 1]);
    if (i == 0 || IsLogWord(upper)) continue;
    if (i == 1 && IsEmptyLogWord(common::UpperAscii(args[0]))) continue;  // refused above
    return "One log file is checked at a time: VRFY-VRN " + platform::Printable(args[0]) + ", then VRFY-VRN " +
           platform::Printable(args[i]);
  }
  return std::nullopt;
}

std::string HelpText(bool longHelp) {
  std::string text =
      "\n  VRFY-VRN prints the report on one ZOR log file: pilot, aircraft,\n"
      "  recorder, datum, logging interval, the recorder's seal and the results\n"
      "  of the data integrity check and the security check.\n\n"
      "  VRFY-VRN <logfile>    or    VRFY-VRN LOG=<logfile>\n";
  if (longHelp) text += "\n  " + platform::HostManualHelp("VRFY-VRN");
  return text;
}

std::string LogFileName(std::string_view options) {
  platform::FolderCache folders;
  // options stands in for the typed form as well, so the lookup on disk uses the name as options
  // spells it.
  return LogFileOf(options, options, folders).name;
}

LogFileArgument LogFileOf(std::string_view options, std::string_view typed, platform::FolderCache& folders) {
  // A first argument that names something on disk is that file, whatever
  // it begins with ("LOGS\67JQ13J1.ZOR", "LOGBOOK.ZOR").
  LogFileArgument first;
  common::OptionValue(first.name, options, "FID//");
  common::TypedOptionValue(first.typed, options, typed, "FID//");
  // The lookup uses the typed spelling. An empty name is not looked up, so a command line without
  // a first argument goes on to the LOG key.
  if (!first.typed.empty() && platform::StatPath(folders, first.typed) != platform::PathType::None) return first;
  LogFileArgument log;
  // Without a LOG key the first argument is returned although nothing of that name was found;
  // RunText then fails to open it and can name it in the message. Both names are empty when
  // nothing was given.
  if (common::OptionValue(log.name, options, "LOG") == 0) return first;
  common::TypedOptionValue(log.typed, options, typed, "LOG");
  return log;
}

// Works on a log that is already open. The lines are added in print order, but the checks need the
// header's layout and the recorder fields first, so reading and printing take turns.
std::string Report(logformat::ByteReader& log, std::string_view name) {
  std::string out;
  const std::string shownName = platform::Printable(name);

  std::array<std::uint8_t, logformat::kHeaderBytes> head{};
  log.ReadFull(0, head);
  // Only signed data that are exactly the converted sections can pass.
  const bool sectionsSigned = logformat::SignedDataAreSections(head);
  const logformat::SplitHeader header(head);
  // Nothing from the header is used before this test, since the layout and the texts below depend
  // on it.
  if (!header.Valid()) return "  File " + shownName + " is not a valid ZOR log file\n";
  // For display only; the comparison of the texts further down takes the header fields as they
  // are.
  auto text = [&](int n) { return platform::InstrumentText(header.Text(n)); };

  out += "                  Log file: " + shownName + "\n";
  out += "                     Pilot: " + text(field::kPilotName) + "\n";
  out += "               Aircraft ID: " + text(field::kAircraftID) + "\n";
  // Left without a line end: the version that completes the line comes from the configuration
  // block, which is read further down.
  out += "           Flight Recorder: " + text(field::kBibID);

  const std::uint16_t serial = SerialNumber(header.Text(field::kBibID), name);
  const logformat::Layout layout = logformat::VerifierLayout(header);

  std::array<std::uint8_t, logformat::kSecurityBlockLength> security{};
  // The security block starts right where the header ends. A short read is remembered here and
  // makes both checks fail below.
  const bool securityComplete = log.ReadFull(layout.headerLength, security);
  const SignedFigures figures = ReadSigned(log, layout, serial);

  common::RecorderFields recorder;
  std::array<std::uint8_t, kHeaderBuffer> buffer{};
  // Both blocks share one buffer, so the configuration must be decoded before the status block
  // overwrites it. ReadBlock runs as an argument, so the buffer is filled before the decoder
  // starts.
  common::DecodeRecorderInfo(recorder, buffer.data(), ReadBlock(log, logformat::Locate(layout, Section::Configuration), buffer), 'Q');
  common::DecodeRecorderStatus(recorder, buffer.data(), ReadBlock(log, logformat::Locate(layout, Section::Status), buffer));

  out += " (v" + platform::InstrumentText(recorder.versionText) + ")\n";
  out += "                     Datum: " + Number(recorder.datum) + "\n";
  if (recorder.firmwareVersion >= 15) {
    // From version 15 on, one word holds two intervals: 0x0A02 (2562) splits into 2562 % 256 = 2
    // and 2562 / 256 = 10, each turned into seconds. The word is signed, and both operations round
    // toward zero, so 0xFFFF gives -1 and 0.
    const auto word = static_cast<std::int16_t>(recorder.intervalWord);
    out += "         Logging intervals: " + Number(common::IntervalSeconds(static_cast<std::int16_t>(word % 256))) +
           "/" + Number(common::IntervalSeconds(static_cast<std::int16_t>(word / 256))) + "\n";
  } else {
    out += "          Logging interval: " + Number(recorder.intervalWord) + "\n";
  }
  out += "\n                      Seal: " + std::string((recorder.flags & 1) != 0 ? "BROKEN" : "intact") + "\n";

  const bool complete = securityComplete && figures.complete;
  // The line appears only on a pass; otherwise the report leaves it out, while the security line
  // below is printed either way.
  if (complete && figures.sum == logformat::StoredDataSum(security)) out += "      Data integrity check: pass\n";
  // The pilot and aircraft shown must be those that the signed
  // configuration section gives.
  const bool textsBound = common::HeaderTextsMatch(common::HeaderTextsOf(recorder), header.Text(field::kPilotName),
                                                   header.Text(field::kAircraftID),
                                                   common::HeaderIsFull(head, layout.headerLength));
  // All four conditions must hold. The data sum is not one of them, so the two checks can differ
  // in their result.
  const bool pass = complete && sectionsSigned && textsBound &&
                    std::equal(figures.block.begin(), figures.block.end(), security.begin() + logformat::kCheckBlockOffset);
  out += "            Security check: " + std::string(pass ? "pass" : "FAIL") + "\n";
  return out;
}

std::string RunText(int argc, const char* const* argv) {
  platform::FolderCache folders;
  return RunText(argc, argv, folders);
}

std::string RunText(int argc, const char* const* argv, platform::FolderCache& folders) {
  const std::string options = common::BuildOptionString(common::kVerifyPrefix, argc, argv);
  const std::string typed = common::BuildTypedOptionString(common::kVerifyPrefix, argc, argv);
  char banner[96];
  std::snprintf(banner, sizeof banner, "Kestrane   %s  ---- v%.2f\n", "Flight Log Validation", kVersion);
  std::string out = banner + kRule;
  // Skips the program name. With argc 0 there is none to skip, and starting at argv + 1 would put
  // the start of the range behind its end.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  switch (RequestOf(args)) {
    // The version is the banner alone, without the rule that the other outputs carry.
    case Request::Version: return std::string(banner);
    case Request::Help: return out + HelpText(false) + "\n" + kRule;
    case Request::LongHelp: return out + HelpText(true) + "\n" + kRule;
    case Request::Report: break;
  }
  // A word that would be ignored: the report is not made.
  if (std::optional<std::string> refusal = StrayWord(args)) return out + "\n  " + *refusal + "\n" + kRule;

  const LogFileArgument file = LogFileOf(options, typed, folders);
  const std::string& name = file.name;
  logformat::ByteReader log;
  if (name.empty()) {
    out += "\n  No flight log file was specified";
  } else if (platform::OpenFailure why; log.Open(folders, file.typed, &why)) {
    out += "\n";
    out += Report(log, name);
  } else {
    // No line end yet, because a reason may follow on the same line; the return below closes it.
    out += "\n  Unable to open file " + platform::Printable(name);
    // A FIFO or a device is named for what it is (a folder, as on DOS, is not).
    // A file that another program holds is named as such.
    if ((why.notRegular && why.error != EISDIR) || why.inUse) out += " (" + why.reason + ")";
  }
  // After a message the "\n" ends its line; after a report, which already ends with one, it leaves
  // a blank line before the rule.
  return out + "\n" + kRule;
}

}  // namespace vrfyvrn
