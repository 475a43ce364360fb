// The Gaussian spot: its levels at chosen pixels, worked by hand from
// background + peak * exp(-2 (u^2 / R1^2 + v^2 / R2^2)), and its seeded noise.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "device/device_harness.h"

namespace gris::device_test {
namespace {

constexpr milliseconds kExit(10000);

struct Received {
  int width = -1;
  int height = -1;
  std::vector<std::vector<std::uint8_t>> frames;
  int exit_code = -1;
  std::string out;

  int At(std::size_t frame, int x, int y) const {
    return frames[frame][static_cast<std::size_t>(y) * width + x];
  }
};

// Runs gris-device with `args` and takes `count` frames from it.
Received Receive(std::vector<std::string> args, int count = 1) {
  TempFolder folder;
  args.insert(args.begin(), {"--link", folder.Program(), "--interval", "0", "--count",
                             std::to_string(count)});
  DeviceProcess device(args);
  Received received;
  Peer peer;
  if (!peer.Open(folder.Link(40))) return received;
  for (int i = 0; i < count; ++i) {
    std::vector<std::uint8_t> pixels;
    if (!peer.ReadFrame(&received.width, &received.height, &pixels)) break;
    received.frames.push_back(pixels);
    peer.Ack(1);
  }
  received.exit_code = device.Wait(kExit).value_or(-1);
  received.out = device.out();
  return received;
}

struct SpotPixel {
  int x;
  int y;
  int level;
};

struct SpotCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<SpotPixel> pixels;
};

void PrintTo(const SpotCase& c, std::ostream* out) { *out << c.name; }

class DeviceSpot : public ::testing::TestWithParam<SpotCase> {};

TEST_P(DeviceSpot, LevelsAreTheGaussianOfTheParameters) {
  const Received received = Receive(GetParam().args);
  ASSERT_EQ(received.frames.size(), 1u) << received.out;
  EXPECT_EQ(received.exit_code, 0);
  for (const SpotPixel& p : GetParam().pixels) {
    EXPECT_EQ(received.At(0, p.x, p.y), p.level) << "at " << p.x << "," << p.y;
  }
}

// Levels worked by hand. Major 4 and minor 2 give R1 = 2 and R2 = 1: one pixel
// along the major axis is exp(-2/4) = 0.6065, one across it exp(-2) = 0.1353, and
// two along it exp(-2) too.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceSpot,
    ::testing::Values(
        // Lying along x, centred at (4, 3) on 9 x 7: 10 + 200 x 0.6065 = 131.3,
        // 10 + 200 x 0.1353 = 37.07, and exp(-8) leaves the background.
        SpotCase{"along_x",
                 {"--size", "9x7", "--spot", "major=4,minor=2,angle=0,peak=200,background=10"},
                 {{4, 3, 210}, {5, 3, 131}, {3, 3, 131}, {6, 3, 37}, {4, 2, 37}, {4, 4, 37},
                  {4, 1, 10}, {0, 0, 10}}},
        // Standing: the major axis goes up the picture.
        SpotCase{"standing",
                 {"--size", "9x7", "--spot", "major=4,minor=2,angle=90,peak=200,background=10"},
                 {{4, 3, 210}, {4, 2, 131}, {4, 4, 131}, {5, 3, 37}, {3, 3, 37}}},
        // 45 degrees counter-clockwise with y up: towards the top right. (5, 2) is
        // sqrt 2 along it: 10 + 200 exp(-1) = 83.58; (5, 4) sqrt 2 across it:
        // 10 + 200 exp(-4) = 13.66.
        SpotCase{"turned_up_right",
                 {"--size", "9x7", "--spot", "major=4,minor=2,angle=45,peak=200,background=10"},
                 {{4, 3, 210}, {5, 2, 84}, {3, 4, 84}, {5, 4, 14}, {3, 2, 14}}},
        // Centred between pixels at (1.5, 2): half a pixel off along x gives
        // 100 exp(-0.125) = 88.25, 1.5 off 100 exp(-1.125) = 32.47, and one row
        // down as well 100 exp(-2.125) = 11.94.
        SpotCase{"centre_given",
                 {"--size", "6x5", "--spot",
                  "x=1.5,y=2,major=4,minor=2,angle=0,peak=100,background=0"},
                 {{1, 2, 88}, {2, 2, 88}, {3, 2, 32}, {0, 2, 32}, {1, 3, 12}, {5, 2, 0}}},
        // The defaults (major 40, minor 24, angle 30, peak 200, background 10) at the
        // centre of 128 x 128, (63.5, 63.5): (63, 63) is u = -0.183, v = -0.683 off,
        // 10 + 200 exp(-2 (0.0335 / 400 + 0.4665 / 144)) = 208.68.
        SpotCase{"defaults", {"--shape", "spot"},
                 {{63, 63, 209}, {64, 64, 209}, {0, 0, 10}, {127, 0, 10}}},
        // Above 255 the level is kept at 255; the background alone stays.
        SpotCase{"clipped",
                 {"--size", "9x7", "--spot", "major=4,minor=2,angle=0,peak=255,background=100"},
                 {{4, 3, 255}, {5, 3, 255}, {0, 0, 100}}}));

TEST(DeviceSpotNoise, RepeatsWithTheSeedAndHasTheAskedSpread) {
  // A flat spot (no peak) leaves only the background and its noise.
  const std::vector<std::string> flat = {"--size", "64x64", "--spot",
                                         "peak=0,background=100,noise=5"};
  auto seeded = [&](const std::string& seed) {
    std::vector<std::string> args = flat;
    args.insert(args.end(), {"--seed", seed});
    return Receive(args, 2);
  };
  const Received first = seeded("3");
  ASSERT_EQ(first.frames.size(), 2u) << first.out;
  EXPECT_EQ(seeded("3").frames, first.frames);
  EXPECT_NE(seeded("4").frames, first.frames);
  EXPECT_NE(first.frames[0], first.frames[1]) << "each frame draws its own noise";

  // 4096 pixels: the mean within 0.4 and the standard deviation within 0.3 of the
  // asked ones are about five standard errors (5 / 64 and 5 / sqrt(2 x 4096)).
  const auto& pixels = first.frames[0];
  const double mean = std::accumulate(pixels.begin(), pixels.end(), 0.0) / pixels.size();
  double squares = 0;
  for (std::uint8_t p : pixels) squares += (p - mean) * (p - mean);
  EXPECT_NEAR(mean, 100.0, 0.4);
  EXPECT_NEAR(std::sqrt(squares / pixels.size()), 5.0, 0.3);
}

TEST(DeviceSpotNoise, WithoutNoiseEveryFrameIsTheSame) {
  const Received received = Receive({"--size", "30x20", "--spot", "major=10,minor=6"}, 3);
  ASSERT_EQ(received.frames.size(), 3u) << received.out;
  EXPECT_EQ(received.frames[1], received.frames[0]);
  EXPECT_EQ(received.frames[2], received.frames[0]);
}

}  // namespace
}  // namespace gris::device_test
