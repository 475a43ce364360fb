#pragma once

#include <cstddef>
#include <string_view>

#include "app/standard_console.h"

namespace gris {

// The POSIX console, on two descriptors: the process's standard input and output.
// The terminal echoes what is typed only while an answer is read (ReadLine); lines
// are written with one system call each, input is read straight from the
// descriptor.
class PosixConsole : public StandardConsole {
 public:
  PosixConsole(int input_descriptor, int output_descriptor);

  // For the idle wait (PosixIdleWaiter), which polls the console beside the serial
  // port; -1 once the input has ended (it would be readable forever).
  int PollDescriptor() const { return InputEnded() ? -1 : input_; }

 private:
  std::size_t WriteSome(std::string_view bytes) override;
  bool ReadInputByte(unsigned char* byte) override;
  bool KeyReady() override;
  void WaitForInput(int timeout_ms) override;

  int input_;
  int output_;
};

}  // namespace gris
