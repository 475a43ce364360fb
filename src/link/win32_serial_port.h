#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/win32_serial_device.h"
#include "link/serial_port.h"

namespace gris {

// A serial port of Windows ("COM3", or a device path such as "\\.\COM3"), through
// the Win32 communications API on a handle without overlapped I/O. Every wait is
// one ReadFile under a total read timeout (COMMTIMEOUTS), asking for one byte so
// that it returns as soon as that byte is there; everything else the driver holds
// is then taken at once by a read that does not wait, into the port's own buffer,
// so that reading a byte costs no system call.
//
// A device that goes away while open (an unplugged adapter; under Wine, the far
// end of the pseudo-terminal behind the port closed) makes the driver refuse
// ClearCommError and writes: the port is then Lost, waits fail at once and
// PendingInput gives 0. There is no descriptor to poll: PollDescriptor gives -1,
// and the idle wait of Windows asks PendingInput instead.
class Win32SerialPort : public SerialPort {
 public:
  Win32SerialPort() = default;
  ~Win32SerialPort() override;
  Win32SerialPort(const Win32SerialPort&) = delete;
  Win32SerialPort& operator=(const Win32SerialPort&) = delete;

  void OpenDevice(std::string_view name) override;
  void SetLineFormat(int32_t baud_rate, int data_bits, char parity, int stop_bits,
                     bool xon_xoff, bool rts_cts) override;
  int LastError() const override { return last_error_; }
  bool WaitForInput(int timeout_ms) override;
  uint8_t ReadByte(int timeout_ms) override;
  int32_t ReadBuffered(uint8_t* out, int32_t count) override;
  void WriteByte(uint8_t byte) override;
  void WriteBytes(std::span<const uint8_t> bytes) override;
  int32_t PendingInput() override;
  int32_t PendingOutput() override;
  void DrainOutput() override;
  void PurgeBuffers() override;
  int PollDescriptor() const override { return -1; }
  bool Lost() const override { return lost_; }

  bool IsOpen() const { return device_.port.Valid(); }

 private:
  // Records the outcome of an operation in LastError; Fail returns false.
  void Succeed() { last_error_ = 0; }
  bool Fail(int error);
  // The device went away: the port is Lost, LastError EIO. Returns false.
  bool LoseDevice();
  // A driver call failed with `code`: the port is Lost when the driver no longer
  // answers ClearCommError either (the device went away), else LastError takes
  // the call's error. Returns false.
  bool FailCall(DWORD code);
  // Checks that the port can be used; sets LastError when it cannot.
  bool Usable();
  bool Open(std::string_view name);
  bool ApplyLineFormat(int32_t baud_rate, int data_bits, char parity, int stop_bits,
                       bool xon_xoff, bool rts_cts);
  bool WriteAll(std::span<const uint8_t> bytes);
  // The driver's queues; false (the port then Lost) when the driver refuses,
  // which is how a device that went away shows.
  bool Queues(COMSTAT* status);
  // Sets the read timeout unless it is set so already.
  bool UseReadTimeout(int timeout_ms);
  // Reads into the own buffer from its end: up to `count` bytes, waiting up to
  // timeout_ms (0: not at all) for them. Returns the bytes read; false from
  // ReadInto only when the driver failed (LastError set).
  bool ReadInto(size_t count, int timeout_ms, size_t* got);
  // Takes what the driver holds now into the empty own buffer; the byte count.
  size_t TakeQueued();
  // Closes the device: input discarded (output never is), DTR and RTS dropped.
  void Release();

  SerialDevice device_;
  bool lost_ = false;
  int last_error_ = 0;
  int read_timeout_ms_ = -1;  // as last set on the driver; -1 when unknown

  size_t buffer_begin_ = 0;
  size_t buffer_end_ = 0;
  std::array<uint8_t, 16384> buffer_{};
};

}  // namespace gris
