/*
 * Switches the terminal between its settings as found and a key mode without line editing or echo,
 * and gives it back when a signal ends or stops the program. Capture comes first: it fills
 * g_terminal, which the other methods and the signal handlers share.
 */
#include "app/console_mode.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>

namespace gris {
namespace {

// The terminal's settings as found, and what the signal handlers need, readable
// without locks from any signal. Line mode is the terminal as found.
struct SavedTerminal {
  // Stays -1 until Capture succeeds; RestoreOriginal and OnContinue then leave the terminal alone.
  std::atomic<int> descriptor{-1};
  termios original{};
  termios key_mode{};
  std::atomic<bool> in_key_mode{false};
};
SavedTerminal g_terminal;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS,
                                  SIGFPE, SIGILL, SIGABRT};

void RestoreOriginal() {
  const int descriptor = g_terminal.descriptor.load();
  if (descriptor >= 0) tcsetattr(descriptor, TCSANOW, &g_terminal.original);
}

// Gives the terminal back, then lets the signal do what it would have done.
void OnEndingSignal(int signal_number) {
  RestoreOriginal();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// SIGTSTP is blocked while its handler runs, so the raised one stops the process when this
// returns. OnContinue later installs this handler again.
void OnStop(int) {
  RestoreOriginal();
  ::signal(SIGTSTP, SIG_DFL);
  ::raise(SIGTSTP);
}

void OnContinue(int) {
  ::signal(SIGTSTP, OnStop);
  const int descriptor = g_terminal.descriptor.load();
  if (descriptor >= 0 && g_terminal.in_key_mode.load())
    tcsetattr(descriptor, TCSANOW, &g_terminal.key_mode);
}

void Install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // An interrupted read or write carries on after the handler; poll still fails with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

bool ConsoleMode::Capture(ConsoleInput input, bool* line_mode_as_found) {
  const int descriptor = static_cast<int>(input);
  if (isatty(descriptor) != 1 || tcgetattr(descriptor, &g_terminal.original) != 0) return false;
  *line_mode_as_found = true;
  g_terminal.key_mode = g_terminal.original;
  g_terminal.key_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  // A read returns as soon as one byte is there, with no timer.
  g_terminal.key_mode.c_cc[VMIN] = 1;
  g_terminal.key_mode.c_cc[VTIME] = 0;
  // Stored once both settings are filled in and before the handlers that use them are installed.
  g_terminal.descriptor.store(descriptor);
  for (int signal_number : kEndingSignals) Install(signal_number, OnEndingSignal);
  Install(SIGTSTP, OnStop);
  Install(SIGCONT, OnContinue);
  return true;
}

void ConsoleMode::Apply(Mode mode) {
  // Set before the switch, so a stop and continue in between brings back the mode being entered.
  g_terminal.in_key_mode.store(mode == Mode::kKey);
  tcsetattr(g_terminal.descriptor.load(), TCSANOW,
            mode == Mode::kKey ? &g_terminal.key_mode : &g_terminal.original);
}

void ConsoleMode::Restore() { RestoreOriginal(); }

// Unlike Restore, also clears in_key_mode, so a later SIGCONT does not bring key mode back.
void ConsoleMode::Release() {
  tcsetattr(g_terminal.descriptor.load(), TCSANOW, &g_terminal.original);
  g_terminal.in_key_mode.store(false);
}

}  // namespace gris
