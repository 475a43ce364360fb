/*
 * Compares the pixels that Line draws with a separate model of the line. ExpectedLine works out
 * the covered pixels in exact integer arithmetic, while the tests take snapshots of the image
 * around a call and let Changed list the differences. A fixed table covers lines inside the
 * window; random and extreme ends cover clipping. XOR drawing adds what a plain comparison cannot
 * show, that no pixel is touched twice.
 */
#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <utility>

#include "display/surface_test_support.h"

namespace gris {
namespace {

using Point = std::pair<int, int>;

// C++ division rounds towards zero, so a negative value with a remainder needs one less: -7 / 2
// gives -3, and this gives -4. Holds for a positive divisor only.
int64_t FloorDiv(int64_t value, int64_t divisor) {
  return value / divisor - ((value % divisor != 0 && value < 0) ? 1 : 0);
}

// The pixels a line should cover inside a width x height window, from its
// definition: one centre pixel per step along the main direction (x when |dx| >=
// |dy|), at the nearest minor coordinate with halves going up, and for a thick line
// the two neighbours across the main direction.
std::set<Point> ExpectedLine(int x1, int y1, int x2, int y2, bool thick, int width,
                             int height) {
  const bool x_major = std::abs(x2 - x1) >= std::abs(y2 - y1);
  // m runs along the main direction and n across it, so one loop serves both shallow and steep
  // lines.
  int m1 = x_major ? x1 : y1, n1 = x_major ? y1 : x1;
  int m2 = x_major ? x2 : y2, n2 = x_major ? y2 : x2;
  // Ends swap as pairs, so a line and its reverse give the same pixels, halves included.
  if (m1 > m2) {
    std::swap(m1, m2);
    std::swap(n1, n2);
  }
  // With 16-bit ends the product below can reach 2 * 65535 * 65535, about 8.6 billion, too much
  // for 32 bits.
  const int64_t dm = m2 - m1, dn = n2 - n1;
  const int main_limit = x_major ? width : height;
  std::set<Point> points;
  // Skips the part far outside: at most 42 steps for a width of 40, instead of up to 65536. The
  // extra step at either side is dropped by the bounds test below.
  for (int m = std::max(m1, -1); m <= std::min(m2, main_limit); ++m) {
    // Adding dm before dividing by 2 * dm rounds to the nearest, halves up. From (2,3) to (30,10),
    // m = 4 gives (2 * 2 * 7 + 28) / 56 = 1, so n = 4. dm is 0 only for a single point, where
    // dividing would fail.
    const int64_t n = dm == 0 ? n1 : n1 + FloorDiv(2 * (m - m1) * dn + dm, 2 * dm);
    for (int k = thick ? -1 : 0; k <= (thick ? 1 : 0); ++k) {
      const int64_t x = x_major ? m : n + k;
      const int64_t y = x_major ? n + k : m;
      // Tested per pixel, not per centre, so a thick line whose centre lies just outside still
      // shows its inner neighbour.
      if (x >= 0 && x < width && y >= 0 && y < height) points.emplace(x, y);
    }
  }
  return points;
}

struct LineCase {
  int x1, y1, x2, y2;
};

// Shallow, steep, diagonal, straight, a point, and each of them the other way.
const LineCase kLines[] = {
    {2, 3, 30, 10},  {30, 10, 2, 3},  {5, 2, 9, 25},   {9, 25, 5, 2},   {4, 4, 20, 20},
    {20, 4, 4, 20},  {3, 15, 35, 15}, {17, 2, 17, 27}, {10, 10, 10, 10}, {1, 1, 38, 2},
    {6, 27, 7, 1},   {0, 29, 39, 0},  {12, 8, 14, 9},  {30, 28, 2, 27},
};

// Uses the default 40 x 30 window; the ends in kLines stay within 39 and 29.
class SurfaceLineTest : public SurfaceTest {};

TEST_F(SurfaceLineTest, ThinLineCoversItsPixelsWithBothEnds) {
  for (const LineCase& c : kLines) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2);
    surface().ClearDevice();
    surface().SetColor(9);
    const auto before = Pixels();
    surface().Line(c.x1, c.y1, c.x2, c.y2);
    const auto drawn = Changed(before, Pixels());
    EXPECT_EQ(std::set<Point>(drawn.begin(), drawn.end()),
              ExpectedLine(c.x1, c.y1, c.x2, c.y2, false, Width(), Height()));
    // One pixel per step plus the first: (2,3) to (30,10) spans 28 columns and gives 29 pixels.
    EXPECT_EQ(drawn.size(),
              static_cast<size_t>(std::max(std::abs(c.x2 - c.x1), std::abs(c.y2 - c.y1)) + 1));
    EXPECT_EQ(surface().GetPixel(c.x1, c.y1), 9);
    EXPECT_EQ(surface().GetPixel(c.x2, c.y2), 9);
  }
}

