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

}  // namespace gris
