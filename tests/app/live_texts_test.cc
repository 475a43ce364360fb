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

TEST_F(LiveTextsTest, AWholeReceptionHasTheWindowsTextsAndItsLongAxisToTheShownDigits) {
  // By hand: Surf 40, Gx 9.5, Gy 11.5; I1 = 4 * sum((c - 9.5)^2) = 330, I2 = 10 * 5 = 50;
  // the angle -pi/2 in degrees with 3.14159: -90.0000760198121 to 15 digits. Major
  // 4 sqrt(330/40) = 11.489..., minor 4 sqrt(50/40) = 4.472..., eccentricity
  // sqrt(1 - 50/330) = 0.92113..., the long axis horizontal.
  const NamedTexts texts = LiveTexts(picture, Reception(true, 1200), ',');
  EXPECT_EQ(texts, (NamedTexts{
                       {"results",
                        "Gx :9,5; Gy :11,5; Surf :40; I1 :330; I2 :50; angle : "
                        "-90,0000760198121 degre"},
                       {"gx", "9,5"},
                       {"gy", "11,5"},
                       {"surf", "40"},
                       {"i1", "330"},
                       {"i2", "50"},
                       {"angle_deg", "-90,0000760198121"},
                       {"long_axis_deg", "0,00"},
                       {"major", "11,49"},
                       {"minor", "4,47"},
                       {"eccentricity", "0,921"},
                       {"message", "acquisition reussie 1200 byte recus"}}));
}

TEST_F(LiveTextsTest, AFailedReceptionHasOnlyItsMessage) {
  // The picture keeps the last results here, but they are not this reception's.
  const NamedTexts texts = LiveTexts(picture, Reception(false, 10), ',');
  ASSERT_EQ(texts.size(), 12u);
  for (size_t i = 0; i + 1 < texts.size(); ++i) EXPECT_EQ(texts[i].second, "") << texts[i].first;
  EXPECT_EQ(texts.back(), (std::pair<std::string, std::string>{
                              "message", "Erreur acquisition 10 byte recus"}));
}

TEST_F(LiveTextsTest, AFrameWithoutAShapeHasResultsButNoLongAxis) {
  picture.Fill(30);
  ComputeMoments(picture, kAnalysisThreshold);
  const NamedTexts texts = LiveTexts(picture, Reception(true, 1200), '.');
  EXPECT_EQ(texts[1], (std::pair<std::string, std::string>{"gx", "0"}));
  EXPECT_EQ(texts[3], (std::pair<std::string, std::string>{"surf", "0"}));
  for (size_t i = 7; i < 11; ++i) EXPECT_EQ(texts[i].second, "") << texts[i].first;
}

}  // namespace
}  // namespace gris
