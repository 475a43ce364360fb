#include "app/window_key_console.h"

#include "app/timed_wait.h"

namespace gris {

bool WindowKeyConsole::ConsoleKeyWaiting() {
  if (!console_.KeyWaiting()) {
    console_key_seen_.reset();
    return false;
  }
  if (!console_key_seen_) console_key_seen_ = WindowKeys::Clock::now();
  return true;
}

bool WindowKeyConsole::KeyWaiting() {
  // Both asked, so that a console key is seen as early as it can be.
  const bool console_key = ConsoleKeyWaiting();
  return keys_.Waiting() || console_key;
}

int WindowKeyConsole::ReadKey() {
  for (;;) {
    const bool console_key = ConsoleKeyWaiting();
    const std::optional<WindowKeys::Clock::time_point> window_key = keys_.FirstKeyTime();
    if (window_key && (!console_key || *window_key <= *console_key_seen_)) {
      // Only this thread takes keys: the one seen is still there.
      if (const std::optional<int> key = keys_.Take()) return *key;
    }
    // Keys typed together in the console were all there when the first was seen:
    // the time stays until none waits.
    if (console_key) return console_.ReadKey();
    WaitForKeyFor(-1);
  }
}

void WindowKeyConsole::WaitForKeyFor(int timeout_ms) {
  WaitUntilReady([this] { return KeyWaiting(); }, [this](int wait) { wait_.WaitForKey(wait); },
                 timeout_ms);
}

}  // namespace gris
