#pragma once

namespace gris {

// How the run's console waits for a key from both places keys come from: the
// platform console's input and the window (WindowKeys). Abstract so the console can
// be tested without either; each platform has its own in a file named for it
// (PosixKeyWait, src/app/posix_key_wait.h).
class KeyWait {
 public:
  virtual ~KeyWait() = default;
  // Returns when a key of the console or of the window may be waiting, or after
  // timeout_ms (-1: no limit) anyway; it may return early.
  virtual void WaitForKey(int timeout_ms) = 0;
};

}  // namespace gris
