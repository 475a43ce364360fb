#pragma once

#include "link/serial_port.h"

namespace gris {

// How the command loop waits when neither a key nor a received byte is there: it
// blocks until either may have arrived, so an idle program uses no processor time.
// Abstract so the loop can be tested without a terminal; each platform has its
// own in a file named for it (PosixIdleWaiter, src/app/posix_idle_waiter.h).
class IdleWaiter {
 public:
  // The longest one wait lasts, whatever the caller allows.
  static constexpr int kLongestWaitMs = 500;

  virtual ~IdleWaiter() = default;
  // Returns when a key or a byte of `port` (null: the port is lost, keys only) may
  // be waiting, or after at most timeout_ms (0 to kLongestWaitMs) anyway; it may
  // return early, never late. The port is not const: a platform without a way to
  // block on it asks it for its pending count instead.
  virtual void WaitForKeyOrInput(SerialPort* port, int timeout_ms) = 0;
};

}  // namespace gris
