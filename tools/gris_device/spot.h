#pragma once

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "frame.h"

namespace gris::device {

// A Gaussian beam as a camera sees a laser spot, for trying the beam measures
// without a device: at each pixel centre (x right, y down),
//   background + peak * exp(-2 (u^2 / R1^2 + v^2 / R2^2)) + noise,
// u and v the distances along and across the major axis, R1 and R2 half the
// diameters; rounded and kept within 0 to 255.
struct Spot {
  double major = 40.0;      // 1/e^2 diameter along the major axis, pixels
  double minor = 24.0;      // 1/e^2 diameter across it, pixels; at most major
  double angle_deg = 30.0;  // the major axis, counter-clockwise from x with y up
  std::optional<double> x;  // the centre in picture pixels; the picture's centre when
  std::optional<double> y;  // not given
  double peak = 200.0;      // the level above the background at the centre
  double background = 10.0;
  double noise = 0.0;       // standard deviation of the Gaussian noise of each pixel
};

// The keys that ParseSpot takes, for messages and the help.
inline constexpr const char* kSpotKeys = "major, minor, angle, x, y, peak, background, noise";

// Reads KEY=VALUE items into *spot over what it holds. False, with *error naming
// the item at fault, for an unknown key, a key given twice, a value that is not a
// number or out of its range, or a minor diameter above the major one.
bool ParseSpot(const std::vector<std::string>& items, Spot* spot, std::string* error);

// Fills frame's pixels (its size set) with the spot, the noise drawn from random.
void DrawSpot(const Spot& spot, Frame& frame, std::mt19937_64& random);

}  // namespace gris::device
