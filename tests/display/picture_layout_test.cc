// The picture layout: every position worked by hand from the window the program has
// always drawn (picture at (20, 20), copy area (Width - 1) s + 40 wide moved
// Width s + 50 to the right, status line n at GetMaxY - 110 + 15 (n - 1)).
#include "display/picture_layout.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "display/window_area.h"

namespace gris {
namespace {

// The coordinates are 64-bit because a block position can pass the 16-bit range: column 255 at
// scale 30000 would lie beyond seven million.
struct BlockCase {
  int16_t scale;
  int64_t column, row;
  int64_t x, y;
};

TEST(PictureLayoutTest, PutsEachBlockFromTheOrigin) {
  // Each position is 20 + index * scale, so column 255 at scale 4 gives 20 + 1020 = 1040. Scales 0
  // and -5 are expected to act as scale 1: column 3 at -5 lands on 23.
  const BlockCase cases[] = {
      {1, 0, 0, 20, 20},      {1, 127, 127, 147, 147}, {3, 10, 5, 50, 35},
      {4, 255, 1, 1040, 24},  {0, 1, 2, 21, 22},       {-5, 3, 3, 23, 23},
      {30000, 1, 0, 30020, 20},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << ", block " << c.column << ","
                                    << c.row);
    const PictureLayout layout(c.scale);
    EXPECT_EQ(layout.BlockX(c.column), c.x);
    EXPECT_EQ(layout.BlockY(c.row), c.y);
  }
}

// x_end and y_end are the expected x2 and y2 of the source rectangle, whose x1 and y1 must be 0.
struct CopyCase {
  int16_t scale;
  int64_t width, height;
  int64_t x_end, y_end, shift;
};

TEST(PictureLayoutTest, CopiesTheAreaOfThePictureToItsRight) {
  // For 30 x 20 at scale 3: 29 * 3 + 40 = 127, 19 * 3 + 40 = 97, and the shift is 30 * 3 + 50 =
  // 140. Scale 0 again counts as 1, giving 41, 40 and 52.
  const CopyCase cases[] = {
      {1, 128, 128, 167, 167, 178},
      {3, 30, 20, 127, 97, 140},
      {4, 256, 256, 1060, 1060, 1074},
      {0, 2, 1, 41, 40, 52},
      {10, 1, 1, 40, 40, 60},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << ", " << c.width << "x"
                                    << c.height);
    const PictureLayout layout(c.scale);
    const WindowRect source = layout.CopySource(c.width, c.height);
    EXPECT_EQ(source.x1, 0);
    EXPECT_EQ(source.y1, 0);
    EXPECT_EQ(source.x2, c.x_end);
    EXPECT_EQ(source.y2, c.y_end);
    EXPECT_EQ(layout.CopyShift(c.width), c.shift);
  }
}

TEST(StatusLineLayoutTest, PutsTheLinesFifteenPointsApartNearTheBottom) {
  // Windows whose largest y is 1049 and 479; line 6 is the link readout's.
  const int tops_1049[] = {939, 954, 969, 984, 999, 1014};
  const int tops_479[] = {369, 384, 399, 414, 429, 444};
  for (int line = 1; line <= 6; ++line) {
    EXPECT_EQ(StatusLineLayout::Top(1049, line), tops_1049[line - 1]) << "line " << line;
    EXPECT_EQ(StatusLineLayout::Top(479, line), tops_479[line - 1]) << "line " << line;
  }
}

TEST(FloorDivTest, RoundsTowardsMinusInfinity) {
  struct Case {
    int64_t numerator, denominator, quotient;
  };
  // C++ division truncates towards zero, so -7 / 2 would give -3 and -1 / 5 would give 0; the
  // floor is -4 and -1. Exact quotients such as -6 / 2 must not be lowered further.
  const Case cases[] = {
      {7, 2, 3},   {-7, 2, -4}, {-6, 2, -3}, {0, 5, 0},
      {-1, 5, -1}, {4, 5, 0},   {-5, 5, -1}, {-20, 3, -7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FloorDiv(c.numerator, c.denominator), c.quotient)
        << c.numerator << " / " << c.denominator;
  }
}

}  // namespace
}  // namespace gris
