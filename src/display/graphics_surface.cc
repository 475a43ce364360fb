#include "display/graphics_surface.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <utility>

#include "display/font8x8.h"
#include "display/window_area.h"

namespace gris {
namespace {

// Coordinates are 16-bit, so no window may be larger than 32767 pixels a side.
constexpr int kMaxSide = 32767;
constexpr size_t kMaxTextLength = 255;

}  // namespace

GraphicsSurface::GraphicsSurface(std::unique_ptr<Window> window) : window_(std::move(window)) {}

GraphicsSurface::~GraphicsSurface() { window_->Close(); }

void GraphicsSurface::DetectGraph(int16_t* driver, int16_t* mode) {
  int width = 0;
  int height = 0;
  detected_ = window_->DetectSize(&width, &height) && width > 0 && height > 0;
  if (!detected_) {
    *driver = grNotDetected;
    *mode = WindowMode;
    result_ = grNotDetected;
    return;
  }
  detected_width_ = std::min(width, kMaxSide);
  detected_height_ = std::min(height, kMaxSide);
  *driver = WindowDriver;
  *mode = WindowMode;
  result_ = grOk;
}

void GraphicsSurface::InitGraph(int16_t* driver, int16_t* mode, std::string_view /*path*/) {
  if (open_) CloseGraph();
  if (*driver == Detect || (*driver == WindowDriver && !detected_)) DetectGraph(driver, mode);
  if (*driver != WindowDriver) {
    result_ = grNotDetected;
    return;
  }
  if (*mode != WindowMode) {
    result_ = grError;
    return;
  }
  image_.Reset(detected_width_, detected_height_);
  if (!window_->Open(detected_width_, detected_height_, kWindowTitle, image_)) {
    image_.Reset(0, 0);
    result_ = grNotDetected;
    return;
  }
  open_ = true;
  viewport_ = Box{0, 0, detected_width_ - 1, detected_height_ - 1};
  clip_to_viewport_ = true;
  UpdateClip();
  color_ = 255;
  background_ = 0;
  xor_mode_ = false;
  thick_ = false;
  result_ = grOk;
}

int16_t GraphicsSurface::GraphResult() const { return result_; }

int16_t GraphicsSurface::GetMaxX() const { return static_cast<int16_t>(image_.Width() - 1); }

int16_t GraphicsSurface::GetMaxY() const { return static_cast<int16_t>(image_.Height() - 1); }

void GraphicsSurface::SetAllPalette(const PaletteType& palette) {
  if (!open_) return;
  if (palette.size < 1 || palette.size > 256) {
    result_ = grError;
    return;
  }
  const auto in_range = [](int16_t value) { return value >= 0 && value <= 255; };
  for (int i = 0; i < palette.size; ++i) {
    const PaletteType::Entry& entry = palette.colors[i];
    if (!in_range(entry.red) || !in_range(entry.green) || !in_range(entry.blue)) {
      result_ = grError;
      return;
    }
  }
  DrawingBatch batch(*this);
  for (int i = 0; i < palette.size; ++i) {
    const PaletteType::Entry& entry = palette.colors[i];
    image_.SetPaletteEntry(i, static_cast<IndexedImage::Rgb>(entry.red) << 16 |
                                  static_cast<IndexedImage::Rgb>(entry.green) << 8 |
                                  static_cast<IndexedImage::Rgb>(entry.blue));
  }
  // A new colour can change any pixel on the screen.
  MarkAllChanged();
}

void GraphicsSurface::SetViewPort(int16_t x1, int16_t y1, int16_t x2, int16_t y2, bool clip) {
  if (x1 < 0 || y1 < 0 || x1 > x2 || y1 > y2 || x2 > GetMaxX() || y2 > GetMaxY()) {
    result_ = grError;
    return;
  }
  viewport_ = Box{x1, y1, x2, y2};
  clip_to_viewport_ = clip;
  UpdateClip();
}

void GraphicsSurface::UpdateClip() {
  clip_ = Box{0, 0, image_.Width() - 1, image_.Height() - 1};
  if (clip_to_viewport_) {
    clip_.left = std::max(clip_.left, viewport_.left);
    clip_.top = std::max(clip_.top, viewport_.top);
    clip_.right = std::min(clip_.right, viewport_.right);
    clip_.bottom = std::min(clip_.bottom, viewport_.bottom);
  }
}

void GraphicsSurface::SetBkColor(uint8_t color) { background_ = color; }

void GraphicsSurface::ClearDevice() {
  if (!open_) return;
  DrawingBatch batch(*this);
  for (int y = 0; y < image_.Height(); ++y) image_.FillRow(0, y, image_.Width(), background_);
  MarkAllChanged();
}

void GraphicsSurface::SetColor(uint8_t color) { color_ = color; }

void GraphicsSurface::SetLineStyle(int16_t style, uint16_t /*pattern*/, int16_t thickness) {
  // Only solid lines are drawn; the pattern matters for patterned styles alone.
  if (style != SolidLn || (thickness != NormWidth && thickness != ThickWidth)) {
    result_ = grError;
    return;
  }
  thick_ = thickness == ThickWidth;
}

void GraphicsSurface::SetWriteMode(int16_t mode) {
  if (mode != CopyPut && mode != XORPut) {
    result_ = grError;
    return;
  }
  xor_mode_ = mode == XORPut;
}

void GraphicsSurface::Line(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  if (!open_) return;
  const int half_width = thick_ ? 1 : 0;
  const int wx1 = x1 + viewport_.left, wy1 = y1 + viewport_.top;
  const int wx2 = x2 + viewport_.left, wy2 = y2 + viewport_.top;
  // The centre pixels lie between the two ends in both directions; a thick line adds
  // half_width across its main one only, which the box allows for in both.
  const Box area{std::min(wx1, wx2) - half_width, std::min(wy1, wy2) - half_width,
                 std::max(wx1, wx2) + half_width, std::max(wy1, wy2) + half_width};
  DrawingBatch batch(*this);
  if (std::abs(wx2 - wx1) >= std::abs(wy2 - wy1)) {
    DrawLine<true>(wx1, wy1, wx2, wy2, half_width);
  } else {
    DrawLine<false>(wy1, wx1, wy2, wx2, half_width);
  }
  MarkChanged(area);
}

// The line from (m1, n1) to (m2, n2) in (main, minor) coordinates, |m2 - m1| >=
// |n2 - n1|: one centre pixel for each main coordinate, at the minor coordinate
// n1 + (m - m1) * dn / dm rounded to nearest, halves upwards (Bresenham's choice,
// computed exactly in 64 bits), with half_width more pixels on either side across
// the main direction. The walk starts and stops at the clip box, so a line reaching
// far outside the window costs no more than its visible part.
template <bool kXMajor>
void GraphicsSurface::DrawLine(int m1, int n1, int m2, int n2, int half_width) {
  if (m1 > m2) {
    std::swap(m1, m2);
    std::swap(n1, n2);
  }
  const int main_low = kXMajor ? clip_.left : clip_.top;
  const int main_high = kXMajor ? clip_.right : clip_.bottom;
  const int minor_low = (kXMajor ? clip_.top : clip_.left) - half_width;
  const int minor_high = (kXMajor ? clip_.bottom : clip_.right) + half_width;
  const auto plot = [&](int m, int n) {
    for (int k = -half_width; k <= half_width; ++k) {
      if constexpr (kXMajor) {
        PlotClipped(m, n + k);
      } else {
        PlotClipped(n + k, m);
      }
    }
  };

  const int64_t dm = m2 - m1;
  const int64_t dn = n2 - n1;
  if (dm == 0) {
    if (m1 >= main_low && m1 <= main_high) plot(m1, n1);
    return;
  }
  int64_t first = std::max<int64_t>(0, main_low - m1);
  const int64_t last = std::min<int64_t>(dm, main_high - m1);
  // Skip the steps before the minor coordinate reaches the clip box.
  const int64_t minor_at_first = n1 + FloorDiv(2 * first * dn + dm, 2 * dm);
  if (dn > 0 && minor_at_first < minor_low) {
    const int64_t target = minor_low - n1;
    first = std::max(first, -FloorDiv(dm - 2 * dm * target, 2 * dn));
  } else if (dn < 0 && minor_at_first > minor_high) {
    const int64_t target = minor_high - n1;
    first = std::max(first, FloorDiv(dm - 2 * dm * (target + 1), -2 * dn) + 1);
  }
  if (first > last) return;

  const int64_t numerator = 2 * first * dn + dm;
  int64_t n = n1 + FloorDiv(numerator, 2 * dm);
  int64_t remainder = numerator - FloorDiv(numerator, 2 * dm) * 2 * dm;  // in [0, 2 dm)
  for (int64_t i = first; i <= last; ++i) {
    if (n >= minor_low && n <= minor_high) {
      plot(static_cast<int>(m1 + i), static_cast<int>(n));
    } else if ((dn >= 0 && n > minor_high) || (dn <= 0 && n < minor_low)) {
      break;  // moving away from the clip box for good
    }
    remainder += 2 * dn;
    if (remainder >= 2 * dm) {
      remainder -= 2 * dm;
      ++n;
    } else if (remainder < 0) {
      remainder += 2 * dm;
      --n;
    }
  }
}

void GraphicsSurface::Rectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  if (!open_) return;
  int left = x1 + viewport_.left, right = x2 + viewport_.left;
  int top = y1 + viewport_.top, bottom = y2 + viewport_.top;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  // A thick rectangle is its outline three pixels wide, centred on the sides, with
  // full corners: each pixel within one pixel of a side, drawn once.
  const Box outer = thick_ ? Box{left - 1, top - 1, right + 1, bottom + 1}
                           : Box{left, top, right, bottom};
  DrawingBatch batch(*this);
  DrawBorder(outer, thick_ ? 3 : 1);
  MarkChanged(outer);
}

