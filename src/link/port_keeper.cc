#include "link/port_keeper.h"

#include <algorithm>
#include <utility>

#include "core/serial_errors.h"

namespace gris {

PortKeeper::PortKeeper(PortOwner& owner, LinkEvents& events, std::string name, int32_t baud_rate)
    : owner_(owner), events_(events), name_(std::move(name)), baud_rate_(baud_rate) {}

void PortKeeper::ReopenWhenLost(int64_t now_ms) {
  if (!lost_) {
    const SerialPort* port = owner_.Port();
    if (port != nullptr && !port->Lost()) return;
    // The device is gone: give up the descriptor at once, so that the device can
    // be made anew under the same name (a pseudo-terminal is freed only once its
    // last user closes it).
    owner_.Close();
    lost_ = true;
    refusal_told_ = false;
    next_try_ms_ = now_ms;
    events_.PortLost();
  }
  if (now_ms < next_try_ms_) return;
  if (owner_.Open(name_, baud_rate_)) {
    lost_ = false;
    const bool first = awaited_;
    awaited_ = false;
    events_.PortFound(first);
    return;
  }
  next_try_ms_ = now_ms + kRetryMs;
  if (owner_.OpenError() == kSessionTerminalError && !refusal_told_) {
    refusal_told_ = true;
    events_.PortRefused();
  }
}

void PortKeeper::AwaitFirstOpening(int64_t now_ms) {
  owner_.Close();
  lost_ = true;
  awaited_ = true;
  refusal_told_ = false;
  next_try_ms_ = now_ms;
  events_.PortAwaited();
}

int PortKeeper::MsUntilNextTry(int64_t now_ms) const {
  if (!lost_) return -1;
  return static_cast<int>(std::clamp<int64_t>(next_try_ms_ - now_ms, 0, kRetryMs));
}

}  // namespace gris
