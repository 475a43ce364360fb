/*
 * Builds two ordered lists of named texts for one reception, one at full precision and one for
 * quick reading. Both go through AllFiguresOf, which puts the shape's figures before the beam's,
 * and differ only in the format function passed down. Each name is present in every case, with ""
 * where there is no value, so the lists keep the same names and order whatever the reception gave.
 */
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
  // The picture's results are read only after a whole reception; otherwise the same six names are
  // added in the same order with empty texts.
  if (result.received) {
    const ResultsFigures figures = ResultsFiguresOf(picture, decimal_separator, format);
    texts = {{"gx", figures.gx}, {"gy", figures.gy},     {"surf", figures.surf},
             {"i1", figures.i1}, {"i2", figures.i2}, {"angle_deg", figures.angle_deg}};
  } else {
    for (const char* name : {"gx", "gy", "surf", "i1", "i2", "angle_deg"}) {
      texts.emplace_back(name, "");
    }
  }
  // Empty after a failed reception, and also when AxesOfShape finds no axes in a received frame.
  const std::optional<ShapeAxes> axes = result.received ? AxesOfShape(picture) : std::nullopt;
  const auto text = [&](double value) { return axes ? format(value, decimal_separator) : ""; };
  // Default axes only give the lines below something to read: `text` ignores the value and returns
  // "" when `axes` is empty.
  const ShapeAxes shown = axes.value_or(ShapeAxes{});
  texts.emplace_back("long_axis_deg", text(shown.long_axis_deg));
  texts.emplace_back("major", text(shown.major));
  texts.emplace_back("minor", text(shown.minor));
  texts.emplace_back("eccentricity", text(shown.eccentricity));
  return texts;
}

// The beam's figures, as FiguresOf writes the shape's.
NamedTexts BeamFiguresOf(const ReceptionResult& result, const std::optional<BeamMeasures>& beam,
                         char decimal_separator, RealFormat format) {
  const auto text = [&](const std::optional<double>& value) {
    return value ? format(*value, decimal_separator) : std::string();
  };
  // These pointers look into `beam`, which the caller keeps alive during the call. `um` is null
  // without a beam, and also for a beam that has no micrometre figures.
  const BeamMeasures* b = beam ? &*beam : nullptr;
  const BeamFigures* um = b && b->micrometres ? &*b->micrometres : nullptr;
  // Reads one field through a member pointer, so pixels and micrometres share the same code. Null
  // figures give an empty optional, which `text` turns into "".
  const auto of = [](const BeamFigures* figures, double BeamFigures::*field) {
    return figures ? std::optional<double>(figures->*field) : std::nullopt;
  };
  const BeamFigures* pixels = b ? &b->pixels : nullptr;
  // The threshold depends on the reception and not on the beam, so it can be present while every
  // beam text is empty. It and the iterations are whole numbers written without `format`, and so
  // read the same in both lists.
  return {{"threshold", result.received ? std::to_string(result.threshold) : ""},
          {"beam_x", text(of(pixels, &BeamFigures::x))},
          {"beam_y", text(of(pixels, &BeamFigures::y))},
          {"beam_major", text(of(pixels, &BeamFigures::major))},
          {"beam_minor", text(of(pixels, &BeamFigures::minor))},
          {"beam_angle_deg", text(of(pixels, &BeamFigures::angle_deg))},
          {"beam_background", text(b ? std::optional<double>(b->background) : std::nullopt)},
          {"beam_iterations", b ? std::to_string(b->iterations) : ""},
          {"beam_x_um", text(of(um, &BeamFigures::x))},
          {"beam_y_um", text(of(um, &BeamFigures::y))},
          {"beam_major_um", text(of(um, &BeamFigures::major))},
          {"beam_minor_um", text(of(um, &BeamFigures::minor))}};
}

// The shape's figures and the beam's.
NamedTexts AllFiguresOf(const Picture& picture, const ReceptionResult& result,
                        const std::optional<BeamMeasures>& beam, char decimal_separator,
                        RealFormat format) {
  NamedTexts texts = FiguresOf(picture, result, decimal_separator, format);
  for (auto& figure : BeamFiguresOf(result, beam, decimal_separator, format)) {
    texts.push_back(std::move(figure));
  }
  return texts;
}

}  // namespace

LiveTexts LiveTextsOf(const Picture& picture, const ReceptionResult& result,
                      const std::optional<BeamMeasures>& beam, char decimal_separator) {
  LiveTexts texts;
  // "results" opens the full list and "message" closes it; the reading list holds just the figures
  // between them.
  texts.full.emplace_back("results",
                          result.received ? ResultsLine(picture, decimal_separator) : "");
  for (auto& figure : AllFiguresOf(picture, result, beam, decimal_separator, FormatReal)) {
    texts.full.push_back(std::move(figure));
  }
  // Added for a failed reception too, where it is the one entry not emptied on account of the
  // failure.
  texts.full.emplace_back("message", ReceptionMessage(result));
  texts.reading = AllFiguresOf(picture, result, beam, decimal_separator, ReadingReal);
  return texts;
}

}  // namespace gris
