#pragma once

#include "app/idle_waiter.h"
#include "app/terminal_console.h"

namespace gris {

// Blocks in poll() on the terminal and the serial port together, and on one more
// descriptor when given one (what wakes the loop for an orderly end on a signal).
class PollIdleWaiter : public IdleWaiter {
 public:
  explicit PollIdleWaiter(const TerminalConsole& console) : console_(console) {}
  void WaitForKeyOrInput(const SerialPort* port, int timeout_ms) override;
  // A descriptor whose readability also ends the wait; -1 for none.
  void SetWakeDescriptor(int descriptor) { wake_ = descriptor; }

 private:
  const TerminalConsole& console_;
  int wake_ = -1;
};

}  // namespace gris
