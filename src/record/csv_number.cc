#include "record/csv_number.h"

#include <charconv>
#include <cmath>

namespace gris {

std::string CsvReal(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // std::to_chars without a precision gives the shortest round-trip form and
  // ignores the locale.
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : std::string("nan");
}

}  // namespace gris
