/*
 * Checks that DrawPicture and CopyPictureRight leave exactly the pixels that a slow, literal
 * drawing sequence would. ReferenceWindow carries out that sequence: it starts from a snapshot of
 * the surface, is drawn on one pixel at a time and is then compared with the whole surface, so
 * pixels that must stay untouched are checked too. Other tests work the expected window out from
 * coordinates, for the gap beside the frame, a single block, an empty picture, huge scales and
 * repeated copies. The window holds a pattern before drawing starts, so that stray writes stand
 * out.
 */
#include "display/picture_rendering.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "display/display_test_support.h"

namespace gris {
namespace {

constexpr int kWindowWidth = 640, kWindowHeight = 480;
// Where the program has always drawn the picture: its first block's top left
// corner, the width of the frame around it and the frame's grey.
constexpr int64_t kOrigin = 20, kFrameWidth = 10;
constexpr uint8_t kFrameGrey = 127;

// The window as a plain array, drawn on by the literal drawing sequence: every
// rectangle side by side, every block pixel by pixel, every copied pixel one by one.
class ReferenceWindow {
 public:
  // The array must hold kWindowWidth * kWindowHeight bytes, row after row, because Index is not
  // checked against its size.
  explicit ReferenceWindow(std::vector<uint8_t> pixels) : pixels_(std::move(pixels)) {}

  const std::vector<uint8_t>& Pixels() const { return pixels_; }
  // Writes outside the window are dropped and reads there give 0, so the drawing loops below need
  // no clipping of their own.
  void PutPixel(int64_t x, int64_t y, uint8_t colour) {
    if (Inside(x, y)) pixels_[Index(x, y)] = colour;
  }
  uint8_t GetPixel(int64_t x, int64_t y) const { return Inside(x, y) ? pixels_[Index(x, y)] : 0; }
  // Both corners are included and must come in ascending order: with x1 > x2 the horizontal sides
  // would not be drawn at all. Corner pixels are written twice, which does no harm when copying.
  void Rectangle(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint8_t colour) {
    for (int64_t x = x1; x <= x2; ++x) {
      PutPixel(x, y1, colour);
      PutPixel(x, y2, colour);
    }
    for (int64_t y = y1; y <= y2; ++y) {
      PutPixel(x1, y, colour);
      PutPixel(x2, y, colour);
    }
  }

  // Coordinates are 64-bit because a width of 255 at scale 30000 spans 7,650,000 pixels, far past
  // 16 bits.
  void DrawPicture(const Picture& picture, int64_t s) {
    const int64_t width = picture.Width, height = picture.Height;
    const int64_t x0 = kOrigin, y0 = kOrigin;
    // Ring k ends k pixels after x0 + width * s, which is itself one past the last picture pixel,
    // so that column and the matching row stay bare. With 128 pixels at scale 1 the picture ends
    // at 147, 148 is left alone and the band runs from 149 to 158.
    for (int64_t k = 1; k <= kFrameWidth; ++k) {
      Rectangle(x0 - k, y0 - k, x0 + width * s + k, y0 + height * s + k, kFrameGrey);
    }
    // An empty picture still gets its frame, so this comes after the rings.
    if (width == 0 || height == 0) return;
    for (int64_t r = 0; r < height; ++r) {
      for (int64_t c = 0; c < width; ++c) {
        const uint8_t v = picture.Pixels[static_cast<size_t>(r * width + c)];
        for (int64_t dx = 0; dx < s; ++dx) {
          for (int64_t dy = 0; dy < s; ++dy) PutPixel(x0 + c * s + dx, y0 + r * s + dy, v);
        }
      }
    }
  }

  void CopyPictureRight(const Picture& picture, int64_t s) {
    const int64_t width = picture.Width, height = picture.Height;
    if (width * height == 0) return;
    // The shift exceeds x_end by s + 10, so source and target columns never overlap and copying in
    // place is independent of order. For 128 pixels at scale 1, columns 0 to 167 go to 178 to 345.
    const int64_t shift = width * s + 50;
    const int64_t x_end = (width - 1) * s + 40, y_end = (height - 1) * s + 40;
    for (int64_t y = 0; y <= y_end; ++y) {
      for (int64_t x = 0; x <= x_end; ++x) PutPixel(x + shift, y, GetPixel(x, y));
    }
  }

