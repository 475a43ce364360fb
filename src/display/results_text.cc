#include "display/results_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "core/decimal_number.h"
#include "picture/moments.h"

namespace gris {
namespace {

constexpr int kSignificantDigits = 15;
constexpr int kReadingDigits = 4;

// Plain notation for these decimal exponents of the first digit, E notation outside.
constexpr int kPlainLowestExponent = -5;
constexpr int kPlainHighestExponent = 14;

// A positive finite magnitude's digits rounded to `significant` of them, trailing
// zeros dropped, and the decimal exponent of the first.
struct Digits {
  std::string digits;
  int exponent = 0;
};

Digits RoundedDigits(long double magnitude, int significant) {
  // The C library rounds correctly: "d.ddd...e+xx".
  char scientific[128];
  std::snprintf(scientific, sizeof scientific, "%.*Le", significant - 1, magnitude);
  const std::string_view written(scientific);
  Digits rounded;
  rounded.digits += written[0];
  if (significant > 1) rounded.digits.append(written.substr(2, static_cast<size_t>(significant - 1)));
  // After the 'e', the exponent: a sign and at least two digits.
  const std::string_view exponent_text = written.substr(written.find('e') + 1);
  rounded.exponent = static_cast<int>(ParseDecimal(exponent_text).value_or(0));
  while (rounded.digits.size() > 1 && rounded.digits.back() == '0') rounded.digits.pop_back();
  return rounded;
}

// `sign` then the number of `digits` and `exponent`: plain notation for the
// exponents kPlainLowestExponent to kPlainHighestExponent, d.ddddE<exp> outside.
std::string Notation(std::string text, const std::string& digits, int exponent,
                     char decimal_separator) {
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

}  // namespace

std::string FormatReal(long double value, char decimal_separator) {
  const std::string sign = std::signbit(value) ? "-" : "";
  const long double magnitude = std::fabs(value);
  if (magnitude == 0) return sign + "0";
  if (std::isnan(magnitude)) return sign + "NaN";
  if (std::isinf(magnitude)) return sign + "Inf";
  const Digits rounded = RoundedDigits(magnitude, kSignificantDigits);
  return Notation(sign, rounded.digits, rounded.exponent, decimal_separator);
}

std::string ReadingReal(long double value, char decimal_separator) {
  const long double magnitude = std::fabs(value);
  if (magnitude == 0) return "0";
  if (!std::isfinite(magnitude)) return FormatReal(value, decimal_separator);
  // A whole part of more than 4 digits is kept whole: its own length, from the
  // magnitude's decimal exponent.
  const int whole = RoundedDigits(magnitude, kSignificantDigits).exponent + 1;
  const Digits rounded =
      RoundedDigits(magnitude, std::clamp(whole, kReadingDigits, kSignificantDigits));
  return Notation(value < 0 ? "-" : "", rounded.digits, rounded.exponent, decimal_separator);
}

ResultsFigures ResultsFiguresOf(const Picture& picture, char decimal_separator,
                                RealFormat format) {
  return {format(picture.Gx, decimal_separator), format(picture.Gy, decimal_separator),
          format(picture.Surf, decimal_separator), format(picture.I1, decimal_separator),
          format(picture.I2, decimal_separator),
          format(AngleInDegrees(picture.Angle), decimal_separator)};
}

std::string ResultsLine(const Picture& picture, char decimal_separator) {
  const ResultsFigures figures = ResultsFiguresOf(picture, decimal_separator);
  return "Gx :" + figures.gx + "; Gy :" + figures.gy + "; Surf :" + figures.surf +
         "; I1 :" + figures.i1 + "; I2 :" + figures.i2 + "; angle : " + figures.angle_deg +
         " degre";
}

}  // namespace gris
