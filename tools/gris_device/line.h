#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace gris::device {

using Clock = std::chrono::steady_clock;

enum class LineStatus {
  kOk,
  kTimeout,      // the deadline passed
  kHangup,       // the other side closed the line (or the device went away)
  kInterrupted,  // a stop request (Interrupt)
  kError,        // any other failure, told in the caller's *error
};

// The platform's handle of an open line, carried as a number so that this header
// stays neutral: a descriptor on POSIX, a HANDLE on Windows.
using LineHandle = std::intptr_t;

// Sleeps until `until`; false when interrupted first.
bool PauseUntil(Clock::time_point until);

// Reads and writes the bytes of one open line endpoint (posix_line.cc,
// win32_line.cc).
class Line {
 public:
  explicit Line(LineHandle handle) : handle_(handle) {}

  // Writes all bytes, in whole blocks as fast as the line takes them, or, when
  // pace_baud is above 0, spaced as on a line at that speed (10 bits a byte, sent
  // in small chunks of about 2 ms each). *sent counts the bytes handed over;
  // kError comes with the reason in *error.
  LineStatus Send(std::span<const std::uint8_t> bytes, long pace_baud, std::size_t* sent,
                  std::string* error);

  // Reads up to `want` bytes into out, until they are all there or the deadline;
  // kError comes with the reason in *error.
  LineStatus Receive(std::uint8_t* out, std::size_t want, std::size_t* got,
                     Clock::time_point deadline, std::string* error);

  // Reads and discards whatever waits now; gives how many bytes that was.
  std::size_t Drain();

 private:
  LineHandle handle_;
};

}  // namespace gris::device