void GraphicsSurface::DrawBorder(Box outer, int border) {
  const int first_row = std::max(outer.top, clip_.top);
  const int last_row = std::min(outer.bottom, clip_.bottom);
  for (int y = first_row; y <= last_row; ++y) {
    if (y < outer.top + border || y > outer.bottom - border) {
      SpanClipped(outer.left, outer.right, y);
      continue;
    }
    const int left_end = std::min(outer.left + border - 1, outer.right);
    SpanClipped(outer.left, left_end, y);
    const int right_start = std::max(outer.right - border + 1, left_end + 1);
    SpanClipped(right_start, outer.right, y);
  }
}

void GraphicsSurface::SpanClipped(int x1, int x2, int y) {
  if (y < clip_.top || y > clip_.bottom) return;
  const int low = std::max(x1, clip_.left);
  const int high = std::min(x2, clip_.right);
  if (low > high) return;
  if (xor_mode_) {
    image_.XorRow(low, y, high - low + 1, color_);
  } else {
    image_.FillRow(low, y, high - low + 1, color_);
  }
}

void GraphicsSurface::PutPixelRow(int16_t x, int16_t y, std::span<const uint8_t> colors) {
  const int wy = y + viewport_.top;
  if (colors.empty() || wy < clip_.top || wy > clip_.bottom) return;
  const int64_t wx = x + viewport_.left;
  const int64_t first = std::max<int64_t>(wx, clip_.left);
  const int64_t last = std::min<int64_t>(wx + static_cast<int64_t>(colors.size()) - 1, clip_.right);
  if (first > last) return;
  DrawingBatch batch(*this);
  image_.CopyRow(static_cast<int>(first), wy, static_cast<int>(last - first + 1),
                 colors.data() + (first - wx));
  MarkChanged(Box{static_cast<int>(first), wy, static_cast<int>(last), wy});
}

