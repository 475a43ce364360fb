#include "app/live_texts.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace gris {
namespace {

// The results line's figures: the text before each, under the name of its column.
struct ResultsFigure {
  std::string_view label;
  const char* name;
};
constexpr std::array<ResultsFigure, 6> kResultsFigures{{{"Gx :", "gx"},
                                                        {"; Gy :", "gy"},
                                                        {"; Surf :", "surf"},
                                                        {"; I1 :", "i1"},
                                                        {"; I2 :", "i2"},
                                                        {"; angle : ", "angle_deg"}}};
constexpr std::string_view kAngleUnit = " degre";

// The long-axis columns and the decimals the page shows them with: as many as a
// reader across the room takes in.
struct AxisFigure {
  const char* name;
  int decimals;
};
constexpr std::array<AxisFigure, 4> kAxisFigures{
    {{"long_axis_deg", 2}, {"major", 2}, {"minor", 2}, {"eccentricity", 3}}};

// The row's CSV number `field` with `decimals` decimals and the user's separator;
// "" for an empty field or one that is no number.
std::string FixedText(const std::string& field, int decimals, char decimal_separator) {
  double value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (field.empty() || error != std::errc() || end != field.data() + field.size()) return "";
  char text[64];
  const auto written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  std::string result(text, written.ptr);
  std::replace(result.begin(), result.end(), '.', decimal_separator);
  return result;
}

const std::string& FieldOf(const std::vector<std::string>& columns,
                           const std::vector<std::string>& fields, std::string_view name) {
  static const std::string kNone;
  const auto column = std::find(columns.begin(), columns.end(), name);
  const size_t at = static_cast<size_t>(column - columns.begin());
  return at < fields.size() ? fields[at] : kNone;
}

}  // namespace

std::vector<std::string> ResultsFigures(std::string_view line) {
  std::vector<std::string> figures;
  for (size_t i = 0; i < kResultsFigures.size(); ++i) {
    if (!line.starts_with(kResultsFigures[i].label)) return {};
    line.remove_prefix(kResultsFigures[i].label.size());
    const std::string_view next =
        i + 1 < kResultsFigures.size() ? kResultsFigures[i + 1].label : kAngleUnit;
    const size_t end = line.find(next);
    if (end == 0 || end == std::string_view::npos) return {};
    figures.emplace_back(line.substr(0, end));
    line.remove_prefix(end);
  }
  if (line != kAngleUnit) return {};
  return figures;
}

NamedTexts LiveTexts(const Display& display, bool whole, const std::vector<std::string>& columns,
                     const std::vector<std::string>& fields, char decimal_separator) {
  // A failed reception leaves the last results on the window: they are not its own.
  const std::string results(whole ? display.StatusLineText(Display::kResultsLine) : "");
  const std::vector<std::string> figures = ResultsFigures(results);
  NamedTexts texts{{"results", results}};
  for (size_t i = 0; i < kResultsFigures.size(); ++i) {
    texts.emplace_back(kResultsFigures[i].name, i < figures.size() ? figures[i] : "");
  }
  for (const AxisFigure& axis : kAxisFigures) {
    texts.emplace_back(axis.name, FixedText(FieldOf(columns, fields, axis.name), axis.decimals,
                                            decimal_separator));
  }
  texts.emplace_back("message", display.StatusLineText(Display::kMessageLine));
  return texts;
}

}  // namespace gris
