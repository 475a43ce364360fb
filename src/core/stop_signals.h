#pragma once

namespace gris {

// A stop requested from outside the program: on POSIX SIGINT, SIGTERM or SIGHUP;
// on Windows the console's control events (Ctrl-C, Ctrl-Break, the console window
// closed, the user logging off, the machine shutting down). The program then ends
// what it does in order instead of dying where it stands. Abstract so a test can
// request a stop; ProcessStopSignals is the real one.
class StopSignals {
 public:
  virtual ~StopSignals() = default;
  // True once a stop was requested.
  virtual bool Requested() const = 0;
};

// The stop requests that come to this process while it exists. The first is noted
// and makes the platform's wake-up ready at once (posix_stop_signals.h,
// win32_stop_signals.h), for every wait to include. A second, while the first is
// being honoured, gets the handling that was there before: on POSIX the action
// installed before (the terminal given back, then the signal's own default action),
// on Windows the control handlers installed before (the console's mode given back,
// then the system's, which ends the process); so a program that does not end can
// still be stopped. Windows ends the process when the handler of a close, log-off or
// shut-down returns: that handler waits, a few seconds at most, until this object is
// destroyed, which the orderly end does last. Only one may exist at a time; made
// after whatever it hands a second request over to. Each platform has its own file
// (posix_stop_signals.cc, win32_stop_signals.cc).
class ProcessStopSignals : public StopSignals {
 public:
  ProcessStopSignals();
  ~ProcessStopSignals() override;
  ProcessStopSignals(const ProcessStopSignals&) = delete;
  ProcessStopSignals& operator=(const ProcessStopSignals&) = delete;

  bool Requested() const override;
  // False when the requests cannot be caught or the wake-up cannot be made, which
  // leaves a wait asleep through a request.
  bool Installed() const;
};

}  // namespace gris
