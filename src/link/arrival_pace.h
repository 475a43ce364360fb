#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace gris {

// How long a reader may let bytes gather before its next read when they trickle
// in from a line slower than itself: each wake-up then takes a larger piece, and a
// paced line costs fewer wake-ups for the same bytes. Worked out from the reads of
// one stretch of reception (a frame's pixels), as the port's nominal speed tells
// nothing on a pseudo-terminal, and never as long as the bytes still wanted take to
// come: the last bytes of a frame are read as soon as they arrive.
class ArrivalPace {
 public:
  using Clock = std::chrono::steady_clock;

  // What one wake-up aims to take, within the 4 KiB a terminal hands over at once.
  static constexpr std::size_t kGatherBytes = 3072;
  // The longest gathering, so that a slow line's bytes still come in steadily.
  static constexpr Clock::duration kLongestGather = std::chrono::milliseconds(10);
  // A shorter gathering than this is not worth the sleep it costs.
  static constexpr Clock::duration kShortestGather = std::chrono::milliseconds(1);
  // The reads must span this long before their pace is trusted.
  static constexpr Clock::duration kShortestSpan = std::chrono::milliseconds(2);

  // A read at `now` that took `bytes` (more than zero).
  void Read(Clock::time_point now, std::size_t bytes);
  // Starts a new stretch: its pace is learnt anew from its own reads.
  void Reset() { *this = ArrivalPace(); }
  // The time to let pass before waiting for the next of `wanted` bytes; zero when
  // they come too fast for a pause to pay, or when their pace is not known yet.
  Clock::duration GatherTime(std::int32_t wanted) const;

 private:
  bool started_ = false;
  Clock::time_point first_read_{};
  Clock::time_point last_read_{};
  // The bytes of the reads after the first: those that came over the span between
  // the first read and the last.
  std::size_t bytes_since_first_ = 0;
};

}  // namespace gris
