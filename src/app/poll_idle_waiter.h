#pragma once

#include "app/idle_waiter.h"
#include "app/terminal_console.h"

namespace gris {

// Blocks in poll() on the terminal and the serial port together.
class PollIdleWaiter : public IdleWaiter {
 public:
  explicit PollIdleWaiter(const TerminalConsole& console) : console_(console) {}
  void WaitForKeyOrInput(const SerialPort& port) override;

 private:
  const TerminalConsole& console_;
};

}  // namespace gris
