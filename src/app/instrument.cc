#include "app/instrument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "app/command_loop.h"
#include "app/instrument_observer.h"
#include "app/open_ended_console.h"
#include "app/open_failure.h"
#include "app/settings.h"
#include "display/display.h"
#include "display/graphics_surface.h"
#include "display/null_window.h"
#include "core/port_name.h"
#include "link/port_keeper.h"
#include "link/port_menu.h"
#include "picture/picture.h"
#include "record/recorder.h"

namespace gris {
namespace {

constexpr int kRuntimeFailure = 1;
// The image drawn without a window: large enough for a 255 x 255 picture at scale 2
// and its copy to the right, small enough to cost little memory.
constexpr int kUnseenWidth = 1024;
constexpr int kUnseenHeight = 768;

int Fail(std::FILE* errors, const std::string& message) {
  std::fprintf(errors, "gris: %s\n", message.c_str());
  std::fflush(errors);
  return kRuntimeFailure;
}

// Reads the settings as the program does, from the file the command line names if
// it names one (which must then be readable), and applies the options that stand
// in for its keys.
bool ReadRunSettings(const CommandLine& command_line, Console& console, Settings* settings,
                     std::string* error) {
  if (command_line.settings_file.empty()) {
    ReadSettings(BasePathOf(console.ProgramPath()), settings, console);
  } else {
    // A file named on the command line must be there: a mistyped name is an
    // error, not a run on the defaults. The opening does not wait on a FIFO.
    const int descriptor =
        ::open(command_line.settings_file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    std::string reason;
    if (descriptor < 0) {
      reason = std::strerror(errno);
    } else if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
      reason = "not a regular file";
    }
    if (descriptor >= 0) ::close(descriptor);
    if (!reason.empty()) {
      *error = "cannot read the settings file " + command_line.settings_file + ": " + reason;
      return false;
    }
    ReadSettingsFile(command_line.settings_file, settings, console);
  }
  if (command_line.baud) settings->BaudRate = *command_line.baud;
  if (command_line.scale) settings->Scale = *command_line.scale;
  if (command_line.grid) settings->GridOn = true;
  return true;
}

// Opens the port the command line names, or the one chosen in the menu. Gives its
// name ("COM3" or the path given), or "" with *error.
std::string OpenRunPort(const CommandLine& command_line, PortMenu& menu, PortOwner& ports,
                        int32_t baud_rate, std::string* error) {
  std::string name;
  bool by_number = true;
  if (command_line.port) {
    by_number = command_line.port->path.empty();
    name = by_number ? PortName(command_line.port->number) : command_line.port->path;
    if (ports.Open(name, baud_rate)) return name;
  } else {
    const PortChoice choice = menu.ChoosePort(baud_rate, ports);
    if (!choice.Chosen) {
      *error = menu.ListPortNumbers().Count == 0
                   ? "this machine has no serial port (a link ports/COM<n> adds one)"
                   : "no serial port chosen";
      return {};
    }
    name = PortName(choice.Number);
    if (choice.Opened) return name;
  }
  *error = "cannot open " + name + ": " + OpenFailureReason(ports.OpenError(), baud_rate, by_number);
  return {};
}

}  // namespace

int RunInstrument(const CommandLine& command_line, InstrumentPlatform& platform) {
  OpenEndedConsole console(platform.console);
  const auto start = std::chrono::system_clock::now();
  std::string error;
  Settings settings;
  if (!ReadRunSettings(command_line, console, &settings, &error)) {
    return Fail(platform.errors, error);
  }

  Picture picture;  // empty until a frame or a key fills it; released on every way out

  PortOwner ports(platform.port_system);
  PortMenu menu(platform.port_system, console);
  const std::string port_name = OpenRunPort(command_line, menu, ports, settings.BaudRate, &error);
  if (port_name.empty()) return Fail(platform.errors, error);

  std::unique_ptr<Recorder> recorder;
  if (!command_line.record_dir.empty()) {
    SessionInfo info;
    info.start = start;
    info.port = port_name;
    info.device_path = platform.port_system.DevicePath(port_name);
    info.baud = settings.BaudRate;
    info.scale = settings.Scale;
    recorder = Recorder::Start(command_line.record_dir, info, &error);
    if (!recorder) return Fail(platform.errors, error);
    console.WriteLine("enregistrement : " + recorder->Folder());
  }

  GraphicsSurface surface(command_line.no_window ? MakeNullWindow(kUnseenWidth, kUnseenHeight)
                                                 : platform.make_window());
  Display display(surface, picture, settings, platform.decimal_separator);
  if (!display.OpenDisplay(settings.HelpText, port_name)) {
    return Fail(platform.errors,
                "cannot open the window: no display can be reached (--no-window runs "
                "without one)");
  }
  if (command_line.no_window) {
    console.WriteLine(std::string(display.StatusLineText(Display::kPortLine)));
  }

  PortKeeper link(ports, display, port_name, settings.BaudRate, port_name);
  const int64_t start_ms = platform.clock.NowMs();
  InstrumentObserver observer(console, display, picture, start_ms);
  if (command_line.no_window) observer.WriteStatusLinesOnConsole();
  if (recorder) observer.RecordInto(recorder.get());
  if (command_line.stats) observer.ShowReadout(settings.BaudRate, platform.decimal_separator);
  if (command_line.frames > 0) observer.EndAfterReceptions(command_line.frames);
  if (command_line.seconds > 0) {
    observer.EndAfterMs(static_cast<int64_t>(command_line.seconds * 1000));
  }
  if (platform.stop_requested) observer.EndWhen(platform.stop_requested);

  Session session{console, settings, picture, display, link, platform.idle, platform.clock,
                  &observer};
  RunCommandLoop(session);

  display.CloseDisplay();
  if (recorder) recorder->Finish(std::chrono::system_clock::now());
  ports.Close();
  picture.Done();
  return 0;
}

}  // namespace gris
