#include "link/port_keeper.h"

#include <algorithm>
#include <utility>

namespace gris {

std::string PortAwaitedText(const std::string& label) { return "en attente du port : " + label; }

PortKeeper::PortKeeper(PortOwner& owner, Display& display, std::string name, int32_t baud_rate,
                       std::string label)
    : owner_(owner),
      display_(display),
      name_(std::move(name)),
      baud_rate_(baud_rate),
      label_(std::move(label)) {}

PortChange PortKeeper::ReopenWhenLost(int64_t now_ms) {
  PortChange change;
  if (!lost_) {
    const SerialPort* port = owner_.Port();
    if (port != nullptr && !port->Lost()) return change;
    // The device is gone: give up the descriptor at once, so that the device can
    // be made anew under the same name (a pseudo-terminal is freed only once its
    // last user closes it).
    owner_.Close();
    lost_ = true;
    next_try_ms_ = now_ms;
    change.lost = true;
    change.lost_text = LostText();
    display_.ShowStatusLine(Display::kMessageLine, change.lost_text);
  }
  if (now_ms < next_try_ms_) return change;
  if (owner_.Open(name_, baud_rate_)) {
    lost_ = false;
    change.found = true;
    change.found_text = (awaited_ ? "port serie trouve : " : "port serie retrouve : ") + label_;
    display_.ShowStatusLine(Display::kMessageLine, change.found_text);
    awaited_ = false;
    return change;
  }
  next_try_ms_ = now_ms + kRetryMs;
  return change;
}

void PortKeeper::AwaitFirstOpening(int64_t now_ms) {
  owner_.Close();
  lost_ = true;
  awaited_ = true;
  next_try_ms_ = now_ms;
  display_.ShowStatusLine(Display::kMessageLine, LostText());
}

std::string PortKeeper::LostText() const {
  if (!lost_) return "";
  return awaited_ ? PortAwaitedText(label_) : "port serie perdu : " + label_;
}

int PortKeeper::MsUntilNextTry(int64_t now_ms) const {
  if (!lost_) return -1;
  return static_cast<int>(std::clamp<int64_t>(next_try_ms_ - now_ms, 0, kRetryMs));
}

}  // namespace gris
