#include "picture/beam_measures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace gris {
namespace {

constexpr int kSide = 255;

// An elliptic Gaussian spot of 1/e^2 diameters `major` and `minor` centred on
// (x, y), its major axis at `degrees` counter-clockwise from x with y up: each
// pixel centre gets background + peak exp(-2 (u^2 / R1^2 + v^2 / R2^2)), plus the
// noise when it has a deviation, rounded to 0..255.
struct Spot {
  double x = 127;
  double y = 127;
  double major = 20;
  double minor = 20;
  double degrees = 0;
  double background = 0;
  double peak = 200;
  double noise = 0;
};

void Draw(Picture& picture, const Spot& spot) {
  picture.Resize(kSide, kSide);
  std::mt19937 generator(29);
  std::normal_distribution<double> noise(0, spot.noise > 0 ? spot.noise : 1);
  const double a = spot.degrees * std::numbers::pi / 180;
  const double r1 = spot.major / 2, r2 = spot.minor / 2;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      // The major axis points along (cos a, -sin a) in the picture (y down).
      const double dx = x - spot.x, dy = y - spot.y;
      const double u = dx * std::cos(a) - dy * std::sin(a);
      const double v = dx * std::sin(a) + dy * std::cos(a);
      double value = spot.background + spot.peak * std::exp(-2 * (u * u / (r1 * r1) + v * v / (r2 * r2)));
      if (spot.noise > 0) value += noise(generator);
      picture.Pixels[y * kSide + x] = static_cast<uint8_t>(std::clamp(std::round(value), 0.0, 255.0));
    }
  }
}

// The difference of two axis angles in degrees, 180 being no difference.
double AngleBetween(double a, double b) {
  const double d = std::fmod(std::abs(a - b), 180);
  return std::min(d, 180 - d);
}

struct SpotCase {
  std::string name;
  Spot spot;
};

// D4-sigma of a Gaussian is its 1/e^2 diameter; the centroid is its centre.
void ExpectSpotMeasured(const SpotCase& c, double width_share, double centre_pixels,
                        double angle_degrees) {
  Picture picture;
  Draw(picture, c.spot);
  const auto beam = MeasureBeam(picture, MeasureRule{});
  ASSERT_TRUE(beam.has_value()) << c.name;
  EXPECT_NEAR(beam->pixels.x, c.spot.x, centre_pixels) << c.name;
  EXPECT_NEAR(beam->pixels.y, c.spot.y, centre_pixels) << c.name;
  EXPECT_NEAR(beam->pixels.major, c.spot.major, width_share * c.spot.major) << c.name;
  EXPECT_NEAR(beam->pixels.minor, c.spot.minor, width_share * c.spot.minor) << c.name;
  if (c.spot.minor < 0.8 * c.spot.major) {
    EXPECT_LT(AngleBetween(beam->pixels.angle_deg, c.spot.degrees), angle_degrees) << c.name;
  }
  EXPECT_GT(beam->pixels.angle_deg, -90) << c.name;
  EXPECT_LE(beam->pixels.angle_deg, 90) << c.name;
  EXPECT_GE(beam->iterations, 1) << c.name;
  EXPECT_FALSE(beam->micrometres.has_value()) << c.name;
}

// Spots measured both bare and over noise: round and elliptic, at several angles,
// some off centre.
const SpotCase kSpots[] = {
    {"round 30, off centre", {60.3, 170.6, 30, 30, 0}},
    {"elliptic 40 x 12 along x", {127, 127, 40, 12, 0}},
    {"elliptic 40 x 12 along y", {127, 127, 40, 12, 90}},
    {"elliptic 60 x 20 at 30 degrees, off centre", {110.4, 140.2, 60, 20, 30}},
    {"elliptic 50 x 16 at -60 degrees", {140, 100, 50, 16, -60}},
    {"elliptic 24 x 8 at 45 degrees, off centre", {40.7, 50.2, 24, 8, 45}},
};

