#include "display/picture_rendering.h"

#include <algorithm>
#include <span>
#include <vector>

#include "display/picture_layout.h"
#include "display/window_area.h"

namespace gris {
namespace {

constexpr uint8_t kFrameColour = 127;

// Puts a row of pixels from (x, y) to the right; the row lies inside the window.
void PutRow(GraphicsSurface& surface, int64_t x, int64_t y, std::span<const uint8_t> row) {
  surface.PutPixelRow(static_cast<int16_t>(x), static_cast<int16_t>(y), row);
}

// Reads a row of pixels from (x, y) to the right; the row lies inside the window.
void GetRow(const GraphicsSurface& surface, int64_t x, int64_t y, std::vector<uint8_t>& row) {
  surface.GetPixelRow(static_cast<int16_t>(x), static_cast<int16_t>(y), row);
}

// Paints the part of `rect` inside the window in `colour`.
void FillRect(GraphicsSurface& surface, const WindowArea& area, const WindowRect& rect,
              uint8_t colour) {
  const WindowRect visible = rect.ClippedTo(area);
  if (visible.Empty()) return;
  const std::vector<uint8_t> row(static_cast<size_t>(visible.x2 - visible.x1 + 1), colour);
  for (int64_t y = visible.y1; y <= visible.y2; ++y) {
    PutRow(surface, visible.x1, y, row);
  }
}

// The frame's rectangles, nested one pixel apart, make a solid band: the points
// 1 to kFrameWidth pixels out (in the larger of the two directions) from the picture
// area grown by its untouched column and row. It is painted as four bars, which
// gives the same pixels as the rectangles and draws each of them once.
void DrawFrame(GraphicsSurface& surface, const WindowArea& area, const PictureLayout& layout,
               const Picture& picture) {
  const int64_t x0 = layout.BlockX(0), y0 = layout.BlockY(0);
  const int64_t right = layout.BlockX(picture.Width), bottom = layout.BlockY(picture.Height);
  const int64_t width = PictureLayout::kFrameWidth;
  FillRect(surface, area, {x0 - width, y0 - width, right + width, y0 - 1}, kFrameColour);
  FillRect(surface, area, {x0 - width, bottom + 1, right + width, bottom + width}, kFrameColour);
  FillRect(surface, area, {x0 - width, y0, x0 - 1, bottom}, kFrameColour);
  FillRect(surface, area, {right + 1, y0, right + width, bottom}, kFrameColour);
}

// Draws the blocks of the picture that reach into the window, one window row at a
// time: each row of blocks is expanded once into a row of window pixels and put
// `scale` times.
void DrawBlocks(GraphicsSurface& surface, const WindowArea& area, const PictureLayout& layout,
                const Picture& picture) {
  const int64_t x0 = layout.BlockX(0), y0 = layout.BlockY(0), scale = layout.Scale();
  const int64_t width = picture.Width, height = picture.Height;
  const int64_t first_column = std::max<int64_t>(0, FloorDiv(-x0, scale));
  const int64_t last_column = std::min(width - 1, FloorDiv(area.max_x - x0, scale));
  const int64_t first_row = std::max<int64_t>(0, FloorDiv(-y0, scale));
  const int64_t last_row = std::min(height - 1, FloorDiv(area.max_y - y0, scale));
  if (first_column > last_column || first_row > last_row) return;

  const int64_t row_x1 = std::max<int64_t>(0, x0 + first_column * scale);
  const int64_t row_x2 = std::min(area.max_x, x0 + last_column * scale + scale - 1);
  // The picture column under each window pixel of the row, worked out once: then a
  // row of blocks is one plain loop, with no call per block.
  std::vector<uint16_t> column_at(static_cast<size_t>(row_x2 - row_x1 + 1));
  for (int64_t c = first_column; c <= last_column; ++c) {
    const int64_t x1 = std::max(row_x1, x0 + c * scale);
    const int64_t x2 = std::min(row_x2, x0 + c * scale + scale - 1);
    for (int64_t x = x1; x <= x2; ++x) {
      column_at[static_cast<size_t>(x - row_x1)] = static_cast<uint16_t>(c);
    }
  }
  std::vector<uint8_t> expanded(column_at.size());
  for (int64_t r = first_row; r <= last_row; ++r) {
    const uint8_t* pixels = picture.Pixels.get() + r * width;
    // At scale 1 the row of blocks is the picture's row itself.
    std::span<const uint8_t> row(pixels + first_column, expanded.size());
    if (scale > 1) {
      for (size_t i = 0; i < expanded.size(); ++i) expanded[i] = pixels[column_at[i]];
      row = expanded;
    }
    const int64_t y1 = std::max<int64_t>(0, y0 + r * scale);
    const int64_t y2 = std::min(area.max_y, y0 + r * scale + scale - 1);
    for (int64_t y = y1; y <= y2; ++y) PutRow(surface, row_x1, y, row);
  }
}

}  // namespace

void DrawPicture(GraphicsSurface& surface, const Picture& picture, int16_t scale) {
  const PictureLayout layout(scale);
  const WindowArea area = WindowArea::Of(surface);
  surface.SetColor(kFrameColour);
  DrawFrame(surface, area, layout, picture);
  if (picture.Width > 0 && picture.Height > 0) DrawBlocks(surface, area, layout, picture);
}

void ErasePictureArea(GraphicsSurface& surface, const Picture& picture, int16_t scale) {
  const PictureLayout layout(scale);
  // The long axis runs a third of the width from the centroid, three points thick,
  // from the middle of a block: past the picture by at most that and one block.
  const int64_t axis_reach = (picture.Width * layout.Scale() + 2) / 3 + layout.Scale() + 2;
  const int64_t reach = std::max<int64_t>(PictureLayout::kFrameWidth, axis_reach);
  const int64_t right = std::min(layout.BlockX(picture.Width) + reach,
                                 layout.CopyShift(picture.Width) - 1);
  FillRect(surface, WindowArea::Of(surface),
           {0, 0, right, layout.BlockY(picture.Height) + reach}, 0);
}

void CopyPictureRight(GraphicsSurface& surface, const Picture& picture, int16_t scale) {
  if (picture.Width == 0 || picture.Height == 0) return;
  const PictureLayout layout(scale);
  const WindowArea area = WindowArea::Of(surface);
  const int64_t shift = layout.CopyShift(picture.Width);
  WindowRect source = layout.CopySource(picture.Width, picture.Height);
  // The copy lies to the right of its source on the same rows, so a source point
  // outside the window has its copy outside too: only the window's points are read.
  source.x2 = std::min(source.x2, area.max_x - shift);
  source = source.ClippedTo(area);
  if (source.Empty()) return;
  std::vector<uint8_t> row(static_cast<size_t>(source.x2 - source.x1 + 1));
  for (int64_t y = source.y1; y <= source.y2; ++y) {
    GetRow(surface, source.x1, y, row);
    PutRow(surface, source.x1 + shift, y, row);
  }
}

}  // namespace gris
