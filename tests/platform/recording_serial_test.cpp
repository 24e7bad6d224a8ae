// The recording serial double behaves as the device interface promises,
// so that tests written against it hold for the real device too.
#include "recording_serial.h"

#include <gtest/gtest.h>

namespace {

using testsupport::RecordingSerial;
using Call = RecordingSerial::Call;

TEST(RecordingSerial, RecordsLineCallsAndServesScriptedInput) {
  RecordingSerial dev;
  // The calls go through the interface, as the code under test would make them, while dev scripts
  // the same object and reads its records.
  platform::SerialDevice& d = dev;
  ASSERT_EQ(d.Open("/dev/ttyS0"), 0);
  platform::LineSettings s;
  s.speed = 57600;
  EXPECT_TRUE(d.Configure(s));
  EXPECT_TRUE(d.SetDtr(true));
  EXPECT_TRUE(d.SetRts(true));
  dev.lines.cts = true;
  platform::ModemLines lines;
  ASSERT_TRUE(d.GetModemLines(lines));
  // Only cts was scripted; dtr and rts read back as true because SetDtr() and SetRts() set them.
  EXPECT_TRUE(lines.cts && lines.dtr && lines.rts);
  dev.onWrite = [](RecordingSerial& r, std::string_view bytes) {
    if (bytes == "W") r.Feed("abc");
  };
  const std::uint8_t w = 'W';
  EXPECT_TRUE(d.Write(&w, 1));
  // Three bytes wait and buf has room for eight, but a read now gives at most two, so 'c' is left
  // for the ReadByte() that follows.
  dev.readChunk = 2;
  std::uint8_t buf[8];
  EXPECT_EQ(d.Read(buf, sizeof buf, 500), 2u);
  EXPECT_EQ(platform::ReadByte(d, 100), 'c');
  EXPECT_EQ(platform::ReadByte(d, 100), -1) << "nothing scripted reads as a timeout";
  dev.Feed("zz");
  d.DiscardInput();
  EXPECT_EQ(dev.discarded, 2u);
  EXPECT_TRUE(d.SetBreak(true));
  d.Close();
  EXPECT_EQ(dev.written, "W");
  EXPECT_EQ(dev.settings.speed, 57600u);
  // The three reads are the direct one and one for each ReadByte(), the timed-out one included.
  // GetModemLines() leaves no entry.
  EXPECT_EQ(dev.Calls(), (std::vector<Call>{Call::Open, Call::Configure, Call::Dtr, Call::Rts, Call::Write,
                                            Call::Read, Call::Read, Call::Read, Call::Discard, Call::Break,
                                            Call::Close}));
  // Counting from 0, event 6 is the first ReadByte(), whose timeout was 100.
  EXPECT_EQ(dev.events[6].timeoutMs, 100);
}

TEST(RecordingSerial, PtyLikeAndVanishingDevices) {
  RecordingSerial dev;
  dev.hasModemLines = false;
  ASSERT_EQ(dev.Open("x"), 0);
  EXPECT_FALSE(dev.SetDtr(true));
  platform::ModemLines lines;
  EXPECT_FALSE(dev.GetModemLines(lines));
  dev.Feed("q");
  dev.GoAway();
  EXPECT_TRUE(dev.Gone());
  // The 'q' fed earlier is still unread, but a device that has gone reports that first.
  EXPECT_EQ(platform::ReadByte(dev, 10), platform::kReadGone);
  const std::uint8_t b = 1;
  EXPECT_FALSE(dev.Write(&b, 1));

  RecordingSerial refused;
  refused.openResult = 16;  // EBUSY
  // Open() returns the error number itself, and the device stays closed, so Configure() fails too.
  EXPECT_EQ(refused.Open("x"), 16);
  EXPECT_FALSE(refused.IsOpen());
  EXPECT_FALSE(refused.Configure({}));
}

}  // namespace
