/*
 * Checks MeasureShape and ShapeMeasure against a slow model that works pixel by pixel. MakePicture
 * draws a repeatable picture, Model picks the level and lists the pixels of the region above it,
 * and MeasureShape must agree within a small tolerance. The same pixels are then fed to
 * ShapeMeasure in several chunkings, where AddRows gathers the rows and Finish must return the
 * same level and leave the very same bits in the picture. A second test compares MeasureShape with
 * ComputeMoments at the level that was used.
 */
#include "picture/shape_measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

#include "picture/moments.h"

namespace gris {
namespace {

enum class Look { kEllipse, kNoise, kFlat };

// A picture of `width` x `height`: dark noise (0 to 99) with a bright ellipse (150 to
// 229) turned by `angle`; noise over every level; or every pixel at 250 but the
// first at 0, the largest sums one level can have.
void MakePicture(Picture& picture, int width, int height, unsigned seed, double angle,
                 Look look = Look::kEllipse) {
  const bool uniform = look == Look::kNoise;
  picture.Resize(static_cast<uint8_t>(width), static_cast<uint8_t>(height));
  // The same arguments give the same pixels within one build, and the tests rely on this to make
  // equal copies. Distributions may yield other values in another standard library, which does no
  // harm since the expected figures are computed from the picture itself.
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> noise(0, uniform ? 255 : 99);
  std::uniform_int_distribution<int> lit(150, 229);
  const double c = std::cos(angle), s = std::sin(angle);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The ellipse lies off the middle, with semi-axes of 0.35 of the width and 0.15 of the
      // height. For 100 x 80 that is a centre at (45, 44) and semi-axes 35 and 12.
      const double dx = x - width * 0.45, dy = y - height * 0.55;
      const double u = (dx * c + dy * s) / (width * 0.35), v = (-dx * s + dy * c) / (height * 0.15);
      const bool inside = !uniform && u * u + v * v < 1;
      picture.Pixels[y * width + x] = static_cast<uint8_t>(inside ? lit(generator) : noise(generator));
    }
  }
  // The pixels drawn above are overwritten here.
  if (look == Look::kFlat) {
    picture.Fill(250);
    picture.Pixels[0] = 0;
  }
}

// The model: the pixels of the ROI above the level, pixel by pixel in long double.
struct Expected {
  // The level actually applied: the rule's own threshold, or the one Otsu's method chose.
  int level = 0;
  int64_t surf = 0;
  long double gx = 0, gy = 0, i1 = 0, i2 = 0;
  std::vector<std::pair<int, int>> shape;  // x, y of each pixel that counts
};

// The far edges are exclusive, and without a region everything is inside. Only coordinates within
// the picture are asked about, which clips a region that sticks out: {-10, -5, 60, 50} takes x
// from 0 to 49 and y from 0 to 44.
bool Inside(const std::optional<PictureRegion>& roi, int x, int y) {
  return !roi || (x >= roi->x && x < roi->x + roi->width && y >= roi->y && y < roi->y + roi->height);
}

// Otsu's level by brute force: every split of the region's pixels into those at or
// below t and those above, the largest w1 w2 (m1 - m2)^2, the first on a tie.
int ModelOtsu(const std::vector<int>& levels) {
  if (levels.empty()) return 0;
  // With a single level every split has an empty side and the search below would leave 0, so that
  // level is returned here.
  if (std::all_of(levels.begin(), levels.end(), [&](int v) { return v == levels[0]; })) {
    return levels[0];
  }
  int best = 0;
  long double best_variance = -1;
  // At t = 255 nothing could lie above, so 254 is the last split tried.
  for (int t = 0; t < 255; ++t) {
    long double n1 = 0, n2 = 0, s1 = 0, s2 = 0;
    for (int v : levels) (v <= t ? n1 : n2) += 1, (v <= t ? s1 : s2) += v;
    // An empty side has no mean; skipping it also avoids dividing by zero.
    if (n1 == 0 || n2 == 0) continue;
    const long double d = s1 / n1 - s2 / n2;
    const long double variance = n1 * n2 * d * d;
    // The strict comparison keeps the lowest t among equal splits, such as t = 10 to 199 when only
    // the levels 10 and 200 occur.
    if (variance > best_variance) best_variance = variance, best = t;
  }
  return best;
}

