#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/win32_serial_device.h"
#include "endpoint.h"

namespace gris::device {

// A serial port of Windows (COM<n>, a USB adapter or a virtual COM pair) through
// which this tool acts as the device, over a cable to the machine that runs the
// program. Opened raw, 8N1, no flow control, for this process alone, with DTR and
// RTS asserted.
class SerialEndpoint : public Endpoint {
 public:
  // `name` is a port name (COM3) or a device path (\\.\COM3).
  static std::unique_ptr<SerialEndpoint> Open(const std::string& name, int32_t baud,
                                              std::string* error);

  LineHandle handle() const override {
    return reinterpret_cast<LineHandle>(device_.port.Get());
  }
  std::string Description() const override;
  bool WaitsForPeer() const override { return false; }
  // At once while the port is there; after it went away (an unplugged adapter),
  // tries to open it again every half second.
  LineStatus WaitAttached() override;
  bool Hangup(std::string* error) override;
  bool Renew(std::string* /*error*/) override { return true; }

 private:
  SerialEndpoint(std::string name, int32_t baud) : name_(std::move(name)), baud_(baud) {}
  bool OpenDevice(std::string* error);
  bool Gone() const;

  std::string name_;
  int32_t baud_;
  SerialDevice device_;
};

}  // namespace gris::device
