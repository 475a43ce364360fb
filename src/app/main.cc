// gris: shows, measures and acknowledges the grey-level pictures a device sends
// over a serial line. Takes no arguments; its settings file lies beside it.

#include <signal.h>
#include <unistd.h>

#include "app/poll_idle_waiter.h"
#include "app/program.h"
#include "app/terminal_console.h"
#include "display/results_text.h"
#include "display/sdl_window.h"
#include "link/port_catalogue.h"

int main() {
  // A console that went away must not kill the program in the middle of a write:
  // the write fails and the line is dropped instead.
  ::signal(SIGPIPE, SIG_IGN);
  const char decimal_separator = gris::RegionalDecimalSeparator();

  gris::TerminalConsole console(STDIN_FILENO, STDOUT_FILENO);
  gris::PortPlaces places;
  places.ports_dir = gris::PortsFolderBeside(console.ProgramPath());
  gris::MachinePortSystem port_system(places);
  gris::PollIdleWaiter idle(console);
  return gris::RunProgram(console, port_system, gris::MakeSdlWindow(), idle, decimal_separator);
}