Expected Model(const Picture& picture, const MeasureRule& rule) {
  Expected e;
  std::vector<int> levels;
  for (int y = 0; y < picture.Height; ++y)
    for (int x = 0; x < picture.Width; ++x)
      if (Inside(rule.roi, x, y)) levels.push_back(picture.Pixels[y * picture.Width + x]);
  // Otsu's level comes from the region's pixels alone, and the rule's threshold then plays no
  // part.
  e.level = rule.otsu ? ModelOtsu(levels) : rule.threshold;
  for (int y = 0; y < picture.Height; ++y)
    for (int x = 0; x < picture.Width; ++x)
      if (Inside(rule.roi, x, y) && picture.Pixels[y * picture.Width + x] > e.level)
        e.shape.emplace_back(x, y);
  e.surf = static_cast<int64_t>(e.shape.size());
  // Leaves the centroid and moments at zero instead of dividing by an empty count.
  if (e.surf == 0) return e;
  for (auto [x, y] : e.shape) e.gx += x, e.gy += y;
  e.gx /= e.surf;
  e.gy /= e.surf;
  long double xx = 0, yy = 0, xy = 0;
  // A second pass sums the squares about the finished centroid, which avoids subtracting two
  // large, nearly equal sums as the formula from raw sums does.
  for (auto [x, y] : e.shape) {
    xx += (x - e.gx) * (x - e.gx);
    yy += (y - e.gy) * (y - e.gy);
    xy += (x - e.gx) * (y - e.gy);
  }
  const long double root = std::sqrt((xx - yy) * (xx - yy) / 4 + xy * xy);
  e.i1 = (xx + yy) / 2 + root;
  e.i2 = (xx + yy) / 2 - root;
  return e;
}

// The second moment of the shape about the line through (gx, gy) at `angle`.
long double MomentAbout(const Expected& e, double angle) {
  long double sum = 0;
  for (auto [x, y] : e.shape) {
    // The distance of the pixel from a line with direction (cos, sin). For a horizontal bar of
    // four pixels and an angle of -pi/2 it is the x offset up to sign, and the squares add up to
    // 5, the larger principal moment.
    const long double distance = (x - e.gx) * std::sin(angle) - (y - e.gy) * std::cos(angle);
    sum += distance * distance;
  }
  return sum;
}

void ExpectNear(double value, long double expected) {
  // The tolerance is relative for large values and never below 1e-9: a moment of 20 000 000 may be
  // off by 0.02, a value near zero by 1e-9.
  EXPECT_NEAR(value, static_cast<double>(expected), 1e-9 * std::max(1.0L, std::fabs(expected)));
}

void ExpectSameResults(const Picture& a, const Picture& b) {
  EXPECT_EQ(a.Surf, b.Surf);
  for (auto field : {&Picture::Gx, &Picture::Gy, &Picture::I1, &Picture::I2, &Picture::Angle}) {
    // Comparing the bytes tells -0 from +0, which EXPECT_EQ on doubles would let pass.
    EXPECT_EQ(std::memcmp(&(a.*field), &(b.*field), sizeof(double)), 0)
        << a.*field << " against " << b.*field;
  }
}

MeasureRule Rule(bool otsu, uint8_t threshold, std::optional<PictureRegion> roi = std::nullopt) {
  MeasureRule rule;
  rule.otsu = otsu;
  rule.threshold = threshold;
  rule.roi = roi;
  return rule;
}

struct ShapeCase {
  const char* name;
  int width, height;
  Look look;
  MeasureRule rule;
};

