#pragma once

#include <poll.h>
#include <time.h>

#include <chrono>

#include <gtest/gtest.h>

#include "link/serial_port.h"

namespace gris {

// Runs the command loop's idle passes for 300 ms on a port whose device has hung
// up, as the platform runs them: ask PendingInput, try a short wait, then block in
// poll() on the port's descriptor (one of -1 is skipped, so each pass waits its
// 20 ms). Nothing may wait, and the passes may not spin: under 50 ms of processor
// time and under 100 passes.
inline void ExpectIdleWithoutSpinning(SerialPort& port) {
  const auto process_cpu_ms = [] {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
  };
  const double cpu_start = process_cpu_ms();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  int passes = 0;
  while (std::chrono::steady_clock::now() < end) {
    ++passes;
    EXPECT_EQ(port.PendingInput(), 0);
    EXPECT_FALSE(port.WaitForInput(100));
    pollfd entry{port.PollDescriptor(), POLLIN, 0};
    poll(&entry, 1, 20);
  }
  EXPECT_LT(process_cpu_ms() - cpu_start, 50.0) << passes << " passes";
  EXPECT_LT(passes, 100);
  EXPECT_EQ(port.PollDescriptor(), -1);
  EXPECT_TRUE(port.Lost());
}

}  // namespace gris
