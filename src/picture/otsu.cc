#include "picture/otsu.h"

#include <cstdint>

namespace gris {

// The classes below and above each level t from the lowest level present to the one
// before the highest: weights w1, w2 and means m1, m2 from the running integer
// sums, and w1 w2 (m1 - m2)^2 in doubles, worked in that order so that equal
// classes give equal figures and a level with no pixel ties with the one before it.
uint8_t OtsuLevel(const LevelHistogram& histogram) {
  int lowest = 0;
  while (lowest < 256 && histogram[lowest] == 0) ++lowest;
  if (lowest == 256) return 0;
  int highest = 255;
  while (histogram[highest] == 0) --highest;

  int64_t total_count = 0, total_sum = 0;
  for (int level = lowest; level <= highest; ++level) {
    total_count += histogram[level];
    total_sum += static_cast<int64_t>(histogram[level]) * level;
  }
  int64_t count_below = 0, sum_below = 0;
  int best_level = lowest;
  double best_variance = -1;
  for (int level = lowest; level < highest; ++level) {
    count_below += histogram[level];
    sum_below += static_cast<int64_t>(histogram[level]) * level;
    const int64_t count_above = total_count - count_below;
    const double mean_below = static_cast<double>(sum_below) / static_cast<double>(count_below);
    const double mean_above =
        static_cast<double>(total_sum - sum_below) / static_cast<double>(count_above);
    const double difference = mean_below - mean_above;
    const double variance =
        static_cast<double>(count_below * count_above) * (difference * difference);
    if (variance > best_variance) {
      best_variance = variance;
      best_level = level;
    }
  }
  return static_cast<uint8_t>(best_level);
}

}  // namespace gris
