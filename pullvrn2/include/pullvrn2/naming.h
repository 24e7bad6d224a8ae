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

// The three characters of a short name that come from a date: the year's
// last digit, the month and the day ("3A7" for 7 October 2003).
std::string DateCharacters(const LogTime& t);

// The flight number of the day of entry e, unique among the entries of one
// list whose names share the date characters. A log over 30 seconds gets 1
// plus the later-listed logs of that day over 30 seconds (the IGC rule); a
// log of 30 seconds or less, which that rule would give a number already
// taken, gets the next numbers after the day's longer flights.
int FlightOfDay(const Directory& directory, int e);

// The short name of entry e, for example "3A7QABC1.IGC". A flight number
// above 35 is written as two decimal digits ("357QABC36.IGC").
std::string MakeShortName(const Directory& directory, const Identity& identity, int e);

// Whether 'path' (ending in a separator) holds a regular file of that name.
bool OutputFileExists(std::string_view path, std::string_view fileName);

// The file name for a given name in 'path': the name itself (".IGC" added
// when it has no extension), or with a sequence number "-k" when matching
// files exist (the first number from 2 on that names no file); none when
// the base name is too long for the number or has too many matches.
std::optional<std::string> MakeGivenName(std::string_view name, std::string_view path);

}  // namespace pullvrn2
