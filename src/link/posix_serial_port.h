#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/posix_unique_fd.h"
#include "link/arrival_pace.h"
#include "link/buffered_serial_port.h"

namespace gris {

// A serial port over a Linux terminal device (a UART, a USB adapter, a
// pseudo-terminal), through termios. The line is raw and non-blocking; every wait
// blocks in poll(). A device that goes away (an unplugged adapter, a closed
// pseudo-terminal master) also makes PollDescriptor give -1, so that the idle
// wait does not poll a descriptor that is always ready.
class PosixSerialPort : public BufferedSerialPort {
 public:
  // Maps a port name to the path of the device to open; "" for an unknown name.
  using NameResolver = std::function<std::string(std::string_view name)>;

  // Without a resolver, OpenDevice takes the name as the device path itself.
  explicit PosixSerialPort(NameResolver resolver = nullptr);
  ~PosixSerialPort() override;

  // A new stretch of reception starts: its pace is learnt anew (WaitForBytes).
  bool WaitForInput(int timeout_ms) override;
  bool WaitForBytes(int32_t count, int timeout_ms) override;
  void PurgeBuffers() override;
  int PollDescriptor() const override;
  bool IsOpen() const override { return fd_.Valid(); }

 private:
  // The device at the path the resolver gives, raw and non-blocking, for this
  // program alone (OpenSerialDevice).
  bool Open(std::string_view name) override;
  // Through termios, read back from the driver; speeds without a B<n> code
  // through SetLineSpeed.
  bool ApplyLineFormat(int32_t baud_rate, int data_bits, char parity, int stop_bits,
                       bool xon_xoff, bool rts_cts) override;
  // One read into the empty own buffer, the read of every wait; true when it took
  // bytes. Marks the port lost on EIO, or on end of file when poll() had reported
  // the descriptor ready (polled_ready), as a read with nothing to give returns 0
  // bytes too.
  bool ReadChunk(bool polled_ready);
  // A read without a poll(), only while the last read suggests a backlog.
  bool ReadArrived() override;
  // poll(), then a read of what it found.
  bool ReadWithin(int timeout_ms) override;
  bool WriteAll(std::span<const uint8_t> bytes) override;
  // FIONREAD; with nothing there, a look whether the device has hung up.
  bool QueuedInput(int32_t* count) override;
  bool QueuedOutput(int32_t* count) override;
  bool WaitUntilSent() override;
  bool DiscardQueues() override;
  // Closes the device: input discarded (output is never thrown away), DTR and RTS
  // dropped, exclusivity given up.
  void Release();

  NameResolver resolver_;
  UniqueFd fd_;
  // A read at least this large says that the line delivered faster than it was
  // read: a terminal hands over at most about 4 KiB at a time, and a line paced at
  // 4 Mbaud gives under 1 KiB between two reads of a reader keeping up.
  static constexpr size_t kBacklogChunk = 2048;
  // Whether the next wait should try a read before it polls (see ReadArrived).
  bool backlog_likely_ = true;
  // The pace of the reads since the last WaitForInput, for letting a slow line's
  // bytes gather (WaitForBytes).
  ArrivalPace pace_;
};

}  // namespace gris
