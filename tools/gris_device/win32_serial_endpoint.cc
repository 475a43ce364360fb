#include "serial_endpoint.h"

#include <cstring>

#include "core/win32_serial_device.h"

namespace gris::device {

struct SerialEndpoint::Device {
  SerialDevice serial;
};

SerialEndpoint::SerialEndpoint(std::string name, int32_t baud, const ProcessStopSignals& stop)
    : name_(std::move(name)), baud_(baud), stop_(stop), device_(std::make_unique<Device>()) {}

SerialEndpoint::~SerialEndpoint() = default;

LineHandle SerialEndpoint::handle() const {
  return reinterpret_cast<LineHandle>(device_->serial.port.Get());
}

bool SerialEndpoint::OpenDevice(std::string* error) {
  const std::string path = Win32DevicePath(name_);
  if (path.empty()) {
    *error = "'" + name_ + "': not a port name (COM1 to COM255) nor a device path";
    return false;
  }
  int cause = 0;
  std::string step;
  if (OpenSerialDevice(path, baud_, &device_->serial, &cause, &step)) return true;
  *error = "'" + name_ + "': " + step + ": " + std::strerror(cause);
  return false;
}

// The port goes before this program's claim on its name.
void SerialEndpoint::CloseDevice() {
  device_->serial.port.Reset();
  device_->serial.claim.Reset();
}

bool SerialEndpoint::Gone() const {
  if (!device_->serial.port.Valid()) return true;
  DWORD errors = 0;
  COMSTAT status{};
  return !ClearCommError(device_->serial.port.Get(), &errors, &status);
}

}  // namespace gris::device
