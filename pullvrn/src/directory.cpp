// The recorder's log directory, log names and the listing and selection.
#include "pullvrn/directory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/common.h"
#include "logformat/logformat.h"
#include "platform/console.h"
#include "platform/files.h"
#include "pullvrn/link.h"
#include "pullvrn/session.h"
#include "pullvrn/transfer.h"

namespace pullvrn {
namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counting years from March puts the leap day at the end of the year, so the month formula needs
  // no leap case. 1970-01-01 becomes year 1969 with month index 10: era 4, yoe 369, doy 306, doe
  // 135080, and 4 * 146097 + 135080 - 719468 gives 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The texts start zeroed and take at most kFieldDigitsMax digits, so they end in a NUL. Digits
// kept as value + 1 stop a digit 0 from looking like that end.
struct RecordFields {
  char text[kRecordFieldsMax][kFieldDigitsMax + 1] = {};
  int length[kRecordFieldsMax] = {};
  int count = 0;
};

// One record from data[pos]; pos moves past it. Digits are kept as the
// byte value + 1, as the library's base-14 readers take them.
void ParseRecord(const std::uint8_t* data, std::size_t size, std::size_t& pos, RecordFields& r) {
  // A record without an end mark stops after kRecordBytesMax bytes, or where the data does.
  const std::size_t end = pos + kRecordBytesMax < size ? pos + kRecordBytesMax : size;
  // The first field is there from the start, so even a record without digits has a count of 1, and
  // ParseLogDirectory can index its last field.
  r.count = 1;
  bool open = true;  // the current field has not been closed
  auto closeField = [&] {
    if (!open) return;
    open = false;
  };
  // The count stops at kRecordFieldsMax + 1, which stands for "past the last kept field": digits
  // are dropped while it holds, and both ways out of ParseRecord lower it to kRecordFieldsMax.
  auto startField = [&] {
    if (r.count < kRecordFieldsMax) ++r.count;
    else r.count = kRecordFieldsMax + 1;  // further fields are not kept
    open = true;
  };
  // A new field opens when its first digit comes, not when the field before it ends, so the
  // record's end mark adds no empty field. The bytes 0x12 0xE3 0xFF give two fields, digits 1 2
  // and digit 3: the high 0xF closes the second, the low 0xF ends the record.
  bool needStart = false;
  while (pos < end) {
    std::uint8_t byte = data[pos++];
    for (int half = 0; half < 2; ++half) {
      std::uint8_t nibble = half == 0 ? static_cast<std::uint8_t>(byte >> 4)
                                      : static_cast<std::uint8_t>(byte & 0x0F);
      if (nibble <= 0x0D) {
        if (needStart) {
          startField();
          needStart = false;
        }
        if (r.count <= kRecordFieldsMax) {
          int f = r.count - 1;
          if (r.length[f] < kFieldDigitsMax) r.text[f][r.length[f]++] = static_cast<char>(nibble + 1);
        }
      } else {
        // 0xE and 0xF end the field; a low 0xF also ends the record. Two
        // 0xE in a row hold an empty field; an 0xF after a field's end
        // ends nothing more.
        if (needStart && nibble == 0x0E) startField();
        closeField();
        needStart = true;
        if (nibble == 0x0F && half == 1) {
          if (r.count > kRecordFieldsMax) r.count = kRecordFieldsMax;
          return;
        }
      }
    }
  }
  // Cut at the record limit or the end of the data: the last field closes.
  if (r.count > kRecordFieldsMax) r.count = kRecordFieldsMax;
}

}  // namespace

// Takes twelve base-14 digits as six pairs: year, month, day, hour, minute, second. A shorter
// field gives 0.
std::int32_t DirectoryTime(const char* field) {
  if (std::strlen(field) < 12) return 0;
  int v[6];
  for (int i = 0; i < 6; ++i) v[i] = common::Base14Value(field + 2 * i, 2);
  // Two-digit years split at 80: 5 is 2005, 95 is 1995.
  std::int64_t year = v[0] < 80 ? 2000 + v[0] : 1900 + v[0];
  // Out-of-range parts are carried over as the C library's conversion would.
  std::int64_t month = v[1] - 1;
  // Month 13 has index 12 here and becomes January of the next year. Month 0 leaves index -1 and
  // is passed on as month 0, which DaysFromCivil counts as December of the year before.
  year += month / 12;
  month %= 12;
  // The day is added to the first of the month as a plain count, so day 31 of a 30-day month lands
  // on the 1st of the next.
  std::int64_t days = DaysFromCivil(year, static_cast<unsigned>(month + 1), 1) + (v[2] - 1);
  std::int64_t t = days * 86400 + static_cast<std::int64_t>(v[3]) * 3600 + v[4] * 60 + v[5];
  return static_cast<std::int32_t>(t);
}

