#include "posix_serial_endpoint.h"

#include <poll.h>

#include <cerrno>
#include <cstring>

#include "core/posix_serial_device.h"

namespace gris::device {
namespace {

constexpr auto kRetry = std::chrono::milliseconds(500);
constexpr auto kHangupPause = std::chrono::seconds(1);

}  // namespace

std::unique_ptr<SerialEndpoint> SerialEndpoint::Open(const std::string& path, int32_t baud,
                                                     std::string* error) {
  std::unique_ptr<SerialEndpoint> endpoint(new SerialEndpoint(path, baud));
  if (!endpoint->OpenDevice(error)) return nullptr;
  return endpoint;
}

bool SerialEndpoint::OpenDevice(std::string* error) {
  // HUPCL stays as the device had it, and a read that finds nothing fails with
  // EAGAIN rather than give 0 bytes, which Line takes for a hang-up.
  const RawLineMode mode{.drop_lines_on_close = false, .min_read_bytes = 1, .baud_rate = baud_};
  std::string step;
  if (OpenSerialDevice(path_, mode, &fd_, &step)) return true;
  *error = "'" + path_ + "': " + step + ": " + std::strerror(errno);
  return false;
}

std::string SerialEndpoint::Description() const {
  return path_ + " at " + std::to_string(baud_) + " baud";
}

bool SerialEndpoint::Gone() const {
  if (!fd_.Valid()) return true;
  pollfd state = {fd_.Get(), 0, 0};
  return ::poll(&state, 1, 0) < 0 || (state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

LineStatus SerialEndpoint::WaitAttached() {
  while (Gone()) {
    fd_.Reset();
    std::string ignored;
    if (OpenDevice(&ignored)) break;
    if (!PauseUntil(Clock::now() + kRetry)) return LineStatus::kInterrupted;
  }
  return LineStatus::kOk;
}

bool SerialEndpoint::Hangup(std::string* error) {
  fd_.Reset();
  if (!PauseUntil(Clock::now() + kHangupPause)) return true;  // interrupted: the loop ends
  return OpenDevice(error);
}

}  // namespace gris::device