TEST(MeasureBeam, GaussianSpots) {
  for (const SpotCase& c : kSpots) ExpectSpotMeasured(c, 0.02, 0.05, 0.5);
  for (const SpotCase& c : {
           SpotCase{"round 8", {127, 127, 8, 8, 0}},
           SpotCase{"round 70", {127, 127, 70, 70, 0}},
           SpotCase{"elliptic 70 x 30 at -20 degrees", {127, 127, 70, 30, -20}},
       }) {
    ExpectSpotMeasured(c, 0.02, 0.05, 0.5);
  }
}

// Over a background of 20 with noise of deviation 2. The smallest spots are left
// out: the noise of the 24 x 24 pixels about a spot of 8 moves its diameter by some
// 7 % (one deviation) on its own; and so are spots whose faint rim covers much of
// the picture, as a 70 one's does: the rim's pixels up to the background's three
// deviations count among the unlit ones and raise the background taken away.
TEST(MeasureBeam, GaussianSpotsOverNoise) {
  std::vector<SpotCase> spots(std::begin(kSpots), std::end(kSpots));
  spots.push_back({"round 16", {127, 127, 16, 16, 0}});
  spots.push_back({"round 50", {127, 127, 50, 50, 0}});
  for (SpotCase c : spots) {
    c.spot.background = 20;
    c.spot.noise = 2;
    c.name += " over noise";
    ExpectSpotMeasured(c, 0.08, 0.25, 2);
  }
}

TEST(MeasureBeam, BackgroundTakenAway) {
  Picture picture;
  Draw(picture, {127, 127, 20, 20, 0, 35, 150, 0});
  const auto beam = MeasureBeam(picture, MeasureRule{});
  ASSERT_TRUE(beam.has_value());
  EXPECT_EQ(beam->background, 35);
  EXPECT_NEAR(beam->pixels.major, 20, 0.4);

  // The corners and the unlit pixels are the region's: a black band left of it plays
  // no part.
  Draw(picture, {170, 127, 20, 20, 0, 20, 150, 0});
  for (int y = 0; y < kSide; ++y) std::fill_n(&picture.Pixels[y * kSide], 100, 0);
  MeasureRule rule;
  rule.roi = PictureRegion{100, 0, 155, 255};
  const auto in_region = MeasureBeam(picture, rule);
  ASSERT_TRUE(in_region.has_value());
  EXPECT_EQ(in_region->background, 20);
  EXPECT_NEAR(in_region->pixels.x, 170, 0.05);
  EXPECT_NEAR(in_region->pixels.major, 20, 0.4);
}

// Nothing to measure: an empty picture, a region off the picture, a flat picture
// (every weight is zero once the background is taken away).
TEST(MeasureBeam, NoneWithoutABeam) {
  Picture empty;
  EXPECT_FALSE(MeasureBeam(empty, MeasureRule{}).has_value());
  Picture picture;
  Draw(picture, {});
  MeasureRule off;
  off.roi = PictureRegion{300, 10, 20, 20};
  EXPECT_FALSE(MeasureBeam(picture, off).has_value());
  for (const uint8_t level : {0, 50, 255}) {
    picture.Fill(level);
    EXPECT_FALSE(MeasureBeam(picture, MeasureRule{}).has_value()) << int{level};
  }
}

// A single lit pixel has no spread: both diameters are taken as one pixel, and the
// first pass over the 3 x 3 pixels about it finds the same.
TEST(MeasureBeam, OnePixelSpot) {
  Picture picture;
  picture.Resize(kSide, kSide);
  picture.Fill(0);
  picture.Pixels[70 * kSide + 60] = 200;
  const auto beam = MeasureBeam(picture, MeasureRule{});
  ASSERT_TRUE(beam.has_value());
  EXPECT_EQ(beam->pixels.x, 60);
  EXPECT_EQ(beam->pixels.y, 70);
  EXPECT_EQ(beam->pixels.major, 1);
  EXPECT_EQ(beam->pixels.minor, 1);
  EXPECT_EQ(beam->pixels.angle_deg, 0);
  EXPECT_FALSE(std::signbit(beam->pixels.angle_deg));
  EXPECT_EQ(beam->background, 0);
  EXPECT_EQ(beam->iterations, 1);
}