TEST(ShapeMeasure, AgreesWithAPixelByPixelModelHoweverTheRowsCome) {
  const std::vector<ShapeCase> cases = {
      {"default rule", 255, 255, Look::kEllipse, MeasureRule{}},
      {"fixed 60", 255, 255, Look::kEllipse, Rule(false, 60)},
      {"fixed 0, every lit pixel", 40, 30, Look::kNoise, Rule(false, 0)},
      {"fixed 254", 40, 30, Look::kNoise, Rule(false, 254)},
      {"fixed, ROI inside", 255, 255, Look::kEllipse, Rule(false, 200, PictureRegion{30, 40, 100, 90})},
      {"fixed, ROI off chunk bounds", 37, 23, Look::kNoise, Rule(false, 127, PictureRegion{5, 3, 19, 11})},
      {"fixed, ROI clipped top left", 100, 80, Look::kEllipse, Rule(false, 127, PictureRegion{-10, -5, 60, 50})},
      {"fixed, ROI clipped bottom right", 100, 80, Look::kEllipse, Rule(false, 127, PictureRegion{70, 50, 100, 100})},
      {"fixed, ROI one column", 100, 80, Look::kEllipse, Rule(false, 127, PictureRegion{45, 0, 1, 80})},
      {"fixed, ROI missing the picture", 100, 80, Look::kEllipse, Rule(false, 127, PictureRegion{100, 0, 20, 20})},
      {"Otsu, whole picture", 255, 255, Look::kEllipse, Rule(true, 127)},
      {"Otsu, uniform noise", 37, 23, Look::kNoise, Rule(true, 127)},
      {"Otsu, ROI inside", 255, 255, Look::kEllipse, Rule(true, 127, PictureRegion{30, 40, 150, 120})},
      {"Otsu, ROI on the background only", 255, 255, Look::kEllipse, Rule(true, 127, PictureRegion{0, 0, 40, 40})},
      {"Otsu, ROI clipped", 100, 80, Look::kEllipse, Rule(true, 127, PictureRegion{50, -20, 200, 70})},
      {"Otsu, ROI missing the picture", 100, 80, Look::kEllipse, Rule(true, 127, PictureRegion{0, 80, 10, 10})},
      {"Otsu, one pixel", 1, 1, Look::kNoise, Rule(true, 127)},
      {"Otsu, all but one pixel at one level", 255, 255, Look::kFlat, Rule(true, 127)},
  };
  unsigned seed = 1;
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Picture picture;
    MakePicture(picture, c.width, c.height, seed++, 0.4, c.look);
    const Expected expected = Model(picture, c.rule);

    Picture whole;
    // seed was advanced when the first picture was made, so seed - 1 repeats it. The copy keeps
    // the results of the whole measurement while the first picture takes those of each chunking.
    MakePicture(whole, c.width, c.height, seed - 1, 0.4, c.look);
    EXPECT_EQ(MeasureShape(whole, c.rule), expected.level);
    EXPECT_EQ(whole.Surf, expected.surf);
    if (expected.surf > 0) {
      ExpectNear(whole.Gx, expected.gx);
      ExpectNear(whole.Gy, expected.gy);
      ExpectNear(whole.I1, expected.i1);
      ExpectNear(whole.I2, expected.i2);
      EXPECT_GT(whole.Angle, -std::numbers::pi / 2);
      EXPECT_LE(whole.Angle, std::numbers::pi / 2);
      // The angle is checked by its effect: the moment about that line must be the larger one. For
      // a nearly round shape the angle itself is poorly determined, while this moment still has to
      // match.
      ExpectNear(static_cast<double>(MomentAbout(expected, whole.Angle)), expected.i1);
    } else {
      EXPECT_EQ(whole.Gx, 0);
      EXPECT_EQ(whole.I1, 0);
    }

    // Row by row, and in uneven chunks (none, some again, past the end): the same bits.
    const std::vector<std::vector<int>> chunkings = {
        [&] { std::vector<int> ends; for (int y = 1; y <= c.height; ++y) ends.push_back(y); return ends; }(),
        {0, 2, 2, 7, 1, c.height / 2, c.height + 5}};
    // The numbers are row ends counted from the top, not chunk sizes. Both lists reach the height,
    // so every row has been added before Finish.
    for (const std::vector<int>& ends : chunkings) {
      // A measure carries what it has gathered so far, so each chunking starts with a new one.
      ShapeMeasure measure(c.rule);
      for (int end : ends) {
        measure.AddRows(picture, end);
        // The count must have reached `end` without passing the height: with 23 rows, an end of 7
        // needs at least 7 and an end of 28 exactly 23.
        EXPECT_EQ(measure.RowsAdded(), std::min(std::max(end, measure.RowsAdded()), c.height));
      }
      EXPECT_EQ(measure.Finish(picture), expected.level);
      ExpectSameResults(picture, whole);
    }
  }
}

// The default rule, and any rule at the level it used over the whole picture, gives
// MomentSums' own bits: the sums are the same integers and are finished alike.
TEST(ShapeMeasure, GivesMomentSumsBitsAtTheLevelUsed) {
  // ComputeMoments knows no region, so the one used here has to cover the whole picture: from -1
  // and 300 wide and high, it spans all 201 x 173 pixels.
  const std::vector<MeasureRule> rules = {
      MeasureRule{}, Rule(true, 127), Rule(false, 90, PictureRegion{-1, -1, 300, 300})};
  for (unsigned seed = 1; seed <= 4; ++seed) {
    for (const MeasureRule& rule : rules) {
      Picture ours, theirs;
      MakePicture(ours, 201, 173, seed, seed * 0.7);
      MakePicture(theirs, 201, 173, seed, seed * 0.7);
      // The level MeasureShape returns is handed to ComputeMoments, so both count the same pixels
      // even where Otsu's method chose it. Each call stores its results in its own picture, hence
      // the two equal copies.
      const uint8_t level = MeasureShape(ours, rule);
      ComputeMoments(theirs, level);
      ExpectSameResults(ours, theirs);
    }
  }
}

}  // namespace
}  // namespace gris
