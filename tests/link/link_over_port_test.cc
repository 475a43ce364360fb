// The link as the program runs it, over a real line of the platform: the port
// chosen from the menu, the test playing the device at the far end.
#include <algorithm>
#include <chrono>
#include <span>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "link/link_over_port.h"
#include "link/reception.h"

namespace gris {
namespace {

using Clock = std::chrono::steady_clock;

TEST_F(LinkOverPortTest, APortChosenFromTheMenuCarriesBytesBothWays) {
  const std::string entry = rank_ + ": => " + ends_->NearName();
  EXPECT_NE(std::find(console_.output.begin(), console_.output.end(), entry),
            console_.output.end());
  ends_->Send(std::vector<uint8_t>{10, 20, 30});
  ASSERT_TRUE(port_->WaitForInput(1000));
  EXPECT_EQ(port_->ReadByte(0), 10);
  EXPECT_EQ(port_->ReadByte(0), 20);
  EXPECT_EQ(port_->ReadByte(0), 30);
  port_->WriteByte(77);
  EXPECT_EQ(ends_->Receive(1, 2000), std::vector<uint8_t>{77});
}

TEST_F(LinkOverPortTest, ASecondProgramCannotOpenThePortHeldByTheFirst) {
  FakeConsole console;
  console.input_lines = {rank_};
  PortOwner others(ends_->System());
  const PortChoice choice = PortMenu(ends_->System(), console).ChoosePort(9600, others);
  EXPECT_EQ("COM" + std::to_string(choice.number), ends_->NearName());
  EXPECT_FALSE(choice.opened);
  EXPECT_EQ(others.Port(), nullptr);
}

TEST_F(LinkOverPortTest, AWholeFrameIsReceivedAndAcknowledgedWithOne) {
  const std::vector<uint8_t> frame = PatternFrame(200, 150);
  std::thread device([&] { ends_->Send(frame); });
  for (int i = 0; i < 200 && port_->PendingInput() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GT(port_->PendingInput(), 0);
  const ReceptionResult result = AcquirePicture(*port_, picture_, events_);
  device.join();
  EXPECT_TRUE(result.received);
  EXPECT_EQ(result.BytesReceived, 30000);
  ASSERT_EQ(picture_.PixelCount, 30000);
  EXPECT_TRUE(std::equal(frame.begin() + 2, frame.end(), picture_.Pixels.get()));
  EXPECT_EQ(ends_->Receive(2, 2000), (std::vector<uint8_t>{255, 1}));
}

// The pixels come in pieces of every size, none a multiple of the progress step;
// the port hands over what it holds in bulk, and still every progress count comes
// once, in order, and every byte lands in its place.
TEST_F(LinkOverPortTest, AFrameInRaggedPiecesArrivesWholeWithEveryProgressOnce) {
  const std::vector<uint8_t> frame = PatternFrame(255, 255);
  std::thread device([&] {
    size_t sent = 0;
    for (size_t piece = 1; sent < frame.size(); piece = piece * 7 % 4099 + 1) {
      const size_t end = std::min(frame.size(), sent + piece);
      ends_->Send(std::span<const uint8_t>(frame).subspan(sent, end - sent));
      sent = end;
      if (piece % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::vector<uint16_t> progress;
  Picture picture;
  const ReceptionResult result =
      ReceivePicture(*port_, picture, [&](uint16_t count) { progress.push_back(count); });
  device.join();
  ASSERT_TRUE(result.received);
  EXPECT_EQ(result.BytesReceived, 65025);
  EXPECT_TRUE(std::equal(frame.begin() + 2, frame.end(), picture.Pixels.get()));
  std::vector<uint16_t> expected;
  for (int count = 512; count <= 65025; count += 512) {
    expected.push_back(static_cast<uint16_t>(count));
  }
  EXPECT_EQ(progress, expected);
}

TEST_F(LinkOverPortTest, ATruncatedFrameIsAnsweredWithZeroAfterThePixelTimeout) {
  std::vector<uint8_t> frame = PatternFrame(20, 20);
  frame.resize(2 + 300);
  ends_->Send(frame);
  const auto start = Clock::now();
  const ReceptionResult result = AcquirePicture(*port_, picture_, events_);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_FALSE(result.received);
  EXPECT_EQ(result.BytesReceived, 300);
  EXPECT_EQ(ends_->Receive(2, 2000), (std::vector<uint8_t>{255, 0}));
  EXPECT_EQ(port_->PendingInput(), 0);
}

}  // namespace
}  // namespace gris
