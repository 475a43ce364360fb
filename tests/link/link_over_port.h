#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/port_menu.h"
#include "link/port_owner.h"
#include "link/reception.h"
#include "support/fake_console.h"
#include "support/recording_link_events.h"
#include "support/line_ends.h"

namespace gris {

// A frame as the device sends it: width, height, then the pixels.
inline std::vector<uint8_t> PatternFrame(uint8_t width, uint8_t height) {
  std::vector<uint8_t> frame{width, height};
  for (int i = 0; i < width * height; ++i) frame.push_back(static_cast<uint8_t>(i * 13 + 1));
  return frame;
}

// The menu's rank of the port `name` in the machine's list; "0" when not listed.
inline std::string RankOf(PortSystem& system, const std::string& name) {
  const std::string list = "," + system.ListPortNames() + ",";
  const size_t at = list.find("," + name + ",");
  if (at == std::string::npos) return "0";
  return std::to_string(std::count(list.begin(), list.begin() + static_cast<long>(at), ',') + 1);
}

// The link as the program runs it over a line of this platform (MakeLineEnds):
// the port chosen from the menu of the machine's ports as a user would, the test
// playing the device at the far end.
class LinkOverPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing;
    ends_ = MakeLineEnds(&missing);
    if (!ends_) GTEST_SKIP() << missing;
    rank_ = RankOf(ends_->System(), ends_->NearName());
    ports_ = std::make_unique<PortOwner>(ends_->System());
    console_.input_lines = {rank_};
    const PortChoice choice = PortMenu(ends_->System(), console_).ChoosePort(115200, *ports_);
    ASSERT_TRUE(choice.opened);
    ASSERT_EQ("COM" + std::to_string(choice.number), ends_->NearName());
    port_ = ports_->Port();
  }
  void TearDown() override {
    if (ports_) ports_->Close();
  }

  std::unique_ptr<LineEnds> ends_;
  std::string rank_;  // the near end's rank in the menu
  FakeConsole console_;
  std::unique_ptr<PortOwner> ports_;
  SerialPort* port_ = nullptr;
  Picture picture_;
  RecordingLinkEvents events_;
};

}  // namespace gris
