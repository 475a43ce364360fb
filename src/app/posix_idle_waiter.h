#pragma once

#include "app/idle_waiter.h"
#include "app/posix_console.h"

namespace gris {

// The POSIX idle wait: blocks in poll() on the console's input and the serial
// port's descriptor together, and on one more descriptor when given one (what
// wakes the loop for an orderly end on a stop signal).
class PosixIdleWaiter : public IdleWaiter {
 public:
  // `wake_descriptor`: a descriptor whose readability also ends the wait; -1 for
  // none.
  explicit PosixIdleWaiter(const PosixConsole& console, int wake_descriptor = -1)
      : console_(console), wake_(wake_descriptor) {}
  void WaitForKeyOrInput(SerialPort* port, int timeout_ms) override;

 private:
  const PosixConsole& console_;
  int wake_;
};

}  // namespace gris
