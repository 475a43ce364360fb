/*
 * Blocks until console input or a window-key event is signalled or time runs out, with short timed
 * waits when the event could not be created.
 */
#include "app/win32_key_wait.h"

namespace gris {
namespace {

// Without an event, the window's keys are looked for this often.
constexpr DWORD kWithoutWakeMs = 20;

}  // namespace

Win32KeyWait::Win32KeyWait(Win32Console& console, WindowKeys& keys)
    : console_(console), keys_(keys), ready_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (!ready_.Valid()) return;
  keys_.SetReadyFlag([event = ready_.Get()](bool waiting) {
    if (waiting) {
      ::SetEvent(event);
    } else {
      ::ResetEvent(event);
    }
  });
}

Win32KeyWait::~Win32KeyWait() {
  // The callback holds the raw event handle, so it is removed before ready_ closes that handle.
  if (ready_.Valid()) keys_.SetReadyFlag({});
}

void Win32KeyWait::WaitForKey(int timeout_ms) {
  DWORD wait = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
  HANDLE handles[2];
  DWORD count = 0;
  if (const HANDLE input = console_.WaitableInput()) handles[count++] = input;
  if (ready_.Valid()) {
    handles[count++] = ready_.Get();
  } else if (wait > kWithoutWakeMs) {
    // INFINITE is the largest DWORD, so an endless wait is cut to 20 ms here too.
    wait = kWithoutWakeMs;
  }
  if (count == 0) {
    ::Sleep(wait);
  } else {
    ::WaitForMultipleObjects(count, handles, FALSE, wait);
  }
}

}  // namespace gris
