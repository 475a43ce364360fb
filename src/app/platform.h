#pragma once

#include <memory>

#include "app/idle_waiter.h"
#include "app/key_wait.h"
#include "core/console.h"
#include "core/stop_signals.h"
#include "display/window_keys.h"

namespace gris {

// The machine's side of a run, made once by main through the platform's own file
// (posix_platform.cc; a second platform's twin is chosen beside it in
// src/app/CMakeLists.txt): the console on the standard input and output, with the
// keys typed in the window among its own; the stop signals of a run with options;
// and the idle wait on the console, the window's keys, the port and the stop
// signals. Nothing above it sees how the platform does them. The members end in the
// reverse order: the idle wait, the stop signals, the run's console, the wait for
// keys and the window's keys (after the window, which main ends first), then the
// terminal's console, which gives the terminal back.
struct Platform {
  std::unique_ptr<Console> terminal;  // the platform's console alone
  // A run with options: the terminal, whose end of input ends no run; else null.
  std::unique_ptr<Console> open_ended;
  // Where the window puts the keys typed in it (MakeScreenWindow).
  std::unique_ptr<WindowKeys> window_keys;
  std::unique_ptr<KeyWait> key_wait;
  // What the run talks to: the terminal's console and the window's keys.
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

// Makes the platform's pieces. `with_options`, for a run with options: a stop
// request from outside ends the run in order (see StopSignals), and the end of
// standard input ends no run, so that the window's keys go on (OpenEndedConsole).
Platform MakePlatform(bool with_options);

}  // namespace gris
