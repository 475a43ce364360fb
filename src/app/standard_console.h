#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/console_mode.h"
#include "core/console.h"

namespace gris {

// The console on the process's standard input and output, the same on every
// platform: each line goes out whole with the platform's line end, or is dropped
// when there is nowhere to write it; an answer is read in line mode (echoed) and
// comes without its line end; keys are read in key mode, never echoed, and the
// terminal's or console's mode is given back on every way out (ConsoleMode). Input
// is read unbuffered, so that an answer line and the keys after it never get mixed
// up. When standard input is a pipe or a file, a byte is a key; its end is reported
// as kEndOfInput, over and over, without blocking. Each platform gives the calls
// beneath, in a file named for it (PosixConsole, Win32Console).
class StandardConsole : public Console {
 public:
  void WriteLine(std::string_view text) final;
  bool ReadLine(std::string* line) final;
  bool KeyWaiting() final;
  int ReadKey() final;
  void WaitForKeyFor(int timeout_ms) final;
  void Pause(int milliseconds) final;

  // True once the end of the input was read.
  bool InputEnded() const { return input_ended_; }

 protected:
  // `line_end` is what the platform ends a line with: "\n", or "\r\n".
  StandardConsole(ConsoleInput input, std::string_view line_end);

  bool IsConsole() const { return mode_.IsConsole(); }
  void EnterKeyMode() { mode_.EnterKeyMode(); }
  // For a platform's own reading of keys that found the end of the input.
  void EndInput() { input_ended_ = true; }
  // Reads one key, waiting for it; the input has not ended. A byte, unless the
  // platform reads its console's keys otherwise.
  virtual int ReadNextKey();

 private:
  // Writes the start of `bytes`; gives how many bytes went, 0 when none can.
  virtual std::size_t WriteSome(std::string_view bytes) = 0;
  // Reads one byte of the input, waiting for it; false at its end or an error.
  virtual bool ReadInputByte(unsigned char* byte) = 0;
  // True when a key can be read without waiting; the input has not ended.
  virtual bool KeyReady() = 0;
  // Blocks until input may be waiting, for at most timeout_ms (-1: no limit); it
  // may return early. The input has not ended.
  virtual void WaitForInput(int timeout_ms) = 0;

  // Reads one byte; false at the end of the input (or an error that ends it).
  bool ReadByte(unsigned char* byte);

  ConsoleMode mode_;
  const std::string line_end_;
  bool input_ended_ = false;
};

}  // namespace gris
