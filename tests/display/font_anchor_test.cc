// A few glyphs of the font written out by hand: the end-to-end tests read status
// lines back from screenshots through the font's own table, so these anchor that
// table to shapes fixed here, outside the product.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/surface_test_support.h"

namespace gris {
namespace {

class FontAnchorTest : public SurfaceTest {
 protected:
  FontAnchorTest() : SurfaceTest(40, 12) {}
};

TEST_F(FontAnchorTest, FourCharactersDrawnAsTheyWereDesigned) {
  surface().SetColor(200);
  surface().OutTextXY(2, 1, "A0:g");
  const std::vector<std::string> expected = {
      "..###.....###...................",
      ".#...#...#...#....##............",
      ".#...#...#..##....##......####..",
      ".#####...#.#.#...........#...#..",
      ".#...#...##..#....##.....#...#..",
      ".#...#...#...#....##......####..",
      ".#...#....###................#..",
      "..........................###...",
  };
  for (int row = 0; row < 8; ++row) {
    std::string drawn;
    for (int column = 0; column < 32; ++column) {
      const uint8_t pixel = surface().Image().At(2 + column, 1 + row);
      ASSERT_TRUE(pixel == 0 || pixel == 200) << int{pixel};
      drawn += pixel == 200 ? '#' : '.';
    }
    EXPECT_EQ(drawn, expected[static_cast<size_t>(row)]) << "row " << row;
  }
}

}  // namespace
}  // namespace gris
