// IGC: writing a loaded flight as an IGC file.
#include "makevrn/igc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "logformat/igcdate.h"
#include "platform/console.h"
#include "platform/files.h"

namespace makevrn {

std::string GetFileName(std::string_view identifier, const Date_tag& date) {
  // The year character is the year's last digit, as in every IGC short
  // file name (and in the .ZOR names that PULL-VRN gives the logs).
  std::string name = logformat::IgcDateCode(date.Y, date.M, date.D).data();
  name.append(identifier.substr(0, 4));
  return name;
}

std::string ARecord(std::string_view bibId) {
  std::string tmpl = "AVRN00000";
  if (bibId.empty()) return tmpl;
  if (bibId.size() <= 4) tmpl.resize(9 - (bibId.size() - 1));
  return CleanText(tmpl + std::string(bibId.substr(1)));
}

const char* UnitsText(unsigned units) {
  switch (units) {
    case 0: return "nmi,ft,kt";
    case 1: return "km,m,m/s";
    case 2: return "km,ft,kt";
    case 3: return "mi,ft,kt";
    default: return "";
  }
}

int TimezoneHours(int timezone) {
  int t = timezone >= 128 ? timezone - 256 : timezone;
  return t / 4;  // cut toward zero
}

std::string GRecords(const std::uint8_t* block, std::size_t length) {
  auto line = [block](std::size_t from, std::size_t count) {
    std::string s = "G";
    char hex[3];
    for (std::size_t i = 0; i < count; ++i) {
      std::snprintf(hex, sizeof hex, "%02X", block[from + i]);
      s += hex;
    }
    return s + "\n";
  };
  if (length < 36) return line(0, length) + line(0, length);
  return line(0, 36) + line(length - 36, 36);
}

namespace {

// Collects the text and hands it on in large pieces, its "\n" line ends
// turned into the sink's. B and E records are assembled in the buffer
// itself (Space, then Used).
class Buffered {
 public:
  explicit Buffered(IgcSink& sink)
      : sink_(sink), eol_(sink.LineEnd()), buf_(std::make_unique<char[]>(kSize + kRoom)) {}
  ~Buffered() { Flush(); }
  void Put(std::string_view text) {
    while (!text.empty()) {
      const std::size_t nl = text.find('\n');
      const std::string_view part = text.substr(0, nl);
      Raw(part);
      if (nl == std::string_view::npos) break;
      Raw(eol_);
      text.remove_prefix(nl + 1);
    }
  }
  void Line(std::string_view text) {
    Put(text);
    Raw(eol_);
  }
  // Room for a record of at most kRoom - 2 characters and its line end.
  char* Space() {
    if (used_ >= kSize) Flush();
    return buf_.get() + used_;
  }
  // The record of n characters written at Space() is taken, with a line end.
  void Used(std::size_t n) {
    std::memcpy(buf_.get() + used_ + n, eol_.data(), eol_.size());
    used_ += n + eol_.size();
  }
  void Flush() {
    if (used_ != 0) sink_.Write(std::string_view(buf_.get(), used_));
    used_ = 0;
  }

 private:
  void Raw(std::string_view text) {
    while (!text.empty()) {
      if (used_ >= kSize) Flush();
      const std::size_t n = std::min(text.size(), kSize + kRoom - used_);
      std::memcpy(buf_.get() + used_, text.data(), n);
      used_ += n;
      text.remove_prefix(n);
    }
  }

  static constexpr std::size_t kSize = std::size_t{1} << 18;  // one write each
  static constexpr std::size_t kRoom = 128;
  IgcSink& sink_;
  const std::string_view eol_;  // at most 2 characters
  std::unique_ptr<char[]> buf_;
  std::size_t used_ = 0;
};

// The IGC file, written as DOS text: every line ends with CR LF. Each
// piece goes out in one write.
class FileSink : public IgcSink {
 public:
  explicit FileSink(platform::ReplacementFile& file) : file_(file) {}
  void Write(std::string_view text) override { file_.Write(text.data(), text.size()); }
  std::string_view LineEnd() const override { return "\r\n"; }

