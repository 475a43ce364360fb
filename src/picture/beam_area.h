#pragma once

#include "picture/measure_rule.h"

namespace gris {

// The integration area of a beam measure: a rectangle centred on (x, y), its
// length along the direction (cos_angle, sin_angle) and its width across it, in
// the coordinates of the pixel centres scaled by `scale_x` and `scale_y` (1 for
// picture pixels, the pixel size for micrometres; pixel (i, j)'s centre is at
// (i scale_x, j scale_y)).
struct BeamArea {
  double x = 0;
  double y = 0;
  double cos_angle = 1;
  double sin_angle = 0;
  double half_length = 0;
  double half_width = 0;
  double scale_x = 1;
  double scale_y = 1;

  // Whether the centre of pixel (column, row) lies in the rectangle, edges included.
  bool Holds(int column, int row) const;
};

// The columns [first, end) of `row` inside `region` whose pixel centres lie in the
// area; first == end when none does.
struct ColumnRun {
  int first = 0;
  int end = 0;
};
ColumnRun AreaRunOfRow(const BeamArea& area, int row, const PictureRegion& region);

}  // namespace gris
