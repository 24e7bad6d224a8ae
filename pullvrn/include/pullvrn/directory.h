// The recorder's log directory, the log list, log file names and the
// listing and selection of the logs to transfer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/files.h"
#include "pullvrn/link.h"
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

// The existing-file test: Free when there is no file (none is opened),
// ThisLog when it holds this log whole (and countedRecords from its
// header), Kept when it holds this log but not whole (LogFileWhole), UsedUp
// when it holds another log.
NameStatus ExistingFileStatus(const std::string& path, const LogEntry& entry, const char* pilot,
                                const char* aircraft, std::int32_t& countedRecords);
// The same, the file looked up through the run's folder listings.
NameStatus ExistingFileStatus(platform::FolderCache& folders, const std::string& path, const LogEntry& entry,
                              const char* pilot, const char* aircraft, std::int32_t& countedRecords);

// Names entries[index] and returns its name status.
// Whether a log file is whole as a finished transfer leaves it: it is as
// long as its header's sections, it has a navpoint area (a file kept after
// a failed transfer says it has none) and it passes the data integrity
// check. A file kept incomplete by a failed last attempt is not.
bool LogFileWhole(const std::string& path);
bool LogFileWhole(platform::FolderCache& folders, const std::string& path);

NameStatus MakeLogFileName(LogEntry* entries, int index, const std::string& logDirectory,
                             const char* idText, const char* pilot, const char* aircraft);
// The same, the names looked up through the run's folder listings: the log
// folder is read at most once for all the logs of a run.
NameStatus MakeLogFileName(platform::FolderCache& folders, LogEntry* entries, int index,
                           const std::string& logDirectory, const char* idText, const char* pilot,
                           const char* aircraft);

// What the log list says of a log.
enum class Listing { Available, Exists, Empty };
// "exists as file NAME", "empty" or "available" (also for a log whose file
// was kept incomplete: it is fetched again).
Listing LogStatusText(const LogEntry& entry, std::string& out);

// The directory into the session's log table: the count of logs, nothing
// when it could not be read.
std::optional<int> ReadLogDirectory(Link& link);
// Names and describes the first count logs of the table.
void BuildLogList(Session& s, int count);
// Lists the logs, transfers the ones selected and ends the connection.
void ListAndTransfer(Link& link);

}  // namespace pullvrn
