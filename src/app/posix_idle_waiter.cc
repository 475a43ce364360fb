#include "app/posix_idle_waiter.h"

#include <poll.h>

#include <algorithm>

namespace gris {

// The wait is bounded by kLongestWaitMs, so that nothing the poll cannot see (a
// descriptor that went away) keeps the loop asleep for long. Waking twice a second
// costs nothing measurable.
void PosixIdleWaiter::WaitForKeyOrInput(SerialPort* port, int timeout_ms) {
  const int timeout = std::clamp(timeout_ms, 0, kLongestWaitMs);
  // A negative descriptor (ended input, port gone or lost, no wake descriptor) is
  // skipped by poll().
  pollfd entries[4] = {{console_.PollDescriptor(), POLLIN, 0},
                       {wake_, POLLIN, 0},
                       {window_keys_, POLLIN, 0},
                       {port != nullptr ? port->PollDescriptor() : -1, POLLIN, 0}};
  if (::poll(entries, 4, timeout) <= 0) return;
  // A device that hung up stays "ready" forever without a byte to read: wait on
  // the others alone then, or the loop would spin.
  const bool port_gone = (entries[3].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  if (port_gone && entries[0].revents == 0 && entries[1].revents == 0 &&
      entries[2].revents == 0) {
    ::poll(entries, 3, timeout);
  }
}

}  // namespace gris
