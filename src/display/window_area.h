#pragma once

#include <algorithm>
#include <cstdint>

#include "display/graphics_surface.h"

namespace gris {

// The enlargement the drawing operations actually use. The settings file may give a
// scale below 1, which has no meaning as a block size: such a scale draws as 1, so
// the picture is still shown.
inline int64_t DrawingScale(int16_t scale) { return std::max<int64_t>(scale, 1); }

// Integer division rounding towards minus infinity, also for a negative numerator;
// `denominator` > 0.
inline int64_t FloorDiv(int64_t numerator, int64_t denominator) {
  const int64_t quotient = numerator / denominator;
  return (numerator % denominator != 0 && numerator < 0) ? quotient - 1 : quotient;
}

// The window's points, from (0, 0) to (max_x, max_y), in wide integers. Window
// coordinates are computed in 64 bits, so that a huge scale cannot wrap them, and
// clipped here before they reach the surface's 16-bit operations; the viewport is
// always the whole window.
struct WindowArea {
  int64_t max_x = -1;
  int64_t max_y = -1;

  static WindowArea Of(const GraphicsSurface& surface) {
    return {surface.GetMaxX(), surface.GetMaxY()};
  }
  bool Empty() const { return max_x < 0 || max_y < 0; }
};

// A rectangle of window points, both corners included.
struct WindowRect {
  int64_t x1, y1, x2, y2;

  bool Empty() const { return x1 > x2 || y1 > y2; }
  // The part of the rectangle inside the window; Empty() when none is.
  WindowRect ClippedTo(const WindowArea& area) const {
    return {std::max<int64_t>(x1, 0), std::max<int64_t>(y1, 0), std::min(x2, area.max_x),
            std::min(y2, area.max_y)};
  }
};

}  // namespace gris
