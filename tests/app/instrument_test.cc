/*
 * Runs the whole instrument through RunInstrument against fakes for the console, serial ports,
 * clock, waits, window and MQTT client, then checks the exit status, the console lines, the error
 * text and what was published. A test changes the fixture's members, calls Run() or builds a
 * platform of its own, and reads the same fakes afterwards. The fake waits move the clock, so a
 * run of several seconds sleeps for none of them and its timings can be checked exactly. Runs end
 * by their time limit, by a stop request or by an error.
 */
#include "app/instrument.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/serial_errors.h"
#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/fake_mqtt_client.h"
#include "support/fake_platform.h"
#include "support/fake_serial_port.h"
#include "support/fake_window.h"

namespace gris {
namespace {

// What was written on the run's standard error.
std::string ErrorsOf(std::FILE* errors) {
  // A stream open for reading and writing must be repositioned between the two, which the rewind
  // does. It also lets a second call give the same text again, as in the checks that print the
  // errors when there are some.
  std::rewind(errors);
  std::string text;
  // `c` is an int so that EOF stays distinct from every byte: 0xff kept in a signed char would
  // compare equal to it and cut the text short.
  for (int c = std::fgetc(errors); c != EOF; c = std::fgetc(errors)) {
    text.push_back(static_cast<char>(c));
  }
  return text;
}

// Unless a test changes it, the run uses port COM3 and has no window. The fakes belong to the
// fixture and outlive the run, so their records can be read once it has ended.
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
  // Closes the fixture's stream only; a test that opens another one for a case closes it itself.
  ~InstrumentTest() override { std::fclose(errors); }

  // Gathers the members at the moment of the call, so whatever a test wants different must be set
  // before it. The result is the exit status: 0 for an ordinary end, 1 for the failures tested
  // here.
  int Run() {
    InstrumentPlatform instrument{platform, &stop, errors, machine_names, start_mqtt_client,
                                  broker_wait_ms};
    return RunInstrument(command_line, instrument);
  }

  // --publish mqtt://broker:1883 as station st1, to a fake client whose state is
  // `mqtt`, started with `mqtt_options`.
  void Publish() {
    // The broker's port is left at its default, which the expected lines show as 1883.
    PublishSettings publish;
    publish.endpoint.host = "broker";
    publish.station = "st1";
    command_line.publish = publish;
    // The client shares ownership of `mqtt`, so the state can still be checked after the run has
    // let its client go. The options are kept there too, for the tests that look at the last will
    // and the topics.
    start_mqtt_client = [this](const MqttClientOptions& options, std::string*) {
      mqtt->options = options;
      return std::make_unique<FakeMqttClient>(mqtt);
    };
  }

