#pragma once

#include <cstdint>
#include <string>

#include "app/idle_waiter.h"
#include "link/reception.h"

namespace gris {

// A change of the run's port as the observers are told of it: found lost, opened
// (again, or for the first time after it was awaited), or, while away, refused as
// the terminal of a session, with the words status line 5 gave it.
struct PortChange {
  bool lost = false;
  bool found = false;
  bool refused = false;
  std::string lost_text;
  std::string found_text;
  std::string refused_text;
};

// What the command line adds around the command loop (recording, the link
// readout, console lines without a window, the run's limits, the stop signals),
// told of what the loop does; each does one of these (run_observers.h), and an
// ObserverList tells them all. The program run without options has none. Every
// hook does nothing by default: an observer overrides what its job needs.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // After a key was acted on, unless it ended the run.
  virtual void AfterKey(int /*key*/) {}
  // After a reception, acknowledged; the picture holds the frame when it came whole.
  virtual void AfterReception(const ReceptionResult& /*result*/) {}
  // While a frame comes in, at each progress count of its pixel bytes (every
  // kProgressStep): `count` of the `total` the header announced, at `now_ms`.
  virtual void DuringReception(uint16_t /*count*/, uint16_t /*total*/, int64_t /*now_ms*/) {}
  // After the port was found lost or opened (status line 5 says so).
  virtual void AfterPortChange(const PortChange& /*change*/) {}
  // Once a pass, before anything else: false ends the run as the key Q does.
  virtual bool KeepRunning(int64_t /*now_ms*/) { return true; }
  // How long the loop may sleep before the observer has something to do.
  virtual int MsUntilDue(int64_t /*now_ms*/) { return IdleWaiter::kLongestWaitMs; }
  // Once the loop has ended and the window is closed, before the port is released.
  virtual void RunEnded() {}
};

}  // namespace gris
