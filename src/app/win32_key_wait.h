#pragma once

#include <windows.h>

#include "app/key_wait.h"
#include "app/win32_console.h"
#include "core/win32_unique_handle.h"
#include "display/window_keys.h"

namespace gris {

// The Windows wait for a key: WaitForMultipleObjects on the console's input and on
// a manual-reset event that is set exactly while a key typed in the window waits
// (set and reset by the window's keys as they come and go). Lives while the
// window's keys are added to.
class Win32KeyWait : public KeyWait {
 public:
  Win32KeyWait(Win32Console& console, WindowKeys& keys);
  ~Win32KeyWait() override;
  Win32KeyWait(const Win32KeyWait&) = delete;
  Win32KeyWait& operator=(const Win32KeyWait&) = delete;

  void WaitForKey(int timeout_ms) override;
  // For the idle wait (Win32IdleWaiter): set while a window key waits; null when
  // none could be made (the window's keys are then looked for at each wait's end).
  HANDLE WindowEvent() const { return ready_.Get(); }

 private:
  Win32Console& console_;
  WindowKeys& keys_;
  UniqueHandle ready_;
};

}  // namespace gris
