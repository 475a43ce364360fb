// The real serial port of the platform over a real line (MakeLineEnds): what it
// does the same way on every platform.
#include <cerrno>
#include <chrono>
#include <span>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "link/serial_port_over_line.h"

namespace gris {
namespace {

using Clock = std::chrono::steady_clock;

// Waits up to a second until `port` counts at least `count` bytes received.
void AwaitPending(SerialPort& port, int32_t count) {
  for (int i = 0; i < 100 && port.PendingInput() < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST_F(SerialPortOverLineTest, EveryByteValueIsReceivedInOrder) {
  // 17 and 19 among them: the line's flow control must be off, or they are swallowed.
  std::vector<uint8_t> sent;
  for (int value = 0; value < 256; ++value) sent.push_back(static_cast<uint8_t>(value));
  for (int i = 0; i < 256; ++i) sent.push_back(static_cast<uint8_t>(i % 2 == 0 ? 17 : 19));
  ends_->Send(sent);
  std::vector<uint8_t> received;
  while (received.size() < sent.size() && port_->WaitForInput(3000)) {
    received.push_back(port_->ReadByte(0));
    ASSERT_EQ(port_->LastError(), 0);
  }
  EXPECT_EQ(received, sent);
  EXPECT_EQ(port_->PendingInput(), 0);
}

TEST_F(SerialPortOverLineTest, WrittenBytesReachTheFarEndAndLeaveTheQueue) {
  port_->WriteByte(255);
  EXPECT_EQ(port_->LastError(), 0);
  const uint8_t more[] = {1, 17, 19};
  port_->WriteBytes(more);
  port_->DrainOutput();
  EXPECT_EQ(port_->LastError(), 0);
  EXPECT_EQ(port_->PendingOutput(), 0);
  EXPECT_EQ(ends_->Receive(4, 3000), (std::vector<uint8_t>{255, 1, 17, 19}));
}

TEST_F(SerialPortOverLineTest, BytesArrivedTogetherAreHeldAndMovedInBulk) {
  uint8_t out[8] = {};
  EXPECT_EQ(port_->ReadBuffered(out, 8), 0);  // nothing held, and it does not wait
  ends_->Send(std::vector<uint8_t>{1, 2, 3, 4, 5});
  AwaitPending(*port_, 5);
  ASSERT_EQ(port_->PendingInput(), 5);
  ASSERT_TRUE(port_->WaitForInput(1000));
  EXPECT_EQ(port_->ReadByte(0), 1);
  EXPECT_EQ(port_->PendingInput(), 4);  // held by the port, counted all the same
  ASSERT_EQ(port_->ReadBuffered(out, 2), 2);  // no more than asked
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 3);
  ASSERT_EQ(port_->ReadBuffered(out, 8), 2);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[1], 5);
  EXPECT_EQ(port_->ReadBuffered(out, 8), 0);
  EXPECT_EQ(port_->LastError(), 0);
  EXPECT_EQ(port_->PendingInput(), 0);
}

TEST_F(SerialPortOverLineTest, PendingInputCountsBytesHeldAndStillQueued) {
  ends_->Send(std::vector<uint8_t>{1, 2, 3, 4, 5});
  AwaitPending(*port_, 5);
  ASSERT_TRUE(port_->WaitForInput(1000));
  EXPECT_EQ(port_->ReadByte(0), 1);
  EXPECT_EQ(port_->PendingInput(), 4);
  ends_->Send(std::vector<uint8_t>{6, 7});
  ASSERT_TRUE(port_->WaitForInput(0));  // the four held: no read of the two new ones
  AwaitPending(*port_, 6);
  EXPECT_EQ(port_->PendingInput(), 6);
}

TEST_F(SerialPortOverLineTest, AWaitWithNothingComingLastsItsTimeout) {
  for (const int timeout_ms : {0, 150}) {
    const auto start = Clock::now();
    EXPECT_FALSE(port_->WaitForInput(timeout_ms));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(timeout_ms));
    EXPECT_EQ(port_->LastError(), ETIMEDOUT);
  }
  EXPECT_EQ(port_->ReadByte(0), 0);
  EXPECT_NE(port_->LastError(), 0);
  EXPECT_FALSE(port_->Lost());
}

TEST_F(SerialPortOverLineTest, AWaitEndsWhenAByteArrivesNotAtItsTimeout) {
  std::thread device([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ends_->Send(std::vector<uint8_t>{42});
  });
  const auto start = Clock::now();
  EXPECT_TRUE(port_->WaitForInput(4000));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
  EXPECT_EQ(port_->ReadByte(0), 42);
  device.join();
}

// The far end reads nothing at first, so the output queue fills and the writes
// must wait for room.
TEST_F(SerialPortOverLineTest, AFullOutputQueueLosesNoByte) {
  constexpr size_t kCount = 200000;
  std::vector<uint8_t> received;
  std::thread device([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    received = ends_->Receive(kCount, 60000);
  });
  size_t written = 0;
  while (written < kCount) {
    port_->WriteByte(static_cast<uint8_t>(written % 251));
    if (port_->LastError() != 0) break;
    ++written;
  }
  const int error = port_->LastError();
  device.join();
  ASSERT_EQ(written, kCount) << "LastError " << error;
  ASSERT_EQ(received.size(), kCount);
  for (size_t i = 0; i < kCount; ++i) ASSERT_EQ(received[i], i % 251) << "byte " << i;
}

TEST_F(SerialPortOverLineTest, ARunLargerThanTheQueueLosesNoByte) {
  constexpr size_t kCount = 200000;
  std::vector<uint8_t> sent(kCount);
  for (size_t i = 0; i < kCount; ++i) sent[i] = static_cast<uint8_t>(i % 251);
  std::vector<uint8_t> received;
  std::thread device([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    received = ends_->Receive(kCount, 60000);
  });
  port_->WriteBytes(std::span<const uint8_t>(sent.data(), 1));
  EXPECT_EQ(port_->LastError(), 0);
  port_->WriteBytes(std::span<const uint8_t>(sent).subspan(1));
  EXPECT_EQ(port_->LastError(), 0);
  device.join();
  EXPECT_EQ(received, sent);
}

TEST_F(SerialPortOverLineTest, PurgeDiscardsBytesHeldAndQueued) {
  ends_->Send(std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_TRUE(port_->WaitForInput(2000));
  EXPECT_EQ(port_->ReadByte(0), 1);  // the rest now waits in the port's own buffer
  ends_->Send(std::vector<uint8_t>{9, 10});
  AwaitPending(*port_, 9);
  port_->PurgeBuffers();
  EXPECT_EQ(port_->LastError(), 0);
  EXPECT_EQ(port_->PendingInput(), 0);
  EXPECT_FALSE(port_->WaitForInput(50));
  ends_->Send(std::vector<uint8_t>{11});
  EXPECT_EQ(ReceiveFrom(*port_, 1, 3000), (std::vector<uint8_t>{11}));
}

TEST_F(SerialPortOverLineTest, ASecondOpeningIsRefusedAsBusyAndTheFirstGoesOn) {
  // By the port's name, and by the path of the same device.
  for (const std::string& name : {ends_->NearName(), ends_->NearPath()}) {
    std::unique_ptr<BufferedSerialPort> second = ends_->NewPort();
    second->OpenDevice(name);
    EXPECT_EQ(second->LastError(), EBUSY) << name;
    EXPECT_FALSE(second->IsOpen()) << name;
  }
  // The refused openings left the first one working.
  ends_->Send(std::vector<uint8_t>{7});
  EXPECT_EQ(ReceiveFrom(*port_, 1, 3000), (std::vector<uint8_t>{7}));
}

TEST_F(SerialPortOverLineTest, ThePortIsFreeAgainAfterRelease) {
  port_.reset();
  std::unique_ptr<BufferedSerialPort> again = ends_->NewPort();
  again->OpenDevice(ends_->NearName());
  EXPECT_EQ(again->LastError(), 0);
  EXPECT_TRUE(again->IsOpen());
}

TEST_F(SerialPortOverLineTest, OperationsOnAClosedPortFailQuietly) {
  std::unique_ptr<BufferedSerialPort> port = ends_->NewPort();
  EXPECT_EQ(port->LastError(), 0);
  EXPECT_EQ(port->PendingInput(), 0);
  EXPECT_NE(port->LastError(), 0);
  EXPECT_FALSE(port->WaitForInput(10));
  port->WriteByte(1);
  EXPECT_NE(port->LastError(), 0);
  EXPECT_EQ(port->PendingOutput(), 0);
  port->SetLineFormat(9600, 8, 'N', 1, false, false);
  EXPECT_NE(port->LastError(), 0);
  EXPECT_EQ(port->PollDescriptor(), -1);
  EXPECT_FALSE(port->Lost());
}

TEST_F(SerialPortOverLineTest, RefusesALineFormatOutOfRange) {
  const AskedFormat formats[] = {{0, 8, 'N', 1},    {-9600, 8, 'N', 1}, {9600, 9, 'N', 1},
                                 {9600, 4, 'N', 1}, {9600, 8, 'X', 1},  {9600, 8, 'N', 3}};
  for (const AskedFormat& format : formats) {
    format.AskOf(*port_);
    EXPECT_EQ(port_->LastError(), EINVAL) << format;
  }
  // The line still carries bytes as it was set.
  ends_->Send(std::vector<uint8_t>{99});
  EXPECT_EQ(ReceiveFrom(*port_, 1, 3000), (std::vector<uint8_t>{99}));
}

}  // namespace
}  // namespace gris
