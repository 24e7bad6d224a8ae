// The status line, pauses and the keyboard queue.
#include <algorithm>
#include <cstdio>

#include "common/options.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace common {

// Once the line is switched off, Show returns 0 for every call while Length() stays at -1. That
// test stands first, so not even "INIT" switches it on again.
std::int16_t StatusLine::Show(std::string_view text) {
  text = text.substr(0, text.find('\0'));  // a text ends at its terminator
  if (length_ < 0) return 0;
  if (length_ == 0 && text == "NODISP") {
    length_ = -1;
    return 0;
  }
  if (text == "INIT") {
    length_ = 0;
    return 0;
  }
  if (text.empty()) return length_;
  // The cast keeps bytes above 0x7F from counting as negative and so as control characters.
  const bool permanent = static_cast<unsigned char>(text.back()) < 32;  // it ends the line
  if (terminal_) {
    // Each pass steps back, blanks and steps back again, one column per pending byte, and leaves
    // length_ at 0.
    for (; length_ > 0; --length_) std::fputs("\b \b", out_);
  }
  if (terminal_ || permanent) {
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
  }
  // The cap keeps a long text from wrapping negative, which would read as switched off.
  length_ = static_cast<std::int16_t>(std::min<std::size_t>(text.size(), 32767));
  if (permanent) length_ = 0;
  return length_;
}

std::int16_t Pause(std::int16_t tenths) {
  const std::int32_t limit = tenths == 0 ? 50 : tenths * 100;
  const std::uint32_t start = platform::Millis();
  for (;;) {
    const auto elapsed = static_cast<std::int64_t>(platform::Millis() - start);
    if (elapsed >= limit) break;
    // Sleeps only what is left and measures again, so a sleep that ends early does not shorten the
    // pause. A negative count ends at once.
    platform::SleepMs(static_cast<std::uint32_t>(limit - elapsed));
  }
  return 0;
}

std::int16_t KeyQueue::Read(std::int16_t wait) {
  std::size_t end = 0;
  while (end < kSlots && slots_[end] != 0) ++end;
  // Only an empty queue waits; a key already stored is returned without delay.
  if (end == 0 && wait < 0) {
    source_.wait(-1);
  } else if (end == 0 && wait > 0) {
    source_.wait(wait * 100);
  }
  // Takes what is ready without blocking; with all slots taken, further keys stay with the source.
  while (end < kSlots && source_.wait(0)) {
    int code = source_.get();
    if (code < 0) break;
    if (code == 0) {
      // An extended key arrives as two codes: 0 then 72 is stored as -72.
      const int scan = source_.get();
      if (scan <= 0) continue;  // no scan code after all: nothing to store
      code = -scan;
    }
    if (code >= 'a' && code <= 'z') code -= 'a' - 'A';
    slots_[end++] = static_cast<std::int16_t>(code);
  }
  slots_[end] = 0;
  const std::int16_t key = slots_[0];
  // Moves the closing 0 down as well, since the first zero slot marks the queue's end.
  for (std::size_t i = 0; i < end; ++i) slots_[i] = slots_[i + 1];
  return key;
}

ConsoleKeys::ConsoleKeys() : queue_(KeySource{&platform::KeyWait, &platform::GetCh}) {}

std::int16_t ConsoleKeys::Read(std::int16_t wait) {
  if (!begun_) {
    platform::KeyboardBegin();
    begun_ = true;
  }
  return queue_.Read(wait);
}

}  // namespace common
