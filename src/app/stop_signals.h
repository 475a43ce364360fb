#pragma once

#include <csignal>

#include "core/unique_fd.h"

namespace gris {

// For a run started with options, often unattended: SIGINT, SIGTERM and SIGHUP end
// the run in order, as the key Q does (the recording closed, the terminal given
// back), instead of killing the program where it stands. The handler only notes
// the signal and writes a byte to a pipe that the idle wait polls, so the loop
// wakes at once; a reception under way is finished first. A second signal while
// the first is being honoured gets the handling that was there before (the
// terminal given back, then the signal's own default action), so a run that does
// not end can still be stopped. Only one may exist at a time.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // True once one of the signals came.
  bool Requested() const;
  // Readable once one of the signals came: for the idle wait to poll.
  int WakeDescriptor() const { return read_end_.Get(); }

 private:
  UniqueFd read_end_;
  UniqueFd write_end_;
  struct sigaction previous_[3] {};
};

}  // namespace gris
