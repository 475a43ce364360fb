#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/key_wait.h"
#include "core/console.h"
#include "display/window_keys.h"

namespace gris {

// The run's console: the platform's, with the keys typed in the window among its
// own, so that whatever reads keys (the command loop, a key awaited) takes them from
// either place, each key once. Lines go to and come from the platform console
// alone. The keys come in the order they were typed, as well as can be told: a
// window key carries the time it came, a console key is taken to have come when it
// was first seen waiting, and the earlier goes first (a tie to the window). The end
// of the console's input is handed on as the console gives it; the window's keys
// go on after it only when the console below gives no end (OpenEndedConsole).
class WindowKeyConsole : public Console {
 public:
  WindowKeyConsole(Console& console, WindowKeys& keys, KeyWait& wait)
      : console_(console), keys_(keys), wait_(wait) {}

  void WriteLine(std::string_view text) override { console_.WriteLine(text); }
  bool ReadLine(std::string* line) override { return console_.ReadLine(line); }
  bool KeyWaiting() override;
  int ReadKey() override;
  void WaitForKeyFor(int timeout_ms) override;
  void Pause(int milliseconds) override { console_.Pause(milliseconds); }

 private:
  // Whether the console has a key waiting, noting when it was first seen.
  bool ConsoleKeyWaiting();

  Console& console_;
  WindowKeys& keys_;
  KeyWait& wait_;
  // When the console's waiting key was first seen; none while none waits.
  std::optional<WindowKeys::Clock::time_point> console_key_seen_;
};

}  // namespace gris
