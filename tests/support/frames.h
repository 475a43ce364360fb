#pragma once

#include <cstdint>
#include <vector>

namespace gris {

// A frame as the device sends it, of the given size, whose pixel (c, r) is
// value(c, r).
template <typename Value>
std::vector<uint8_t> Frame(uint8_t width, uint8_t height, Value value) {
  std::vector<uint8_t> frame{width, height};
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) frame.push_back(value(c, r));
  }
  return frame;
}

}  // namespace gris
