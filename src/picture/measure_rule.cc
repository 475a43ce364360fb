/*
 * Clips a rule's ROI to the picture's bounds, and the miss test reuses that clipping so the two
 * always agree.
 */
#include "picture/measure_rule.h"

#include <algorithm>

namespace gris {

PictureRegion MeasuredRegion(const MeasureRule& rule, int width, int height) {
  if (!rule.roi) return {0, 0, width, height};
  const PictureRegion& roi = *rule.roi;
  const int left = std::max(roi.x, 0);
  const int top = std::max(roi.y, 0);
  const int right = std::min(roi.x + roi.width, width);
  const int bottom = std::min(roi.y + roi.height, height);
  // In a picture 255 wide, x 250 with width 10 keeps 5 columns; x 255 gives right == left, hence
  // the empty region.
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

bool RegionMissed(const MeasureRule& rule, const Picture& picture) {
  return rule.roi && MeasuredRegion(rule, picture.Width, picture.Height).Empty();
}

}  // namespace gris
