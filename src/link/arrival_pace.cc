#include "link/arrival_pace.h"

#include <algorithm>

namespace gris {

void ArrivalPace::Read(Clock::time_point now, std::size_t bytes) {
  if (!started_) {
    started_ = true;
    first_read_ = now;
  } else {
    bytes_since_first_ += bytes;
  }
  last_read_ = now;
}

ArrivalPace::Clock::duration ArrivalPace::GatherTime(std::int32_t wanted) const {
  const Clock::duration span = last_read_ - first_read_;
  if (!started_ || span < kShortestSpan || bytes_since_first_ == 0 || wanted <= 1) {
    return Clock::duration::zero();
  }
  // Half of what is still wanted at most: the pauses shrink towards the end of a
  // frame, so that its last bytes are never slept over.
  const double target = std::min<double>(kGatherBytes, wanted / 2);
  const double seconds_per_byte =
      std::chrono::duration<double>(span).count() / static_cast<double>(bytes_since_first_);
  const auto gather = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(target * seconds_per_byte));
  if (gather < kShortestGather) return Clock::duration::zero();
  return std::min(gather, kLongestGather);
}

}  // namespace gris
