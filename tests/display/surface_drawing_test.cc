/*
 * Exercises the surface's drawing operations by comparing the window's pixels with points or
 * values worked out in each test. The rectangle tests draw in XOR mode over a pattern: a pixel
 * touched once changes and one touched twice comes back, so gaps and double writes both show.
 * Further tests cover clipping at window and viewport edges, reading rows back, text and its
 * glyphs, and the palette. Write mode, colour and viewport stay set on the surface between calls,
 * so the order of the setters matters. The plain fixture's window is 40 x 30 pixels and starts out
 * as 0.
 */
#include <set>
#include <string>
#include <utility>

#include "display/font8x8.h"
#include "display/surface_test_support.h"

namespace gris {
namespace {

using Point = std::pair<int, int>;

class SurfaceDrawingTest : public SurfaceTest {};

// Sides are inclusive and need left <= right and top <= bottom, or a loop adds nothing. Being a
// set, it holds each corner once, and a one-pixel rectangle gives one point.
std::set<Point> OutlineOf(int left, int top, int right, int bottom) {
  std::set<Point> points;
  for (int x = left; x <= right; ++x) points.insert({x, top}), points.insert({x, bottom});
  for (int y = top; y <= bottom; ++y) points.insert({left, y}), points.insert({right, y});
  return points;
}

TEST_F(SurfaceDrawingTest, RectangleTouchesEachPixelOfItsSidesOnce) {
  struct Case {
    int16_t x1, y1, x2, y2;
  };
  // Ordinary, corners given the other way, one pixel high or wide, a single pixel,
  // two pixels across, and one partly outside the window.
  for (const Case& c : {Case{3, 4, 20, 15}, Case{20, 15, 3, 4}, Case{5, 9, 30, 9},
                        Case{7, 2, 7, 25}, Case{11, 11, 11, 11}, Case{4, 4, 5, 5},
                        Case{30, 20, 45, 35}}) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2);
    // The previous case left XOR mode on, so copying is restored before the pattern is laid down
    // again.
    surface().SetWriteMode(CopyPut);
    FillPattern();
    surface().SetWriteMode(XORPut);
    // Any non-zero colour works here: a pixel XORed once is then sure to differ from its old
    // value.
    surface().SetColor(0x81);
    const auto before = Pixels();
    surface().Rectangle(c.x1, c.y1, c.x2, c.y2);
    const auto once = Pixels();
    std::set<Point> expected;
    // The corners are sorted because OutlineOf needs them ascending and one case gives them
    // reversed.
    for (const Point& p : OutlineOf(std::min(c.x1, c.x2), std::min(c.y1, c.y2),
                                    std::max(c.x1, c.x2), std::max(c.y1, c.y2))) {
      // No case has negative coordinates, so the right and bottom limits are enough. For 30,20 -
      // 45,35 this leaves the top side from x 30 to 39 and the left side from y 20 to 29.
      if (p.first < Width() && p.second < Height()) expected.insert(p);
    }
    const auto changed = Changed(before, once);
    EXPECT_EQ(std::set<Point>(changed.begin(), changed.end()), expected);
    for (const Point& p : changed) {
      EXPECT_EQ(surface().GetPixel(p.first, p.second),
                before[static_cast<size_t>(p.second * Width() + p.first)] ^ 0x81);
    }
    // Drawing the same outline again in XOR mode must undo the first one exactly.
    surface().Rectangle(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(Pixels(), before);
  }
}

// Rings one pixel apart must join without gaps: they cover 7 to 23 and leave the square from 10 to
// 20 alone.
TEST_F(SurfaceDrawingTest, NestedRectanglesMakeASolidBand) {
  surface().SetColor(127);
  for (int k = 1; k <= 3; ++k) surface().Rectangle(10 - k, 10 - k, 20 + k, 20 + k);
  for (int y = 0; y < Height(); ++y) {
    for (int x = 0; x < Width(); ++x) {
      const bool in_band = x >= 7 && x <= 23 && y >= 7 && y <= 23 &&
                           !(x >= 10 && x <= 20 && y >= 10 && y <= 20);
      ASSERT_EQ(surface().GetPixel(x, y), in_band ? 127 : 0) << x << "," << y;
    }
  }
}

TEST_F(SurfaceDrawingTest, ThickRectangleIsItsOutlineThreePixelsWide) {
  FillPattern();
  const auto before = Pixels();
  surface().SetWriteMode(XORPut);
  surface().SetLineStyle(SolidLn, 0, ThickWidth);
  surface().SetColor(0xFF);
  surface().Rectangle(5, 5, 15, 12);
  std::set<Point> expected;
  // A thick side is the thin one plus a neighbour on each side, so the outline is the union of the
  // rings from 6,6 - 14,11 out to 4,4 - 16,13. Any pixel drawn twice, at a corner for instance,
  // would cancel out and be missing from the changed set.
  for (int k = -1; k <= 1; ++k) {
    const auto ring = OutlineOf(5 - k, 5 - k, 15 + k, 12 + k);
    expected.insert(ring.begin(), ring.end());
  }
  const auto changed = Changed(before, Pixels());
  EXPECT_EQ(std::set<Point>(changed.begin(), changed.end()), expected);
  surface().Rectangle(5, 5, 15, 12);
  EXPECT_EQ(Pixels(), before);
}

TEST_F(SurfaceDrawingTest, PutPixelAndGetPixel) {
  surface().PutPixel(0, 0, 10);
  surface().PutPixel(39, 29, 20);
  surface().PutPixel(40, 5, 30);   // beyond the right edge
  surface().PutPixel(-1, 5, 40);   // beyond the left edge
  surface().PutPixel(5, -32768, 50);
  surface().PutPixel(32767, 32767, 60);
  EXPECT_EQ(surface().GetPixel(0, 0), 10);
  EXPECT_EQ(surface().GetPixel(39, 29), 20);
  EXPECT_EQ(surface().GetPixel(40, 5), 0);
  EXPECT_EQ(surface().GetPixel(-1, 5), 0);
  EXPECT_EQ(surface().GetPixel(32767, -32768), 0);
  // Checks the whole window, since an unclipped write could land on another row: in a 40-wide
  // row-by-row array, (40, 5) would have the same index as (0, 6).
  const auto changed = Changed(std::vector<uint8_t>(Pixels().size(), 0), Pixels());
  EXPECT_EQ(changed, (std::vector<Point>{{0, 0}, {39, 29}}));
}

// A row read in one operation gives the pattern's values, worked out here, and 0
// for the pixels outside the window, in viewport coordinates.
TEST_F(SurfaceDrawingTest, GetPixelRowReadsTheRowAndZeroOutside) {
  FillPattern();  // pixel (x, y) holds 7x + 13y + 1, modulo 256
  auto pattern = [](int x, int y) { return static_cast<uint8_t>(7 * x + 13 * y + 1); };
  struct Case {
    int16_t x, y;
    int count;
    int16_t viewport_left, viewport_top;
  };
  const Case cases[] = {
      {0, 0, 40, 0, 0},     // the whole first row
      {5, 29, 9, 0, 0},     // inside the last row
      {-3, 4, 10, 0, 0},    // starting left of the window
      {35, 4, 10, 0, 0},    // running past the right edge
      {-5, 4, 50, 0, 0},    // both
      {0, 30, 5, 0, 0},     // below the window
      {0, -1, 5, 0, 0},     // above it
      {-32768, 3, 3, 0, 0}, // far left
      {2, 3, 12, 10, 8},    // in a viewport: window row 11 from column 12
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at " << c.x << "," << c.y << " of " << c.count
                                    << ", viewport at " << c.viewport_left << ","
                                    << c.viewport_top);
    surface().SetViewPort(c.viewport_left, c.viewport_top, 39, 29, false);
    // The filler is not 0, so an entry for a pixel outside the window fails if the call leaves it
    // unwritten.
    std::vector<uint8_t> row(static_cast<size_t>(c.count), 0xEE);
    surface().GetPixelRow(c.x, c.y, row);
    for (int i = 0; i < c.count; ++i) {
      // The row is asked for in viewport coordinates, while the pattern and the window limits are
      // in window coordinates.
      const int wx = c.x + c.viewport_left + i, wy = c.y + c.viewport_top;
      const bool inside = wx >= 0 && wx < 40 && wy >= 0 && wy < 30;
      EXPECT_EQ(row[static_cast<size_t>(i)], inside ? pattern(wx, wy) : 0) << "pixel " << i;
    }
  }
}

