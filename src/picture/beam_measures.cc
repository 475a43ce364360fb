#include "picture/beam_measures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

#include "picture/beam_area.h"
#include "picture/beam_sums.h"

namespace gris {
namespace {

constexpr int kLevelCount = 256;
// Each corner of the region is this share of its width and of its height.
constexpr double kCornerShare = 0.035;
// The integration area is this many diameters long and wide.
constexpr double kAreaDiameters = 3;
// The passes end when the centre and both diameters move less than this many
// pixels, or after this many passes.
constexpr double kSettledPixels = 0.1;
constexpr int kMaxPasses = 25;

// The level taken away from every pixel, and the spread of the unlit pixels.
struct Background {
  double level = 0;
  double deviation = 0;
};

// The mean and the population standard deviation of n values from their exact
// integer sums.
Background MeanAndDeviation(int64_t n, int64_t sum, int64_t sum_of_squares) {
  const double count = static_cast<double>(n);
  const double spread = static_cast<double>(n * sum_of_squares - sum * sum);
  return {static_cast<double>(sum) / count, std::sqrt(std::max(spread, 0.0)) / count};
}

// The level and the deviation of the corners' pixels, then the same of the region's
// pixels not above the corners' level plus three deviations (the unlit ones), these
// taken from the region's histogram. The corners' darkest pixel is always among the
// unlit ones, so that set is never empty.
Background BackgroundOf(const Picture& picture, const PictureRegion& region) {
  const int corner_width = std::max(1, static_cast<int>(std::floor(kCornerShare * region.width)));
  const int corner_height = std::max(1, static_cast<int>(std::floor(kCornerShare * region.height)));
  int64_t n = 0, sum = 0, sum_of_squares = 0;
  for (const int left : {region.x, region.x + region.width - corner_width}) {
    for (const int top : {region.y, region.y + region.height - corner_height}) {
      for (int y = top; y < top + corner_height; ++y) {
        const uint8_t* row = picture.Pixels.get() + static_cast<ptrdiff_t>(y) * picture.Width;
        for (int x = left; x < left + corner_width; ++x) {
          n += 1;
          sum += row[x];
          sum_of_squares += row[x] * row[x];
        }
      }
    }
  }
  const Background corners = MeanAndDeviation(n, sum, sum_of_squares);
  const double unlit_limit = corners.level + 3 * corners.deviation;

  // Four histograms taken in turn, so that a run of equal pixels does not wait on
  // its own previous count; added together after.
  std::array<std::array<uint32_t, kLevelCount>, 4> counts = {};
  for (int y = region.y; y < region.y + region.height; ++y) {
    const uint8_t* row = picture.Pixels.get() + static_cast<ptrdiff_t>(y) * picture.Width;
    int x = region.x;
    for (; x + 4 <= region.x + region.width; x += 4) {
      ++counts[0][row[x]];
      ++counts[1][row[x + 1]];
      ++counts[2][row[x + 2]];
      ++counts[3][row[x + 3]];
    }
    for (; x < region.x + region.width; ++x) ++counts[0][row[x]];
  }
  n = sum = sum_of_squares = 0;
  for (int level = 0; level < kLevelCount && level <= unlit_limit; ++level) {
    const int64_t count = int64_t{counts[0][level]} + counts[1][level] + counts[2][level] +
                          counts[3][level];
    n += count;
    sum += count * level;
    sum_of_squares += count * level * level;
  }
  return MeanAndDeviation(n, sum, sum_of_squares);
}

// The lowest level whose weight p - b is at least three deviations of the
// background: the pixels of the first estimate. 256 when none is.
int LitLevel(const Background& background) {
  int level = 0;
  while (level < kLevelCount && level - background.level < 3 * background.deviation) ++level;
  return level;
}

// How x and y are scaled (1 for pixels, the pixel size for micrometres), and what
// one pixel is in those units for the diameters the noise makes vanish (so that the
// area still covers a pixel along both axes) and for settling (less than a tenth of
// a pixel along both axes).
struct Units {
  double x = 1;
  double y = 1;
  double pixel = 1;
  double settled = kSettledPixels;
};

// The figures of one pass and the major axis's direction in picture coordinates
// (y down), which the next pass's area follows.
struct Pass {
  BeamFigures figures;
  double direction = 0;
};

double Diameter(double variance, double one_pixel) {
  return variance > 0 ? 2 * std::numbers::sqrt2 * std::sqrt(variance) : one_pixel;
}

// The moments of p - b over the pixels summed, in `units`. None when the weights
// sum to zero or less.
std::optional<Pass> PassOf(const PixelSums& sums, double b, const Units& units) {
  const double weight = static_cast<double>(sums.sum_p) - b * static_cast<double>(sums.count);
  if (!(weight > 0)) return std::nullopt;
  auto weighted = [&](int64_t with_p, int64_t plain) {
    return (static_cast<double>(with_p) - b * static_cast<double>(plain)) / weight;
  };
  const double mean_x = weighted(sums.sum_xp, sums.sum_x);
  const double mean_y = weighted(sums.sum_yp, sums.sum_y);
  const double sxx = units.x * units.x * (weighted(sums.sum_xxp, sums.sum_xx) - mean_x * mean_x);
  const double syy = units.y * units.y * (weighted(sums.sum_yyp, sums.sum_yy) - mean_y * mean_y);
  const double sxy = units.x * units.y * (weighted(sums.sum_xyp, sums.sum_xy) - mean_x * mean_y);
  const double root = std::sqrt((sxx - syy) * (sxx - syy) + 4 * sxy * sxy);

  Pass pass;
  pass.figures.x = units.x * mean_x;
  pass.figures.y = units.y * mean_y;
  pass.figures.major = Diameter(sxx + syy + root, units.pixel);
  pass.figures.minor = Diameter(sxx + syy - root, units.pixel);
  pass.direction = std::atan2(2 * sxy, sxx - syy) / 2;
  // Counter-clockwise with y up is the other way round; -90 is the same axis as 90,
  // and +0.0 turns a negative zero into zero.
  double degrees = -pass.direction * 180 / std::numbers::pi;
  if (degrees <= -90) degrees += 180;
  pass.figures.angle_deg = degrees + 0.0;
  return pass;
}

// The sums of the pixels of `region` whose centres lie in the area of `last`.
PixelSums SumsOverArea(const Picture& picture, const PictureRegion& region, const Pass& last,
                       const Units& units) {
  BeamArea area;
  area.x = last.figures.x;
  area.y = last.figures.y;
  area.cos_angle = std::cos(last.direction);
  area.sin_angle = std::sin(last.direction);
  area.half_length = kAreaDiameters * last.figures.major / 2;
  area.half_width = kAreaDiameters * last.figures.minor / 2;
  area.scale_x = units.x;
  area.scale_y = units.y;
  // The rows the rectangle spans, a row more each way; AreaRunOfRow decides.
  const double reach = std::abs(area.sin_angle) * area.half_length +
                       std::abs(area.cos_angle) * area.half_width;
  const double first_row = region.y;
  const double last_row = region.y + region.height - 1;
  const int top = static_cast<int>(
      std::clamp(std::floor((area.y - reach) / units.y) - 1, first_row, last_row));
  const int bottom = static_cast<int>(
      std::clamp(std::ceil((area.y + reach) / units.y) + 1, first_row, last_row));
  PixelSums sums;
  for (int y = top; y <= bottom; ++y) {
    const ColumnRun run = AreaRunOfRow(area, y, region);
    sums.AddRun(picture.Pixels.get() + static_cast<ptrdiff_t>(y) * picture.Width, y, run.first,
                run.end, 0);
  }
  return sums;
}

bool Settled(const BeamFigures& before, const BeamFigures& after, double limit) {
  return std::abs(after.x - before.x) < limit && std::abs(after.y - before.y) < limit &&
         std::abs(after.major - before.major) < limit &&
         std::abs(after.minor - before.minor) < limit;
}

// The first estimate from the lit pixels' sums, then the passes of the area that
// follows the beam. None when the weights sum to zero or less at any step.
std::optional<Pass> FollowBeam(const Picture& picture, const PictureRegion& region,
                               const PixelSums& lit, double b, const Units& units,
                               int& passes) {
  std::optional<Pass> last = PassOf(lit, b, units);
  if (!last) return std::nullopt;
  for (passes = 1; passes <= kMaxPasses; ++passes) {
    const std::optional<Pass> next = PassOf(SumsOverArea(picture, region, *last, units), b, units);
    if (!next) return std::nullopt;
    const bool settled = Settled(last->figures, next->figures, units.settled);
    last = next;
    if (settled) break;
  }
  passes = std::min(passes, kMaxPasses);
  return last;
}

BeamFigures Scaled(const BeamFigures& pixels, double scale) {
  return {pixels.x * scale, pixels.y * scale, pixels.major * scale, pixels.minor * scale,
          pixels.angle_deg};
}

}  // namespace

std::optional<BeamMeasures> MeasureBeam(const Picture& picture, const MeasureRule& rule) {
  const PictureRegion region = MeasuredRegion(rule, picture.Width, picture.Height);
  if (region.Empty() || picture.Pixels == nullptr) return std::nullopt;
  const Background background = BackgroundOf(picture, region);
  const int lit_level = LitLevel(background);
  PixelSums lit;
  for (int y = region.y; y < region.y + region.height; ++y) {
    lit.AddRun(picture.Pixels.get() + static_cast<ptrdiff_t>(y) * picture.Width, y, region.x,
               region.x + region.width, lit_level);
  }

  BeamMeasures measures;
  measures.background = background.level;
  const std::optional<Pass> pixels =
      FollowBeam(picture, region, lit, background.level, Units{}, measures.iterations);
  if (!pixels) return std::nullopt;
  measures.pixels = pixels->figures;
  if (!rule.pixel_size) return measures;

  // Square pixels keep the same areas, so the figures are the pixel ones scaled;
  // other pixels turn the principal axes, and the passes are run again in
  // micrometres.
  const PixelSize& size = *rule.pixel_size;
  if (size.x_um == size.y_um) {
    measures.micrometres = Scaled(measures.pixels, size.x_um);
    return measures;
  }
  const Units micrometres{size.x_um, size.y_um, std::max(size.x_um, size.y_um),
                          kSettledPixels * std::min(size.x_um, size.y_um)};
  int micrometre_passes = 0;
  const std::optional<Pass> in_micrometres =
      FollowBeam(picture, region, lit, background.level, micrometres, micrometre_passes);
  if (!in_micrometres) return std::nullopt;
  measures.micrometres = in_micrometres->figures;
  return measures;
}

}  // namespace gris
