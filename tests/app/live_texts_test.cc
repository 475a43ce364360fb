/*
 * Checks the named texts that LiveTextsOf makes from a picture's moments, a reception's outcome
 * and an optional beam, in two lists: `full` with up to 15 digits and `reading` with about four.
 * The fixture draws a bar and measures it once, and the tests vary the reception, the beam and the
 * decimal separator. The lists keep their names and order whatever is missing, with an empty text
 * for a figure that does not exist, so the tests can find entries by position.
 */
#include "app/live_texts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "picture/moments.h"

namespace gris {
namespace {

// A bright 10 x 4 bar, columns 5 to 14 and rows 10 to 13, in a 40 x 30 picture,
// measured as a reception measures it.
class LiveTextsTest : public ::testing::Test {
 protected:
  // The centre follows from the bar's edges: (5 + 14) / 2 = 9.5 across and (10 + 13) / 2 = 11.5
  // down. The 40 bright pixels are the surface, the level 30 around them being below the
  // threshold.
  LiveTextsTest() {
    picture.Resize(40, 30);
    for (int row = 0; row < 30; ++row) {
      for (int column = 0; column < 40; ++column) {
        const bool bright = column >= 5 && column < 15 && row >= 10 && row < 14;
        picture.Pixels[static_cast<size_t>(row * 40 + column)] = bright ? 200 : 30;
      }
    }
    // The results are stored in the picture itself, where LiveTextsOf finds them; after a change
    // to the pixels they must be computed again.
    ComputeMoments(picture, kAnalysisThreshold);
  }
  // Only what the texts depend on is set. The 1200 bytes used for whole receptions are the 40 x 30
  // pixels of the picture.
  static ReceptionResult Reception(bool received, uint16_t bytes) {
    ReceptionResult result;
    result.received = received;
    result.BytesReceived = bytes;
    result.threshold = 127;
    return result;
  }

