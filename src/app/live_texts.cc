#include "app/live_texts.h"

#include <optional>
#include <utility>

#include "app/status_texts.h"
#include "display/results_text.h"
#include "picture/shape_axes.h"

namespace gris {
namespace {

// The figures of the results and of the shape's axes, each written with `format`;
// "" for those the reception does not have.
NamedTexts FiguresOf(const Picture& picture, const ReceptionResult& result,
                     char decimal_separator, RealFormat format) {
  NamedTexts texts;
  if (result.received) {
    const ResultsFigures figures = ResultsFiguresOf(picture, decimal_separator, format);
    texts = {{"gx", figures.gx}, {"gy", figures.gy},     {"surf", figures.surf},
             {"i1", figures.i1}, {"i2", figures.i2}, {"angle_deg", figures.angle_deg}};
  } else {
    for (const char* name : {"gx", "gy", "surf", "i1", "i2", "angle_deg"}) {
      texts.emplace_back(name, "");
    }
  }
  const std::optional<ShapeAxes> axes = result.received ? AxesOfShape(picture) : std::nullopt;
  const auto text = [&](double value) { return axes ? format(value, decimal_separator) : ""; };
  const ShapeAxes shown = axes.value_or(ShapeAxes{});
  texts.emplace_back("long_axis_deg", text(shown.long_axis_deg));
  texts.emplace_back("major", text(shown.major));
  texts.emplace_back("minor", text(shown.minor));
  texts.emplace_back("eccentricity", text(shown.eccentricity));
  return texts;
}

}  // namespace

LiveTexts LiveTextsOf(const Picture& picture, const ReceptionResult& result,
                      char decimal_separator) {
  LiveTexts texts;
  texts.full.emplace_back("results",
                          result.received ? ResultsLine(picture, decimal_separator) : "");
  for (auto& figure : FiguresOf(picture, result, decimal_separator, FormatReal)) {
    texts.full.push_back(std::move(figure));
  }
  texts.full.emplace_back("message", ReceptionMessage(result));
  texts.reading = FiguresOf(picture, result, decimal_separator, ReadingReal);
  return texts;
}

}  // namespace gris
