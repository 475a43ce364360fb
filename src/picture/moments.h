#pragma once

#include <cstdint>

#include "picture/picture.h"

namespace gris {

// The threshold the display measures pictures with: values 128 to 255 count.
inline constexpr uint8_t kAnalysisThreshold = 127;

// Measures the pixels of `picture` brighter than `threshold` (each weighs 1) and
// writes area, centroid, principal second moments and orientation into its result
// fields. The sums are exact integers; an empty shape gives all zeros with a
// negative-zero Angle.
void ComputeMoments(Picture& picture, uint8_t threshold);

// The angle as the results show it, in degrees: radians x 180 / 3.14159 (that
// divisor, not pi), in extended precision.
inline long double AngleInDegrees(double angle) {
  return static_cast<long double>(angle) * 180.0L / 3.14159L;
}

}  // namespace gris
