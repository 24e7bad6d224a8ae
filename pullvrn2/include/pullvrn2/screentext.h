// The texts of the selection screen, each formatted whole and padded with
// blanks so that it overwrites a longer earlier text on its row.
#pragma once

#include <string>

#include "pullvrn2/codes.h"
#include "pullvrn2/records.h"

namespace pullvrn2 {

// Screen rows.
inline constexpr int kRowVersion = 1;
inline constexpr int kRowPort = 2;
inline constexpr int kRowConnection = 5;
inline constexpr int kRowCount = 7;
inline constexpr int kRowFirstEntry = 8;   // to 15
inline constexpr int kRowStatus = 17;
inline constexpr int kRowInstructions = 20;  // to 22
inline constexpr int kListRows = 8;
// The window the screen needs: 80 columns, down to the last instruction row.
inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = kRowInstructions + 2;

// Whether a window of that many columns and rows holds the whole screen.
bool WindowHoldsScreen(int columns, int rows);
// The one line shown in a smaller window:
// "PULLVRN2 needs a window of 80 x 22 (now 50 x 14)".
std::string WindowTooSmallText(int columns, int rows);

std::string NoConnectionText();
std::string ConnectingText();
std::string IdentityText(const Identity& identity);  // bytes outside 0x20..0x7E as "?"
std::string NotA740Text();
std::string CountText(int count);
std::string NoListText();
// "%c%s" + blanks: marker ('>' or ' ') and the entry text with its exists
// suffix when existsAs is not empty.
std::string ListLine(bool selected, const DirectoryEntry& entry, const std::string& existsAs);
std::string EntryText(const DirectoryEntry& entry);
std::string EmptyLine();
std::string LogText();
std::string ProgressText(int blocks, int total);
std::string SignatureText();
std::string CompleteText();
// Blanks over the whole status row, as wide as its longest text.
std::string BlankStatusText();
// "Transfer Error: <text of code>" + blanks.
std::string ErrorText(int code);
std::string TransferErrorText(int code);
std::string NoOverwriteText();
std::string NameTooLongText();
// inUse: another program holds the file (Windows), said after the name.
std::string CannotOpenText(const std::string& fullName, bool inUse = false);
// A retry on the status row: "Block 5 of 12: no answer, try 3 of 6",
// "Block 5 of 12: bad reply, repeat 2 of 6", "Signature: no good reply,
// try 2 of 3", "Speed change: no answer, try 2 of 11" (attempt is the try
// or, for a bad reply, the repeat), padded like the other status texts.
std::string RetryText(Retry what, int block, int blocks, int attempt, int attempts);
// Rows 20, 21 and 22.
std::string InstructionText(int line);

}  // namespace pullvrn2
