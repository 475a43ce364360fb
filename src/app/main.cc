// gris: shows, measures and acknowledges the grey-level pictures a device sends
// over a serial line. Run without arguments it is the program of the menu and the
// window, its settings file beside it; the options of --help make it an
// instrument (a port without the menu, recording, no window, a link readout),
// `gris measure FILE...` measures picture files, and `gris show PATH...` steps
// through pictures and recordings in the window.

#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "app/instrument.h"
#include "app/measure_command.h"
#include "app/mqtt_start.h"
#include "app/platform.h"
#include "app/program.h"
#include "app/program_path.h"
#include "app/show_command.h"
#include "core/clock.h"
#include "core/decimal_separator.h"
#include "core/out_of_memory.h"
#include "display/screen_window.h"
#include "link/machine_ports.h"
#include "serve/machine_names.h"

namespace {

// Runs the program on this machine's pieces: the plain program when `options` is
// null, else the run with those options.
int RunOnThisMachine(const gris::CommandLine* options, char decimal_separator) {
  if (options != nullptr) gris::LetOversizedWritesFail();
  gris::Platform platform = gris::MakePlatform(/*with_options=*/options != nullptr);
  const std::string program_path = gris::ProgramPath();
  const std::unique_ptr<gris::PortSystem> port_system =
      gris::MakeMachinePortSystem(program_path, options != nullptr ? options->ports_dir : "");
  gris::SteadyClock clock;
  // The window puts the keys typed in it among the console's.
  gris::WindowKeys* const window_keys = platform.window_keys.get();
  gris::RunPlatform run{*platform.console, *port_system, *platform.idle, clock,
                        program_path,      decimal_separator,
                        [window_keys] { return gris::MakeScreenWindow(window_keys); }};
  if (options == nullptr) return gris::RunProgram(run);
  gris::InstrumentPlatform instrument{run, platform.stop.get(), stderr, gris::ReadMachineNames,
                                      gris::StartMqttClient};
  if (options->show) return gris::RunShowCommand(*options, instrument);
  return gris::RunInstrument(*options, instrument);
}

}  // namespace

int main(int argc, char** argv) {
  gris::PrepareProcess();
  gris::EndProgramWhenMemoryRunsOut();
  const char decimal_separator = gris::RegionalDecimalSeparator();

  if (argc > 1) {
    gris::CommandLine command_line;
    const int parsed = gris::ParseCommandLine(argc, argv, &command_line);
    if (parsed >= 0) return parsed;
    if (command_line.measure) {
      return gris::RunMeasureCommand(command_line.measure_files, command_line.measure_rule,
                                     stdout, stderr);
    }
    return RunOnThisMachine(&command_line, decimal_separator);
  }
  return RunOnThisMachine(nullptr, decimal_separator);
}
