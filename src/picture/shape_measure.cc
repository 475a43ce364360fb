#include "picture/shape_measure.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "picture/otsu.h"

namespace gris {

// Per grey level, the count of the region's pixels at that level and the sums of
// their x, y, x^2, y^2 and xy, two to a 64-bit word so that a pixel costs three
// additions. For a 255 x 255 picture even all pixels at one level keep each low
// half under 2^32, so that it never carries into the high half: sum x <= 255 (0 +
// ... + 254) = 8 258 175, sum x^2 = sum y^2 <= 255 (0^2 + ... + 254^2) =
// 1 401 137 025; and each high half fits too: count <= 65 025, sum y <= 8 258 175,
// sum xy <= (0 + ... + 254)^2 = 1 048 788 225.
struct ShapeMeasure::LevelTable {
  struct Sums {
    uint64_t count_x;  // count, sum x
    uint64_t y_yy;     // sum y, sum y^2
    uint64_t xy_xx;    // sum xy, sum x^2
  };
  std::array<Sums, 256> levels{};
};

namespace {

constexpr uint64_t Pair(uint64_t high, uint64_t low) { return (high << 32) + low; }
constexpr int64_t High(uint64_t pair) { return static_cast<int64_t>(pair >> 32); }
constexpr int64_t Low(uint64_t pair) { return static_cast<int64_t>(pair & 0xffffffffu); }

}  // namespace

ShapeMeasure::ShapeMeasure(const MeasureRule& rule)
    : rule_(rule), fixed_(rule.threshold) {
  if (rule.otsu) levels_ = std::make_unique<LevelTable>();
}

ShapeMeasure::~ShapeMeasure() = default;

int ShapeMeasure::RowsAdded() const { return levels_ ? rows_ : fixed_.RowsAdded(); }

void ShapeMeasure::AddRows(const Picture& picture, int end_row) {
  if (!levels_ && !rule_.roi) {
    fixed_.AddRows(picture, end_row);  // the default's path: exactly MomentSums'
    return;
  }
  const PictureRegion region = MeasuredRegion(rule_, picture.Width, picture.Height);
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
    const uint64_t row_y = static_cast<uint64_t>(y);
    const uint64_t row_terms = Pair(row_y, row_y * row_y);
    for (int x = region.x; x < x_end; ++x) {
      const uint64_t column = static_cast<uint64_t>(x);
      LevelTable::Sums& level = sums[row[x]];
      level.count_x += Pair(1, column);
      level.y_yy += row_terms;
      level.xy_xx += Pair(column * row_y, column * column);
    }
  }
  rows_ = end_row;
}

uint8_t ShapeMeasure::Finish(Picture& picture) {
  if (!levels_) {
    fixed_.Finish(picture);
    return rule_.threshold;
  }
  LevelHistogram histogram;
  for (int level = 0; level < 256; ++level) {
    histogram[level] = static_cast<uint32_t>(High(levels_->levels[level].count_x));
  }
  const uint8_t threshold = OtsuLevel(histogram);
  ShapeSums shape;
  for (int level = threshold + 1; level < 256; ++level) {
    const LevelTable::Sums& sums = levels_->levels[level];
    shape.surf += High(sums.count_x);
    shape.sum_x += Low(sums.count_x);
    shape.sum_y += High(sums.y_yy);
    shape.sum_yy += Low(sums.y_yy);
    shape.sum_xy += High(sums.xy_xx);
    shape.sum_xx += Low(sums.xy_xx);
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
