#pragma once

#include <string>
#include <string_view>

namespace gris {

// The program's text console: whole lines out, typed answers and single keys in.
// Abstract so it can be faked in tests; each platform has its own in a file named
// for it (PosixConsole, src/app/posix_console.h).
class Console {
 public:
  // What ReadKey gives once standard input has ended: the caller treats it as the
  // key that ends what it waits for.
  static constexpr int kEndOfInput = -1;

  virtual ~Console() = default;

  // Writes text and a line end, whole, and flushes.
  virtual void WriteLine(std::string_view text) = 0;
  // Reads one typed line (echoed, as a person types an answer) without its line
  // end. False when the input has ended.
  virtual bool ReadLine(std::string* line) = 0;
  // True when a key press can be read without waiting, and at the end of input.
  virtual bool KeyWaiting() = 0;
  // Reads one key press as one character (0 to 255) without echo, or a code of
  // core/keys.h from the window, or kEndOfInput.
  virtual int ReadKey() = 0;
  // Blocks until a key press waits or the input has ended, for at most timeout_ms
  // (-1: no limit), without using the processor meanwhile.
  virtual void WaitForKeyFor(int timeout_ms) = 0;
  // Pauses the program.
  virtual void Pause(int milliseconds) = 0;
};

}  // namespace gris
