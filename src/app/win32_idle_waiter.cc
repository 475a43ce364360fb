#include "app/win32_idle_waiter.h"

#include <algorithm>
#include <chrono>

namespace gris {

bool Win32IdleWaiter::SomethingWaiting(SerialPort* port) {
  if (wake_ != nullptr && ::WaitForSingleObject(wake_, 0) == WAIT_OBJECT_0) return true;
  if (window_keys_ != nullptr && ::WaitForSingleObject(window_keys_, 0) == WAIT_OBJECT_0) {
    return true;
  }
  // An input whose end was read has nothing more to give: counted as waiting, it
  // would wake the wait over and over (a run with options goes on after it).
  if (!console_.InputEnded() && console_.KeyWaiting()) return true;
  return port != nullptr && port->PendingInput() > 0;
}

// The wait is bounded by kLongestWaitMs, as on every platform, so that nothing the
// wait cannot see keeps the loop asleep for long.
void Win32IdleWaiter::WaitForKeyOrInput(SerialPort* port, int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const int timeout = std::clamp(timeout_ms, 0, kLongestWaitMs);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout);
  while (!SomethingWaiting(port)) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    DWORD wait = static_cast<DWORD>(left.count());
    if (port != nullptr) wait = std::min<DWORD>(wait, kPortPollMs);
    HANDLE handles[3];
    DWORD count = 0;
    if (const HANDLE input = console_.WaitableInput()) handles[count++] = input;
    if (wake_ != nullptr) handles[count++] = wake_;
    if (window_keys_ != nullptr) handles[count++] = window_keys_;
    if (count == 0) {
      ::Sleep(wait);
    } else {
      ::WaitForMultipleObjects(count, handles, FALSE, wait);
    }
  }
}

}  // namespace gris
