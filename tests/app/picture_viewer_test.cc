#include "app/picture_viewer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/console.h"
#include "core/keys.h"
#include "support/opened_display.h"
#include "support/temp_folder.h"

namespace gris {
namespace {

namespace fs = std::filesystem;

// A binary PGM of width x height pixels, `bright` where inside(c, r), 30 elsewhere.
template <typename Inside>
std::string Pgm(int width, int height, Inside inside) {
  std::string bytes = "P5\n" + std::to_string(width) + ' ' + std::to_string(height) + "\n255\n";
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) bytes.push_back(static_cast<char>(inside(c, r) ? 200 : 30));
  }
  return bytes;
}

// Worked by hand, with the display's decimal comma. A 10 x 4 bar lying at columns
// 5 to 14, rows 10 to 13: Surf 40, Gx 9.5, Gy 11.5, Mxx = 4 * sum((c - 9.5)^2) = 330,
// Myy = 10 * 5 = 50, Mxy 0, angle -pi/2 (-90.0000760198121 degrees at 3.14159 to pi).
constexpr const char* kLyingBar =
    "Gx :9,5; Gy :11,5; Surf :40; I1 :330; I2 :50; angle : -90,0000760198121 degre";
// Three pixels of a 3 x 2 picture, (0, 0), (1, 0), (1, 1): Gx 2/3, Gy 1/3, Mxx = Myy =
// 2/3, Mxy 1/3, so I1 1, I2 1/3 and the angle -pi/4.
constexpr const char* kSmall =
    "Gx :0,666666666666667; Gy :0,333333333333333; Surf :3; I1 :1; I2 :0,333333333333333; "
    "angle : -45,000038009906 degre";
// The same turned over in a 2 x 3 picture, (0, 0), (0, 1), (1, 1): Gx and Gy swap.
constexpr const char* kSmallTurned =
    "Gx :0,333333333333333; Gy :0,666666666666667; Surf :3; I1 :1; I2 :0,333333333333333; "
    "angle : -45,000038009906 degre";

// A recording of four pictures: 1 a bar, 2 a file cut short, 4 and 5 small pictures,
// 5 without a row in measures.csv (reception 3 failed: no picture).
class PictureViewerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.empty());
    Write("000001.pgm",
          Pgm(40, 30, [](int c, int r) { return c >= 5 && c < 15 && r >= 10 && r < 14; }));
    Write("000002.pgm", Pgm(40, 30, [](int, int) { return false; }).substr(0, 113));
    Write("000004.pgm", Pgm(3, 2, [](int c, int r) { return r == 0 ? c < 2 : c == 1; }));
    Write("000005.pgm", Pgm(2, 3, [](int c, int r) { return c == 0 ? r < 2 : r == 1; }));
    Write("measures.csv",
          "index,time,width\n1,2026-12-15T08:41:02.123Z,40\n2,2026-12-15T08:41:03.500Z,40\n"
          "3,2026-12-15T08:41:04.000Z,\n4,2026-12-15T08:41:05.250Z,40\n");
    std::string error;
    ASSERT_TRUE(pictures_.Add(folder_.string(), &error)) << error;
    ASSERT_EQ(pictures_.Count(), 4u);
  }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
  }
  std::string Line(int16_t line) const { return std::string(shown_.display.StatusLineText(line)); }

  TempFolder temp_{"gris_viewer"};
  const fs::path& folder_ = temp_.path;
  ShownPictures pictures_;
  OpenedDisplay shown_;  // at scale 2, with a decimal comma
  PictureViewer viewer_{pictures_, shown_.picture, shown_.display, shown_.settings};
};

TEST_F(PictureViewerTest, StepsBothWaysStaysAtTheEndsAndJumps) {
  const std::string n1 = "000001.pgm 1 / 4 2026-12-15T08:41:02.123Z";
  const std::string n2 =
      "000002.pgm 2 / 4 2026-12-15T08:41:03.500Z : illisible (truncated: 113 bytes where the "
      "picture needs 1213)";
  const std::string n3 = "000004.pgm 3 / 4 2026-12-15T08:41:05.250Z";
  const std::string n4 = "000005.pgm 4 / 4";
  viewer_.Show(0);
  EXPECT_EQ(Line(3), "dossier : " + folder_.string());
  EXPECT_EQ(Line(4), kLyingBar);
  EXPECT_EQ(Line(5), n1);
  const struct {
    int key;
    std::string line5;
    std::string line4;  // "" for an unreadable file
  } steps[] = {
      {kKeyLeft, n1, kLyingBar},  // stays at the first
      {' ', n2, ""},
      {kKeyRight, n3, kSmall},
      {8, n2, ""},
      {127, n1, kLyingBar},
      {kKeyEnd, n4, kSmallTurned},
      {kKeyRight, n4, kSmallTurned},
      {' ', n4, kSmallTurned},
      {kKeyHome, n1, kLyingBar},
      {kKeyUp, n1, kLyingBar},  // no step
      {'x', n1, kLyingBar},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.key);
    EXPECT_TRUE(viewer_.ActOn(step.key));
    EXPECT_EQ(Line(5), step.line5);
    EXPECT_EQ(Line(4), step.line4);
  }
  EXPECT_FALSE(viewer_.ActOn('q'));
  EXPECT_FALSE(viewer_.ActOn('Q'));
  EXPECT_FALSE(viewer_.ActOn(Console::kEndOfInput));
}

TEST_F(PictureViewerTest, AStepThatStaysDrawsNothing) {
  viewer_.Show(0);
  const int changes = shown_.window.changes;
  EXPECT_TRUE(viewer_.ActOn(kKeyLeft));
  EXPECT_TRUE(viewer_.ActOn(8));
  EXPECT_EQ(shown_.window.changes, changes);
}

TEST_F(PictureViewerTest, AnUnreadableFileLeavesNoPictureBehind) {
  viewer_.Show(0);
  const IndexedImage& image = shown_.surface.Image();
  // The bar's block (7, 11) at scale 2 from the origin (20, 20), and the frame.
  ASSERT_EQ(image.At(20 + 2 * 7, 20 + 2 * 11), 200);
  ASSERT_EQ(image.At(15, 15), 127);
  viewer_.ActOn(kKeyRight);
  EXPECT_EQ(shown_.picture.Width, 0);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 200; ++x) ASSERT_EQ(image.At(x, y), 0) << x << "," << y;
  }
}

TEST_F(PictureViewerTest, TheKeysOfThePictureActAsInTheRun) {
  viewer_.Show(0);
  // N rather than G, whose random dots would move on the generator that other tests
  // of the same process count on.
  EXPECT_TRUE(viewer_.ActOn('n'));
  EXPECT_EQ(shown_.picture.Pixels[11 * 40 + 7], 255 - 200) << "the negative";
  EXPECT_TRUE(viewer_.ActOn('R'));
  EXPECT_TRUE(shown_.settings.GridOn);
  EXPECT_TRUE(viewer_.ActOn(kKeyRight));
  EXPECT_EQ(Line(5).substr(0, 16), "000002.pgm 2 / 4") << "steps on from where it was";
}

}  // namespace
}  // namespace gris
