#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "link/serial_port.h"

namespace gris {

// The run's one open port, which this object owns from Open to Close (or to its
// own end), made by the port system.
class PortOwner {
 public:
  explicit PortOwner(PortSystem& system) : system_(system) {}

  // Creates the port, opens the port of that name ("COM3" or, where the port
  // system takes them, a device path) and sets it to baud_rate, 8 data bits, no
  // parity, one stop bit and no flow control. On any failure the port is released
  // again, false returned and the failure's LastError kept for OpenError.
  bool Open(std::string_view name, int32_t baud_rate);
  // The LastError of the last failed Open: 0 when it worked, -1 when no port could
  // be created at all.
  int OpenError() const { return open_error_; }
  // Releases the open port, if any.
  void Close() { port_.reset(); }
  // The open port; null when none is open.
  SerialPort* Port() { return port_.get(); }

 private:
  PortSystem& system_;
  std::unique_ptr<SerialPort> port_;
  int open_error_ = 0;
};

}  // namespace gris
