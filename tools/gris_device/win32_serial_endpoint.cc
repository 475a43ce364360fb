#include "win32_serial_endpoint.h"

#include <cstring>

namespace gris::device {
namespace {

constexpr auto kRetry = std::chrono::milliseconds(500);
constexpr auto kHangupPause = std::chrono::seconds(1);

}  // namespace

std::unique_ptr<SerialEndpoint> SerialEndpoint::Open(const std::string& name, int32_t baud,
                                                     std::string* error) {
  std::unique_ptr<SerialEndpoint> endpoint(new SerialEndpoint(name, baud));
  if (!endpoint->OpenDevice(error)) return nullptr;
  return endpoint;
}

bool SerialEndpoint::OpenDevice(std::string* error) {
  const std::string path = Win32DevicePath(name_);
  if (path.empty()) {
    *error = "'" + name_ + "': not a port name (COM1 to COM255) nor a device path";
    return false;
  }
  int cause = 0;
  std::string step;
  if (OpenSerialDevice(path, baud_, &device_, &cause, &step)) return true;
  *error = "'" + name_ + "': " + step + ": " + std::strerror(cause);
  return false;
}

std::string SerialEndpoint::Description() const {
  return name_ + " at " + std::to_string(baud_) + " baud";
}

bool SerialEndpoint::Gone() const {
  if (!device_.port.Valid()) return true;
  DWORD errors = 0;
  COMSTAT status{};
  return !ClearCommError(device_.port.Get(), &errors, &status);
}

LineStatus SerialEndpoint::WaitAttached() {
  while (Gone()) {
    device_.port.Reset();
    device_.claim.Reset();
    std::string ignored;
    if (OpenDevice(&ignored)) break;
    if (!PauseUntil(Clock::now() + kRetry)) return LineStatus::kInterrupted;
  }
  return LineStatus::kOk;
}

bool SerialEndpoint::Hangup(std::string* error) {
  device_.port.Reset();
  device_.claim.Reset();
  if (!PauseUntil(Clock::now() + kHangupPause)) return true;  // interrupted: the loop ends
  return OpenDevice(error);
}

}  // namespace gris::device
