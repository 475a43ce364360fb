#include "app/poll_idle_waiter.h"

#include <poll.h>

namespace gris {
namespace {

// An upper bound on one wait, so that nothing the poll cannot see (a descriptor
// that went away) keeps the loop asleep for long. Waking twice a second costs
// nothing measurable.
constexpr int kLongestWaitMs = 500;

}  // namespace

void PollIdleWaiter::WaitForKeyOrInput(const SerialPort& port) {
  // A negative descriptor (ended input, port gone) is skipped by poll().
  pollfd entries[2] = {{console_.PollDescriptor(), POLLIN, 0}, {port.PollDescriptor(), POLLIN, 0}};
  if (::poll(entries, 2, kLongestWaitMs) <= 0) return;
  // A device that hung up stays "ready" forever without a byte to read: wait on
  // the console alone then, or the loop would spin.
  const bool port_gone = (entries[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  if (port_gone && entries[0].revents == 0) ::poll(entries, 1, kLongestWaitMs);
}

}  // namespace gris
