#pragma once

#include "app/idle_waiter.h"
#include "app/posix_console.h"
#include "core/posix_stop_signals.h"

namespace gris {

// The POSIX idle wait: blocks in poll() on the console's input and the serial
// port's descriptor together, and on the stop signals' wake-up when given them, so
// that the loop wakes at once for an orderly end.
class PosixIdleWaiter : public IdleWaiter {
 public:
  explicit PosixIdleWaiter(const PosixConsole& console, const ProcessStopSignals* stop = nullptr)
      : console_(console), wake_(stop != nullptr ? WakeDescriptor(*stop) : -1) {}
  void WaitForKeyOrInput(SerialPort* port, int timeout_ms) override;

 private:
  const PosixConsole& console_;
  int wake_;
};

}  // namespace gris
