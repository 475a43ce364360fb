/*
 * Checks ComputeMoments for pixel count, centroid, principal moments and angle. The tests put
 * pixels into a Picture, run ComputeMoments on it and read the results back from that same object.
 * Small shapes are compared with figures worked by hand, while larger and random pictures are also
 * compared, by exact equality, with ReferenceMoments, which reads the same pixels and writes to a
 * second Picture. Several checks tell -0 from +0, because the sign shows how the angle was formed.
 */
#include "picture/moments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace gris {
namespace {

// Resize has to come first, since the copy goes into the buffer it provides. The bytes are taken
// row by row, and there must be no more than width x height of them. An empty vector may hand out
// a null pointer, which memcpy must not be given even for zero bytes.
void Load(Picture& picture, uint8_t width, uint8_t height, const std::vector<uint8_t>& pixels) {
  picture.Resize(width, height);
  if (!pixels.empty()) std::memcpy(picture.Pixels.get(), pixels.data(), pixels.size());
}

// -0 and +0 compare equal, so the sign needs its own check through signbit.
void ExpectNegativeZero(double value) {
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(std::signbit(value)) << "expected -0, got +0";
}

TEST(Moments, WorkedExample) {
  Picture picture;
  Load(picture, 3, 2, {255, 128, 127, 0, 200, 10});
  ComputeMoments(picture, kAnalysisThreshold);
  // The pixels 255, 128 and 200 count, at (0,0), (1,0) and (1,1), so the centroid is (2/3, 1/3).
  // The central moments are xx = 2 - 3 x 4/9 = 2/3, yy = 1 - 3 x 1/9 = 2/3 and xy = 1 - 3 x 2/9 =
  // 1/3. The angle is then atan2(-2/3, 0) / 2 = -pi/4, and the principal moments are 2/3 plus and
  // minus 1/3.
  EXPECT_EQ(picture.Surf, 3);
  EXPECT_DOUBLE_EQ(picture.Gx, 2.0 / 3);
  EXPECT_DOUBLE_EQ(picture.Gy, 1.0 / 3);
  EXPECT_DOUBLE_EQ(picture.Angle, -std::numbers::pi / 4);
  EXPECT_DOUBLE_EQ(picture.I1, 1);
  EXPECT_DOUBLE_EQ(picture.I2, 1.0 / 3);
}

struct BarCase {
  const char* name;
  uint8_t width, height;
  std::vector<uint8_t> pixels;
  double gx, gy, i1, angle;
  bool negative_zero_angle;
};

TEST(Moments, BarsAndSinglePixels) {
  // Four pixels in a row spread 2 x (0.5^2 + 1.5^2) = 5 about their middle and nothing across it.
  // With a zero product moment the angle is atan2(-0, yy - xx) / 2: the horizontal bar has yy - xx
  // = -5 and gives -pi/2, the vertical one has +5 and gives -0.
  const std::vector<BarCase> cases = {
      {"horizontal bar", 4, 3, {0, 0, 0, 0, 255, 200, 130, 128, 0, 0, 0, 0}, 1.5, 1, 5,
       -std::numbers::pi / 2, false},
      {"vertical bar", 3, 4, {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255}, 2, 1.5, 5, 0, true},
      {"single pixel", 5, 4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 128, 0, 0, 0, 0, 0, 0}, 3,
       2, 0, 0, true},
  };
  for (const BarCase& c : cases) {
    SCOPED_TRACE(c.name);
    Picture picture;
    Load(picture, c.width, c.height, c.pixels);
    ComputeMoments(picture, kAnalysisThreshold);
    EXPECT_EQ(picture.Surf, c.name == std::string("single pixel") ? 1 : 4);
    EXPECT_EQ(picture.Gx, c.gx);
    EXPECT_EQ(picture.Gy, c.gy);
    EXPECT_EQ(picture.I1, c.i1);
    EXPECT_EQ(picture.I2, 0);
    EXPECT_EQ(picture.Angle, c.angle);
    if (c.negative_zero_angle) ExpectNegativeZero(picture.Angle);
  }
}

