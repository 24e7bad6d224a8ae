// FLIGHT: loading a log file into a Flight.
#include "makevrn/flight.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <span>

#include "logformat/zor.h"

namespace makevrn {

namespace {

// Bytes of a section with everything past its end read as 0.
struct Padded {
  std::uint8_t b[100] = {};
  Padded(const std::uint8_t* bytes, std::size_t length) {
    for (std::size_t i = 0; i < sizeof b && i < length; ++i) b[i] = bytes[i];
  }
};

// A section of the file and where it is held.
struct Place {
  logformat::Section name;
  Section* section;  // nullptr for the log section, which is not loaded
  logformat::Place at;
};

// Loads one section: all of it, or for a long security block what the G
// records show of it. False when it could not be read or held.
bool LoadSection(logformat::ByteReader& source, const Place& p, bool& outOfMemory) {
  auto length = static_cast<std::size_t>(p.at.length);
  bool shortened = p.name == logformat::Section::Security && length > 2 * kSignatureShown;
  std::size_t held = shortened ? 2 * kSignatureShown : length;
  p.section->Data.reset(new (std::nothrow) std::uint8_t[held ? held : 1]);
  if (!p.section->Data) {
    outOfMemory = true;
    return false;
  }
  p.section->Length = held;
  std::uint8_t* to = p.section->Data.get();
  auto read = [&source](std::int64_t offset, std::uint8_t* into, std::size_t n) {
    return source.ReadAt(offset, std::span<std::uint8_t>(into, n)) == n;
  };
  if (!shortened) return read(p.at.offset, to, length);
  return read(p.at.offset, to, kSignatureShown) &&
         read(p.at.End() - static_cast<std::int64_t>(kSignatureShown), to + kSignatureShown, kSignatureShown);
}

}  // namespace

void Config::FromZOR(const std::uint8_t* bytes, std::size_t length) {
  Padded p(bytes, length);
  const std::uint8_t* b = p.b;
  Units = b[0];
  Reserved1 = b[1];
  BIBId = static_cast<std::uint16_t>((b[2] << 8) | b[3]);
  std::memcpy(PilotID, b + 4, 24);
  PilotID[24] = '\0';
  std::memcpy(ACID, b + 28, 12);
  ACID[12] = '\0';
  Reserved2 = b[40];
  Datum = b[41];
  ApprRad = b[42];
  ArrvRad = b[43];
  Fast = b[44];
  Slow = b[45];
  for (int i = 0; i < 8; ++i) UserCfg[i] = static_cast<std::int8_t>(b[46 + i]);
  UserCfg[8] = 0;
  Config1 = b[54];
  Config2 = b[55];
  HarNo = static_cast<std::uint8_t>(b[95] & 7);
  BIBApn = b[96];
  for (int i = 0; i < 3; ++i) FirmDate[i] = static_cast<std::int8_t>(b[97 + i]);
}

void Auxil::FromZOR(const std::uint8_t* bytes, std::size_t length) {
  std::size_t i = 0;
  for (; i < 32 && i < length && bytes[i] != 0; ++i) Site[i] = static_cast<char>(bytes[i]);
  Site[i] = '\0';
}

char FlightNoFromName(std::string_view fileName) {
  std::size_t cut = fileName.find_last_of("\\/");
  std::string_view name = cut == std::string_view::npos ? fileName : fileName.substr(cut + 1);
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos || dot == 0) return '0';
  // A renamed log keeps an IGC-form name: the character is upper-cased,
  // and one that is no flight character (0-9, A-Z) counts as none.
  char c = name[dot - 1];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const bool flightCharacter = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
  return flightCharacter ? c : '0';
}

void Flight::Blow() {
  for (Section* s : {&Signature, &Configuration, &Declaration, &Status, &Auxiliary, &Navpoints}) {
    s->Data.reset();
    s->Length = 0;
  }
  Log = LogPlace{};
  std::vector<WayPoint>().swap(Wpts);
}

