#pragma once

#include <string>

#include "picture/picture.h"

namespace gris {

// Writes a real number with 15 significant digits: plain notation for decimal
// exponents -5 to 14, otherwise d.dddE<exp>; trailing zeros dropped; a leading "-"
// whenever the sign bit is set, negative zero included.
std::string FormatReal(long double value, char decimal_separator);

// Writes a real number for reading at a glance: 4 significant digits, or as many as
// its whole part has (never rounded to tens), in FormatReal's notations; zero
// without a sign. 2824093.029 is "2824093", -55.04397 "-55.04", 0.000123456
// "0.0001235".
std::string ReadingReal(long double value, char decimal_separator);

// The figures of the last analysis, each written with `format`: Gx, Gy, Surf, I1,
// I2 and the angle in degrees, in that order.
struct ResultsFigures {
  std::string gx, gy, surf, i1, i2, angle_deg;
};
using RealFormat = std::string (*)(long double value, char decimal_separator);
ResultsFigures ResultsFiguresOf(const Picture& picture, char decimal_separator,
                                RealFormat format = FormatReal);

// The results of the last analysis as shown on status line 4, the angle in degrees:
// "Gx :9.5; Gy :11.5; Surf :40; I1 :330; I2 :50; angle : -90.0000760198121 degre".
std::string ResultsLine(const Picture& picture, char decimal_separator);

}  // namespace gris
