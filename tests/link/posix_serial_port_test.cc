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
#include "link/speed_tolerance.h"
#include "support/hung_up_idle.h"
#include "support/pty_pair.h"

namespace gris {
namespace {

using Clock = std::chrono::steady_clock;

class PosixSerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_.OpenDevice(pty_.SlavePath());
    ASSERT_EQ(port_.LastError(), 0);
    port_.SetLineFormat(9600, 8, 'N', 1, false, false);
    ASSERT_EQ(port_.LastError(), 0);
  }

  PtyPair pty_;
  PosixSerialPort port_;
};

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
  EXPECT_EQ(line.c_cc[VMIN], 0);
  EXPECT_EQ(line.c_cc[VTIME], 0);
}

TEST_F(PosixSerialPortTest, ReceivesEveryByteValueInOrder) {
  std::vector<uint8_t> sent;
  for (int value = 0; value < 256; ++value) sent.push_back(static_cast<uint8_t>(value));
  pty_.Send(sent);
  std::vector<uint8_t> received;
  while (received.size() < sent.size() && port_.WaitForInput(1000)) {
    received.push_back(port_.ReadByte(0));
    ASSERT_EQ(port_.LastError(), 0);
  }
  EXPECT_EQ(received, sent);
  EXPECT_EQ(port_.PendingInput(), 0);
}

TEST_F(PosixSerialPortTest, PendingInputCountsBytesReadAheadAndStillQueued) {
  pty_.Send({1, 2, 3, 4, 5});
  ASSERT_TRUE(port_.WaitForInput(1000));
  EXPECT_EQ(port_.ReadByte(0), 1);
  EXPECT_EQ(port_.PendingInput(), 4);
  pty_.Send({6, 7});
  ASSERT_TRUE(port_.WaitForInput(0));
  // Let the line discipline take the two new bytes in.
  for (int i = 0; i < 100 && port_.PendingInput() < 6; ++i) poll(nullptr, 0, 5);
  EXPECT_EQ(port_.PendingInput(), 6);
}

TEST_F(PosixSerialPortTest, ReadBufferedMovesOnlyTheBytesHeldInOrder) {
  uint8_t out[8] = {};
  EXPECT_EQ(port_.ReadBuffered(out, 8), 0);  // nothing held, and it does not wait
  pty_.Send({1, 2, 3, 4, 5});
  ASSERT_TRUE(port_.WaitForInput(1000));
  for (int i = 0; i < 100 && port_.PendingInput() < 5; ++i) poll(nullptr, 0, 5);
  EXPECT_EQ(port_.ReadByte(0), 1);
  const int32_t first = port_.ReadBuffered(out, 2);
  ASSERT_EQ(first, 2);  // no more than asked
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 3);
  // The rest of what is held, none of it twice, then nothing.
  std::vector<uint8_t> rest;
  while (port_.PendingInput() > 0 && port_.WaitForInput(0)) {
    const int32_t got = port_.ReadBuffered(out, 8);
    ASSERT_GT(got, 0);
    rest.insert(rest.end(), out, out + got);
  }
  EXPECT_EQ(rest, (std::vector<uint8_t>{4, 5}));
  EXPECT_EQ(port_.ReadBuffered(out, 8), 0);
  EXPECT_EQ(port_.LastError(), 0);
}

TEST_F(PosixSerialPortTest, WaitForInputTimesOutWhenNothingComes) {
  const auto start = Clock::now();
  EXPECT_FALSE(port_.WaitForInput(60));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(60));
  EXPECT_NE(port_.LastError(), 0);
  EXPECT_EQ(port_.ReadByte(0), 0);
  EXPECT_NE(port_.LastError(), 0);
}

TEST_F(PosixSerialPortTest, WaitForInputWakesWhenAByteArrivesLater) {
  std::thread device([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    pty_.Send({42});
  });
  EXPECT_TRUE(port_.WaitForInput(2000));
  EXPECT_EQ(port_.ReadByte(0), 42);
  device.join();
}

TEST_F(PosixSerialPortTest, WrittenBytesReachTheDeviceAndLeaveTheQueue) {
  port_.WriteByte(255);
  EXPECT_EQ(port_.LastError(), 0);
  port_.WriteByte(1);
  port_.DrainOutput();
  EXPECT_EQ(port_.PendingOutput(), 0);
  EXPECT_EQ(pty_.Receive(2, 1000), (std::vector<uint8_t>{255, 1}));
}

