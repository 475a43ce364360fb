#pragma once

#include <cstdint>

#include "display/window_area.h"

namespace gris {

// Where the display puts the picture in the window, for one scale: the enlarged
// picture from a fixed origin, its frame around it, and the copy that key S puts to
// its right. The rendering, the overlays and the display all take their positions
// from here. A scale below 1 lays out as 1 (see DrawingScale).
class PictureLayout {
 public:
  // The window point where the top left corner of the picture's first pixel is drawn.
  static constexpr int16_t kOriginX = 20, kOriginY = 20;
  // The frame: this many nested one-pixel rectangles around the picture.
  static constexpr int16_t kFrameWidth = 10;

  explicit PictureLayout(int16_t scale) : scale_(DrawingScale(scale)) {}

  int64_t Scale() const { return scale_; }
  // The window point at the top left corner of the block of picture column `column`
  // and row `row`; the block covers Scale() x Scale() points from there.
  int64_t BlockX(int64_t column) const { return kOriginX + column * scale_; }
  int64_t BlockY(int64_t row) const { return kOriginY + row * scale_; }

  // The area copied to the right for a picture of width x height pixels: from (0, 0)
  // to a corner lying 20 points right of and below the top left corner of the last
  // block, so that it holds the picture, its frame and overlays at scales up to 10.
  WindowRect CopySource(int64_t width, int64_t height) const {
    return {0, 0, BlockX(width - 1) + kCopyReach, BlockY(height - 1) + kCopyReach};
  }
  // How far to the right the copy lies from its source: the picture's width in window
  // points and 50 more, so the two never overlap.
  int64_t CopyShift(int64_t width) const { return width * scale_ + kCopyGap; }

 private:
  static constexpr int64_t kCopyReach = 20;
  static constexpr int64_t kCopyGap = 50;

  int64_t scale_;
};

// Where the status lines are drawn, near the bottom of the window: the top left
// corner of line n's text (numbered from 1) lies at x 10 and 110 - 15 (n - 1) points
// above the window's largest y, the lines 15 points apart.
struct StatusLineLayout {
  static constexpr int16_t kLeft = 10;
  static constexpr int kFirstAboveBottom = 110;
  static constexpr int kSpacing = 15;

  static int Top(int max_y, int line) { return max_y - kFirstAboveBottom + kSpacing * (line - 1); }
};

}  // namespace gris
