#pragma once

#include <memory>

#include "app/idle_waiter.h"
#include "core/console.h"
#include "core/stop_signals.h"

namespace gris {

// The machine's side of a run, made once by main through the platform's own file
// (posix_platform.cc; a second platform's twin is chosen beside it in
// src/app/CMakeLists.txt): the console on the standard input and output, the stop
// signals of a run with options, and the idle wait on the console, the port and
// the stop signals. Nothing above it sees how the platform does them. The members
// end in the reverse order: the idle wait, the stop signals, then the console,
// which gives the terminal back.
struct Platform {
  std::unique_ptr<Console> console;
  std::unique_ptr<StopSignals> stop;  // null unless asked for
  std::unique_ptr<IdleWaiter> idle;
};

// The process's own settings, first thing in main: a console that went away fails
// a write (the line is dropped) instead of ending the program.
void PrepareProcess();

// For a run that writes files: a file grown past the user's size limit fails a
// write (the recording then stops and says why) instead of ending the program.
void LetOversizedWritesFail();

// Makes the platform's pieces; with `with_stop_signals`, a stop request from
// outside ends the run in order (see StopSignals).
Platform MakePlatform(bool with_stop_signals);

}  // namespace gris
