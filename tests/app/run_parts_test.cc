#include "app/run_parts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/fake_platform.h"
#include "support/fake_serial_port.h"
#include "support/fake_window.h"

namespace gris {
namespace {

// A window that writes its opening and closing in the run's log.
class LoggingWindow : public FakeWindow {
 public:
  explicit LoggingWindow(std::vector<std::string>& log) : FakeWindow(800, 600), log_(log) {}
  bool Open(int width, int height, std::string_view window_title, IndexedImage& shown) override {
    const bool opened = FakeWindow::Open(width, height, window_title, shown);
    if (opened) log_.push_back("window open");
    return opened;
  }
  void Close() override {
    if (is_open) log_.push_back("window closed");
    FakeWindow::Close();
  }

 private:
  std::vector<std::string>& log_;
};

// Writes the end of the run in the log, with whether the picture was still there.
class EndLoggingObserver : public RunObserver {
 public:
  EndLoggingObserver(std::vector<std::string>& log, const Picture& picture)
      : log_(log), picture_(picture) {}
  void RunEnded() override {
    log_.push_back(picture_.Pixels ? "run ended, picture held" : "run ended, no picture");
  }

 private:
  std::vector<std::string>& log_;
  const Picture& picture_;
};

class RunPartsTest : public ::testing::Test {
 protected:
  RunPartsTest() {
    ports.names = "COM3";
    ports.log = &log;
  }

  // Builds the run's parts up to an open display on COM3.
  std::unique_ptr<RunParts> OpenedRun() {
    auto run = std::make_unique<RunParts>(platform, console);
    EXPECT_TRUE(run->ports().Open("COM3", 9600));
    EXPECT_TRUE(run->OpenDisplay(std::make_unique<LoggingWindow>(log), "COM3"));
    return run;
  }

  std::vector<std::string> log;  // what the fakes saw happen, in order
  FakeConsole console;
  FakePortSystem ports;
  FakeIdleWaiter idle;
  FakeClock clock;
  const RunPlatform platform{console, ports, idle, clock, "/opt/gris/gris", '.', nullptr};
};

TEST_F(RunPartsTest, TheRunEndsInOrderWindowObserversPortPicture) {
  std::unique_ptr<RunParts> run = OpenedRun();
  run->AddObserver(std::make_unique<EndLoggingObserver>(log, run->picture()));
  console.keys = {'g', 'q'};  // a test picture, then the end
  run->RunToEnd("COM3");
  EXPECT_EQ(log, (std::vector<std::string>{"window open", "window closed",
                                           "run ended, picture held", "port released"}));
  EXPECT_FALSE(run->picture().Pixels) << "the picture is let go at the end";
  run.reset();
  EXPECT_EQ(log.size(), 4u) << "nothing is ended twice";
}

TEST_F(RunPartsTest, ARunThatEndsBeforeItsLoopLetsGoOfItsWindowThenItsPort) {
  std::unique_ptr<RunParts> run = OpenedRun();
  run.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"window open", "window closed", "port released"}));
}

TEST_F(RunPartsTest, TheLoopTalksToTheConsoleItWasGiven) {
  // A run with options wraps the platform's console; the port menu and the keys go
  // through the wrapper, never past it.
  FakeConsole wrapped;
  wrapped.input_lines = {"1"};
  wrapped.keys = {'q'};
  RunParts run(platform, wrapped);
  const PortChoice choice = run.menu().ChoosePort(9600, run.ports());
  EXPECT_TRUE(choice.opened);
  ASSERT_TRUE(run.OpenDisplay(std::make_unique<LoggingWindow>(log), "COM3"));
  run.RunToEnd("COM3");
  EXPECT_FALSE(wrapped.output.empty()) << "the menu was shown on the wrapper";
  EXPECT_TRUE(console.output.empty());
  EXPECT_TRUE(wrapped.keys.empty()) << "Q read from the wrapper ended the loop";
}

}  // namespace
}  // namespace gris