// Stores records until the data or the room in 'out' runs out and returns their number; empty data
// gives 0.
int ParseLogDirectory(const std::uint8_t* data, std::size_t size, DirectoryRecord* out,
                      int maxRecords) {
  int count = 0;
  std::size_t pos = 0;
  while (pos < size && count < maxRecords) {
    RecordFields r;
    ParseRecord(data, size, pos, r);
    DirectoryRecord rec;
    int timeField = -1;
    // The time is recognised by its length, not its place: the first of the leading five fields
    // with 12 or more digits.
    for (int f = 0; f < r.count && f <= 4; ++f) {
      if (r.length[f] >= 12) {
        timeField = f;
        break;
      }
    }
    if (timeField >= 0) rec.startTime = DirectoryTime(r.text[timeField]);
    // The length comes from the last field kept, however many fields the record has.
    rec.lengthValue = static_cast<std::int32_t>(common::Base14Long(r.text[r.count - 1], 5));
    out[count++] = rec;
    while (pos < size && data[pos] == 0xFF) ++pos;  // padding
  }
  return count;
}

NameStatus ExistingFileStatus(const std::string& path, const LogEntry& entry, const char* pilot,
                              const char* aircraft, std::int32_t& countedRecords) {
  platform::FolderCache folders;
  return ExistingFileStatus(folders, path, entry, pilot, aircraft, countedRecords);
}

// Compares the file's header with the log first and checks the file's data only when they agree.
// UsedUp therefore means another log, and Kept means this log in a file that LogFileWhole turns
// down. countedRecords is written for ThisLog alone.
NameStatus ExistingFileStatus(platform::FolderCache& folders, const std::string& path, const LogEntry& entry,
                              const char* pilot, const char* aircraft, std::int32_t& countedRecords) {
  namespace field = logformat::field;
  logformat::ByteReader file;
  if (!file.Open(folders, path)) return NameStatus::Free;
  // One byte more than is read, for the NUL at text[n]; a file shorter than a header gives a
  // smaller n.
  char text[logformat::kHeaderBytes + 1] = {};
  const std::size_t n =
      file.ReadAt(0, std::span(reinterpret_cast<std::uint8_t*>(text), logformat::kHeaderBytes));
  file.Close();
  text[n] = '\0';
  // A header that fills its 100 bytes may carry a shortened pilot name.
  const char* bar = static_cast<const char*>(std::memchr(text, '|', n));
  const bool full = bar != nullptr && bar - text == kHeadTextLength - 1;
  constexpr int kFields = logformat::kListingFields;
  char* fields[kFields + 1] = {};
  const int count = logformat::SplitFields(text, fields, logformat::kListingSeparators, kFields, kFields);
  auto textOf = [&](int k) { return logformat::HeaderField(fields, count < kFields ? kFields : count, k); };
  auto numberOf = [&](int k) {
    return static_cast<std::int32_t>(logformat::ReadDecimal(textOf(k), logformat::DecimalRule::Checks));
  };
  const char* filePilot = textOf(field::kPilotName);
  // In a full header the name has to match only as far as it goes: "EXAMP" fits the recorder's
  // "EXAMPLE". An empty name is kept out, since comparing 0 characters would match any pilot.
  const std::size_t shown = std::strlen(filePilot);
  const bool samePilot = std::strcmp(filePilot, pilot) == 0 ||
                         (full && shown > 0 && std::strncmp(filePilot, pilot, shown) == 0);
  // The log's start time is written where the format has its site.
  bool same = std::strcmp(textOf(field::kAircraftID), aircraft) == 0 && samePilot &&
              std::strlen(textOf(field::kSite)) >= 8 &&
              std::llabs(static_cast<long long>(numberOf(field::kSite)) - entry.startTime) <= 30 &&
              std::llabs(static_cast<long long>(numberOf(field::kFlightLogLength)) -
                         23LL * entry.lengthValue) <= 100;
  // The start may be off by 30 seconds, and the length by 100 from 23 times the directory's value:
  // a lengthValue of 400 means 9200, so 9100 to 9300 passes.
  if (!same) return NameStatus::UsedUp;
  if (!LogFileWhole(folders, path)) return NameStatus::Kept;
  countedRecords = numberOf(field::kRecordCount);
  return NameStatus::ThisLog;
}

bool LogFileWhole(const std::string& path) {
  platform::FolderCache folders;
  return LogFileWhole(folders, path);
}

