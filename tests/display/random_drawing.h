#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "display/graphics_surface.h"

namespace gris {

// Draws one small operation chosen by `step` at a random place of a width x height
// window, a few pixels past its edges at times: pixels, short lines thin and thick,
// copied and inverted, text, rows of pixels, rectangles, and a progress count
// rewritten in place as the status lines are (old text erased, new one written).
// Leaves the surface copying with thin lines.
inline void DrawRandomOperation(GraphicsSurface& surface, std::mt19937& random, int step,
                                int width, int height) {
  const auto coordinate = [&](int limit) {
    return static_cast<int16_t>(std::uniform_int_distribution<int>(-5, limit + 5)(random));
  };
  const int16_t x = coordinate(width), y = coordinate(height);
  const auto colour = static_cast<uint8_t>(step * 37 + 1);
  surface.SetColor(colour);
  switch (step % 7) {
    case 0:
      surface.PutPixel(x, y, colour);
      break;
    case 1:
      surface.SetWriteMode(step % 14 == 1 ? XORPut : CopyPut);
      surface.SetLineStyle(SolidLn, 0, step % 21 == 1 ? ThickWidth : NormWidth);
      surface.Line(x, y, static_cast<int16_t>(x + step % 9 - 4),
                   static_cast<int16_t>(y + step % 7 - 3));
      surface.SetLineStyle(SolidLn, 0, NormWidth);
      surface.SetWriteMode(CopyPut);
      break;
    case 2:
      surface.OutTextXY(x, y, std::to_string(step));
      break;
    case 3: {
      const std::vector<uint8_t> pixels(7, colour);
      surface.PutPixelRow(x, y, pixels);
      break;
    }
    case 4:
      surface.Rectangle(x, y, static_cast<int16_t>(x + 3), static_cast<int16_t>(y + 2));
      break;
    case 5: {
      const auto line_y = static_cast<int16_t>(height - 30);
      surface.SetColor(0);
      surface.OutTextXY(10, line_y, std::to_string((step - 7) * 512));
      surface.SetColor(200);
      surface.OutTextXY(10, line_y, std::to_string(step * 512));
      break;
    }
    default:
      surface.PutPixel(static_cast<int16_t>(width - 1), static_cast<int16_t>(step % height),
                       colour);
      break;
  }
}

}  // namespace gris
