// FLIGHT: loading a log file into a Flight.
#include "makevrn/flight.h"

#include <cstring>
#include <new>

#include "makevrn/errors.h"
#include "platform/files.h"

namespace makevrn {

namespace {

// Bytes of a section with everything past its end read as 0.
struct Padded {
  // Config::FromZOR reads up to index 99, the last byte held here, so a short section gives zeros
  // for its missing fields.
  std::uint8_t b[100] = {};
  Padded(const std::uint8_t* bytes, std::size_t length) {
    for (std::size_t i = 0; i < sizeof b && i < length; ++i) b[i] = bytes[i];
  }
};

class FileSource : public ByteSource {
 public:
  explicit FileSource(std::FILE* file) : file_(file) {}
  long long Size() override {
    if (std::fseek(file_, 0, SEEK_END) != 0) return -1;
    return std::ftell(file_);
  }
  bool ReadAt(long long offset, std::size_t length, std::uint8_t* to) override {
    return CopyFileData(file_, offset, length, to) == 1;
  }

 private:
  // Borrowed, not owned: Flight::Read closes the stream after the source's last use.
  std::FILE* file_;
};

}  // namespace

bool MemorySource::ReadAt(long long offset, std::size_t length, std::uint8_t* to) {
  // The offset is checked first, so the subtraction cannot wrap. Comparing length with the
  // remainder avoids an offset + length sum that could overflow.
  if (offset < 0 || static_cast<unsigned long long>(offset) > size_ || length > size_ - static_cast<std::size_t>(offset))
    return false;
  if (length) std::memcpy(to, data_ + offset, length);
  return true;
}

void Config::FromZOR(const std::uint8_t* bytes, std::size_t length) {
  Padded p(bytes, length);
  const std::uint8_t* b = p.b;
  Units = b[0];
  Reserved1 = b[1];
  BIBId = static_cast<std::uint16_t>((b[2] << 8) | b[3]);
  // The text fields have a fixed width and need no NUL in the section; the terminator is added
  // after the copy, which takes one more byte in the target.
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

// Copies up to 32 characters, stopping at a NUL or the section's end, so Site needs room for 33.
void Auxil::FromZOR(const std::uint8_t* bytes, std::size_t length) {
  std::size_t i = 0;
  for (; i < 32 && i < length && bytes[i] != 0; ++i) Site[i] = static_cast<char>(bytes[i]);
  Site[i] = '\0';
}

// Takes the character before the first dot of the name without its folders: "LOGS\7ABC123.ZOR"
// gives '3'. A name with no dot, or one that starts with a dot, gives '0'.
char FlightNoFromName(std::string_view fileName) {
  std::size_t cut = fileName.find_last_of("\\/");
  std::string_view name = cut == std::string_view::npos ? fileName : fileName.substr(cut + 1);
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos || dot == 0) return '0';
  return name[dot - 1];
}

std::size_t Flight::GetRecord(std::size_t index, TetRecord& record) const {
  return makevrn::GetRecord(Log.Bytes(), Log.Length, index, record);
}

void Flight::Blow() {
  for (Section* s : {&Signature, &Log, &Configuration, &Declaration, &Status, &Auxiliary, &Navpoints}) {
    s->Data.reset();
    s->Length = 0;
  }
  // Swapping with an empty vector gives the memory back, which clear() need not do.
  std::vector<WayPoint>().swap(Wpts);
}

int Flight::Read(const std::string& fileName) {
  std::FILE* file = platform::OpenFile(fileName, "rb");
  // This return comes before Blow(), so a file that cannot be opened leaves the flight loaded
  // earlier in place.
  if (!file) return 0;
  FileSource source(file);
  int ok = Read(source, fileName);
  std::fclose(file);
  return ok;
}

// Works in a fixed order: clear the old flight, read the header, check all places, load the
// sections, then decode them. It returns 1 only when every section was loaded; the failure paths
// leave the sections empty.
int Flight::Read(ByteSource& source, std::string_view fileName) {
  Blow();
  Header = ZORHeader{};
  long long size = source.Size();
  if (size < 0) return 0;

  std::uint8_t head[201];
  std::size_t headLen = size < 201 ? static_cast<std::size_t>(size) : 201;
  if (!source.ReadAt(0, headLen, head) || !Header.BinFromBytes(head, headLen)) return 0;
  Header.BinToData();
  const ZORHeader& h = Header;
  // The header block holds the header text: one that ends before its bar
  // is no log file header (a text file with a "|" near its start).
  if (h.HeaderLength < static_cast<std::int32_t>(h.ObsBinLen)) return 0;

  // Where each section lies; all of them must lie inside the file before
  // anything is allocated, whatever lengths the header claims.
  struct Place {
    Section* section;
    long long offset, length;
  };
  // Widened before adding, so that large header values do not overflow a 32-bit sum.
  long long aux = static_cast<long long>(h.ConfOffset) + h.ConfLength + h.DeclLength + h.StatLength;
  std::uint16_t navLen = static_cast<std::uint16_t>(h.NavpointLength * h.NavpointCount);
  // The order decides which failure is met first. Navpoints come before Auxiliary although they
  // lie after it, so a bad navpoint place returns without the auxiliary message.
  const Place places[] = {
      {&Signature, h.HeaderLength, h.SignatureLength},
      {&Log, static_cast<long long>(h.HeaderLength) + h.SignatureLength, h.FlightLogLength},
      {&Configuration, h.ConfOffset, h.ConfLength},
      {&Declaration, static_cast<long long>(h.ConfOffset) + h.ConfLength, h.DeclLength},
      {&Status, static_cast<long long>(h.ConfOffset) + h.ConfLength + h.DeclLength, h.StatLength},
      {&Navpoints, aux + h.AuxLength, navLen},
      {&Auxiliary, aux, h.AuxLength},
  };
  for (const Place& p : places) {
    // An empty section reads nothing, wherever it claims to lie.
    if (p.length != 0 && (p.offset < 0 || p.length < 0 || p.offset + p.length > size)) {
      if (p.section == &Auxiliary && !QuietMode) std::fputs("Barfed on aux    \n", stdout);
      Blow();
      return 0;
    }
  }
  for (const Place& p : places) {
    auto length = static_cast<std::size_t>(p.length);
    // An empty section still gets one byte, so Data is not null after loading. The nothrow form
    // returns null when memory runs out, which leads to Fatal instead of an exception.
    p.section->Data.reset(new (std::nothrow) std::uint8_t[length ? length : 1]);
    if (!p.section->Data) Fatal("Out of Memory (Mod Flight)", 1);
    p.section->Length = length;
    // A read can still fail after the bounds check, and the sections already loaded are then
    // released too.
    if (length != 0 && !source.ReadAt(p.offset, length, p.section->Data.get())) {
      if (p.section == &Auxiliary && !QuietMode) std::fputs("Barfed on aux    \n", stdout);
      Blow();
      return 0;
    }
  }

  // Navpoint table: at least 250 entries, those past the count blank.
  std::size_t entries = h.NavpointCount > 250 ? h.NavpointCount : 250;
  Wpts.assign(entries, WayPoint{});
  for (std::size_t i = 0; i < h.NavpointCount; ++i) {
    std::size_t at = i * h.NavpointLength;
    // Entries at the table's end may be partial or absent. With 40-byte entries in a 100-byte
    // table, entry 2 starts at 80 and gets 20 bytes, and entry 3 gets none.
    std::size_t avail = at < Navpoints.Length ? Navpoints.Length - at : 0;
    std::size_t len = avail < h.NavpointLength ? avail : h.NavpointLength;
    // Gives FromZOR a valid pointer even when the entry has no bytes.
    static const std::uint8_t kNone[1] = {0};
    Wpts[i].FromZOR(len ? Navpoints.Bytes() + at : kNone, len);
  }

  Decl.FromZOR(Declaration.Bytes(), Declaration.Length);

  // Flight date and time: the first valid fix of the first 100 records.
  Date = {1997, 1, 1};
  // This time and the date above remain when none of the records tried holds a valid fix.
  Time = {12, 0, 1};
  TetRecord record;
  FixPoint fix;
  std::size_t index = 0;
  for (int n = 0; n < 100 && index < Log.Length; ++n) {
    index = GetRecord(index, record);
    // FromTet returns 0 for a record with too few fields or with a date, time or position out of
    // range, so such records are passed over.
    if (fix.FromTet(record)) {
      Date = fix.Date;
      Time = fix.Time;
      break;
    }
  }

  // The name serves only for the flight number here; the data come from source.
  FlightNo = FlightNoFromName(fileName);
  Conf.FromZOR(Configuration.Bytes(), Configuration.Length);
  Aux.FromZOR(Auxiliary.Bytes(), Auxiliary.Length);
  return 1;
}

}  // namespace makevrn
