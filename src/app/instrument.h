#pragma once

#include <cstdio>
#include <functional>
#include <memory>

#include "app/command_line.h"
#include "app/idle_waiter.h"
#include "core/clock.h"
#include "core/console.h"
#include "display/window.h"
#include "link/serial_port.h"

namespace gris {

// The platform pieces of a run with options; tests give fakes.
struct InstrumentPlatform {
  Console& console;
  PortSystem& port_system;
  IdleWaiter& idle;
  Clock& clock;
  char decimal_separator;
  // The real window; not called with --no-window, so no display is needed then.
  std::function<std::unique_ptr<Window>()> make_window;
  // True once the run should end in order (a stop signal came).
  std::function<bool()> stop_requested;
  std::FILE* errors;  // where the one line of a failure goes: standard error
};

// A run with options: the program of the menu and the window, with what the
// options ask for around it (a port without the menu, other settings, recording,
// no window, the link readout, limits). Gives the exit status: 0 at a normal end,
// 1 when the run cannot start (settings file, port, record folder, window), with
// one line on `errors` and no key wait.
int RunInstrument(const CommandLine& command_line, InstrumentPlatform& platform);

}  // namespace gris
