// Bytes both stand-ins deal with: the XOR of bytes their check bytes are
// made of, the C-style escape of the transcript and its reverse for option
// texts. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace simkit {

// XOR of all bytes: the seed that makes seed XOR every byte give 0.
std::uint8_t XorOf(const std::uint8_t* data, std::size_t n);
inline std::uint8_t XorOf(const std::vector<std::uint8_t>& v) { return XorOf(v.data(), v.size()); }

// C-style escape of received or sent bytes for the transcript: printable
// ASCII (0x20..0x7E) as is, CR as \r, every other byte as \xNN.
std::string Escape(std::string_view bytes);
// The reverse for option texts: \r, \n, \\ and \xNN.
std::string Unescape(std::string_view text);

}  // namespace simkit
