#include "app/instrument.h"

#include <chrono>
#include <memory>
#include <string>

#include "app/open_ended_console.h"
#include "app/open_failure.h"
#include "app/publish_start.h"
#include "app/run_observers.h"
#include "app/run_settings.h"
#include "app/settings.h"
#include "app/status_texts.h"
#include "core/port_name.h"
#include "display/null_window.h"
#include "link/machine_ports.h"
#include "link/port_menu.h"
#include "app/serve_observer.h"
#include "record/recorder.h"
#include "record/time_text.h"
#include "serve/http_server.h"
#include "serve/live_state.h"
#include "serve/live_view_urls.h"

namespace gris {
namespace {

// The image drawn without a window: large enough for a 255 x 255 picture at scale 2
// and its copy to the right, small enough to cost little memory.
constexpr int kUnseenWidth = 1024;
constexpr int kUnseenHeight = 768;

// Opens the port the command line names, or the one chosen in the menu, and gives
// its name ("COM3" or the path given) in *name; false with *error when none opens.
// With --wait-port, a port named on the command line that is not there yet is no
// error: *awaited is set, and the run waits for it.
bool OpenRunPort(const CommandLine& command_line, PortMenu& menu, PortOwner& ports,
                 int32_t baud_rate, std::string* name, bool* awaited, std::string* error) {
  bool by_number = true;
  *awaited = false;
  if (command_line.port) {
    by_number = command_line.port->path.empty();
    *name = by_number ? PortName(command_line.port->number) : command_line.port->path;
    if (ports.Open(*name, baud_rate)) return true;
    if (PortIsAbsent(ports.OpenError())) {
      if (command_line.wait_port) return *awaited = true;
      *error = "cannot open " + *name + ": " +
               OpenFailureReason(ports.OpenError(), baud_rate, by_number) +
               "; --wait-port waits for it to appear";
      return false;
    }
  } else {
    const PortChoice choice = menu.ChoosePort(baud_rate, ports);
    if (!choice.chosen) {
      const std::string how = HowToAddAPort();
      *error = menu.ListPortNumbers().count == 0
                   ? "this machine has no serial port" + (how.empty() ? "" : " (" + how + ")")
                   : "no serial port chosen";
      return false;
    }
    *name = PortName(choice.number);
    if (choice.opened) return true;
  }
  *error = "cannot open " + *name + ": " +
           OpenFailureReason(ports.OpenError(), baud_rate, by_number);
  return false;
}

// --record: starts the recording of the run into a new folder of the record
// folder, and says so on the console. Null with *error when it cannot start.
std::unique_ptr<Recorder> StartRecording(const CommandLine& command_line,
                                         const InstrumentPlatform& platform,
                                         std::chrono::system_clock::time_point start,
                                         const std::string& port_name, const Settings& settings,
                                         Console& console, std::string* error) {
  SessionInfo info;
  info.start = start;
  info.port = port_name;
  info.device_path = platform.run.port_system.DevicePath(port_name);
  info.baud = settings.BaudRate;
  info.scale = settings.Scale;
  info.rule = command_line.measure_rule;
  info.publishing = command_line.publish.has_value();
  std::unique_ptr<Recorder> recorder = Recorder::Start(command_line.record_dir, info, error);
  if (recorder) console.WriteLine("enregistrement : " + recorder->Folder());
  return recorder;
}

// What the options start before the loop and hand to it.
struct RunKeepers {
  std::unique_ptr<Recorder> recorder;
  std::unique_ptr<LiveState> live;
  std::unique_ptr<HttpServer> server;
  std::optional<PublishObserver::Parts> publish;
};

// --serve: the live view's state and its server, started, and its URLs said on the
// console (and that it is open to the network, unless on loopback). False with
// *error when it cannot listen.
bool StartServing(const CommandLine& command_line, const InstrumentPlatform& platform,
                  std::chrono::system_clock::time_point start, const std::string& port_name,
                  bool port_awaited, const Settings& settings, Console& console,
                  RunKeepers* keepers, std::string* error) {
  RunStatus status;
  status.port = port_name;
  status.measure = command_line.measure_rule;
  // A port waited for is not there yet.
  if (port_awaited) status.port_text = PortAwaitedText(port_name);
  status.device = platform.run.port_system.DevicePath(port_name);
  status.baud = settings.BaudRate;
  status.started = IsoUtcMillis(start);
  status.version = GRIS_VERSION;
  status.decimal_separator = platform.run.decimal_separator;
  status.publishing = command_line.publish.has_value();
  keepers->live = std::make_unique<LiveState>(std::move(status));
  const ServeAddress& address = *command_line.serve;
  // Read once, here, and only when clients elsewhere may call the machine by them.
  const MachineNames machine =
      IsLoopback(address.host) ? MachineNames{} : platform.machine_names();
  const ServedHost served{address, ServedNames(address, machine, command_line.serve_names)};
  keepers->server = HttpServer::Start(served, *keepers->live, error);
  if (!keepers->server) return false;
  for (const std::string& url : LiveViewUrls(keepers->server->Served(), machine)) {
    console.WriteLine("vue en direct : " + url);
  }
  if (!IsLoopback(address.host)) {
    console.WriteLine("attention : la vue en direct est ouverte au reseau sur " + address.host +
                      ", sans mot de passe");
  }
  return true;
}

// --publish: the observer that hands every reception to the broker's client, its
// counts passed on to session.txt and the status route. Added before the recording,
// so that the counts are final when session.txt is.
PublishObserver* AddPublishing(RunKeepers& keepers, const InstrumentPlatform& platform,
                               ReceptionMeasurer& measurer, int64_t start_ms, RunParts& run) {
  Recorder* recorder = keepers.recorder.get();
  LiveState* live = keepers.live.get();
  auto observer = std::make_unique<PublishObserver>(
      std::move(*keepers.publish), run.display(), run.settings().BaudRate,
      platform.run.decimal_separator, start_ms,
      [recorder, live](uint64_t published, uint64_t dropped) {
        if (recorder != nullptr) recorder->CountPublished(published, dropped);
        if (live != nullptr) live->SetPublishedCounts(published, dropped);
      });
  PublishObserver* added = observer.get();
  measurer.AddSink(added);
  run.AddObserver(std::move(observer));
  return added;
}

// Adds to the run what the options ask for around the command loop, the console
// lines last so that they carry what the others showed in the same pass. Gives the
// publishing observer, or null without --publish.
PublishObserver* AddObservers(const CommandLine& command_line,
                              const InstrumentPlatform& platform, RunKeepers keepers,
                              Console& console, RunParts& run) {
  const int64_t start_ms = platform.run.clock.NowMs();
  Display& display = run.display();
  PublishObserver* publishing = nullptr;
  if (keepers.recorder || keepers.server || keepers.publish) {
    // First of all: the others it feeds are told of the run's end after it has
    // handed them every reception, and are destroyed after it.
    auto owned = std::make_unique<ReceptionMeasurer>(run.picture(), command_line.measure_rule);
    ReceptionMeasurer& measurer = *owned;
    run.AddObserver(std::move(owned));
    if (keepers.publish) publishing = AddPublishing(keepers, platform, measurer, start_ms, run);
    if (keepers.recorder) {
      auto recording = std::make_unique<RecordingObserver>(std::move(keepers.recorder), display,
                                                           platform.run.clock);
      measurer.AddSink(recording.get());
      run.AddObserver(std::move(recording));
    }
    if (keepers.server) {
      auto serving = std::make_unique<ServeObserver>(
          std::move(keepers.live), std::move(keepers.server), run.settings().BaudRate,
          platform.run.decimal_separator, start_ms);
      measurer.AddSink(serving.get());
      run.AddObserver(std::move(serving));
    }
  }
  if (command_line.stats) {
    run.AddObserver(std::make_unique<ReadoutObserver>(display, run.settings().BaudRate,
                                                      platform.run.decimal_separator, start_ms));
  }
  if (command_line.frames > 0 || command_line.seconds > 0) {
    const int64_t deadline_ms =
        command_line.seconds > 0
            ? start_ms + static_cast<int64_t>(command_line.seconds * 1000)
            : -1;
    run.AddObserver(std::make_unique<LimitsObserver>(command_line.frames, deadline_ms));
  }
  if (platform.stop != nullptr) run.AddObserver(std::make_unique<StopObserver>(*platform.stop));
  if (command_line.no_window) {
    run.AddObserver(std::make_unique<ConsoleLinesObserver>(console, display));
  }
  return publishing;
}

}  // namespace

int ReportRunFailure(std::FILE* errors, const std::string& message) {
  std::fprintf(errors, "gris: %s\n", message.c_str());
  std::fflush(errors);
  return 1;
}

int RunInstrument(const CommandLine& command_line, const InstrumentPlatform& platform) {
  OpenEndedConsole console(platform.run.console);
  const auto start = std::chrono::system_clock::now();
  RunParts run(platform.run, console);
  std::string error;
  if (!ReadRunSettings(command_line, platform.run.program_path, console, &run.settings(),
                       &error)) {
    return ReportRunFailure(platform.errors, error);
  }

  std::string port_name;
  bool port_awaited = false;
  if (!OpenRunPort(command_line, run.menu(), run.ports(), run.settings().BaudRate, &port_name,
                   &port_awaited, &error)) {
    return ReportRunFailure(platform.errors, error);
  }

  RunKeepers keepers;
  // Before the live view and the recording: a broker that refuses the station ends
  // the run before either has begun.
  if (command_line.publish &&
      !StartPublishing(*command_line.publish, platform, port_name, port_awaited,
                       command_line.measure_rule.pixel_size.has_value(), console,
                       &keepers.publish, &error)) {
    return ReportRunFailure(platform.errors, error);
  }
  if (command_line.serve &&
      !StartServing(command_line, platform, start, port_name, port_awaited,
                    run.settings(), console, &keepers, &error)) {
    return ReportRunFailure(platform.errors, error);
  }
  if (!command_line.record_dir.empty()) {
    keepers.recorder = StartRecording(command_line, platform, start, port_name, run.settings(),
                                      console, &error);
    if (!keepers.recorder) return ReportRunFailure(platform.errors, error);
  }

  run.SetMeasureRule(command_line.measure_rule);
  std::unique_ptr<Window> window = command_line.no_window
                                       ? MakeNullWindow(kUnseenWidth, kUnseenHeight)
                                       : platform.run.make_window();
  if (!run.OpenDisplay(std::move(window), port_name)) {
    return ReportRunFailure(platform.errors,
                "cannot open the window: no display can be reached (--no-window runs "
                "without one)");
  }
  if (command_line.no_window) {
    console.WriteLine(std::string(run.display().StatusLineText(Display::kPortLine)));
  }

  // Without a window the console has every line 5 message; with one, it is told of
  // the wait here, where the user who started the run looks.
  if (port_awaited && !command_line.no_window) console.WriteLine(PortAwaitedText(port_name));
  const PublishObserver* publishing =
      AddObservers(command_line, platform, std::move(keepers), console, run);
  run.RunToEnd(port_name, port_awaited);
  // The broker's answer to the first try came after the start had stopped waiting.
  if (publishing != nullptr && !publishing->Failure().empty()) {
    return ReportRunFailure(platform.errors, publishing->Failure());
  }
  return 0;
}

}  // namespace gris
