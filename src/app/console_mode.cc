/*
 * Switches the console between line and key input, and hooks exit, exhausted memory and
 * std::terminate so that each puts the found mode back.
 */
#include "app/console_mode.h"

#include <cstdlib>
#include <exception>

#include "core/out_of_memory.h"

namespace gris {
namespace {

std::terminate_handler g_previous_terminate = nullptr;

}  // namespace

ConsoleMode::ConsoleMode(ConsoleInput input) {
  bool line_mode_as_found = false;
  is_console_ = Capture(input, &line_mode_as_found);
  if (!is_console_) return;
  // A first EnterLineMode then returns without calling Apply.
  if (line_mode_as_found) mode_ = Mode::kLine;
  std::atexit(Restore);
  SetOutOfMemoryCleanup(Restore);
  // std::terminate runs no atexit handlers, so the mode is restored here too.
  g_previous_terminate = std::set_terminate([] {
    Restore();
    if (g_previous_terminate != nullptr) g_previous_terminate();
    // A terminate handler must not return, even when the previous one does or there was none.
    std::abort();
  });
}

ConsoleMode::~ConsoleMode() {
  if (is_console_) Release();
}

void ConsoleMode::EnterKeyMode() {
  if (!is_console_ || mode_ == Mode::kKey) return;
  mode_ = Mode::kKey;
  Apply(mode_);
}

void ConsoleMode::EnterLineMode() {
  if (!is_console_ || mode_ == Mode::kLine) return;
  mode_ = Mode::kLine;
  Apply(mode_);
}

}  // namespace gris
