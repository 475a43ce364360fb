#include "app/standard_console.h"

#include <chrono>
#include <thread>

#include "app/console_line.h"
#include "app/timed_wait.h"

namespace gris {

StandardConsole::StandardConsole(ConsoleInput input, std::string_view line_end)
    : mode_(input), line_end_(line_end) {}

void StandardConsole::WriteLine(std::string_view text) {
  std::string whole(text);
  whole += line_end_;
  std::string_view left = whole;
  while (!left.empty()) {
    const std::size_t written = WriteSome(left);
    if (written == 0) return;  // nowhere to write to: the line is dropped
    left.remove_prefix(written);
  }
}

bool StandardConsole::ReadByte(unsigned char* byte) {
  if (input_ended_) return false;
  if (ReadInputByte(byte)) return true;
  input_ended_ = true;
  return false;
}

bool StandardConsole::ReadLine(std::string* line) {
  mode_.EnterLineMode();
  const bool got_any = GatherLine([this](unsigned char* byte) { return ReadByte(byte); }, line);
  // What comes before the '\n' of the line end goes too: a Windows console line, and
  // many a file there, ends in "\r\n".
  const std::string_view before_newline =
      std::string_view(line_end_).substr(0, line_end_.size() - 1);
  if (line->ends_with(before_newline)) line->resize(line->size() - before_newline.size());
  // Echo lasts only while the answer is typed: whatever is typed after it is a key
  // for later, never shown, and never glued to the next line the program writes.
  mode_.EnterKeyMode();
  return got_any;  // a last line without a line end still counts
}

bool StandardConsole::KeyWaiting() {
  if (input_ended_) return true;
  mode_.EnterKeyMode();
  return KeyReady();
}

int StandardConsole::ReadKey() {
  mode_.EnterKeyMode();
  return input_ended_ ? kEndOfInput : ReadNextKey();
}

void StandardConsole::WaitForKeyFor(int timeout_ms) {
  // Input may be no key: a console's key release, or a mouse record.
  WaitUntilReady([this] { return KeyWaiting(); }, [this](int wait) { WaitForInput(wait); },
                 timeout_ms);
}

int StandardConsole::ReadNextKey() {
  unsigned char byte;
  return ReadByte(&byte) ? byte : kEndOfInput;
}

void StandardConsole::Pause(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace gris
