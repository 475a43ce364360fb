#pragma once

#include <cstdint>
#include <string>

#include "link/link_events.h"
#include "link/port_owner.h"
#include "link/serial_port.h"

namespace gris {

// Keeps the run's port open across a device that goes away and comes back (an
// adapter unplugged and plugged in again, a simulator restarted). While the port
// is lost it is tried again every kRetryMs, by its name, so that a COM<n> link or
// a /dev/serial/by-id path is resolved anew and follows the device to wherever it
// reappears; the line settings are the same as at the first opening. What happens
// to the port is told to the run's LinkEvents.
class PortKeeper {
 public:
  static constexpr int kRetryMs = 500;

  // `name` is what `owner` opened ("COM3", or a device path) and opens again.
  PortKeeper(PortOwner& owner, LinkEvents& events, std::string name, int32_t baud_rate);

  // The open port; null while it is lost or awaited.
  SerialPort* Port() { return owner_.Port(); }
  // Whether the port is lost (or awaited) and being tried again.
  bool Lost() const { return lost_; }

  // For a port that was not there when the run started: told as awaited, then
  // tried as a lost one is, from now on, and told as found for the first time when
  // it opens.
  void AwaitFirstOpening(int64_t now_ms);

  // Called once a pass of the command loop. A port whose device has gone away is
  // released and told as lost; a lost port is opened again at once and then every
  // kRetryMs, and told as found when that works. A try that finds a session's
  // terminal behind the name is told the first time only.
  void ReopenWhenLost(int64_t now_ms);
  // Milliseconds until the next try while the port is lost; -1 while it is open.
  int MsUntilNextTry(int64_t now_ms) const;

 private:
  PortOwner& owner_;
  LinkEvents& events_;
  std::string name_;
  int32_t baud_rate_;
  bool lost_ = false;
  bool awaited_ = false;  // lost since the start: never opened yet
  bool refusal_told_ = false;  // since the port went away
  int64_t next_try_ms_ = 0;
};

}  // namespace gris
