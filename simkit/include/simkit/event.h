// What a stand-in's dialogue answers the bytes it hears with, as the serve
// loop (server.h) acts on it: a command heard, bytes to send, a change of
// its own speed, a note for the transcript, a hang-up, the adapter pulled
// out (Event); and the event of a speed change (SpeedEvent).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simkit {

struct Event {
  // Pull: the adapter is pulled out (pty closed, --link removed) and, when
  // replugMs is 0 or more, plugged in again that much later.
  enum class Kind { Command, Send, Speed, Note, Hangup, Pull };
  Kind kind = Kind::Note;
  std::string text;                // Command: the bytes received; Note: the text
  std::vector<std::uint8_t> bytes;  // Send
  std::uint32_t speed = 0;          // Speed
  int replugMs = -1;                // Pull: -1 until a signal plugs it in
};

// The event of a change of the dialogue's own speed.
inline Event SpeedEvent(std::uint32_t speed) {
  Event e;
  e.kind = Event::Kind::Speed;
  e.speed = speed;
  return e;
}

// The event of the adapter pulled out, plugged in again replugMs later
// (-1: by a signal).
inline Event PullEvent(int replugMs) {
  Event e;
  e.kind = Event::Kind::Pull;
  e.replugMs = replugMs;
  return e;
}

}  // namespace simkit
