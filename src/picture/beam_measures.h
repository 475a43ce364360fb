#pragma once

#include <optional>

#include "picture/measure_rule.h"
#include "picture/picture.h"

namespace gris {

// A beam's position and size: the intensity-weighted centroid, the D4-sigma
// diameters along its principal axes, and the major axis's direction
// counter-clockwise from x with y up, in (-90, 90] degrees.
struct BeamFigures {
  double x = 0;
  double y = 0;
  double major = 0;
  double minor = 0;
  double angle_deg = 0;
};

// The beam measures of a picture, as a spot analyst takes them (the laser-beam
// standard's second-moment widths): the background level taken away, the passes of
// the integration area that follows the beam, the figures in picture pixels, and
// the same in micrometres when the rule has a pixel size.
struct BeamMeasures {
  double background = 0;
  int iterations = 0;
  BeamFigures pixels;
  std::optional<BeamFigures> micrometres;
};

// Measures the beam inside the rule's region (its threshold plays no part). None
// when the region misses the picture or the weights sum to zero or less at any step.
std::optional<BeamMeasures> MeasureBeam(const Picture& picture, const MeasureRule& rule);

}  // namespace gris
