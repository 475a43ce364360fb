#pragma once

namespace gris {

// Owns the terminal's settings for the run: remembers them when constructed, lets
// the console switch between line mode (canonical, echo: answers typed as usual)
// and key mode (one key at a time, no echo), and gives the remembered settings back
// on every way out: destruction, exit, an uncaught failure, SIGINT, SIGTERM, SIGHUP,
// SIGQUIT and the crash signals. Stop (Ctrl-Z) gives them back too and continuing
// re-applies key mode. Only one may exist at a time; it does nothing when the
// descriptor is not a terminal.
class TerminalMode {
 public:
  explicit TerminalMode(int descriptor);
  ~TerminalMode();
  TerminalMode(const TerminalMode&) = delete;
  TerminalMode& operator=(const TerminalMode&) = delete;

  void EnterKeyMode();
  void EnterLineMode();

 private:
  int descriptor_;
  bool is_terminal_ = false;
};

}  // namespace gris