// XOR would leave 0xF0 ^ 0x0F = 0xFF; a copy leaves 0x0F.
TEST_F(SurfaceDrawingTest, PutPixelCopiesEvenInXorMode) {
  surface().PutPixel(3, 3, 0xF0);
  surface().SetWriteMode(XORPut);
  surface().PutPixel(3, 3, 0x0F);
  EXPECT_EQ(surface().GetPixel(3, 3), 0x0F);
}

TEST_F(SurfaceDrawingTest, ClearDeviceFillsWithTheBackgroundColour) {
  FillPattern();
  surface().SetViewPort(5, 5, 10, 10, true);  // the whole window all the same
  surface().SetBkColor(77);
  surface().ClearDevice();
  EXPECT_EQ(Pixels(), std::vector<uint8_t>(static_cast<size_t>(Width() * Height()), 77));
}

TEST_F(SurfaceDrawingTest, ViewportMovesTheOriginAndClips) {
  surface().SetViewPort(10, 5, 19, 14, true);
  surface().SetColor(1);
  surface().PutPixel(0, 0, 2);
  surface().PutPixel(10, 0, 2);  // just right of the viewport
  surface().Line(-5, 3, 30, 3);
  // In window coordinates this is 7,2 - 14,9. Its left and top sides fall outside the viewport,
  // leaving the right side at x 14 and the bottom at y 9.
  surface().Rectangle(-3, -3, 4, 4);
  EXPECT_EQ(surface().GetPixel(0, 0), 2);  // read back relative to the viewport too
  std::set<Point> expected{{10, 5}};
  for (int x = 10; x <= 19; ++x) expected.insert({x, 8});
  for (int y = 5; y <= 9; ++y) expected.insert({14, y});
  for (int x = 10; x <= 14; ++x) expected.insert({x, 9});
  const auto drawn = Changed(std::vector<uint8_t>(Pixels().size(), 0), Pixels());
  EXPECT_EQ(std::set<Point>(drawn.begin(), drawn.end()), expected);

  surface().SetViewPort(10, 5, 19, 14, false);  // same origin, clipped by the window only
  // Runs along window row 25 from x 5 to 50 and is cut at 39, so it now passes both sides of the
  // viewport, which spans x 10 to 19.
  surface().Line(-5, 20, 40, 20);
  EXPECT_EQ(surface().GetPixel(-5, 20), 1);
  EXPECT_EQ(surface().GetPixel(29, 20), 1);
  EXPECT_EQ(surface().Image().At(5, 25), 1);
  EXPECT_EQ(surface().Image().At(39, 25), 1);
}

