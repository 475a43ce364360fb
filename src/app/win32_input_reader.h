#pragma once

#include <windows.h>

#include <memory>

namespace gris {

// Standard input that is not a console (a pipe, a file, NUL), read by a thread of
// its own into a queue, so that the program can both ask whether a byte waits and
// wait for one on a handle. A pipe cannot be waited on, and it cannot always be
// asked either: a pipe that Wine hands over from Linux fails PeekNamedPipe (error
// 50). The thread reads from a duplicate of the handle and ends with the input
// (or the process); the queue outlives this object for as long as it runs.
class Win32InputReader {
 public:
  // Starts reading `input`; an invalid handle, or one that cannot be duplicated,
  // is an input that has ended.
  explicit Win32InputReader(HANDLE input);
  ~Win32InputReader();
  Win32InputReader(const Win32InputReader&) = delete;
  Win32InputReader& operator=(const Win32InputReader&) = delete;

  // True when a byte can be taken without waiting, or the input has ended.
  bool Ready() const;
  // Takes the next byte, waiting for it; false once the input has ended and every
  // byte before the end was taken.
  bool Take(unsigned char* byte);
  // Signalled while Ready() holds.
  HANDLE ReadyEvent() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace gris
