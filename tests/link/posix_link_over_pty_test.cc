// The link over a pseudo-terminal, for what only a pseudo-terminal's far end can
// do: hang up.
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "link/link_over_port.h"
#include "link/reception.h"
#include "support/hung_up_idle.h"
#include "support/posix_line_ends.h"

namespace gris {
namespace {

using Clock = std::chrono::steady_clock;

TEST_F(LinkOverPortTest, AHangUpInTheMiddleOfAFrameIsAFailedReceptionAndNothingSpins) {
  PtyPair& pty = static_cast<PtyLineEnds&>(*ends_).Pty();
  std::vector<uint8_t> frame = PatternFrame(20, 20);
  frame.resize(2 + 300);
  pty.Send(frame);
  std::thread device([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pty.HangUp();
  });
  const auto start = Clock::now();
  const ReceptionResult result = AcquirePicture(*port_, picture_, events_);
  const auto took = Clock::now() - start;
  device.join();
  EXPECT_FALSE(result.received);
  EXPECT_EQ(result.BytesReceived, 300);
  EXPECT_LT(took, std::chrono::milliseconds(1000));  // ended by the hang-up, not a timeout

  // The command loop goes on: nothing waits, and neither asking nor waiting spins.
  ExpectIdleWithoutSpinning(*port_);
}

}  // namespace
}  // namespace gris
