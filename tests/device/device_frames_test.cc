// Whole frames from picture files and built-in shapes, and the acknowledgement lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "device/device_harness.h"

namespace gris::device_test {
namespace {

// The longest a test waits for the device to finish its frames and exit.
constexpr milliseconds kExit(10000);
constexpr milliseconds kLine(5000);

TEST(DeviceFrames, PictureFilesArriveExactInTurnAndCycle) {
  TempFolder folder;
  std::vector<std::uint8_t> first(5 * 3);
  // Fills the 15 pixels with 10 to 24, all different, so a swapped or lost pixel shows.
  std::iota(first.begin(), first.end(), std::uint8_t{10});
  WriteFile(folder.path() / "a.pgm", Pgm(5, 3, first));
  // A colour picture arrives grey: (r*77 + g*150 + b*29) >> 8 for each pixel.
  const char red_then_blue[] = {'\xff', 0, 0, 0, 0, '\xff'};
  WriteFile(folder.path() / "b.ppm", "P6\n2 1\n255\n" + std::string(red_then_blue, 6));
  DeviceProcess device({"--link", folder.Program(), "--com", "7", "--count", "3", "--interval",
                        "0", (folder.path() / "a.pgm").string(), (folder.path() / "b.ppm").string()});
  Peer peer;
  ASSERT_TRUE(peer.Open(folder.Link(7)));
  // Red gives 255 * 77 >> 8 = 76 and blue 255 * 29 >> 8 = 28. With two files and three frames, the
  // third frame is the first file again.
  const std::vector<std::vector<std::uint8_t>> expected = {first, {76, 28}, first};
  for (const auto& pixels : expected) {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> received;
    ASSERT_TRUE(peer.ReadFrame(&width, &height, &received));
    // Checks the product only; the sides themselves are checked in the device's output lines
    // below.
    EXPECT_EQ(static_cast<std::size_t>(width) * height, pixels.size());
    EXPECT_EQ(received, pixels);
    peer.Ack(1);
  }
  ASSERT_EQ(device.Wait(kExit), 0) << device.err();
  // 17 bytes are the two size bytes and 5 * 3 pixels.
  EXPECT_NE(device.out().find("frame 1 5x3 sent 17 bytes fault none expect 1 ack 255 1 rtt "),
            std::string::npos) << device.out();
  EXPECT_NE(device.out().find("frame 2 2x1 sent 4 bytes"), std::string::npos);
  EXPECT_NE(device.out().find("summary frames 3 ack1 3 ack0 0 missing 0 malformed 0 unexpected 0"),
            std::string::npos) << device.out();
  // The turnaround from the last byte written is part of the round trip.
  double rtt = -1;
  double tail = -1;
  const std::string out = device.out();
  // Reads the first rtt in the output, that of frame 1. The result 2 means that both numbers were
  // there, not the dashes printed when no answer came.
  ASSERT_EQ(std::sscanf(out.c_str() + out.find(" rtt "), " rtt %lf ms tail %lf ms", &rtt, &tail), 2)
      << out;
  EXPECT_GE(tail, 0.0);
  EXPECT_LE(tail, rtt);
}

TEST(DeviceFrames, LargePictureIsScaledDownToFitByAveraging) {
  TempFolder folder;
  // 510 x 4, columns alternating 0 and 200: scaled to 255 x 2, every pixel 100.
  std::vector<std::uint8_t> pixels(510 * 4);
  // The width is even, so odd and even indexes fall into the same columns in every row. Each 2 x 2
  // block then averages (0 + 200 + 0 + 200) / 4 = 100.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i % 2) ? 200 : 0;
  WriteFile(folder.path() / "wide.pgm", Pgm(510, 4, pixels));
  DeviceProcess device({"--link", folder.Program(), "--com", "8", "--count", "1",
                        (folder.path() / "wide.pgm").string()});
  Peer peer;
  ASSERT_TRUE(peer.Open(folder.Link(8)));
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> received;
  ASSERT_TRUE(peer.ReadFrame(&width, &height, &received));
  // The size travels as one byte a side, so 255 is the widest a frame can be; halving the width
  // halves the height from 4 to 2 as well.
  EXPECT_EQ(width, 255);
  EXPECT_EQ(height, 2);
  EXPECT_EQ(received, std::vector<std::uint8_t>(255 * 2, 100));
  peer.Ack(1);
  EXPECT_EQ(device.Wait(kExit), 0);
}

struct ShapeCase {
  const char* shape;
  int width;
  int height;
};

// GoogleTest finds this by its name and argument type and uses it to print the parameter of a
// failed case.
void PrintTo(const ShapeCase& c, std::ostream* out) {
  *out << c.shape << ' ' << c.width << 'x' << c.height;
}

class DeviceShapes : public ::testing::TestWithParam<ShapeCase> {};

// What each built-in picture must look like, from its description: the ellipse a
// bright area of about pi x 0.42 x 0.18 of the square of the shorter side (noise of
// at most 24 on 210 inside and 35 outside), bright at its centre and dark in the
// corners; the bar columns of 230 one eighth of the width wide on 20, the same in
// every row; the noise bytes of every kind; the blank picture black.
void ExpectContentOf(const ShapeCase& c, const std::vector<std::uint8_t>& pixels) {
  const std::string shape = c.shape;
  const std::size_t count = pixels.size();
  // A picture with a side of 0 has no pixels, and the lookups below would read outside the vector.
  if (count == 0) return;
  // Rows follow each other without gaps: in a picture 17 wide, the point (3, 1) is at index 20.
  auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * c.width + x]; };
  if (shape == "ellipse") {
    const double shorter = std::min(c.width, c.height);
    // For 128 x 128 this gives about 3891 bright pixels, and the check below allows 5 percent
    // either way. At 200 x 90 the shorter side, 90, sets the size of the ellipse.
    const double area = 3.14159265 * 0.42 * 0.18 * shorter * shorter;
    std::size_t bright = 0;
    for (std::uint8_t pixel : pixels) {
      // 210 and 35, each give or take 24. The two ranges do not meet, so comparing with 127 splits
      // inside from outside without doubt.
      EXPECT_TRUE((pixel >= 186 && pixel <= 234) || (pixel >= 11 && pixel <= 59)) << int{pixel};
      bright += pixel > 127 ? 1 : 0;
    }
    EXPECT_NEAR(static_cast<double>(bright), area, area * 0.05);
    EXPECT_GT(at(c.width / 2, c.height / 2), 127);
    EXPECT_LE(at(0, 0), 127);
    EXPECT_LE(at(c.width - 1, c.height - 1), 127);
  } else if (shape == "bar") {
    // Compares each row with row 0, so that afterwards row 0 can stand for the whole picture.
    for (int y = 1; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) EXPECT_EQ(at(x, y), at(x, 0)) << x << "," << y;
    }
    std::string row;
    for (int x = 0; x < c.width; ++x) {
      ASSERT_TRUE(at(x, 0) == 230 || at(x, 0) == 20) << int{at(x, 0)};
      row += at(x, 0) == 230 ? '#' : '.';
    }
    const std::size_t first = row.find('#');
    ASSERT_NE(first, std::string::npos) << row;
    // The length of the first bright run: 17 / 8 = 2 columns, 255 / 8 = 31, and at least 1 in a
    // narrow picture. The run has to end before the right edge, as otherwise the search finds no
    // end and the check fails.
    EXPECT_EQ(row.find_first_not_of('#', first) - first,
              static_cast<std::size_t>(std::max(1, c.width / 8)))
        << row;
  } else if (shape == "noise") {
    std::set<std::uint8_t> kinds(pixels.begin(), pixels.end());
    // Among 4096 random bytes each of the 256 values is expected 16 times, so more than 250 kinds
    // are practically certain. Smaller pictures are too short for such a check.
    if (count >= 4096) {
      EXPECT_GT(kinds.size(), 250u);
    }
  } else {
    // The remaining shape is the blank one, which must be 0 throughout.
    EXPECT_EQ(pixels, std::vector<std::uint8_t>(count, 0));
  }
}

