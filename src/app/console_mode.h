#pragma once

#include <cstdint>

namespace gris {

// The console's input as the platform names it: a descriptor on POSIX, a HANDLE on
// Windows, carried as a number so that this header stays neutral.
using ConsoleInput = std::intptr_t;

// Owns the input mode of the terminal or console for the run: remembers it when
// constructed, lets the console switch between line mode (an answer typed as a
// line, echoed) and key mode (keys one at a time, not echoed), and gives the
// remembered mode back on every way out: destruction, exit, an uncaught failure,
// memory run out, and what the platform ends a program with. On POSIX that is
// SIGINT, SIGTERM, SIGHUP, SIGQUIT and the crash signals; stop (Ctrl-Z) gives the
// mode back too and continuing re-applies key mode. On Windows it is Ctrl-C,
// Ctrl-Break and the console closed (a console control handler). The mode belongs
// to the terminal, which the shell that started the program shares: it must never
// be left without echo. Only one may exist at a time; it does nothing when the input
// is not a terminal or a console.
class ConsoleMode {
 public:
  explicit ConsoleMode(ConsoleInput input);
  ~ConsoleMode();
  ConsoleMode(const ConsoleMode&) = delete;
  ConsoleMode& operator=(const ConsoleMode&) = delete;

  // True when the input is a terminal or a console, whose mode this owns.
  bool IsConsole() const { return is_console_; }
  void EnterKeyMode();
  void EnterLineMode();

 private:
  enum class Mode { kAsFound, kLine, kKey };

  // The platform's side, in a file named for it (posix_console_mode.cc,
  // win32_console_mode.cc). The modes live there, where the handlers of the
  // platform's endings reach them.
  //
  // Remembers the mode of `input`, prepares line and key mode, and catches what the
  // platform ends a program with, to give the mode back first. False when `input`
  // is not a terminal or console. *line_mode_as_found when its mode is line mode
  // already.
  static bool Capture(ConsoleInput input, bool* line_mode_as_found);
  static void Apply(Mode mode);
  // Gives back the mode as found, if one was captured; safe in a signal handler.
  static void Restore();
  // Gives back the mode as found for good, and lets go of the platform's endings.
  static void Release();

  bool is_console_ = false;
  Mode mode_ = Mode::kAsFound;
};

}  // namespace gris
