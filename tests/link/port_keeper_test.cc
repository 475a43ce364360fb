/*
 * Checks how a PortKeeper brings back a serial port that was lost, and how it waits for one that
 * was absent at the start. A fake port system stands for the machine: a test sets live->lost or
 * open_error, calls ReopenWhenLost with a time of its own choosing, then reads the names opened,
 * the ports released and the events told. No real time passes, because each moment is an argument.
 * Keeper and test share one PortOwner, so a port the test opens or closes there is the one being
 * watched.
 */
#include "link/port_keeper.h"

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/serial_errors.h"
#include "support/fake_serial_port.h"
#include "support/recording_link_events.h"

namespace gris {
namespace {

using Told = std::vector<std::string>;

class PortKeeperTest : public ::testing::Test {
 protected:
  // The body runs once the members are built, so the keeper is made while no port is open yet and
  // meets the open one through ports. This opening is also the first entry in system.opened_names,
  // and the counts in the tests include it.
  PortKeeperTest() {
    system.names = "COM7";
    EXPECT_TRUE(ports.Open("COM7", 57600));
  }

  // Declaration order matters: ports is built from system, and keeper from ports and events, so
  // each must come after what it is given.
  FakePortSystem system;
  PortOwner ports{system};
  RecordingLinkEvents events;
  PortKeeper keeper{ports, events, "COM7", 57600};
};

TEST_F(PortKeeperTest, APortThatWorksIsLeftAlone) {
  keeper.ReopenWhenLost(0);
  keeper.ReopenWhenLost(10000);
  EXPECT_EQ(system.opened_names, std::vector<std::string>{"COM7"});
  EXPECT_EQ(system.released, 0);
  EXPECT_EQ(keeper.MsUntilNextTry(0), -1);
  EXPECT_TRUE(events.Log().empty());
}

TEST_F(PortKeeperTest, ALostPortIsReleasedAndTriedAgainEvery500MsUntilItOpens) {
  system.live->lost = true;
  system.open_error = ENOENT;  // the device is not back yet

  keeper.ReopenWhenLost(1000);
  EXPECT_EQ(system.released, 2) << "the lost port is given up at once, and so is the "
                                    "port of the first try, which failed";
  EXPECT_EQ(keeper.Port(), nullptr);
  EXPECT_TRUE(keeper.Lost());
  EXPECT_EQ(events.Log(), Told{"lost"});
  EXPECT_EQ(system.opened_names.size(), 2u) << "a first try right away";
  EXPECT_EQ(keeper.MsUntilNextTry(1000), 500);

  // One millisecond short of 1000 + 500, then exactly on it: the next try is due at 1500, not
  // after it.
  keeper.ReopenWhenLost(1499);
  EXPECT_EQ(system.opened_names.size(), 2u) << "no try before 500 ms have passed";
  EXPECT_EQ(keeper.MsUntilNextTry(1499), 1);
  keeper.ReopenWhenLost(1500);
  EXPECT_EQ(system.opened_names.size(), 3u);
  EXPECT_EQ(events.Log(), Told{"lost"}) << "a failed try tells nothing";

  system.open_error = 0;  // plugged in again
  keeper.ReopenWhenLost(2000);
  ASSERT_NE(keeper.Port(), nullptr);
  EXPECT_FALSE(keeper.Lost());
  EXPECT_EQ(system.opened_names, (std::vector<std::string>{"COM7", "COM7", "COM7", "COM7"}));
  // Two speeds for four openings: the tries that failed with ENOENT never came as far as the line
  // settings, so the first opening and the last one left these.
  EXPECT_EQ(system.baud_rates, (std::vector<int32_t>{57600, 57600}))
      << "opened again with the same line settings";
  EXPECT_EQ(system.formats.back(), "8N1 xon=0 rtscts=0");
  EXPECT_EQ(events.Log(), (Told{"lost", "found"}));
  EXPECT_EQ(keeper.MsUntilNextTry(2000), -1);
  keeper.ReopenWhenLost(2500);
  EXPECT_EQ(events.Log(), (Told{"lost", "found"})) << "open again: nothing more to do";
}

TEST_F(PortKeeperTest, APortThatComesBackAtOnceIsToldLostThenFound) {
  // open_error stays 0, so the try made in the same call as the loss succeeds and one pass tells
  // both events.
  system.live->lost = true;
  keeper.ReopenWhenLost(0);
  EXPECT_NE(keeper.Port(), nullptr);
  EXPECT_EQ(events.Log(), (Told{"lost", "found"}));
}

TEST_F(PortKeeperTest, APortNotThereAtTheStartIsAwaitedAndThenFoundForTheFirstTime) {
  ports.Close();
  system.open_error = ENOENT;  // the device is not made yet
  keeper.AwaitFirstOpening(1000);
  EXPECT_EQ(events.Log(), Told{"awaited"});
  EXPECT_TRUE(keeper.Lost());
  EXPECT_EQ(keeper.MsUntilNextTry(1000), 0) << "tried at the first pass";

  keeper.ReopenWhenLost(1000);
  EXPECT_EQ(keeper.MsUntilNextTry(1000), 500);
  keeper.ReopenWhenLost(1500);
  EXPECT_EQ(events.Log(), Told{"awaited"}) << "a failed try tells nothing";
  system.open_error = 0;
  keeper.ReopenWhenLost(2000);
  ASSERT_NE(keeper.Port(), nullptr);
  EXPECT_FALSE(keeper.Lost());
  EXPECT_EQ(events.Log(), (Told{"awaited", "found first"}));
  EXPECT_EQ(system.baud_rates.back(), 57600);

  // Lost later on, it is a lost port like any other.
  system.live->lost = true;
  // The try at 3000 fails and the one at 3500 succeeds. The event is now "found", since "found
  // first" is for the first opening alone.
  system.open_error = ENOENT;
  keeper.ReopenWhenLost(3000);
  system.open_error = 0;
  keeper.ReopenWhenLost(3500);
  EXPECT_EQ(events.Log(), (Told{"awaited", "found first", "lost", "found"}));
}

TEST_F(PortKeeperTest, ASessionsTerminalBehindTheNameIsWaitedOnAndToldOncePerAbsence) {
  system.live->lost = true;
  system.open_error = kSessionTerminalError;  // the number now names a shell's terminal
  keeper.ReopenWhenLost(0);
  EXPECT_EQ(events.Log(), (Told{"lost", "refused"}));
  EXPECT_EQ(keeper.Port(), nullptr);
  EXPECT_EQ(keeper.MsUntilNextTry(0), 500) << "tried again as an absent port is";
  keeper.ReopenWhenLost(500);
  // A plain absence between two refusals does not start a new one, so the refusal at 1500 stays
  // untold.
  system.open_error = ENOENT;
  keeper.ReopenWhenLost(1000);
  system.open_error = kSessionTerminalError;
  keeper.ReopenWhenLost(1500);
  // The opening of the fixture and the tries at 0, 500, 1000 and 1500.
  EXPECT_EQ(system.opened_names.size(), 5u);
  EXPECT_EQ(events.Log(), (Told{"lost", "refused"})) << "said once, not at every try";

  system.open_error = 0;  // a device takes the name again
  keeper.ReopenWhenLost(2000);
  ASSERT_NE(keeper.Port(), nullptr);
  // Gone again, to a terminal again: a new absence, told anew.
  system.live->lost = true;
  system.open_error = kSessionTerminalError;
  keeper.ReopenWhenLost(3000);
  EXPECT_EQ(events.Log(), (Told{"lost", "refused", "found", "lost", "refused"}));
}

TEST_F(PortKeeperTest, AnAwaitedPortFoundToBeASessionsTerminalIsToldOnceAndStillAwaited) {
  ports.Close();
  system.open_error = kSessionTerminalError;
  keeper.AwaitFirstOpening(0);
  // Refused at 0 and at 500, opened at 1000. A refusal does not end the first wait, so the port is
  // still told as "found first".
  keeper.ReopenWhenLost(0);
  keeper.ReopenWhenLost(500);
  system.open_error = 0;
  keeper.ReopenWhenLost(1000);
  EXPECT_EQ(events.Log(), (Told{"awaited", "refused", "found first"}));
}

TEST(PortKeeperPathTest, APathIsOpenedAgainAsGiven) {
  FakePortSystem system;
  PortOwner ports{system};
  RecordingLinkEvents events;
  ASSERT_TRUE(ports.Open("/dev/serial/by-id/usb-x", 9600));
  PortKeeper keeper{ports, events, "/dev/serial/by-id/usb-x", 9600};
  system.live->lost = true;
  keeper.ReopenWhenLost(0);
  EXPECT_EQ(system.opened_names.back(), "/dev/serial/by-id/usb-x");
  EXPECT_EQ(events.Log(), (Told{"lost", "found"}));
}

}  // namespace
}  // namespace gris
