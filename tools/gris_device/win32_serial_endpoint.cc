/*
 * Opens a Windows serial port for the endpoint, tells whether it is still there and releases it. A
 * new device is held locally until opening succeeds, so a failed attempt leaves device_ as it was.
 */
#include "serial_endpoint.h"

#include <cstring>

#include "core/win32_serial_device.h"

namespace gris::device {

// The port goes before this program's claim on its name, as SerialDevice is laid
// out.
struct SerialEndpoint::Device {
  SerialDevice serial;
};

bool SerialEndpoint::OpenDevice(std::string* error) {
  const std::string path = Win32DevicePath(name_);
  if (path.empty()) {
    *error = "'" + name_ + "': not a port name (COM1 to COM255) nor a device path";
    return false;
  }
  std::unique_ptr<Device, DeviceCloser> device(new Device);
  int cause = 0;
  std::string step;
  if (!OpenSerialDevice(path, baud_, &device->serial, &cause, &step)) {
    *error = "'" + name_ + "': " + step + ": " + std::strerror(cause);
    return false;
  }
  device_ = std::move(device);
  return true;
}

// Needs an open device: device_ is dereferenced unchecked, whereas handle() answers 0 without one.
bool SerialEndpoint::DeviceGone() const {
  DWORD errors = 0;
  COMSTAT status{};
  return !ClearCommError(device_->serial.port.Get(), &errors, &status);
}

LineHandle SerialEndpoint::handle() const {
  return device_ != nullptr ? reinterpret_cast<LineHandle>(device_->serial.port.Get()) : 0;
}

// Defined here because delete needs the complete Device type, which only this file's struct
// definition gives.
void SerialEndpoint::DeviceCloser::operator()(Device* device) const { delete device; }

}  // namespace gris::device
