#include "picture/moments.h"

#include "picture/measure_rule.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace gris {
namespace {

// Eight pixels of a row from `pixels`, widened to 16 bits.
MomentSums::Lanes LoadEight(const uint8_t* pixels) {
  MomentSums::Bytes bytes;
  std::memcpy(&bytes, pixels, sizeof bytes);
  return __builtin_convertvector(bytes, MomentSums::Lanes);
}

}  // namespace

// The pixels above the threshold are gathered column by column in 16-bit lanes, one
// row at a time: for each column x its count c(x) and the sum of the rows y where it
// counts, s(x); for each row y its count r(y). Every one fits 16 bits for a 255 x 255
// picture (c <= 255, s <= 0 + ... + 254 = 32385, r <= 255). Then
//   Surf = sum c(x),  sum x = sum x c(x),  sum x^2 = sum x^2 c(x),
//   sum y = sum s(x),  sum y^2 = sum y^2 r(y),  sum xy = sum x s(x),
// exact integers all, so identical to adding pixel by pixel in doubles.
void MomentSums::AddRows(const Picture& picture, int end_row) {
  AddRowsWithin(picture, end_row, 0, 0, picture.Width, picture.Height);
}

void MomentSums::AddRows(const Picture& picture, int end_row, const PictureRegion& region) {
  AddRowsWithin(picture, end_row, region.x, region.y, region.x + region.width,
                region.y + region.height);
}

void MomentSums::AddRowsWithin(const Picture& picture, int end_row, int left, int top,
                               int right, int bottom) {
  const int width = picture.Width;
  const int first_chunk = left / kLaneCount;
  const int end_chunk = (right + kLaneCount - 1) / kLaneCount;
  const Lanes limit = Lanes{} + threshold_;
  end_row = std::min<int>(end_row, picture.Height);
  if (picture.Pixels == nullptr || end_row <= rows_) return;
  // Only the region's columns of a row are copied, into zeros, so that the columns
  // outside it and the last chunk need no special case: a zero is never above the
  // threshold.
  uint8_t row_copy[kChunkCount * kLaneCount] = {};
  const int y_end = std::min(end_row, bottom);
  const size_t copied = right > left ? static_cast<size_t>(right - left) : 0;
  for (int y = std::max(rows_, top); y < y_end; ++y) {
    std::memcpy(row_copy + left,
                picture.Pixels.get() + static_cast<ptrdiff_t>(y) * width + left, copied);
    const Lanes row_index = Lanes{} + static_cast<int16_t>(y);
    Lanes row_counts = {};
    for (int k = first_chunk; k < end_chunk; ++k) {
      const Lanes counted = LoadEight(row_copy + k * kLaneCount) > limit;  // -1 or 0
      column_counts_[k] -= counted;
      row_counts -= counted;
      column_row_sums_[k] += counted & row_index;
    }
    int64_t count = 0;
    for (int lane = 0; lane < kLaneCount; ++lane) count += row_counts[lane];
    sum_yy_ += count * y * y;
  }
  rows_ = end_row;
}

void MomentSums::Finish(Picture& picture) const {
  ShapeSums sums;
  sums.sum_yy = sum_yy_;
  for (int x = 0; x < kChunkCount * kLaneCount; ++x) {
    const int64_t count = column_counts_[x / kLaneCount][x % kLaneCount];
    const int64_t row_sum = column_row_sums_[x / kLaneCount][x % kLaneCount];
    sums.surf += count;
    sums.sum_x += count * x;
    sums.sum_xx += count * x * x;
    sums.sum_y += row_sum;
    sums.sum_xy += row_sum * x;
  }
  WriteShapeResults(sums, picture);
}

void WriteShapeResults(const ShapeSums& sums, Picture& picture) {
  const int64_t surf = sums.surf;
  picture.Surf = static_cast<int32_t>(surf);
  double gx = static_cast<double>(sums.sum_x);
  double gy = static_cast<double>(sums.sum_y);
  if (surf > 0) {
    gx /= static_cast<double>(surf);
    gy /= static_cast<double>(surf);
  }
  picture.Gx = gx;
  picture.Gy = gy;

  const double area = static_cast<double>(surf);
  const double mxx = static_cast<double>(sums.sum_xx) - area * gx * gx;
  const double myy = static_cast<double>(sums.sum_yy) - area * gy * gy;
  const double mxy = static_cast<double>(sums.sum_xy) - area * gx * gy;

  // atan2 keeps the signed zeros: with no spread at all, -2 * (+0) is -0 and the
  // angle comes out as -0.
  picture.Angle = std::atan2(-2 * mxy, myy - mxx) / 2;
  const double mean = (mxx + myy) / 2;
  const double half_difference = (myy - mxx) / 2;
  const double root = std::sqrt(half_difference * half_difference + mxy * mxy);
  picture.I1 = mean + root;
  picture.I2 = mean - root;
}

void ComputeMoments(Picture& picture, uint8_t threshold) {
  MomentSums sums(threshold);
  sums.AddRows(picture, picture.Height);
  sums.Finish(picture);
}

}  // namespace gris