TEST_F(PosixSerialPortTest, AFullOutputQueueLosesNoByte) {
  // The device reads nothing at first, so the queue fills and writes must wait.
  constexpr size_t kCount = 200000;
  std::vector<uint8_t> received;
  std::thread device([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    received = pty_.Receive(kCount, 10000);
  });
  for (size_t i = 0; i < kCount; ++i) {
    port_.WriteByte(static_cast<uint8_t>(i % 251));
    ASSERT_EQ(port_.LastError(), 0) << "byte " << i;
  }
  device.join();
  ASSERT_EQ(received.size(), kCount);
  for (size_t i = 0; i < kCount; ++i) ASSERT_EQ(received[i], i % 251) << "byte " << i;
}

TEST_F(PosixSerialPortTest, WriteBytesHandsTheBytesToTheDeviceInOnePiece) {
  const uint8_t acknowledgement[] = {255, 1};
  port_.WriteBytes(acknowledgement);
  EXPECT_EQ(port_.LastError(), 0);
  pollfd entry{pty_.Master(), POLLIN, 0};
  ASSERT_EQ(poll(&entry, 1, 1000), 1);
  uint8_t got[8] = {};
  ASSERT_EQ(read(pty_.Master(), got, sizeof got), 2);  // one read takes both
  EXPECT_EQ(got[0], 255);
  EXPECT_EQ(got[1], 1);
}

TEST_F(PosixSerialPortTest, WriteBytesLosesNoByteOfARunLargerThanTheQueue) {
  constexpr size_t kCount = 200000;
  std::vector<uint8_t> sent(kCount);
  for (size_t i = 0; i < kCount; ++i) sent[i] = static_cast<uint8_t>(i % 251);
  std::vector<uint8_t> received;
  std::thread device([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    received = pty_.Receive(kCount, 10000);
  });
  port_.WriteBytes(std::span<const uint8_t>(sent.data(), 1));
  EXPECT_EQ(port_.LastError(), 0);
  port_.WriteBytes(std::span<const uint8_t>(sent).subspan(1));
  EXPECT_EQ(port_.LastError(), 0);
  device.join();
  EXPECT_EQ(received, sent);
}

