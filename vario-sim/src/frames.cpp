// The 740's byte encodings (see frames.h).
#include "vario-sim/frames.h"

#include <algorithm>

#include "simkit/bytes.h"
#include "simkit/fix.h"

namespace variosim {

namespace {

// Lays out the instrument's replies byte by byte. The payload functions write fixed-width fields,
// numbers high byte first through Put16 and Put32, text cut or filled to its width by PutPadded.
// ShortFrame and LongFrame put a header with the length, a command check and a payload check in
// front, so the payload must be complete before it is framed. Nothing here keeps state between
// calls.
void Put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8 & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

void Put32(Bytes& out, std::uint32_t v) {
  Put16(out, v >> 16);
  Put16(out, v & 0xFFFF);
}

// "\r\n", the text blank-padded, "\r\n": n bytes in all.
std::string Boxed(std::string_view text, std::size_t n) {
  std::string s = "\r\n";
  s += text;
  // resize both pads and cuts, so text longer than n - 4 loses its end; n must be at least 2, or n
  // - 2 wraps round.
  s.resize(n - 2, ' ');
  return s + "\r\n";
}

void PutPadded(Bytes& out, std::string_view text, std::size_t n, std::uint8_t pad) {
  for (std::size_t i = 0; i < n; ++i) out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : pad);
}

}  // namespace

std::string PingReply() { return Boxed("Kestrane 740", kPingReplyLength); }
std::string UploadReply() { return Boxed("UPLOAD 0", kUploadReplyLength); }

std::uint8_t CommandXor(std::string_view command) {
  std::uint8_t x = 0;
  for (const char c : command) {
    // Stopping at the CR gives "w" and "w\r" the same check byte, 0x77.
    if (c == '\r') break;
    x = static_cast<std::uint8_t>(x ^ static_cast<std::uint8_t>(c));
  }
  return x;
}

std::uint16_t Sum16(const std::uint8_t* data, std::size_t n) {
  std::uint32_t s = 0;
  for (std::size_t i = 0; i < n; ++i) s += data[i];
  // Only the low 16 bits stay: 300 bytes of 0xFF add up to 76500 and give 10964.
  return static_cast<std::uint16_t>(s & 0xFFFF);
}

Bytes ShortFrame(std::string_view command, const Bytes& payload) {
  Bytes out;
  // The length counts the three header bytes, so 10 payload bytes give 13; above 252 payload bytes
  // it wraps.
  out.push_back(static_cast<std::uint8_t>((payload.size() + 3) & 0xFF));
  out.push_back(CommandXor(command));
  out.push_back(simkit::XorOf(payload));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes LongFrame(std::string_view command, const Bytes& payload) {
  Bytes out;
  // The length counts the five header bytes: a payload for 1024-byte blocks has 1032 bytes, so
  // 1037 goes out as 04 0D.
  Put16(out, static_cast<std::uint32_t>((payload.size() + 5) & 0xFFFF));
  out.push_back(CommandXor(command));
  Put16(out, Sum16(payload.data(), payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

LogTime ToLogTime(std::int64_t epochSeconds) {
  const simkit::CivilTime t = simkit::FromEpoch(epochSeconds);
  return {static_cast<std::uint8_t>(t.year % 100), static_cast<std::uint8_t>(t.month),
          static_cast<std::uint8_t>(t.day),        static_cast<std::uint8_t>(t.hour),
          static_cast<std::uint8_t>(t.minute),     static_cast<std::uint8_t>(t.second)};
}

Bytes DirectoryRecord(const DirectoryItem& item) {
  Bytes out(item.start.begin(), item.start.end());
  out.insert(out.end(), item.end.begin(), item.end.end());
  PutPadded(out, item.label, kLabelLength, 0);
  return out;
}

Bytes DirectoryPayload(std::uint8_t countByte, const std::vector<DirectoryItem>& items, std::size_t page) {
  Bytes out{countByte};
  for (std::size_t k = 0; k < kRecordsPerPage; ++k) {
    const std::size_t i = page * kRecordsPerPage + k;
    if (i < items.size()) {
      const Bytes r = DirectoryRecord(items[i]);
      out.insert(out.end(), r.begin(), r.end());
    } else {
      // Zeros stand in for missing records, so a short last page is as long as a full one.
      out.insert(out.end(), kRecordLength, 0);
    }
  }
  // Rounds up, and an empty list still counts as one page.
  const std::size_t pages = items.empty() ? 1 : (items.size() + kRecordsPerPage - 1) / kRecordsPerPage;
  Put16(out, static_cast<std::uint32_t>(page));
  Put16(out, static_cast<std::uint32_t>(pages));
  out.push_back(0);
  out.push_back(0);
  return out;
}

Bytes OpenPayload(bool available, std::uint16_t blockSize, std::uint16_t blockCount, std::uint32_t logLength,
                  std::uint16_t signatureLength) {
  Bytes out{static_cast<std::uint8_t>(available ? 'Y' : 'N')};
  Put16(out, blockSize);
  Put16(out, blockCount);
  Put32(out, logLength);
  Put16(out, signatureLength);
  return out;
}

Bytes BlockPayload(std::string_view data, std::size_t blockSize, std::uint16_t announcedLength,
                   std::uint16_t blockNumber, std::uint32_t offset) {
  Bytes out;
  out.reserve(blockSize + 8);
  // The announced length goes out as given; the data field is blockSize bytes whatever it says,
  // zero-filled after a short block.
  Put16(out, announcedLength);
  PutPadded(out, data.substr(0, std::min(data.size(), blockSize)), blockSize, 0);
  Put16(out, blockNumber);
  Put32(out, offset);
  return out;
}

Bytes SignaturePayload(std::string_view signature, std::uint16_t announcedLength) {
  Bytes out;
  Put16(out, announcedLength);
  PutPadded(out, signature.substr(0, std::min(signature.size(), kMaxSignature)), kMaxSignature, 0);
  return out;
}

Bytes IdentityPayload(std::string_view serial, std::string_view version, std::uint8_t type, std::uint8_t logs) {
  Bytes out;
  // The offsets count from the start of the frame, so the three header bytes of ShortFrame come
  // off here.
  PutPadded(out, "Kestrane 740", kSerialOffset - 3, ' ');
  PutPadded(out, serial, kSerialLength, 0);
  PutPadded(out, version, kVersionLength, 0);
  out.insert(out.end(), kTypeOffset - (kVersionOffset + kVersionLength), 0);
  out.push_back(type);
  out.push_back(logs);
  // Fills up to kIdentityLength less those three bytes, which holds only while the version field
  // directly follows the serial.
  out.insert(out.end(), kIdentityLength - kTypeOffset - 2, 0);
  return out;
}

}  // namespace variosim
