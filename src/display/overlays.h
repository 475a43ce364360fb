#pragma once

#include <cstdint>

#include "display/graphics_surface.h"
#include "picture/measure_rule.h"
#include "picture/picture.h"

namespace gris {

// Draws the two principal axes of the shape measured in `picture` (Gx, Gy, Angle),
// for the picture drawn where PictureLayout puts it: from the middle of the
// centroid's block, axis 1 of Width / 3 picture pixels along the angle and axis 2 of
// Width / 5 a quarter turn clockwise from it, both three pixels thick, in colour 255
// and exclusive-or, so that drawing them twice gives back the window. Leaves the
// surface in CopyPut with solid one-pixel lines and colour 255. A scale below 1
// draws as 1.
void DrawAxes(GraphicsSurface& surface, const Picture& picture, int16_t scale);

// Draws a one-pixel-thin cross, arms `scale` pixels long, on every tenth column and
// row of the picture drawn where PictureLayout puts it, the last column and row
// excepted; in colour 255 and exclusive-or, each pixel once, so that a second grid
// removes the first. Leaves the surface in CopyPut with solid one-pixel lines and
// colour 255. A scale below 1 draws as 1.
void DrawGrid(GraphicsSurface& surface, const Picture& picture, int16_t scale);

// Draws the outline of `region` (picture pixels, inside the picture) over the
// picture drawn where PictureLayout puts it: a one-pixel line along the outer edge
// of the region's border blocks, so that the frame is left alone; in colour 255 and
// exclusive-or, each point once, so that drawing it twice gives back the window.
// Leaves the surface as DrawGrid does. An empty region draws nothing.
void DrawRegionOutline(GraphicsSurface& surface, const PictureRegion& region, int16_t scale);

}  // namespace gris
