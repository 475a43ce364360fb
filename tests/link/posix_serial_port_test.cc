/*
 * Checks PosixSerialPort against a real terminal of the system, a pseudo-terminal whose far end
 * plays the device. The port opens the slave path; the tests then read the line settings back
 * through the pair's own slave descriptor, or send, receive and hang up at the master end. Apart
 * from the plain sum in SpeedWithinTolerance, what is compared is therefore what the kernel took,
 * not what the port was told. A port must be opened before its line format is set, and LastError
 * is looked at after each step.
 */
#include "link/posix_serial_port.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <span>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/posix_line_speed.h"
#include "link/serial_port_over_line.h"
#include "link/speed_tolerance.h"
#include "support/hung_up_idle.h"
#include "support/pty_pair.h"

namespace gris {
namespace {

using Clock = std::chrono::steady_clock;

// pty_ is declared before port_, so the port is destroyed first, while its terminal still exists.
class PosixSerialPortTest : public ::testing::Test {
 protected:
  // An ASSERT that fails here keeps the test body from running, so the tests can rely on an open
  // port at 9600 8N1.
  void SetUp() override {
    port_.OpenDevice(pty_.SlavePath());
    ASSERT_EQ(port_.LastError(), 0);
    port_.SetLineFormat(9600, 8, 'N', 1, false, false);
    ASSERT_EQ(port_.LastError(), 0);
  }

