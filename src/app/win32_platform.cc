#include "app/platform.h"

#include <windows.h>

#include "app/platform_assembly.h"
#include "app/win32_console.h"
#include "app/win32_idle_waiter.h"
#include "app/win32_key_wait.h"

namespace gris {

// A write to a console or pipe that went away already fails on Windows (no signal
// ends the program). What could stop an unattended run here is a system dialog:
// a drive that is not ready (a card reader, a removed stick the recording writes
// to) fails the call instead of asking the user.
void PrepareProcess() { ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX); }

// Windows ends no program for a file grown too large: the write fails, and the
// recording stops and says why. Nothing to prepare.
void LetOversizedWritesFail() {}

Platform MakePlatform(bool with_options) {
  return AssemblePlatform<Win32Console, Win32IdleWaiter, Win32KeyWait>(
      std::make_unique<Win32Console>(::GetStdHandle(STD_INPUT_HANDLE),
                                     ::GetStdHandle(STD_OUTPUT_HANDLE)),
      with_options);
}

}  // namespace gris
