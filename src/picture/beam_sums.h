#pragma once

#include <cstdint>

namespace gris {

// Exact integer sums over a set of pixels (x its column, y its row, p its level),
// from which the moments of the weight p - b follow in closed form for any
// background b: sum (p - b) x = sum_xp - b sum_x, and so on. The set is added one
// row's run of columns at a time.
struct PixelSums {
  int64_t count = 0;
  int64_t sum_p = 0;
  int64_t sum_x = 0;
  int64_t sum_xp = 0;
  int64_t sum_xx = 0;
  int64_t sum_xxp = 0;
  int64_t sum_y = 0;
  int64_t sum_yp = 0;
  int64_t sum_yy = 0;
  int64_t sum_yyp = 0;
  int64_t sum_xy = 0;
  int64_t sum_xyp = 0;

  // Adds the pixels of row `y` (`row` its first pixel) from column x0 up to, not
  // including, x1 whose level is at least `level` (0 or less: all of them). At most
  // 255 columns.
  void AddRun(const uint8_t* row, int y, int x0, int x1, int level);
};

}  // namespace gris