// The sections announced by the header must fit the file before the costlier check of the log data
// is made. A file that cannot be opened is not whole.
bool LogFileWhole(platform::FolderCache& folders, const std::string& path) {
  logformat::ByteReader file;
  if (!file.Open(folders, path)) return false;
  std::uint8_t head[logformat::kHeaderBytes] = {};
  const std::size_t got = file.ReadAt(0, head);
  const std::int64_t size = file.Size();
  file.Close();
  const logformat::Layout layout = logformat::ChecksLayout(logformat::SplitHeader(std::span(head, got)));
  const logformat::Place aux = logformat::Locate(layout, logformat::Section::Auxiliary);
  const logformat::Place navpoints = logformat::Locate(layout, logformat::Section::Navpoints);
  // The navpoint section has to end within the file, and it and the auxiliary section may not both
  // be empty. A file kept without them is turned down here, even if its log data would pass.
  if (navpoints.End() > size || aux.length + navpoints.length <= 0) return false;
  std::vector<std::uint8_t> work(common::kWorkBufferMin);
  return common::CheckLogData(folders, path, work) == common::CheckResult::Pass;
}

NameStatus MakeLogFileName(LogEntry* entries, int index, const std::string& logDirectory,
                           const char* idText, const char* pilot, const char* aircraft) {
  platform::FolderCache folders;
  return MakeLogFileName(folders, entries, index, logDirectory, idText, pilot, aircraft);
}

// Tries names that differ in the character before the dot, 1 to 9 and then A to Z, 35 in all,
// until one is free or belongs to this log. If none is, the result is UsedUp and the entry gets
// the name with Z. Entries below index must have their names already.
NameStatus MakeLogFileName(platform::FolderCache& folders, LogEntry* entries, int index,
                           const std::string& logDirectory, const char* idText, const char* pilot,
                           const char* aircraft) {
  LogEntry& e = entries[index];
  const logformat::IgcDate date = logformat::IgcDateCodeOfTime(e.startTime);
  char name[16];
  std::snprintf(name, sizeof name, "%s%s1.%s", date.data(), idText, "ZOR");
  char* dot = std::strrchr(name, '.');
  NameStatus status = NameStatus::UsedUp;
  for (;;) {
    status = NameStatus::Free;
    // Two logs of one day can want the same name while neither is on the disk, so names given to
    // earlier entries count as used.
    for (int i = 0; i < index; ++i)
      if (std::strcmp(entries[i].fileName, name) == 0) status = NameStatus::UsedUp;
    if (status == NameStatus::Free) {
      std::int32_t counted = e.countedRecords;
      status = ExistingFileStatus(folders, logDirectory + name, e, pilot, aircraft, counted);
      if (status == NameStatus::ThisLog) e.countedRecords = counted;
    }
    if (status != NameStatus::UsedUp || dot == nullptr || dot == name) break;
    char& c = dot[-1];
    if (c == 'Z') break;
    c = c == '9' ? 'A' : static_cast<char>(c + 1);
  }
  std::snprintf(e.fileName, sizeof e.fileName, "%s", name);
  return status;
}

// Kept is not listed as existing, so a log whose file was left incomplete shows as available and
// can be transferred again.
Listing LogStatusText(const LogEntry& entry, std::string& out) {
  if (entry.nameStatus == NameStatus::ThisLog || entry.nameStatus == NameStatus::UsedUp) {
    out = std::string("exists as file ") + entry.fileName;
    return Listing::Exists;
  }
  if (entry.state < State::NotStarted) {
    out = "empty";
    return Listing::Empty;
  }
  out = "available";
  return Listing::Available;
}

// "B 129" gives the directory's size, then "B" its bytes. No value means that an exchange failed,
// 0 that there are no logs; the session's table is filled only after both succeeded.
std::optional<int> ReadLogDirectory(Link& link) {
  Session& s = link.session();
  if (!link.GatedBlockCommand("B 129", 2, 32, s.reply, kReplySize).Received()) return std::nullopt;
  std::uint16_t size = common::ReadBigEndian(s.reply, 2);
  // A recorder without logs has an empty directory: nothing to read.
  if (size == 0) return 0;
  // Bytes 0 and 1 were the size; byte 2 is the starting value of the check over the directory. In
  // mode 1 BlockCommand takes that value from buffer[0], so it is moved there before the call.
  s.reply[0] = s.reply[2];
  // The reply buffer keeps at most kReplySize bytes; the check covers all.
  if (!link.GatedBlockCommand("B", 1, size, s.reply, kReplySize).Received()) return std::nullopt;
  std::size_t have = size < kReplySize ? size : kReplySize;
  DirectoryRecord records[kMaxLogs];
  int count = ParseLogDirectory(s.reply, have, records, kMaxLogs);
  for (int i = 0; i < count; ++i) {
    s.logs[i] = LogEntry{};
    s.logs[i].startTime = records[i].startTime;
    s.logs[i].lengthValue = records[i].lengthValue;
  }
  // The wait for a key shrinks as the list grows: 3 logs give 5 tenths of a second, 7 or more give
  // 1.
  int t = 8 - count;
  link.CheckInterrupt(t < 1 ? 1 : t);
  return count;
}