 private:
  static bool Inside(int64_t x, int64_t y) {
    return x >= 0 && x < kWindowWidth && y >= 0 && y < kWindowHeight;
  }
  static size_t Index(int64_t x, int64_t y) { return static_cast<size_t>(y * kWindowWidth + x); }

  std::vector<uint8_t> pixels_;
};

// picture_ stays default-constructed until a test fills it; the empty-picture test uses it that
// way.
class RenderingTest : public ::testing::Test {
 protected:
  RenderingTest() : surface_(kWindowWidth, kWindowHeight) { FillPattern(*surface_); }

  uint8_t At(int x, int y) const { return surface_.surface->Image().At(x, y); }

  OpenedSurface surface_;
  Picture picture_;
};

struct DrawCase {
  uint8_t width, height;
  int16_t scale;
};

TEST_F(RenderingTest, DrawPictureGivesThePixelsOfTheLiteralSequence) {
  // Among them pictures that run past the window's right edge (100 x 3 at scale 7
  // ends at x 720), its bottom edge (3 x 3 at scale 150, with the frame's bottom band
  // from y 471 to 480) and both (255 x 255 at scale 4).
  const DrawCase cases[] = {
      {128, 128, 1}, {7, 5, 3}, {0, 0, 1},   {0, 6, 2},     {6, 0, 2},     {1, 1, 1},
      {9, 4, 2},     {3, 3, 5}, {3, 3, 150}, {100, 3, 7},   {255, 255, 4}, {200, 100, 2},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << int{c.width} << "x" << int{c.height} << " scale "
                                      << c.scale);
    // A fresh pattern for each case keeps pixels drawn by the previous one from hiding a missing
    // write.
    FillPattern(*surface_);
    MakePatternPicture(picture_, c.width, c.height);
    // The snapshot has to be taken before DrawPicture touches the surface, so that both drawings
    // start from the same pixels.
    ReferenceWindow reference(Snapshot(*surface_));
    reference.DrawPicture(picture_, c.scale);
    DrawPicture(*surface_, picture_, c.scale);
    EXPECT_EQ(Difference(Snapshot(*surface_), reference.Pixels(), kWindowWidth), "");
  }
}

TEST_F(RenderingTest, FrameBandLeavesTheColumnAndRowPastThePicture) {
  MakePicture(picture_, 128, 128, [](int, int) { return uint8_t{0}; });
  const std::vector<uint8_t> before = Snapshot(*surface_);
  DrawPicture(*surface_, picture_, 1);
  for (int y = 0; y < 170; ++y) {
    for (int x = 0; x < 170; ++x) {
      const bool in_band = x >= 10 && x <= 158 && y >= 10 && y <= 158;
      const bool inner = x >= 20 && x <= 148 && y >= 20 && y <= 148;
      // Starts from the old pixel, which the band or the picture then overrides; what neither
      // claims inside the inner square is column and row 148.
      uint8_t expected = before[static_cast<size_t>(y * kWindowWidth + x)];
      if (in_band && !inner) expected = 127;
      if (x <= 147 && y <= 147 && inner) expected = 0;
      ASSERT_EQ(At(x, y), expected) << "at (" << x << "," << y << ")";
    }
  }
}

TEST_F(RenderingTest, BlockOfOnePixelAtScaleThree) {
  MakePicture(picture_, 4, 3, [](int c, int r) { return uint8_t(c == 2 && r == 1 ? 222 : 9); });
  DrawPicture(*surface_, picture_, 3);
  for (int y = 20; y < 29; ++y) {
    for (int x = 20; x < 32; ++x) {
      // Column 2 at scale 3 starts at 20 + 2 * 3 = 26 and row 1 at 20 + 1 * 3 = 23.
      const bool in_block = x >= 26 && x <= 28 && y >= 23 && y <= 25;
      EXPECT_EQ(At(x, y), in_block ? 222 : 9) << "at (" << x << "," << y << ")";
    }
  }
}

TEST_F(RenderingTest, EmptyPictureGetsTheFrameSquareButItsCentre) {
  // Read before drawing. Ring k spans 20 - k to 20 + k, so ten rings fill 10 to 30 and miss just
  // the pixel they surround.
  const uint8_t centre = At(20, 20);
  DrawPicture(*surface_, picture_, 1);
  for (int y = 10; y <= 30; ++y) {
    for (int x = 10; x <= 30; ++x) {
      if (x == 20 && y == 20) continue;
      EXPECT_EQ(At(x, y), 127) << "at (" << x << "," << y << ")";
    }
  }
  EXPECT_EQ(At(20, 20), centre);
  // These two checks need a fill pattern that differs from 127 at both pixels.
  EXPECT_NE(At(9, 20), 127);
  EXPECT_NE(At(31, 20), 127);
}

// Far beyond the 16-bit range, the window shows the margin, the frame's top and left
// bands and, from (20, 20) on, part of the first block; nothing wraps around.
TEST_F(RenderingTest, HugeScaleShowsTheCornerOfTheFirstBlock) {
  // Even at the smallest scale, 700, the first block reaches from 20 to 719, past the right and
  // bottom edges, so no second block or far frame side may appear.
  const struct {
    uint8_t width, height;
    int16_t scale;
  } cases[] = {{2, 2, 30000}, {255, 255, 30000}, {255, 255, 32767}, {255, 3, 700}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int{c.width} << "x" << int{c.height} << " scale "
                                      << c.scale);
    FillPattern(*surface_);
    const std::vector<uint8_t> before = Snapshot(*surface_);
    MakePatternPicture(picture_, c.width, c.height);
    DrawPicture(*surface_, picture_, c.scale);
    for (int y = 0; y < kWindowHeight; ++y) {
      for (int x = 0; x < kWindowWidth; ++x) {
        uint8_t expected = before[static_cast<size_t>(y * kWindowWidth + x)];
        if (x >= 10 && y >= 10) expected = 127;
        if (x >= 20 && y >= 20) expected = picture_.Pixels[0];
        ASSERT_EQ(At(x, y), expected) << "at (" << x << "," << y << ")";
      }
    }
  }
}

