#pragma once

#include <cstdint>
#include <string>

namespace gris {

// A real number as the CSV files write it: the shortest text that reads back to
// the same double, with "." as the decimal separator whatever the locale ("0.5",
// "64.36411889596603", "1e-06", "-0"). NaN and infinities, which no measure gives,
// are written "nan", "inf" and "-inf".
std::string CsvReal(double value);

}  // namespace gris
