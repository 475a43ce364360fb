#include "app/win32_console_mode.h"

#include <atomic>
#include <cstdlib>
#include <exception>

#include "core/out_of_memory.h"

namespace gris {
namespace {

// The console's mode as found, and what the control handler needs, readable
// without locks from the handler's own thread.
struct SavedConsole {
  std::atomic<HANDLE> input{nullptr};
  DWORD original = 0;
  DWORD line_mode = 0;
  DWORD key_mode = 0;
  std::atomic<bool> in_key_mode{false};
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

std::terminate_handler g_previous_terminate = nullptr;

}  // namespace

ConsoleMode::ConsoleMode(HANDLE input) : input_(input) {
  DWORD original = 0;
  is_console_ = input != nullptr && input != INVALID_HANDLE_VALUE &&
                ::GetConsoleMode(input, &original) != 0;
  if (!is_console_) return;
  g_console.original = original;
  // Ctrl-C stays a control event in both modes (processed input), never a key.
  g_console.line_mode = original | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
  // Keys are read as input records: no line editing, no echo, no mouse or window
  // records to pass over, and no terminal sequences in place of the special keys.
  g_console.key_mode = (original & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                       ENABLE_MOUSE_INPUT | ENABLE_WINDOW_INPUT |
                                                       ENABLE_VIRTUAL_TERMINAL_INPUT)) |
                       ENABLE_PROCESSED_INPUT;
  g_console.input.store(input);
  ::SetConsoleCtrlHandler(OnControlEvent, TRUE);
  std::atexit(RestoreOriginal);
  SetOutOfMemoryCleanup(RestoreOriginal);
  g_previous_terminate = std::set_terminate([] {
    RestoreOriginal();
    if (g_previous_terminate != nullptr) g_previous_terminate();
    std::abort();
  });
}

ConsoleMode::~ConsoleMode() {
  if (!is_console_) return;
  ::SetConsoleMode(input_, g_console.original);
  ::SetConsoleCtrlHandler(OnControlEvent, FALSE);
  g_console.in_key_mode.store(false);
  g_console.input.store(nullptr);
}

void ConsoleMode::EnterKeyMode() {
  if (!is_console_ || g_console.in_key_mode.load()) return;
  g_console.in_key_mode.store(true);
  ::SetConsoleMode(input_, g_console.key_mode);
}

void ConsoleMode::EnterLineMode() {
  if (!is_console_) return;
  g_console.in_key_mode.store(false);
  ::SetConsoleMode(input_, g_console.line_mode);
}

}  // namespace gris
