#pragma once

namespace gris::device {

// Turns SIGINT, SIGTERM and SIGHUP into a request to end the run: a flag, and a
// pipe that becomes readable, so that every wait (all of them are poll calls that
// include WakeFd) ends at once. SIGPIPE is ignored: a closed peer is an error
// return, not a death.
class Interrupt {
 public:
  // Installs the handlers; false when the pipe cannot be made.
  static bool Install();
  // True once one of the signals arrived.
  static bool Requested();
  // Readable once one of the signals arrived.
  static int WakeFd();
  // The signal that arrived, 0 if none.
  static int Signal();
};

}  // namespace gris::device
