#include "picture/beam_area.h"

#include <gtest/gtest.h>

namespace gris {
namespace {

// Runs worked by hand from the rectangle's two slabs.
TEST(BeamArea, RunsOfRows) {
  struct Case {
    const char* name;
    BeamArea area;
    PictureRegion region;
    int row;
    ColumnRun expected;
  };
  const PictureRegion whole{0, 0, 255, 255};
  // Along x, 24 long and 3 wide about (12, 10): centres from x = 0 to 24, the two
  // ends exactly on the edges, in rows 9 to 11.
  const BeamArea along_x{12, 10, 1, 0, 12, 1.5, 1, 1};
  // Along y, 4 wide across it: x from 10 to 14, both on the edges.
  const BeamArea along_y{12, 10, 0, 1, 30, 2, 1, 1};
  // Along (0.6, 0.8), 11 long and 2 wide about (10, 10): in row 14 (dy = 4) the
  // across slab |-0.8 dx + 2.4| <= 1 gives dx in [1.75, 4.25] and the along slab
  // |0.6 dx + 3.2| <= 5.5 gives dx <= 3.83: x 12 and 13.
  const BeamArea tilted{10, 10, 0.6, 0.8, 5.5, 1, 1, 1};
  // Micrometres of 2 x 1 um pixels: along x, 24 um long about x = 24 um, so the
  // centres from 12 um to 36 um, columns 6 to 18.
  const BeamArea scaled{24, 10, 1, 0, 12, 1.5, 2, 1};
  for (const Case& c : {
           Case{"edges included", along_x, whole, 10, {0, 25}},
           Case{"a row inside the width", along_x, whole, 11, {0, 25}},
           Case{"a row beyond the width", along_x, whole, 12, {0, 0}},
           Case{"clipped by the region", along_x, {5, 0, 10, 20}, 10, {5, 15}},
           Case{"region beyond the area", along_x, {30, 0, 10, 20}, 10, {30, 30}},
           Case{"vertical, edges included", along_y, whole, 10, {10, 15}},
           Case{"tilted", tilted, whole, 14, {12, 14}},
           Case{"tilted, centre row", tilted, whole, 10, {9, 12}},
           Case{"micrometres", scaled, whole, 10, {6, 19}},
       }) {
    const ColumnRun run = AreaRunOfRow(c.area, c.row, c.region);
    if (c.expected.first == c.expected.end) {
      EXPECT_EQ(run.first, run.end) << c.name;
    } else {
      EXPECT_EQ(run.first, c.expected.first) << c.name;
      EXPECT_EQ(run.end, c.expected.end) << c.name;
    }
  }
}

}  // namespace
}  // namespace gris
