#pragma once

#include <cstdint>
#include <memory>

#include "core/out_of_memory.h"

namespace gris {

// The one picture of the run: its size, its grey-level pixels (row after row from
// the top, one byte a pixel) and the results of the last moment analysis.
//
// Invariants whenever no operation is under way: PixelCount == Width * Height, and
// Pixels holds exactly PixelCount bytes (no buffer at all when the picture is empty).
// The empty picture has every field 0. The record is never copied.
struct Picture {
  uint16_t Width = 0;
  uint16_t Height = 0;
  uint16_t PixelCount = 0;
  std::unique_ptr<uint8_t[]> Pixels;

  // Results of ComputeMoments (picture/moments.h).
  double Gx = 0;
  double Gy = 0;
  int32_t Surf = 0;
  double I1 = 0;
  double I2 = 0;
  double Angle = 0;

  Picture() = default;
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  // Releases the buffer and sets every field, results included, to 0: the empty
  // picture. Init and Done are the same step under the names the program gives it
  // as it starts and as it ends.
  void Clear();
  void Init() { Clear(); }
  void Done() { Clear(); }
  // Sets every pixel to value.
  void Fill(uint8_t value);
  // Replaces every pixel by 255 - value. The results are left as they were.
  void Invert();
  // Replaces the picture with the 128 x 128 test picture: 2000 positions drawn
  // from the run's one Mersenne Twister set to 150 on a black background.
  void GenerateTestPicture();
  // Gives the picture a new size and a fresh, unfilled buffer of width * height
  // bytes, releasing the old one first. The results are left as they were.
  void Resize(uint8_t width, uint8_t height);
};

}  // namespace gris
