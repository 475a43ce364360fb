#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "link/serial_port.h"
#include "core/posix_unique_fd.h"
#include "link/arrival_pace.h"

namespace gris {

// A serial port over a Linux terminal device (a UART, a USB adapter, a
// pseudo-terminal), through termios. The line is raw and non-blocking; every wait
// blocks in poll() against a monotonic deadline. Received bytes are read ahead in
// chunks into the port's own buffer, so that reading a byte costs no system call.
//
// A device that goes away while open (an unplugged adapter, a closed
// pseudo-terminal master) makes the port Lost: from then on waits fail at once,
// PendingInput gives 0 and PollDescriptor gives -1, so no caller can spin on a
// descriptor that is always ready.
class PosixSerialPort : public SerialPort {
 public:
  // Maps a port name to the path of the device to open; "" for an unknown name.
  using NameResolver = std::function<std::string(std::string_view name)>;

  // Without a resolver, OpenDevice takes the name as the device path itself.
  explicit PosixSerialPort(NameResolver resolver = nullptr);
  ~PosixSerialPort() override;
  PosixSerialPort(const PosixSerialPort&) = delete;
  PosixSerialPort& operator=(const PosixSerialPort&) = delete;

  void OpenDevice(std::string_view name) override;
  void SetLineFormat(int32_t baud_rate, int data_bits, char parity, int stop_bits,
                     bool xon_xoff, bool rts_cts) override;
  int LastError() const override { return last_error_; }
  bool WaitForInput(int timeout_ms) override;
  bool WaitForBytes(int32_t count, int timeout_ms) override;
  uint8_t ReadByte(int timeout_ms) override;
  int32_t ReadBuffered(uint8_t* out, int32_t count) override;
  void WriteByte(uint8_t byte) override;
  void WriteBytes(std::span<const uint8_t> bytes) override;
  int32_t PendingInput() override;
  int32_t PendingOutput() override;
  void DrainOutput() override;
  void PurgeBuffers() override;
  int PollDescriptor() const override;
  bool Lost() const override { return lost_; }

  bool IsOpen() const { return fd_.Valid(); }

 private:
  // Records the outcome of an operation in LastError; Fail returns false.
  void Succeed() { last_error_ = 0; }
  bool Fail(int error);
  // Checks that the port can be used; sets LastError when it cannot.
  bool Usable();
  // The work of OpenDevice, SetLineFormat, WriteBytes and DrainOutput: false with
  // LastError set at the first step that fails, true when all went well (the
  // caller then records the success).
  bool Open(std::string_view name);
  bool ApplyLineFormat(int32_t baud_rate, int data_bits, char parity, int stop_bits,
                       bool xon_xoff, bool rts_cts);
  bool WriteAll(std::span<const uint8_t> bytes);
  bool WaitUntilSent();
  // One read into the empty own buffer. Returns the bytes read; marks the port
  // lost on EIO, or on end of file when poll() had reported the descriptor
  // ready (polled_ready), as a read with nothing to give returns 0 bytes too.
  size_t ReadChunk(bool polled_ready);
  // The wait of WaitForInput, without starting a new stretch of reception.
  bool WaitForNextByte(int timeout_ms);
  // Closes the device: input discarded (output is never thrown away), DTR and RTS
  // dropped, exclusivity given up.
  void Release();

  NameResolver resolver_;
  UniqueFd fd_;
  bool lost_ = false;
  int last_error_ = 0;
  // A read at least this large says that the line delivered faster than it was
  // read: a terminal hands over at most about 4 KiB at a time, and a line paced at
  // 4 Mbaud gives under 1 KiB between two reads of a reader keeping up.
  static constexpr size_t kBacklogChunk = 2048;

  size_t buffer_begin_ = 0;
  size_t buffer_end_ = 0;
  // Whether the next wait should try a read before it polls (see WaitForInput).
  bool backlog_likely_ = true;
  // The pace of the reads since the last WaitForInput, for letting a slow line's
  // bytes gather (WaitForBytes).
  ArrivalPace pace_;
  std::array<uint8_t, 16384> buffer_{};
};

}  // namespace gris
