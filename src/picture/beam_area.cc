#include "picture/beam_area.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace gris {
namespace {

// Narrows [low, high] to the offsets d along x with |d a + c| <= half for the slab
// of one pair of the rectangle's edges (a: the slab's x coefficient, c: the rest).
void IntersectSlab(double a, double c, double half, double& low, double& high) {
  if (a == 0) {
    if (std::abs(c) > half) high = -std::numeric_limits<double>::infinity();
    return;
  }
  const double one = (-half - c) / a;
  const double other = (half - c) / a;
  low = std::max(low, std::min(one, other));
  high = std::min(high, std::max(one, other));
}

}  // namespace

bool BeamArea::Holds(int column, int row) const {
  const double dx = column * scale_x - x;
  const double dy = row * scale_y - y;
  const double along = dx * cos_angle + dy * sin_angle;
  const double across = -dx * sin_angle + dy * cos_angle;
  return std::abs(along) <= half_length && std::abs(across) <= half_width;
}

// A row crosses the rectangle's two slabs (along and across) on one interval of x
// each; their intersection, rounded inwards to whole columns, is the run. The
// division may put a centre that lies exactly on an edge an ulp outside, so the
// run's ends are then settled by Holds itself: centres on an edge are inside.
ColumnRun AreaRunOfRow(const BeamArea& area, int row, const PictureRegion& region) {
  const double dy = row * area.scale_y - area.y;
  double low = -std::numeric_limits<double>::infinity();
  double high = std::numeric_limits<double>::infinity();
  IntersectSlab(area.cos_angle, dy * area.sin_angle, area.half_length, low, high);
  IntersectSlab(-area.sin_angle, dy * area.cos_angle, area.half_width, low, high);
  const int region_end = region.x + region.width;
  if (!(low <= high)) return {region.x, region.x};
  const double first_x = std::ceil((area.x + low) / area.scale_x);
  const double last_x = std::floor((area.x + high) / area.scale_x);
  int first = static_cast<int>(std::clamp<double>(first_x, region.x, region_end));
  int last = static_cast<int>(std::clamp<double>(last_x, region.x - 1, region_end - 1));
  while (first > region.x && area.Holds(first - 1, row)) --first;
  while (first <= last && !area.Holds(first, row)) ++first;
  while (last < region_end - 1 && area.Holds(last + 1, row)) ++last;
  while (last >= first && !area.Holds(last, row)) --last;
  if (last < first) return {region.x, region.x};
  return {first, last + 1};
}

}  // namespace gris