// A pixel of 100 at (50, 50) and one of 1 at (50, 150): the first estimate has both
// (no background, so every pixel counts): yc = (100 x 50 + 150) / 101, syy =
// (100 x 50^2 + 150^2) / 101 - yc^2 = 98.03, major 2 sqrt(2) sqrt(2 syy) = 39.6 along
// y. The first pass's area, 59.4 each way along y and 1.5 across, leaves the dim
// pixel out: the centre moves by 0.99, so a second pass is run, which finds the same
// as the first.
TEST(MeasureBeam, PassesCounted) {
  Picture picture;
  picture.Resize(kSide, kSide);
  picture.Fill(0);
  picture.Pixels[50 * kSide + 50] = 100;
  picture.Pixels[150 * kSide + 50] = 1;
  const auto beam = MeasureBeam(picture, MeasureRule{});
  ASSERT_TRUE(beam.has_value());
  EXPECT_EQ(beam->iterations, 2);
  EXPECT_EQ(beam->pixels.x, 50);
  EXPECT_EQ(beam->pixels.y, 50);
  EXPECT_EQ(beam->pixels.major, 1);
}

// A region around one of two spots measures that one alone, in picture coordinates.
TEST(MeasureBeam, RegionAroundOneSpot) {
  Picture picture;
  Draw(picture, {60, 60, 20, 20, 0});
  Picture other;
  Draw(other, {190, 180, 30, 16, 30});
  for (int i = 0; i < kSide * kSide; ++i) {
    picture.Pixels[i] = std::max(picture.Pixels[i], other.Pixels[i]);
  }
  MeasureRule rule;
  rule.roi = PictureRegion{130, 120, 120, 120};
  const auto beam = MeasureBeam(picture, rule);
  ASSERT_TRUE(beam.has_value());
  EXPECT_NEAR(beam->pixels.x, 190, 0.05);
  EXPECT_NEAR(beam->pixels.y, 180, 0.05);
  EXPECT_NEAR(beam->pixels.major, 30, 0.6);
  EXPECT_NEAR(beam->pixels.minor, 16, 0.32);
  EXPECT_LT(AngleBetween(beam->pixels.angle_deg, 30), 0.5);
}

// A region whose left edge is the column through a round spot's centre keeps the
// spot's right half. Along y nothing changes (diameter 4 sigma); along x the half
// Gaussian's moments are worked here as sums over the columns x >= 0 from the centre
// of exp(-x^2 / 2 sigma^2), the rows adding the same factor to every column.
TEST(MeasureBeam, RegionClippingASpot) {
  const double diameter = 40, sigma = diameter / 4;
  double s = 0, sx = 0, sxx = 0;
  for (int x = 0; x < 128; ++x) {
    const double w = std::exp(-x * x / (2 * sigma * sigma));
    s += w;
    sx += x * w;
    sxx += x * x * w;
  }
  const double mean = sx / s;
  const double width = 4 * std::sqrt(sxx / s - mean * mean);
  Picture picture;
  Draw(picture, {127, 127, diameter, diameter, 0, 0, 250});
  MeasureRule rule;
  rule.roi = PictureRegion{127, 0, 200, 255};
  const auto beam = MeasureBeam(picture, rule);
  ASSERT_TRUE(beam.has_value());
  EXPECT_NEAR(beam->pixels.x, 127 + mean, 0.1);
  EXPECT_NEAR(beam->pixels.y, 127, 0.05);
  EXPECT_NEAR(beam->pixels.major, diameter, 0.02 * diameter);
  EXPECT_NEAR(beam->pixels.minor, width, 0.02 * width);
  EXPECT_NEAR(beam->pixels.angle_deg, 90, 1e-9);
}

