/*
 * Keeps a serial device usable across unplugging and deliberate hang-ups, with the opening itself
 * left to OpenDevice. Open gives up when its first try fails, while WaitAttached keeps trying
 * until the device is back or a stop is requested.
 */
#include "serial_endpoint.h"

namespace gris::device {
namespace {

constexpr auto kRetry = std::chrono::milliseconds(500);
constexpr auto kHangupPause = std::chrono::seconds(1);

}  // namespace

std::unique_ptr<SerialEndpoint> SerialEndpoint::Open(const std::string& name, int32_t baud,
                                                     const ProcessStopSignals& stop,
                                                     std::string* error) {
  std::unique_ptr<SerialEndpoint> endpoint(new SerialEndpoint(name, baud, stop));
  if (!endpoint->OpenDevice(error)) return nullptr;
  return endpoint;
}

std::string SerialEndpoint::Description() const {
  return name_ + " at " + std::to_string(baud_) + " baud";
}

LineStatus SerialEndpoint::WaitAttached() {
  while (Gone()) {
    // Releases the dead device before its name is opened again. After a failed try device_ is
    // null, which Gone also reports as gone, so the loop continues.
    device_.reset();
    std::string ignored;
    if (OpenDevice(&ignored)) break;
    if (!PauseUntil(stop_, Clock::now() + kRetry)) return LineStatus::kInterrupted;
  }
  return LineStatus::kOk;
}

bool SerialEndpoint::Hangup(std::string* error) {
  device_.reset();
  if (!PauseUntil(stop_, Clock::now() + kHangupPause)) return true;  // stopped: the loop ends
  return OpenDevice(error);
}

}  // namespace gris::device
