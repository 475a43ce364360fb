#include "display/results_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "picture/moments.h"

namespace gris {
namespace {

TEST(FormatReal, WritesFifteenSignificantDigits) {
  struct Case {
    long double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0L, "0"},
      {-0.0L, "-0"},
      {0.00001L, "0.00001"},
      {0.000001L, "1E-6"},
      {123456789012345.0L, "123456789012345"},
      {1e15L, "1E15"},
      {1234567890123456.0L, "1.23456789012346E15"},
      {2.5L, "2.5"},
      {64.0L, "64"},
      {-0.25L, "-0.25"},
      {2.0L / 3, "0.666666666666667"},
      {0.000012345L, "0.000012345"},
      {9.9999999999999999L, "10"},
      {-1.5e-7L, "-1.5E-7"},
      {1e100L, "1E100"},
      {2.5e-4000L, "2.5E-4000"},  // the four digits of a long double's exponent
      {65025.0L, "65025"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatReal(c.value, '.'), c.text) << c.text;
}

TEST(FormatReal, UsesTheGivenSeparator) {
  EXPECT_EQ(FormatReal(0.5L, ','), "0,5");
  EXPECT_EQ(FormatReal(1.25e-9L, ','), "1,25E-9");
  EXPECT_EQ(FormatReal(3.0L, ','), "3");
}

TEST(ResultsLine, ShowsZerosRightAfterStartAndNegativeZeroAfterAnEmptyAnalysis) {
  Picture picture;
  EXPECT_EQ(ResultsLine(picture, '.'), "Gx :0; Gy :0; Surf :0; I1 :0; I2 :0; angle : 0 degre");
  ComputeMoments(picture, kAnalysisThreshold);
  EXPECT_EQ(ResultsLine(picture, '.'), "Gx :0; Gy :0; Surf :0; I1 :0; I2 :0; angle : -0 degre");
}

TEST(ResultsLine, WorkedExampleWithFullStopAndComma) {
  Picture picture;
  picture.Resize(3, 2);
  const uint8_t pixels[] = {255, 128, 127, 0, 200, 10};
  std::copy(pixels, pixels + 6, picture.Pixels.get());
  ComputeMoments(picture, kAnalysisThreshold);
  EXPECT_EQ(ResultsLine(picture, '.'),
            "Gx :0.666666666666667; Gy :0.333333333333333; Surf :3; I1 :1; "
            "I2 :0.333333333333333; angle : -45.000038009906 degre");
  EXPECT_EQ(ResultsLine(picture, ','),
            "Gx :0,666666666666667; Gy :0,333333333333333; Surf :3; I1 :1; "
            "I2 :0,333333333333333; angle : -45,000038009906 degre");
}

TEST(ResultsLine, AngleDividesByTheRoundedPi) {
  Picture picture;
  picture.Angle = std::numbers::pi / 2;
  EXPECT_EQ(ResultsLine(picture, '.'),
            "Gx :0; Gy :0; Surf :0; I1 :0; I2 :0; angle : 90.0000760198121 degre");
}

}  // namespace
}  // namespace gris
