#pragma once

#include <cstdint>
#include <vector>

#include "core/frame_protocol.h"

namespace gris::device {

// One picture as the device sends it: width and height (0 to 255 each) and the
// grey levels row after row from the top, each row from left to right.
struct Frame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height bytes

  // The bytes on the wire: width, height, then the pixels.
  std::vector<std::uint8_t> WireBytes() const {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kFrameHeaderBytes + pixels.size());
    bytes.push_back(static_cast<std::uint8_t>(width));
    bytes.push_back(static_cast<std::uint8_t>(height));
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    return bytes;
  }
};

inline constexpr int kMaxSide = 255;

}  // namespace gris::device
