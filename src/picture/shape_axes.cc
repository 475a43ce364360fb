#include "picture/shape_axes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace gris {
namespace {

// Picture.Angle is the direction, from x towards y down, of the axis about which
// the moment is I1: the short axis, as the spread along the long one makes the
// moment about the short one large. The long axis is a quarter turn from it; seen
// with y up, its direction changes sign.
double LongAxisDegrees(const Picture& picture) {
  // Equal moments: a disc, a square, a single pixel. No direction is longer.
  if (!(picture.I1 > picture.I2)) return 0;
  double radians = -(picture.Angle + std::numbers::pi / 2);
  if (radians <= -std::numbers::pi / 2) radians += std::numbers::pi;
  const double degrees = radians * 180 / std::numbers::pi;
  return degrees == 0 ? 0 : degrees;  // never -0
}

}  // namespace

std::optional<ShapeAxes> AxesOfShape(const Picture& picture) {
  if (picture.Surf <= 0) return std::nullopt;
  const double area = picture.Surf;
  // Rounding may leave the smaller moment a hair below 0 for a shape one pixel thick.
  const double i1 = std::max(picture.I1, 0.0);
  const double i2 = std::clamp(picture.I2, 0.0, i1);
  ShapeAxes axes;
  axes.major = 4 * std::sqrt(i1 / area);
  axes.minor = 4 * std::sqrt(i2 / area);
  axes.long_axis_deg = LongAxisDegrees(picture);
  axes.eccentricity = i1 > 0 ? std::sqrt(1 - i2 / i1) : 0;
  return axes;
}

}  // namespace gris
