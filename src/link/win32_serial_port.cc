#include "link/win32_serial_port.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "core/win32_serial_device.h"
#include "link/speed_tolerance.h"

namespace gris {
namespace {

using Clock = std::chrono::steady_clock;

// How long a write waits for room in a full output queue before giving up.
constexpr int kWriteRoomWaitMs = 5000;

int RemainingMs(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  // Rounded up so that a read never comes back just before the deadline.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// The codes with which drivers report a write that found no room in time.
bool IsWriteTimeout(DWORD code) {
  return code == ERROR_COUNTER_TIMEOUT || code == ERROR_SEM_TIMEOUT || code == WAIT_TIMEOUT;
}

}  // namespace

Win32SerialPort::~Win32SerialPort() { Release(); }

bool Win32SerialPort::Fail(int error) {
  last_error_ = error != 0 ? error : EIO;
  return false;
}

bool Win32SerialPort::LoseDevice() {
  lost_ = true;
  return Fail(EIO);
}

bool Win32SerialPort::FailCall(DWORD code) {
  COMSTAT status;
  if (!Queues(&status)) return false;
  return Fail(ErrnoOfWin32Error(code));
}

bool Win32SerialPort::Usable() {
  if (!device_.port.Valid()) return Fail(EBADF);
  if (lost_) return Fail(EIO);
  return true;
}

void Win32SerialPort::OpenDevice(std::string_view name) {
  if (Open(name)) Succeed();
}

bool Win32SerialPort::Open(std::string_view name) {
  if (device_.port.Valid()) return Fail(EBUSY);
  const std::string path = Win32DevicePath(name);
  if (path.empty()) return Fail(ENOENT);
  int error = 0;
  std::string ignored;
  if (!OpenSerialDevice(path, 0, &device_, &error, &ignored)) return Fail(error);
  lost_ = false;
  read_timeout_ms_ = 0;  // OpenSerialDevice leaves reads not waiting
  buffer_begin_ = buffer_end_ = 0;
  return true;
}

void Win32SerialPort::SetLineFormat(int32_t baud_rate, int data_bits, char parity,
                                    int stop_bits, bool xon_xoff, bool rts_cts) {
  if (Usable() && ApplyLineFormat(baud_rate, data_bits, parity, stop_bits, xon_xoff, rts_cts)) {
    Succeed();
  }
}

bool Win32SerialPort::ApplyLineFormat(int32_t baud_rate, int data_bits, char parity,
                                      int stop_bits, bool xon_xoff, bool rts_cts) {
  if (baud_rate <= 0 || data_bits < 5 || data_bits > 8 || (stop_bits != 1 && stop_bits != 2) ||
      (parity != 'N' && parity != 'E' && parity != 'O')) {
    return Fail(EINVAL);
  }
  const SerialLineFormat format{baud_rate, data_bits, parity, stop_bits, xon_xoff, rts_cts};
  DCB taken{};
  if (!gris::SetLineFormat(device_.port.Get(), format, &taken)) {
    return Fail(ErrnoOfWin32Error(GetLastError()));
  }
  // A driver may take a request only in part, or round the speed: read back, and
  // refuse a line that is not the one asked for rather than run on another.
  if (!FrameFormatTaken(format, taken)) return Fail(EINVAL);
  if (!SpeedWithinTolerance(baud_rate, static_cast<int32_t>(taken.BaudRate))) {
    return Fail(EINVAL);
  }
  // The DCB asserts DTR, and RTS unless it is the handshake line, which the driver
  // then drives itself and refuses to be set by hand.
  if (rts_cts) return true;
  return SetDtrAndRts(device_.port.Get(), true) || Fail(ErrnoOfWin32Error(GetLastError()));
}

bool Win32SerialPort::Queues(COMSTAT* status) {
  DWORD errors = 0;
  *status = COMSTAT{};
  return ClearCommError(device_.port.Get(), &errors, status) || LoseDevice();
}

bool Win32SerialPort::UseReadTimeout(int timeout_ms) {
  if (timeout_ms == read_timeout_ms_) return true;
  read_timeout_ms_ = -1;
  if (!SetReadTimeout(device_.port.Get(), timeout_ms, kWriteRoomWaitMs)) {
    return FailCall(GetLastError());
  }
  read_timeout_ms_ = timeout_ms;
  return true;
}

bool Win32SerialPort::ReadInto(size_t count, int timeout_ms, size_t* got) {
  *got = 0;
  count = std::min(count, buffer_.size() - buffer_end_);
  if (count == 0) return true;
  if (!UseReadTimeout(timeout_ms)) return false;
  DWORD read = 0;
  if (!ReadFile(device_.port.Get(), buffer_.data() + buffer_end_, static_cast<DWORD>(count), &read,
                nullptr)) {
    return FailCall(GetLastError());
  }
  buffer_end_ += read;
  *got = read;
  return true;
}

size_t Win32SerialPort::TakeQueued() {
  buffer_begin_ = buffer_end_ = 0;
  size_t got = 0;
  ReadInto(buffer_.size(), 0, &got);
  return got;
}

bool Win32SerialPort::WaitForInput(int timeout_ms) {
  if (buffer_begin_ < buffer_end_) {
    Succeed();
    return true;
  }
  if (!Usable()) return false;
  COMSTAT status;
  if (!Queues(&status)) return false;
  if (status.cbInQue > 0 && TakeQueued() > 0) {
    Succeed();
    return true;
  }
  if (lost_) return false;
  buffer_begin_ = buffer_end_ = 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (int left = RemainingMs(deadline); left > 0; left = RemainingMs(deadline)) {
    size_t got = 0;
    if (!ReadInto(1, left, &got)) return false;
    if (got > 0) {
      // The first byte is there: whatever came with it is taken without waiting.
      size_t more = 0;
      ReadInto(buffer_.size(), 0, &more);
      Succeed();
      return true;
    }
    // Nothing within the time: a device that went away shows here.
    if (!Queues(&status)) return false;
  }
  return Fail(ETIMEDOUT);
}

uint8_t Win32SerialPort::ReadByte(int timeout_ms) {
  if (buffer_begin_ == buffer_end_ && !WaitForInput(timeout_ms)) return 0;
  Succeed();
  return buffer_[buffer_begin_++];
}

int32_t Win32SerialPort::ReadBuffered(uint8_t* out, int32_t count) {
  const size_t held = buffer_end_ - buffer_begin_;
  const size_t taken = count > 0 ? std::min(held, static_cast<size_t>(count)) : 0;
  if (taken == 0) return 0;
  std::memcpy(out, buffer_.data() + buffer_begin_, taken);
  buffer_begin_ += taken;
  Succeed();
  return static_cast<int32_t>(taken);
}

void Win32SerialPort::WriteByte(uint8_t byte) { WriteBytes(std::span<const uint8_t>(&byte, 1)); }

void Win32SerialPort::WriteBytes(std::span<const uint8_t> bytes) {
  if (Usable() && WriteAll(bytes)) Succeed();
}

bool Win32SerialPort::WriteAll(std::span<const uint8_t> bytes) {
  // Each WriteFile waits up to the write timeout for room; one that hands over
  // nothing in that time gives up, as on a line that never drains.
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(device_.port.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                   nullptr)) {
      const DWORD code = GetLastError();
      if (!IsWriteTimeout(code)) return FailCall(code);
    }
    if (written == 0) return Fail(ETIMEDOUT);
    bytes = bytes.subspan(written);
  }
  return true;
}

