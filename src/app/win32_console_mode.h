#pragma once

#include <windows.h>

namespace gris {

// Owns the Windows console's input mode for the run: remembers it when
// constructed, lets the console switch between line mode (an answer typed as a
// line, echoed) and key mode (keys one at a time, not echoed), and gives the
// remembered mode back on every way out: destruction, exit, an uncaught failure,
// memory run out, and Ctrl-C, Ctrl-Break or the console closed (a console control
// handler). The mode belongs to the console, which the shell that started the
// program shares: it must never be left without echo. Only one may exist at a
// time; it does nothing when the handle is not a console's input.
class ConsoleMode {
 public:
  explicit ConsoleMode(HANDLE input);
  ~ConsoleMode();
  ConsoleMode(const ConsoleMode&) = delete;
  ConsoleMode& operator=(const ConsoleMode&) = delete;

  // True when the handle is a console's input (GetConsoleMode accepts it).
  bool IsConsole() const { return is_console_; }
  void EnterKeyMode();
  void EnterLineMode();

 private:
  HANDLE input_;
  bool is_console_ = false;
};

}  // namespace gris
