#include "picture/beam_sums.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace gris {
namespace {

// Four 32-bit lanes: one SSE2 register, so that the loop below is vectorised at
// every optimisation level and on every x86-64, whatever the build's options.
using Lanes = int32_t __attribute__((vector_size(16)));
using Words = int16_t __attribute__((vector_size(16)));
using Bytes = uint8_t __attribute__((vector_size(8)));
constexpr int kLaneCount = 4;
constexpr int kStep = 2 * kLaneCount;  // pixels read at a time
constexpr int kMaxRun = 255;

// Eight pixels widened to 32 bits, as two groups of four: each 16-bit level
// interleaved with a zero (one unpack each, on SSE2).
void LoadEight(const uint8_t* pixels, Lanes& low, Lanes& high) {
  Bytes bytes;
  std::memcpy(&bytes, pixels, sizeof bytes);
  const Words words = __builtin_convertvector(bytes, Words);
  const Words zero = {};
  low = std::bit_cast<Lanes>(__builtin_shufflevector(words, zero, 0, 8, 1, 8, 2, 8, 3, 8));
  high = std::bit_cast<Lanes>(__builtin_shufflevector(words, zero, 4, 8, 5, 8, 6, 8, 7, 8));
}

}  // namespace

// A run is summed in local column indices i = x - x0, so that every lane sum of a
// row fits 32 bits: a lane sees at most 64 pixels of i^2 p <= 254^2 x 255. Then
//   sum x w = x0 sum w + sum i w,   sum x^2 w = x0^2 sum w + 2 x0 sum i w + sum i^2 w,
// and the row's y multiplies its row sums: all exact integers.
void PixelSums::AddRun(const uint8_t* row, int y, int x0, int x1, int level) {
  const int length = std::min(x1 - x0, kMaxRun);
  if (length <= 0) return;
  // The run is copied into zeros first, so that the last lanes read nothing beyond
  // the picture; they are left out by their index, as a zero may count.
  uint8_t run[kMaxRun + kStep];
  std::memcpy(run, row + x0, static_cast<size_t>(length));
  std::memset(run + length, 0, kStep);

  const Lanes lowest = Lanes{} + std::clamp(level, 0, 256);
  const Lanes end = Lanes{} + length;
  Lanes index = {0, 1, 2, 3};
  Lanes index_squared = {0, 1, 4, 9};
  Lanes n = {}, p_sum = {}, i_sum = {}, ip_sum = {}, ii_sum = {}, iip_sum = {};
  auto add = [&](const Lanes& p) {
    const Lanes counted = (p >= lowest) & (index < end);  // -1 or 0
    n -= counted;
    p_sum += p & counted;
    i_sum += index & counted;
    ip_sum += (index * p) & counted;
    ii_sum += index_squared & counted;
    iip_sum += (index_squared * p) & counted;
    // (i + 4)^2 = i^2 + 8 i + 16, lane by lane.
    index_squared += (index << 3) + 16;
    index += kLaneCount;
  };
  for (int k = 0; k < length; k += kStep) {
    Lanes low, high;
    LoadEight(run + k, low, high);
    add(low);
    add(high);
  }

  int64_t row_n = 0, row_p = 0, row_i = 0, row_ip = 0, row_ii = 0, row_iip = 0;
  for (int lane = 0; lane < kLaneCount; ++lane) {
    row_n += n[lane];
    row_p += p_sum[lane];
    row_i += i_sum[lane];
    row_ip += ip_sum[lane];
    row_ii += ii_sum[lane];
    row_iip += iip_sum[lane];
  }
  const int64_t origin = x0;
  const int64_t row_x = origin * row_n + row_i;
  const int64_t row_xp = origin * row_p + row_ip;
  const int64_t row_xx = origin * origin * row_n + 2 * origin * row_i + row_ii;
  const int64_t row_xxp = origin * origin * row_p + 2 * origin * row_ip + row_iip;
  const int64_t row_y = y;
  count += row_n;
  sum_p += row_p;
  sum_x += row_x;
  sum_xp += row_xp;
  sum_xx += row_xx;
  sum_xxp += row_xxp;
  sum_y += row_y * row_n;
  sum_yp += row_y * row_p;
  sum_yy += row_y * row_y * row_n;
  sum_yyp += row_y * row_y * row_p;
  sum_xy += row_y * row_x;
  sum_xyp += row_y * row_xp;
}

}  // namespace gris
