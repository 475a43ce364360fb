/*
 * Raises SIGHUP in the test process itself to check both stages of a stop request: the first
 * signal sets the flag and makes the wake descriptor readable, the second reaches the handler
 * installed earlier.
 */
#include "core/posix_stop_signals.h"

#include <poll.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>

namespace gris {
namespace {

std::atomic<int> g_handled_before{0};
void HandlerBefore(int) { ++g_handled_before; }

bool Readable(int descriptor) {
  // A timeout of 0 makes poll report the present state without waiting.
  pollfd entry{descriptor, POLLIN, 0};
  return ::poll(&entry, 1, 0) == 1;
}

TEST(ProcessStopSignals, AFirstSignalIsNotedAndWakesASecondGoesToTheActionBefore) {
  // This handler has to be in place before ProcessStopSignals is built, as it is the action the
  // second signal must reach.
  struct sigaction before {};
  before.sa_handler = HandlerBefore;
  sigemptyset(&before.sa_mask);
  struct sigaction saved {};
  ASSERT_EQ(sigaction(SIGHUP, &before, &saved), 0);
  g_handled_before = 0;
  {
    ProcessStopSignals stop;
    ASSERT_TRUE(stop.Installed());
    EXPECT_FALSE(Readable(WakeDescriptor(stop)));

    ASSERT_EQ(raise(SIGHUP), 0);
    EXPECT_TRUE(stop.Requested());
    EXPECT_TRUE(Readable(WakeDescriptor(stop))) << "the waits wake";
    EXPECT_EQ(g_handled_before, 0);

    ASSERT_EQ(raise(SIGHUP), 0);
    EXPECT_EQ(g_handled_before, 1) << "asked twice: the action before takes over";
  }
  sigaction(SIGHUP, &saved, nullptr);
}

}  // namespace
}  // namespace gris
