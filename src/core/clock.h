#pragma once

#include <chrono>
#include <cstdint>

namespace gris {

// Monotonic milliseconds, for what the command loop does on a schedule (trying a
// lost port again, the link readout, a run's time limit). Abstract so tests can
// move time by hand; the real one is SteadyClock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t NowMs() = 0;
};

class SteadyClock : public Clock {
 public:
  int64_t NowMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

}  // namespace gris
