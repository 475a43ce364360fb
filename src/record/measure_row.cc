/*
 * Writes a picture's measures as one run of comma-separated fields in the order of
 * kMeasureColumns, with no leading comma and no line end. Whatever is absent (axes, beam,
 * micrometres) still gets its empty fields, so each row has 23 fields and later columns never
 * shift.
 */
#include "record/measure_row.h"

#include <algorithm>
#include <string_view>

#include "picture/moments.h"
#include "picture/shape_axes.h"
#include "record/csv_number.h"

namespace gris {

namespace {

// The beam columns, threshold excepted.
std::string BeamFields(const std::optional<BeamMeasures>& beam) {
  // Ten commas part eleven empty fields; the comma before the first comes from MeasureFields.
  if (!beam) return ",,,,,,,,,,";
  const BeamFigures& p = beam->pixels;
  std::string row = CsvReal(p.x) + ',' + CsvReal(p.y) + ',' + CsvReal(p.major) + ',' +
                    CsvReal(p.minor) + ',' + CsvReal(p.angle_deg) + ',' +
                    CsvReal(beam->background) + ',' + std::to_string(beam->iterations);
  if (const std::optional<BeamFigures>& um = beam->micrometres) {
    row += ',' + CsvReal(um->x) + ',' + CsvReal(um->y) + ',' + CsvReal(um->major) + ',' +
           CsvReal(um->minor);
  } else {
    // Four more empty fields after the seven in pixels make the same eleven.
    row += ",,,,";
  }
  return row;
}

}  // namespace

std::string MeasureFields(const Picture& picture, uint8_t threshold,
                          const std::optional<BeamMeasures>& beam) {
  std::string row = CsvReal(picture.Gx);
  row += ',' + CsvReal(picture.Gy);
  row += ',' + std::to_string(picture.Surf);
  row += ',' + CsvReal(picture.I1);
  row += ',' + CsvReal(picture.I2);
  row += ',' + CsvReal(picture.Angle);
  row += ',' + CsvReal(static_cast<double>(AngleInDegrees(picture.Angle)));
  if (const std::optional<ShapeAxes> axes = AxesOfShape(picture)) {
    row += ',' + CsvReal(axes->major);
    row += ',' + CsvReal(axes->minor);
    row += ',' + CsvReal(axes->long_axis_deg);
    row += ',' + CsvReal(axes->eccentricity);
  } else {
    row += ",,,,";
  }
  // std::to_string promotes the uint8_t to int, so 65 is written "65" and not "A".
  row += ',' + std::to_string(threshold);
  row += ',' + BeamFields(beam);
  return row;
}

std::string EmptyMeasureFields() {
  const std::string_view columns = kMeasureColumns;
  // Counted from the header text, so it follows a change of columns: 23 names, 22 commas.
  return std::string(static_cast<size_t>(std::count(columns.begin(), columns.end(), ',')), ',');
}

std::string MeasureFieldsByRule(const Picture& picture, const MeasureRule& rule,
                                uint8_t threshold, const std::optional<BeamMeasures>& beam) {
  // For a missed region the threshold is left empty too.
  return RegionMissed(rule, picture) ? EmptyMeasureFields()
                                     : MeasureFields(picture, threshold, beam);
}

}  // namespace gris
