#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/stop_signals.h"
#include "endpoint.h"

namespace gris::device {

// A real serial port (a USB adapter, a UART; on Windows COM<n> or a virtual COM
// pair) through which this tool acts as the device, over a cable to the machine
// that runs the program. Opened raw, 8N1, no flow control, for this process alone,
// with DTR and RTS asserted. When it goes away (an unplugged adapter), it is opened
// again every half second. What is the same everywhere is written once
// (serial_endpoint.cc); the opening and closing are the platform's
// (posix_serial_endpoint.cc, win32_serial_endpoint.cc).
class SerialEndpoint : public Endpoint {
 public:
  // `name` is the device's path (/dev/ttyUSB0), or on Windows a port name (COM3)
  // or a device path (\\.\COM3). Null, with the reason in *error, on failure.
  static std::unique_ptr<SerialEndpoint> Open(const std::string& name, int32_t baud,
                                              const ProcessStopSignals& stop,
                                              std::string* error);

  LineHandle handle() const override;
  std::string Description() const override;
  bool WaitsForPeer() const override { return false; }
  // At once while the device is there; after it went away, when it is back.
  LineStatus WaitAttached() override;
  bool Hangup(std::string* error) override;
  bool Renew(std::string* /*error*/) override { return true; }

 private:
  // The platform's open device, and how it is closed.
  struct Device;
  struct DeviceCloser {
    void operator()(Device* device) const;
  };

  SerialEndpoint(std::string name, int32_t baud, const ProcessStopSignals& stop)
      : name_(std::move(name)), baud_(baud), stop_(stop) {}
  // True when the device is not open, or has gone away.
  bool Gone() const { return device_ == nullptr || DeviceGone(); }

  // The platform's side. Opens the device into device_; false with the reason in
  // *error.
  bool OpenDevice(std::string* error);
  // True when the open device has gone away (an unplugged adapter).
  bool DeviceGone() const;

  std::string name_;
  int32_t baud_;
  const ProcessStopSignals& stop_;
  std::unique_ptr<Device, DeviceCloser> device_;  // null while closed
};

}  // namespace gris::device
