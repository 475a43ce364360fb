#include "record/measure_row.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "picture/moments.h"

namespace gris {
namespace {

void Load(Picture& picture, uint8_t width, uint8_t height, const uint8_t* pixels) {
  picture.Resize(width, height);
  std::memcpy(picture.Pixels.get(), pixels, static_cast<size_t>(width) * height);
}

TEST(MeasureFields, ColumnsInOrderWithEveryDigitOfTheResults) {
  // The results of the 3 x 2 picture 255,128,127 / 0,200,10 as worked out by hand:
  // pixels (0,0), (1,0), (1,1) count; the angle -pi/4 is -45.000038009906035 degrees
  // of the results line (x 180 / 3.14159, not pi). The axes: major 4 sqrt(1 / 3),
  // minor 4 sqrt(1 / 9) = 4 / 3, the long axis a quarter turn from the axis of I1
  // and seen with y up, -45 degrees (with pi), eccentricity sqrt(2 / 3).
  Picture picture;
  picture.Surf = 3;
  picture.Gx = 2.0 / 3;
  picture.Gy = 1.0 / 3;
  picture.I1 = 1;
  picture.I2 = 1.0 / 3;
  picture.Angle = -0.78539816339744830962;
  EXPECT_EQ(MeasureFields(picture, 127, std::nullopt),
            "0.6666666666666666,0.3333333333333333,3,1,0.3333333333333333,"
            "-0.7853981633974483,-45.000038009906035,"
            "2.309401076758503,1.3333333333333333,-45,0.816496580927726,127,,,,,,,,,,,");
}

TEST(MeasureFields, DegreesAreTheExtendedPrecisionQuotientRoundedOnce) {
  // 0.4762433694416699 x 180 / 3.14159 is 27.2867581382359177... exactly; done in
  // doubles step by step it would come out one unit in the last place higher,
  // 27.28675813823592.
  Picture picture;
  picture.Angle = 0.4762433694416699;
  EXPECT_EQ(MeasureFields(picture, 127, std::nullopt), "0,0,0,0,0,0.4762433694416699,27.286758138235918,,,,,127,,,,,,,,,,,");
}

TEST(MeasureFields, MeasuredDiagonalPair) {
  // (0,0) and (1,1) count: Surf 2, centroid (0.5, 0.5), centred moments
  // mxx = myy = mxy = 0.5, so I1 = 0.5 + 0.5 = 1, I2 = 0 and the angle is
  // atan2(-1, 0) / 2 = -pi/4; every step is exact in doubles. The pair runs down to
  // the right: a long axis of -45 degrees with y up, 4 sqrt(1 / 2) long, and no width.
  const uint8_t pixels[] = {200, 0, 0, 255};
  Picture picture;
  Load(picture, 2, 2, pixels);
  ComputeMoments(picture, kAnalysisThreshold);
  EXPECT_EQ(MeasureFields(picture, 127, std::nullopt), "0.5,0.5,2,1,0,-0.7853981633974483,-45.000038009906035,"
                                    "2.8284271247461903,0,-45,1,127,,,,,,,,,,,");
}

TEST(MeasureFields, EmptyPictureGivesZerosANegativeZeroAngleAndNoAxes) {
  const uint8_t dark[] = {0, 127, 50, 127, 0, 0};
  for (const bool has_pixels : {false, true}) {
    SCOPED_TRACE(has_pixels ? "dark 3 x 2 picture" : "picture with no pixels");
    Picture picture;
    if (has_pixels) Load(picture, 3, 2, dark);
    ComputeMoments(picture, kAnalysisThreshold);
    EXPECT_EQ(MeasureFields(picture, 127, std::nullopt), "0,0,0,0,0,-0,-0,,,,,127,,,,,,,,,,,");
  }
}

TEST(MeasureFields, TheLevelThenTheBeamInPixelsThenInMicrometres) {
  Picture picture;
  BeamMeasures beam;
  beam.background = 20.25;
  beam.iterations = 3;
  beam.pixels = {100.5, 80.25, 40, 24.5, -30};
  const std::string shape = "0,0,0,0,0,0,0,,,,,";
  EXPECT_EQ(MeasureFields(picture, 93, beam), shape + "93,100.5,80.25,40,24.5,-30,20.25,3,,,,");
  beam.micrometres = BeamFigures{552.75, 441.375, 220, 134.75, -30};
  EXPECT_EQ(MeasureFields(picture, 0, beam),
            shape + "0,100.5,80.25,40,24.5,-30,20.25,3,552.75,441.375,220,134.75");
}

TEST(EmptyMeasureFields, OneEmptyFieldPerMeasureColumn) {
  EXPECT_EQ(EmptyMeasureFields(), std::string(22, ','));
  EXPECT_STREQ(kMeasureColumns,
               "gx,gy,surf,i1,i2,angle_rad,angle_deg,major,minor,long_axis_deg,eccentricity,"
               "threshold,beam_x,beam_y,beam_major,beam_minor,beam_angle_deg,beam_background,"
               "beam_iterations,beam_x_um,beam_y_um,beam_major_um,beam_minor_um");
}

}  // namespace
}  // namespace gris
