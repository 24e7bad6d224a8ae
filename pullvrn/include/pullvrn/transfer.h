// The transfer of one log into a .ZOR log file: attempts and states, the
// placeholder head, the sections, the header, the checks and the security
// block repair, the rename to the final name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pullvrn/session.h"

namespace pullvrn {

inline constexpr int kHeadTextLength = 100;
inline constexpr int kSignatureLength = 64;
inline constexpr int kHeadLength = kHeadTextLength + kSignatureLength;
inline constexpr int kRepeatTextOffset = 40;

// Progress states of a log.
enum : std::int16_t {
  kStateNotStarted = 0, kStatePrepared = 1, kStateLogRequested = 2, kStateLogReceived = 3,
  kStateConfRequested = 4, kStateDeclRequested = 5, kStateSecurityRequested = 6,
  kStateStatusRequested = 7, kStateNavRequested = 8, kStateAllReceived = 9, kStateComplete = 10,
  kStateNotOpened = -1, kStateFailed = 99
};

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
// the recorder's own bytes).
std::string HeaderSafeText(std::string_view text);

// The three section lengths of the header, a section not read as 0:
// "100,69" gives "100,69,0", "" gives "0,0,0".
std::string CompleteSectionLengths(std::string_view lengths);

// The navpoint layout of a file without its navpoint area: the record
// length kept, no navpoints and no aux data ("48,5,64" gives "48,0,0").
std::string LayoutWithoutArea(std::string_view layout);

// What the run says of a log file kept after its last attempt failed in
// state 7 or beyond: the part that is missing, or the failed check.
std::string KeptFileText(int state, std::string_view fileName);

// The 100 bytes of header text, blank-padded after its line end. The texts
// are made header-safe and the section lengths complete here.
std::string HeaderText(const HeaderValues& values);

// The .TMP name of a log file name.
std::string TempFileName(std::string_view fileName);

// "transfer ..." / "Re-transfer ..." line of an attempt.
std::string TransferLine(int attempt, const char* label, const char* fileName);

// Rebuilds the security block of a finished temporary file whose data
// check failed: 1 when the file's check block matches its signed data and
// the block was written, else 0.
int RepairSecurityBlock(const std::string& path, std::uint8_t* security,
                        std::string_view repeatText);

void WriteHeader();
int TransferAttempt();
void TransferLog();

}  // namespace pullvrn
