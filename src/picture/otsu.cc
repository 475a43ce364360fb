#include "picture/otsu.h"

namespace gris {

uint8_t OtsuLevel(const LevelHistogram& histogram) {
  double total = 0, total_sum = 0;
  int lowest = -1, highest = -1;
  for (int level = 0; level < 256; ++level) {
    if (histogram[level] == 0) continue;
    if (lowest < 0) lowest = level;
    highest = level;
    total += histogram[level];
    total_sum += static_cast<double>(level) * histogram[level];
  }
  if (lowest < 0) return 0;
  if (lowest == highest) return static_cast<uint8_t>(lowest);
  double below = 0, below_sum = 0, best = -1;
  int best_level = lowest;
  for (int level = lowest; level < highest; ++level) {
    below += histogram[level];
    below_sum += static_cast<double>(level) * histogram[level];
    const double above = total - below;
    const double difference = below_sum / below - (total_sum - below_sum) / above;
    const double variance = below * above * difference * difference;
    if (variance > best) {
      best = variance;
      best_level = level;
    }
  }
  return static_cast<uint8_t>(best_level);
}

}  // namespace gris
