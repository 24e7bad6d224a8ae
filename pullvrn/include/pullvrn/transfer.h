// The transfer of one log into a .ZOR log file: attempts and states, the
// placeholder head, the sections, the header, the checks and the security
// block repair, the rename to the final name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "logformat/zor.h"
#include "platform/files.h"
#include "pullvrn/link.h"
#include "pullvrn/session.h"

namespace pullvrn {

// The head PULL-VRN writes: the header text and the security block.
inline constexpr int kHeadTextLength = logformat::kWrittenHeaderLength;
inline constexpr int kSignatureLength = logformat::kWrittenSignatureLength;
inline constexpr int kHeadLength = kHeadTextLength + kSignatureLength;
inline constexpr int kRepeatTextOffset = 40;

struct HeaderValues {
  std::string idText;
  std::int32_t startTime = 0;
  std::string aircraftId;
  int classCode = 0;
  std::string pilotName;
  std::int32_t recordCount = 0;
  int timezone = 0;  // 0..255
  std::int32_t logDataLength = 0;
  std::int32_t signedLength = 0;
  std::int32_t confOffset = 0;
  std::string sectionLengths;
  std::string navpointLayout;
};

// A text from the recorder as the header may carry it: ",", "|" and every
// byte outside 0x20..0x7E become a blank (the configuration section keeps
// the recorder's own bytes); common::HeaderSafeText.
std::string HeaderSafeText(std::string_view text);

// The three section lengths of the header, a section not read as 0:
// "100,69" gives "100,69,0", "" gives "0,0,0".
std::string CompleteSectionLengths(std::string_view lengths);

// The navpoint layout of a file without its navpoint area: the record
// length kept, no navpoints and no aux data ("48,5,64" gives "48,0,0").
std::string LayoutWithoutArea(std::string_view layout);

// What the run says of a log file kept after its last attempt failed in
// state 7 or beyond: the part that is missing, or the failed check.
std::string KeptFileText(State state, std::string_view fileName);

// The 100 bytes of header text, blank-padded after its line end. The texts
// are made header-safe and the section lengths complete here.
std::string HeaderText(const HeaderValues& values);

// The .TMP name of a log file name.
std::string TempFileName(std::string_view fileName);

// "transfer ..." / "Re-transfer ..." line of an attempt.
std::string TransferLine(int attempt, const char* label, const char* fileName);

// Rebuilds the security block of a finished temporary file whose data
// check failed: true when the file's check block matches its signed data
// and the block was written.
bool RepairSecurityBlock(const std::string& path, std::uint8_t* security,
                         std::string_view repeatText);
bool RepairSecurityBlock(platform::FolderCache& folders, const std::string& path, std::uint8_t* security,
                         std::string_view repeatText);

// How many attempts a log is given.
inline constexpr int kAttempts = 2;

// What becomes of an attempt's file once its exchanges and checks are done.
enum class Disposal {
  Commit,  // complete: it takes the log file's name
  Retry,   // removed; another attempt follows
  Keep,    // the last attempt got past the security block: kept, in place of nothing
  Fail,    // removed; the transfer failed
};
// attemptsMade counts this one; uploadRefused: the recorder never went
// into upload mode (nothing follows that).
Disposal DisposalOf(State state, int attemptsMade, bool uploadRefused);

// The head of the open temporary file: the header text and the security block.
void WriteHeader(Session& s);
// Transfers the session's current log, in up to kAttempts attempts. True
// when the run may go on to its next log: the log is there, or its
// transfer failed (reported) while the recorder kept answering; false when
// the run was interrupted, the recorder would not go into upload mode or a
// file could not be made, written or named.
bool TransferLog(Link& link);

// Before the current log is transferred: whether the file of its name, when
// there is one (-o), can be replaced now. One that another program holds
// (Windows) is reported with the reason, and the log is not transferred:
// the download would only end in a file that cannot take its name. The
// file itself is left as it is.
bool FinalNameReplaceable(Link& link);

}  // namespace pullvrn
