#include "app/platform.h"

#include <signal.h>
#include <unistd.h>

#include "app/platform_assembly.h"
#include "app/posix_console.h"
#include "app/posix_idle_waiter.h"

namespace gris {

void PrepareProcess() { ::signal(SIGPIPE, SIG_IGN); }

void LetOversizedWritesFail() { ::signal(SIGXFSZ, SIG_IGN); }

Platform MakePlatform(bool with_stop_signals) {
  return AssemblePlatform<PosixConsole, PosixIdleWaiter>(
      std::make_unique<PosixConsole>(STDIN_FILENO, STDOUT_FILENO), with_stop_signals);
}

}  // namespace gris
