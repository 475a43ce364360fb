#include "picture/beam_measures.h"

#include <algorithm>
#include <cmath>

namespace gris {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kMostPasses = 25;

struct Moments {
  double s = 0, xc = 0, yc = 0, major = 0, minor = 0, phi = 0;
};

struct Weights {
  const Picture& picture;
  PictureRegion region;
  double background;
  double sx, sy;  // the length of a pixel along x and y
};

double Diameter(double variance) { return variance > 0 ? 2 * std::sqrt(2.0) * std::sqrt(variance) : 1; }

// The moments of the weight `weight(p)` over the region's pixels that `inside` keeps.
template <typename Keep, typename Weight>
bool MomentsOver(const Weights& w, Keep inside, Weight weight, Moments& m) {
  double s = 0, mx = 0, my = 0;
  const PictureRegion& r = w.region;
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x) {
      const double px = x * w.sx, py = y * w.sy;
      if (!inside(px, py)) continue;
      const double v = weight(w.picture.Pixels[y * w.picture.Width + x]);
      s += v, mx += px * v, my += py * v;
    }
  if (s <= 0) return false;
  const double xc = mx / s, yc = my / s;
  double sxx = 0, syy = 0, sxy = 0;
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x) {
      const double px = x * w.sx, py = y * w.sy;
      if (!inside(px, py)) continue;
      const double v = weight(w.picture.Pixels[y * w.picture.Width + x]);
      sxx += (px - xc) * (px - xc) * v, syy += (py - yc) * (py - yc) * v;
      sxy += (px - xc) * (py - yc) * v;
    }
  sxx /= s, syy /= s, sxy /= s;
  const double root = std::sqrt((sxx - syy) * (sxx - syy) + 4 * sxy * sxy);
  m = {s, xc, yc, Diameter(sxx + syy + root), Diameter(sxx + syy - root),
       std::atan2(2 * sxy, sxx - syy) / 2};
  return true;
}

double FoldedDegrees(double phi) {
  double degrees = -phi * 180 / kPi;
  while (degrees <= -90) degrees += 180;
  while (degrees > 90) degrees -= 180;
  return degrees + 0.0;  // no -0
}

bool Follow(const Weights& w, double floor, Moments& m, int& passes) {
  const auto q = [&](uint8_t p) { return p - w.background; };
  if (!MomentsOver(w, [](double, double) { return true; },
                   [&](uint8_t p) { return q(p) >= floor ? q(p) : 0.0; }, m))
    return false;
  for (passes = 0; passes < kMostPasses;) {
    const Moments last = m;
    const double c = std::cos(last.phi), s = std::sin(last.phi);
    const auto inside = [&](double x, double y) {
      const double u = (x - last.xc) * c + (y - last.yc) * s;
      const double v = -(x - last.xc) * s + (y - last.yc) * c;
      return std::abs(u) <= 1.5 * last.major && std::abs(v) <= 1.5 * last.minor;
    };
    ++passes;
    if (!MomentsOver(w, inside, q, m)) return false;
    if (std::abs(m.xc - last.xc) < 0.1 && std::abs(m.yc - last.yc) < 0.1 &&
        std::abs(m.major - last.major) < 0.1 && std::abs(m.minor - last.minor) < 0.1)
      break;
  }
  return true;
}

}  // namespace

std::optional<BeamMeasures> MeasureBeam(const Picture& picture, const MeasureRule& rule) {
  const PictureRegion region = MeasuredRegion(rule, picture.Width, picture.Height);
  if (region.Empty() || picture.Pixels == nullptr) return std::nullopt;
  const auto at = [&](int x, int y) { return double(picture.Pixels[y * picture.Width + x]); };
  const int cw = std::max(1, int(std::floor(0.035 * region.width)));
  const int ch = std::max(1, int(std::floor(0.035 * region.height)));
  double n = 0, sum = 0, sum2 = 0;
  for (int corner = 0; corner < 4; ++corner) {
    const int x0 = corner % 2 ? region.x + region.width - cw : region.x;
    const int y0 = corner / 2 ? region.y + region.height - ch : region.y;
    for (int y = y0; y < y0 + ch; ++y)
      for (int x = x0; x < x0 + cw; ++x) n += 1, sum += at(x, y), sum2 += at(x, y) * at(x, y);
  }
  const double c = sum / n, t = std::sqrt(std::max(0.0, sum2 / n - c * c));
  n = sum = sum2 = 0;
  for (int y = region.y; y < region.y + region.height; ++y)
    for (int x = region.x; x < region.x + region.width; ++x)
      if (at(x, y) <= c + 3 * t) n += 1, sum += at(x, y), sum2 += at(x, y) * at(x, y);
  const double b = n > 0 ? sum / n : 0;
  const double s = n > 0 ? std::sqrt(std::max(0.0, sum2 / n - b * b)) : 0;

  BeamMeasures beam;
  beam.background = b;
  Moments m;
  if (!Follow({picture, region, b, 1, 1}, 3 * s, m, beam.iterations)) return std::nullopt;
  beam.pixels = {m.xc, m.yc, m.major, m.minor, FoldedDegrees(m.phi)};
  if (rule.pixel_size) {
    int passes = 0;
    Moments um;
    if (!Follow({picture, region, b, rule.pixel_size->x_um, rule.pixel_size->y_um}, 3 * s, um,
                passes))
      return std::nullopt;
    beam.micrometres = BeamFigures{um.xc, um.yc, um.major, um.minor, FoldedDegrees(um.phi)};
  }
  return beam;
}

}  // namespace gris
