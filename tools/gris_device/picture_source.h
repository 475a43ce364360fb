#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "frame.h"
#include "shapes.h"

namespace gris::device {

// Gives the pictures to send, one after the other: picture files in turn, starting
// again after the last, or a built-in shape drawn anew for each frame, at a fixed
// size or at a random size from 0 x 0 to 255 x 255.
class PictureSource {
 public:
  static PictureSource FromFiles(std::vector<Frame> pictures);
  static PictureSource FromShape(Shape shape, int width, int height, bool random_sizes,
                                 const Spot& spot, std::uint64_t seed);

  // The next picture; valid until the next call.
  const Frame& Next();

 private:
  PictureSource() = default;

  std::vector<Frame> files_;
  std::size_t next_file_ = 0;
  Shape shape_ = Shape::kEllipse;
  int width_ = 0;
  int height_ = 0;
  bool random_sizes_ = false;
  Spot spot_;
  long long index_ = 0;
  std::mt19937_64 sizes_;
  std::mt19937_64 noise_;
  Frame drawn_;
};

}  // namespace gris::device
