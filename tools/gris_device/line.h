#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/stop_signals.h"

namespace gris::device {

using Clock = std::chrono::steady_clock;

enum class LineStatus {
  kOk,
  kTimeout,      // the deadline passed
  kHangup,       // the other side closed the line (or the device went away)
  kInterrupted,  // a stop request (ProcessStopSignals)
  kError,        // any other failure, told in the caller's *error
};

// The platform's handle of an open line, carried as a number so that this header
// stays neutral: a descriptor on POSIX, a HANDLE on Windows.
using LineHandle = std::intptr_t;

// Sleeps until `until`; false when a stop request came first.
bool PauseUntil(const ProcessStopSignals& stop, Clock::time_point until);

// Reads and writes the bytes of one open line endpoint; every wait ends at once on
// a stop request. The pacing of a write is the same everywhere (line.cc), the
// bytes are the platform's to move (posix_line.cc, win32_line.cc).
class Line {
 public:
  Line(LineHandle handle, const ProcessStopSignals& stop) : handle_(handle), stop_(stop) {}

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
  // Readies the line for WriteSome; kError comes with the reason in *error.
  LineStatus PrepareToWrite(std::string* error);
  // Writes some of `bytes`, waiting for room as long as it takes, and counts what
  // went in *written; kOk once any went, or once there is room to try again.
  LineStatus WriteSome(std::span<const std::uint8_t> bytes, std::size_t* written,
                       std::string* error);

  LineHandle handle_;
  const ProcessStopSignals& stop_;
};

}  // namespace gris::device
