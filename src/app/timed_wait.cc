/*
 * Alternates a readiness check with a bounded wait, measuring each pass against one deadline fixed
 * at entry.
 */
#include "app/timed_wait.h"

#include <chrono>

namespace gris {

void WaitUntilReady(const std::function<bool()>& ready, const std::function<void(int)>& wait,
                    int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // Readiness comes first, so a zero timeout still notices it; 0.4 ms left rounds up to a 1 ms
  // wait.
  while (!ready()) {
    int left_ms = -1;
    if (timeout_ms >= 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return;
      left_ms = static_cast<int>(left.count());
    }
    wait(left_ms);
  }
}

}  // namespace gris
