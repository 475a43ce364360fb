#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "link/buffered_serial_port.h"
#include "link/serial_port.h"

namespace gris {

// A serial line for the tests of the real port and of the link over it: a port of
// the machine, the near end, which the program opens by its name, joined to a far
// end that the test drives as the device. Each platform makes its own
// (MakeLineEnds): a pseudo-terminal linked as COM7 on Linux; on Windows two COM
// ports of Wine joined by tests/com_ports/run_over_com_ports.py.
class LineEnds {
 public:
  virtual ~LineEnds() = default;

  // The machine's ports as the program sees them, the near end among them.
  virtual PortSystem& System() = 0;
  // The near end's port name ("COM7").
  virtual const std::string& NearName() const = 0;
  // The near end's device path, which opens the same device as its name.
  virtual std::string NearPath() const = 0;
  // The far end writes all of `bytes`; a failure fails the test.
  virtual void Send(std::span<const uint8_t> bytes) = 0;
  // What the far end reads within timeout_ms, up to `count` bytes.
  virtual std::vector<uint8_t> Receive(size_t count, int timeout_ms) = 0;

  // A new, closed port of System(), the platform's own.
  std::unique_ptr<BufferedSerialPort> NewPort();
};

// This platform's line; nullptr when this run has none (the Windows tests run
// without their harness), with the reason in *missing.
std::unique_ptr<LineEnds> MakeLineEnds(std::string* missing);

// What `port` receives within timeout_ms, up to `count` bytes, taken as the
// reception does: in bulk where the port holds them, else byte by byte.
std::vector<uint8_t> ReceiveFrom(SerialPort& port, size_t count, int timeout_ms);

}  // namespace gris
