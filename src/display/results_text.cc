#include "display/results_text.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "core/decimal_number.h"
#include "picture/moments.h"

namespace gris {
namespace {

constexpr int kSignificantDigits = 15;

// Plain notation for these decimal exponents of the first digit, E notation outside.
constexpr int kPlainLowestExponent = -5;
constexpr int kPlainHighestExponent = 14;

}  // namespace

std::string FormatReal(long double value, char decimal_separator) {
  std::string text = std::signbit(value) ? "-" : "";
  const long double magnitude = std::fabs(value);
  if (magnitude == 0) return text + "0";
  if (std::isnan(magnitude)) return text + "NaN";
  if (std::isinf(magnitude)) return text + "Inf";

  // The C library rounds correctly to 15 significant digits: "d.dddddddddddddde+xx".
  char scientific[64];
  std::snprintf(scientific, sizeof scientific, "%.*Le", kSignificantDigits - 1, magnitude);
  const std::string_view written(scientific);
  std::string digits;
  digits += written[0];
  digits.append(written.substr(2, kSignificantDigits - 1));
  // After the 'e', the exponent: a sign and at least two digits.
  const std::string_view exponent_text = written.substr(kSignificantDigits + 2);
  const int exponent = static_cast<int>(ParseDecimal(exponent_text).value_or(0));
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  if (exponent >= kPlainLowestExponent && exponent <= kPlainHighestExponent) {
    if (exponent < 0) {
      text += '0';
      text += decimal_separator;
      text.append(static_cast<size_t>(-exponent - 1), '0');
      text += digits;
    } else {
      const size_t units = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= units) {
        text += digits;
        text.append(units - digits.size(), '0');
      } else {
        text.append(digits, 0, units);
        text += decimal_separator;
        text.append(digits, units);
      }
    }
    return text;
  }
  text += digits[0];
  if (digits.size() > 1) {
    text += decimal_separator;
    text.append(digits, 1);
  }
  text += 'E';
  text += std::to_string(exponent);
  return text;
}

ResultsFigures ResultsFiguresOf(const Picture& picture, char decimal_separator) {
  return {FormatReal(picture.Gx, decimal_separator),
          FormatReal(picture.Gy, decimal_separator),
          FormatReal(picture.Surf, decimal_separator),
          FormatReal(picture.I1, decimal_separator),
          FormatReal(picture.I2, decimal_separator),
          FormatReal(AngleInDegrees(picture.Angle), decimal_separator)};
}

std::string ResultsLine(const Picture& picture, char decimal_separator) {
  const ResultsFigures figures = ResultsFiguresOf(picture, decimal_separator);
  return "Gx :" + figures.gx + "; Gy :" + figures.gy + "; Surf :" + figures.surf +
         "; I1 :" + figures.i1 + "; I2 :" + figures.i2 + "; angle : " + figures.angle_deg +
         " degre";
}

}  // namespace gris
