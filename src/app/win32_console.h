#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "app/win32_console_mode.h"
#include "core/console.h"

namespace gris {

// The Windows console, on the process's standard input and output handles. When
// standard input is a console, keys are read as the console's input records
// (ReadConsoleInput), never echoed; an answer is read as a typed line, echoed,
// in line mode (ConsoleMode gives the console's mode back on every way out).
// When it is a pipe or a file, a byte is a key and a line ends at a line feed, as
// on Linux; its end is reported as kEndOfInput, over and over, without blocking.
// Lines go out whole, each with the Windows line end.
class Win32Console : public Console {
 public:
  // How often input that cannot be waited for (a pipe) is asked whether a byte has
  // come: a key is seen within this time, at a cost too small to measure.
  static constexpr int kPollIntervalMs = 10;

  Win32Console(HANDLE input, HANDLE output);

  void WriteLine(std::string_view text) override;
  bool ReadLine(std::string* line) override;
  bool KeyWaiting() override;
  int ReadKey() override;
  void WaitForKeyFor(int timeout_ms) override;
  void Pause(int milliseconds) override;

  // For the idle wait (Win32IdleWaiter): the console's input handle, signalled when
  // input records are waiting; null when the input is not a console or has ended,
  // and then it is to be asked (KeyWaiting) at short intervals instead.
  HANDLE WaitableInput() const;
  // True when the input is a pipe or a file that has not ended: the idle wait asks
  // it at short intervals.
  bool NeedsPolling() const { return !input_ended_ && !mode_.IsConsole(); }

 private:
  // The next key of the console's input records without taking it, passing over
  // the records that are no key (key releases, modifier keys alone, mouse and
  // focus records); false when none waits.
  bool ConsoleKeyWaiting();
  // Takes the next key of the console's input records, waiting for one.
  int ReadConsoleKey();
  // True when a byte of the pipe or file can be read without waiting, or at its end.
  bool ByteWaiting();
  // Reads one byte; false at the end of the input (or an error that ends it).
  bool ReadByte(unsigned char* byte);

  HANDLE input_;
  HANDLE output_;
  ConsoleMode mode_;
  bool input_ended_ = false;
  // What is left of a key held down long enough to repeat, as the console reports
  // it: one input record with a repeat count.
  int repeated_key_ = 0;
  int repeats_left_ = 0;
};

}  // namespace gris
