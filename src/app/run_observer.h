#pragma once

#include <cstdint>

#include "link/reception.h"

namespace gris {

// What the command line adds around the command loop (recording, the link
// readout, console lines without a window, the run's limits), told of what the
// loop does. The program run without options has none.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // After a key was acted on, unless it ended the run.
  virtual void AfterKey(int key) = 0;
  // After a reception, acknowledged; the picture holds the frame when it came whole.
  virtual void AfterReception(const ReceptionResult& result) = 0;
  // After the port was found lost or opened again (status line 5 says which).
  virtual void AfterPortChange() = 0;
  // Once a pass, before anything else: false ends the run as the key Q does.
  virtual bool KeepRunning(int64_t now_ms) = 0;
  // How long the loop may sleep before the observer has something to do.
  virtual int MsUntilDue(int64_t now_ms) = 0;
};

}  // namespace gris
