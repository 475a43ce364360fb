#pragma once

#include <cstdint>

#include "display/graphics_surface.h"
#include "picture/picture.h"

namespace gris {

// Draws `picture` enlarged with its top left corner at (x0, y0): pixel (c, r) becomes
// the block of scale x scale window pixels from (x0 + c * scale, y0 + r * scale), in
// the pixel's own grey. Around it, `frame_width` nested one-pixel rectangles in
// `frame_colour`: rectangle k runs from (x0 - k, y0 - k) to
// (x0 + Width * scale + k, y0 + Height * scale + k), so the column and the row just
// past the picture keep what they showed. An empty picture gets its frame only.
// Expects the surface in CopyPut with solid one-pixel lines; leaves the drawing
// colour at `frame_colour` when a frame is drawn. A scale below 1 draws as 1; points
// outside the window, however large the scale, are left out.
void DrawPicture(GraphicsSurface& surface, const Picture& picture, int16_t x0, int16_t y0,
                 int16_t frame_width, uint8_t frame_colour, int16_t scale);

// Copies the window area PictureLayout::CopySource, which holds the picture drawn
// where the layout puts it with its frame and overlays, PictureLayout::CopyShift
// pixels to the right. Source and copy never overlap; the part of the copy beyond
// the window's edge is left out. Does nothing for a picture without pixels. A scale
// below 1 copies as 1.
void CopyPictureRight(GraphicsSurface& surface, const Picture& picture, int16_t scale);

}  // namespace gris