TEST_P(DeviceShapes, FrameHasTheAskedSizeAndContent) {
  const ShapeCase& c = GetParam();
  TempFolder folder;
  const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
  DeviceProcess device({"--link", folder.Program(), "--count", "1", "--shape", c.shape, "--size", size});
  Peer peer;
  // Without --com the device makes the link numbered 40.
  ASSERT_TRUE(peer.Open(folder.Link(40)));
  int width = -1;
  int height = -1;
  std::vector<std::uint8_t> pixels;
  ASSERT_TRUE(peer.ReadFrame(&width, &height, &pixels));
  EXPECT_EQ(width, c.width);
  EXPECT_EQ(height, c.height);
  // Looked for before the answer goes out, while the device should be silent, so that surplus
  // bytes cannot be taken for anything else.
  EXPECT_TRUE(peer.Read(1, milliseconds(100)).empty()) << "bytes after the frame";
  ExpectContentOf(c, pixels);
  peer.Ack(1);
  ASSERT_EQ(device.Wait(kExit), 0);
  // The two size bytes are always sent, so a frame of 0x5 is reported as 2 bytes, and it still
  // expects the answer 1.
  EXPECT_NE(device.out().find("frame 1 " + size + " sent " + std::to_string(2 + c.width * c.height) +
                              " bytes fault none expect 1 ack 255 1"),
            std::string::npos) << device.out();
}