// A refused viewport must change nothing: had the new origin been taken, the pixel would land at
// (5, 5).
TEST_F(SurfaceDrawingTest, InvalidViewportIsRefused) {
  surface().SetViewPort(5, 5, 50, 10, true);  // beyond the window
  EXPECT_NE(surface().GraphResult(), grOk);
  surface().PutPixel(0, 0, 9);
  EXPECT_EQ(surface().Image().At(0, 0), 9);  // the old viewport, the whole window, holds
}

// XOR would turn the background 60 into 60 ^ 200 = 244, so finding 200 shows a copy. Pixels of the
// cell that the glyph leaves unset must keep 60.
TEST_F(SurfaceDrawingTest, TextPaintsGlyphPixelsOnlyInTheDrawingColour) {
  surface().SetBkColor(60);
  surface().ClearDevice();
  surface().SetColor(200);
  surface().SetWriteMode(XORPut);  // text is copied whatever the mode
  surface().OutTextXY(3, 4, "Ag");
  for (int y = 0; y < Height(); ++y) {
    for (int x = 0; x < Width(); ++x) {
      int expected = 60;
      const int column = x - 3, row = y - 4;
      if (column >= 0 && column < 16 && row >= 0 && row < 8) {
        const Glyph& glyph = GlyphFor(column < 8 ? 'A' : 'g');
        // Each glyph row is a byte whose top bit is the leftmost pixel.
        if (glyph[static_cast<size_t>(row)] & (0x80 >> (column % 8))) expected = 200;
      }
      ASSERT_EQ(surface().GetPixel(x, y), expected) << x << "," << y;
    }
  }
}