int32_t Win32SerialPort::PendingInput() {
  if (!Usable()) return 0;
  COMSTAT status;
  if (!Queues(&status)) return 0;
  Succeed();
  return static_cast<int32_t>(buffer_end_ - buffer_begin_) +
         static_cast<int32_t>(std::min<DWORD>(status.cbInQue, 1 << 30));
}

int32_t Win32SerialPort::PendingOutput() {
  if (!Usable()) return 0;
  COMSTAT status;
  if (!Queues(&status)) return 0;
  Succeed();
  return static_cast<int32_t>(std::min<DWORD>(status.cbOutQue, 1 << 30));
}

void Win32SerialPort::DrainOutput() {
  if (!Usable()) return;
  if (!FlushFileBuffers(device_.port.Get())) {
    FailCall(GetLastError());
    return;
  }
  // A driver may still count bytes in its hardware FIFO for a moment: a short
  // sleep keeps a caller that asks again from spinning.
  COMSTAT status;
  if (Queues(&status) && status.cbOutQue > 0) Sleep(1);
  if (!lost_) Succeed();
}

void Win32SerialPort::PurgeBuffers() {
  buffer_begin_ = buffer_end_ = 0;
  if (!Usable()) return;
  if (PurgeComm(device_.port.Get(), PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR)) {
    Succeed();
  } else {
    Fail(ErrnoOfWin32Error(GetLastError()));
  }
}

void Win32SerialPort::Release() {
  if (!device_.port.Valid()) return;
  // Errors are of no use here (a device gone away refuses all of these). Only the
  // input is discarded: what was written has been drained already, and
  // discarding output could still take the last acknowledgement from the line.
  PurgeComm(device_.port.Get(), PURGE_RXABORT | PURGE_RXCLEAR);
  SetDtrAndRts(device_.port.Get(), false);
  device_.port.Reset();
  device_.claim.Reset();
  lost_ = false;
  read_timeout_ms_ = -1;
  buffer_begin_ = buffer_end_ = 0;
}

}  // namespace gris
