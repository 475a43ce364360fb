/*
 * Parses the texts of the measuring options into a MeasureRule. Each parser checks its whole text
 * before it writes to the rule, so a refused option leaves the rule as it was, with the reason in
 * *error. The helpers split the text and read its numbers, and Refuse words the message.
 */
#include "app/measure_options.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "core/decimal_number.h"

namespace gris {
namespace {

// Gives false so that a parser can refuse and return in one statement. "300" as a threshold gives
// "--threshold: expected a level from 0 to 254 or 'otsu', got '300'".
bool Refuse(std::string_view option, std::string_view expected, std::string_view text,
            std::string* error) {
  *error = std::string(option) + ": expected " + std::string(expected) + ", got '" +
           std::string(text) + "'";
  return false;
}

// Keeps empty parts: "1,,3" gives three, and an empty text gives one, so parts[0] exists in every
// case. The parts are views into `text` and must not outlive it.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t end; (end = text.find(separator, start)) != std::string_view::npos; start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// A positive, finite decimal number written plainly ("5.5", "0.25", "12").
std::optional<double> PositiveDecimal(std::string_view text) {
  // from_chars would also take "-5", "inf" or "nan"; the first character rules them out, while
  // ".5" passes.
  if (text.empty() || !(IsDigit(text.front()) || text.front() == '.')) return std::nullopt;
  double value = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value,
                                             std::chars_format::fixed);
  // The whole text must be the number: in "1e3" the fixed format stops at the 'e', and in "5.5um"
  // at the 'u', so both are refused.
  if (status != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

}  // namespace

bool ParseThresholdOption(std::string_view text, MeasureRule* rule, std::string* error) {
  if (text == "otsu") {
    // The level in rule->threshold is left alone; `otsu` tells which one applies.
    rule->otsu = true;
    return true;
  }
  const std::optional<uint64_t> level = ParseCanonicalDecimal(text);
  if (!level || *level > 254) {
    return Refuse("--threshold", "a level from 0 to 254 or 'otsu'", text, error);
  }
  rule->otsu = false;
  // The cast loses nothing, as the level is at most 254 here.
  rule->threshold = static_cast<uint8_t>(*level);
  return true;
}

bool ParseRoiOption(std::string_view text, MeasureRule* rule, std::string* error) {
  constexpr const char* kExpected =
      "X,Y,W,H in picture pixels (X and Y 0 to 254, W and H 1 to 255)";
  const std::vector<std::string_view> parts = Split(text, ',');
  if (parts.size() != 4) return Refuse("--roi", kExpected, text, error);
  int values[4];
  for (size_t i = 0; i < 4; ++i) {
    const std::optional<uint64_t> value = ParseDigits(parts[i]);
    // X and Y may be 0, but W and H start at 1, so "10,20,0,5" is refused and a region is never
    // empty.
    const uint64_t low = i < 2 ? 0 : 1, high = i < 2 ? 254 : 255;
    if (!value || *value < low || *value > high) return Refuse("--roi", kExpected, text, error);
    values[i] = static_cast<int>(*value);
  }
  rule->roi = PictureRegion{values[0], values[1], values[2], values[3]};
  return true;
}

bool ParsePixelSizeOption(std::string_view text, MeasureRule* rule, std::string* error) {
  constexpr const char* kExpected =
      "micrometres a pixel, UM or UMxUM (x then y), positive numbers such as 5.5 or 4.65x4.8";
  const std::vector<std::string_view> parts = Split(text, 'x');
  if (parts.size() > 2) return Refuse("--pixel-size", kExpected, text, error);
  const std::optional<double> x = PositiveDecimal(parts[0]);
  // A single number serves both axes: "5.5" gives 5.5 by 5.5. "5.5x" has an empty second part,
  // which PositiveDecimal refuses.
  const std::optional<double> y = parts.size() == 2 ? PositiveDecimal(parts[1]) : x;
  if (!x || !y) return Refuse("--pixel-size", kExpected, text, error);
  rule->pixel_size = PixelSize{*x, *y};
  return true;
}

}  // namespace gris
