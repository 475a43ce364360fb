#pragma once

#include <memory>

#include "app/platform.h"
#include "core/stop_signals.h"

namespace gris {

// The platform's pieces put together as every platform does it, its own console
// and idle wait named by its file (posix_platform.cc): the console first, then the
// stop signals, whose handlers come before the console's own (which give the
// terminal back), so that a first request ends the run in order and a second goes
// on to them; then the idle wait on both.
template <typename PlatformConsole, typename PlatformIdleWaiter>
Platform AssemblePlatform(std::unique_ptr<PlatformConsole> console, bool with_stop_signals) {
  Platform platform;
  std::unique_ptr<ProcessStopSignals> stop;
  if (with_stop_signals) stop = std::make_unique<ProcessStopSignals>();
  platform.idle = std::make_unique<PlatformIdleWaiter>(*console, stop.get());
  platform.console = std::move(console);
  platform.stop = std::move(stop);
  return platform;
}

}  // namespace gris
