#include "display/overlays.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "display/picture_layout.h"
#include "display/window_area.h"

namespace gris {
namespace {

constexpr uint8_t kOverlayColour = 255;
constexpr int64_t kGridStep = 10;

// The integer nearest to `value`, a half going to the even neighbour (the default
// rounding mode), from an extended-precision sum rounded as a whole.
int64_t RoundHalfEven(long double value) {
  return static_cast<int64_t>(std::nearbyintl(value));
}

// The pen of an overlay while it is drawn: colour 255 in exclusive-or, lines
// `thickness` wide; solid one-pixel lines in CopyPut again once it is done.
class OverlayPen {
 public:
  OverlayPen(GraphicsSurface& surface, int16_t thickness) : surface_(surface) {
    surface_.SetColor(kOverlayColour);
    surface_.SetLineStyle(SolidLn, 0, thickness);
    surface_.SetWriteMode(XORPut);
  }
  ~OverlayPen() {
    surface_.SetLineStyle(SolidLn, 0, NormWidth);
    surface_.SetWriteMode(CopyPut);
  }
  OverlayPen(const OverlayPen&) = delete;
  OverlayPen& operator=(const OverlayPen&) = delete;

 private:
  GraphicsSurface& surface_;
};

bool FitsSurface(int64_t v) {
  return v >= std::numeric_limits<int16_t>::min() && v <= std::numeric_limits<int16_t>::max();
}

// Draws a segment with the surface's Line. Only a huge scale can put an end beyond
// the surface's 16-bit coordinates; such a segment is first cut, along its own
// course, to a box a few pixels wider than the window, so that what shows in the
// window is the same line (to within the rounding of the new ends).
void DrawSegment(GraphicsSurface& surface, const WindowArea& area, int64_t x1, int64_t y1,
                 int64_t x2, int64_t y2) {
  if (FitsSurface(x1) && FitsSurface(y1) && FitsSurface(x2) && FitsSurface(y2)) {
    surface.Line(static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                 static_cast<int16_t>(y2));
    return;
  }
  constexpr int64_t kMargin = 16;
  constexpr int64_t kLargest = std::numeric_limits<int16_t>::max();
  const long double box[4] = {static_cast<long double>(-kMargin),
                              static_cast<long double>(std::min(area.max_x + kMargin, kLargest)),
                              static_cast<long double>(-kMargin),
                              static_cast<long double>(std::min(area.max_y + kMargin, kLargest))};
  // Liang-Barsky: the part of the segment, as t from 0 to 1, inside the box.
  const long double dx = static_cast<long double>(x2 - x1);
  const long double dy = static_cast<long double>(y2 - y1);
  const long double p[4] = {-dx, dx, -dy, dy};
  const long double q[4] = {static_cast<long double>(x1) - box[0],
                            box[1] - static_cast<long double>(x1),
                            static_cast<long double>(y1) - box[2],
                            box[3] - static_cast<long double>(y1)};
  long double t0 = 0, t1 = 1;
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return;
      continue;
    }
    const long double t = q[i] / p[i];
    if (p[i] < 0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
    if (t0 > t1) return;
  }
  const auto at = [](int64_t from, long double delta, long double t) {
    return static_cast<int16_t>(RoundHalfEven(static_cast<long double>(from) + t * delta));
  };
  surface.Line(at(x1, dx, t0), at(y1, dy, t0), at(x1, dx, t1), at(y1, dy, t1));
}

// Draws the window points of a horizontal or vertical segment, each once.
void DrawStraightSegment(GraphicsSurface& surface, const WindowArea& area,
                         const WindowRect& segment) {
  const WindowRect visible = segment.ClippedTo(area);
  if (visible.Empty()) return;
  surface.Line(static_cast<int16_t>(visible.x1), static_cast<int16_t>(visible.y1),
               static_cast<int16_t>(visible.x2), static_cast<int16_t>(visible.y2));
}

}  // namespace

void DrawAxes(GraphicsSurface& surface, const Picture& picture, int16_t scale) {
  const OverlayPen pen(surface, ThickWidth);
  const WindowArea area = WindowArea::Of(surface);
  const PictureLayout layout(scale);
  const int64_t s = layout.Scale();
  // The middle of a block: for an even scale, the upper left of its middle four.
  const int64_t k = (s - 1) / 2;
  const long double ls = static_cast<long double>(s);
  const long double base_x = static_cast<long double>(layout.BlockX(0)) + ls * picture.Gx;
  const long double base_y = static_cast<long double>(layout.BlockY(0)) + ls * picture.Gy;
  const long double angle = picture.Angle;
  const long double cos_angle = std::cos(angle), sin_angle = std::sin(angle);
  const long double length1 = static_cast<long double>(picture.Width) / 3;
  const long double length2 = static_cast<long double>(picture.Width) / 5;

  const int64_t cx = RoundHalfEven(base_x) + k;
  const int64_t cy = RoundHalfEven(base_y) + k;
  DrawSegment(surface, area, cx, cy, RoundHalfEven(base_x + length1 * ls * cos_angle) + k,
              RoundHalfEven(base_y + length1 * ls * sin_angle) + k);
  DrawSegment(surface, area, cx, cy, RoundHalfEven(base_x - length2 * ls * sin_angle) + k,
              RoundHalfEven(base_y + length2 * ls * cos_angle) + k);
}

void DrawGrid(GraphicsSurface& surface, const Picture& picture, int16_t scale) {
  const OverlayPen pen(surface, NormWidth);
  const WindowArea area = WindowArea::Of(surface);
  const PictureLayout layout(scale);
  const int64_t s = layout.Scale();
  // The last column and row take no cross, even on a multiple of ten.
  for (int64_t r = 0; r < picture.Height - 1; r += kGridStep) {
    const int64_t yc = layout.BlockY(r) + s / 2;
    for (int64_t c = 0; c < picture.Width - 1; c += kGridStep) {
      const int64_t xc = layout.BlockX(c) + s / 2;
      // The vertical arm leaves out the centre, which the horizontal one drew, so
      // that no pixel is inverted twice.
      DrawStraightSegment(surface, area, {xc - s, yc, xc + s, yc});
      DrawStraightSegment(surface, area, {xc, yc - s, xc, yc - 1});
      DrawStraightSegment(surface, area, {xc, yc + 1, xc, yc + s});
    }
  }
}

void DrawRegionOutline(GraphicsSurface& surface, const PictureRegion& region, int16_t scale) {
  if (region.Empty()) return;
  const OverlayPen pen(surface, NormWidth);
  const WindowArea area = WindowArea::Of(surface);
  const PictureLayout layout(scale);
  const int64_t x1 = layout.BlockX(region.x), y1 = layout.BlockY(region.y);
  const int64_t x2 = layout.BlockX(region.x + region.width) - 1;
  const int64_t y2 = layout.BlockY(region.y + region.height) - 1;
  DrawStraightSegment(surface, area, {x1, y1, x2, y1});
  if (y2 > y1) DrawStraightSegment(surface, area, {x1, y2, x2, y2});
  if (y2 - y1 > 1) {
    DrawStraightSegment(surface, area, {x1, y1 + 1, x1, y2 - 1});
    if (x2 > x1) DrawStraightSegment(surface, area, {x2, y1 + 1, x2, y2 - 1});
  }
}

}  // namespace gris
