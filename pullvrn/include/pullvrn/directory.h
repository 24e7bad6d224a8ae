// The recorder's log directory, the log list, log file names and the
// listing and selection of the logs to transfer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pullvrn/session.h"

namespace pullvrn {

inline constexpr std::size_t kRecordBytesMax = 64;
inline constexpr int kRecordFieldsMax = 22;
inline constexpr int kFieldDigitsMax = 16;

struct DirectoryRecord {
  std::int32_t startTime = 0;
  std::int32_t lengthValue = 0;
};

// Seconds since 1970 UTC of a time field (at least 12 digits, each digit
// as the byte value + 1); 0 when shorter.
std::int32_t DirectoryTime(const char* field);

// Parses the directory data into at most maxRecords records; the count.
int ParseLogDirectory(const std::uint8_t* data, std::size_t size, DirectoryRecord* out,
                      int maxRecords);

// The existing-file test: 0 free (does not open), 2 holds this log (and
// countedRecords from its header), 1 holds another log.
std::int16_t ExistingFileStatus(const std::string& path, const LogEntry& entry, const char* pilot,
                                const char* aircraft, std::int32_t& countedRecords);

// Names entries[index] and returns its name status.
std::int16_t MakeLogFileName(LogEntry* entries, int index, const std::string& logDirectory,
                             const char* idText, const char* pilot, const char* aircraft);

// "exists as file NAME" (1), "empty" (3) or "available" (0).
int LogStatusText(const LogEntry& entry, std::string& out);

int ReadLogDirectory();
void BuildLogList(int count);
void ListAndTransfer();

}  // namespace pullvrn
