/*
 * Builds the text of each screen row and message; nothing here prints, the reporter in screen.cpp
 * does. A row is written over its old content without erasing it, so most lines end in blanks that
 * cover what a longer earlier text left behind. Labels, serial and version go through ScreenSafe
 * before they join a line.
 */
#include "pullvrn2/screentext.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/files.h"
#include "pullvrn2/codes.h"

namespace pullvrn2 {
namespace {

std::string Blanks(std::size_t n) { return std::string(n, ' '); }

}  // namespace

std::string NoConnectionText() { return "No Connection" + Blanks(25) + "\n"; }
std::string ConnectingText() { return "Connecting....." + Blanks(25) + "\n"; }

std::string IdentityText(const Identity& identity) {
  return "740 SN:" + ScreenSafe(identity.serial) + "   Version:" + ScreenSafe(identity.version) +
         Blanks(10) + "\n";
}

std::string NotA740Text() { return "Its not a 740" + Blanks(19) + "\n"; }
// With a one-digit count the line is 48 characters long, enough to cover the 37 x's that
// NoListText puts on the same row.
std::string CountText(int count) { return std::to_string(count) + " Files Available." + Blanks(30) + "\n"; }
std::string NoListText() { return std::string(37, 'x') + "\n"; }

std::string EntryText(const DirectoryEntry& e) {
  // Whole minutes are compared and seconds ignored, so this can differ from e.duration: 10:00:50
  // to 10:01:10 shows 00:01 though it lasts 20 seconds. A difference of 135 shows as 02:15.
  const std::int32_t d = MinutesSince2000(e.end) - MinutesSince2000(e.start);
  const auto hours = static_cast<std::uint8_t>(d / 60);
  const auto minutes = static_cast<std::uint8_t>(d % 60);
  char text[64];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d %02d:%02d (%02d:%02d)  ", e.start.year, e.start.month,
                e.start.day, e.start.hour, e.start.minute, hours, minutes);
  // The label is joined outside the fixed buffer, so its length is not bound by the 64 bytes.
  return text + ScreenSafe(e.label);
}

// DrawList passes an empty existsAs when the log's file is not in the output folder. The 31 blanks
// then wipe an earlier " exists as " note, 11 characters plus a name of up to 20.
std::string ListLine(bool selected, const DirectoryEntry& entry, const std::string& existsAs) {
  std::string line(1, selected ? '>' : ' ');
  line += EntryText(entry);
  if (!existsAs.empty()) line += " exists as " + existsAs;
  return line + Blanks(31) + "\n";
}

std::string EmptyLine() { return " " + std::string(52, '-') + "\n"; }
std::string LogText() { return "Transferring Log ....." + Blanks(49) + "\n"; }

std::string ProgressText(int blocks, int total) {
  return std::to_string(blocks) + " of " + std::to_string(total) + " Blocks Transferred" + Blanks(36) + "\n";
}

std::string SignatureText() { return "Transferring Signature ....." + Blanks(39) + "\n"; }
std::string CompleteText() { return "Transfer Complete" + Blanks(31) + "\n"; }

std::string BlankStatusText() { return Blanks(79) + "\n"; }

std::string TransferErrorText(int code) {
  switch (code) {
    case kTransferNoHighBaud: return "Could not go to high baud rate.";
    case kTransferNotAvailable: return "Flight log not available.";
    case kTransferCommunication: return "Communication problem during transfer.";
    case kTransferNoSignature: return "Could not get signature.";
    case kTransferWriteError: return "Could not write output file.";
    case kTransferInterrupted: return "Transfer interrupted.";
    case kTransferDeviceGone: return "The serial device is gone.";
    // An unlisted code still gets a message, the same as for a communication problem.
    default: return "Communication problem during transfer.";
  }
}

std::string ErrorText(int code) { return "Transfer Error: " + TransferErrorText(code) + Blanks(31) + "\n"; }

std::string NoOverwriteText() { return "Can't overwrite existing file (Use -o switch to overwrite files)\n"; }
std::string NameTooLongText() { return "Given file name is too long to add IGC mandated information.\n"; }

std::string CannotOpenText(const std::string& fullName, bool inUse) {
  // Only the in-use case is explained; after any other failure the sentence ends at "for writing."
  const std::string why = inUse ? std::string(": ") + platform::kInUseReason : std::string();
  return "Can't open " + platform::Printable(fullName) + " for writing" + why + "." + Blanks(34) + "\n";
}

// Block 3 of 40 on its second of five tries without an answer gives "Block 3 of 40: no answer, try
// 2 of 5". The signature and speed texts ignore the block numbers.
std::string RetryText(Retry what, int block, int blocks, int attempt, int attempts) {
  const std::string of = std::to_string(attempt) + " of " + std::to_string(attempts);
  const std::string where = "Block " + std::to_string(block) + " of " + std::to_string(blocks) + ": ";
  std::string text;
  switch (what) {
    case Retry::BlockNoAnswer: text = where + "no answer, try " + of; break;
    case Retry::BlockBadReply: text = where + "bad reply, repeat " + of; break;
    case Retry::SignatureNoAnswer: text = "Signature: no good reply, try " + of; break;
    case Retry::SpeedChange: text = "Speed change: no answer, try " + of; break;
  }
  return text + Blanks(36) + "\n";
}

std::string InstructionText(int line) {
  switch (line) {
    case 0: return "Use Up and Down keys to select a file.\n";
    case 1: return "Press Enter to transfer the selected file.\n";
    default: return "Press Escape to exit.\n";
  }
}

// Both dimensions must fit, and a window of exactly the screen's size is enough.
bool WindowHoldsScreen(int columns, int rows) { return columns >= kScreenColumns && rows >= kScreenRows; }

// Has no line break, unlike the row texts: FitWindow puts it on row 1, and in a window one row
// high a line break would scroll it out of sight.
std::string WindowTooSmallText(int columns, int rows) {
  return "PULLVRN2 needs a window of " + std::to_string(kScreenColumns) + " x " + std::to_string(kScreenRows) +
         " (now " + std::to_string(columns) + " x " + std::to_string(rows) + ")";
}

}  // namespace pullvrn2
