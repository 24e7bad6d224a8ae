// The transfer of one log into a .ZOR log file.
#include "pullvrn/transfer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "common/common.h"
#include "platform/console.h"
#include "platform/files.h"
#include "pullvrn/link.h"
#include "pullvrn/port.h"

namespace pullvrn {
namespace {

// The host path of the open temporary file, for the emergency exit: an
// async-signal-safe cleanup can only take it from a plain static buffer.
char g_tempHostPath[platform::kHostPathMax + 1];
bool g_cleanupRegistered = false;

void RemoveTempAtExit() { platform::RemoveHostPathNow(g_tempHostPath); }

void RememberTempPath(const std::string& dosPath) {
  if (!g_cleanupRegistered) {
    platform::AtEmergencyExit(&RemoveTempAtExit);
    g_cleanupRegistered = true;
  }
  std::string host = platform::HostPath(dosPath);
  if (host.size() > platform::kHostPathMax) host.clear();
  std::memcpy(g_tempHostPath, host.c_str(), host.size() + 1);
}

void ForgetTempPath() { g_tempHostPath[0] = '\0'; }

void Append(const std::uint8_t* data, std::size_t n) { WriteTemp(data, n); }

// Cuts the closed temporary file to length bytes (a navpoint area that
// broke off may have left part of itself behind) and syncs it again.
bool TrimTempFile(const std::string& dosPath, std::int32_t length) {
  const long long size = platform::FileSize(dosPath);
  if (size < 0) return false;
  if (size == length) return true;
  std::error_code error;
  std::filesystem::resize_file(platform::HostPath(dosPath), static_cast<std::uintmax_t>(length), error);
  if (error) return false;
  std::FILE* f = platform::OpenFile(dosPath, "r+b");
  if (!f) return false;
  bool ok = platform::SyncFile(f);
  return std::fclose(f) == 0 && ok;
}

// A section reply: the data without its last 6 bytes (never negative).
std::size_t SectionLength(int replyLength) { return replyLength > 9 ? static_cast<std::size_t>(replyLength - 9) : 0; }

void PauseForAttempt() { common::Pause(static_cast<std::int16_t>(S().attemptCounter + 1)); }

// One section reply: its data without the last 6 bytes go into the file,
// its length into the section lengths text. The configuration and the
// declaration are signed data; the status is not. Returns the reply length
// (not positive when the reply failed).
int ReadSection(const char* command, bool signedData) {
  Session& s = S();
  int L = GatedBlockCommand(command, 2, 0, s.reply, kReplySize);
  if (L <= 0) return L;
  std::size_t n = SectionLength(L);
  Append(s.reply, n);
  s.sectionLengths += (s.sectionLengths.empty() ? "" : ",") + std::to_string(n);
  StepProgress();
  s.fileLength += static_cast<std::int32_t>(n);
  if (signedData) s.signedLength += static_cast<std::int32_t>(n);
  return L;
}

// Step 6: the configuration, declaration, security, status and navpoint
// areas. A failure leaves the state where it got to.
void ReadSections(LogEntry& e) {
  Session& s = S();
  EnterUploadMode();
  e.state = kStateConfRequested;
  s.confOffset = s.fileLength;
  s.sectionLengths.clear();
  int L = ReadSection("X", true);
  if (L <= 0) return;
  if (L - 3 > 48) {
    s.confTimezone = s.reply[47];
    s.confClass = s.reply[48];
  } else {
    s.confTimezone = static_cast<std::uint8_t>(common::Recorder().utcOffset & 0xFF);
    s.confClass = common::Recorder().classCode;
  }
  e.state = kStateDeclRequested;

  PauseForAttempt();
  if (ReadSection("D", true) <= 0) return;
  e.state = kStateSecurityRequested;

  PauseForAttempt();
  if (GatedBlockCommand("B 128", 2, 0, s.security, kSecuritySize) <= 0) return;
  e.state = kStateStatusRequested;

  PauseForAttempt();
  if (ReadSection("W", false) <= 0) return;
  e.state = kStateNavRequested;

  std::int32_t size = StartBulk(130);
  int r = 0;
  if (size > 0) r = BulkReceive(size, false);
  ConfigurePort(4800);
  if (size < 0 || r != 0) return;
  s.fileLength += size;
  common::Pause(1);
  GatedCommand(kAttention);
  e.state = kStateAllReceived;
}

}  // namespace

void DiscardTempFile() {
  Session& s = S();
  if (s.tempFile) {
    std::fclose(s.tempFile);
    s.tempFile = nullptr;
  }
  if (!s.tempName.empty()) {
    platform::RemoveFile(s.tempName);
    s.tempName.clear();
  }
  ForgetTempPath();
}

std::string TempFileName(std::string_view fileName) {
  std::size_t dot = fileName.rfind('.');
  std::string name(fileName.substr(0, dot));
  return name + ".TMP";
}

std::string TransferLine(int attempt, const char* label, const char* fileName) {
  std::string text = attempt != 0 ? "Re-" : "";
  text += "transfer " + platform::Printable(label) + " to file " + platform::Printable(fileName) +
          "  -  ";
  if (text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

std::string HeaderSafeText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (c == ',' || c == '|' || u < 0x20 || u > 0x7E) c = ' ';
  }
  return out;
}

std::string CompleteSectionLengths(std::string_view lengths) {
  std::string out(lengths.empty() ? "0" : lengths);
  for (auto n = std::count(out.begin(), out.end(), ','); n < 2; ++n) out += ",0";
  return out;
}

std::string LayoutWithoutArea(std::string_view layout) {
  std::string length(layout.substr(0, layout.find(',')));
  return (length.empty() ? "0" : length) + ",0,0";
}

std::string KeptFileText(int state, std::string_view fileName) {
  std::string text = "Log file " + platform::Printable(fileName);
  if (state <= kStateStatusRequested) return text + " is incomplete: no status section, no navpoint data";
  if (state == kStateNavRequested) return text + " is incomplete: no navpoint data";
  return text + " did not pass the data integrity check";
}

std::string HeaderText(const HeaderValues& v) {
  std::string pilot = HeaderSafeText(v.pilotName);
  const std::string id = HeaderSafeText(v.idText);
  const std::string aircraft = HeaderSafeText(v.aircraftId);
  const std::string sections = CompleteSectionLengths(v.sectionLengths);
  std::string text;
  for (;;) {
    char one[256];
    std::snprintf(one, sizeof one, "%s,%ld,%s,%d,%s,%ld,%d", id.c_str(),
                  static_cast<long>(v.startTime), aircraft.c_str(), v.classCode, pilot.c_str(),
                  static_cast<long>(v.recordCount), v.timezone);
    char two[256];
    std::snprintf(two, sizeof two, ",%d,%d,%ld,%ld,%ld,%s,%s|\n", kHeadTextLength, kSignatureLength,
                  static_cast<long>(v.logDataLength), static_cast<long>(v.signedLength),
                  static_cast<long>(v.confOffset), sections.c_str(),
                  v.navpointLayout.c_str());
    text = std::string(one) + two;
    // Only the first 100 bytes are written. The line end after the bar is
    // the first to go; the bar itself must stay inside, so a pilot name
    // that would still push it out is shortened (the existing-file test
    // knows such a name by its full header).
    if (text.size() > static_cast<std::size_t>(kHeadTextLength)) text.pop_back();
    if (text.size() <= static_cast<std::size_t>(kHeadTextLength) || pilot.empty()) break;
    pilot.pop_back();
  }
  text.resize(kHeadTextLength, ' ');
  return text;
}

void WriteHeader() {
  Session& s = S();
  if (!s.tempFile || s.current < 0) return;
  const LogEntry& e = s.logs[s.current];
  const common::RecorderFields& f = common::Recorder();
  HeaderValues v;
  v.idText = s.recorder.idText;
  v.startTime = e.startTime;
  v.aircraftId = f.aircraftId;
  v.classCode = s.confClass;
  v.pilotName = f.pilotName;
  v.recordCount = e.countedRecords >= 0 ? e.countedRecords : e.lengthValue;
  v.timezone = s.confTimezone;
  v.logDataLength = s.logDataLength;
  v.signedLength = s.signedLength;
  v.confOffset = s.confOffset;
  v.sectionLengths = s.sectionLengths;
  // A file kept without its navpoint area says so: no navpoints.
  v.navpointLayout = e.state >= kStateAllReceived ? s.navpointLayout : LayoutWithoutArea(s.navpointLayout);
  std::string text = HeaderText(v);
  if (!s.repeatText.empty()) {
    std::size_t n = s.repeatText.size();
    if (n > static_cast<std::size_t>(kSignatureLength - kRepeatTextOffset - 1))
      n = static_cast<std::size_t>(kSignatureLength - kRepeatTextOffset - 1);
    std::memcpy(s.security + kRepeatTextOffset, s.repeatText.data(), n);
  }
  if (std::fseek(s.tempFile, 0, SEEK_SET) != 0) NoteTempFailure();
  WriteTemp(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  WriteTemp(s.security, kSignatureLength);
}

int RepairSecurityBlock(const std::string& path, std::uint8_t* security,
                        std::string_view repeatText) {
  std::vector<std::uint8_t> work(kReplySize);
  if (common::LogSecurityCheck(path, work.data(), work.size()) != 1) return 0;
  std::FILE* f = platform::OpenFile(path, "r+b");
  if (!f) return 0;
  // The signed data match the recorder's check block, so their own byte
  // sum is the data sum the file should carry.
  char head[common::kHeaderBytes + 1] = {};
  std::size_t got = std::fread(head, 1, common::kHeaderBytes, f);
  head[got] = '\0';
  char* fields[common::kHeaderMaxFields + 1] = {};
  int count = common::SplitFields(head, fields, common::kHeaderSpec, common::kHeaderMinFields,
                                  common::kHeaderMaxFields);
  long start = static_cast<long>(common::HeaderNumber(common::HeaderField(fields, count, 8))) +
               common::HeaderNumber(common::HeaderField(fields, count, 9));
  std::int32_t left = common::HeaderNumber(common::HeaderField(fields, count, 11));
  std::uint16_t sum = 0;
  bool whole = std::fseek(f, start, SEEK_SET) == 0;
  std::uint8_t piece[512];
  while (whole && left > 0) {
    std::size_t want = left < 512 ? static_cast<std::size_t>(left) : sizeof piece;
    std::size_t n = std::fread(piece, 1, want, f);
    if (n == 0) whole = false;
    sum = common::DataSum(piece, n, sum);
    left -= static_cast<std::int32_t>(n);
  }
  std::uint8_t block[kSignatureLength] = {};
  std::memcpy(block, work.data(), 16);
  std::memcpy(block + 16, security + 16, 16);
  block[32] = static_cast<std::uint8_t>(sum >> 8);
  block[33] = static_cast<std::uint8_t>(sum & 0xFF);
  std::size_t n = repeatText.size();
  if (n > static_cast<std::size_t>(kSignatureLength - kRepeatTextOffset - 1))
    n = static_cast<std::size_t>(kSignatureLength - kRepeatTextOffset - 1);
  std::memcpy(block + kRepeatTextOffset, repeatText.data(), n);
  bool ok = whole && std::fseek(f, kHeadTextLength, SEEK_SET) == 0 &&
            std::fwrite(block, 1, sizeof block, f) == sizeof block;
  ok = platform::SyncFile(f) && ok;
  ok = std::fclose(f) == 0 && ok;
  if (ok) std::memcpy(security, block, sizeof block);
  return ok ? 1 : 0;
}

int TransferAttempt() {
  Session& s = S();
  LogEntry& e = s.logs[s.current];
  if (s.abortLevel != 0) return 0;

  // Step 2: the temporary file, created anew. A regular file left there by
  // a killed run is replaced; anything else there is not touched.
  DiscardTempFile();
  const std::string tempName = s.settings.logDirectory + TempFileName(e.fileName);
  s.tempWriteError = 0;
  std::string reason;
  s.tempFile = platform::CreateFreshFile(tempName, reason);
  if (!s.tempFile) {
    int error = errno;
    std::string text = "Unable to open file " + platform::Printable(tempName);
    if (s.settings.displayLevel > 1) text += " (" + std::to_string(error) + ")";
    text += ": " + platform::Printable(reason);
    Report(5, text);
    e.state = kStateNotOpened;
    return 9;
  }
  s.tempName = tempName;
  RememberTempPath(s.tempName);

  // Step 3: the placeholder head.
  std::uint8_t head[kHeadLength] = {};
  std::memset(head, ' ', 99);
  head[99] = '\r';
  Append(head, sizeof head);
  s.fileLength = kHeadLength;
  s.logDataLength = 0;
  s.signedLength = 0;
  s.confOffset = 0;
  std::memset(s.security, 0, sizeof s.security);

  bool communicationFailure = false;
  bool failed = false;
  // Step 4: prepare.
  common::ShowStatus("0%");
  if (EnterUploadMode() == 0) {
    common::ShowStatus("communication failure\n");
    s.abortLevel = 2;
    communicationFailure = true;
    failed = true;
  }
  if (!failed && !s.navpointLayoutKnown) {
    common::Pause(0);
    int L = GatedBlockCommand("C", 2, 0, s.reply, kReplySize);
    if (s.abortLevel != 0) {
      failed = true;
    } else if (L >= 7) {
      unsigned count = common::ReadBigEndian(s.reply, 2);
      unsigned length = s.reply[2];
      unsigned aux = s.reply[3] < 32 ? 0u : s.reply[3];
      s.navpointLayoutKnown = count * length + aux != 0;
      char text[48];
      std::snprintf(text, sizeof text, "%u,%u,%u", length, count, aux);
      s.navpointLayout = text;
    }
  }
  if (s.navpointLayout.empty()) s.navpointLayout = "0,0,0";
  if (!failed) {
    s.repeatText.clear();
    s.sectionLengths.clear();
    s.progressCounter = 0;
    s.progressTotal = 0;
    if (CheckInterrupt(s.attemptCounter + 1) == 0) {
      GatedBlockCommand("B 129", 2, 8, s.reply, kReplySize);
      CheckInterrupt(s.attemptCounter + 1);
    }
    if (s.abortLevel != 0) failed = true;
    else e.state = kStatePrepared;
  }

  // Step 5: the log data.
  if (!failed) {
    e.state = kStateLogRequested;
    std::int32_t size = StartBulk(e.number);
    int r = -1;
    if (size > 0) r = BulkReceive(size, true);
    ConfigurePort(4800);
    if (r == 0) {
      s.logDataLength = size;
      s.fileLength += size;
      s.signedLength += size;
      int prompt = GatedCommand("\r");
      if (prompt == 1 || prompt == 2)
        e.state = kStateLogReceived;
      else
        failed = true;
    } else {
      failed = true;
    }
  }

  // Step 6: the other areas.
  if (!failed) ReadSections(e);

  // Step 7: the run is stopping; the file goes at the end of the run.
  if (s.abortLevel != 0 && !communicationFailure) return 0;

  // Step 8: the head, then the file is closed.
  if (!communicationFailure) WriteHeader();
  if (!platform::SyncFile(s.tempFile)) NoteTempFailure();
  if (std::fclose(s.tempFile) != 0) NoteTempFailure();
  s.tempFile = nullptr;

  // A file the disk did not take whole is no log file: it is never given
  // the final name, and the run stops (the next log would fare no better).
  if (s.tempWriteError != 0) {
    std::string text = "Unable to write file " + platform::Printable(s.tempName);
    if (s.settings.displayLevel > 1) text += " (" + std::to_string(s.tempWriteError) + ")";
    DiscardTempFile();
    Report(5, text);
    e.state = kStateNotOpened;
    return 9;
  }

  // Step 9: the checks.
  if (!communicationFailure) {
    if (e.state < kStateAllReceived) {
      std::string text = "communication problem\n";
      if (s.settings.displayLevel > 1)
        text = "communication problem (" + std::to_string(e.state + 100) + ")\n";
      common::ShowStatus(text);
    } else {
      int r = common::LogDataCheck(s.tempName, s.reply, kReplySize);
      if (r != 1 && !s.repeatText.empty()) r = RepairSecurityBlock(s.tempName, s.security, s.repeatText);
      if (r == 1)
        e.state = kStateComplete;
      else
        common::ShowStatus("data integrity problem\n");
    }
  }

  // Step 10: the attempt's outcome. The last attempt's file is kept when it
  // got past the security block, but only in place of nothing.
  bool kept = false;
  if (e.state < kStateComplete) {
    ++s.attemptCounter;
    if (s.attemptCounter < 2 || e.state < kStateStatusRequested) e.state = kStateNotStarted;
    else kept = true;
  }
  const std::string finalName = s.settings.logDirectory + e.fileName;
  if (kept && platform::StatPath(finalName) != platform::PathType::None) {
    DiscardTempFile();
    Report(3, "Transfer failed");
    Report(0, "File " + platform::Printable(e.fileName) + " left as it was");
    e.state = kStateFailed;
    CheckInterrupt(1);
    return 0;
  }
  // A kept file ends where its last good area ended.
  if (kept && !TrimTempFile(s.tempName, s.fileLength)) {
    DiscardTempFile();
    Report(5, "Unable to write file " + platform::Printable(s.tempName));
    e.state = kStateNotOpened;
    return 9;
  }

  // Step 11: the final name, taken with one rename.
  if (e.state > 0) {
    if (!kept) common::ShowStatus("complete\n");
    if (platform::RenameFile(s.tempName, finalName)) {
      s.tempName.clear();
      ForgetTempPath();
      ++s.logsTransferred;
      s.lastTransferred = s.current;
      s.transferredLogs.push_back(s.current);
      if (kept) Report(3, KeptFileText(e.state, e.fileName));
    } else {
      DiscardTempFile();
      Report(5, "Unable to open file " + platform::Printable(finalName));
      e.state = kStateNotStarted;
    }
  } else {
    DiscardTempFile();
    // Upload mode refused (no retry follows) is a failed transfer as much
    // as a second failed attempt: it must not end as "nothing to transfer".
    if (s.attemptCounter >= 2 || communicationFailure) Report(3, "Transfer failed");
  }

  CheckInterrupt(1);
  return e.state > 0 ? 0 : 1;
}

void TransferLog() {
  Session& s = S();
  LogEntry& e = s.logs[s.current];
  s.attemptCounter = 0;
  e.state = kStateNotStarted;
  common::ShowStatus("INIT");
  int before = s.logsTransferred;
  while (s.attemptCounter < 2 && s.abortLevel == 0) {
    Report(0, TransferLine(s.attemptCounter, e.label, e.fileName));
    if (TransferAttempt() == 0) break;
  }
  if (s.logsTransferred == before && e.state != kStateNotOpened) e.state = kStateFailed;
}

}  // namespace pullvrn