TEST_F(SurfaceLineTest, XorLineTouchesEachPixelOnceAndTwiceRestores) {
  FillPattern();
  surface().SetWriteMode(XORPut);
  surface().SetColor(0x5A);
  for (bool thick : {false, true}) {
    surface().SetLineStyle(SolidLn, 0, thick ? ThickWidth : NormWidth);
    for (const LineCase& c : kLines) {
      SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " - " << c.x2 << ","
                                      << c.y2 << (thick ? " thick" : " thin"));
      const auto before = Pixels();
      surface().Line(c.x1, c.y1, c.x2, c.y2);
      const auto once = Pixels();
      // A pixel inverted twice would come back unchanged: every expected pixel
      // differing by exactly the colour shows each was touched exactly once.
      const auto expected = ExpectedLine(c.x1, c.y1, c.x2, c.y2, thick, Width(), Height());
      for (int y = 0; y < Height(); ++y) {
        for (int x = 0; x < Width(); ++x) {
          const size_t i = static_cast<size_t>(y * Width() + x);
          // For example, the pattern puts 54 (0x36) at (2,3), and one inversion with 0x5A makes it
          // 0x6C.
          ASSERT_EQ(once[i], expected.count({x, y}) ? before[i] ^ 0x5A : before[i])
              << "at " << x << "," << y;
        }
      }
      surface().Line(c.x1, c.y1, c.x2, c.y2);
      // The next case starts from this image, so a failure here ends the test.
      ASSERT_EQ(Pixels(), before);
    }
  }
}

TEST_F(SurfaceLineTest, ThickLineIsThreePixelsAcrossItsMainDirection) {
  surface().SetLineStyle(SolidLn, 0, ThickWidth);
  // With colour 1 on black, the sum of the pixel values is the number of pixels drawn.
  surface().SetColor(1);
  surface().Line(5, 10, 25, 14);  // mostly horizontal: a column of three per x
  for (int x = 5; x <= 25; ++x) {
    int count = 0;
    for (int y = 0; y < Height(); ++y) count += surface().GetPixel(x, y);
    EXPECT_EQ(count, 3) << "column " << x;
  }
  EXPECT_EQ(surface().GetPixel(5, 9) + surface().GetPixel(5, 10) + surface().GetPixel(5, 11), 3);
  // Rows 9 to 15 hold pixels of the first line, which would add to the counts below.
  surface().ClearDevice();
  surface().Line(20, 3, 16, 26);  // mostly vertical: a row of three per y
  for (int y = 3; y <= 26; ++y) {
    int count = 0;
    for (int x = 0; x < Width(); ++x) count += surface().GetPixel(x, y);
    EXPECT_EQ(count, 3) << "row " << y;
  }
  EXPECT_EQ(surface().GetPixel(19, 3) + surface().GetPixel(20, 3) + surface().GetPixel(21, 3), 3);
}

