#include "app/program.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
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

// Lends the test's own FakeWindow to the program, which destroys what it is given,
// and writes its opening and closing in the run's log.
class BorrowedWindow : public Window {
 public:
  BorrowedWindow(FakeWindow& window, std::vector<std::string>& log) : window_(window), log_(log) {}
  bool DetectSize(int* width, int* height) override { return window_.DetectSize(width, height); }
  bool Open(int width, int height, std::string_view title, IndexedImage& image) override {
    const bool opened = window_.Open(width, height, title, image);
    if (opened) log_.push_back("window open");
    return opened;
  }
  void ImageChanged() override { window_.ImageChanged(); }
  void WaitUntilShown(int timeout_ms) override { window_.WaitUntilShown(timeout_ms); }
  bool ClosedByUser() override { return window_.ClosedByUser(); }
  void Close() override {
    if (window_.is_open) log_.push_back("window closed");
    window_.Close();
  }

 private:
  FakeWindow& window_;
  std::vector<std::string>& log_;
};

// A console that writes its key waits and its error lines in the run's log.
class LoggingConsole : public FakeConsole {
 public:
  explicit LoggingConsole(std::vector<std::string>& log) : log_(log) {}
  void WriteLine(std::string_view text) override {
    FakeConsole::WriteLine(text);
    if (text.find("rreur") != std::string_view::npos) log_.push_back("error line");
  }
  void WaitForKeyFor(int timeout_ms) override {
    log_.push_back("key wait");
    FakeConsole::WaitForKeyFor(timeout_ms);
  }

 private:
  std::vector<std::string>& log_;
};

const std::vector<std::string> kHeader = {"lecture fichier .ini", "===================="};
const std::string kMenuRule(40, '=');

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    char pattern[] = "/tmp/gris-program-XXXXXX";
    folder_ = mkdtemp(pattern);
    console.keys_end_input = false;
    ports.names = "COM3";
    ports.log = &log;
  }
  ~ProgramTest() override {
    unlink((folder_ + "/gris.ini").c_str());
    rmdir(folder_.c_str());
  }

  void WriteSettings(const std::string& text) {
    std::ofstream(folder_ + "/gris.ini", std::ios::binary) << text;
  }

  int Run() {
    const RunPlatform platform{console, ports, idle, clock, folder_ + "/gris", '.', [this] {
                                 return std::make_unique<BorrowedWindow>(window, log);
                               }};
    return RunProgram(platform);
  }

  std::string folder_;
  std::vector<std::string> log;  // what the fakes saw happen, in order
  LoggingConsole console{log};
  FakePortSystem ports;
  FakeWindow window{800, 600};
  FakeIdleWaiter idle;
  FakeClock clock;
};

TEST_F(ProgramTest, WithoutSettingsFileRunsOnDefaultsAndEndsInOrderOnQ) {
  console.input_lines = {"1"};
  console.keys = {'q'};
  EXPECT_EQ(Run(), 0);
  const std::vector<std::string> expected = {
      kHeader[0], kHeader[1], kMenuRule, "1: => COM3", "indiquer le port serie par son rang [1..1] : "};
  EXPECT_EQ(console.output, expected);
  EXPECT_EQ(ports.opened_names, std::vector<std::string>{"COM3"});
  EXPECT_EQ(ports.baud_rates, std::vector<int32_t>{9600});
  EXPECT_EQ(log, (std::vector<std::string>{"window open", "window closed", "port released"}))
      << "the window is closed before the port is released";
}

TEST_F(ProgramTest, SettingsFileIsEchoedAndGivesTheSpeed) {
  WriteSettings("vitesse = 19 200 # banc\r\nECHELLE=2\n");
  console.input_lines = {"1"};
  console.keys = {'Q'};
  EXPECT_EQ(Run(), 0);
  ASSERT_GE(console.output.size(), 4u);
  EXPECT_EQ(console.output[2], "VITESSE=19200");
  EXPECT_EQ(console.output[3], "ECHELLE=2");
  EXPECT_EQ(ports.baud_rates, std::vector<int32_t>{19200});
}

TEST_F(ProgramTest, PortThatCannotBeOpenedEndsAfterAKeyWithoutAWindow) {
  ports.open_error = 13;
  console.input_lines = {"1"};
  console.keys = {'x', 'y'};  // typed before the error: they do not end the wait
  console.presses_during_waits = {{'k'}};
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(console.output.back(), "erreur d'ouverture du port serie selectionne : COM3");
  EXPECT_EQ(console.key_waits.size(), 1u) << "the program waited for a fresh key";
  EXPECT_EQ(window.detect_count + window.open_count, 0) << "no window";
  EXPECT_EQ(log, (std::vector<std::string>{"port released", "error line", "key wait"}))
      << "the failed port is released at once, then the error and the key wait";
}

TEST_F(ProgramTest, NoPortAtAllGivesTheErrorLineWithoutANumber) {
  ports.names = "";
  console.presses_during_waits = {{'k'}};
  EXPECT_EQ(Run(), 0);
  const std::vector<std::string> expected = {kHeader[0], kHeader[1],
                                             "erreur d'ouverture du port serie selectionne : COM"};
  EXPECT_EQ(console.output, expected);
}

TEST_F(ProgramTest, WindowThatCannotOpenReleasesThePortAfterAKey) {
  window.detect_fails = true;
  window.open_fails = true;
  console.input_lines = {"1"};
  console.presses_during_waits = {{'k'}};
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(console.output.back(), "Erreur d'initialisation graphique");
  EXPECT_EQ(log, (std::vector<std::string>{"error line", "key wait", "port released"}))
      << "the port is held through the key wait, and no window was ever open";
}

TEST_F(ProgramTest, EndOfInputAtTheQuestionChoosesNoPort) {
  console.keys_end_input = true;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(console.output.back(), "erreur d'ouverture du port serie selectionne : COM");
  EXPECT_TRUE(ports.opened_names.empty());
}

}  // namespace
}  // namespace gris
