#include "app/instrument.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/serial_errors.h"
#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/fake_platform.h"
#include "support/fake_serial_port.h"
#include "support/fake_window.h"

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
    InstrumentPlatform instrument{platform, &stop, errors, machine_names};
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
  std::function<MachineNames()> machine_names;
};

// The console's lines that start with `prefix`.
std::vector<std::string> LinesStartingWith(const FakeConsole& console, const std::string& prefix) {
  std::vector<std::string> lines;
  for (const std::string& line : console.output) {
    if (line.starts_with(prefix)) lines.push_back(line);
  }
  return lines;
}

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

TEST_F(InstrumentTest, ServingEveryInterfaceSaysTheMachinesUrlsAndThatItIsOpen) {
  command_line.serve = ServeAddress{"0.0.0.0", 0};
  command_line.serve_names = {"proxy.example"};
  int reads = 0;
  machine_names = [&reads] {
    ++reads;
    return MachineNames{"bench", "bench.lab.example", {"127.0.0.1", "192.0.2.7", "10.1.2.3"}};
  };
  stop.requested = true;
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(ErrorsOf(errors).empty()) << ErrorsOf(errors);
  EXPECT_EQ(reads, 1);
  const std::vector<std::string> urls = LinesStartingWith(console, "vue en direct : ");
  ASSERT_EQ(urls.size(), 3u);
  const std::string first = "vue en direct : http://bench.lab.example:";
  ASSERT_TRUE(urls[0].starts_with(first)) << urls[0];
  const std::string port = urls[0].substr(first.size(), urls[0].size() - first.size() - 1);
  EXPECT_NE(port, "0") << "the port listened on";
  EXPECT_EQ(urls[1], "vue en direct : http://192.0.2.7:" + port + "/");
  EXPECT_EQ(urls[2], "vue en direct : http://10.1.2.3:" + port + "/");
  EXPECT_EQ(LinesStartingWith(console, "attention : "),
            std::vector<std::string>{
                "attention : la vue en direct est ouverte au reseau sur 0.0.0.0, sans mot de "
                "passe"});
}

TEST_F(InstrumentTest, ServingLoopbackLeavesTheMachinesNamesUnread) {
  command_line.serve = ServeAddress{"127.0.0.1", 0};
  bool read = false;
  machine_names = [&read] {
    read = true;
    return MachineNames{"bench", "", {"192.0.2.7"}};
  };
  stop.requested = true;
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(read);
  const std::vector<std::string> urls = LinesStartingWith(console, "vue en direct : ");
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_TRUE(urls[0].starts_with("vue en direct : http://127.0.0.1:")) << urls[0];
  EXPECT_TRUE(LinesStartingWith(console, "attention : ").empty());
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

// Beside the program, the settings file may be missing: the console names the file
// looked for and says that the defaults hold, and the run goes on.
TEST_F(InstrumentTest, ASettingsFileBesideTheProgramThatIsNotReadIsNamedOnTheConsole) {
  struct Case {
    const char* what;
    void (*make)(const std::filesystem::path& file);
    std::vector<std::string> after_header;
  };
  const std::string header_rule(20, '=');
  std::string pattern =
      (std::filesystem::temp_directory_path() / "gris-instrument-settings-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path folder = pattern;
  const std::string file = (folder / "gris.ini").string();
  const Case cases[] = {
      {"absent", [](const std::filesystem::path&) {},
       {"fichier de reglages absent : " + file + ", valeurs par defaut"}},
      {"a folder", [](const std::filesystem::path& f) { std::filesystem::create_directory(f); },
       {"fichier de reglages illisible : " + file + " (not a regular file), valeurs par defaut"}},
      {"a file", [](const std::filesystem::path& f) { std::ofstream(f) << "ECHELLE = 2\n"; },
       {"ECHELLE=2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(file);
    c.make(file);
    FakeConsole run_console;
    run_console.keys_end_input = false;
    RunPlatform run{run_console, ports, idle, clock, (folder / "gris").string(), '.', nullptr};
    stop.requested = true;
    InstrumentPlatform instrument{run, &stop, errors, nullptr};
    EXPECT_EQ(RunInstrument(command_line, instrument), 0);
    ASSERT_GE(run_console.output.size(), 3u);
    EXPECT_EQ(run_console.output[0], "lecture fichier .ini");
    EXPECT_EQ(run_console.output[1], header_rule);
    EXPECT_EQ(std::vector<std::string>(run_console.output.begin() + 2,
                                       run_console.output.begin() + 2 +
                                           static_cast<long>(c.after_header.size())),
              c.after_header);
    EXPECT_EQ(run_console.output.back(), "Port serie : COM3");
  }
  std::filesystem::remove_all(folder);
}

TEST_F(InstrumentTest, WithWaitPortAPortNotThereYetIsTriedEvery500MsUntilItOpens) {
  command_line.wait_port = true;
  ports.open_error = ENOENT;  // the device is not made yet
  idle.on_wait = [this](int timeout_ms) {
    clock.now_ms += timeout_ms;
    if (clock.now_ms == 1000) ports.open_error = 0;  // made now
    if (clock.now_ms == 1500) stop.requested = true;
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(ErrorsOf(errors).empty()) << ErrorsOf(errors);
  EXPECT_EQ(ports.opened_names, (std::vector<std::string>{"COM3", "COM3", "COM3", "COM3"}))
      << "at the start, at the first pass, at 500 and at 1000 ms";
  EXPECT_EQ(idle.timeouts, (std::vector<int>{500, 500, 500}));
  ASSERT_GE(console.output.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(console.output.end() - 3, console.output.end()),
            (std::vector<std::string>{"Port serie : COM3", "en attente du port : COM3",
                                      "port serie trouve : COM3"}));
}

TEST_F(InstrumentTest, WithAWindowTheWaitIsSaidOnTheConsoleToo) {
  command_line.wait_port = true;
  command_line.no_window = false;
  platform.make_window = [] { return std::make_unique<FakeWindow>(640, 480); };
  ports.open_error = ENOENT;
  stop.requested = true;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(console.output.back(), "en attente du port : COM3");
}

TEST_F(InstrumentTest, APortThatIsNotThereEndsTheRunAtOnceWithoutWaitPort) {
  struct Case {
    int error;
    bool wait_port;
    std::string message;  // how the line starts
    std::string end;      // and ends
  };
  const Case cases[] = {
      {ENOENT, false, "gris: cannot open COM3: no such port on this machine (",
       "); --wait-port waits for it to appear\n"},
      // A port that is there but will not open is no port to wait for.
      {EBUSY, true, "gris: cannot open COM3: busy: another program holds it", ")\n"},
      {kSessionTerminalError, true,
       "gris: cannot open COM3: it is the terminal of a session (a shell or a login), not a "
       "device\n",
       ""},
  };
  for (const Case& c : cases) {
    FakePortSystem machine;
    machine.names = "COM3";
    machine.open_error = c.error;
    std::FILE* run_errors = std::tmpfile();
    RunPlatform run{console, machine, idle, clock, "/nowhere/gris", '.', nullptr};
    command_line.wait_port = c.wait_port;
    InstrumentPlatform instrument{run, &stop, run_errors, nullptr};
    EXPECT_EQ(RunInstrument(command_line, instrument), 1) << c.error;
    const std::string written = ErrorsOf(run_errors);
    EXPECT_TRUE(written.starts_with(c.message)) << written;
    EXPECT_TRUE(written.ends_with(c.end)) << written;
    EXPECT_EQ(machine.opened_names.size(), 1u) << "tried once";
    std::fclose(run_errors);
  }
}

}  // namespace
}  // namespace gris
