#pragma once

#include <cstdint>

#include "display/graphics_surface.h"
#include "picture/picture.h"

namespace gris {

// Draws `picture` enlarged where PictureLayout puts it: pixel (c, r) becomes the
// block of Scale() x Scale() window pixels from (BlockX(c), BlockY(r)), in the
// pixel's own grey. Around it, kFrameWidth nested one-pixel rectangles in grey 127:
// rectangle k runs from (BlockX(0) - k, BlockY(0) - k) to
// (BlockX(Width) + k, BlockY(Height) + k), so the column and the row just past the
// picture keep what they showed. An empty picture gets its frame only. Expects the
// surface in CopyPut with solid one-pixel lines; leaves the drawing colour at 127.
// A scale below 1 draws as 1; points outside the window, however large the scale,
// are left out.
void DrawPicture(GraphicsSurface& surface, const Picture& picture, int16_t scale);

// Paints black, before another picture takes its place, what drawing `picture` at
// `scale` put around its place: from the window's top left corner to the frame's
// far edges and as far again as its axes may reach beyond them, short of the copy
// that CopyPictureRight puts to its right, which stays for comparing. A scale below
// 1 erases as 1.
void ErasePictureArea(GraphicsSurface& surface, const Picture& picture, int16_t scale);

// Copies the window area PictureLayout::CopySource, which holds the picture drawn
// where the layout puts it with its frame and overlays, PictureLayout::CopyShift
// pixels to the right. Source and copy never overlap; the part of the copy beyond
// the window's edge is left out. Does nothing for a picture without pixels. A scale
// below 1 copies as 1.
void CopyPictureRight(GraphicsSurface& surface, const Picture& picture, int16_t scale);

}  // namespace gris
