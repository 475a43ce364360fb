/*
 * Turns KEY=VALUE settings into a Gaussian beam spot and draws that spot into a grey frame. Each
 * item is split, looked up in one table of keys and ranges, converted and stored in a working
 * copy, which replaces the caller's spot only when every item and the final check on the two
 * diameters pass. Drawing does not repeat those checks: it divides by both radii, so it relies on
 * diameters above 0.
 */
#include "spot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string_view>

namespace gris::device {
namespace {

// A key of --spot and the values it takes: from low (or above it) to high.
struct SpotKey {
  std::string_view name;
  double low;
  double high;
  // True when low itself is refused; for the diameters this keeps 0 out of DrawSpot's divisions.
  bool above_low;
  const char* range;  // the range as the message says it
};

constexpr SpotKey kKeys[] = {
    {"major", 0, 1000, true, "above 0 and at most 1000"},
    {"minor", 0, 1000, true, "above 0 and at most 1000"},
    {"angle", -360, 360, false, "from -360 to 360"},
    {"x", -1000, 1000, false, "from -1000 to 1000"},
    {"y", -1000, 1000, false, "from -1000 to 1000"},
    {"peak", 0, 255, false, "from 0 to 255"},
    {"background", 0, 255, false, "from 0 to 255"},
    {"noise", 0, 255, false, "from 0 to 255"},
};

// A decimal number written as in C ("12", "-0.5", "1e2"), finite; nothing else.
std::optional<double> ParseNumber(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character it cannot use, so "12px" is caught by stop != end; it
  // also reads "inf" and "nan", which isfinite turns away.
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// The shortest text that reads back as value, with '.' whatever the locale.
std::string NumberText(double value) {
  // The shortest form of any double fits in 32 characters; to_chars writes no terminating zero,
  // hence the string built from its end pointer.
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// A key added to kKeys needs a branch here too: an unmatched one would be accepted and silently
// dropped.
void Store(Spot& spot, std::string_view key, double value) {
  if (key == "major") spot.major = value;
  else if (key == "minor") spot.minor = value;
  else if (key == "angle") spot.angle_deg = value;
  else if (key == "x") spot.x = value;
  else if (key == "y") spot.y = value;
  else if (key == "peak") spot.peak = value;
  else if (key == "background") spot.background = value;
  else if (key == "noise") spot.noise = value;
}

// Reads one KEY=VALUE item into spot; false with *error otherwise.
bool ParseItem(std::string_view item, std::vector<std::string_view>& seen, Spot& spot,
               std::string* error) {
  const auto equals = item.find('=');
  if (equals == std::string_view::npos) {
    *error = "expected KEY=VALUE, got '" + std::string(item) + "'";
    return false;
  }
  const std::string_view name = item.substr(0, equals);
  const std::string_view text = item.substr(equals + 1);
  const auto key = std::find_if(std::begin(kKeys), std::end(kKeys),
                                [&](const SpotKey& k) { return k.name == name; });
  if (key == std::end(kKeys)) {
    *error = "unknown key '" + std::string(name) + "' (keys: " + kSpotKeys + ")";
    return false;
  }
  if (std::find(seen.begin(), seen.end(), key->name) != seen.end()) {
    *error = std::string(name) + " given twice";
    return false;
  }
  // The table's own name is kept, so the view does not depend on the item's text.
  seen.push_back(key->name);
  const std::optional<double> value = ParseNumber(text);
  if (!value || *value > key->high || *value < key->low || (key->above_low && *value == key->low)) {
    *error = std::string(name) + ": expected a number " + key->range + ", got '" +
             std::string(text) + "'";
    return false;
  }
  Store(spot, name, *value);
  return true;
}

}  // namespace

bool ParseSpot(const std::vector<std::string>& items, Spot* spot, std::string* error) {
  std::vector<std::string_view> seen;
  // Keys not given keep the caller's values, and a failure leaves *spot untouched.
  Spot parsed = *spot;
  for (const auto& item : items) {
    if (!ParseItem(item, seen, parsed, error)) return false;
  }
  // Checked after all items, so their order does not matter: over the defaults, minor=50 alone
  // fails against major 40, but minor=50 followed by major=60 passes.
  if (parsed.minor > parsed.major) {
    *error = "minor " + NumberText(parsed.minor) + " is above major " + NumberText(parsed.major) +
             " (the major axis's direction is angle)";
    return false;
  }
  *spot = parsed;
  return true;
}

void DrawSpot(const Spot& spot, Frame& frame, std::mt19937_64& random) {
  // Pixel centres lie on whole numbers, so a width of 4 has its centre at 1.5, between pixels 1
  // and 2.
  const double cx = spot.x.value_or((frame.width - 1) / 2.0);
  const double cy = spot.y.value_or((frame.height - 1) / 2.0);
  // The major axis points along (cos a, -sin a) in picture coordinates, y down;
  // the minor one along (sin a, cos a).
  const double angle = spot.angle_deg * std::numbers::pi / 180.0;
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double r1 = spot.major / 2.0;
  const double r2 = spot.minor / 2.0;
  std::normal_distribution<double> unit_noise(0.0, 1.0);
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const double dx = x - cx;
      const double dy = y - cy;
      const double u = dx * c - dy * s;
      const double v = dx * s + dy * c;
      // At u = R1, v = 0 the exponent is -2: with peak 200 and background 10 the level is 10 + 200
      // * 0.135, stored as 37.
      const double exponent = -2.0 * (u * u / (r1 * r1) + v * v / (r2 * r2));
      double level = spot.background + spot.peak * std::exp(exponent);
      // Without noise nothing is drawn from random, so its state stays as it was.
      if (spot.noise > 0) level += spot.noise * unit_noise(random);
      // Clamping comes before the narrowing cast, as background plus peak can reach 510 and noise
      // can go below 0.
      frame.pixels[static_cast<std::size_t>(y) * frame.width + x] =
          static_cast<std::uint8_t>(std::lround(std::clamp(level, 0.0, 255.0)));
    }
  }
}

}  // namespace gris::device
