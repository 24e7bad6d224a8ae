// The layout of a proprietary log file (.ZOR), for every program that
// writes or reads one.
//
// A log file is a header text of comma-separated fields ended by "|", the
// recorder's 64-byte security block, the log section, and the
// configuration, declaration, status, auxiliary and navpoint sections.
// Every section is located through the header's numbers, never by
// assumption (Locate). PULL-VRN writes a 100-byte header and a 64-byte
// security block and puts the sections one after the other.
//
// The programs read the header differently on purpose, and those ways are
// named here once:
// - The library's checks and VRFY-VRN split the first kHeaderBytes bytes
//   with kHeaderSeparators (SplitHeader) and read the numbers with
//   DecimalRule::Checks as signed 32-bit numbers; VRFY-VRN keeps ConfLength
//   and StatLength as signed 16-bit numbers (VerifierLayout), the checks
//   all of them as 32-bit ones (ChecksLayout).
// - MAKE-VRN takes the text up to the bar within kConverterHeaderMax + 1
//   bytes, each field cut to ConverterFieldWidth characters, the numbers
//   by DecimalRule::Converter kept at the widths of its header record
//   (ConverterNumber, ConverterLayout), and a NavpointCount above
//   kNavpointCountMax as 0.
// - PULL-VRN, comparing a log already on disk with the recorder's entry,
//   splits the first kHeaderBytes bytes with kListingSeparators into
//   kListingFields fields.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace logformat {

// ---- Header fields --------------------------------------------------------

// Header field numbers, counted from 1, in the order of the header text.
namespace field {
inline constexpr int kBibID = 1;            // recorder identifier text
inline constexpr int kSite = 2;             // written as the log's start time
inline constexpr int kAircraftID = 3;       // aircraft identifier
inline constexpr int kClass = 4;            // class code
inline constexpr int kPilotName = 5;        // pilot name
inline constexpr int kRecordCount = 6;      // number of log records
inline constexpr int kTimezone = 7;         // UTC offset, quarter hours 0..255
inline constexpr int kHeaderLength = 8;     // length of the header block
inline constexpr int kSignatureLength = 9;  // length of the security block
inline constexpr int kFlightLogLength = 10; // length of the log section
inline constexpr int kFlightSig = 11;       // length of the signed data
inline constexpr int kConfOffset = 12;      // offset of the configuration section
inline constexpr int kConfLength = 13;      // length of the configuration section
inline constexpr int kDeclLength = 14;      // length of the declaration section
inline constexpr int kStatLength = 15;      // length of the status section
inline constexpr int kNavpointLength = 16;  // length of one navpoint record
inline constexpr int kNavpointCount = 17;   // number of navpoint records
inline constexpr int kAuxLength = 18;       // length of the auxiliary section
inline constexpr int kCount = 18;           // fields a complete header has
}  // namespace field

inline constexpr char kFieldSeparator = ',';
inline constexpr char kHeaderEnd = '|';

// The separator set of the header as the checks split it: fields
// separated by ",", the text cut to 127 characters and at the first "|".
inline constexpr const char* kHeaderSeparators = ",128|";
// Header bytes the checks read from offset 0 and split.
inline constexpr std::size_t kHeaderBytes = 128;
inline constexpr int kHeaderMinFields = 2;
inline constexpr int kHeaderMaxFields = 20;
// A header with fewer fields is not a valid log file.
inline constexpr int kHeaderValidFields = 14;
// Field 1 of a valid header has one of these lengths ("Q13J", "ZOR1423").
inline constexpr std::size_t kShortBibIDLength = 4;
inline constexpr std::size_t kLongBibIDLength = 7;
// A 7-character field 1 beginning with this carries the serial in decimal.
inline constexpr std::string_view kLongBibIDPrefix = "ZOR";

// PULL-VRN's reading of a log already on disk.
inline constexpr const char* kListingSeparators = ",127|";
inline constexpr int kListingFields = 10;

// MAKE-VRN: at most this many bytes precede the bar.
inline constexpr std::size_t kConverterHeaderMax = 200;
// MAKE-VRN reads a NavpointCount above this as 0.
inline constexpr std::uint16_t kNavpointCountMax = 255;

// What PULL-VRN writes.
inline constexpr std::int32_t kWrittenHeaderLength = 100;
inline constexpr std::int32_t kWrittenSignatureLength = 64;

// ---- Blocks ---------------------------------------------------------------

// The security block: the check block at 0..15, the data sum (16-bit,
// most significant byte first) at 32..33.
inline constexpr std::size_t kSecurityBlockLength = 64;
inline constexpr std::size_t kCheckBlockOffset = 0;
inline constexpr std::size_t kCheckBlockLength = 16;
inline constexpr std::size_t kDataSumOffset = 32;

// The configuration section: the firmware version number at 92..93 (most
// significant byte first); a block holds at least kConfigurationMin bytes.
inline constexpr std::size_t kFirmwareOffset = 92;
inline constexpr std::size_t kConfigurationMin = 94;
// The status section: the 6-character version text at 9..14.
inline constexpr std::size_t kVersionTextOffset = 9;
inline constexpr std::size_t kVersionTextLength = 6;
inline constexpr std::size_t kStatusMin = 15;

