#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string_view>

#include "app/standard_console.h"
#include "app/win32_input_reader.h"

namespace gris {

// The Windows console, on the process's standard input and output handles. When
// standard input is a console, keys are read as the console's input records
// (ReadConsoleInput), never echoed; an answer is read as a typed line, echoed, in
// line mode. When it is a pipe or a file (read by a Win32InputReader), a byte is a
// key and a line ends at a line feed, as on Linux. Lines go out whole, each with
// the Windows line end.
class Win32Console : public StandardConsole {
 public:
  Win32Console(HANDLE input, HANDLE output);

  // For the idle wait (Win32IdleWaiter): a handle signalled when input may be
  // waiting (the console's input records, or a byte or the end of a pipe or file);
  // null once the end of the input was read, as nothing more will come.
  HANDLE WaitableInput() const;

 protected:
  int ReadNextKey() override;

 private:
  std::size_t WriteSome(std::string_view bytes) override;
  bool ReadInputByte(unsigned char* byte) override;
  bool KeyReady() override;
  void WaitForInput(int timeout_ms) override;

  // The next key of the console's input records without taking it, passing over
  // the records that are no key (key releases, modifier keys alone, mouse and
  // focus records); false when none waits.
  bool ConsoleKeyWaiting();
  // Takes the next key of the console's input records, waiting for one.
  int ReadConsoleKey();

  HANDLE input_;
  HANDLE output_;
  // The reader of a pipe or file; null on a console.
  std::unique_ptr<Win32InputReader> reader_;
  // What is left of a key held down long enough to repeat, as the console reports
  // it: one input record with a repeat count.
  int repeated_key_ = 0;
  int repeats_left_ = 0;
};

}  // namespace gris
