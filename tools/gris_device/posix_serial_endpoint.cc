#include "serial_endpoint.h"

#include <poll.h>

#include <cerrno>
#include <cstring>

#include "core/posix_serial_device.h"
#include "core/posix_unique_fd.h"

namespace gris::device {

struct SerialEndpoint::Device {
  UniqueFd fd;
};

SerialEndpoint::SerialEndpoint(std::string name, int32_t baud, const ProcessStopSignals& stop)
    : name_(std::move(name)), baud_(baud), stop_(stop), device_(std::make_unique<Device>()) {}

SerialEndpoint::~SerialEndpoint() = default;

LineHandle SerialEndpoint::handle() const { return device_->fd.Get(); }

bool SerialEndpoint::OpenDevice(std::string* error) {
  // HUPCL stays as the device had it, and a read that finds nothing fails with
  // EAGAIN rather than give 0 bytes, which Line takes for a hang-up.
  const RawLineMode mode{.drop_lines_on_close = false, .min_read_bytes = 1, .baud_rate = baud_};
  std::string step;
  if (OpenSerialDevice(name_, mode, &device_->fd, &step)) return true;
  *error = "'" + name_ + "': " + step + ": " + std::strerror(errno);
  return false;
}

void SerialEndpoint::CloseDevice() { device_->fd.Reset(); }

bool SerialEndpoint::Gone() const {
  if (!device_->fd.Valid()) return true;
  pollfd state = {device_->fd.Get(), 0, 0};
  return ::poll(&state, 1, 0) < 0 || (state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace gris::device
