#pragma once

#include "app/stop_signals.h"
#include "core/unique_fd.h"

namespace gris {

// The stop signals on POSIX: SIGINT, SIGTERM and SIGHUP. The handler only notes
// the signal and writes a byte to a pipe that the idle wait polls, so the loop
// wakes at once. A second signal gets the action that was installed before (the
// terminal given back, then the signal's own default action). Only one may exist
// at a time; made after the console, whose terminal guard it hands over to.
class PosixStopSignals : public StopSignals {
 public:
  PosixStopSignals();
  ~PosixStopSignals() override;
  PosixStopSignals(const PosixStopSignals&) = delete;
  PosixStopSignals& operator=(const PosixStopSignals&) = delete;

  bool Requested() const override;
  // Readable once one of the signals came: for the idle wait to poll.
  int WakeDescriptor() const { return read_end_.Get(); }

 private:
  UniqueFd read_end_;
  UniqueFd write_end_;
};

}  // namespace gris
