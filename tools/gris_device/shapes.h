#pragma once

#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "frame.h"
#include "spot.h"

namespace gris::device {

// The built-in pictures.
enum class Shape {
  kEllipse,  // a bright filled ellipse on a dark ground, turning 7 degrees a frame, with noise
  kBar,      // a bright vertical bar sweeping across a dark ground, one step a frame
  kNoise,    // every pixel a random grey level
  kBlank,    // every pixel 0
  kSpot,     // a Gaussian beam spot (spot.h), with Gaussian noise
};

std::optional<Shape> ShapeFromName(std::string_view name);
const char* ShapeName(Shape shape);

// Draws frame number `index` (0 for the first) of a shape, width x height (0 to
// 255 each); the noise comes from `random`, the spot's parameters from `spot`.
Frame DrawShape(Shape shape, int width, int height, long long index, const Spot& spot,
                std::mt19937_64& random);

}  // namespace gris::device
