#pragma once

#include <cstdint>
#include <cstdlib>

namespace gris {

// True when a speed the driver rounded to `actual` is within the 2% of `wanted`
// that a UART receiver tolerates; further off, the far end would read garbage.
inline bool SpeedWithinTolerance(int32_t wanted, int32_t actual) {
  return std::abs(static_cast<int64_t>(actual) - wanted) * 50 <= wanted;
}

}  // namespace gris
