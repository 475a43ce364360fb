// gris: shows, measures and acknowledges the grey-level pictures a device sends
// over a serial line. Run without arguments it is the program of the menu and the
// window, its settings file beside it; the options of --help make it an
// instrument (a port without the menu, recording, no window, a link readout), and
// `gris measure FILE...` measures picture files.

#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "app/command_line.h"
#include "app/instrument.h"
#include "app/measure_command.h"
#include "app/poll_idle_waiter.h"
#include "app/program.h"
#include "app/stop_signals.h"
#include "app/terminal_console.h"
#include "core/out_of_memory.h"
#include "display/results_text.h"
#include "display/sdl_window.h"
#include "link/posix_port_list.h"

namespace {

int RunWithOptions(const gris::CommandLine& command_line, char decimal_separator) {
  // A file grown past the user's size limit must fail a write (the recording then
  // stops and says why), not kill the program.
  ::signal(SIGXFSZ, SIG_IGN);
  gris::TerminalConsole console(STDIN_FILENO, STDOUT_FILENO);
  gris::PortPlaces places;
  places.ports_dir = command_line.ports_dir.empty()
                         ? gris::PortsFolderBeside(console.ProgramPath())
                         : command_line.ports_dir;
  gris::MachinePortSystem port_system(places);
  gris::StopSignals stop;  // after the console, whose terminal guard it hands over to
  gris::PollIdleWaiter idle(console);
  idle.SetWakeDescriptor(stop.WakeDescriptor());
  gris::SteadyClock clock;
  gris::InstrumentPlatform platform{console,
                                    port_system,
                                    idle,
                                    clock,
                                    decimal_separator,
                                    gris::MakeSdlWindow,
                                    [&stop] { return stop.Requested(); },
                                    stderr};
  return gris::RunInstrument(command_line, platform);
}

}  // namespace

int main(int argc, char** argv) {
  // A console that went away must not kill the program in the middle of a write:
  // the write fails and the line is dropped instead.
  ::signal(SIGPIPE, SIG_IGN);
  gris::EndProgramWhenMemoryRunsOut();
  const char decimal_separator = gris::RegionalDecimalSeparator();

  if (argc > 1) {
    gris::CommandLine command_line;
    const int parsed = gris::ParseCommandLine(argc, argv, &command_line);
    if (parsed >= 0) return parsed;
    if (command_line.measure) {
      return gris::RunMeasureCommand(command_line.measure_files, stdout, stderr);
    }
    return RunWithOptions(command_line, decimal_separator);
  }

  gris::TerminalConsole console(STDIN_FILENO, STDOUT_FILENO);
  gris::PortPlaces places;
  places.ports_dir = gris::PortsFolderBeside(console.ProgramPath());
  gris::MachinePortSystem port_system(places);
  gris::PollIdleWaiter idle(console);
  return gris::RunProgram(console, port_system, gris::MakeSdlWindow(), idle, decimal_separator);
}
