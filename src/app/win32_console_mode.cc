#include "app/console_mode.h"

#include <windows.h>

#include <atomic>

namespace gris {
namespace {

// The console's mode as found, and what the control handler needs, readable
// without locks from the handler's own thread.
struct SavedConsole {
  std::atomic<HANDLE> input{nullptr};
  DWORD original = 0;
  DWORD line_mode = 0;
  DWORD key_mode = 0;
};
SavedConsole g_console;

void RestoreOriginal() {
  const HANDLE input = g_console.input.load();
  if (input != nullptr) ::SetConsoleMode(input, g_console.original);
}

// Runs on a thread of its own for Ctrl-C, Ctrl-Break and the console closed: gives
// the mode back and lets the next handler act (the system's ends the process).
BOOL WINAPI OnControlEvent(DWORD) {
  RestoreOriginal();
  return FALSE;
}

}  // namespace

bool ConsoleMode::Capture(ConsoleInput input, bool* line_mode_as_found) {
  const HANDLE handle = reinterpret_cast<HANDLE>(input);
  DWORD original = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      ::GetConsoleMode(handle, &original) == 0) {
    return false;
  }
  g_console.original = original;
  // Ctrl-C stays a control event in both modes (processed input), never a key.
  g_console.line_mode = original | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
  // Keys are read as input records: no line editing, no echo, no mouse or window
  // records to pass over, and no terminal sequences in place of the special keys.
  g_console.key_mode = (original & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                       ENABLE_MOUSE_INPUT | ENABLE_WINDOW_INPUT |
                                                       ENABLE_VIRTUAL_TERMINAL_INPUT)) |
                       ENABLE_PROCESSED_INPUT;
  *line_mode_as_found = g_console.line_mode == original;
  g_console.input.store(handle);
  ::SetConsoleCtrlHandler(OnControlEvent, TRUE);
  return true;
}

void ConsoleMode::Apply(Mode mode) {
  ::SetConsoleMode(g_console.input.load(),
                   mode == Mode::kKey ? g_console.key_mode : g_console.line_mode);
}

void ConsoleMode::Restore() { RestoreOriginal(); }

void ConsoleMode::Release() {
  RestoreOriginal();
  ::SetConsoleCtrlHandler(OnControlEvent, FALSE);
  g_console.input.store(nullptr);
}

}  // namespace gris
