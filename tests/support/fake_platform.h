#pragma once

#include <functional>
#include <vector>

#include "app/idle_waiter.h"
#include "core/stop_signals.h"

namespace gris {

// An idle wait that does not sleep: it keeps every wait's timeout and does what the
// test says happens meanwhile (a key typed, time moved on).
class FakeIdleWaiter : public IdleWaiter {
 public:
  std::vector<int> timeouts;
  std::function<void(int timeout_ms)> on_wait;
  void WaitForKeyOrInput(SerialPort* /*port*/, int timeout_ms) override {
    timeouts.push_back(timeout_ms);
    if (on_wait) on_wait(timeout_ms);
  }
};

// Stop signals that the test requests by hand.
class FakeStopSignals : public StopSignals {
 public:
  bool requested = false;
  bool Requested() const override { return requested; }
};

}  // namespace gris
