#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/win32_serial_device.h"
#include "link/buffered_serial_port.h"

namespace gris {

// A serial port of Windows ("COM3", or a device path such as "\\.\COM3"), through
// the Win32 communications API on a handle without overlapped I/O. Every wait is
// one ReadFile under a total read timeout (COMMTIMEOUTS), asking for one byte so
// that it returns as soon as that byte is there; everything else the driver holds
// is then taken at once by a read that does not wait.
//
// A device that goes away while open (an unplugged adapter; under Wine, the far
// end of the pseudo-terminal behind the port closed) makes the driver refuse
// ClearCommError and writes: that is how the port sees itself Lost. There is no
// descriptor to poll: PollDescriptor gives -1, and the idle wait of Windows asks
// PendingInput instead.
class Win32SerialPort : public BufferedSerialPort {
 public:
  Win32SerialPort() = default;
  ~Win32SerialPort() override;

  int PollDescriptor() const override { return -1; }
  bool IsOpen() const override { return device_.port.Valid(); }

 private:
  // The port by its device path, with the claim of its name (OpenSerialDevice).
  bool Open(std::string_view name) override;
  // Through the DCB, read back from the driver.
  bool ApplyLineFormat(int32_t baud_rate, int data_bits, char parity, int stop_bits,
                       bool xon_xoff, bool rts_cts) override;
  // What the driver's input queue holds, read without waiting.
  bool ReadArrived() override;
  // One byte under the read timeout, then what came with it.
  bool ReadWithin(int timeout_ms) override;
  // Reads up to into.size() bytes into `into`, waiting up to timeout_ms (0: not
  // at all) for them; *got the bytes read. False only when the driver failed
  // (LastError set).
  bool ReadInto(std::span<uint8_t> into, int timeout_ms, size_t* got);
  // Sets the read timeout unless it is set so already.
  bool UseReadTimeout(int timeout_ms);
  bool WriteAll(std::span<const uint8_t> bytes) override;
  // A driver call failed with `code`: the port is Lost when the driver no longer
  // answers ClearCommError either (the device went away), else LastError takes
  // the call's error. Returns false.
  bool FailCall(DWORD code);
  // The counts of the driver's queues (Queues).
  bool QueuedInput(int32_t* count) override;
  bool QueuedOutput(int32_t* count) override;
  // The driver's queues, from ClearCommError; false (the port then Lost) when the
  // driver refuses, which is how a device that went away shows.
  bool Queues(COMSTAT* status);
  bool WaitUntilSent() override;
  bool DiscardQueues() override;
  // Closes the device: input discarded (output never is), DTR and RTS dropped.
  void Release();

  SerialDevice device_;
  int read_timeout_ms_ = -1;  // as last set on the driver; -1 when unknown
};

}  // namespace gris