TEST_F(SurfaceDrawingTest, TextIsClippedAtTheWindowEdges) {
  surface().SetColor(5);
  surface().OutTextXY(-4, -3, "HHHHHH");  // runs off the left, top and right edges
  const Glyph& h = GlyphFor('H');
  for (int y = 0; y < Height(); ++y) {
    for (int x = 0; x < Width(); ++x) {
      // The text starts at (-4, -3), so window pixel (0, 0) shows column 4, row 3 of the first
      // glyph, and only rows 3 to 7 are visible.
      const int column = x + 4, row = y + 3;
      const bool painted = row < 8 && column < 48 &&
                           (h[static_cast<size_t>(row)] & (0x80 >> (column % 8))) != 0;
      ASSERT_EQ(surface().GetPixel(x, y), painted ? 5 : 0) << x << "," << y;
    }
  }
}

// Wide enough for 262 whole characters, so character 255, at x 2040 to 2047, would fit: its
// absence comes from the length limit and not from clipping.
class SurfaceWideTest : public SurfaceTest {
 protected:
  SurfaceWideTest() : SurfaceTest(2100, 8) {}
};

TEST_F(SurfaceWideTest, TextIsCutAt255Characters) {
  surface().SetColor(1);
  surface().OutTextXY(0, 0, std::string(300, '#'));
  // Summing pixel values counts the painted ones only because the drawing colour is 1.
  auto painted_in_cell = [&](int cell) {
    int count = 0;
    for (int y = 0; y < 8; ++y) {
      for (int x = cell * 8; x < cell * 8 + 8; ++x) count += surface().GetPixel(x, y);
    }
    return count;
  };
  EXPECT_GT(painted_in_cell(254), 0);
  EXPECT_EQ(painted_in_cell(255), 0);
}

TEST(SurfaceFontTest, PrintableCharactersHaveTheirOwnGlyphsOthersABox) {
  const Glyph& box = GlyphFor(0);
  std::set<Glyph> seen;
  for (int code = 33; code <= 126; ++code) {
    const Glyph& glyph = GlyphFor(static_cast<unsigned char>(code));
    EXPECT_NE(glyph, Glyph{}) << "code " << code;
    EXPECT_NE(glyph, box) << "code " << code;
    // The insertion fails when an earlier code already had the same glyph, which catches
    // duplicates.
    EXPECT_TRUE(seen.insert(glyph).second) << "code " << code << " looks like another";
  }
  EXPECT_EQ(GlyphFor(' '), Glyph{});
  EXPECT_NE(box, Glyph{});
  for (int code : {1, 9, 10, 31, 127, 128, 200, 233, 255}) {
    EXPECT_EQ(GlyphFor(static_cast<unsigned char>(code)), box) << "code " << code;
  }
}

// Entries are read back packed as red, green, blue: entry 200 is (200, 55, 100), or C8, 37, 64 in
// hexadecimal.
TEST_F(SurfaceDrawingTest, PaletteIsStored) {
  PaletteType palette;
  for (int i = 0; i < 256; ++i) {
    palette.colors[i] = {static_cast<int16_t>(i), static_cast<int16_t>(255 - i),
                         static_cast<int16_t>(i / 2)};
  }
  surface().SetAllPalette(palette);
  EXPECT_EQ(surface().GraphResult(), grOk);
  EXPECT_EQ(surface().Image().PaletteEntry(0), 0x00FF00u);
  EXPECT_EQ(surface().Image().PaletteEntry(200), 0xC83764u);

  // Entry 3 must still read (3, 252, 1), the value stored by the first call.
  palette.colors[3].green = 256;  // out of range: refused whole
  surface().SetAllPalette(palette);
  EXPECT_NE(surface().GraphResult(), grOk);
  EXPECT_EQ(surface().Image().PaletteEntry(3), 0x03FC01u);
}

}  // namespace
}  // namespace gris
