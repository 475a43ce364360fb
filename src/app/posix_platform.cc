#include "app/platform.h"

#include <signal.h>
#include <unistd.h>

#include "app/posix_console.h"
#include "app/posix_idle_waiter.h"
#include "app/posix_stop_signals.h"

namespace gris {

void PrepareProcess() { ::signal(SIGPIPE, SIG_IGN); }

void LetOversizedWritesFail() { ::signal(SIGXFSZ, SIG_IGN); }

Platform MakePlatform(bool with_stop_signals) {
  Platform platform;
  auto console = std::make_unique<PosixConsole>(STDIN_FILENO, STDOUT_FILENO);
  int wake_descriptor = -1;
  if (with_stop_signals) {
    // After the console, whose terminal guard the stop signals hand over to.
    auto stop = std::make_unique<PosixStopSignals>();
    wake_descriptor = stop->WakeDescriptor();
    platform.stop = std::move(stop);
  }
  platform.idle = std::make_unique<PosixIdleWaiter>(*console, wake_descriptor);
  platform.console = std::move(console);
  return platform;
}

}  // namespace gris
