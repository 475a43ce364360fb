#pragma once

#include "app/idle_waiter.h"
#include "app/posix_console.h"
#include "app/posix_key_wait.h"
#include "core/posix_stop_signals.h"

namespace gris {

// The POSIX idle wait: blocks in poll() on the console's input and the serial
// port's descriptor together, on the stop signals' wake-up when given them, so that
// the loop wakes at once for an orderly end, and on the window's keys when given
// their wait.
class PosixIdleWaiter : public IdleWaiter {
 public:
  explicit PosixIdleWaiter(const PosixConsole& console, const ProcessStopSignals* stop = nullptr,
                           const PosixKeyWait* window_keys = nullptr)
      : console_(console),
        wake_(stop != nullptr ? WakeDescriptor(*stop) : -1),
        window_keys_(window_keys != nullptr ? window_keys->WindowDescriptor() : -1) {}
  void WaitForKeyOrInput(SerialPort* port, int timeout_ms) override;

 private:
  const PosixConsole& console_;
  int wake_;
  int window_keys_;
};

}  // namespace gris
