#include <windows.h>

#include <algorithm>

#include "core/win32_serial_device.h"
#include "core/win32_stop_signals.h"
#include "line.h"

namespace gris::device {
namespace {

// The longest a single read waits, so that a stop request is seen within it.
constexpr int kReadSliceMs = 50;
// How long a write waits for room before trying again (and looking for a stop).
constexpr int kWriteSliceMs = 200;

// The codes with which drivers report a write that found no room in time.
bool IsWriteTimeout(DWORD code) {
  return code == ERROR_COUNTER_TIMEOUT || code == ERROR_SEM_TIMEOUT || code == WAIT_TIMEOUT;
}

HANDLE AsHandle(LineHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// Whole milliseconds until the deadline, rounded up; 0 once it has passed.
int MsUntil(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// True when the port has gone away (an unplugged adapter; under Wine, the
// pseudo-terminal behind it closed): the driver then refuses ClearCommError.
bool PortGone(HANDLE port) {
  DWORD errors = 0;
  COMSTAT status{};
  return !ClearCommError(port, &errors, &status);
}

// kHangup when the port has gone away, else kError with what failed and the
// system's reason in *error.
LineStatus Failed(HANDLE port, const char* what, std::string* error) {
  const DWORD code = GetLastError();
  if (PortGone(port)) return LineStatus::kHangup;
  *error = std::string(what) + ": " + Win32ErrorText(code);
  return LineStatus::kError;
}

}  // namespace

bool PauseUntil(const ProcessStopSignals& stop, Clock::time_point until) {
  for (int left = MsUntil(until); left > 0 && !stop.Requested(); left = MsUntil(until)) {
    if (WaitForSingleObject(WakeEvent(stop), static_cast<DWORD>(left)) == WAIT_OBJECT_0) break;
  }
  return !stop.Requested();
}

LineStatus Line::PrepareToWrite(std::string* error) {
  const HANDLE port = AsHandle(handle_);
  if (!SetReadTimeout(port, 0, kWriteSliceMs)) return Failed(port, "cannot set the line", error);
  return LineStatus::kOk;
}

LineStatus Line::WriteSome(std::span<const std::uint8_t> bytes, std::size_t* written,
                           std::string* error) {
  const HANDLE port = AsHandle(handle_);
  DWORD count = 0;
  // A write that found no room within the slice hands back what went, and is
  // tried again: the line waits for room as long as it takes.
  if (!WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr) &&
      count == 0 && !IsWriteTimeout(GetLastError())) {
    return Failed(port, "cannot write to the line", error);
  }
  *written = count;
  return LineStatus::kOk;
}

LineStatus Line::Receive(std::uint8_t* out, std::size_t want, std::size_t* got,
                         Clock::time_point deadline, std::string* error) {
  const HANDLE port = AsHandle(handle_);
  *got = 0;
  while (*got < want) {
    if (stop_.Requested()) return LineStatus::kInterrupted;
    const int left = MsUntil(deadline);
    if (left == 0) return LineStatus::kTimeout;
    // Each read returns as soon as the bytes asked for are there.
    if (!SetReadTimeout(port, std::min(left, kReadSliceMs), kWriteSliceMs)) {
      return Failed(port, "cannot set the line", error);
    }
    DWORD count = 0;
    if (!ReadFile(port, out + *got, static_cast<DWORD>(want - *got), &count, nullptr)) {
      return Failed(port, "cannot read from the line", error);
    }
    *got += count;
    if (count == 0 && PortGone(port)) return LineStatus::kHangup;
  }
  return LineStatus::kOk;
}

std::size_t Line::Drain() {
  const HANDLE port = AsHandle(handle_);
  if (!SetReadTimeout(port, 0, kWriteSliceMs)) return 0;
  std::size_t total = 0;
  std::uint8_t buffer[4096];
  DWORD count = 0;
  while (ReadFile(port, buffer, sizeof buffer, &count, nullptr) && count > 0) total += count;
  return total;
}

}  // namespace gris::device
