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
  LiveTextsTest() {
    picture.Resize(40, 30);
    for (int row = 0; row < 30; ++row) {
      for (int column = 0; column < 40; ++column) {
        const bool bright = column >= 5 && column < 15 && row >= 10 && row < 14;
        picture.Pixels[static_cast<size_t>(row * 40 + column)] = bright ? 200 : 30;
      }
    }
    ComputeMoments(picture, kAnalysisThreshold);
  }
  static ReceptionResult Reception(bool received, uint16_t bytes) {
    ReceptionResult result;
    result.received = received;
    result.BytesReceived = bytes;
    return result;
  }

  Picture picture;
};

TEST_F(LiveTextsTest, AWholeReceptionHasTheWindowsTextsAndShortOnesForReading) {
  // By hand: Surf 40, Gx 9.5, Gy 11.5; I1 = 4 * sum((c - 9.5)^2) = 330, I2 = 10 * 5 = 50;
  // the angle -pi/2 in degrees with 3.14159: -90.0000760198121 to 15 digits. Major
  // 4 sqrt(330/40) = 11.4891252930761, minor 4 sqrt(50/40) = 4.47213595499958,
  // eccentricity sqrt(1 - 50/330) = 0.921132372943677, the long axis horizontal.
  const LiveTexts texts = LiveTextsOf(picture, Reception(true, 1200), ',');
  EXPECT_EQ(texts.full, (NamedTexts{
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
                            {"message", "acquisition reussie 1200 byte recus"}}));
  EXPECT_EQ(texts.reading, (NamedTexts{{"gx", "9,5"},
                                       {"gy", "11,5"},
                                       {"surf", "40"},
                                       {"i1", "330"},
                                       {"i2", "50"},
                                       {"angle_deg", "-90"},
                                       {"long_axis_deg", "0"},
                                       {"major", "11,49"},
                                       {"minor", "4,472"},
                                       {"eccentricity", "0,9211"}}));
}

TEST_F(LiveTextsTest, AFailedReceptionHasOnlyItsMessage) {
  // The picture keeps the last results here, but they are not this reception's.
  const LiveTexts texts = LiveTextsOf(picture, Reception(false, 10), ',');
  ASSERT_EQ(texts.full.size(), 12u);
  for (size_t i = 0; i + 1 < texts.full.size(); ++i) {
    EXPECT_EQ(texts.full[i].second, "") << texts.full[i].first;
  }
  EXPECT_EQ(texts.full.back(), (std::pair<std::string, std::string>{
                                   "message", "Erreur acquisition 10 byte recus"}));
  ASSERT_EQ(texts.reading.size(), 10u);
  for (const auto& [name, text] : texts.reading) EXPECT_EQ(text, "") << name;
}

TEST_F(LiveTextsTest, AFrameWithoutAShapeHasResultsButNoLongAxis) {
  picture.Fill(30);
  ComputeMoments(picture, kAnalysisThreshold);
  const LiveTexts texts = LiveTextsOf(picture, Reception(true, 1200), '.');
  EXPECT_EQ(texts.full[1], (std::pair<std::string, std::string>{"gx", "0"}));
  EXPECT_EQ(texts.full[3], (std::pair<std::string, std::string>{"surf", "0"}));
  for (size_t i = 7; i < 11; ++i) EXPECT_EQ(texts.full[i].second, "") << texts.full[i].first;
  EXPECT_EQ(texts.reading[0], (std::pair<std::string, std::string>{"gx", "0"}));
  for (size_t i = 6; i < 10; ++i) EXPECT_EQ(texts.reading[i].second, "") << texts.reading[i].first;
}

}  // namespace
}  // namespace gris
