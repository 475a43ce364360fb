/*
 * Supplies the raw descriptor calls that StandardConsole builds on: one write, one byte read, a
 * look for input and a timed wait. Each starts again when a signal interrupts it.
 */
#include "app/posix_console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace gris {

PosixConsole::PosixConsole(int input_descriptor, int output_descriptor)
    : StandardConsole(input_descriptor, "\n"),
      input_(input_descriptor),
      output_(output_descriptor) {}

std::size_t PosixConsole::WriteSome(std::string_view bytes) {
  for (;;) {
    const ssize_t written = ::write(output_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // A failed write counts as 0 bytes written.
    return written > 0 ? static_cast<std::size_t>(written) : 0;
  }
}

bool PosixConsole::ReadInputByte(unsigned char* byte) {
  for (;;) {
    const ssize_t got = ::read(input_, byte, 1);
    if (got < 0 && errno == EINTR) continue;
    // The end of the input and a read error both give false.
    return got == 1;
  }
}

bool PosixConsole::KeyReady() {
  pollfd entry{input_, POLLIN, 0};
  while (::poll(&entry, 1, 0) < 0 && errno == EINTR) {
  }
  // A hang-up or error counts as ready, so that the next read meets the end of the input.
  return (entry.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void PosixConsole::WaitForInput(int timeout_ms) {
  pollfd entry{input_, POLLIN, 0};
  while (::poll(&entry, 1, timeout_ms) < 0 && errno == EINTR) {
  }
}

}  // namespace gris
