#include "picture/moments.h"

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
  const int width = picture.Width;
  const int chunks = (width + kLaneCount - 1) / kLaneCount;
  const Lanes limit = Lanes{} + threshold_;
  end_row = std::min<int>(end_row, picture.Height);
  if (picture.Pixels == nullptr || end_row <= rows_) return;
  // A row is copied into zeros first, so that the last chunk needs no special
  // case: a zero is never above the threshold.
  uint8_t row_copy[kChunkCount * kLaneCount] = {};
  for (int y = rows_; y < end_row; ++y) {
    std::memcpy(row_copy, picture.Pixels.get() + static_cast<ptrdiff_t>(y) * width,
                static_cast<size_t>(width));
    const Lanes row_index = Lanes{} + static_cast<int16_t>(y);
    Lanes row_counts = {};
    for (int k = 0; k < chunks; ++k) {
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
  int64_t surf = 0, sum_x = 0, sum_y = 0, sum_xx = 0, sum_xy = 0;
  for (int x = 0; x < kChunkCount * kLaneCount; ++x) {
    const int64_t count = column_counts_[x / kLaneCount][x % kLaneCount];
    const int64_t row_sum = column_row_sums_[x / kLaneCount][x % kLaneCount];
    surf += count;
    sum_x += count * x;
    sum_xx += count * x * x;
    sum_y += row_sum;
    sum_xy += row_sum * x;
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
  const double myy = static_cast<double>(sum_yy_) - area * gy * gy;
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

void ComputeMoments(Picture& picture, uint8_t threshold) {
  MomentSums sums(threshold);
  sums.AddRows(picture, picture.Height);
  sums.Finish(picture);
}

}  // namespace gris