  PtyPair pty_;
  PosixSerialPort port_;
};

// The settings belong to the terminal and not to one descriptor, so the pair's own slave
// descriptor shows what the port set. Pixel bytes can take any value, so the line must not change
// or act on one: with ICRNL a 13 would arrive as 10, and with ISIG a 3 could send an interrupt.
TEST_F(PosixSerialPortTest, SetsARawLineWithoutFlowControl) {
  termios line{};
  ASSERT_EQ(tcgetattr(pty_.Slave(), &line), 0);
  EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B9600));
  EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(line.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
  EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(line.c_oflag & OPOST, 0u);
  // With VMIN and VTIME both 0 a read returns at once with what is there, even nothing, so waiting
  // has to be done by other means.
  EXPECT_EQ(line.c_cc[VMIN], 0);
  EXPECT_EQ(line.c_cc[VTIME], 0);
}

TEST_F(PosixSerialPortTest, WriteBytesHandsTheBytesToTheDeviceInOnePiece) {
  const uint8_t acknowledgement[] = {255, 1};
  port_.WriteBytes(acknowledgement);
  EXPECT_EQ(port_.LastError(), 0);
  pollfd entry{pty_.Master(), POLLIN, 0};
  ASSERT_EQ(poll(&entry, 1, 1000), 1);
  // Larger than the two bytes expected, so a byte too many would show in the count.
  uint8_t got[8] = {};
  ASSERT_EQ(read(pty_.Master(), got, sizeof got), 2);  // one read takes both
  EXPECT_EQ(got[0], 255);
  EXPECT_EQ(got[1], 1);
}

// Each port is destroyed at the end of its turn, so the same count of descriptors before and after
// shows that no refusal left one open. /dev/null and /tmp exist but are not terminals, so existing
// is not enough.
TEST(PosixSerialPortOpenTest, RefusesWhatIsNotAnOpenableTerminalWithoutLeaking) {
  const int descriptors = OpenDescriptorCount();
  for (const char* path : {"/dev/null", "/nonexistent/gris-port", "", "/tmp"}) {
    PosixSerialPort port;
    port.OpenDevice(path);
    EXPECT_NE(port.LastError(), 0) << path;
    EXPECT_FALSE(port.IsOpen()) << path;
    EXPECT_EQ(port.PollDescriptor(), -1);
  }
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

// An empty path from the resolver means that the name is unknown, which the port reports as
// ENOENT. The failure does not stick: the same object then opens COM5 and its error is 0 again.
TEST(PosixSerialPortOpenTest, NamesGoThroughTheResolver) {
  PtyPair pty;
  PosixSerialPort port([&](std::string_view name) {
    return name == "COM5" ? pty.SlavePath() : std::string();
  });
  port.OpenDevice("COM4");
  EXPECT_EQ(port.LastError(), ENOENT);
  port.OpenDevice("COM5");
  EXPECT_EQ(port.LastError(), 0);
}

TEST_F(PosixSerialPortTest, TheLineIsSetAsAskedReadBackFromTheDevice) {
  struct Case {
    AskedFormat format;
    bool taken;  // a pseudo-terminal carries 8 bits without parity, nothing else
  };
  const Case cases[] = {
      {{115200, 8, 'N', 1}, true},
      {{9600, 8, 'N', 2}, true},
      {{4800, 8, 'N', 1, true, false}, true},
      {{57600, 8, 'N', 1, false, true}, true},
      {{250000, 8, 'N', 1}, true},  // speeds with no B<n> code
      {{1234567, 8, 'N', 1}, true},
      {{9600, 7, 'N', 1}, false},  // the device would run 8 bits instead
      {{9600, 8, 'E', 1}, false},  // ... and no parity
      {{19200, 7, 'O', 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format);
    c.format.AskOf(port_);
    if (!c.taken) {
      EXPECT_EQ(port_.LastError(), EINVAL) << "a format the device did not take is refused";
      // A refused format says nothing about the state of the line, so the checks below are for the
      // formats that were taken.
      continue;
    }
    ASSERT_EQ(port_.LastError(), 0);
    // Read as a plain number of bauds, so one comparison serves the standard speeds as well as
    // 250000 and 1234567.
    LineSpeed speed;
    ASSERT_TRUE(ReadLineSpeed(pty_.Slave(), &speed));
    EXPECT_EQ(speed.output_baud_rate, c.format.baud);
    termios line{};
    ASSERT_EQ(tcgetattr(pty_.Slave(), &line), 0);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | PARODD), 0u);
    EXPECT_EQ((line.c_cflag & CSTOPB) != 0, c.format.stop_bits == 2);
    EXPECT_EQ((line.c_cflag & CRTSCTS) != 0, c.format.rts_cts);
    EXPECT_EQ((line.c_iflag & IXON) != 0, c.format.xon_xoff);
    EXPECT_EQ((line.c_iflag & IXOFF) != 0, c.format.xon_xoff);
    EXPECT_NE(line.c_cflag & HUPCL, 0u) << "DTR drops when the port is last closed";
    EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  }
  // Back to a standard speed: a standard code again, not the arbitrary number.
  port_.SetLineFormat(9600, 8, 'N', 1, false, false);
  LineSpeed speed;
  ASSERT_TRUE(ReadLineSpeed(pty_.Slave(), &speed));
  EXPECT_FALSE(speed.arbitrary);
  // The line still carries bytes.
  pty_.Send({99});
  ASSERT_TRUE(port_.WaitForInput(1000));
  EXPECT_EQ(port_.ReadByte(0), 99);
}

// Fifty runs, each with a new pair, because a loss at the release would depend on timing and might
// not show in a single one. The inner block ends before Receive is called, so the port is already
// gone when the far end first reads.
TEST(PosixSerialPortOpenTest, WhatWasWrittenStillReachesTheFarEndAfterTheRelease) {
  // The acknowledgement of a run's last frame, written and drained just before the
  // port is released: the device must still read it then.
  for (int run = 0; run < 50; ++run) {
    PtyPair pty;
    {
      PosixSerialPort port;
      port.OpenDevice(pty.SlavePath());
      ASSERT_EQ(port.LastError(), 0);
      const uint8_t acknowledgement[] = {255, 1};
      port.WriteBytes(acknowledgement);
      port.DrainOutput();
    }
    EXPECT_EQ(pty.Receive(2, 1000), (std::vector<uint8_t>{255, 1})) << "run " << run;
  }
}

// The bound is 2 percent of the wanted speed and counts as inside. For 9600 it is 192, which gives
// 9408 to 9792; for 250000 it is 5000. 2941176 is 58824 below 3000000, within the 60000 allowed.
TEST(SerialSpeedTest, ARoundedSpeedIsTakenWithin2Percent) {
  struct Case {
    int32_t wanted, actual;
    bool taken;
  };
  const Case cases[] = {
      {9600, 9600, true},  {9600, 9792, true},   {9600, 9408, true},    // 2 % exactly
      {9600, 9793, false}, {9600, 9407, false},  {250000, 250000, true},
      {250000, 255000, true}, {250000, 255001, false}, {3000000, 2941176, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SpeedWithinTolerance(c.wanted, c.actual), c.taken) << c.wanted << " " << c.actual;
  }
}

// The mark lies on the terminal, which pty.Slave() keeps open, so closing the port's descriptor
// would not remove it: the port has to give it up itself. The start value of -1 is neither answer,
// so a 0 or 1 must come from the system.
TEST(PosixSerialPortOpenTest, ThePortIsMarkedForThisProgramAloneWhileOpen) {
  PtyPair pty;
  int exclusive = -1;
  {
    PosixSerialPort port;
    port.OpenDevice(pty.SlavePath());
    ASSERT_EQ(port.LastError(), 0);
    ASSERT_EQ(ioctl(pty.Slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
  }
  ASSERT_EQ(ioctl(pty.Slave(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0) << "given up when the port is released";
}

TEST_F(PosixSerialPortTest, AHangUpEndsWaitsAtOnceAndNothingSpins) {
  pty_.HangUp();
  const auto start = Clock::now();
  EXPECT_FALSE(port_.WaitForInput(1000));
  // The wait allowed 1000 ms, so ending before 900 shows that the hang-up ended it and not the
  // timeout.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_TRUE(port_.Lost());
  EXPECT_EQ(port_.PendingInput(), 0);
  EXPECT_EQ(port_.PendingOutput(), 0);
  // Without a descriptor a caller's poll cannot wake on the hung-up line again and again.
  EXPECT_EQ(port_.PollDescriptor(), -1);
  port_.WriteByte(255);
  EXPECT_NE(port_.LastError(), 0);
  // Nothing is left to purge or drain, but both calls must still return on a lost port.
  port_.PurgeBuffers();
  port_.DrainOutput();
}

// Here no wait comes first to discover the loss, as one does in the test above.
TEST(PosixSerialPortHangUpTest, AnIdleLoopOnAPortThatHungUpWhileIdleDoesNotSpin) {
  // Hung up with nothing under way: the first PendingInput must notice it.
  PtyPair pty;
  PosixSerialPort port;
  port.OpenDevice(pty.SlavePath());
  ASSERT_EQ(port.LastError(), 0);
  pty.HangUp();
  ExpectIdleWithoutSpinning(port);
}

// A line paced slower than the reader (800 bytes every 2 ms, as 4 Mbaud brings
// them) is read in larger pieces than it is written in, every byte in order; the
// piece count stands for the reader's wake-ups.
TEST_F(PosixSerialPortTest, APacedLineIsReadInLargerPiecesThanItIsWritten) {
  constexpr int kWrites = 40;
  constexpr size_t kPiece = 800;
  std::vector<uint8_t> sent(kWrites * kPiece);
  // Consecutive bytes differ by 7, and the pattern repeats after 256 bytes. A piece of 800 is no
  // multiple of that, so a piece lost or repeated would shift what follows and fail the
  // comparison.
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 7);
  std::thread writer([&] {
    for (int i = 0; i < kWrites; ++i) {
      const auto from = sent.begin() + static_cast<std::ptrdiff_t>(i * kPiece);
      pty_.Send(std::vector<uint8_t>(from, from + kPiece));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::vector<uint8_t> received(sent.size());
  size_t count = 0;
  int pieces = 0;
  ASSERT_TRUE(port_.WaitForInput(1000));
  while (count < received.size()) {
    // What is still missing, which is also the room left in received, so a read cannot run past
    // its end.
    const auto wanted = static_cast<int32_t>(received.size() - count);
    // A failed wait ends the loop, and the bytes that never came then stand as zeros in the
    // comparison below.
    if (!port_.WaitForBytes(wanted, 1000)) break;
    count += static_cast<size_t>(port_.ReadBuffered(&received[count], wanted));
    ++pieces;
  }
  writer.join();
  EXPECT_EQ(received, sent);
  // Fewer than 20 reads for the 40 writes: on average more than two written pieces must come with
  // each wake-up.
  EXPECT_LT(pieces, kWrites / 2);
}

}  // namespace
}  // namespace gris
