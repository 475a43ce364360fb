// The link as the program runs it, over real pseudo-terminals: the test plays the
// device on the master side.
#include <poll.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "link/posix_port_list.h"
#include "link/port_menu.h"
#include "link/posix_serial_port.h"
#include "link/reception.h"
#include "support/fake_console.h"
#include "support/recording_link_events.h"
#include "support/hung_up_idle.h"
#include "support/pty_pair.h"

namespace gris {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Pixel i is i * 13 + 1 cut to a byte: 1, 14, 27, and pixel 20 gives 261, stored as 5. Since 13 is
// odd, the values repeat only after 256 pixels, so a lost, doubled or swapped byte shows when a
// test compares the frame with the picture.
std::vector<uint8_t> PatternFrame(uint8_t width, uint8_t height) {
  std::vector<uint8_t> frame{width, height};
  for (int i = 0; i < width * height; ++i) frame.push_back(static_cast<uint8_t>(i * 13 + 1));
  return frame;
}

// A program folder whose ports/COM7 links to a pseudo-terminal, a machine with no
// serial device of its own, and the port chosen from the menu as a user would.
class LinkOverPtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/gris-link-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the pattern is a writable array and root_ is
    // taken from it only afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "ports");
    // Left empty, so the link is the menu's sole entry and has rank 1.
    fs::create_directories(root_ / "sys");
    fs::create_symlink(pty_.SlavePath(), root_ / "ports" / "COM7");
    PortPlaces places;
    places.sys_class_tty = (root_ / "sys").string();
    places.ports_dir = PortsFolderBeside((root_ / "gris").string());
    system_ = std::make_unique<MachinePortSystem>(places);
    ports_ = std::make_unique<PortOwner>(*system_);
    // The answer is the rank in the menu, not the port number: "1" picks COM7. It must be queued
    // before ChoosePort asks for it.
    console_.input_lines = {"1"};
    const PortChoice choice = PortMenu(*system_, console_).ChoosePort(115200, *ports_);
    ASSERT_TRUE(choice.opened);
    ASSERT_EQ(choice.number, 7);
    port_ = ports_->Port();
  }
  // The port is closed before its link goes; the error_code overload keeps a failed removal from
  // throwing.
  void TearDown() override {
    ports_->Close();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Members are destroyed in reverse order: ports_ goes before system_, which it was built on, and
  // the pseudo-terminal outlives both.
  PtyPair pty_;
  fs::path root_;
  std::unique_ptr<MachinePortSystem> system_;
  FakeConsole console_;
  std::unique_ptr<PortOwner> ports_;
  SerialPort* port_ = nullptr;
  Picture picture_;
  RecordingLinkEvents events_;
};

TEST_F(LinkOverPtyTest, APortOpenedThroughItsLinkCarriesBytesBothWays) {
  EXPECT_EQ(console_.output[1], "1: => COM7");
  pty_.Send({10, 20, 30});
  ASSERT_TRUE(port_->WaitForInput(1000));
  EXPECT_EQ(port_->ReadByte(0), 10);
  EXPECT_EQ(port_->ReadByte(0), 20);
  EXPECT_EQ(port_->ReadByte(0), 30);
  port_->WriteByte(77);
  EXPECT_EQ(pty_.Receive(1, 1000), std::vector<uint8_t>{77});
}

TEST_F(LinkOverPtyTest, ASecondProgramCannotOpenThePortHeldByTheFirst) {
  FakeConsole console;
  console.input_lines = {"1"};
  // A second owner on the same system, while ports_ from SetUp still holds the port. The choice
  // still carries number 7; the failure shows in opened and in the null port.
  PortOwner others(*system_);
  const PortChoice choice = PortMenu(*system_, console).ChoosePort(9600, others);
  EXPECT_EQ(choice.number, 7);
  EXPECT_FALSE(choice.opened);
  EXPECT_EQ(others.Port(), nullptr);
}

