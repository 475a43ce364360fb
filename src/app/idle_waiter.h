#pragma once

#include "link/serial_port.h"

namespace gris {

// How the command loop waits when neither a key nor a received byte is there: it
// blocks until either may have arrived, so an idle program uses no processor time.
// Abstract so the loop can be tested without a terminal; the real one is
// PollIdleWaiter.
class IdleWaiter {
 public:
  virtual ~IdleWaiter() = default;
  // Returns when a key or a byte of `port` may be waiting, or after a while anyway;
  // it may return early, never late.
  virtual void WaitForKeyOrInput(const SerialPort& port) = 0;
};

}  // namespace gris
