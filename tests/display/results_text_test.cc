/*
 * Pins down the exact text of numbers and of the results line. Tables of values and expected
 * strings cover the two number formats, one with fifteen significant digits and one shortened for
 * reading, each with a full stop or a comma as separator. The results line is then checked on a
 * fresh picture, after an analysis and with an angle set by hand.
 */
#include "display/results_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "picture/moments.h"

namespace gris {
namespace {

// A number and its text.
struct Case {
  long double value;
  const char* text;
};

// The cases straddle both switches to exponent form: 0.00001 and fifteen whole digits are still
// written plainly, 0.000001 and 1e15 are not. Rounding comes first, so 9.9999999999999999 becomes
// 10.
TEST(FormatReal, WritesFifteenSignificantDigits) {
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

TEST(ReadingReal, WritesFourSignificantDigitsAndTheWholePartInFull) {
  const Case cases[] = {
      {0.0L, "0"},
      {-0.0L, "0"},  // no sign on a zero
      {31.5L, "31.5"},
      {64.0L, "64"},
      {-55.0439726280769L, "-55.04"},
      {89.05L, "89.05"},
      {-90.0000760198121L, "-90"},
      {2.0L / 3, "0.6667"},
      {123.456L, "123.5"},
      {1234.5L, "1234"},  // half way to even: 1234.5 is exact
      {1235.5L, "1236"},
      {9.99951L, "10"},   // rounds up to the next power of ten
      {2824093.02905653L, "2824093"},
      {99999.6L, "100000"},
      {65025.0L, "65025"},
      {0.000123456L, "0.0001235"},
      {-0.00001L, "-0.00001"},
      {1.5e-7L, "1.5E-7"},
      {-2.000049e-9L, "-2E-9"},
      {1e15L, "1E15"},
      {123456789012345678.0L, "1.23456789012346E17"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadingReal(c.value, '.'), c.text) << c.text;
}

TEST(ReadingReal, UsesTheGivenSeparator) {
  EXPECT_EQ(ReadingReal(-55.0439726280769L, ','), "-55,04");
  EXPECT_EQ(ReadingReal(0.000123456L, ','), "0,0001235");
  EXPECT_EQ(ReadingReal(2824093.02905653L, ','), "2824093");
  EXPECT_EQ(ReadingReal(2.5e-8L, ','), "2,5E-8");
}

// The line keeps the sign of a zero, unlike ReadingReal, so the analysis of an empty picture shows
// up as -0.
TEST(ResultsLine, ShowsZerosRightAfterStartAndNegativeZeroAfterAnEmptyAnalysis) {
  Picture picture;
  EXPECT_EQ(ResultsLine(picture, '.'), "Gx :0; Gy :0; Surf :0; I1 :0; I2 :0; angle : 0 degre");
  ComputeMoments(picture, kAnalysisThreshold);
  EXPECT_EQ(ResultsLine(picture, '.'), "Gx :0; Gy :0; Surf :0; I1 :0; I2 :0; angle : -0 degre");
}

TEST(ResultsLine, WorkedExampleWithFullStopAndComma) {
  Picture picture;
  picture.Resize(3, 2);
  // Pixels 255, 128 and 200 count and 127 does not, leaving points (0,0), (1,0) and (1,1). Their
  // mean is (2/3, 1/3); the central sums are 2/3, 2/3 and 1/3, which give 2/3 + 1/3 = 1 and 2/3 -
  // 1/3 = 1/3.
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

// Angle is in radians; pi / 2 * 180 / 3.14159 gives 90.000076, not 90.
TEST(ResultsLine, AngleDividesByTheRoundedPi) {
  Picture picture;
  picture.Angle = std::numbers::pi / 2;
  EXPECT_EQ(ResultsLine(picture, '.'),
            "Gx :0; Gy :0; Surf :0; I1 :0; I2 :0; angle : 90.0000760198121 degre");
}

}  // namespace
}  // namespace gris