  FakeConsole console;
  FakePortSystem ports;
  FakeClock clock;
  FakeIdleWaiter idle;
  FakeStopSignals stop;
  std::FILE* errors = std::tmpfile();
  // Declared after the fakes it is built from, since members are initialised in the order of their
  // declaration. The settings file is looked for beside the program's path, here in a folder that
  // should not exist, so no real file changes a run.
  RunPlatform platform{console, ports, idle, clock, "/nowhere/gris", '.', nullptr};
  CommandLine command_line;
  std::function<MachineNames()> machine_names;
  std::function<std::unique_ptr<MqttClient>(const MqttClientOptions&, std::string*)>
      start_mqtt_client;
  // With 0 the run looks once for the broker's answer at its start and then goes on; a longer wait
  // lets it look again before going on.
  int broker_wait_ms = 0;
  std::shared_ptr<FakeMqttState> mqtt = std::make_shared<FakeMqttState>();
};

// The console's lines that start with `prefix`.
std::vector<std::string> LinesStartingWith(const FakeConsole& console, const std::string& prefix) {
  std::vector<std::string> lines;
  for (const std::string& line : console.output) {
    if (line.starts_with(prefix)) lines.push_back(line);
  }
  return lines;
}

// The readout's period and the run's length both end at 1000 ms. The run must still write the
// readout that falls due at that instant, then stop without another wait.
TEST_F(InstrumentTest, ATimedRunWithoutAWindowWritesItsLastReadoutBeforeItEnds) {
  command_line.stats = true;
  command_line.seconds = 1;
  EXPECT_EQ(Run(), 0);
  // Asserted rather than expected, because back() on an empty vector is undefined.
  ASSERT_FALSE(console.output.empty());
  EXPECT_EQ(console.output.back(), "flux : 0.0 images/s 0.0 ko/s 0 % ligne, echecs 0")
      << "the readout due at the end is on the console in the run's last pass";
  EXPECT_EQ(clock.now_ms, 1000) << "no sleep past the end";
  EXPECT_EQ(ports.released, 1);
  EXPECT_TRUE(ErrorsOf(errors).empty());
}

TEST_F(InstrumentTest, ServingEveryInterfaceSaysTheMachinesUrlsAndThatItIsOpen) {
  // Port 0 lets the system choose a free one, so the test cannot clash with another server; the
  // number is read back from the console below.
  command_line.serve = ServeAddress{"0.0.0.0", 0};
  command_line.serve_names = {"proxy.example"};
  int reads = 0;
  machine_names = [&reads] {
    // The full name is preferred to the short one, and the loopback address gets no line, being of
    // no use from another machine: one name and two addresses make the three URLs expected.
    ++reads;
    return MachineNames{"bench", "bench.lab.example", {"127.0.0.1", "192.0.2.7", "10.1.2.3"}};
  };
  // Requested before the run begins: the lines of the start are still written, then the first pass
  // ends the run.
  stop.requested = true;
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(ErrorsOf(errors).empty()) << ErrorsOf(errors);
  EXPECT_EQ(reads, 1);
  const std::vector<std::string> urls = LinesStartingWith(console, "vue en direct : ");
  ASSERT_EQ(urls.size(), 3u);
  const std::string first = "vue en direct : http://bench.lab.example:";
  ASSERT_TRUE(urls[0].starts_with(first)) << urls[0];
  // The 1 taken off is the closing slash: what follows the prefix in "...example:40123/" is
  // "40123/", which gives "40123".
  const std::string port = urls[0].substr(first.size(), urls[0].size() - first.size() - 1);
  EXPECT_NE(port, "0") << "the port listened on";
  EXPECT_EQ(urls[1], "vue en direct : http://192.0.2.7:" + port + "/");
  EXPECT_EQ(urls[2], "vue en direct : http://10.1.2.3:" + port + "/");
  // Comparing the whole list also proves that the warning is given once and that there is no
  // other.
  EXPECT_EQ(LinesStartingWith(console, "attention : "),
            std::vector<std::string>{
                "attention : la vue en direct est ouverte au reseau sur 0.0.0.0, sans mot de "
                "passe"});
}

TEST_F(InstrumentTest, ServingLoopbackLeavesTheMachinesNamesUnread) {
  command_line.serve = ServeAddress{"127.0.0.1", 0};
  bool read = false;
  // The address given here would show up as a second URL if the names were used, and the flag
  // catches a lookup whose result is thrown away.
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
  // The clock still at 0 shows that the run did not sleep even once before it saw the request.
  EXPECT_EQ(clock.now_ms, 0);
  EXPECT_EQ(console.output.back(), "Port serie : COM3");
  EXPECT_EQ(ports.released, 1);
}

TEST_F(InstrumentTest, ASettingsFileThatIsNotThereEndsTheRunBeforeAnyLine) {
  // A file named on the command line must be readable, unlike the one looked for beside the
  // program: the run fails before it writes to the console or opens the port.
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
    // A plain function pointer is enough because the lambdas capture nothing; each gets the path
    // as its argument.
    void (*make)(const std::filesystem::path& file);
    std::vector<std::string> after_header;
  };
  const std::string header_rule(20, '=');
  std::string pattern =
      (std::filesystem::temp_directory_path() / "gris-instrument-settings-XXXXXX").string();
  // mkdtemp replaces the six X in place, so it needs the string's own writable buffer, and
  // `pattern` holds the real folder name only after this call.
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
    // Each case starts without the file. remove_all accepts a missing path and also clears the
    // folder made by the second case, which would otherwise keep the third from writing its file
    // there.
    std::filesystem::remove_all(file);
    c.make(file);
    // A fresh console for each case, since the lines are checked by their position from the first
    // one on.
    FakeConsole run_console;
    run_console.keys_end_input = false;
    // The program's path lies in the temporary folder, so the run looks for the gris.ini that the
    // case has just made there or left out.
    RunPlatform run{run_console, ports, idle, clock, (folder / "gris").string(), '.', nullptr};
    stop.requested = true;
    InstrumentPlatform instrument{run, &stop, errors, nullptr};
    EXPECT_EQ(RunInstrument(command_line, instrument), 0);
    // Guards the accesses below: two header lines and the one line of each case need at least
    // three.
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
  // Replaces the fixture's wait, so it must move the clock itself. The equality tests hold because
  // each wait is 500 ms: the port appears at 1000, in time for the fourth try, and the stop comes
  // at 1500.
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
  // Three tries fail after the first one or with it, yet the waiting line is there once, followed
  // directly by the line for the port found.
  EXPECT_EQ(std::vector<std::string>(console.output.end() - 3, console.output.end()),
            (std::vector<std::string>{"Port serie : COM3", "en attente du port : COM3",
                                      "port serie trouve : COM3"}));
}