// With no pixel counted every sum stays zero, and the reference formula atan2(-0, +0) / 2 yields
// -0. One picture was never resized and the other has pixels that all fail the threshold; both
// must end alike.
TEST(Moments, NothingCountedGivesZerosWithNegativeZeroAngle) {
  Picture empty;
  empty.Gx = 4;  // stale results are overwritten
  ComputeMoments(empty, kAnalysisThreshold);
  Picture dark;
  Load(dark, 2, 2, {0, 127, 50, 127});  // 127 is not above the threshold
  ComputeMoments(dark, kAnalysisThreshold);
  for (const Picture* picture : {&empty, &dark}) {
    EXPECT_EQ(picture->Surf, 0);
    EXPECT_EQ(picture->Gx, 0);
    EXPECT_EQ(picture->Gy, 0);
    EXPECT_EQ(picture->I1, 0);
    EXPECT_EQ(picture->I2, 0);
    ExpectNegativeZero(picture->Angle);
  }
}

// The reference: the plain column-by-column double sums the results are defined by.
void ReferenceMoments(const Picture& p, uint8_t threshold, Picture& out) {
  // These doubles hold whole numbers without rounding: the largest, x^2 summed over a full 255 x
  // 255 picture, is 1 401 137 025, far below 2^53. The order of adding therefore cannot change a
  // bit.
  double surf = 0, gx = 0, gy = 0, sxx = 0, syy = 0, sxy = 0;
  for (int x = 0; x < p.Width; ++x)
    for (int y = 0; y < p.Height; ++y)
      if (p.Pixels[y * p.Width + x] > threshold) {
        surf += 1, gx += x, gy += y;
        syy += y * y, sxx += x * x, sxy += x * y;
      }
  // Skipping the division for an empty count avoids 0 / 0, which would turn every later result
  // into NaN.
  if (surf > 0) gx /= surf, gy /= surf;
  // Sums about the origin become sums about the centroid by taking off n x mean x mean. From here
  // on values are rounded, so regrouping these products could change the last bits that the tests
  // compare.
  const double mxx = sxx - surf * gx * gx, myy = syy - surf * gy * gy, mxy = sxy - surf * gx * gy;
  out.Surf = static_cast<int32_t>(surf);
  out.Gx = gx, out.Gy = gy;
  // atan2 copes with myy == mxx, where a plain quotient would divide by zero. Halving its result
  // keeps the angle within -pi/2 to pi/2.
  out.Angle = std::atan2(-2 * mxy, myy - mxx) / 2;
  const double mean = (mxx + myy) / 2;
  const double root = std::sqrt(((myy - mxx) / 2) * ((myy - mxx) / 2) + mxy * mxy);
  out.I1 = mean + root, out.I2 = mean - root;
}

// The first test picture of a run, made here from its own generator so that the
// run-wide one of GenerateTestPicture is left alone.
void LoadFirstTestPicture(Picture& picture) {
  picture.Resize(128, 128);
  picture.Fill(0);
  std::mt19937 generator(0);
  // Shifting a 32-bit draw by 18 leaves 14 bits, 0 to 16383, exactly the indices of 128 x 128
  // pixels. Repeated draws hit the same pixel, so 2000 draws light only 1884.
  for (int i = 0; i < 2000; ++i) picture.Pixels[generator() >> 18] = 150;
}