void BuildLogList(Session& s, int count) {
  const common::RecorderFields& f = s.recorder.fields;
  // Log times are shown in the recorder's own zone.
  const common::LogTimeZone zone = common::LogTimeZone::Fixed(f.utcOffsetSeconds);
  // Goes upwards because MakeLogFileName compares a name with those of the entries before it.
  for (int i = 0; i < count; ++i) {
    LogEntry& e = s.logs[i];
    e.number = static_cast<std::int16_t>(i + 1);
    // Set before the name is made, as MakeLogFileName puts the file's record count here when the
    // log is on the disk. If -1 remains, the text below is an estimate: "~412 records" for a
    // lengthValue of 412.
    e.countedRecords = -1;
    // Files hold the texts as their header carries them.
    e.nameStatus = MakeLogFileName(s.folders, s.logs, i, s.settings.logFolder, s.recorder.idText,
                                   HeaderSafeText(f.pilotName).c_str(),
                                   HeaderSafeText(f.aircraftId).c_str());
    // A length below 1 makes the log NotOpened, which the selection passes over.
    e.state = e.lengthValue >= 1 ? State::NotStarted : State::NotOpened;
    common::CopyText(e.label, ("Log #" + std::to_string(i + 1)).c_str(), sizeof e.label - 1);
    char date[20] = {};
    common::FormatLogTime(date, e.startTime, zone);
    std::snprintf(e.dateText, sizeof e.dateText, "%.9s", date);
    std::string records = (e.countedRecords == -1 ? "~" + std::to_string(e.lengthValue)
                                                  : std::to_string(e.countedRecords)) +
                          " records";
    common::CopyText(e.recordText, records.c_str(), sizeof e.recordText - 1);
  }
}

void ListAndTransfer(Link& link) {
  Session& s = link.session();
  s.transfer.navpointLayoutKnown = false;
  s.transfer.navpointLayout.clear();
  const std::optional<int> logs = ReadLogDirectory(link);
  s.logsInRecorder = logs.value_or(0);
  // A directory that cannot be read says nothing about the logs in the
  // recorder: the run fails, it does not end as "nothing to transfer".
  if (!logs && s.abortLevel == 0) {
    // The Info line leaves the abort level alone; the Communication report sets it, which skips
    // the listing and the transfers below but not EndConnection.
    link.Report(Code::Info, "The log directory could not be read - communication problem");
    link.Report(Code::Communication, "Communication problem - check connection & retry");
  }
  BuildLogList(s, s.logsInRecorder);
  auto selectable = [&](int i) {
    std::string text;
    Listing listing = LogStatusText(s.logs[i], text);
    // With -o a log whose file exists can be selected too; an empty one stays out.
    if (s.settings.overwrite && listing == Listing::Exists) listing = Listing::Available;
    return listing == Listing::Available && s.logs[i].state >= State::NotStarted &&
           s.logs[i].state <= State::LogRequested;
  };
  int next = -1;
  for (int i = 0; i < s.logsInRecorder && s.abortLevel == 0; ++i) {
    std::string status;
    LogStatusText(s.logs[i], status);
    link.reporter().Text(std::string("\n  ") + s.logs[i].label + ": " + s.logs[i].dateText + " (" +
                         s.logs[i].recordText + ")  -  " + platform::Printable(status));
    if (next < 0 && selectable(i)) next = i;
  }
  link.Report(Code::Info, "");
  if (s.abortLevel == 0) {
    for (;;) {
      if (link.CheckInterrupt(1)) break;
      if (next < 0) break;
      // The bare terminator asks for a prompt, so a recorder that went silent ends the loop before
      // another download.
      if (!IsPrompt(link.GatedCommand("\r"))) break;
      // FinalNameReplaceable and TransferLog work on the session's current log, so it is set
      // first.
      s.current = next;
      // A file that cannot be replaced costs no download.
      const bool goOn = FinalNameReplaceable(link) ? TransferLog(link) : true;
      if (s.logsTransferred >= s.settings.maximumLogs || !goOn) break;
      // A log that failed (reported, and counted in the exit code) does not
      // keep the logs after it: the run goes on, as long as the recorder
      // answers the prompt below.
      s.abortLevel = 0;
      // The search continues behind the log just tried, so this loop does not come back to a
      // failed one.
      int from = next + 1;
      next = -1;
      for (int i = from; i < s.logsInRecorder; ++i)
        if (selectable(i)) {
          next = i;
          break;
        }
    }
    // A loop that ended at level 0, for want of a log or a prompt or at the maximum, is marked as
    // stopping; 2 would mean interrupted.
    if (s.abortLevel == 0) s.abortLevel = 3;
  }
  link.EndConnection();
}

}  // namespace pullvrn