// Micrometres with square pixels are the pixels' figures scaled.
TEST(MeasureBeam, SquarePixelsScaled) {
  Picture picture;
  Draw(picture, {100.5, 90.25, 40, 20, 30});
  MeasureRule rule;
  rule.pixel_size = PixelSize{2.5, 2.5};
  const auto beam = MeasureBeam(picture, rule);
  ASSERT_TRUE(beam.has_value() && beam->micrometres.has_value());
  EXPECT_DOUBLE_EQ(beam->micrometres->x, 2.5 * beam->pixels.x);
  EXPECT_DOUBLE_EQ(beam->micrometres->y, 2.5 * beam->pixels.y);
  EXPECT_DOUBLE_EQ(beam->micrometres->major, 2.5 * beam->pixels.major);
  EXPECT_DOUBLE_EQ(beam->micrometres->minor, 2.5 * beam->pixels.minor);
  EXPECT_EQ(beam->micrometres->angle_deg, beam->pixels.angle_deg);
}

// Pixels 2 um wide and 1 um high: a round spot of 30 pixels is 60 um along x and
// 30 um along y, its major axis along x. A tilted elliptic spot of covariance
// R diag(s1^2, s2^2) R^T in pixels has D C D in micrometres (D = diag(2, 1)), whose
// eigenvalues l give the diameters 4 sqrt(l) and whose first eigenvector the axis:
// a turn of the axes that scaling the pixel figures would miss.
TEST(MeasureBeam, NonSquarePixels) {
  MeasureRule rule;
  rule.pixel_size = PixelSize{2, 1};
  Picture picture;
  Draw(picture, {120, 130, 30, 30, 0});
  auto beam = MeasureBeam(picture, rule);
  ASSERT_TRUE(beam.has_value() && beam->micrometres.has_value());
  EXPECT_NEAR(beam->micrometres->x, 240, 0.1);
  EXPECT_NEAR(beam->micrometres->y, 130, 0.05);
  EXPECT_NEAR(beam->micrometres->major, 60, 0.02 * 60);
  EXPECT_NEAR(beam->micrometres->minor, 30, 0.02 * 30);
  EXPECT_LT(AngleBetween(beam->micrometres->angle_deg, 0), 0.5);

  const Spot tilted{127, 127, 40, 16, 30};
  Draw(picture, tilted);
  beam = MeasureBeam(picture, rule);
  ASSERT_TRUE(beam.has_value() && beam->micrometres.has_value());
  const double a = tilted.degrees * std::numbers::pi / 180;
  // Axis directions with y up: major (cos a, sin a), minor (-sin a, cos a).
  const double v1 = tilted.major * tilted.major / 16, v2 = tilted.minor * tilted.minor / 16;
  const double cxx = 4 * (v1 * std::cos(a) * std::cos(a) + v2 * std::sin(a) * std::sin(a));
  const double cyy = v1 * std::sin(a) * std::sin(a) + v2 * std::cos(a) * std::cos(a);
  const double cxy = 2 * (v1 - v2) * std::sin(a) * std::cos(a);
  const double half_sum = (cxx + cyy) / 2;
  const double root = std::sqrt((cxx - cyy) * (cxx - cyy) / 4 + cxy * cxy);
  const double major = 4 * std::sqrt(half_sum + root), minor = 4 * std::sqrt(half_sum - root);
  const double degrees = std::atan2(2 * cxy, cxx - cyy) / 2 * 180 / std::numbers::pi;
  EXPECT_NEAR(beam->micrometres->x, 254, 0.1);
  EXPECT_NEAR(beam->micrometres->y, 127, 0.05);
  EXPECT_NEAR(beam->micrometres->major, major, 0.02 * major);
  EXPECT_NEAR(beam->micrometres->minor, minor, 0.02 * minor);
  EXPECT_LT(AngleBetween(beam->micrometres->angle_deg, degrees), 0.5);
  EXPECT_GT(AngleBetween(beam->micrometres->angle_deg, tilted.degrees), 5);
}

}  // namespace
}  // namespace gris
