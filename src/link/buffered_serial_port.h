#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "link/serial_port.h"

namespace gris {

// What a real serial port does the same way on every platform, written once above
// a few calls to the platform's device, which each platform's port supplies
// (PosixSerialPort, Win32SerialPort). Received bytes are read ahead in chunks into
// the port's own buffer, so that reading a byte costs no system call; a wait first
// takes what has arrived when some is likely there, then waits for the first byte
// against a monotonic deadline. Every outcome is recorded in LastError.
//
// A device that goes away while open makes the port Lost: from then on waits fail
// at once and PendingInput gives 0, so no caller can spin on a device that is
// always ready.
class BufferedSerialPort : public SerialPort {
 public:
  using Clock = std::chrono::steady_clock;

  BufferedSerialPort(const BufferedSerialPort&) = delete;
  BufferedSerialPort& operator=(const BufferedSerialPort&) = delete;

  void OpenDevice(std::string_view name) final;
  void SetLineFormat(int32_t baud_rate, int data_bits, char parity, int stop_bits,
                     bool xon_xoff, bool rts_cts) final;
  int LastError() const final { return last_error_; }
  bool WaitForInput(int timeout_ms) override { return WaitForNextByte(timeout_ms); }
  uint8_t ReadByte(int timeout_ms) final;
  int32_t ReadBuffered(uint8_t* out, int32_t count) final;
  void WriteByte(uint8_t byte) final { WriteBytes(std::span<const uint8_t>(&byte, 1)); }
  void WriteBytes(std::span<const uint8_t> bytes) final;
  int32_t PendingInput() final;
  int32_t PendingOutput() final;
  void DrainOutput() final;
  void PurgeBuffers() override;
  bool Lost() const final { return lost_; }

  // Whether a device is open, gone away or not.
  virtual bool IsOpen() const = 0;

 protected:
  // How long a write waits for room in a full output queue before giving up.
  static constexpr int kWriteRoomWaitMs = 5000;

  BufferedSerialPort() = default;

  // Records the outcome of an operation in LastError; Fail returns false.
  void Succeed() { last_error_ = 0; }
  bool Fail(int error);
  // The device has gone away: the port is Lost, LastError `error`. Returns false.
  bool LoseDevice(int error);
  // Checks that the port can be used; sets LastError when it cannot.
  bool Usable();

  // Whether the own buffer holds received bytes not read yet.
  bool HoldsInput() const { return buffer_begin_ < buffer_end_; }
  // The own buffer, emptied, for a read from the device to fill from its start;
  // Filled then tells how many bytes the read put there.
  std::span<uint8_t> EmptyBuffer() {
    buffer_begin_ = buffer_end_ = 0;
    return buffer_;
  }
  void Filled(size_t count) { buffer_end_ = count; }

  // The wait of WaitForInput and ReadByte: true at once while the own buffer holds
  // bytes, else once some have been read into it within timeout_ms.
  bool WaitForNextByte(int timeout_ms);

  // The milliseconds left until `deadline`, rounded up so that a wait for them
  // never comes back just before it; 0 once it has passed.
  static int RemainingMs(Clock::time_point deadline);

  // The platform's device. Each call gives false with LastError set (Fail, or
  // LoseDevice when the device has gone away) when it fails, true otherwise; the
  // port records the success of the operation itself.

  // Opens the device that `name` stands for; called only while none is open.
  virtual bool Open(std::string_view name) = 0;
  // Sets a line format whose numbers are in range, refusing with EINVAL one that
  // the device would not carry as asked.
  virtual bool ApplyLineFormat(int32_t baud_rate, int data_bits, char parity, int stop_bits,
                               bool xon_xoff, bool rts_cts) = 0;
  // Before a wait, with the own buffer empty: reads into it, without waiting, what
  // has arrived when some is likely there. Reading nothing is no failure.
  virtual bool ReadArrived() = 0;
  // With the own buffer empty: waits up to timeout_ms (0: not at all) for a byte
  // to arrive, then reads into the buffer what has. Nothing in that time is no
  // failure: the port waits again until its own deadline.
  virtual bool ReadWithin(int timeout_ms) = 0;
  // Hands every one of `bytes` to the device, waiting for room when it is full.
  virtual bool WriteAll(std::span<const uint8_t> bytes) = 0;
  // How many received bytes the device holds beyond the own buffer. It may look
  // there whether the device has gone away, and read into an empty own buffer
  // what has come.
  virtual bool QueuedInput(int32_t* count) = 0;
  // How many written bytes the device holds, not yet sent.
  virtual bool QueuedOutput(int32_t* count) = 0;
  // Blocks until the written bytes have left the device.
  virtual bool WaitUntilSent() = 0;
  // Discards what the device holds both ways, received and not yet sent.
  virtual bool DiscardQueues() = 0;

 private:
  // The deadline loop of WaitForNextByte, once nothing had arrived already.
  bool WaitForArrival(int timeout_ms);

  bool lost_ = false;
  int last_error_ = 0;
  size_t buffer_begin_ = 0;
  size_t buffer_end_ = 0;
  std::array<uint8_t, 16384> buffer_{};
};

}  // namespace gris
