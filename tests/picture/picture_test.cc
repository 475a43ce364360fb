#include "picture/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace gris {
namespace {

std::vector<uint8_t> PixelsOf(const Picture& picture) {
  return {picture.Pixels.get(), picture.Pixels.get() + picture.PixelCount};
}

size_t CountOf(const Picture& picture, uint8_t value) {
  const auto pixels = PixelsOf(picture);
  return static_cast<size_t>(std::count(pixels.begin(), pixels.end(), value));
}

void ExpectEmpty(const Picture& picture) {
  EXPECT_EQ(picture.Width, 0);
  EXPECT_EQ(picture.Height, 0);
  EXPECT_EQ(picture.PixelCount, 0);
  EXPECT_EQ(picture.Pixels, nullptr);
  EXPECT_EQ(picture.Surf, 0);
  EXPECT_EQ(picture.Gx, 0);
  EXPECT_EQ(picture.Gy, 0);
  EXPECT_EQ(picture.I1, 0);
  EXPECT_EQ(picture.I2, 0);
  EXPECT_EQ(picture.Angle, 0);
}

TEST(Picture, StartsEmptyAndClearReleasesEverything) {
  Picture picture;
  ExpectEmpty(picture);

  picture.Resize(200, 100);
  picture.Fill(7);
  picture.Surf = 5;
  picture.Angle = 1.5;
  picture.Clear();
  ExpectEmpty(picture);
  picture.Clear();  // clearing the empty picture again is harmless
  picture.Done();
  ExpectEmpty(picture);
}

TEST(Picture, ResizeKeepsTheInvariantAndTheResults) {
  Picture picture;
  picture.Gx = 3;
  picture.Resize(255, 255);
  EXPECT_EQ(picture.PixelCount, 65025);
  ASSERT_NE(picture.Pixels, nullptr);
  picture.Fill(0xAB);
  EXPECT_EQ(CountOf(picture, 0xAB), 65025u);
  EXPECT_EQ(picture.Gx, 3);  // results stay until the next analysis

  picture.Resize(5, 0);
  EXPECT_EQ(picture.Width, 5);
  EXPECT_EQ(picture.Height, 0);
  EXPECT_EQ(picture.PixelCount, 0);
  picture.Fill(1);    // nothing to fill
  picture.Invert();   // nothing to invert
  EXPECT_EQ(picture.PixelCount, 0);
}

TEST(Picture, InvertComplementsEveryPixelAndTwiceRestores) {
  Picture picture;
  picture.Resize(3, 2);
  const uint8_t values[] = {0, 1, 127, 128, 200, 255};
  std::memcpy(picture.Pixels.get(), values, sizeof values);
  picture.Surf = 9;
  picture.Invert();
  EXPECT_EQ(PixelsOf(picture), (std::vector<uint8_t>{255, 254, 128, 127, 55, 0}));
  EXPECT_EQ(picture.Surf, 9);
  picture.Invert();
  EXPECT_EQ(PixelsOf(picture), std::vector<uint8_t>(values, values + 6));

  Picture empty;
  empty.Invert();
  ExpectEmpty(empty);
}

// The generator is one for the whole run, and other tests of this binary may have
// drawn from it already; so the series is checked in a fresh process (a death-test
// child re-runs only this test), first picture then second, as a run sees them.
void CheckTestPictureSeries() {
  Picture picture;
  picture.Resize(200, 100);
  picture.Surf = 42;
  picture.I1 = 3;

  picture.GenerateTestPicture();
  EXPECT_EQ(picture.Width, 128);
  EXPECT_EQ(picture.Height, 128);
  EXPECT_EQ(picture.PixelCount, 16384);
  EXPECT_EQ(picture.Surf, 0);
  EXPECT_EQ(picture.I1, 0);
  // The first three draws are 8991, 9713 and 11717; all drawn pixels are 150.
  EXPECT_EQ(picture.Pixels[70 * 128 + 31], 150);
  EXPECT_EQ(picture.Pixels[75 * 128 + 113], 150);
  EXPECT_EQ(picture.Pixels[91 * 128 + 69], 150);
  EXPECT_EQ(CountOf(picture, 150), 1884u);
  EXPECT_EQ(CountOf(picture, 0), 14500u);

  const std::vector<uint8_t> first = PixelsOf(picture);
  picture.Invert();
  EXPECT_EQ(CountOf(picture, 105), 1884u);
  EXPECT_EQ(CountOf(picture, 255), 14500u);

  picture.GenerateTestPicture();
  EXPECT_NE(PixelsOf(picture), first);
  EXPECT_EQ(picture.Pixels[9713], 150);
  EXPECT_EQ(CountOf(picture, 150), 1876u);
  EXPECT_EQ(CountOf(picture, 0), 16384u - 1876u);
}

TEST(PictureDeathTest, TestPictureFollowsTheRunsOneSeries) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        CheckTestPictureSeries();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(PictureDeathTest, BufferThatCannotBeObtainedEndsTheProgram) {
  EXPECT_EXIT(FailOutOfMemory(), ::testing::ExitedWithCode(EXIT_FAILURE), "memoire insuffisante");
}

}  // namespace
}  // namespace gris