void GraphicsSurface::GetPixelRow(int16_t x, int16_t y, std::span<uint8_t> colors) const {
  std::fill(colors.begin(), colors.end(), uint8_t{0});
  const int wy = y + viewport_.top;
  if (colors.empty() || wy < 0 || wy >= image_.Height()) return;
  const int64_t wx = x + viewport_.left;
  const int64_t first = std::max<int64_t>(wx, 0);
  const int64_t last = std::min<int64_t>(wx + static_cast<int64_t>(colors.size()) - 1,
                                         image_.Width() - 1);
  if (first > last) return;
  image_.ReadRow(static_cast<int>(first), wy, static_cast<int>(last - first + 1),
                 colors.data() + (first - wx));
}

void GraphicsSurface::OutTextXY(int16_t x, int16_t y, std::string_view text) {
  if (!open_) return;
  text = text.substr(0, kMaxTextLength);
  const int top = y + viewport_.top;
  DrawingBatch batch(*this);
  for (size_t i = 0; i < text.size(); ++i) {
    const int left = x + viewport_.left + 8 * static_cast<int>(i);
    if (left > clip_.right) break;
    if (left + 7 < clip_.left) continue;
    const Glyph& glyph = GlyphFor(static_cast<unsigned char>(text[i]));
    if (left >= clip_.left && left + 7 <= clip_.right && top >= clip_.top &&
        top + 7 <= clip_.bottom) {
      // The whole cell is inside, as status lines are: a row of the glyph at a time.
      for (int row = 0; row < 8; ++row) {
        const uint8_t bits = glyph[static_cast<size_t>(row)];
        if (bits != 0) image_.StoreBits(left, top + row, bits, color_);
      }
      continue;
    }
    for (int row = 0; row < 8; ++row) {
      const int py = top + row;
      if (py < clip_.top || py > clip_.bottom) continue;
      // Only the lit pixels of the row are visited, lowest bit first; bit 7 is the
      // leftmost column.
      for (unsigned bits = glyph[static_cast<size_t>(row)]; bits != 0; bits &= bits - 1) {
        const int px = left + 8 - static_cast<int>(std::bit_width(bits & (~bits + 1)));
        if (px < clip_.left || px > clip_.right) continue;
        image_.Store(px, py, color_);  // text is always copied, whatever the write mode
      }
    }
  }
  // The cells of the characters drawn.
  MarkChanged(Box{x + viewport_.left, top,
                  x + viewport_.left + 8 * static_cast<int>(text.size()) - 1, top + 7});
}

void GraphicsSurface::WaitUntilShown(int timeout_ms) {
  if (open_) window_->WaitUntilShown(timeout_ms);
}

void GraphicsSurface::CloseGraph() {
  window_->Close();
  open_ = false;
  detected_ = false;
  image_.Reset(0, 0);
  viewport_ = Box{};
  UpdateClip();
}

}  // namespace gris
