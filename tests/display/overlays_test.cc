#include "display/overlays.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numbers>
#include <vector>

#include "display/display_test_support.h"

namespace gris {
namespace {

// A rectangle of window pixels, corners included.
struct Rect {
  int x1, y1, x2, y2;
};

class OverlaysTest : public ::testing::Test {
 protected:
  explicit OverlaysTest(int width = 640, int height = 480) : surface_(width, height) {
    FillPattern(*surface_);
  }

  int Width() const { return surface_.surface->Image().Width(); }
  std::vector<uint8_t> Pixels() const { return Snapshot(*surface_.surface); }
  // `before` with every pixel of each rectangle inverted once per rectangle.
  std::vector<uint8_t> Inverted(std::vector<uint8_t> before, const std::vector<Rect>& rects) const {
    for (const Rect& r : rects) {
      for (int y = std::max(r.y1, 0); y <= r.y2 && y <= surface_.surface->GetMaxY(); ++y) {
        for (int x = std::max(r.x1, 0); x <= r.x2 && x < Width(); ++x) {
          before[static_cast<size_t>(y * Width() + x)] ^= 255;
        }
      }
    }
    return before;
  }
  void SetResults(uint16_t width, double gx, double gy, double angle) {
    picture_.Width = width;
    picture_.Gx = gx;
    picture_.Gy = gy;
    picture_.Angle = angle;
  }

