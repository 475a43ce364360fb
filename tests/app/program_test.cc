#include "app/program.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_console.h"
#include "support/fake_serial_port.h"
#include "support/fake_window.h"

namespace gris {
namespace {

// Lends the test's own FakeWindow to the program, which destroys what it is given.
class BorrowedWindow : public Window {
 public:
  explicit BorrowedWindow(FakeWindow& window) : window_(window) {}
  bool DetectSize(int* width, int* height) override { return window_.DetectSize(width, height); }
  bool Open(int width, int height, std::string_view title, IndexedImage& image) override {
    return window_.Open(width, height, title, image);
  }
  void ImageChanged() override { window_.ImageChanged(); }
  void Close() override { window_.Close(); }

 private:
  FakeWindow& window_;
};

class NoIdle : public IdleWaiter {
 public:
  void WaitForKeyOrInput(const SerialPort*, int) override {}
};

const std::vector<std::string> kHeader = {"lecture fichier .ini", "===================="};
const std::string kMenuRule(40, '=');

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    char pattern[] = "/tmp/gris-program-XXXXXX";
    folder_ = mkdtemp(pattern);
    console.program_path = folder_ + "/gris";
    console.keys_end_input = false;
    ports.names = "COM3";
  }
  ~ProgramTest() override {
    unlink((folder_ + "/gris.ini").c_str());
    rmdir(folder_.c_str());
  }

  void WriteSettings(const std::string& text) {
    std::ofstream(folder_ + "/gris.ini", std::ios::binary) << text;
  }

  int Run() { return RunProgram(console, ports, std::make_unique<BorrowedWindow>(window), idle, '.'); }

  std::string folder_;
  FakeConsole console;
  FakePortSystem ports;
  FakeWindow window{800, 600};
  NoIdle idle;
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
  EXPECT_EQ(window.open_count, 1);
  EXPECT_FALSE(window.is_open) << "the window was closed";
  EXPECT_EQ(ports.released, 1);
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
  EXPECT_EQ(ports.released, ports.created) << "the failed port was released";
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
  EXPECT_EQ(console.key_waits.size(), 1u);
  EXPECT_EQ(ports.released, 1);
  EXPECT_FALSE(window.is_open);
}

TEST_F(ProgramTest, EndOfInputAtTheQuestionChoosesNoPort) {
  console.keys_end_input = true;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(console.output.back(), "erreur d'ouverture du port serie selectionne : COM");
  EXPECT_TRUE(ports.opened_names.empty());
}

}  // namespace
}  // namespace gris
