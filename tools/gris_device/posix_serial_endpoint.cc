#include "serial_endpoint.h"

#include <poll.h>

#include <cerrno>
#include <cstring>

#include "core/posix_serial_device.h"
#include "core/posix_unique_fd.h"
#include "core/serial_errors.h"

namespace gris::device {

struct SerialEndpoint::Device {
  UniqueFd fd;
};

bool SerialEndpoint::OpenDevice(std::string* error) {
  // HUPCL stays as the device had it, and a read that finds nothing fails with
  // EAGAIN rather than give 0 bytes, which Line takes for a hang-up.
  const RawLineMode mode{.drop_lines_on_close = false, .min_read_bytes = 1, .baud_rate = baud_};
  std::unique_ptr<Device, DeviceCloser> device(new Device);
  std::string step;
  if (!OpenSerialDevice(name_, mode, &device->fd, &step)) {
    const int cause = errno;
    *error = "'" + name_ + "': " + step;
    // A session's terminal is said by the step alone: errno has no words for it.
    if (cause != kSessionTerminalError) *error += std::string(": ") + std::strerror(cause);
    return false;
  }
  device_ = std::move(device);
  return true;
}

bool SerialEndpoint::DeviceGone() const {
  pollfd state = {device_->fd.Get(), 0, 0};
  return ::poll(&state, 1, 0) < 0 || (state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

LineHandle SerialEndpoint::handle() const { return device_ != nullptr ? device_->fd.Get() : -1; }

void SerialEndpoint::DeviceCloser::operator()(Device* device) const { delete device; }

}  // namespace gris::device
