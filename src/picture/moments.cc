#include "picture/moments.h"

#include <cmath>

namespace gris {

void ComputeMoments(Picture& picture, uint8_t threshold) {
  // Row by row for the cache, with integer sums: every sum stays below 2^31 for a
  // 255 x 255 picture, so they are exact and identical to adding column by column
  // in doubles. Per row we gather the count, the sum of x and the sum of x^2 of
  // the counted pixels; the y terms follow from the row's count.
  int64_t surf = 0, sum_x = 0, sum_y = 0, sum_xx = 0, sum_yy = 0, sum_xy = 0;
  const int width = picture.Width;
  const int height = picture.Height;
  const uint8_t* row = picture.Pixels.get();
  for (int y = 0; y < height && row != nullptr; ++y, row += width) {
    int64_t count = 0, row_x = 0, row_xx = 0;
    for (int x = 0; x < width; ++x) {
      const int64_t counted = row[x] > threshold ? 1 : 0;
      count += counted;
      row_x += counted * x;
      row_xx += counted * x * x;
    }
    surf += count;
    sum_x += row_x;
    sum_xx += row_xx;
    sum_y += count * y;
    sum_yy += count * y * y;
    sum_xy += row_x * y;
  }

  picture.Surf = static_cast<int32_t>(surf);
  double gx = static_cast<double>(sum_x);
  double gy = static_cast<double>(sum_y);
  if (surf > 0) {
    gx /= static_cast<double>(surf);
    gy /= static_cast<double>(surf);
  }
  picture.Gx = gx;
  picture.Gy = gy;

  const double area = static_cast<double>(surf);
  const double mxx = static_cast<double>(sum_xx) - area * gx * gx;
  const double myy = static_cast<double>(sum_yy) - area * gy * gy;
  const double mxy = static_cast<double>(sum_xy) - area * gx * gy;

  // atan2 keeps the signed zeros: with no spread at all, -2 * (+0) is -0 and the
  // angle comes out as -0.
  picture.Angle = std::atan2(-2 * mxy, myy - mxx) / 2;
  const double mean = (mxx + myy) / 2;
  const double half_difference = (myy - mxx) / 2;
  const double root = std::sqrt(half_difference * half_difference + mxy * mxy);
  picture.I1 = mean + root;
  picture.I2 = mean - root;
}

}  // namespace gris