  OpenedSurface surface_;
  Picture picture_;
};

struct AxesCase {
  const char* name;
  uint16_t width;
  double gx, gy, angle;
  int16_t scale;
  Rect axis1, axis2;  // each axis as the three-pixel-thick band it covers
};

TEST_F(OverlaysTest, AxesRunFromTheCentreOfTheCentroidsBlock) {
  const double quarter = std::numbers::pi / 2;
  const AxesCase cases[] = {
      {"example", 30, 10, 5, 0, 3, {51, 35, 81, 37}, {50, 36, 52, 54}},
      {"quarter turn", 30, 10, 5, quarter, 3, {50, 36, 52, 66}, {33, 35, 51, 37}},
      // 20 + 30.5 rounds down to the even 50; 50.5 + 1 to the even 52.
      {"half down to even", 3, 30.5, 10, 0, 1, {50, 29, 52, 31}, {49, 30, 51, 31}},
      // 20 + 31.5 and 51.5 + 1 both round to 52: axis 1 shrinks to a point.
      {"half up to even", 3, 31.5, 10, 0, 1, {52, 29, 52, 31}, {51, 30, 53, 31}},
      // Even scale: the centre is the upper left of the block's middle four pixels.
      {"even scale", 15, 2, 3, 0, 4, {29, 32, 49, 34}, {28, 33, 30, 45}},
  };
  const std::vector<uint8_t> before = Pixels();
  for (const AxesCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetResults(c.width, c.gx, c.gy, c.angle);
    DrawAxes(*surface_, picture_, c.scale);
    EXPECT_EQ(Difference(Pixels(), Inverted(before, {c.axis1, c.axis2}), Width()), "");
    DrawAxes(*surface_, picture_, c.scale);  // and away again
    ASSERT_EQ(Difference(Pixels(), before, Width()), "");
  }
}

TEST_F(OverlaysTest, AxesOfAPictureWithoutWidthCancelOut) {
  const std::vector<uint8_t> before = Pixels();
  SetResults(0, 0, 0, -0.0);
  DrawAxes(*surface_, picture_, 3);
  EXPECT_EQ(Difference(Pixels(), before, Width()), "");
}

TEST_F(OverlaysTest, AxesOrGridTwiceGiveBackTheWindow) {
  const struct {
    uint16_t width, height;
    double gx, gy, angle;
    int16_t scale;
  } cases[] = {{128, 128, 64.36, 63.56, -0.9498427, 1},
               {255, 255, 120.5, 3.25, 2.5, 2},
               {40, 90, 0, 40, -1.2, 7}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> before = Pixels();
    MakePatternPicture(picture_, static_cast<uint8_t>(c.width), static_cast<uint8_t>(c.height));
    SetResults(c.width, c.gx, c.gy, c.angle);
    DrawAxes(*surface_, picture_, c.scale);
    EXPECT_NE(Difference(Pixels(), before, Width()), "");
    DrawAxes(*surface_, picture_, c.scale);
    EXPECT_EQ(Difference(Pixels(), before, Width()), "") << "axes, scale " << c.scale;
    DrawGrid(*surface_, picture_, c.scale);
    EXPECT_NE(Difference(Pixels(), before, Width()), "");
    DrawGrid(*surface_, picture_, c.scale);
    EXPECT_EQ(Difference(Pixels(), before, Width()), "") << "grid, scale " << c.scale;
  }
}

TEST_F(OverlaysTest, BothLeaveThinCopyLinesInColour255) {
  MakePatternPicture(picture_, 50, 50);
  SetResults(50, 20, 20, 0.3);
  for (const bool axes : {true, false}) {
    surface_->SetColor(9);
    if (axes) {
      DrawAxes(*surface_, picture_, 2);
    } else {
      DrawGrid(*surface_, picture_, 2);
    }
    // Drawn twice over the same pixels: in exclusive-or the second would undo the first.
    for (int i = 0; i < 2; ++i) surface_->Line(300, 300, 320, 300);
    for (int x = 300; x <= 320; ++x) {
      EXPECT_EQ(surface_->GetPixel(static_cast<int16_t>(x), 300), 255) << "x " << x;
      EXPECT_NE(surface_->GetPixel(static_cast<int16_t>(x), 299), 255) << "x " << x;
      EXPECT_NE(surface_->GetPixel(static_cast<int16_t>(x), 301), 255) << "x " << x;
    }
    FillPattern(*surface_);
  }
}

// The crosses, each a horizontal arm through the centre and a vertical arm above and
// below it, for the given rows and columns of the picture.
std::vector<Rect> Crosses(const std::vector<int>& columns, const std::vector<int>& rows,
                          int scale) {
  std::vector<Rect> rects;
  for (const int r : rows) {
    for (const int c : columns) {
      const int xc = 20 + c * scale + scale / 2, yc = 20 + r * scale + scale / 2;
      rects.push_back({xc - scale, yc, xc + scale, yc});
      rects.push_back({xc, yc - scale, xc, yc - 1});
      rects.push_back({xc, yc + 1, xc, yc + scale});
    }
  }
  return rects;
}

TEST_F(OverlaysTest, GridCrossesEveryTenthPixelButTheLastColumnAndRow) {
  const std::vector<int> to_120 = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  const struct {
    uint8_t width, height;
    int16_t scale;
    std::vector<int> columns, rows;
  } cases[] = {
      {128, 128, 1, to_120, to_120},
      {11, 21, 1, {0}, {0, 10}},
      {21, 11, 3, {0, 10}, {0}},
      {22, 12, 4, {0, 10, 20}, {0, 10}},
      {12, 1, 2, {}, {}},
      {1, 30, 2, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int{c.width} << "x" << int{c.height} << " scale "
                                      << c.scale);
    FillPattern(*surface_);
    const std::vector<uint8_t> before = Pixels();
    MakePatternPicture(picture_, c.width, c.height);
    DrawGrid(*surface_, picture_, c.scale);
    EXPECT_EQ(Difference(Pixels(), Inverted(before, Crosses(c.columns, c.rows, c.scale)),
                         Width()),
              "");
  }
}

TEST_F(OverlaysTest, RegionOutlineLiesOnTheRegionsBorderBlocksEachPointOnce) {
  // The picture's origin is at (20, 20); a region of picture pixels x..x+w-1 at scale
  // s covers window columns 20 + x s to 20 + (x + w) s - 1, and the outline runs on
  // the outermost of them, worked out here by hand.
  const struct {
    const char* name;
    PictureRegion region;
    int16_t scale;
    std::vector<Rect> outline;
  } cases[] = {
      {"4 x 2 at scale 3", {2, 3, 4, 2}, 3,
       {{26, 29, 37, 29}, {26, 34, 37, 34}, {26, 30, 26, 33}, {37, 30, 37, 33}}},
      {"one pixel at scale 1", {5, 5, 1, 1}, 1, {{25, 25, 25, 25}}},
      {"one column at scale 1", {0, 0, 1, 3}, 1,
       {{20, 20, 20, 20}, {20, 22, 20, 22}, {20, 21, 20, 21}}},
      {"one pixel at scale 2", {0, 0, 1, 1}, 2, {{20, 20, 21, 20}, {20, 21, 21, 21}}},
      {"empty", {3, 3, 0, 5}, 4, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FillPattern(*surface_);
    const std::vector<uint8_t> before = Pixels();
    DrawRegionOutline(*surface_, c.region, c.scale);
    EXPECT_EQ(Difference(Pixels(), Inverted(before, c.outline), Width()), "");
    DrawRegionOutline(*surface_, c.region, c.scale);
    EXPECT_EQ(Difference(Pixels(), before, Width()), "") << "drawn twice, gone";
  }
}

TEST_F(OverlaysTest, GridOfA128PictureHas169CrossesOfFivePixels) {
  MakePatternPicture(picture_, 128, 128);
  const std::vector<uint8_t> before = Pixels();
  DrawGrid(*surface_, picture_, 1);
  const std::vector<uint8_t> after = Pixels();
  int changed = 0;
  for (size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i];
  EXPECT_EQ(changed, 169 * 5);
}

// At scale 500 the grid's centres run to 20 + 120 * 500 = 60020, past the 16-bit
// range: only the first cross reaches the window, its arms across the whole of it.
TEST_F(OverlaysTest, GridAtAHugeScaleShowsOnlyWhatFallsInTheWindow) {
  MakePatternPicture(picture_, 128, 128);
  const std::vector<uint8_t> before = Pixels();
  DrawGrid(*surface_, picture_, 500);
  EXPECT_EQ(Difference(Pixels(), Inverted(before, Crosses({0}, {0}, 500)), Width()), "");
}

class LargeOverlaysTest : public OverlaysTest {
 protected:
  LargeOverlaysTest() : OverlaysTest(1024, 768) {}
};

// At scale 1000 both axes end far past the 16-bit range; what falls in the window is
// still the two straight bands from the centre (519, 519).
TEST_F(LargeOverlaysTest, AxesAtAHugeScaleShowOnlyWhatFallsInTheWindow) {
  const std::vector<uint8_t> before = Pixels();
  SetResults(255, 0, 0, 0);
  DrawAxes(*surface_, picture_, 1000);
  EXPECT_EQ(Difference(Pixels(), Inverted(before, {{519, 518, 1023, 520}, {518, 519, 520, 767}}),
                       Width()),
            "");
  SetResults(255, 200, 200, 1.0);  // centre and ends all outside the window
  const std::vector<uint8_t> unchanged = Pixels();
  DrawAxes(*surface_, picture_, 30000);
  EXPECT_EQ(Difference(Pixels(), unchanged, Width()), "");
}

}  // namespace
}  // namespace gris