struct CopyCase {
  uint8_t width, height;
  int16_t scale;
};

TEST_F(RenderingTest, CopyGivesThePixelsOfTheLiteralSequence) {
  // Scales 11 and 22 are the first at which the copied square falls short: for width 20 it ends at
  // 249 with the frame's outer column at 250, then at 458 with the picture's last column at 459.
  const CopyCase cases[] = {{128, 128, 1}, {10, 7, 3},  {250, 10, 2}, {255, 255, 4},
                            {0, 0, 1},     {0, 5, 1},   {5, 0, 1},    {1, 1, 30000},
                            {20, 30, 11},  {20, 30, 22}};
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << int{c.width} << "x" << int{c.height} << " scale "
                                      << c.scale);
    FillPattern(*surface_);
    MakePatternPicture(picture_, c.width, c.height);
    ReferenceWindow reference(Snapshot(*surface_));
    reference.CopyPictureRight(picture_, c.scale);
    CopyPictureRight(*surface_, picture_, c.scale);
    EXPECT_EQ(Difference(Snapshot(*surface_), reference.Pixels(), kWindowWidth), "");
  }
}

// The picture is never drawn here: it supplies the size, and what moves is whatever the window
// holds.
TEST_F(RenderingTest, CopyMovesTheSquareOfAPictureAtScaleOne) {
  MakePatternPicture(picture_, 128, 128);
  const std::vector<uint8_t> before = Snapshot(*surface_);
  CopyPictureRight(*surface_, picture_, 1);
  for (int y = 0; y < kWindowHeight; ++y) {
    for (int x = 0; x < kWindowWidth; ++x) {
      const bool target = x >= 178 && x <= 345 && y <= 167;
      const int source_x = target ? x - 178 : x;
      ASSERT_EQ(At(x, y), before[static_cast<size_t>(y * kWindowWidth + source_x)])
          << "at (" << x << "," << y << ")";
    }
  }
}

// At 100 x 60 and scale 2 the source ends at column 238 and the target starts at 250, so the first
// copy leaves its own source intact.
TEST_F(RenderingTest, CopyTwiceGivesTheSameWindowAsOnce) {
  MakePatternPicture(picture_, 100, 60);
  DrawPicture(*surface_, picture_, 2);
  CopyPictureRight(*surface_, picture_, 2);
  const std::vector<uint8_t> once = Snapshot(*surface_);
  CopyPictureRight(*surface_, picture_, 2);
  EXPECT_EQ(Difference(Snapshot(*surface_), once, kWindowWidth), "");
}

}  // namespace
}  // namespace gris
