#include "app/platform.h"

#include <windows.h>

#include "app/win32_console.h"
#include "app/win32_idle_waiter.h"
#include "app/win32_stop_signals.h"

namespace gris {

// A write to a console or pipe that went away already fails on Windows (no signal
// ends the program). What could stop an unattended run here is a system dialog:
// a drive that is not ready (a card reader, a removed stick the recording writes
// to) fails the call instead of asking the user.
void PrepareProcess() { ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX); }

// Windows ends no program for a file grown too large: the write fails, and the
// recording stops and says why. Nothing to prepare.
void LetOversizedWritesFail() {}

Platform MakePlatform(bool with_stop_signals) {
  Platform platform;
  auto console = std::make_unique<Win32Console>(::GetStdHandle(STD_INPUT_HANDLE),
                                                ::GetStdHandle(STD_OUTPUT_HANDLE));
  HANDLE wake_event = nullptr;
  if (with_stop_signals) {
    // After the console, whose control handler it comes before.
    auto stop = std::make_unique<Win32StopSignals>();
    wake_event = stop->WakeEvent();
    platform.stop = std::move(stop);
  }
  platform.idle = std::make_unique<Win32IdleWaiter>(*console, wake_event);
  platform.console = std::move(console);
  return platform;
}

}  // namespace gris
