#include "app/win32_console.h"

#include <algorithm>
#include <chrono>

#include "app/console_line.h"

namespace gris {
namespace {

constexpr int kNoKey = -2;

bool IsModifierAlone(WORD virtual_key) {
  switch (virtual_key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
      return true;
    default:
      return false;
  }
}

// The key a console input record gives: its character (in the console's code
// page), '\n' for Enter as a terminal gives it on Linux, and 0 for a key without a
// character (an arrow, F1), which still counts as a key and does nothing. kNoKey
// for a record that is no key press: a release, a modifier alone, mouse, focus.
int KeyOfRecord(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT) return kNoKey;
  const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  if (!key.bKeyDown || IsModifierAlone(key.wVirtualKeyCode)) return kNoKey;
  const auto character = static_cast<unsigned char>(key.uChar.AsciiChar);
  return character == '\r' ? '\n' : character;
}

bool ValidHandle(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

}  // namespace

Win32Console::Win32Console(HANDLE input, HANDLE output)
    : input_(input), output_(output), mode_(input) {
  if (!mode_.IsConsole()) reader_ = std::make_unique<Win32InputReader>(input);
}

void Win32Console::WriteLine(std::string_view text) {
  std::string whole(text);
  whole += "\r\n";
  const char* data = whole.data();
  size_t left = whole.size();
  while (left > 0) {
    DWORD written = 0;
    if (!ValidHandle(output_) ||
        !::WriteFile(output_, data, static_cast<DWORD>(left), &written, nullptr) || written == 0) {
      return;  // nowhere to write to: the line is dropped
    }
    data += written;
    left -= written;
  }
}

bool Win32Console::ReadByte(unsigned char* byte) {
  if (input_ended_) return false;
  DWORD got = 0;
  // On a console, Ctrl-Z typed at the start of a line gives 0 bytes: the end of
  // the input, as Ctrl-D is on Linux.
  const bool read = reader_ != nullptr ? reader_->Take(byte)
                                       : ::ReadFile(input_, byte, 1, &got, nullptr) && got == 1;
  if (!read) input_ended_ = true;
  return read;
}

bool Win32Console::ReadLine(std::string* line) {
  mode_.EnterLineMode();
  const bool got_any = GatherLine([this](unsigned char* byte) { return ReadByte(byte); }, line);
  // A console line, and many a file, ends in "\r\n".
  if (!line->empty() && line->back() == '\r') line->pop_back();
  // Echo lasts only while the answer is typed: whatever is typed after it is a key
  // for later, never shown.
  mode_.EnterKeyMode();
  return got_any;  // a last line without a line end still counts
}

bool Win32Console::ConsoleKeyWaiting() {
  if (repeats_left_ > 0) return true;
  for (;;) {
    INPUT_RECORD record;
    DWORD count = 0;
    if (!::PeekConsoleInputA(input_, &record, 1, &count)) {
      input_ended_ = true;
      return true;
    }
    if (count == 0) return false;
    if (KeyOfRecord(record) != kNoKey) return true;
    ::ReadConsoleInputA(input_, &record, 1, &count);  // passed over
  }
}

int Win32Console::ReadConsoleKey() {
  if (repeats_left_ > 0) {
    --repeats_left_;
    return repeated_key_;
  }
  for (;;) {
    INPUT_RECORD record;
    DWORD count = 0;
    if (!::ReadConsoleInputA(input_, &record, 1, &count) || count == 0) {
      input_ended_ = true;
      return kEndOfInput;
    }
    const int key = KeyOfRecord(record);
    if (key == kNoKey) continue;
    const int repeats = record.Event.KeyEvent.wRepeatCount;
    if (repeats > 1) {
      repeated_key_ = key;
      repeats_left_ = repeats - 1;
    }
    return key;
  }
}

bool Win32Console::KeyWaiting() {
  if (input_ended_) return true;
  mode_.EnterKeyMode();
  return reader_ != nullptr ? reader_->Ready() : ConsoleKeyWaiting();
}

int Win32Console::ReadKey() {
  mode_.EnterKeyMode();
  if (reader_ == nullptr && !input_ended_) return ReadConsoleKey();
  unsigned char byte;
  return ReadByte(&byte) ? byte : kEndOfInput;
}

void Win32Console::WaitForKeyFor(int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!KeyWaiting()) {
    DWORD wait = INFINITE;
    if (timeout_ms >= 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return;
      wait = static_cast<DWORD>(left.count());
    }
    ::WaitForSingleObject(WaitableInput(), wait);
  }
}

void Win32Console::Pause(int milliseconds) { ::Sleep(static_cast<DWORD>(std::max(milliseconds, 0))); }

HANDLE Win32Console::WaitableInput() const {
  if (input_ended_) return nullptr;
  return reader_ != nullptr ? reader_->ReadyEvent() : input_;
}

}  // namespace gris
