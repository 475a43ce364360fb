#include "app/posix_key_wait.h"

#include <poll.h>
#include <sys/eventfd.h>

namespace gris {
namespace {

// Without an eventfd, the window's keys are looked for this often.
constexpr int kWithoutWakeMs = 20;

}  // namespace

PosixKeyWait::PosixKeyWait(const PosixConsole& console, WindowKeys& keys)
    : console_(console), keys_(keys), ready_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!ready_.Valid()) return;
  // The flag changes only between set and clear, so the count is 0 or 1.
  keys_.SetReadyFlag([fd = ready_.Get()](bool waiting) {
    eventfd_t count;
    if (waiting) {
      (void)!eventfd_write(fd, 1);
    } else {
      (void)!eventfd_read(fd, &count);
    }
  });
}

PosixKeyWait::~PosixKeyWait() {
  if (ready_.Valid()) keys_.SetReadyFlag({});
}

void PosixKeyWait::WaitForKey(int timeout_ms) {
  if (!ready_.Valid() && (timeout_ms < 0 || timeout_ms > kWithoutWakeMs)) {
    timeout_ms = kWithoutWakeMs;
  }
  pollfd entries[2] = {{console_.PollDescriptor(), POLLIN, 0}, {ready_.Get(), POLLIN, 0}};
  // Interrupted by a signal: back early, as allowed.
  (void)::poll(entries, 2, timeout_ms);
}

}  // namespace gris
