#pragma once

#include <windows.h>

#include "app/idle_waiter.h"
#include "app/win32_console.h"

namespace gris {

// The Windows idle wait. A serial port gives nothing to wait on that works
// everywhere (WaitCommEvent wants the port opened for overlapped use, and under
// Wine it returns at once with an empty mask, every time), so the port is asked
// for its pending count every kPortPollMs while the wait blocks on the console's
// input and, when given, the stop event: a key or a stop ends the wait at once, a
// byte within kPortPollMs (plus the system timer's granularity, about 16 ms).
// Input that cannot be waited on (a pipe) is asked at the same interval.
class Win32IdleWaiter : public IdleWaiter {
 public:
  // Short enough that a frame is begun well within 20 ms of its first byte, and
  // idle costs far under 1 % of a core: one pending count a period.
  static constexpr int kPortPollMs = 10;

  // `wake_event`: an event whose signal also ends the wait; null for none.
  explicit Win32IdleWaiter(Win32Console& console, HANDLE wake_event = nullptr)
      : console_(console), wake_(wake_event) {}
  void WaitForKeyOrInput(SerialPort* port, int timeout_ms) override;

 private:
  // True when a key, a received byte or a stop request waits.
  bool SomethingWaiting(SerialPort* port);

  Win32Console& console_;
  HANDLE wake_;
};

}  // namespace gris
