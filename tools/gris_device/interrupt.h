#pragma once

namespace gris::device {

// Turns the platform's stop requests into a request to end the run: a flag, and a
// wake-up that ends every wait at once. On POSIX SIGINT, SIGTERM and SIGHUP, and a
// pipe that every poll includes (posix_wait.h); SIGPIPE is ignored, a closed peer
// being an error return, not a death. On Windows the console's control events
// (Ctrl-C, Ctrl-Break, the console closed), and an event that every pause waits
// on (win32_wait.h); reads wait in short slices, looking for a stop between them.
class Interrupt {
 public:
  // Installs the handlers; false when the wake-up cannot be made.
  static bool Install();
  // True once a stop request arrived.
  static bool Requested();
  // The signal that arrived (SIGINT for Ctrl-C on Windows, SIGTERM for the console
  // closed), 0 if none.
  static int Signal();
};

}  // namespace gris::device