  Picture picture;
};

// The beam's texts of a frame measured at 127 without a beam.
const NamedTexts kNoBeam = {{"threshold", "127"},   {"beam_x", ""},          {"beam_y", ""},
                            {"beam_major", ""},     {"beam_minor", ""},      {"beam_angle_deg", ""},
                            {"beam_background", ""}, {"beam_iterations", ""}, {"beam_x_um", ""},
                            {"beam_y_um", ""},      {"beam_major_um", ""},   {"beam_minor_um", ""}};

// `texts` with `inserted` put in before its text number `at`.
NamedTexts With(NamedTexts texts, const NamedTexts& inserted, size_t at) {
  // `texts` is taken by value, so the caller's list stays as it was. In `full` the beam goes in at
  // 11, after the results line and ten figures and before the message; in `reading`, which has
  // neither line, at 10.
  texts.insert(texts.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(), inserted.end());
  return texts;
}

TEST_F(LiveTextsTest, AWholeReceptionHasTheWindowsTextsAndShortOnesForReading) {
  // By hand: Surf 40, Gx 9.5, Gy 11.5; I1 = 4 * sum((c - 9.5)^2) = 330, I2 = 10 * 5 = 50;
  // the angle -pi/2 in degrees with 3.14159: -90.0000760198121 to 15 digits. Major
  // 4 sqrt(330/40) = 11.4891252930761, minor 4 sqrt(50/40) = 4.47213595499958,
  // eccentricity sqrt(1 - 50/330) = 0.921132372943677, the long axis horizontal.
  const LiveTexts texts = LiveTextsOf(picture, Reception(true, 1200), std::nullopt, ',');
  EXPECT_EQ(texts.full, With(NamedTexts{
                            {"results",
                             "Gx :9,5; Gy :11,5; Surf :40; I1 :330; I2 :50; angle : "
                             "-90,0000760198121 degre"},
                            {"gx", "9,5"},
                            {"gy", "11,5"},
                            {"surf", "40"},
                            {"i1", "330"},
                            {"i2", "50"},
                            {"angle_deg", "-90,0000760198121"},
                            {"long_axis_deg", "0"},
                            {"major", "11,4891252930761"},
                            {"minor", "4,47213595499958"},
                            {"eccentricity", "0,921132372943677"},
                            {"message", "acquisition reussie 1200 byte recus"}},
                           kNoBeam, 11));
  // Rounding to four significant digits turns 11,4891... into 11,49 and 0,92113... into 0,9211,
  // and the small excess of the angle over 90 degrees vanishes.
  EXPECT_EQ(texts.reading, With(NamedTexts{{"gx", "9,5"},
                                       {"gy", "11,5"},
                                       {"surf", "40"},
                                       {"i1", "330"},
                                       {"i2", "50"},
                                       {"angle_deg", "-90"},
                                       {"long_axis_deg", "0"},
                                       {"major", "11,49"},
                                       {"minor", "4,472"},
                                       {"eccentricity", "0,9211"}},
                                      kNoBeam, 10));
}

TEST_F(LiveTextsTest, TheBeamsFiguresInFullAndForReadingWithMicrometresWhenSized) {
  BeamMeasures beam;
  beam.background = 20.25;
  beam.iterations = 4;
  beam.pixels = {100.123456, 80.5, 40.0625, 24.75, -30.5};
  // The beam's twelve texts, after the results line (full) and the shape's ten figures.
  const auto beam_texts = [](const NamedTexts& texts, size_t first) {
    // `first` is 11 in `full` and 10 in `reading`, which has no results line in front.
    return NamedTexts(texts.begin() + static_cast<std::ptrdiff_t>(first),
                      texts.begin() + static_cast<std::ptrdiff_t>(first + 12));
  };
  // The beam has no micrometres yet, so the four texts that end in _um are there but empty.
  LiveTexts texts = LiveTextsOf(picture, Reception(true, 1200), beam, ',');
  EXPECT_EQ(beam_texts(texts.full, 11),
            (NamedTexts{{"threshold", "127"},
                        {"beam_x", "100,123456"},
                        {"beam_y", "80,5"},
                        {"beam_major", "40,0625"},
                        {"beam_minor", "24,75"},
                        {"beam_angle_deg", "-30,5"},
                        {"beam_background", "20,25"},
                        {"beam_iterations", "4"},
                        {"beam_x_um", ""},
                        {"beam_y_um", ""},
                        {"beam_major_um", ""},
                        {"beam_minor_um", ""}}));
  // The pixel figures times 5.5, for instance 80.5 x 5.5 = 442.75, which reads 442.8. The angle
  // does not depend on the scale and has no text of its own in micrometres.
  beam.micrometres = BeamFigures{550.6790, 442.75, 220.34375, 136.125, -30.5};
  texts = LiveTextsOf(picture, Reception(true, 1200), beam, '.');
  EXPECT_EQ(beam_texts(texts.reading, 10),
            (NamedTexts{{"threshold", "127"},
                        {"beam_x", "100.1"},
                        {"beam_y", "80.5"},
                        {"beam_major", "40.06"},
                        {"beam_minor", "24.75"},
                        {"beam_angle_deg", "-30.5"},
                        {"beam_background", "20.25"},
                        {"beam_iterations", "4"},
                        {"beam_x_um", "550.7"},
                        {"beam_y_um", "442.8"},
                        {"beam_major_um", "220.3"},
                        {"beam_minor_um", "136.1"}}));
}

TEST_F(LiveTextsTest, AFailedReceptionHasOnlyItsMessage) {
  // The picture keeps the last results here, but they are not this reception's.
  const LiveTexts texts = LiveTextsOf(picture, Reception(false, 10), std::nullopt, ',');
  // 24 is the results line, ten figures, twelve beam texts and the message. A failed reception
  // keeps them all, and even the threshold of 127 it carries is left empty.
  ASSERT_EQ(texts.full.size(), 24u);
  // Stops before the last text, the message, which is the one that is filled.
  for (size_t i = 0; i + 1 < texts.full.size(); ++i) {
    EXPECT_EQ(texts.full[i].second, "") << texts.full[i].first;
  }
  EXPECT_EQ(texts.full.back(), (std::pair<std::string, std::string>{
                                   "message", "Erreur acquisition 10 byte recus"}));
  // 22 is the same list without the results line and the message.
  ASSERT_EQ(texts.reading.size(), 22u);
  for (const auto& [name, text] : texts.reading) EXPECT_EQ(text, "") << name;
}

TEST_F(LiveTextsTest, AFrameWithoutAShapeHasResultsButNoLongAxis) {
  picture.Fill(30);
  // Needed after the fill: without it the picture would still hold the bar's results. With no
  // pixel above the threshold the surface is 0.
  ComputeMoments(picture, kAnalysisThreshold);
  const LiveTexts texts = LiveTextsOf(picture, Reception(true, 1200), std::nullopt, '.');
  EXPECT_EQ(texts.full[1], (std::pair<std::string, std::string>{"gx", "0"}));
  EXPECT_EQ(texts.full[3], (std::pair<std::string, std::string>{"surf", "0"}));
  // Texts 7 to 10 are the long axis, the two diameters and the eccentricity. They are empty rather
  // than 0, since a frame without a shape has no axes to measure.
  for (size_t i = 7; i < 11; ++i) EXPECT_EQ(texts.full[i].second, "") << texts.full[i].first;
  EXPECT_EQ(texts.reading[0], (std::pair<std::string, std::string>{"gx", "0"}));
  // The same four, one place earlier for want of the results line.
  for (size_t i = 6; i < 10; ++i) EXPECT_EQ(texts.reading[i].second, "") << texts.reading[i].first;
}

}  // namespace
}  // namespace gris
