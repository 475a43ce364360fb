#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "app/win32_console_mode.h"
#include "app/win32_input_reader.h"
#include "core/console.h"

namespace gris {

// The Windows console, on the process's standard input and output handles. When
// standard input is a console, keys are read as the console's input records
// (ReadConsoleInput), never echoed; an answer is read as a typed line, echoed,
// in line mode (ConsoleMode gives the console's mode back on every way out).
// When it is a pipe or a file (read by a Win32InputReader), a byte is a key and a
// line ends at a line feed, as on Linux; its end is reported as kEndOfInput, over
// and over, without blocking. Lines go out whole, each with the Windows line end.
class Win32Console : public Console {
 public:
  Win32Console(HANDLE input, HANDLE output);

  void WriteLine(std::string_view text) override;
  bool ReadLine(std::string* line) override;
  bool KeyWaiting() override;
  int ReadKey() override;
  void WaitForKeyFor(int timeout_ms) override;
  void Pause(int milliseconds) override;

  // For the idle wait (Win32IdleWaiter): a handle signalled when input may be
  // waiting (the console's input records, or a byte or the end of a pipe or file);
  // null once the end of the input was read, as nothing more will come.
  HANDLE WaitableInput() const;
  // True once the end of the input was read: the idle wait no longer counts it as
  // a key waiting, which would wake it over and over.
  bool InputEnded() const { return input_ended_; }

 private:
  // The next key of the console's input records without taking it, passing over
  // the records that are no key (key releases, modifier keys alone, mouse and
  // focus records); false when none waits.
  bool ConsoleKeyWaiting();
  // Takes the next key of the console's input records, waiting for one.
  int ReadConsoleKey();
  // Reads one byte; false at the end of the input (or an error that ends it).
  bool ReadByte(unsigned char* byte);

  HANDLE input_;
  HANDLE output_;
  ConsoleMode mode_;
  // The reader of a pipe or file; null on a console.
  std::unique_ptr<Win32InputReader> reader_;
  bool input_ended_ = false;
  // What is left of a key held down long enough to repeat, as the console reports
  // it: one input record with a repeat count.
  int repeated_key_ = 0;
  int repeats_left_ = 0;
};

}  // namespace gris
