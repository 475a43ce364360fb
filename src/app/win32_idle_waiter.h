#pragma once

#include <windows.h>

#include "app/idle_waiter.h"
#include "app/win32_console.h"
#include "app/win32_key_wait.h"
#include "core/win32_stop_signals.h"

namespace gris {

// The Windows idle wait. A serial port gives nothing to wait on that works
// everywhere (WaitCommEvent wants the port opened for overlapped use, and under
// Wine it returns at once with an empty mask, every time), so the port is asked
// for its pending count every kPortPollMs while the wait blocks on the console's
// input, on the window's keys when given their wait, and, when given the stop
// signals, their wake event: a key or a stop ends the wait at once, a byte within
// one period (kPortPollMs, rounded up to the system timer's tick).
class Win32IdleWaiter : public IdleWaiter {
 public:
  // Short enough that a frame is begun within 20 ms of its first byte, long enough
  // that idle costs under 1 % of a core even under Wine, where each wait is a
  // request to its server (measured there: about 0.9 % at 10 ms, process and
  // server together, with a fake port). Windows' own timer ticks every 15.6 ms.
  static constexpr int kPortPollMs = 15;

  explicit Win32IdleWaiter(Win32Console& console, const ProcessStopSignals* stop = nullptr,
                           const Win32KeyWait* window_keys = nullptr)
      : console_(console),
        wake_(stop != nullptr ? WakeEvent(*stop) : nullptr),
        window_keys_(window_keys != nullptr ? window_keys->WindowEvent() : nullptr) {}
  void WaitForKeyOrInput(SerialPort* port, int timeout_ms) override;

 private:
  // True when a key, a received byte or a stop request waits.
  bool SomethingWaiting(SerialPort* port);

  Win32Console& console_;
  HANDLE wake_;
  HANDLE window_keys_;  // set while a window key waits
};

}  // namespace gris