TEST_F(PosixSerialPortTest, PurgeDiscardsBytesReadAheadAndQueued) {
  pty_.Send({1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_TRUE(port_.WaitForInput(1000));
  EXPECT_EQ(port_.ReadByte(0), 1);  // the rest now waits in the port's own buffer
  pty_.Send({9, 10});
  poll(nullptr, 0, 20);
  port_.PurgeBuffers();
  EXPECT_EQ(port_.LastError(), 0);
  EXPECT_EQ(port_.PendingInput(), 0);
  EXPECT_FALSE(port_.WaitForInput(20));
  pty_.Send({11});
  ASSERT_TRUE(port_.WaitForInput(1000));
  EXPECT_EQ(port_.ReadByte(0), 11);
}

TEST_F(PosixSerialPortTest, ASecondOpeningFailsWhileTheFirstHoldsThePort) {
  PosixSerialPort second;
  second.OpenDevice(pty_.SlavePath());
  EXPECT_NE(second.LastError(), 0);
  EXPECT_FALSE(second.IsOpen());
  // The refused opening left the first one working.
  pty_.Send({7});
  ASSERT_TRUE(port_.WaitForInput(1000));
  EXPECT_EQ(port_.ReadByte(0), 7);
}

TEST(PosixSerialPortOpenTest, TheDeviceIsFreeAgainAfterRelease) {
  PtyPair pty;
  {
    PosixSerialPort first;
    first.OpenDevice(pty.SlavePath());
    ASSERT_EQ(first.LastError(), 0);
  }
  PosixSerialPort second;
  second.OpenDevice(pty.SlavePath());
  EXPECT_EQ(second.LastError(), 0);
}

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

TEST(PosixSerialPortOpenTest, OperationsOnAClosedPortFailQuietly) {
  PosixSerialPort port;
  EXPECT_EQ(port.LastError(), 0);
  EXPECT_EQ(port.PendingInput(), 0);
  EXPECT_NE(port.LastError(), 0);
  EXPECT_FALSE(port.WaitForInput(10));
  port.WriteByte(1);
  EXPECT_NE(port.LastError(), 0);
  EXPECT_EQ(port.PendingOutput(), 0);
  port.SetLineFormat(9600, 8, 'N', 1, false, false);
  EXPECT_NE(port.LastError(), 0);
}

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

TEST_F(PosixSerialPortTest, RefusesALineFormatItCannotSet) {
  struct Case {
    int32_t baud;
    int data_bits;
    char parity;
    int stop_bits;
  };
  for (const Case& c : {Case{0, 8, 'N', 1}, Case{-9600, 8, 'N', 1}, Case{9600, 9, 'N', 1},
                        Case{9600, 4, 'N', 1}, Case{9600, 8, 'X', 1}, Case{9600, 8, 'N', 3}}) {
    port_.SetLineFormat(c.baud, c.data_bits, c.parity, c.stop_bits, false, false);
    EXPECT_EQ(port_.LastError(), EINVAL) << c.baud << " " << c.data_bits << c.parity
                                         << c.stop_bits;
  }
}

TEST_F(PosixSerialPortTest, TheLineIsSetAsAskedReadBackFromTheDevice) {
  struct Case {
    int32_t baud;
    int data_bits;
    char parity;
    int stop_bits;
    bool xon_xoff;
    bool rts_cts;
    bool taken;  // a pseudo-terminal carries 8 bits without parity, nothing else
  };
  const Case cases[] = {
      {115200, 8, 'N', 1, false, false, true},
      {9600, 8, 'N', 2, false, false, true},
      {4800, 8, 'N', 1, true, false, true},
      {57600, 8, 'N', 1, false, true, true},
      {250000, 8, 'N', 1, false, false, true},  // speeds with no B<n> code
      {1234567, 8, 'N', 1, false, false, true},
      {9600, 7, 'N', 1, false, false, false},  // the device would run 8 bits instead
      {9600, 8, 'E', 1, false, false, false},  // ... and no parity
      {19200, 7, 'O', 2, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.baud << " " << c.data_bits << c.parity << c.stop_bits
                                    << " xon " << c.xon_xoff << " rtscts " << c.rts_cts);
    port_.SetLineFormat(c.baud, c.data_bits, c.parity, c.stop_bits, c.xon_xoff, c.rts_cts);
    if (!c.taken) {
      EXPECT_EQ(port_.LastError(), EINVAL) << "a format the device did not take is refused";
      continue;
    }
    ASSERT_EQ(port_.LastError(), 0);
    LineSpeed speed;
    ASSERT_TRUE(ReadLineSpeed(pty_.Slave(), &speed));
    EXPECT_EQ(speed.output_baud_rate, c.baud);
    termios line{};
    ASSERT_EQ(tcgetattr(pty_.Slave(), &line), 0);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | PARODD), 0u);
    EXPECT_EQ((line.c_cflag & CSTOPB) != 0, c.stop_bits == 2);
    EXPECT_EQ((line.c_cflag & CRTSCTS) != 0, c.rts_cts);
    EXPECT_EQ((line.c_iflag & IXON) != 0, c.xon_xoff);
    EXPECT_EQ((line.c_iflag & IXOFF) != 0, c.xon_xoff);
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
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_TRUE(port_.Lost());
  EXPECT_EQ(port_.PendingInput(), 0);
  EXPECT_EQ(port_.PendingOutput(), 0);
  EXPECT_EQ(port_.PollDescriptor(), -1);
  port_.WriteByte(255);
  EXPECT_NE(port_.LastError(), 0);
  port_.PurgeBuffers();
  port_.DrainOutput();
}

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
    const auto wanted = static_cast<int32_t>(received.size() - count);
    if (!port_.WaitForBytes(wanted, 1000)) break;
    count += static_cast<size_t>(port_.ReadBuffered(&received[count], wanted));
    ++pieces;
  }
  writer.join();
  EXPECT_EQ(received, sent);
  EXPECT_LT(pieces, kWrites / 2);
}

}  // namespace
}  // namespace gris
