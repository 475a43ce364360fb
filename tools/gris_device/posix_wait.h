#pragma once

#include "line.h"

// The POSIX side's waits: every one is a poll that includes the interrupt's pipe.

namespace gris::device {

// Readable once a stop signal arrived (posix_interrupt.cc).
int InterruptWakeFd();

// Waits until fd is ready for `events`, the line hangs up, the deadline passes or
// an interrupt arrives, without using the processor meanwhile (posix_line.cc).
LineStatus WaitFd(int fd, short events, Clock::time_point deadline);

}  // namespace gris::device
