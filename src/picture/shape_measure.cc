#include "picture/shape_measure.h"

#include <cmath>

#include "picture/otsu.h"

namespace gris {

ShapeMeasure::ShapeMeasure(const MeasureRule& rule) : rule_(rule) {}
ShapeMeasure::~ShapeMeasure() = default;

int ShapeMeasure::RowsAdded() const { return rows_; }

void ShapeMeasure::AddRows(const Picture& picture, int end_row) {
  if (end_row > picture.Height) end_row = picture.Height;
  if (end_row > rows_) rows_ = end_row;
}

uint8_t ShapeMeasure::Finish(Picture& picture) { return MeasureShape(picture, rule_); }

uint8_t MeasureShape(Picture& picture, const MeasureRule& rule) {
  const PictureRegion region = MeasuredRegion(rule, picture.Width, picture.Height);
  const auto pixel = [&](int x, int y) { return picture.Pixels[y * picture.Width + x]; };
  uint8_t level = rule.threshold;
  if (rule.otsu) {
    LevelHistogram histogram{};
    for (int y = region.y; y < region.y + region.height; ++y)
      for (int x = region.x; x < region.x + region.width; ++x) ++histogram[pixel(x, y)];
    level = OtsuLevel(histogram);
  }
  double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (int y = region.y; y < region.y + region.height; ++y) {
    for (int x = region.x; x < region.x + region.width; ++x) {
      if (pixel(x, y) <= level) continue;
      n += 1, sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
    }
  }
  picture.Surf = static_cast<int32_t>(n);
  const double gx = n > 0 ? sx / n : sx, gy = n > 0 ? sy / n : sy;
  picture.Gx = gx;
  picture.Gy = gy;
  const double mxx = sxx - n * gx * gx, myy = syy - n * gy * gy, mxy = sxy - n * gx * gy;
  picture.Angle = std::atan2(-2 * mxy, myy - mxx) / 2;
  const double mean = (mxx + myy) / 2, half = (myy - mxx) / 2;
  const double root = std::sqrt(half * half + mxy * mxy);
  picture.I1 = mean + root;
  picture.I2 = mean - root;
  return level;
}

}  // namespace gris