// Besides ordinary sizes, the list has the largest side 255, a width that 8 does not divide, a
// picture wider than high, a single pixel, and sides of 0 in either place or both.
INSTANTIATE_TEST_SUITE_P(Sizes, DeviceShapes,
                         ::testing::Values(ShapeCase{"ellipse", 128, 128}, ShapeCase{"ellipse", 255, 255},
                                           ShapeCase{"bar", 17, 9}, ShapeCase{"bar", 255, 3},
                                           ShapeCase{"noise", 1, 1}, ShapeCase{"noise", 64, 64},
                                           ShapeCase{"ellipse", 200, 90},
                                           ShapeCase{"blank", 0, 5}, ShapeCase{"ellipse", 3, 0},
                                           ShapeCase{"noise", 0, 0}));

// Bright (above the middle grey) at a point of a square ellipse frame.
bool Bright(const std::vector<std::uint8_t>& pixels, int side, double dx, double dy) {
  // Offsets are fractions of the side, counted from the centre. With side 101 and dx 0.3 this is
  // 50 + 30.3, cut to column 80.
  const int x = static_cast<int>((side - 1) / 2.0 + dx * side);
  const int y = static_cast<int>((side - 1) / 2.0 + dy * side);
  return pixels[static_cast<std::size_t>(y) * side + x] > 127;
}

TEST(DeviceFrames, EllipseTurnsFromFrameToFrame) {
  TempFolder folder;
  // No --shape is given, so this also relies on the ellipse being the default picture.
  DeviceProcess device({"--link", folder.Program(), "--count", "14", "--interval", "0",
                        "--size", "101x101", "--seed", "5"});
  Peer peer;
  ASSERT_TRUE(peer.Open(folder.Link(40)));
  std::vector<std::vector<std::uint8_t>> frames;
  for (int i = 0; i < 14; ++i) {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    ASSERT_TRUE(peer.ReadFrame(&width, &height, &pixels));
    frames.push_back(pixels);
    peer.Ack(1);
  }
  // The first lies along the x axis; the 14th has turned 13 x 7 = 91 degrees.
  EXPECT_TRUE(Bright(frames[0], 101, 0.0, 0.0));
  // The ellipse reaches 0.42 of the side along its long axis and 0.18 along its short one, so a
  // point 0.3 from the centre is bright on the first and dark on the second. After 91 degrees the
  // two have changed places.
  EXPECT_TRUE(Bright(frames[0], 101, 0.3, 0.0));
  EXPECT_FALSE(Bright(frames[0], 101, 0.0, 0.3));
  EXPECT_TRUE(Bright(frames[13], 101, 0.0, 0.3));
  EXPECT_FALSE(Bright(frames[13], 101, 0.3, 0.0));
  // About 0.64 of the side from the centre, outside the ellipse at any angle.
  EXPECT_FALSE(Bright(frames[0], 101, 0.45, 0.45));
  EXPECT_EQ(device.Wait(kExit), 0);
}

TEST(DeviceFrames, RandomSizesRepeatWithTheSeed) {
  // Runs one device with the given seed and returns the sizes of its frames. On a failure the list
  // comes back short, which the check for 4 entries catches before any comparison.
  auto sizes = [](const std::string& seed) {
    TempFolder folder;
    DeviceProcess device({"--link", folder.Program(), "--count", "4", "--interval", "0",
                          "--random-sizes", "--shape", "noise", "--seed", seed});
    Peer peer;
    std::vector<std::pair<int, int>> seen;
    if (!peer.Open(folder.Link(40))) return seen;
    for (int i = 0; i < 4; ++i) {
      int width = 0;
      int height = 0;
      std::vector<std::uint8_t> pixels;
      if (!peer.ReadFrame(&width, &height, &pixels)) break;
      seen.emplace_back(width, height);
      peer.Ack(1);
    }
    device.Wait(kExit);
    return seen;
  };
  const auto first = sizes("11");
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(sizes("11"), first);
  // A different seed must give other sizes, or the repeat above could come from a fixed sequence.
  EXPECT_NE(sizes("12"), first);
}

