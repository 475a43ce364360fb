#include "picture/shape_measure.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "picture/otsu.h"

namespace gris {

// Per grey level, the count of the region's pixels at that level and the sums of
// their x, y, x^2, y^2 and xy. Every sum fits 32 bits for a 255 x 255 picture: the
// largest, all pixels at one level, are sum x^2 = 255 (0^2 + ... + 254^2) =
// 1 401 137 025 and sum xy = (0 + ... + 254)^2 = 1 048 788 225, under 2^32.
struct ShapeMeasure::LevelTable {
  struct Sums {
    uint32_t count, x, y, xx, yy, xy;
  };
  std::array<Sums, 256> levels{};
};

ShapeMeasure::ShapeMeasure(const MeasureRule& rule)
    : roi_(rule.roi), threshold_(rule.threshold), fixed_(rule.threshold) {
  if (rule.otsu) levels_ = std::make_unique<LevelTable>();
}

ShapeMeasure::~ShapeMeasure() = default;

int ShapeMeasure::RowsAdded() const { return levels_ ? rows_ : fixed_.RowsAdded(); }

void ShapeMeasure::AddRows(const Picture& picture, int end_row) {
  if (!levels_ && !roi_) {
    fixed_.AddRows(picture, end_row);  // the default's path: exactly MomentSums'
    return;
  }
  MeasureRule rule;
  rule.roi = roi_;
  const PictureRegion region = MeasuredRegion(rule, picture.Width, picture.Height);
  if (levels_) {
    AddLevelRows(picture, end_row, region);
  } else {
    fixed_.AddRows(picture, end_row, region);
  }
}

void ShapeMeasure::AddLevelRows(const Picture& picture, int end_row,
                                const PictureRegion& region) {
  end_row = std::min<int>(end_row, picture.Height);
  if (picture.Pixels == nullptr || end_row <= rows_) return;
  LevelTable::Sums* sums = levels_->levels.data();
  const int y_end = std::min(end_row, region.y + region.height);
  const int x_end = region.x + region.width;
  for (int y = std::max(rows_, region.y); y < y_end; ++y) {
    const uint8_t* row = picture.Pixels.get() + static_cast<ptrdiff_t>(y) * picture.Width;
    const uint32_t row_y = static_cast<uint32_t>(y);
    const uint32_t row_yy = row_y * row_y;
    for (int x = region.x; x < x_end; ++x) {
      const uint32_t column = static_cast<uint32_t>(x);
      LevelTable::Sums& level = sums[row[x]];
      level.count += 1;
      level.x += column;
      level.y += row_y;
      level.xx += column * column;
      level.yy += row_yy;
      level.xy += column * row_y;
    }
  }
  rows_ = end_row;
}

uint8_t ShapeMeasure::Finish(Picture& picture) {
  if (!levels_) {
    fixed_.Finish(picture);
    return threshold_;
  }
  LevelHistogram histogram;
  for (int level = 0; level < 256; ++level) histogram[level] = levels_->levels[level].count;
  const uint8_t threshold = OtsuLevel(histogram);
  ShapeSums shape;
  for (int level = threshold + 1; level < 256; ++level) {
    const LevelTable::Sums& sums = levels_->levels[level];
    shape.surf += sums.count;
    shape.sum_x += sums.x;
    shape.sum_y += sums.y;
    shape.sum_xx += sums.xx;
    shape.sum_yy += sums.yy;
    shape.sum_xy += sums.xy;
  }
  WriteShapeResults(shape, picture);
  return threshold;
}

uint8_t MeasureShape(Picture& picture, const MeasureRule& rule) {
  ShapeMeasure measure(rule);
  measure.AddRows(picture, picture.Height);
  return measure.Finish(picture);
}

}  // namespace gris
