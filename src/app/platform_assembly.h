#pragma once

#include <memory>

#include "app/open_ended_console.h"
#include "app/platform.h"
#include "app/window_key_console.h"
#include "core/stop_signals.h"

namespace gris {

// The platform's pieces put together as every platform does it, its own console,
// idle wait and wait for keys named by its file (posix_platform.cc): the console
// first, then the window's keys and their wait, and the run's console over both;
// then the stop signals, whose handlers come before the console's own (which give
// the terminal back), so that a first request ends the run in order and a second
// goes on to them; then the idle wait on all of them.
template <typename PlatformConsole, typename PlatformIdleWaiter, typename PlatformKeyWait>
Platform AssemblePlatform(std::unique_ptr<PlatformConsole> terminal, bool with_options) {
  Platform platform;
  Console* keys_from = terminal.get();
  if (with_options) {
    platform.open_ended = std::make_unique<OpenEndedConsole>(*terminal);
    keys_from = platform.open_ended.get();
  }
  platform.window_keys = std::make_unique<WindowKeys>();
  auto key_wait = std::make_unique<PlatformKeyWait>(*terminal, *platform.window_keys);
  platform.console =
      std::make_unique<WindowKeyConsole>(*keys_from, *platform.window_keys, *key_wait);
  std::unique_ptr<ProcessStopSignals> stop;
  if (with_options) stop = std::make_unique<ProcessStopSignals>();
  platform.idle = std::make_unique<PlatformIdleWaiter>(*terminal, stop.get(), key_wait.get());
  platform.key_wait = std::move(key_wait);
  platform.terminal = std::move(terminal);
  platform.stop = std::move(stop);
  return platform;
}

}  // namespace gris