 private:
  platform::ReplacementFile& file_;
};

}  // namespace

LogRead WriteIGC(const Flight& f, logformat::ByteReader& source, IgcSink& sink) {
  Buffered out(sink);
  const ZORHeader& h = f.Header;
  out.Line(ARecord(h.BibID));
  out.Line("HFDTE" + DateToStr(f.Date));
  out.Line("HFFXA050");
  out.Line("HFPLTPilot: " + CleanText(h.PilotName));
  out.Line("HFGTYGliderType: " + CleanText(std::string_view(f.Conf.ACID).substr(0, 9)));
  out.Line("HFGIDGliderID: " + CleanText(h.AircraftID));
  out.Line("HFDTM" + IntToStr(f.Conf.Datum, 3) + "Datum: ");
  std::uint8_t status[15] = {};
  for (std::size_t i = 0; i < sizeof status && i < f.Status.Length; ++i) status[i] = f.Status.Bytes()[i];
  out.Line("HFRFWFIRMWAREVERSION: " + CleanText(CText(status + 9, 6)));
  out.Line("HFRHWHARDWAREVERSION: " + std::to_string(f.Conf.BIBApn));
  out.Line("HFSITSite: " + CleanText(f.Aux.Site));
  out.Line("HFTZOTimezone: " + std::to_string(TimezoneHours(h.Timezone)));
  out.Line(std::string("HFUNTUnits: ") + UnitsText(f.Conf.Units));
  out.Line("I033638FXA3941ENL4247REX");
  out.Line(std::string("LVRNN") + VersionNo);
  for (std::size_t i = 0; i < h.NavpointCount && i < f.Wpts.size(); ++i) out.Line(f.Wpts[i].ToIGC());
  out.Put(f.Decl.ToIGC(f.Wpts.data(), f.Wpts.size(), f.Date));

  TetRecord record;
  FixPoint fix;
  LogRecords records(source, f.Log.Offset, f.Log.Length, f.PieceSize);
  while (records.Next(record)) {
    if (!fix.FromTet(record)) continue;
    if (fix.StatusFlag & 4) out.Used(static_cast<std::size_t>(fix.MakePEVRec(out.Space())));
    out.Used(static_cast<std::size_t>(fix.ToIGC(out.Space())));
  }
  if (records.Unreadable()) return LogRead::kUnreadable;
  out.Put(GRecords(f.Signature.Bytes(), f.Signature.Length));
  return LogRead::kWhole;
}

std::string Flight::IgcName() const {
  std::string bib = Header.BibID;
  std::string name = GetFileName(bib, Date);
  if (bib.size() >= 4) name.push_back(FlightNo);
  name += ".IGC";
  // Nothing from the log file may lead the name into another directory.
  for (char& c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7E || c == '\\' || c == '/') c = '_';
  }
  return name;
}

std::string Flight::OutputName(const std::string& outName) const { return outName.empty() ? IgcName() : outName; }

Result<LogRead> Flight::ToIGC(logformat::ByteReader& source, const std::string& outputPath, const std::string& outName) const {
  platform::FolderCache folders;
  return ToIGC(source, folders, outputPath, outName);
}

Result<LogRead> Flight::ToIGC(logformat::ByteReader& source, platform::FolderCache& folders, const std::string& outputPath,
                              const std::string& outName) const {
  std::string path = outputPath + OutputName(outName);
  // Written beside the final name and put in its place only when whole: an
  // older file of that name stays until then, and nothing but a regular
  // file there is replaced.
  platform::ReplacementFile file;
  std::string reason;
  if (!file.Create(folders, path, reason)) return Fatal{FatalError::kCannotOpenOutput, platform::Printable(path) + ": " + reason};
  LogRead read = LogRead::kWhole;
  {
    FileSink sink(file);
    read = WriteIGC(*this, source, sink);
  }
  if (read == LogRead::kUnreadable) return read;  // the unfinished file goes with 'file'
  if (!file.Commit(reason)) return Fatal{FatalError::kCannotWriteOutput, platform::Printable(path) + ": " + reason};
  return read;
}

}  // namespace makevrn
