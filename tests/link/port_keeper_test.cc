#include "link/port_keeper.h"

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/opened_display.h"
#include "support/fake_console.h"
#include "support/fake_serial_port.h"

namespace gris {
namespace {

class PortKeeperTest : public ::testing::Test {
 protected:
  PortKeeperTest() {
    system.names = "COM7";
    EXPECT_TRUE(ports.Open("COM7", 57600));
  }

  FakePortSystem system;
  FakeConsole console;
  PortOwner ports{system};
  OpenedDisplay screen;
  PortKeeper keeper{ports, screen.display, "COM7", 57600, "COM7"};
  std::vector<std::string> line5;  // every text status line 5 was given

  void SetUp() override {
    screen.display.SetLineListener([this](int16_t line, std::string_view text) {
      if (line == Display::kMessageLine) line5.emplace_back(text);
    });
  }
};

TEST_F(PortKeeperTest, APortThatWorksIsLeftAlone) {
  EXPECT_FALSE(keeper.ReopenWhenLost(0));
  EXPECT_FALSE(keeper.ReopenWhenLost(10000));
  EXPECT_EQ(system.opened_names, std::vector<std::string>{"COM7"});
  EXPECT_EQ(system.released, 0);
  EXPECT_EQ(keeper.MsUntilNextTry(0), -1);
  EXPECT_TRUE(line5.empty());
}

TEST_F(PortKeeperTest, ALostPortIsReleasedAndTriedAgainEvery500MsUntilItOpens) {
  system.live->lost = true;
  system.open_error = ENOENT;  // the device is not back yet

  EXPECT_TRUE(keeper.ReopenWhenLost(1000));
  EXPECT_EQ(system.released, 2) << "the lost port is given up at once, and so is the "
                                    "port of the first try, which failed";
  EXPECT_EQ(keeper.Port(), nullptr);
  EXPECT_EQ(line5, std::vector<std::string>{"port serie perdu : COM7"});
  EXPECT_EQ(system.opened_names.size(), 2u) << "a first try right away";
  EXPECT_EQ(keeper.MsUntilNextTry(1000), 500);

  EXPECT_FALSE(keeper.ReopenWhenLost(1499));
  EXPECT_EQ(system.opened_names.size(), 2u) << "no try before 500 ms have passed";
  EXPECT_EQ(keeper.MsUntilNextTry(1499), 1);
  EXPECT_FALSE(keeper.ReopenWhenLost(1500));
  EXPECT_EQ(system.opened_names.size(), 3u);

  system.open_error = 0;  // plugged in again
  EXPECT_TRUE(keeper.ReopenWhenLost(2000));
  ASSERT_NE(keeper.Port(), nullptr);
  EXPECT_EQ(system.opened_names, (std::vector<std::string>{"COM7", "COM7", "COM7", "COM7"}));
  EXPECT_EQ(system.baud_rates, (std::vector<int32_t>{57600, 57600}))
      << "opened again with the same line settings";
  EXPECT_EQ(system.formats.back(), "8N1 xon=0 rtscts=0");
  EXPECT_EQ(line5, (std::vector<std::string>{"port serie perdu : COM7",
                                             "port serie retrouve : COM7"}));
  EXPECT_EQ(keeper.MsUntilNextTry(2000), -1);
  EXPECT_FALSE(keeper.ReopenWhenLost(2500)) << "the port is open again: nothing more to do";
}

TEST_F(PortKeeperTest, APortThatComesBackAtOnceShowsBothLines) {
  system.live->lost = true;
  const PortChange change = keeper.ReopenWhenLost(0);
  EXPECT_TRUE(change.lost);
  EXPECT_TRUE(change.found);
  EXPECT_EQ(change.lost_text, "port serie perdu : COM7");
  EXPECT_EQ(change.found_text, "port serie retrouve : COM7");
  EXPECT_NE(keeper.Port(), nullptr);
  EXPECT_EQ(line5, (std::vector<std::string>{"port serie perdu : COM7",
                                             "port serie retrouve : COM7"}));
}

TEST_F(PortKeeperTest, APortNotThereAtTheStartIsAwaitedAndThenFound) {
  ports.Close();
  system.open_error = ENOENT;  // the device is not made yet
  keeper.AwaitFirstOpening(1000);
  EXPECT_EQ(line5, std::vector<std::string>{"en attente du port : COM7"});
  EXPECT_TRUE(keeper.Lost());
  EXPECT_EQ(keeper.LostText(), "en attente du port : COM7");
  EXPECT_EQ(keeper.MsUntilNextTry(1000), 0) << "tried at the first pass";

  EXPECT_FALSE(keeper.ReopenWhenLost(1000)) << "a failed try changes no line";
  EXPECT_EQ(keeper.MsUntilNextTry(1000), 500);
  EXPECT_FALSE(keeper.ReopenWhenLost(1500));
  system.open_error = 0;
  const PortChange found = keeper.ReopenWhenLost(2000);
  EXPECT_TRUE(found.found);
  EXPECT_FALSE(found.lost);
  EXPECT_EQ(found.found_text, "port serie trouve : COM7") << "found for the first time";
  ASSERT_NE(keeper.Port(), nullptr);
  EXPECT_FALSE(keeper.Lost());
  EXPECT_EQ(keeper.LostText(), "");
  EXPECT_EQ(line5, (std::vector<std::string>{"en attente du port : COM7",
                                             "port serie trouve : COM7"}));
  EXPECT_EQ(system.baud_rates.back(), 57600);

  // Lost later on, it is a lost port like any other.
  system.live->lost = true;
  system.open_error = ENOENT;
  EXPECT_EQ(keeper.ReopenWhenLost(3000).lost_text, "port serie perdu : COM7");
  EXPECT_EQ(line5.back(), "port serie perdu : COM7");
  EXPECT_EQ(keeper.LostText(), "port serie perdu : COM7");
  system.open_error = 0;
  EXPECT_EQ(keeper.ReopenWhenLost(3500).found_text, "port serie retrouve : COM7");
  EXPECT_EQ(line5.back(), "port serie retrouve : COM7");
}

TEST(PortKeeperLabelTest, APathIsOpenedAndShownAsGiven) {
  FakePortSystem system;
  FakeConsole console;
  PortOwner ports{system};
  OpenedDisplay screen;
  ASSERT_TRUE(ports.Open("/dev/serial/by-id/usb-x", 9600));
  PortKeeper keeper{ports, screen.display, "/dev/serial/by-id/usb-x", 9600,
                    "/dev/serial/by-id/usb-x"};
  system.live->lost = true;
  EXPECT_TRUE(keeper.ReopenWhenLost(0));
  EXPECT_EQ(system.opened_names.back(), "/dev/serial/by-id/usb-x");
  EXPECT_EQ(screen.Line5(), "port serie retrouve : /dev/serial/by-id/usb-x");
}

}  // namespace
}  // namespace gris