TEST_F(LinkOverPtyTest, AWholeFrameIsReceivedAndAcknowledgedWithOne) {
  const std::vector<uint8_t> frame = PatternFrame(200, 150);
  // Sent from its own thread: a pseudo-terminal buffers far less than these 30002 bytes, so
  // sending here could block before anything reads.
  std::thread device([&] { pty_.Send(frame); });
  // Waits about a second at most, in 200 steps of 5 ms; poll with no descriptors just sleeps.
  for (int i = 0; i < 200 && port_->PendingInput() == 0; ++i) poll(nullptr, 0, 5);
  ASSERT_GT(port_->PendingInput(), 0);
  const ReceptionResult result = AcquirePicture(*port_, picture_, events_);
  device.join();
  EXPECT_TRUE(result.received);
  EXPECT_EQ(result.BytesReceived, 30000);
  ASSERT_EQ(picture_.PixelCount, 30000);
  EXPECT_TRUE(std::equal(frame.begin() + 2, frame.end(), picture_.Pixels.get()));
  EXPECT_EQ(pty_.Receive(2, 1000), (std::vector<uint8_t>{255, 1}));
}

// The pixels come in pieces of every size, none a multiple of the progress step;
// the port hands over what it holds in bulk, and still every progress count comes
// once, in order, and every byte lands in its place.
TEST_F(LinkOverPtyTest, AFrameInRaggedPiecesArrivesWholeWithEveryProgressOnce) {
  // The largest frame that one-byte sides allow: 65025 pixels, which still fits the uint16_t
  // progress count.
  const std::vector<uint8_t> frame = PatternFrame(255, 255);
  std::thread device([&] {
    size_t sent = 0;
    // Sizes run 1, 8, 57, 400, 2801, 3212 and stay within 1 to 4099; the + 1 rules out an empty
    // piece, which would stall the loop.
    for (size_t piece = 1; sent < frame.size(); piece = piece * 7 % 4099 + 1) {
      const size_t end = std::min(frame.size(), sent + piece);
      pty_.Send(std::vector<uint8_t>(frame.begin() + static_cast<long>(sent),
                                     frame.begin() + static_cast<long>(end)));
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
  // The last count is 127 * 512 = 65024, so the final pixel brings no report of its own. The
  // counter is an int because the next step, 65536, would wrap to 0 in a uint16_t and the loop
  // would not end.
  for (int count = 512; count <= 65025; count += 512) {
    expected.push_back(static_cast<uint16_t>(count));
  }
  EXPECT_EQ(progress, expected);
}

TEST_F(LinkOverPtyTest, ATruncatedFrameIsAnsweredWithZeroAfterThePixelTimeout) {
  std::vector<uint8_t> frame = PatternFrame(20, 20);
  // Both size bytes and 300 of the 400 pixels, so the receiver waits for 100 that never come.
  frame.resize(2 + 300);
  pty_.Send(frame);
  // Started after the send, so the time measured is the receiver's own.
  const auto start = Clock::now();
  const ReceptionResult result = AcquirePicture(*port_, picture_, events_);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_FALSE(result.received);
  EXPECT_EQ(result.BytesReceived, 300);
  EXPECT_EQ(pty_.Receive(2, 1000), (std::vector<uint8_t>{255, 0}));
  // Nothing of the broken frame stays behind to be taken for the start of the next.
  EXPECT_EQ(port_->PendingInput(), 0);
}

TEST_F(LinkOverPtyTest, AHangUpInTheMiddleOfAFrameIsAFailedReceptionAndNothingSpins) {
  std::vector<uint8_t> frame = PatternFrame(20, 20);
  frame.resize(2 + 300);
  pty_.Send(frame);
  std::thread device([&] {
    // Long enough for the 300 pixels to be read first, and well short of the 1000 ms limit checked
    // below.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pty_.HangUp();
  });
  const auto start = Clock::now();
  const ReceptionResult result = AcquirePicture(*port_, picture_, events_);
  const auto took = Clock::now() - start;
  device.join();
  EXPECT_FALSE(result.received);
  EXPECT_EQ(result.BytesReceived, 300);
  EXPECT_LT(took, std::chrono::milliseconds(1000));  // ended by the hang-up, not a timeout

  // The command loop goes on: nothing waits, and neither asking nor waiting spins.
  ExpectIdleWithoutSpinning(*port_);
}

}  // namespace
}  // namespace gris
