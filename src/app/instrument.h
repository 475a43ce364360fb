#pragma once

#include <cstdio>

#include "app/command_line.h"
#include "app/run_parts.h"
#include "core/stop_signals.h"

namespace gris {

// The platform pieces of a run with options; tests give fakes.
struct InstrumentPlatform {
  const RunPlatform& run;
  StopSignals* stop;  // a stop request ends the run in order; null for none
  std::FILE* errors;  // where the one line of a failure goes: standard error
};

// A run with options: the program of the menu and the window, with what the
// options ask for around it (a port without the menu, other settings, recording,
// no window, the link readout, limits). Gives the exit status: 0 at a normal end,
// 1 when the run cannot start (settings file, port, record folder, window), with
// one line on `errors` and no key wait.
int RunInstrument(const CommandLine& command_line, const InstrumentPlatform& platform);

}  // namespace gris