TEST(Moments, TestPictureAndItsNegativeMatchTheKnownFiguresBitForBit) {
  Picture picture;
  LoadFirstTestPicture(picture);
  ComputeMoments(picture, kAnalysisThreshold);
  EXPECT_EQ(picture.Surf, 1884);
  EXPECT_NEAR(picture.Gx, 64.364119, 5e-7);
  EXPECT_NEAR(picture.Gy, 63.561040, 5e-7);
  EXPECT_NEAR(picture.I1, 2669562.70, 5e-3);
  EXPECT_NEAR(picture.I2, 2470993.49, 5e-3);
  EXPECT_NEAR(picture.Angle, -0.9498427, 5e-8);
  Picture reference;
  ReferenceMoments(picture, kAnalysisThreshold, reference);
  for (auto field : {&Picture::Gx, &Picture::Gy, &Picture::I1, &Picture::I2, &Picture::Angle})
    EXPECT_EQ(picture.*field, reference.*field);

  // Inversion turns 150 into 105, below the threshold, and 0 into 255, above it. The background
  // now counts: 16384 - 1884 = 14500 pixels.
  picture.Invert();
  ComputeMoments(picture, kAnalysisThreshold);
  EXPECT_EQ(picture.Surf, 14500);
  EXPECT_NEAR(picture.Gx, 63.387724, 5e-7);
  EXPECT_NEAR(picture.Gy, 63.492069, 5e-7);
  EXPECT_NEAR(picture.I1, 19896828.00, 5e-3);
  EXPECT_NEAR(picture.I2, 19697530.30, 5e-3);
  EXPECT_NEAR(picture.Angle, 0.6173802, 5e-8);
  ReferenceMoments(picture, kAnalysisThreshold, reference);
  for (auto field : {&Picture::Gx, &Picture::Gy, &Picture::I1, &Picture::I2, &Picture::Angle})
    EXPECT_EQ(picture.*field, reference.*field);

  // Twice the same, and Invert twice gives the same results again.
  const double angle = picture.Angle;
  picture.Invert();
  picture.Invert();
  ComputeMoments(picture, kAnalysisThreshold);
  EXPECT_EQ(picture.Angle, angle);
}

TEST(Moments, FullBrightPictureSumsStayExact) {
  Picture picture;
  picture.Resize(255, 255);
  picture.Fill(255);
  ComputeMoments(picture, 0);
  EXPECT_EQ(picture.Surf, 65025);
  EXPECT_EQ(picture.Gx, 127);
  EXPECT_EQ(picture.Gy, 127);
  // Worked by hand: each central moment is 255 rows x 2 x (1^2 + ... + 127^2)
  // = 255 x 2 x 127 x 128 x 255 / 6 = 352 348 800, the product moment 0; so both
  // principal moments are that, and the angle atan2(-0, +0) / 2 is a negative zero.
  EXPECT_EQ(picture.I1, 352348800.0);
  EXPECT_EQ(picture.I2, 352348800.0);
  EXPECT_EQ(picture.Angle, 0.0);
  EXPECT_TRUE(std::signbit(picture.Angle));
}

// The sums are gathered eight columns at a time: widths on either side of a
// multiple of eight, single rows and columns, and the largest picture, each with
// random pixels and thresholds, must give the reference's results bit for bit.
TEST(Moments, AnySizeAndThresholdMatchesTheReferenceBitForBit) {
  const std::vector<std::pair<uint8_t, uint8_t>> sizes = {
      {1, 1}, {1, 255}, {255, 1}, {7, 3}, {8, 8}, {9, 200}, {16, 17}, {63, 64}, {248, 255},
      {249, 31}, {254, 253}, {255, 255}};
  std::mt19937 generator(7);
  for (const auto& [width, height] : sizes) {
    // The thresholds run from counting everything but black to counting only 255.
    for (const int threshold : {0, 127, 254}) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " above " +
                   std::to_string(threshold));
      std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
      for (uint8_t& pixel : pixels) pixel = static_cast<uint8_t>(generator());
      Picture picture;
      Load(picture, width, height, pixels);
      ComputeMoments(picture, static_cast<uint8_t>(threshold));
      Picture reference;
      ReferenceMoments(picture, static_cast<uint8_t>(threshold), reference);
      EXPECT_EQ(picture.Surf, reference.Surf);
      for (auto field : {&Picture::Gx, &Picture::Gy, &Picture::I1, &Picture::I2, &Picture::Angle})
        EXPECT_EQ(picture.*field, reference.*field);
    }
  }
}

// One picture is measured three times, so each call must replace the earlier results and leave the
// pixels alone. No byte exceeds 255, hence the count of 0 there.
TEST(Moments, ThresholdCountsStrictlyAbove) {
  Picture picture;
  Load(picture, 3, 1, {127, 128, 255});
  ComputeMoments(picture, 127);
  EXPECT_EQ(picture.Surf, 2);
  ComputeMoments(picture, 255);
  EXPECT_EQ(picture.Surf, 0);
  ComputeMoments(picture, 0);
  EXPECT_EQ(picture.Surf, 3);
}

}  // namespace
}  // namespace gris
