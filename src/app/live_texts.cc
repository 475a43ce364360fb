#include "app/live_texts.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "app/status_texts.h"
#include "display/results_text.h"
#include "picture/shape_axes.h"

namespace gris {
namespace {

// `value` with `decimals` decimals and the user's separator: the long-axis figures
// have as many as a reader across the room takes in.
std::string FixedText(double value, int decimals, char decimal_separator) {
  char text[64];
  const auto written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  std::string result(text, written.ptr);
  std::replace(result.begin(), result.end(), '.', decimal_separator);
  return result;
}

}  // namespace

NamedTexts LiveTexts(const Picture& picture, const ReceptionResult& result,
                     char decimal_separator) {
  NamedTexts texts;
  if (result.received) {
    const ResultsFigures figures = ResultsFiguresOf(picture, decimal_separator);
    texts = {{"results", ResultsLine(picture, decimal_separator)},
             {"gx", figures.gx},
             {"gy", figures.gy},
             {"surf", figures.surf},
             {"i1", figures.i1},
             {"i2", figures.i2},
             {"angle_deg", figures.angle_deg}};
  } else {
    for (const char* name : {"results", "gx", "gy", "surf", "i1", "i2", "angle_deg"}) {
      texts.emplace_back(name, "");
    }
  }
  const std::optional<ShapeAxes> axes = result.received ? AxesOfShape(picture) : std::nullopt;
  const auto fixed = [&](double value, int decimals) {
    return axes ? FixedText(value, decimals, decimal_separator) : "";
  };
  const ShapeAxes shown = axes.value_or(ShapeAxes{});
  texts.emplace_back("long_axis_deg", fixed(shown.long_axis_deg, 2));
  texts.emplace_back("major", fixed(shown.major, 2));
  texts.emplace_back("minor", fixed(shown.minor, 2));
  texts.emplace_back("eccentricity", fixed(shown.eccentricity, 3));
  texts.emplace_back("message", ReceptionMessage(result));
  return texts;
}

}  // namespace gris