TEST_F(SurfaceLineTest, ThickPointDrawnTwiceInXorCancels) {
  FillPattern();
  const auto before = Pixels();
  surface().SetWriteMode(XORPut);
  surface().SetLineStyle(SolidLn, 0, ThickWidth);
  surface().SetColor(255);
  surface().Line(10, 10, 10, 10);
  // A point has no main direction; the tie counts as horizontal, so its three pixels stand in a
  // column. Changed lists them row by row, which fixes the order here.
  EXPECT_EQ(Changed(before, Pixels()), (std::vector<Point>{{10, 9}, {10, 10}, {10, 11}}));
  surface().Line(10, 10, 10, 10);
  EXPECT_EQ(Pixels(), before);
}

TEST_F(SurfaceLineTest, LinesReachingFarOutsideAreClippedExactly) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> anywhere(-32768, 32767);
  std::uniform_int_distribution<int> near(-60, 100);
  for (int i = 0; i < 400; ++i) {
    // Ends anywhere in the 16-bit range, or near the window, or one of each.
    const bool first_near = i % 3 == 1, second_near = i % 3 != 0;
    // Of each three rounds, the first has both ends anywhere, the second both near, the third only
    // the second end near. Braces evaluate left to right, so the order of the random draws is
    // fixed.
    LineCase c{first_near ? near(random) : anywhere(random),
               first_near ? near(random) : anywhere(random),
               second_near ? near(random) : anywhere(random),
               second_near ? near(random) : anywhere(random)};
    // Alternating by two against the cycle of three gives each mix of ends both widths within six
    // rounds.
    const bool thick = i % 2 == 0;
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2
                                    << (thick ? " thick" : " thin"));
    surface().SetWriteMode(CopyPut);
    surface().ClearDevice();
    surface().SetColor(1);
    surface().SetLineStyle(SolidLn, 0, thick ? ThickWidth : NormWidth);
    surface().Line(static_cast<int16_t>(c.x1), static_cast<int16_t>(c.y1),
                   static_cast<int16_t>(c.x2), static_cast<int16_t>(c.y2));
    const auto drawn = Changed(std::vector<uint8_t>(Pixels().size(), 0), Pixels());
    ASSERT_EQ(std::set<Point>(drawn.begin(), drawn.end()),
              ExpectedLine(c.x1, c.y1, c.x2, c.y2, thick, Width(), Height()));
  }
}

TEST_F(SurfaceLineTest, ExtremeCoordinatesDrawTheVisiblePartOnly) {
  surface().SetColor(3);
  surface().Line(-32768, 15, 32767, 15);
  surface().Line(10, -32768, 10, 32767);
  surface().Line(-32768, -32768, 32767, 32767);
  // Here x + y is -1 all along, so the line passes (0,-1) and (-1,0), just off the corner.
  surface().Line(32767, -32768, -32768, 32767);  // misses the window
  // The lines cross, so their pixels are merged as a set.
  std::set<Point> expected;
  for (const LineCase& c : {LineCase{-32768, 15, 32767, 15}, LineCase{10, -32768, 10, 32767},
                            LineCase{-32768, -32768, 32767, 32767},
                            LineCase{32767, -32768, -32768, 32767}}) {
    const auto part = ExpectedLine(c.x1, c.y1, c.x2, c.y2, false, Width(), Height());
    expected.insert(part.begin(), part.end());
  }
  const auto drawn = Changed(std::vector<uint8_t>(Pixels().size(), 0), Pixels());
  EXPECT_EQ(std::set<Point>(drawn.begin(), drawn.end()), expected);
  EXPECT_EQ(surface().GetPixel(0, 15), 3);
  EXPECT_EQ(surface().GetPixel(39, 15), 3);
  EXPECT_EQ(surface().GetPixel(25, 25), 3);
}

TEST_F(SurfaceLineTest, LineIsOneChangeForTheWindow) {
  const int before = window().changes;
  surface().Line(0, 0, 39, 29);
  // The line covers 40 pixels but must be reported once, not per pixel.
  EXPECT_EQ(window().changes, before + 1);
}

}  // namespace
}  // namespace gris
