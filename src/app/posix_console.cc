#include "app/posix_console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "app/console_line.h"

namespace gris {

PosixConsole::PosixConsole(int input_descriptor, int output_descriptor)
    : input_(input_descriptor), output_(output_descriptor), mode_(input_descriptor) {}

void PosixConsole::WriteLine(std::string_view text) {
  std::string whole(text);
  whole += '\n';
  const char* data = whole.data();
  size_t left = whole.size();
  while (left > 0) {
    const ssize_t written = ::write(output_, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // nowhere to write to: the line is dropped
    data += written;
    left -= static_cast<size_t>(written);
  }
}

bool PosixConsole::ReadByte(unsigned char* byte) {
  if (input_ended_) return false;
  for (;;) {
    const ssize_t got = ::read(input_, byte, 1);
    if (got == 1) return true;
    if (got < 0 && errno == EINTR) continue;
    input_ended_ = true;
    return false;
  }
}

bool PosixConsole::ReadLine(std::string* line) {
  mode_.EnterLineMode();
  const bool got_any = GatherLine([this](unsigned char* byte) { return ReadByte(byte); }, line);
  // Echo lasts only while the answer is typed: whatever is typed after it is a key
  // for later, never shown, and never glued to the next line the program writes.
  mode_.EnterKeyMode();
  return got_any;  // a last line without a line end still counts
}

bool PosixConsole::KeyWaiting() {
  if (input_ended_) return true;
  mode_.EnterKeyMode();
  pollfd entry{input_, POLLIN, 0};
  while (::poll(&entry, 1, 0) < 0 && errno == EINTR) {
  }
  return (entry.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

int PosixConsole::ReadKey() {
  mode_.EnterKeyMode();
  unsigned char byte;
  return ReadByte(&byte) ? byte : kEndOfInput;
}

void PosixConsole::WaitForKeyFor(int timeout_ms) {
  if (input_ended_) return;
  mode_.EnterKeyMode();
  pollfd entry{input_, POLLIN, 0};
  while (::poll(&entry, 1, timeout_ms) < 0 && errno == EINTR) {
  }
}

void PosixConsole::Pause(int milliseconds) {
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (::nanosleep(&left, &left) < 0 && errno == EINTR) {
  }
}

}  // namespace gris