Load Flight::Read(logformat::ByteReader& source, std::string_view fileName) {
  Blow();
  Header = ZORHeader{};
  if (!source.IsOpen()) return Load::kNotALogFile;
  const std::int64_t size = source.Size();

  if (!Header.BinFromFile(source)) return Load::kNotALogFile;
  Header.BinToData();
  const ZORHeader& h = Header;
  // The header block holds the header text: one that ends before its bar
  // is no log file header (a text file with a "|" near its start).
  if (h.HeaderLength < static_cast<std::int32_t>(h.ObsBinLen)) return Load::kNotALogFile;

  // Where each section lies, in the order they are loaded; all of them
  // must lie inside the file before anything is allocated, whatever
  // lengths the header claims.
  const logformat::Layout layout = logformat::ConverterLayout(std::string_view(h.Bin, h.ObsBinLen));
  using logformat::Section;
  auto place = [&layout](Section name, makevrn::Section* section) {
    return Place{name, section, logformat::Locate(layout, name)};
  };
  const Place places[] = {
      place(Section::Security, &Signature),    place(Section::Log, nullptr),
      place(Section::Configuration, &Configuration), place(Section::Declaration, &Declaration),
      place(Section::Status, &Status),         place(Section::Navpoints, &Navpoints),
      place(Section::Auxiliary, &Auxiliary),
  };
  for (const Place& p : places) {
    // An empty section reads nothing, wherever it claims to lie.
    if (p.at.length != 0 && (p.at.offset < 0 || p.at.length < 0 || p.at.End() > size)) {
      Blow();
      return p.name == Section::Auxiliary ? Load::kBadAuxiliary : Load::kNotALogFile;
    }
  }
  for (const Place& p : places) {
    if (p.section == nullptr) {
      Log = {p.at.length != 0 ? p.at.offset : 0, static_cast<std::size_t>(p.at.length)};
      continue;
    }
    bool outOfMemory = false;
    if (!LoadSection(source, p, outOfMemory)) {
      Blow();
      if (outOfMemory) return Load::kOutOfMemory;
      return p.name == Section::Auxiliary ? Load::kBadAuxiliary : Load::kNotALogFile;
    }
  }

  // Navpoint table: at least 250 entries, those past the count blank.
  std::size_t entries = h.NavpointCount > 250 ? h.NavpointCount : 250;
  Wpts.assign(entries, WayPoint{});
  const std::uint8_t none[1] = {0};
  for (std::size_t i = 0; i < h.NavpointCount; ++i) {
    std::size_t at = i * h.NavpointLength;
    std::size_t avail = at < Navpoints.Length ? Navpoints.Length - at : 0;
    std::size_t len = avail < h.NavpointLength ? avail : h.NavpointLength;
    Wpts[i].FromZOR(len ? Navpoints.Bytes() + at : none, len);
  }

  Decl.FromZOR(Declaration.Bytes(), Declaration.Length);

  // Flight date and time: the first valid fix of the first 100 records
  // (nearly always in the reader's first piece, which the IGC writer then
  // finds there).
  Date = {1997, 1, 1};
  Time = {12, 0, 1};
  TetRecord record;
  FixPoint fix;
  LogRecords records(source, Log.Offset, Log.Length, PieceSize);
  for (int n = 0; n < 100 && records.Next(record); ++n) {
    if (fix.FromTet(record)) {
      Date = fix.Date;
      Time = fix.Time;
      break;
    }
  }
  if (records.Unreadable()) {
    Blow();
    return Load::kNotALogFile;
  }

  FlightNo = FlightNoFromName(fileName);
  Conf.FromZOR(Configuration.Bytes(), Configuration.Length);
  Aux.FromZOR(Auxiliary.Bytes(), Auxiliary.Length);
  return Load::kLoaded;
}

}  // namespace makevrn
