/*
 * Runs the show command against fakes for the console, ports, clock, idle wait and window, and
 * checks its exit status, its error output and the window's state. A fixture writes a one-picture
 * folder and a settings file, then Run() calls the command with whatever the test has changed. The
 * tests steer the show from idle.on_wait, which is called at the show's waits: there they type a
 * key, close the window or request a stop. The shared waits counter therefore tells how long a
 * show went on.
 */
#include "app/show_command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/fake_platform.h"
#include "support/fake_serial_port.h"
#include "support/fake_window.h"
#include "support/temp_folder.h"

namespace gris {
namespace {

namespace fs = std::filesystem;

// Lends the test's FakeWindow to the command, which destroys what it is given.
class LentWindow : public Window {
 public:
  // Holds only a reference, so the FakeWindow outlives the command and open_count and is_open can
  // still be read after Run().
  explicit LentWindow(FakeWindow& window) : window_(window) {}
  bool DetectSize(int* width, int* height) override { return window_.DetectSize(width, height); }
  bool Open(int width, int height, std::string_view title, IndexedImage& image) override {
    return window_.Open(width, height, title, image);
  }
  void ImageChanged() override { window_.ImageChanged(); }
  void WaitUntilShown(int timeout_ms) override { window_.WaitUntilShown(timeout_ms); }
  bool ClosedByUser() override { return window_.ClosedByUser(); }
  void Close() override { window_.Close(); }

 private:
  FakeWindow& window_;
};

class ShowCommandTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.empty());
    // A binary PGM of 2 x 1 pixels, with the values 200 and 16. Binary mode keeps the line ends
    // and pixel bytes as written.
    std::ofstream(folder_ / "000001.pgm", std::ios::binary) << "P5\n2 1\n255\n\xc8\x10";
    std::ofstream(folder_ / "gris.ini") << "ECHELLE = 3\n";
    command_line.show_paths = {folder_.string()};
    command_line.settings_file = (folder_ / "gris.ini").string();
    console.keys_end_input = false;  // nobody types unless the test says so
    // A stop after 100 waits, so that a loop that does not end fails the test
    // instead of hanging it.
    idle.on_wait = [this](int) {
      if (++waits == 100) stop.requested = true;
    };
  }
  void TearDown() override { std::fclose(errors); }

  int Run() {
    // Built anew for each run, so that a test may replace errors between two runs.
    InstrumentPlatform show{platform, &stop, errors, nullptr};
    return RunShowCommand(command_line, show);
  }
  std::string Errors() {
    // Goes back to the start, since the command left the position after what it wrote. A stream
    // also needs this step between writing and reading.
    std::rewind(errors);
    std::string text;
    for (int c = std::fgetc(errors); c != EOF; c = std::fgetc(errors)) {
      text.push_back(static_cast<char>(c));
    }
    return text;
  }

  // The order of the fields matters: folder_ refers into temp_, and platform is built from the
  // fakes declared before it.
  TempFolder temp_{"gris_show"};
  const fs::path& folder_ = temp_.path;
  FakeWindow window{800, 600};
  FakeConsole console;
  FakePortSystem ports;
  FakeClock clock;
  FakeIdleWaiter idle;
  FakeStopSignals stop;
  int waits = 0;
  std::FILE* errors = std::tmpfile();
  RunPlatform platform{console, ports, idle, clock, "/nowhere/gris", '.',
                       [this] { return std::make_unique<LentWindow>(window); }};
  CommandLine command_line;
};

TEST_F(ShowCommandTest, QEndsTheShowWithTheWindowClosedAndStatus0) {
  idle.on_wait = [this](int) {
    ++waits;
    console.keys.push_back('q');
  };
  EXPECT_EQ(Run(), 0);
  // The key typed during the first wait must end the show before a second one.
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(window.open_count, 1);
  EXPECT_FALSE(window.is_open);
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(console.output.back(), "ECHELLE=3") << "the settings file read as the run reads it";
}

TEST_F(ShowCommandTest, TheWindowClosedOrAStopEndsTheShow) {
  idle.on_wait = [this](int timeout_ms) {
    EXPECT_GT(timeout_ms, 0) << "the wait sleeps";
    if (++waits == 3) window.closed_by_user = true;
    if (waits == 100) stop.requested = true;  // not to hang when the close is missed
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(waits, 3);
  // Cleared so that the second show is ended by the stop. The count goes on from 3, so the stop at
  // 5 comes in the second wait of that show.
  window.closed_by_user = false;
  idle.on_wait = [this](int) {
    if (++waits == 5) stop.requested = true;
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(waits, 5);
}

TEST_F(ShowCommandTest, TheEndOfTheInputDoesNotEndTheShow) {
  console.keys_end_input = true;  // standard input on /dev/null: keys come from the window
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(waits, 100) << "went on until the stop";
}

TEST_F(ShowCommandTest, WhatKeepsTheShowFromStartingIsOneLineAndStatus1) {
  const fs::path empty = folder_ / "empty";
  fs::create_directory(empty);
  const struct {
    const char* what;
    std::function<void()> set_up;
    std::string line;
  } cases[] = {
      {"no picture", [&] { command_line.show_paths = {empty.string()}; },
       "gris: no picture to show: the folders given hold no PGM file\n"},
      {"no display", [&] { window.detect_fails = true; },
       "gris: cannot open the window: no display can be reached\n"},
      {"no settings file", [&] { command_line.settings_file = "/nowhere/g.ini"; },
       "gris: cannot read the settings file /nowhere/g.ini: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts again from a setup that works, so that only its own set_up can keep the
    // show from starting.
    command_line.show_paths = {folder_.string()};
    command_line.settings_file = (folder_ / "gris.ini").string();
    window.detect_fails = false;
    c.set_up();
    // A fresh file leaves Errors() with this case's line alone. TearDown closes the last one.
    std::fclose(errors);
    errors = std::tmpfile();
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(Errors(), c.line);
    EXPECT_FALSE(window.is_open);
  }
}

}  // namespace
}  // namespace gris