// The data sum stored in a security block (bytes 32 and 33).
std::uint16_t StoredDataSum(std::span<const std::uint8_t, kSecurityBlockLength> block);
// The firmware version number of a configuration block; bytes it does
// not have count as 0.
std::uint16_t FirmwareVersion(std::span<const std::uint8_t> configuration);

// ---- Sections -------------------------------------------------------------

enum class Section { Header, Security, Log, Configuration, Declaration, Status, Auxiliary, Navpoints };

// The sections in the order they follow each other in a file.
inline constexpr std::array<Section, 8> kSectionOrder = {
    Section::Header,      Section::Security, Section::Log,       Section::Configuration,
    Section::Declaration, Section::Status,   Section::Auxiliary, Section::Navpoints};

// The header's numbers that place the sections, as one reader took them
// (each reader keeps its own widths; see the top of this file).
struct Layout {
  std::int64_t headerLength = 0;
  std::int64_t signatureLength = 0;
  std::int64_t flightLogLength = 0;
  std::int64_t flightSig = 0;
  std::int64_t confOffset = 0;
  std::int64_t confLength = 0;
  std::int64_t declLength = 0;
  std::int64_t statLength = 0;
  std::int64_t navpointLength = 0;
  std::int64_t navpointCount = 0;
  std::int64_t auxLength = 0;
};

struct Place {
  std::int64_t offset = 0;
  std::int64_t length = 0;
  std::int64_t End() const { return offset + length; }
};

// Where a section lies:
//   header         0                                      HeaderLength
//   security       HeaderLength                           SignatureLength
//   log            HeaderLength + SignatureLength         FlightLogLength
//   configuration  ConfOffset                             ConfLength
//   declaration    ConfOffset + ConfLength                DeclLength
//   status         previous + DeclLength                  StatLength
//   auxiliary      previous + StatLength                  AuxLength
//   navpoints      previous + AuxLength                   NavpointLength x NavpointCount
// (the navpoint length a 16-bit product).
Place Locate(const Layout& layout, Section section);
// The signed data: FlightSig bytes from HeaderLength + SignatureLength.
Place SignedData(const Layout& layout);

// ---- Splitting the header -------------------------------------------------

// Splits text in place. separators: separator, decimal length limit, end
// character (kHeaderSeparators). With a limit L the text is cut to L - 1
// characters (only when it is that long: a shorter text is not written
// past its end); then it ends at the first end character. fields[1..]
// point at the fields; every number above the count up to minfields points
// at an empty field. fields must hold max(minfields, maxfields) + 1
// pointers. Returns the count (1 for an empty text).
std::int16_t SplitFields(char* text, char** fields, const char* separators, int minfields, int maxfields);

// Field n (1-based) of a split text, or "" when n is above the count.
const char* HeaderField(char* const* fields, int count, int n);

// The header as the checks and VRFY-VRN see it: the first kHeaderBytes
// bytes of the file split with kHeaderSeparators.
class SplitHeader {
 public:
  // bytes: the first kHeaderBytes bytes of the file (fewer when shorter).
  explicit SplitHeader(std::span<const std::uint8_t> bytes);

  int Count() const { return count_; }
  // At least kHeaderValidFields fields and a field 1 of 4 or 7 characters.
  bool Valid() const;
  // Field n, "" when the header does not have it.
  std::string_view Text(int n) const;
  // Field n as a number by DecimalRule::Checks.
  std::int32_t Number(int n) const;

 private:
  std::array<char, kHeaderBytes + 1> text_{};
  std::array<std::uint8_t, kHeaderMaxFields + 1> start_{};
  int count_ = 0;
};

// The checks' numbers: all of them signed 32-bit.
Layout ChecksLayout(const SplitHeader& header);
// VRFY-VRN's numbers: as the checks', but ConfLength and StatLength signed
// 16-bit.
Layout VerifierLayout(const SplitHeader& header);

// Field n (1-based) of a raw header text: after the (n - 1)-th "," up to
// the next "," or "|" or the end; "" when the text has fewer fields.
std::string_view HeaderFieldText(std::string_view text, int n);
// MAKE-VRN's cut of field n: 12 characters for fields 1 to 4 and 6 to 12,
// 24 for field 5, 13 for fields 13 to 18.
std::size_t ConverterFieldWidth(int n);
// MAKE-VRN's number in field n of a raw header text: cut to its width,
// read by DecimalRule::Converter, kept at the width of its member (16-bit
// signed for fields 2, 4 and 7, 32-bit signed for 6 and 8 to 12, 16-bit
// unsigned for 13 to 18), a NavpointCount above kNavpointCountMax as 0.
std::int64_t ConverterNumber(std::string_view text, int n);
// MAKE-VRN's numbers of a raw header text (ConverterNumber of each field).
Layout ConverterLayout(std::string_view text);

// Whether the signed data that a header names are exactly the log,
// configuration and declaration sections where MAKE-VRN finds them: they
// begin where the log section begins, ConfOffset = HeaderLength +
// SignatureLength + FlightLogLength and FlightSig = FlightLogLength +
// ConfLength + DeclLength. The header must end (its bar) within the
// characters that the checks split, and fields 8 to 14 must read alike in
// the checks and in MAKE-VRN. header: the first kHeaderBytes bytes of the
// file, not yet split (fewer when the file is shorter).
bool SignedDataAreSections(std::span<const std::uint8_t> header);

}  // namespace logformat
