#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace gris {

// One serial port of the machine. Abstract so it can be faked in tests; the real
// one is the platform's (PosixSerialPort, Win32SerialPort), above what they share
// (BufferedSerialPort, buffered_serial_port.h). Every failure is reported through
// LastError, never thrown. A new port is closed with LastError 0; destroying it
// releases the device.
class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Opens the port of that name ("COM3") for reading and writing by this program
  // alone, asserts DTR and RTS and empties both buffers.
  virtual void OpenDevice(std::string_view name) = 0;
  // Sets speed and frame format: data bits 5 to 8, parity 'N', 'E' or 'O', stop
  // bits 1 or 2, and the two kinds of flow control. DTR and RTS stay asserted.
  virtual void SetLineFormat(int32_t baud_rate, int data_bits, char parity, int stop_bits,
                             bool xon_xoff, bool rts_cts) = 0;
  // 0 after a successful operation, non-zero (an errno value) after a failed one.
  virtual int LastError() const = 0;
  // True at once when a received byte can be read, else as soon as one arrives
  // within timeout_ms; false when none did, or when the device has gone away.
  virtual bool WaitForInput(int timeout_ms) = 0;
  // The same, for a reader that wants `count` more bytes: a port may first let some
  // of them gather when they trickle in slower than it reads, so that a slow line
  // wakes the reader less often, but never waits longer than they take to come.
  virtual bool WaitForBytes(int32_t /*count*/, int timeout_ms) {
    return WaitForInput(timeout_ms);
  }
  // The next received byte, waiting up to timeout_ms for it; 0 with LastError set
  // when none came.
  virtual uint8_t ReadByte(int timeout_ms) = 0;
  // Moves up to `count` received bytes that the port already holds in its own
  // buffer into `out`, as that many ReadByte calls would, and gives how many: the
  // bulk path of the reception, which neither waits nor asks the device. A port
  // with no buffer of its own gives 0, and the caller reads byte by byte.
  virtual int32_t ReadBuffered(uint8_t* /*out*/, int32_t /*count*/) { return 0; }
  // Queues one byte for sending after those written before it.
  virtual void WriteByte(uint8_t byte) = 0;
  // The same as WriteByte for each of `bytes` in turn, which is what a port does
  // unless it can hand them all to the device at once: the acknowledgement then
  // reaches the far end in one piece.
  virtual void WriteBytes(std::span<const uint8_t> bytes) {
    for (const uint8_t byte : bytes) WriteByte(byte);
  }
  // The number of received bytes that can be read now, without reading them; 0
  // when none, when it cannot be told, or once the device has gone away.
  virtual int32_t PendingInput() = 0;
  // The number of bytes queued and not yet sent; 0 once all have left and when it
  // cannot be told.
  virtual int32_t PendingOutput() = 0;
  // Blocks until the queued bytes have left, or for a short while when that cannot
  // be waited for; never spins. Callers check PendingOutput afterwards.
  virtual void DrainOutput() = 0;
  // Discards every received byte not yet read and every byte not yet sent,
  // including those the component holds itself.
  virtual void PurgeBuffers() = 0;
  // A descriptor the platform's idle wait may poll for readability beside the
  // console; -1 when none (closed, a fake, or the device has gone away). Only the
  // platform layer uses it, never the program's logic. Bytes the port already
  // holds in its own buffer do not make it readable: ask PendingInput first.
  virtual int PollDescriptor() const = 0;
  // True once the device has gone away under the open port (an adapter unplugged,
  // the far end of a pseudo-terminal closed): nothing will come from it again, and
  // only opening the port anew can bring it back.
  virtual bool Lost() const { return false; }
};

// The machine's serial ports. Abstract so the port menu can be tested with fakes;
// the real one is the platform's (MakeMachinePortSystem, link/machine_ports.h).
class PortSystem {
 public:
  virtual ~PortSystem() = default;

  // The names of the machine's ports ("COM3") joined by single commas, none after
  // the last; empty when there is none.
  virtual std::string ListPortNames() = 0;
  // A new, closed port whose OpenDevice knows this system's names ("COM3") and
  // takes a name with a "/" in it as the path of a device.
  virtual std::unique_ptr<SerialPort> CreatePort() = 0;
  // The device that a port name opens, every link followed ("/dev/ttyUSB0" for a
  // COM<n> link to a /dev/serial/by-id name); "" when it cannot be told. For what
  // the recording says of a run.
  virtual std::string DevicePath(std::string_view name) { return std::string(name); }
};

}  // namespace gris
