// The transfer of one log into a .ZOR log file.
#include "pullvrn/transfer.h"

#include <algorithm>
#include <array>
#include <span>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/common.h"
#include "logformat/logformat.h"
#include "platform/console.h"
#include "platform/files.h"

namespace pullvrn {
namespace {

// Cuts the closed temporary file to length bytes (a navpoint area that
// broke off may have left part of itself behind) and syncs it again.
bool TrimTempFile(platform::FolderCache& folders, const std::string& dosPath, std::int32_t length) {
  const long long size = platform::FileSize(folders, dosPath);
  if (size < 0) return false;
  if (size == length) return true;
  if (!platform::TruncateFile(dosPath, length)) return false;
  OwnedFile file(platform::OpenFile(folders, dosPath, "r+b"));
  if (!file) return false;
  bool ok = platform::SyncFile(file.get());
  return std::fclose(file.release()) == 0 && ok;
}

// Fields first..last of f from a comma-separated text; the last takes the rest.
template <std::size_t N>
void SplitInto(std::string_view text, std::array<std::string, N>& f, int first, int last) {
  for (int n = first; n < last; ++n) {
    const std::size_t comma = text.find(logformat::kFieldSeparator);
    f[static_cast<std::size_t>(n)] = std::string(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  f[static_cast<std::size_t>(last)] = std::string(text);
}

// The sections follow the head in the order they are read from the
// recorder: the log, then the configuration, declaration and status, then
// the navpoint area (its auxiliary data and navpoints).
static_assert(logformat::kSectionOrder[2] == logformat::Section::Log &&
              logformat::kSectionOrder[3] == logformat::Section::Configuration &&
              logformat::kSectionOrder[4] == logformat::Section::Declaration &&
              logformat::kSectionOrder[5] == logformat::Section::Status &&
              logformat::kSectionOrder[6] == logformat::Section::Auxiliary &&
              logformat::kSectionOrder[7] == logformat::Section::Navpoints);

// A section reply: the data without its last 6 bytes (never negative).
std::size_t SectionLength(int replyLength) { return replyLength > 9 ? static_cast<std::size_t>(replyLength - 9) : 0; }

void PauseForAttempt(const Session& s) { common::Pause(static_cast<std::int16_t>(s.attemptCounter + 1)); }

// One section reply: its data without the last 6 bytes go into the file,
// its length into the section lengths text. The configuration and the
// declaration are signed data; the status is not.
Reply ReadSection(Link& link, const char* command, bool signedData) {
  Session& s = link.session();
  TransferState& t = s.transfer;
  const Reply r = link.GatedBlockCommand(command, 2, 0, s.reply, kReplySize);
  if (!r.Received()) return r;
  std::size_t n = SectionLength(r.length);
  t.file.Write(s.reply, n);
  t.sectionLengths += (t.sectionLengths.empty() ? "" : ",") + std::to_string(n);
  link.StepProgress();
  t.fileLength += static_cast<std::int32_t>(n);
  if (signedData) t.signedLength += static_cast<std::int32_t>(n);
  return r;
}

// Step 2: the temporary file, created anew. A regular file left there by
// a killed run is replaced; anything else there is not touched.
bool CreateTempFile(Link& link, LogEntry& e) {
  Session& s = link.session();
  const std::string tempName = s.settings.logFolder + TempFileName(e.fileName);
  std::string reason;
  if (s.transfer.file.Create(s.folders, tempName, reason)) return true;
  const int error = errno;
  std::string text = "Unable to open file " + platform::Printable(s.settings.logDirectory + TempFileName(e.fileName));
  if (s.settings.displayLevel > 1) text += " (" + std::to_string(error) + ")";
  text += ": " + platform::Printable(reason);
  link.Report(Code::FileError, text);
  e.state = State::NotOpened;
  return false;
}

// Step 3: the placeholder head, and the attempt's figures from the start.
void WritePlaceholderHead(TransferState& t) {
  std::uint8_t head[kHeadLength] = {};
  std::memset(head, ' ', kHeadTextLength - 1);
  head[kHeadTextLength - 1] = '\r';
  t.file.Write(head, sizeof head);
  t.fileLength = kHeadLength;
  t.logDataLength = 0;
  t.signedLength = 0;
  t.confOffset = 0;
  t.headerTextsRead = false;
  std::memset(t.security, 0, sizeof t.security);
}

// The navpoint layout the recorder reports, asked once a run until it
// reports navpoints; false when the run is stopping.
bool ReadNavpointLayout(Link& link) {
  Session& s = link.session();
  TransferState& t = s.transfer;
  common::Pause(0);
  const Reply r = link.GatedBlockCommand("C", 2, 0, s.reply, kReplySize);
  if (s.abortLevel != 0) return false;
  if (r.Received() && r.length >= 7) {
    unsigned count = common::ReadBigEndian(s.reply, 2);
    unsigned length = s.reply[2];
    unsigned aux = s.reply[3] < 32 ? 0u : s.reply[3];
    t.navpointLayoutKnown = count * length + aux != 0;
    char text[48];
    std::snprintf(text, sizeof text, "%u,%u,%u", length, count, aux);
    t.navpointLayout = text;
  }
  return true;
}

enum class Preparation { Ready, Failed, UploadRefused };

// Step 4: upload mode, the navpoint layout and the log directory again.
Preparation Prepare(Link& link, LogEntry& e) {
  Session& s = link.session();
  TransferState& t = s.transfer;
  link.reporter().Status("0%");
  if (!link.EnterUploadMode()) {
    // Interrupted meanwhile: the run is stopping, the recorder did not fail.
    if (s.abortLevel != 0) return Preparation::Failed;
    link.reporter().Status("communication failure\n");
    s.abortLevel = 2;
    if (t.navpointLayout.empty()) t.navpointLayout = "0,0,0";
    return Preparation::UploadRefused;
  }
  const bool layoutRead = t.navpointLayoutKnown || ReadNavpointLayout(link);
  if (t.navpointLayout.empty()) t.navpointLayout = "0,0,0";
  if (!layoutRead) return Preparation::Failed;
  t.repeatText.clear();
  t.sectionLengths.clear();
  s.progress.counter = 0;
  s.progress.total = 0;
  if (!link.CheckInterrupt(s.attemptCounter + 1)) {
    link.GatedBlockCommand("B 129", 2, 8, s.reply, kReplySize);
    link.CheckInterrupt(s.attemptCounter + 1);
  }
  if (s.abortLevel != 0) return Preparation::Failed;
  e.state = State::Prepared;
  return Preparation::Ready;
}

// Step 5: the log data, then the recorder's prompt.
bool ReceiveLogData(Link& link, LogEntry& e) {
  Session& s = link.session();
  TransferState& t = s.transfer;
  e.state = State::LogRequested;
  std::optional<std::int32_t> size = link.StartBulk(e.number);
  bool received = false;
  if (size && *size > 0) received = link.BulkReceive(*size, true) == Bulk::Received;
  link.port().SetSpeed(4800);
  if (!received) return false;
  t.logDataLength = *size;
  t.fileLength += *size;
  t.signedLength += *size;
  if (!IsPrompt(link.GatedCommand("\r"))) return false;
  e.state = State::LogReceived;
  return true;
}

// Step 6: the configuration, declaration, security, status and navpoint
// areas. A failure leaves the state where it got to.
void ReadSections(Link& link, LogEntry& e) {
  Session& s = link.session();
  TransferState& t = s.transfer;
  link.EnterUploadMode();
  e.state = State::ConfRequested;
  t.confOffset = t.fileLength;
  t.sectionLengths.clear();
  const Reply conf = ReadSection(link, "X", true);
  if (!conf.Received()) return;
  if (conf.length - 3 > 48) {
    t.confTimezone = s.reply[47];
    t.confClass = s.reply[48];
  } else {
    t.confTimezone = static_cast<std::uint8_t>(s.recorder.fields.utcOffset & 0xFF);
    t.confClass = s.recorder.fields.classCode;
  }
  // The header shows the pilot and aircraft of the section it signs.
  t.headerTexts = common::HeaderTextsOfConfiguration(s.reply, SectionLength(conf.length));
  t.headerTextsRead = true;
  e.state = State::DeclRequested;

  PauseForAttempt(s);
  if (!ReadSection(link, "D", true).Received()) return;
  e.state = State::SecurityRequested;

  PauseForAttempt(s);
  if (!link.GatedBlockCommand("B 128", 2, 0, t.security, kSecuritySize).Received()) return;
  e.state = State::StatusRequested;

  PauseForAttempt(s);
  if (!ReadSection(link, "W", false).Received()) return;
  e.state = State::NavRequested;

  std::optional<std::int32_t> size = link.StartBulk(130);
  Bulk r = Bulk::Received;
  if (size && *size > 0) r = link.BulkReceive(*size, false);
  link.port().SetSpeed(4800);
  if (!size || r != Bulk::Received) return;
  t.fileLength += *size;
  common::Pause(1);
  link.GatedCommand(kAttention);
  e.state = State::AllReceived;
}

// Step 9: the checks of a file that got all its areas; a failed data
// check is mended when only repeated blocks spoiled the data sum.
void CheckFile(Link& link, LogEntry& e) {
  Session& s = link.session();
  TransferState& t = s.transfer;
  if (e.state < State::AllReceived) {
    std::string text = "communication problem\n";
    if (s.settings.displayLevel > 1)
      text = "communication problem (" + std::to_string(static_cast<int>(e.state) + 100) + ")\n";
    if (link.port().Gone()) text = "communication failure\n";  // no attempt can follow
    link.reporter().Status(text);
    return;
  }
  bool good = common::CheckLogData(s.folders, t.file.Name(), s.reply) == common::CheckResult::Pass;
  if (!good && !t.repeatText.empty()) good = RepairSecurityBlock(s.folders, t.file.Name(), t.security, t.repeatText);
  if (good)
    e.state = State::Complete;
  else
    link.reporter().Status("data integrity problem\n");
}

// How the steps of an attempt up to its checks ended.
enum class Attempt {
  Stopped,        // the run is stopping; the file goes at the end of the run
  FileFailed,     // the file could not be made or written whole (reported)
  UploadRefused,  // the recorder did not go into upload mode
  Checked,        // the file is closed; the log's state says how far it got
};

// Steps 2 to 9 of one attempt.
Attempt TransferAttempt(Link& link, LogEntry& e) {
  Session& s = link.session();
  TransferState& t = s.transfer;
  if (s.abortLevel != 0) return Attempt::Stopped;
  if (!CreateTempFile(link, e)) return Attempt::FileFailed;
  WritePlaceholderHead(t);
  const Preparation prepared = Prepare(link, e);
  if (prepared == Preparation::Ready && ReceiveLogData(link, e)) ReadSections(link, e);
  const bool uploadRefused = prepared == Preparation::UploadRefused;

  // Step 7: the run is stopping.
  if (s.abortLevel != 0 && !uploadRefused) return Attempt::Stopped;

  // Step 8: the head, then the file is closed.
  if (!uploadRefused) WriteHeader(s);
  t.file.Close();
  // A file the disk did not take whole is no log file: it is never given
  // the final name, and the run stops (the next log would fare no better).
  if (t.file.WriteError() != 0) {
    std::string text = "Unable to write file " + platform::Printable(s.settings.logDirectory + TempFileName(e.fileName));
    if (s.settings.displayLevel > 1) text += " (" + std::to_string(t.file.WriteError()) + ")";
    t.file.Discard();
    link.Report(Code::FileError, text);
    e.state = State::NotOpened;
    return Attempt::FileFailed;
  }
  if (!uploadRefused) CheckFile(link, e);
  return uploadRefused ? Attempt::UploadRefused : Attempt::Checked;
}

// Step 11: the final name, taken with one rename.
void CommitLogFile(Link& link, LogEntry& e, bool kept) {
  Session& s = link.session();
  const std::string finalName = s.settings.logFolder + e.fileName;
  std::string reason;
  if (s.transfer.file.Commit(finalName, reason)) {
    // "complete" only once the log stands under its name.
    if (!kept) link.reporter().Status("complete\n");
    ++s.logsTransferred;
    s.transferredLogs.push_back(s.current);
    if (kept) link.Report(Code::Communication, KeptFileText(e.state, e.fileName));
  } else {
    s.transfer.file.Discard();
    link.Report(Code::FileError, "Unable to open file " + platform::Printable(s.settings.logDirectory + e.fileName) + ": " +
                                     platform::Printable(reason));
    e.state = State::NotStarted;
  }
}

// The last attempt's file, kept in place of nothing and cut to where its
// last good area ended. False when it could not be cut (reported).
bool KeepLogFile(Link& link, LogEntry& e) {
  Session& s = link.session();
  TempLogFile& file = s.transfer.file;
  if (platform::StatPath(s.folders, s.settings.logFolder + e.fileName) != platform::PathType::None) {
    file.Discard();
    link.Report(Code::Communication, "Transfer failed");
    link.Report(Code::Info, "File " + platform::Printable(e.fileName) + " left as it was");
    e.state = State::Failed;
    return true;
  }
  if (!TrimTempFile(s.folders, file.Name(), s.transfer.fileLength)) {
    const std::string text = "Unable to write file " + platform::Printable(s.settings.logDirectory + TempFileName(e.fileName));
    file.Discard();
    link.Report(Code::FileError, text);
    e.state = State::NotOpened;
    return false;
  }
  CommitLogFile(link, e, true);
  return true;
}

// Step 10: what becomes of the attempt's file. False when the run stops
// on a file that could not be written (reported).
bool Dispose(Link& link, LogEntry& e, Disposal disposal) {
  switch (disposal) {
    case Disposal::Commit:
      CommitLogFile(link, e, false);
      return true;
    case Disposal::Keep:
      return KeepLogFile(link, e);
    case Disposal::Retry:
      e.state = State::NotStarted;
      link.session().transfer.file.Discard();
      return true;
    case Disposal::Fail:
      e.state = State::NotStarted;
      link.session().transfer.file.Discard();
      link.Report(Code::Communication, "Transfer failed");
      return true;
  }
  return true;
}

}  // namespace

Disposal DisposalOf(State state, int attemptsMade, bool uploadRefused) {
  if (state == State::Complete) return Disposal::Commit;
  // Upload mode refused (no retry follows) is a failed transfer as much as
  // a last failed attempt: it must not end as "nothing to transfer".
  if (uploadRefused) return Disposal::Fail;
  if (attemptsMade < kAttempts) return Disposal::Retry;
  // The last attempt's file is kept when it got past the security block.
  return state >= State::StatusRequested ? Disposal::Keep : Disposal::Fail;
}

bool TransferLog(Link& link) {
  Session& s = link.session();
  LogEntry& e = s.logs[s.current];
  s.attemptCounter = 0;
  e.state = State::NotStarted;
  link.reporter().KeepStatus();
  const int before = s.logsTransferred;
  bool goOn = true;  // nothing happened that keeps the next log from its transfer
  while (s.attemptCounter < kAttempts && s.abortLevel == 0) {
    link.Report(Code::Info, TransferLine(s.attemptCounter, e.label, e.fileName));
    const Attempt attempt = TransferAttempt(link, e);
    if (attempt == Attempt::Stopped) {
      goOn = false;
      break;
    }
    if (attempt == Attempt::FileFailed) {
      goOn = false;
      continue;  // reported: the run stops
    }
    // A recorder that would not go into upload mode answers no more.
    if (attempt == Attempt::UploadRefused) goOn = false;
    if (e.state != State::Complete) ++s.attemptCounter;
    // On a device that is gone no further attempt can work: this one is
    // the last, its file is kept or dropped as a last one's is, and the
    // run ends.
    const bool gone = e.state != State::Complete && link.port().Gone();
    if (gone) {
      s.attemptCounter = kAttempts;
      goOn = false;
    }
    const Disposal disposal = DisposalOf(e.state, s.attemptCounter, attempt == Attempt::UploadRefused);
    const std::size_t transferred = s.transferredLogs.size();
    if (!Dispose(link, e, disposal)) {
      goOn = false;
      continue;
    }
    // A log file that could not take its name (reported) stops the run.
    if ((disposal == Disposal::Commit || disposal == Disposal::Keep) && e.state != State::Failed &&
        s.transferredLogs.size() == transferred)
      goOn = false;
    if (gone) break;
    if (link.CheckInterrupt(1)) goOn = false;
    if (e.state > State::NotStarted) break;  // the log file is there, or stays as it was
  }
  if (s.logsTransferred == before && e.state != State::NotOpened) e.state = State::Failed;
  return goOn;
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

std::string HeaderSafeText(std::string_view text) { return common::HeaderSafeText(text); }

std::string CompleteSectionLengths(std::string_view lengths) {
  std::string out(lengths.empty() ? "0" : lengths);
  for (auto n = std::count(out.begin(), out.end(), ','); n < 2; ++n) out += ",0";
  return out;
}

std::string LayoutWithoutArea(std::string_view layout) {
  std::string length(layout.substr(0, layout.find(',')));
  return (length.empty() ? "0" : length) + ",0,0";
}

std::string KeptFileText(State state, std::string_view fileName) {
  std::string text = "Log file " + platform::Printable(fileName);
  if (state <= State::StatusRequested) return text + " is incomplete: no status section, no navpoint data";
  if (state == State::NavRequested) return text + " is incomplete: no navpoint data";
  return text + " did not pass the data integrity check";
}

std::string HeaderText(const HeaderValues& v) {
  namespace field = logformat::field;
  std::string pilot = HeaderSafeText(v.pilotName);
  std::array<std::string, field::kCount + 1> f;  // f[0] unused
  f[field::kBibID] = HeaderSafeText(v.idText);
  f[field::kSite] = std::to_string(v.startTime);
  f[field::kAircraftID] = HeaderSafeText(v.aircraftId);
  f[field::kClass] = std::to_string(v.classCode);
  f[field::kRecordCount] = std::to_string(v.recordCount);
  f[field::kTimezone] = std::to_string(v.timezone);
  f[field::kHeaderLength] = std::to_string(kHeadTextLength);
  f[field::kSignatureLength] = std::to_string(kSignatureLength);
  f[field::kFlightLogLength] = std::to_string(v.logDataLength);
  f[field::kFlightSig] = std::to_string(v.signedLength);
  f[field::kConfOffset] = std::to_string(v.confOffset);
  // The section lengths: configuration, declaration, status.
  SplitInto(CompleteSectionLengths(v.sectionLengths), f, field::kConfLength, field::kStatLength);
  // The navpoint layout: record length, count, auxiliary length.
  SplitInto(v.navpointLayout, f, field::kNavpointLength, field::kAuxLength);
  std::string text;
  for (;;) {
    f[field::kPilotName] = pilot;
    text = f[1];
    for (int n = 2; n <= field::kCount; ++n) text += logformat::kFieldSeparator + f[static_cast<std::size_t>(n)];
    text += logformat::kHeaderEnd;
    text += '\n';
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

void WriteHeader(Session& s) {
  TransferState& t = s.transfer;
  if (!t.file.IsOpen() || s.current < 0) return;
  const LogEntry& e = s.logs[s.current];
  const common::RecorderFields& f = s.recorder.fields;
  HeaderValues v;
  v.idText = s.recorder.idText;
  v.startTime = e.startTime;
  const common::HeaderTexts texts = t.headerTextsRead ? t.headerTexts : common::HeaderTextsOf(f);
  v.aircraftId = texts.aircraftId;
  v.classCode = t.confClass;
  v.pilotName = texts.pilotName;
  v.recordCount = e.countedRecords >= 0 ? e.countedRecords : e.lengthValue;
  v.timezone = t.confTimezone;
  v.logDataLength = t.logDataLength;
  v.signedLength = t.signedLength;
  v.confOffset = t.confOffset;
  v.sectionLengths = t.sectionLengths;
  // A file kept without its navpoint area says so: no navpoints.
  v.navpointLayout = e.state >= State::AllReceived ? t.navpointLayout : LayoutWithoutArea(t.navpointLayout);
  std::string text = HeaderText(v);
  if (!t.repeatText.empty()) {
    std::size_t n = t.repeatText.size();
    if (n > static_cast<std::size_t>(kSignatureLength - kRepeatTextOffset - 1))
      n = static_cast<std::size_t>(kSignatureLength - kRepeatTextOffset - 1);
    std::memcpy(t.security + kRepeatTextOffset, t.repeatText.data(), n);
  }
  t.file.Rewind();
  t.file.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  t.file.Write(t.security, kSignatureLength);
}

bool RepairSecurityBlock(const std::string& path, std::uint8_t* security,
                         std::string_view repeatText) {
  platform::FolderCache folders;
  return RepairSecurityBlock(folders, path, security, repeatText);
}

bool RepairSecurityBlock(platform::FolderCache& folders, const std::string& path, std::uint8_t* security,
                         std::string_view repeatText) {
  std::vector<std::uint8_t> work(kReplySize);
  if (common::CheckLogSecurity(folders, path, work) != common::CheckResult::Pass) return false;
  OwnedFile file(platform::OpenFile(folders, path, "r+b"));
  if (!file) return false;
  std::FILE* f = file.get();
  // The signed data match the recorder's check block, so their own byte
  // sum is the data sum the file should carry.
  bool whole = false;
  std::uint16_t sum = 0;
  {
    logformat::ByteReader reader;
    if (reader.Open(folders, path)) {
      std::uint8_t head[logformat::kHeaderBytes] = {};
      const std::size_t got = reader.ReadAt(0, head);
      const logformat::Place data =
          logformat::SignedData(logformat::ChecksLayout(logformat::SplitHeader(std::span(head, got))));
      if (data.offset >= 0) {
        const std::int64_t read = reader.Scan(data.offset, data.length, [&](const std::uint8_t* p, std::size_t n) {
          sum = common::DataSum(p, n, sum);
        });
        whole = data.length <= 0 || read == data.length;
      }
    }
  }
  using logformat::kCheckBlockLength;
  using logformat::kCheckBlockOffset;
  using logformat::kDataSumOffset;
  std::uint8_t block[kSignatureLength] = {};
  std::memcpy(block + kCheckBlockOffset, work.data() + kCheckBlockOffset, kCheckBlockLength);
  std::memcpy(block + 16, security + 16, 16);
  block[kDataSumOffset] = static_cast<std::uint8_t>(sum >> 8);
  block[kDataSumOffset + 1] = static_cast<std::uint8_t>(sum & 0xFF);
  std::size_t n = repeatText.size();
  if (n > static_cast<std::size_t>(kSignatureLength - kRepeatTextOffset - 1))
    n = static_cast<std::size_t>(kSignatureLength - kRepeatTextOffset - 1);
  std::memcpy(block + kRepeatTextOffset, repeatText.data(), n);
  bool ok = whole && std::fseek(f, kHeadTextLength, SEEK_SET) == 0 &&
            std::fwrite(block, 1, sizeof block, f) == sizeof block;
  ok = platform::SyncFile(f) && ok;
  ok = std::fclose(file.release()) == 0 && ok;
  if (ok) std::memcpy(security, block, sizeof block);
  return ok;
}

bool FinalNameReplaceable(Link& link) {
  Session& s = link.session();
  LogEntry& e = s.logs[s.current];
  const std::string finalName = s.settings.logDirectory + e.fileName;
  std::string reason;
  if (platform::CheckReplaceable(finalName, reason)) return true;
  link.Report(Code::FileError, "Unable to open file " + platform::Printable(finalName) + ": " + platform::Printable(reason));
  e.state = State::Failed;
  return false;
}

}  // namespace pullvrn
