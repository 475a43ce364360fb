/*
 * Builds the POSIX pieces of a run and sets how the process takes two signals.
 */
#include "app/platform.h"

#include <signal.h>
#include <unistd.h>

#include "app/platform_assembly.h"
#include "app/posix_console.h"
#include "app/posix_idle_waiter.h"
#include "app/posix_key_wait.h"

namespace gris {

// A write to a closed pipe then fails with EPIPE.
void PrepareProcess() { ::signal(SIGPIPE, SIG_IGN); }

// Such a write then fails with EFBIG.
void LetOversizedWritesFail() { ::signal(SIGXFSZ, SIG_IGN); }

Platform MakePlatform(bool with_options) {
  return AssemblePlatform<PosixConsole, PosixIdleWaiter, PosixKeyWait>(
      std::make_unique<PosixConsole>(STDIN_FILENO, STDOUT_FILENO), with_options);
}

}  // namespace gris
