/*
 * Serves reads from a read-ahead buffer and checks the port's state before handing work to the
 * platform's device calls. Unread bytes lie between buffer_begin_ and buffer_end_, and a wait
 * turns to the device only when that range is empty. Bytes already held can therefore still be
 * read after the device is lost. A completed operation clears LastError; a failing one leaves its
 * error there.
 */
#include "link/buffered_serial_port.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace gris {

bool BufferedSerialPort::Fail(int error) {
  // An error of 0 would read as success in LastError, so it becomes EIO.
  last_error_ = error != 0 ? error : EIO;
  return false;
}

bool BufferedSerialPort::LoseDevice(int error) {
  lost_ = true;
  return Fail(error);
}

bool BufferedSerialPort::Usable() {
  if (!IsOpen()) return Fail(EBADF);
  if (lost_) return Fail(EIO);
  return true;
}

int BufferedSerialPort::RemainingMs(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  // With 0.3 ms left this gives 1; a 0 would make WaitForArrival loop without waiting until the
  // deadline.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

void BufferedSerialPort::OpenDevice(std::string_view name) {
  if (IsOpen()) {
    Fail(EBUSY);
    return;
  }
  if (!Open(name)) return;
  lost_ = false;
  buffer_begin_ = buffer_end_ = 0;
  Succeed();
}

void BufferedSerialPort::SetLineFormat(int32_t baud_rate, int data_bits, char parity,
                                       int stop_bits, bool xon_xoff, bool rts_cts) {
  if (!Usable()) return;
  if (baud_rate <= 0 || data_bits < 5 || data_bits > 8 || (stop_bits != 1 && stop_bits != 2) ||
      (parity != 'N' && parity != 'E' && parity != 'O')) {
    Fail(EINVAL);
    return;
  }
  if (ApplyLineFormat(baud_rate, data_bits, parity, stop_bits, xon_xoff, rts_cts)) Succeed();
}

bool BufferedSerialPort::WaitForNextByte(int timeout_ms) {
  if (!HoldsInput()) {
    if (!Usable() || !ReadArrived()) return false;
    if (!HoldsInput() && !WaitForArrival(timeout_ms)) return false;
  }
  Succeed();
  return true;
}

bool BufferedSerialPort::WaitForArrival(int timeout_ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // The test comes last so that a timeout of 0 still asks the device once before ETIMEDOUT.
  do {
    if (!ReadWithin(RemainingMs(deadline))) return false;
    if (HoldsInput()) return true;
  } while (Clock::now() < deadline);
  return Fail(ETIMEDOUT);
}

uint8_t BufferedSerialPort::ReadByte(int timeout_ms) {
  // A returned 0 can also be a received byte; LastError tells the two apart.
  if (!HoldsInput() && !WaitForNextByte(timeout_ms)) return 0;
  Succeed();
  return buffer_[buffer_begin_++];
}

int32_t BufferedSerialPort::ReadBuffered(uint8_t* out, int32_t count) {
  const size_t held = buffer_end_ - buffer_begin_;
  const size_t taken = count > 0 ? std::min(held, static_cast<size_t>(count)) : 0;
  if (taken == 0) return 0;
  std::memcpy(out, buffer_.data() + buffer_begin_, taken);
  buffer_begin_ += taken;
  Succeed();
  return static_cast<int32_t>(taken);
}

void BufferedSerialPort::WriteBytes(std::span<const uint8_t> bytes) {
  if (Usable() && WriteAll(bytes)) Succeed();
}

int32_t BufferedSerialPort::PendingInput() {
  if (!Usable()) return 0;
  int32_t queued = 0;
  if (!QueuedInput(&queued)) return 0;
  Succeed();
  // The held bytes are counted after QueuedInput, which may itself have read into the buffer.
  return static_cast<int32_t>(buffer_end_ - buffer_begin_) + queued;
}

int32_t BufferedSerialPort::PendingOutput() {
  if (!Usable()) return 0;
  int32_t queued = 0;
  if (!QueuedOutput(&queued)) return 0;
  Succeed();
  return queued;
}

void BufferedSerialPort::DrainOutput() {
  if (Usable() && WaitUntilSent()) Succeed();
}

void BufferedSerialPort::PurgeBuffers() {
  // Emptied before the check, so a closed or lost port drops its held bytes too.
  buffer_begin_ = buffer_end_ = 0;
  if (Usable() && DiscardQueues()) Succeed();
}

}  // namespace gris
