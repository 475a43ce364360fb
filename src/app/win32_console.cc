#include "app/win32_console.h"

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
    : StandardConsole(reinterpret_cast<ConsoleInput>(input), "\r\n"),
      input_(input),
      output_(output) {
  if (!IsConsole()) reader_ = std::make_unique<Win32InputReader>(input);
}

std::size_t Win32Console::WriteSome(std::string_view bytes) {
  DWORD written = 0;
  if (!ValidHandle(output_) ||
      !::WriteFile(output_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    return 0;
  }
  return written;
}

bool Win32Console::ReadInputByte(unsigned char* byte) {
  if (reader_ != nullptr) return reader_->Take(byte);
  DWORD got = 0;
  // On a console, Ctrl-Z typed at the start of a line gives 0 bytes: the end of
  // the input, as Ctrl-D is on Linux.
  return ::ReadFile(input_, byte, 1, &got, nullptr) && got == 1;
}

bool Win32Console::ConsoleKeyWaiting() {
  if (repeats_left_ > 0) return true;
  for (;;) {
    INPUT_RECORD record;
    DWORD count = 0;
    if (!::PeekConsoleInputA(input_, &record, 1, &count)) {
      EndInput();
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
      EndInput();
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

bool Win32Console::KeyReady() {
  return reader_ != nullptr ? reader_->Ready() : ConsoleKeyWaiting();
}

int Win32Console::ReadNextKey() {
  return reader_ != nullptr ? StandardConsole::ReadNextKey() : ReadConsoleKey();
}

void Win32Console::WaitForInput(int timeout_ms) {
  const DWORD wait = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
  ::WaitForSingleObject(WaitableInput(), wait);
}

HANDLE Win32Console::WaitableInput() const {
  if (InputEnded()) return nullptr;
  return reader_ != nullptr ? reader_->ReadyEvent() : input_;
}

}  // namespace gris
