#pragma once

#include <optional>

#include "picture/picture.h"

namespace gris {

// The shape's axes as users of image tools read them, from the measured results:
// the ellipse with the same area and second moments as the shape.
struct ShapeAxes {
  double major = 0;          // full length of its long axis, in pixels: 4 sqrt(I1 / Surf)
  double minor = 0;          // full length of its short axis: 4 sqrt(I2 / Surf)
  double long_axis_deg = 0;  // the long axis's direction, counter-clockwise from x on
                             // the screen (y up), in (-90, 90]; 0 with no long axis
  double eccentricity = 0;   // sqrt(1 - I2 / I1); 0 when I1 is 0
};

// The axes of the picture's measured shape; none when no pixel counted (Surf 0).
// The picture's result fields must hold its analysis.
std::optional<ShapeAxes> AxesOfShape(const Picture& picture);

}  // namespace gris
