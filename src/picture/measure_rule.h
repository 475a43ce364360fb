#pragma once

#include <cstdint>
#include <optional>

#include "picture/moments.h"
#include "picture/picture.h"

namespace gris {

// A rectangle of picture pixels, origin top left, as --roi gives it.
struct PictureRegion {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool Empty() const { return width <= 0 || height <= 0; }
};

// Micrometres a pixel, along x and along y, as --pixel-size gives it.
struct PixelSize {
  double x_um = 1;
  double y_um = 1;
};

// How the instrument measures each picture (--threshold, --roi, --pixel-size).
// The default is the measure of the run with no argument: the pixels above 127 of
// the whole picture, no units.
struct MeasureRule {
  bool otsu = false;                         // each picture's own Otsu level
  uint8_t threshold = kAnalysisThreshold;    // the level when not otsu: 0 to 254
  std::optional<PictureRegion> roi;          // none: the whole picture
  std::optional<PixelSize> pixel_size;       // none: no micrometre figures
};

// The part of a picture of `width` x `height` that a rule measures: its ROI
// clipped to the picture, else the whole picture. Empty when the ROI misses it.
PictureRegion MeasuredRegion(const MeasureRule& rule, int width, int height);

// Whether the rule's ROI misses the picture, which then has no measures at all
// (without a ROI, even a picture without pixels has its measures, all 0).
bool RegionMissed(const MeasureRule& rule, const Picture& picture);

}  // namespace gris
