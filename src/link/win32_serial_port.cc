#include "link/win32_serial_port.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "core/win32_serial_device.h"
#include "link/speed_tolerance.h"

namespace gris {
namespace {

// The codes with which drivers report a write that found no room in time.
bool IsWriteTimeout(DWORD code) {
  return code == ERROR_COUNTER_TIMEOUT || code == ERROR_SEM_TIMEOUT || code == WAIT_TIMEOUT;
}

// A driver's queue count, as a count of the port's.
int32_t QueueCount(DWORD bytes) { return static_cast<int32_t>(std::min<DWORD>(bytes, 1 << 30)); }

}  // namespace

Win32SerialPort::~Win32SerialPort() { Release(); }

bool Win32SerialPort::FailCall(DWORD code) {
  COMSTAT status;
  if (!Queues(&status)) return false;
  return Fail(ErrnoOfWin32Error(code));
}

bool Win32SerialPort::Open(std::string_view name) {
  const std::string path = Win32DevicePath(name);
  if (path.empty()) return Fail(ENOENT);
  int error = 0;
  std::string ignored;
  if (!OpenSerialDevice(path, 0, &device_, &error, &ignored)) return Fail(error);
  read_timeout_ms_ = 0;  // OpenSerialDevice leaves reads not waiting
  return true;
}

bool Win32SerialPort::ApplyLineFormat(int32_t baud_rate, int data_bits, char parity,
                                      int stop_bits, bool xon_xoff, bool rts_cts) {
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
  return ClearCommError(device_.port.Get(), &errors, status) || LoseDevice(EIO);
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

bool Win32SerialPort::ReadInto(std::span<uint8_t> into, int timeout_ms, size_t* got) {
  *got = 0;
  if (into.empty()) return true;
  if (!UseReadTimeout(timeout_ms)) return false;
  DWORD read = 0;
  if (!ReadFile(device_.port.Get(), into.data(), static_cast<DWORD>(into.size()), &read,
                nullptr)) {
    return FailCall(GetLastError());
  }
  *got = read;
  return true;
}

bool Win32SerialPort::ReadArrived() {
  COMSTAT status;
  if (!Queues(&status)) return false;
  if (status.cbInQue > 0) {
    size_t got = 0;
    ReadInto(EmptyBuffer(), 0, &got);
    Filled(got);
  }
  return !Lost();
}

bool Win32SerialPort::ReadWithin(int timeout_ms) {
  const std::span<uint8_t> buffer = EmptyBuffer();
  size_t got = 0;
  if (!ReadInto(buffer.first(1), timeout_ms, &got)) return false;
  if (got == 0) {
    // Nothing within the time: a device that went away shows here.
    COMSTAT status;
    return Queues(&status);
  }
  // The first byte is there: whatever came with it is taken without waiting.
  size_t more = 0;
  ReadInto(buffer.subspan(1), 0, &more);
  Filled(1 + more);
  return true;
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

bool Win32SerialPort::QueuedInput(int32_t* count) {
  COMSTAT status;
  if (!Queues(&status)) return false;
  *count = QueueCount(status.cbInQue);
  return true;
}

bool Win32SerialPort::QueuedOutput(int32_t* count) {
  COMSTAT status;
  if (!Queues(&status)) return false;
  *count = QueueCount(status.cbOutQue);
  return true;
}

bool Win32SerialPort::WaitUntilSent() {
  if (!FlushFileBuffers(device_.port.Get())) return FailCall(GetLastError());
  // A driver may still count bytes in its hardware FIFO for a moment: a short
  // sleep keeps a caller that asks again from spinning.
  COMSTAT status;
  if (!Queues(&status)) return false;
  if (status.cbOutQue > 0) Sleep(1);
  return true;
}

bool Win32SerialPort::DiscardQueues() {
  return PurgeComm(device_.port.Get(), PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR) ||
         Fail(ErrnoOfWin32Error(GetLastError()));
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
}

}  // namespace gris
