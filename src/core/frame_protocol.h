#pragma once

#include <cstddef>
#include <cstdint>

namespace gris {

// What the device and the program say to each other on the line, the same for both
// programs. The device sends a frame: a width byte, a height byte, then width x
// height pixel bytes row after row from the top. The program answers each frame
// with two bytes: kAckMark, then kAckReceived (received whole) or kAckFailed.
inline constexpr std::size_t kFrameHeaderBytes = 2;
inline constexpr uint8_t kAckMark = 255;
inline constexpr uint8_t kAckReceived = 1;
inline constexpr uint8_t kAckFailed = 0;
inline constexpr std::size_t kAckBytes = 2;

}  // namespace gris
