#pragma once

#include <array>
#include <cstdint>

namespace gris {

// A 256-level histogram: how many pixels have each grey level.
using LevelHistogram = std::array<uint32_t, 256>;

// Otsu's level of a histogram: the t that maximises the between-class variance of
// the pixels at or below t against those above it, the first one on a tie. A
// histogram of one level (or of none) gives that level (0 for none), so that no
// pixel is above it.
uint8_t OtsuLevel(const LevelHistogram& histogram);

}  // namespace gris
