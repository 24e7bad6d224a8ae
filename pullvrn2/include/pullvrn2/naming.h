// IGC file names: the short name of a log, the existing-file test and the
// name made from a name the pilot gave.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pullvrn2/records.h"

namespace pullvrn2 {

// A character that may stand in a file name made from the instrument's
// data: A..Z and 0..9 as they are, everything else "_".
char NameSafe(char c);

// The flight number of the day of entry e: 1 plus the later entries (up to
// count) on the same day of month that last more than 30 seconds.
int FlightOfDay(const Directory& directory, int e);

// The short name of entry e, for example "3A7QABC1.IGC". A flight number
// above 35 is written as two decimal digits ("357QABC36.IGC").
std::string MakeShortName(const Directory& directory, const Identity& identity, int e);

// Whether 'path' (ending in a separator) holds a regular file of that name.
bool OutputFileExists(std::string_view path, std::string_view fileName);

// The file name for a given name in 'path': the name itself (".IGC" added
// when it has no extension), or with a sequence number "-k" when matching
// files exist; none when the base name is too long for one.
std::optional<std::string> MakeGivenName(std::string_view name, std::string_view path);

}  // namespace pullvrn2
