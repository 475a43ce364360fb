#pragma once

#include "app/key_wait.h"
#include "app/posix_console.h"
#include "core/posix_unique_fd.h"
#include "display/window_keys.h"

namespace gris {

// The POSIX wait for a key: poll() on the console's input and on an eventfd that is
// readable exactly while a key typed in the window waits (set by the window's keys
// as they come and go). Lives while the window's keys are added to.
class PosixKeyWait : public KeyWait {
 public:
  PosixKeyWait(const PosixConsole& console, WindowKeys& keys);
  ~PosixKeyWait() override;
  PosixKeyWait(const PosixKeyWait&) = delete;
  PosixKeyWait& operator=(const PosixKeyWait&) = delete;

  void WaitForKey(int timeout_ms) override;
  // For the idle wait (PosixIdleWaiter): readable while a window key waits; -1 when
  // none could be made (the window's keys are then looked for at each wait's end).
  int WindowDescriptor() const { return ready_.Get(); }

 private:
  const PosixConsole& console_;
  WindowKeys& keys_;
  UniqueFd ready_;
};

}  // namespace gris
