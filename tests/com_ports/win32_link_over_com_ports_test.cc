// The link as the program runs it on Windows, over COM ports of Wine joined like a
// null-modem cable (run_over_com_ports.py): the port chosen from the menu of the
// machine's ports, the test playing the device on the far port.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "link/machine_ports.h"
#include "link/port_menu.h"
#include "link/reception.h"
#include "link/win32_serial_port.h"
#include "support/fake_console.h"
#include "support/recording_link_events.h"

namespace gris {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> PatternFrame(uint8_t width, uint8_t height) {
  std::vector<uint8_t> frame{width, height};
  for (int i = 0; i < width * height; ++i) frame.push_back(static_cast<uint8_t>(i * 13 + 1));
  return frame;
}

// The far port's bytes within timeout_ms, up to `count`.
std::vector<uint8_t> Receive(SerialPort& port, size_t count, int timeout_ms) {
  std::vector<uint8_t> received;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (received.size() < count && Clock::now() < deadline && port.WaitForInput(100)) {
    received.push_back(port.ReadByte(0));
  }
  return received;
}

// The menu's rank of the port `name` in the machine's list; 0 when not listed.
std::string RankOf(PortSystem& system, const std::string& name) {
  const std::string list = "," + system.ListPortNames() + ",";
  const size_t at = list.find("," + name + ",");
  if (at == std::string::npos) return "0";
  return std::to_string(std::count(list.begin(), list.begin() + static_cast<long>(at), ',') + 1);
}

class LinkOverComPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* pair = std::getenv("GRIS_COM_PAIR");
    const std::string names = pair != nullptr ? pair : "";
    const size_t comma = names.find(',');
    if (comma == std::string::npos) GTEST_SKIP() << "needs the COM ports of run_over_com_ports.py";
    name_ = names.substr(0, comma);
    system_ = MakeMachinePortSystem("", "");
    ports_ = std::make_unique<PortOwner>(*system_);
    console_.input_lines = {RankOf(*system_, name_)};
    const PortChoice choice = PortMenu(*system_, console_).ChoosePort(115200, *ports_);
    ASSERT_TRUE(choice.opened);
    ASSERT_EQ("COM" + std::to_string(choice.number), name_);
    port_ = ports_->Port();
    device_.OpenDevice(names.substr(comma + 1));
    ASSERT_EQ(device_.LastError(), 0);
    device_.SetLineFormat(115200, 8, 'N', 1, false, false);
    ASSERT_EQ(device_.LastError(), 0);
  }
  void TearDown() override {
    if (ports_) ports_->Close();
  }

  std::string name_;
  std::unique_ptr<PortSystem> system_;
  FakeConsole console_;
  std::unique_ptr<PortOwner> ports_;
  SerialPort* port_ = nullptr;
  Win32SerialPort device_;
  Picture picture_;
  RecordingLinkEvents events_;
};

TEST_F(LinkOverComPortsTest, ASecondProgramCannotOpenThePortHeldByTheFirst) {
  FakeConsole console;
  console.input_lines = {RankOf(*system_, name_)};
  PortOwner others(*system_);
  const PortChoice choice = PortMenu(*system_, console).ChoosePort(9600, others);
  EXPECT_EQ("COM" + std::to_string(choice.number), name_);
  EXPECT_FALSE(choice.opened);
  EXPECT_EQ(others.Port(), nullptr);
}

TEST_F(LinkOverComPortsTest, AWholeFrameIsReceivedAndAcknowledgedWithOne) {
  const std::vector<uint8_t> frame = PatternFrame(200, 150);
  std::thread device([&] { device_.WriteBytes(frame); });
  for (int i = 0; i < 200 && port_->PendingInput() == 0; ++i) Sleep(5);
  ASSERT_GT(port_->PendingInput(), 0);
  const ReceptionResult result = AcquirePicture(*port_, picture_, events_);
  device.join();
  EXPECT_TRUE(result.received);
  EXPECT_EQ(result.BytesReceived, 30000);
  ASSERT_EQ(picture_.PixelCount, 30000);
  EXPECT_TRUE(std::equal(frame.begin() + 2, frame.end(), picture_.Pixels.get()));
  EXPECT_EQ(Receive(device_, 2, 2000), (std::vector<uint8_t>{255, 1}));
}

// The pixels come in pieces of every size, none a multiple of the progress step;
// the port hands over what it holds in bulk, and still every progress count comes
// once, in order, and every byte lands in its place.
TEST_F(LinkOverComPortsTest, AFrameInRaggedPiecesArrivesWholeWithEveryProgressOnce) {
  const std::vector<uint8_t> frame = PatternFrame(255, 255);
  std::thread device([&] {
    size_t sent = 0;
    for (size_t piece = 1; sent < frame.size(); piece = piece * 7 % 4099 + 1) {
      const size_t end = std::min(frame.size(), sent + piece);
      device_.WriteBytes(std::span<const uint8_t>(frame.data() + sent, end - sent));
      sent = end;
      if (piece % 3 == 0) Sleep(1);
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

TEST_F(LinkOverComPortsTest, ATruncatedFrameIsAnsweredWithZeroAfterThePixelTimeout) {
  std::vector<uint8_t> frame = PatternFrame(20, 20);
  frame.resize(2 + 300);
  device_.WriteBytes(frame);
  const auto start = Clock::now();
  const ReceptionResult result = AcquirePicture(*port_, picture_, events_);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_FALSE(result.received);
  EXPECT_EQ(result.BytesReceived, 300);
  EXPECT_EQ(Receive(device_, 2, 2000), (std::vector<uint8_t>{255, 0}));
  EXPECT_EQ(port_->PendingInput(), 0);
}

}  // namespace
}  // namespace gris