TEST_F(InstrumentTest, WithAWindowTheWaitIsSaidOnTheConsoleToo) {
  command_line.wait_port = true;
  command_line.no_window = false;
  // The run gets its window from this factory, so it needs no display.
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
    // Only the start and the end are compared, since the system's own text for the error may stand
    // between them. The last case has its whole line in `message` and an empty `end`, which
    // matches whatever was written.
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
    // A new port system for each case, so that opened_names counts the tries of this run alone.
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

using Kind = MqttEvent::Kind;

TEST_F(InstrumentTest, PublishingStartsWithTheStationsStateAndItsLastWill) {
  Publish();
  // Without a station the machine's name is used, and its space becomes an underscore in the
  // topics and the client id: "Bench 7" gives "Bench_7".
  command_line.publish->station = "";
  command_line.publish->queue = 7;
  command_line.publish->discovery_prefix = "homeassistant";
  machine_names = [] { return MachineNames{"Bench 7", "", {}}; };
  // Each element of `events` is what the client reports at one look, so this one is connected at
  // the first.
  mqtt->events.push_back({{Kind::kConnected, true, "", 0}});
  stop.requested = true;
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(ErrorsOf(errors).empty()) << ErrorsOf(errors);
  const MqttClientOptions& options = mqtt->options;
  EXPECT_EQ(options.endpoint.host, "broker");
  EXPECT_TRUE(options.client_id.starts_with("gris-Bench_7-")) << options.client_id;
  EXPECT_EQ(options.will.topic, "gris/Bench_7/status");
  EXPECT_EQ(options.will.payload, "offline");
  EXPECT_TRUE(options.will.retain);
  EXPECT_EQ(options.queue_limit, 7u);
  EXPECT_EQ(options.resend_topic, "homeassistant/status");
  EXPECT_EQ(options.resend_payload, "online");
  // Asserted before the indexing below: 0 is the status, 1 the port, and 2 to 20 are the nineteen
  // configs.
  ASSERT_EQ(mqtt->states.size(), 2u + 19u) << "status, port, a config for each measure";
  EXPECT_EQ(mqtt->states[0].topic, "gris/Bench_7/status");
  EXPECT_EQ(mqtt->states[0].payload, "online");
  EXPECT_EQ(mqtt->states[1].payload, R"({"name":"COM3","connected":true,"text":null})");
  EXPECT_EQ(mqtt->states[2].topic, "homeassistant/sensor/gris_Bench_7_gx/config");
  EXPECT_EQ(LinesStartingWith(console, "courtier MQTT"),
            std::vector<std::string>{
                "courtier MQTT connecte : mqtt://broker:1883, sujets gris/Bench_7/"});
  // In MQTT a broker drops the last will after an orderly disconnect, so the run has to give the
  // "offline" status itself when it ends normally.
  ASSERT_TRUE(mqtt->finished_with.has_value()) << "finished at the end";
  EXPECT_EQ(mqtt->finished_with->payload, "offline");
}

TEST_F(InstrumentTest, APortAwaitedIsPublishedAsNotConnected) {
  Publish();
  command_line.wait_port = true;
  ports.open_error = ENOENT;
  stop.requested = true;
  EXPECT_EQ(Run(), 0);
  ASSERT_GE(mqtt->states.size(), 2u);
  // The text is the very line the console shows while the port is awaited.
  EXPECT_EQ(mqtt->states[1].payload,
            R"({"name":"COM3","connected":false,"text":"en attente du port : COM3"})");
}

TEST_F(InstrumentTest, ABrokerRefusingTheFirstTryEndsTheRunBeforeItsWindow) {
  const std::pair<MqttEvent, std::string> cases[] = {
      {{Kind::kRefusedCredentials, true, "not authorised", 1000},
       "gris: the broker at mqtt://broker:1883 refused the user name or password\n"},
      {{Kind::kRefusedCertificate, true, "certificate verify failed", 1000},
       "gris: the TLS connection to the broker at mqtt://broker:1883 failed on a certificate: "
       "certificate verify failed (--publish-ca names the authority of the broker's "
       "certificate)\n"},
  };
  for (const auto& [event, line] : cases) {
    FakeConsole run_console;
    run_console.keys_end_input = false;
    RunPlatform run{run_console, ports, idle, clock, "/nowhere/gris", '.', nullptr};
    std::FILE* run_errors = std::tmpfile();
    // The cases share one `mqtt` state, so its events are replaced for each, and the check on
    // `batches` covers the runs so far.
    Publish();
    mqtt->events = {{}, {event}};  // the answer comes at the second look
    bool window_made = false;
    run.make_window = [&window_made] {
      window_made = true;
      return std::make_unique<FakeWindow>(640, 480);
    };
    command_line.no_window = false;
    // /dev/null is not a folder, so trying to make this one would fail. The exact comparison of
    // the error text would then show that it was tried before the broker's answer was in.
    command_line.record_dir = "/dev/null/runs";  // cannot be made: not tried before
    // The 1000 ms are what lets the start reach the second look, where the refusal is.
    InstrumentPlatform instrument{run, &stop, run_errors, nullptr, start_mqtt_client, 1000};
    EXPECT_EQ(RunInstrument(command_line, instrument), 1);
    EXPECT_EQ(ErrorsOf(run_errors), line);
    EXPECT_FALSE(window_made);
    EXPECT_TRUE(mqtt->batches.empty());
    EXPECT_TRUE(LinesStartingWith(run_console, "courtier").empty());
    std::fclose(run_errors);
  }
}

TEST_F(InstrumentTest, ABrokerAwayAtTheStartIsWaitedForAndTheRunGoesOn) {
  Publish();
  // Nothing at the start's look; then refused connections, then the broker is there.
  mqtt->events = {{}};
  // The 1000 is the delay to the next try in ms, shown as "dans 1 s". The second refusal differs
  // only in its delay and adds no line.
  mqtt->events.push_back({{Kind::kUnreachable, true, "Connection refused", 1000}});
  mqtt->events.push_back({{Kind::kUnreachable, false, "Connection refused", 2000}});
  mqtt->events.push_back({{Kind::kConnected, false, "", 0}});
  command_line.seconds = 2;
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(ErrorsOf(errors).empty()) << ErrorsOf(errors);
  EXPECT_EQ(LinesStartingWith(console, "courtier MQTT"),
            (std::vector<std::string>{
                "courtier MQTT : en attente de mqtt://broker:1883 (pas encore de reponse)",
                "courtier MQTT : en attente de mqtt://broker:1883 (injoignable : Connection "
                "refused), nouvel essai dans 1 s",
                "courtier MQTT trouve : mqtt://broker:1883"}));
}

TEST_F(InstrumentTest, ARefusalOfTheFirstTryAfterTheStartsWaitEndsTheRunWithStatus1) {
  Publish();
  // One look is spent at the start and one finds nothing, so the refusal comes while the run is
  // already going.
  mqtt->events = {{}, {}, {{Kind::kRefusedCredentials, true, "not authorised", 1000}}};
  command_line.seconds = 10;
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(ErrorsOf(errors),
            "gris: the broker at mqtt://broker:1883 refused the user name or password\n");
  EXPECT_LT(clock.now_ms, 10000) << "ended at once";
}

TEST_F(InstrumentTest, AClientThatCannotStartEndsTheRun) {
  Publish();
  // Must come after Publish(), which sets a starter of its own. The null client reports the
  // failure, and the text left in `error` ends the line the run writes.
  start_mqtt_client = [](const MqttClientOptions&, std::string* error) {
    *error = "cannot read the certificate ca.pem: No such file or directory";
    return std::unique_ptr<MqttClient>();
  };
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(ErrorsOf(errors),
            "gris: cannot publish to mqtt://broker:1883: cannot read the certificate ca.pem: No "
            "such file or directory\n");
}

TEST_F(InstrumentTest, SessionTxtAndTheStatusRouteCountWhatWasPublished) {
  Publish();
  mqtt->events.push_back({{Kind::kConnected, true, "", 0}});
  mqtt->published = 3;
  mqtt->dropped = 2;
  // Differs from the 3 above so that the file shows when the count was read: 4 is right only if
  // session.txt gets it after the client has finished.
  mqtt->published_after_finish = 4;  // the last ones taken as the run ends
  std::string pattern =
      (std::filesystem::temp_directory_path() / "gris-instrument-publish-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  command_line.record_dir = pattern;
  command_line.seconds = 1;
  EXPECT_EQ(Run(), 0);
  std::string session;
  // Searched at any depth, so the test does not depend on how the run names its folders. If there
  // is no such file, `session` stays empty and the check below fails.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(pattern)) {
    if (entry.path().filename() == "session.txt") {
      std::ifstream file(entry.path());
      std::ostringstream text;
      text << file.rdbuf();
      session = text.str();
    }
  }
  EXPECT_TRUE(session.ends_with("\npublished = 4\npublish_dropped = 2\n")) << session;
  std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace gris
