#pragma once

namespace gris {

// For a run started with options, often unattended: a request from outside (on
// POSIX SIGINT, SIGTERM or SIGHUP) ends the run in order, as the key Q does (the
// recording closed, the terminal given back), instead of killing the program where
// it stands; the idle wait wakes for it at once, and a reception under way is
// finished first. A second request while the first is being honoured gets the
// handling that was there before, so a run that does not end can still be stopped.
// Abstract so a test can request a stop; each platform has its own in a file named
// for it (PosixStopSignals, src/app/posix_stop_signals.h).
class StopSignals {
 public:
  virtual ~StopSignals() = default;
  // True once a stop was requested.
  virtual bool Requested() const = 0;
};

}  // namespace gris
