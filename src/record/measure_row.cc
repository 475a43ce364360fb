#include "record/measure_row.h"

#include "picture/moments.h"
#include "picture/shape_axes.h"
#include "record/csv_number.h"

namespace gris {

std::string MeasureFields(const Picture& picture) {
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
  return row;
}

std::string EmptyMeasureFields() { return ",,,,,,,,,,"; }

}  // namespace gris