TEST(DeviceFrames, AckLineShowsWhatCameBack) {
  TempFolder folder;
  DeviceProcess device({"--link", folder.Program(), "--count", "3", "--interval", "0",
                        "--size", "4x4", "--ack-timeout", "500"});
  Peer peer;
  ASSERT_TRUE(peer.Open(folder.Link(40)));
  // A well-formed 0, two bytes that do not start with 255, and a 255 whose second byte never
  // comes.
  const std::vector<std::vector<std::uint8_t>> answers = {{255, 0}, {7, 8}, {255}};
  for (const auto& answer : answers) {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    ASSERT_TRUE(peer.ReadFrame(&width, &height, &pixels));
    peer.Send(answer);
  }
  ASSERT_EQ(device.Wait(kExit), 0);
  const std::string& out = device.out();
  EXPECT_NE(out.find("frame 1 4x4 sent 18 bytes fault none expect 1 ack 255 0 rtt "), std::string::npos) << out;
  EXPECT_NE(out.find("frame 2 4x4 sent 18 bytes fault none expect 1 ack malformed 7 8 rtt "), std::string::npos);
  // One byte alone is known to be incomplete only when the 500 ms wait is over, so it is shown as
  // malformed and without a round trip.
  EXPECT_NE(out.find("frame 3 4x4 sent 18 bytes fault none expect 1 ack malformed 255 rtt - ms"), std::string::npos);
  // All three frames were whole and expected 1, so the 0 counts as unexpected along with the two
  // malformed answers.
  EXPECT_NE(out.find("summary frames 3 ack1 0 ack0 1 missing 0 malformed 2 unexpected 3"), std::string::npos);
}

TEST(DeviceFrames, MissingAckIsReportedAndTheRunGoesOn) {
  TempFolder folder;
  DeviceProcess device({"--link", folder.Program(), "--count", "2", "--interval", "0",
                        "--size", "3x3", "--ack-timeout", "300"});
  Peer peer;
  ASSERT_TRUE(peer.Open(folder.Link(40)));
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  ASSERT_TRUE(peer.ReadFrame(&width, &height, &pixels));  // no answer
  // Arrives although the first frame was never answered: the device gives up after 300 ms and goes
  // on.
  ASSERT_TRUE(peer.ReadFrame(&width, &height, &pixels));
  peer.Ack(1);
  ASSERT_EQ(device.Wait(kExit), 0);
  // The line break is part of the text looked for, so nothing may follow the second dash.
  EXPECT_NE(device.out().find("frame 1 3x3 sent 11 bytes fault none expect 1 ack missing rtt - ms tail - ms\n"),
            std::string::npos) << device.out();
  EXPECT_NE(device.out().find("frame 2 3x3 sent 11 bytes fault none expect 1 ack 255 1 rtt "), std::string::npos);
  EXPECT_NE(device.out().find("summary frames 2 ack1 1 ack0 0 missing 1 malformed 0 unexpected 1"),
            std::string::npos);
}

TEST(DeviceFrames, QuietWritesOnlyTheSummary) {
  TempFolder folder;
  DeviceProcess device({"--link", folder.Program(), "--count", "1", "--size", "2x2", "--quiet"});
  Peer peer;
  ASSERT_TRUE(peer.Open(folder.Link(40)));
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  ASSERT_TRUE(peer.ReadFrame(&width, &height, &pixels));
  peer.Ack(1);
  ASSERT_EQ(device.Wait(kExit), 0);
  // Searching backwards from position 0 can match only at the very start, so no frame line may
  // come before the summary.
  EXPECT_EQ(device.out().rfind("summary frames 1 ack1 1 ", 0), 0u) << device.out();
  // A single line break means that nothing else was printed after the summary either.
  EXPECT_EQ(std::count(device.out().begin(), device.out().end(), '\n'), 1);
}

TEST(DeviceFrames, PacingSpacesTheBytes) {
  TempFolder folder;
  // 402 bytes at 9600 baud (960 bytes a second) take at least 0.4 s.
  DeviceProcess device({"--link", folder.Program(), "--count", "1", "--size", "20x20", "--pace", "9600"});
  Peer peer;
  ASSERT_TRUE(peer.Open(folder.Link(40)));
  const auto header = peer.Read(2);
  ASSERT_EQ(header.size(), 2u);
  // The clock starts once the header is in, so only the 400 pixels are timed. At 960 bytes a
  // second they take about 417 ms; the bound of 380 leaves some room for bytes that came close
  // behind the header.
  const auto start = Clock::now();
  const auto pixels = peer.Read(400);
  ASSERT_EQ(pixels.size(), 400u);
  EXPECT_GE(peer.last_byte_at() - start, milliseconds(380));
  peer.Ack(1);
  EXPECT_EQ(device.Wait(kExit), 0);
}

}  // namespace
}  // namespace gris::device_test
