#include "picture/shape_axes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <optional>

#include "picture/moments.h"

namespace gris {
namespace {

// The axes of a 255 x 255 picture whose pixel (x, y) is bright where `inside(x, y)`.
std::optional<ShapeAxes> Measured(const std::function<bool(double, double)>& inside) {
  Picture picture;
  picture.Resize(255, 255);
  for (int y = 0; y < 255; ++y) {
    for (int x = 0; x < 255; ++x) picture.Pixels[y * 255 + x] = inside(x, y) ? 200 : 20;
  }
  ComputeMoments(picture, kAnalysisThreshold);
  return AxesOfShape(picture);
}

// Bars of whole pixels, worked by hand: n pixels in a row spread (n^2 - 1) / 12 about
// their middle, so a 20 x 4 bar has 80 pixels, I1 = 80 x 399 / 12 = 2660 and
// I2 = 80 x 15 / 12 = 100: major 4 sqrt(33.25), minor 4 sqrt(1.25), eccentricity
// sqrt(1 - 100 / 2660).
TEST(ShapeAxes, BarsAlongTheAxes) {
  struct Case {
    const char* name;
    int width, height;
    double long_axis_deg;
  };
  for (const Case& c : {Case{"horizontal", 20, 4, 0}, Case{"vertical", 4, 20, 90}}) {
    const auto axes = Measured([&](double x, double y) {
      return x >= 100 && x < 100 + c.width && y >= 50 && y < 50 + c.height;
    });
    ASSERT_TRUE(axes.has_value()) << c.name;
    EXPECT_NEAR(axes->major, 4 * std::sqrt(33.25), 1e-12) << c.name;
    EXPECT_NEAR(axes->minor, 4 * std::sqrt(1.25), 1e-12) << c.name;
    EXPECT_EQ(axes->long_axis_deg, c.long_axis_deg) << c.name;
    EXPECT_FALSE(std::signbit(axes->long_axis_deg)) << c.name;
    EXPECT_NEAR(axes->eccentricity, std::sqrt(1 - 100.0 / 2660), 1e-12) << c.name;
  }
}

// A band 5 pixels wide rising to the right at `degrees` on the screen (y up, so the
// band's y falls in the picture as x grows).
std::optional<ShapeAxes> Band(double degrees) {
  const double a = degrees * std::numbers::pi / 180;
  return Measured([a](double x, double y) {
    const double dx = x - 127, dy = 127 - y;
    const double along = dx * std::cos(a) + dy * std::sin(a);
    const double across = -dx * std::sin(a) + dy * std::cos(a);
    return std::abs(along) <= 80 && std::abs(across) <= 2.5;
  });
}

TEST(ShapeAxes, BandsTurnedOnTheScreen) {
  for (const double degrees : {30.0, 60.0, -30.0, -75.0}) {
    const auto axes = Band(degrees);
    ASSERT_TRUE(axes.has_value());
    EXPECT_NEAR(axes->long_axis_deg, degrees, 0.5) << degrees;
    // A uniform band 161 long: major 4 sqrt(161^2 / 12) = 185.9, within a pixel.
    EXPECT_NEAR(axes->major, 4 * 161 / std::sqrt(12.0), 1.5) << degrees;
  }
}

// A uniform ellipse with semi-axes a and b spreads a^2 / 4 and b^2 / 4 along its axes:
// major 2a, minor 2b.
TEST(ShapeAxes, AnEllipseGivesBackItsAxes) {
  const double a = 60, b = 25, turn = -45 * std::numbers::pi / 180;
  const auto axes = Measured([&](double x, double y) {
    const double dx = x - 127, dy = 127 - y;
    const double u = dx * std::cos(turn) + dy * std::sin(turn);
    const double v = -dx * std::sin(turn) + dy * std::cos(turn);
    return (u / a) * (u / a) + (v / b) * (v / b) <= 1;
  });
  ASSERT_TRUE(axes.has_value());
  EXPECT_NEAR(axes->major, 2 * a, 0.01 * 2 * a);
  EXPECT_NEAR(axes->minor, 2 * b, 0.02 * 2 * b);
  EXPECT_NEAR(axes->long_axis_deg, -45, 0.5);
  EXPECT_NEAR(axes->eccentricity, std::sqrt(1 - (b * b) / (a * a)), 0.01);
}

TEST(ShapeAxes, ADiscHasNoLongAxis) {
  const auto axes = Measured([](double x, double y) {
    return (x - 127) * (x - 127) + (y - 127) * (y - 127) <= 40 * 40;
  });
  ASSERT_TRUE(axes.has_value());
  EXPECT_LT(axes->eccentricity, 0.05);
  EXPECT_NEAR(axes->major, 80, 0.8);
  EXPECT_NEAR(axes->minor, 80, 0.8);
}

TEST(ShapeAxes, OnePixelAndNoPixel) {
  const auto one = Measured([](double x, double y) { return x == 3 && y == 9; });
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->major, 0);
  EXPECT_EQ(one->minor, 0);
  EXPECT_EQ(one->long_axis_deg, 0);
  EXPECT_FALSE(std::signbit(one->long_axis_deg));
  EXPECT_EQ(one->eccentricity, 0);
  EXPECT_FALSE(Measured([](double, double) { return false; }).has_value());
}

}  // namespace
}  // namespace gris
