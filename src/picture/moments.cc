#include "picture/moments.h"

#include <cmath>
#include <cstring>

namespace gris {
namespace {

// Eight 16-bit lanes: one SSE2 register on x86-64, whatever the build's options, as
// the compiler's own vectoriser would widen the sums to 64 bits and gain little.
using Lanes = int16_t __attribute__((vector_size(16)));
using Bytes = uint8_t __attribute__((vector_size(8)));
constexpr int kLaneCount = 8;
constexpr int kMaxSide = 255;
constexpr int kChunkCount = (kMaxSide + kLaneCount - 1) / kLaneCount;  // 32 chunks of 8 columns

// Eight pixels of a row from `pixels`, widened to 16 bits.
Lanes LoadEight(const uint8_t* pixels) {
  Bytes bytes;
  std::memcpy(&bytes, pixels, sizeof bytes);
  return __builtin_convertvector(bytes, Lanes);
}

// The exact integer sums the moments are made of, over the pixels that count.
struct ShapeSums {
  int64_t surf = 0, sum_x = 0, sum_y = 0, sum_xx = 0, sum_yy = 0, sum_xy = 0;
};

// The pixels above the threshold are gathered column by column in 16-bit lanes, one
// row at a time: for each column x its count c(x) and the sum of the rows y where it
// counts, s(x); for each row y its count r(y). Every one fits 16 bits for a 255 x 255
// picture (c <= 255, s <= 0 + ... + 254 = 32385, r <= 255). Then
//   Surf = sum c(x),  sum x = sum x c(x),  sum x^2 = sum x^2 c(x),
//   sum y = sum s(x),  sum y^2 = sum y^2 r(y),  sum xy = sum x s(x),
// exact integers all, so identical to adding pixel by pixel in doubles.
ShapeSums SumShape(const Picture& picture, uint8_t threshold) {
  Lanes column_counts[kChunkCount] = {};
  Lanes column_row_sums[kChunkCount] = {};
  ShapeSums sums;

  const int width = picture.Width;
  const int height = picture.Height;
  const int chunks = (width + kLaneCount - 1) / kLaneCount;
  const Lanes limit = Lanes{} + threshold;
  // A row is copied into zeros first, so that the last chunk needs no special
  // case: a zero is never above the threshold.
  uint8_t row_copy[kChunkCount * kLaneCount] = {};
  const uint8_t* row = picture.Pixels.get();
  for (int y = 0; y < height && row != nullptr; ++y, row += width) {
    std::memcpy(row_copy, row, static_cast<size_t>(width));
    const Lanes row_index = Lanes{} + static_cast<int16_t>(y);
    Lanes row_counts = {};
    for (int k = 0; k < chunks; ++k) {
      const Lanes counted = LoadEight(row_copy + k * kLaneCount) > limit;  // -1 or 0
      column_counts[k] -= counted;
      row_counts -= counted;
      column_row_sums[k] += counted & row_index;
    }
    int64_t count = 0;
    for (int lane = 0; lane < kLaneCount; ++lane) count += row_counts[lane];
    sums.sum_yy += count * y * y;
  }

  for (int x = 0; x < chunks * kLaneCount; ++x) {
    const int64_t count = column_counts[x / kLaneCount][x % kLaneCount];
    const int64_t row_sum = column_row_sums[x / kLaneCount][x % kLaneCount];
    sums.surf += count;
    sums.sum_x += count * x;
    sums.sum_xx += count * x * x;
    sums.sum_y += row_sum;
    sums.sum_xy += row_sum * x;
  }
  return sums;
}

}  // namespace

void ComputeMoments(Picture& picture, uint8_t threshold) {
  const ShapeSums sums = SumShape(picture, threshold);
  picture.Surf = static_cast<int32_t>(sums.surf);
  double gx = static_cast<double>(sums.sum_x);
  double gy = static_cast<double>(sums.sum_y);
  if (sums.surf > 0) {
    gx /= static_cast<double>(sums.surf);
    gy /= static_cast<double>(sums.surf);
  }
  picture.Gx = gx;
  picture.Gy = gy;

  const double area = static_cast<double>(sums.surf);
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

}  // namespace gris
