#pragma once

#include <cstdint>

#include "picture/picture.h"

namespace gris {

// The threshold the display measures pictures with: values 128 to 255 count.
inline constexpr uint8_t kAnalysisThreshold = 127;

struct PictureRegion;  // picture/measure_rule.h

// The exact integer sums over a shape's pixels: how many, and their x, y, x^2, y^2
// and xy.
struct ShapeSums {
  int64_t surf = 0;
  int64_t sum_x = 0;
  int64_t sum_y = 0;
  int64_t sum_xx = 0;
  int64_t sum_yy = 0;
  int64_t sum_xy = 0;
};

// Writes the results of the shape of `sums` into the picture's result fields: the
// one place they are worked out, so that equal sums give the same bits everywhere.
void WriteShapeResults(const ShapeSums& sums, Picture& picture);

// Measures the pixels of `picture` brighter than `threshold` (each weighs 1) and
// writes area, centroid, principal second moments and orientation into its result
// fields. The sums are exact integers; an empty shape gives all zeros with a
// negative-zero Angle.
void ComputeMoments(Picture& picture, uint8_t threshold);

// The same measure taken row by row as the rows come, so that a picture still
// arriving is mostly measured by the time its last byte does. Rows are added in
// order from the top; Finish writes the results of the rows added so far, which
// for every row of the picture are exactly those of ComputeMoments.
class MomentSums {
 public:
  // Eight 16-bit lanes: one SSE2 register on x86-64, whatever the build's options,
  // as the compiler's own vectoriser would widen the sums to 64 bits and gain little.
  using Lanes = int16_t __attribute__((vector_size(16)));
  using Bytes = uint8_t __attribute__((vector_size(8)));

  explicit MomentSums(uint8_t threshold) : threshold_(threshold) {}

  // Rows added so far: the next one to add.
  int RowsAdded() const { return rows_; }
  // Adds the rows from RowsAdded() up to, not including, `end_row` (at most the
  // picture's height); their pixels must be in place.
  void AddRows(const Picture& picture, int end_row);
  // The same, counting only the pixels of `region`, which lies inside the picture.
  void AddRows(const Picture& picture, int end_row, const PictureRegion& region);
  void Finish(Picture& picture) const;

 private:
  static constexpr int kLaneCount = 8;
  static constexpr int kMaxSide = 255;
  static constexpr int kChunkCount = (kMaxSide + kLaneCount - 1) / kLaneCount;  // 32 chunks of 8 columns

  // Adds the rows up to `end_row` of columns [left, right) and rows [top, bottom).
  void AddRowsWithin(const Picture& picture, int end_row, int left, int top, int right,
                     int bottom);

  uint8_t threshold_;
  int rows_ = 0;
  Lanes column_counts_[kChunkCount] = {};
  Lanes column_row_sums_[kChunkCount] = {};
  int64_t sum_yy_ = 0;
};

// The angle as the results show it, in degrees: radians x 180 / 3.14159 (that
// divisor, not pi), in extended precision.
inline long double AngleInDegrees(double angle) {
  return static_cast<long double>(angle) * 180.0L / 3.14159L;
}

}  // namespace gris
