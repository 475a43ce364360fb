#pragma once

#include <string>

#include "picture/picture.h"

namespace gris {

// Writes a real number with 15 significant digits: plain notation for decimal
// exponents -5 to 14, otherwise d.dddE<exp>; trailing zeros dropped; a leading "-"
// whenever the sign bit is set, negative zero included.
std::string FormatReal(long double value, char decimal_separator);

// The results of the last analysis as shown on status line 4, the angle in degrees.
std::string ResultsLine(const Picture& picture, char decimal_separator);

}  // namespace gris
