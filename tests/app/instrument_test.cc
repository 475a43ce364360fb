#include "app/instrument.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/fake_platform.h"
#include "support/fake_serial_port.h"

namespace gris {
namespace {

// What was written on the run's standard error.
std::string ErrorsOf(std::FILE* errors) {
  std::rewind(errors);
  std::string text;
  for (int c = std::fgetc(errors); c != EOF; c = std::fgetc(errors)) {
    text.push_back(static_cast<char>(c));
  }
  return text;
}

class InstrumentTest : public ::testing::Test {
 protected:
  InstrumentTest() {
    console.keys_end_input = false;  // a terminal where nobody types
    ports.names = "COM3";
    command_line.port = PortArgument{3, ""};
    command_line.no_window = true;
    // Each wait sleeps its whole timeout on the test's clock.
    idle.on_wait = [this](int timeout_ms) { clock.now_ms += timeout_ms; };
  }
  ~InstrumentTest() override { std::fclose(errors); }

  int Run() {
    InstrumentPlatform instrument{platform, &stop, errors};
    return RunInstrument(command_line, instrument);
  }

  FakeConsole console;
  FakePortSystem ports;
  FakeClock clock;
  FakeIdleWaiter idle;
  FakeStopSignals stop;
  std::FILE* errors = std::tmpfile();
  RunPlatform platform{console, ports, idle, clock, "/nowhere/gris", '.', nullptr};
  CommandLine command_line;
};

TEST_F(InstrumentTest, ATimedRunWithoutAWindowWritesItsLastReadoutBeforeItEnds) {
  command_line.stats = true;
  command_line.seconds = 1;
  EXPECT_EQ(Run(), 0);
  ASSERT_FALSE(console.output.empty());
  EXPECT_EQ(console.output.back(), "flux : 0.0 images/s 0.0 ko/s 0 % ligne, echecs 0")
      << "the readout due at the end is on the console in the run's last pass";
  EXPECT_EQ(clock.now_ms, 1000) << "no sleep past the end";
  EXPECT_EQ(ports.released, 1);
  EXPECT_TRUE(ErrorsOf(errors).empty());
}

TEST_F(InstrumentTest, AStopRequestEndsTheRunAtItsFirstPass) {
  command_line.seconds = 10;  // what would end it otherwise
  stop.requested = true;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(clock.now_ms, 0);
  EXPECT_EQ(console.output.back(), "Port serie : COM3");
  EXPECT_EQ(ports.released, 1);
}

TEST_F(InstrumentTest, ASettingsFileThatIsNotThereEndsTheRunBeforeAnyLine) {
  command_line.settings_file = "/nowhere/gris.ini";
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(ErrorsOf(errors),
            "gris: cannot read the settings file /nowhere/gris.ini: No such file or directory\n");
  EXPECT_TRUE(console.output.empty());
  EXPECT_TRUE(ports.opened_names.empty());
}

}  // namespace
}  // namespace gris
