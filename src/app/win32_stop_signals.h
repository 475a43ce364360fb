#pragma once

#include <windows.h>

#include "app/stop_signals.h"

namespace gris {

// The stop requests on Windows: the console's control events, Ctrl-C, Ctrl-Break,
// the console window closed, the user logging off and the machine shutting down.
// The handler notes the request and sets an event that the idle wait waits on, so
// the loop wakes at once. Windows ends the process when the handler of a close,
// log-off or shut-down returns: that handler waits, a few seconds at most, until
// this object is destroyed, which the orderly end does once the recording is
// closed. A second request goes to the handlers installed before (the console's
// mode given back, then the system's own, which ends the process). Only one may
// exist at a time; made after the console, whose control handler it comes before.
class Win32StopSignals : public StopSignals {
 public:
  Win32StopSignals();
  ~Win32StopSignals() override;
  Win32StopSignals(const Win32StopSignals&) = delete;
  Win32StopSignals& operator=(const Win32StopSignals&) = delete;

  bool Requested() const override;
  // Signalled once a stop was requested: for the idle wait to wait on.
  HANDLE WakeEvent() const;
};

}  // namespace gris
