#pragma once

#include <cstdint>
#include <string>

#include "display/display.h"
#include "link/port_owner.h"
#include "link/serial_port.h"

namespace gris {

// What status line 5 says while a port that was not there at the start is awaited.
std::string PortAwaitedText(const std::string& label);

// Keeps the run's port open across a device that goes away and comes back (an
// adapter unplugged and plugged in again, a simulator restarted). While the port
// is lost it is tried again every kRetryMs, by its name, so that a COM<n> link or
// a /dev/serial/by-id path is resolved anew and follows the device to wherever it
// reappears; the line settings are the same as at the first opening.
// What one call of PortKeeper::ReopenWhenLost saw: the port found lost, opened
// again, or both (a device back at once), each with the words it put on status
// line 5. True when either happened.
struct PortChange {
  bool lost = false;
  bool found = false;
  std::string lost_text;
  std::string found_text;
  explicit operator bool() const { return lost || found; }
};

class PortKeeper {
 public:
  static constexpr int kRetryMs = 500;

  // `name` is what `owner` opened ("COM3", or a device path) and opens again;
  // `label` names the port on status line 5.
  PortKeeper(PortOwner& owner, Display& display, std::string name, int32_t baud_rate,
             std::string label);

  // The open port; null while it is lost or awaited.
  SerialPort* Port() { return owner_.Port(); }
  const std::string& Label() const { return label_; }
  // Whether the port is lost (or awaited) and being tried again.
  bool Lost() const { return lost_; }

  // For a port that was not there when the run started: it is tried as a lost
  // one is, from now on, with "en attente du port : <label>" on status line 5 until
  // it opens, when "port serie trouve : <label>" is shown.
  void AwaitFirstOpening(int64_t now_ms);
  // What status line 5 says about the port while it is lost or awaited, so that a
  // message written over it (the purge's) can give way to it again; "" while the
  // port is open.
  std::string LostText() const;

  // Called once a pass of the command loop. A port whose device has gone away is
  // released and "port serie perdu : <label>" shown on status line 5; a lost port
  // is opened again at once and then every kRetryMs, and "port serie retrouve :
  // <label>" shown when that works. Says which happened (a status line changed).
  PortChange ReopenWhenLost(int64_t now_ms);
  // Milliseconds until the next try while the port is lost; -1 while it is open.
  int MsUntilNextTry(int64_t now_ms) const;

 private:
  PortOwner& owner_;
  Display& display_;
  std::string name_;
  int32_t baud_rate_;
  std::string label_;
  bool lost_ = false;
  bool awaited_ = false;  // lost since the start: never opened yet
  int64_t next_try_ms_ = 0;
};

}  // namespace gris
