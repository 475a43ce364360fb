#pragma once

#include "line.h"

// The POSIX side's waits: every one is a poll that includes the stop signals'
// wake-up.

namespace gris::device {

// Waits until fd is ready for `events`, the line hangs up, the deadline passes or
// a stop request comes, without using the processor meanwhile (posix_line.cc).
// fd -1 waits for the deadline or a stop alone.
LineStatus WaitFd(const ProcessStopSignals& stop, int fd, short events,
                  Clock::time_point deadline);

}  // namespace gris::device
