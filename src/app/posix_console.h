#pragma once

#include <string>
#include <string_view>

#include "app/posix_terminal_mode.h"
#include "core/console.h"

namespace gris {

// The POSIX console, on two descriptors: the process's standard input and output.
// The terminal echoes what is typed only while an answer is read (ReadLine); keys
// are never echoed. Lines are written whole with one system call each; input is
// read straight from the descriptor, unbuffered, so that an answer line and the
// keys after it never get mixed up. Works the same when standard input is a pipe
// or a file: a byte is a key, and its end is reported as kEndOfInput, over and
// over, without blocking.
class PosixConsole : public Console {
 public:
  PosixConsole(int input_descriptor, int output_descriptor);

  void WriteLine(std::string_view text) override;
  bool ReadLine(std::string* line) override;
  bool KeyWaiting() override;
  int ReadKey() override;
  void WaitForKeyFor(int timeout_ms) override;
  void Pause(int milliseconds) override;

  // For the idle wait (PosixIdleWaiter), which polls the console beside the serial
  // port; -1 once the input has ended (it would be readable forever).
  int PollDescriptor() const { return input_ended_ ? -1 : input_; }

 private:
  // Reads one byte; false at the end of the input (or an error that ends it).
  bool ReadByte(unsigned char* byte);

  int input_;
  int output_;
  TerminalMode mode_;
  bool input_ended_ = false;
};

}  // namespace gris
