#include "app/live_texts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/graphics_surface.h"
#include "support/fake_window.h"

namespace gris {
namespace {

TEST(ResultsFigures, EachFigureAsTheLineWritesIt) {
  EXPECT_EQ(ResultsFigures("Gx :9,5; Gy :11,5; Surf :40; I1 :330; I2 :50; angle : "
                           "-90,0000760198121 degre"),
            (std::vector<std::string>{"9,5", "11,5", "40", "330", "50", "-90,0000760198121"}));
  EXPECT_EQ(ResultsFigures("Gx :1.5E-7; Gy :-0; Surf :0; I1 :1E20; I2 :NaN; angle : 0 degre"),
            (std::vector<std::string>{"1.5E-7", "-0", "0", "1E20", "NaN", "0"}));
}

TEST(ResultsFigures, ALineOfAnotherShapeHasNone) {
  for (const char* line :
       {"", "acquisition reussie 1200 byte recus", "Gx :9.5; Gy :11.5",
        "Gx :9.5; Gy :11.5; Surf :40; I1 :330; I2 :50; angle : -90 degres",
        "Gx :9.5; Gy :11.5; Surf :40; I1 :330; I2 :50; angle : -90",
        "Gx :; Gy :11.5; Surf :40; I1 :330; I2 :50; angle : -90 degre",
        "Gx :9.5; Surf :40; Gy :11.5; I1 :330; I2 :50; angle : -90 degre",
        " Gx :9.5; Gy :11.5; Surf :40; I1 :330; I2 :50; angle : -90 degre"}) {
    EXPECT_TRUE(ResultsFigures(line).empty()) << line;
  }
}

// A display whose window is a fake, with the decimal separator of a French desktop.
class LiveTextsTest : public ::testing::Test {
 protected:
  LiveTextsTest() { EXPECT_TRUE(display.OpenDisplay("aide", 3)); }

  // A bright 10 x 4 bar, columns 5 to 14 and rows 10 to 13, in a 40 x 30 picture,
  // drawn and measured by the display as a reception does.
  void ShowBar() {
    picture.Resize(40, 30);
    for (int row = 0; row < 30; ++row) {
      for (int column = 0; column < 40; ++column) {
        const bool bright = column >= 5 && column < 15 && row >= 10 && row < 14;
        picture.Pixels[static_cast<size_t>(row * 40 + column)] = bright ? 200 : 30;
      }
    }
    display.RefreshDisplay(1);
  }

  Settings settings;
  Picture picture;
  GraphicsSurface surface{std::make_unique<FakeWindow>(400, 300)};
  Display display{surface, picture, settings, ','};
  const std::vector<std::string> columns{"index", "major", "minor", "long_axis_deg",
                                         "eccentricity"};
};

TEST_F(LiveTextsTest, AWholeReceptionHasTheWindowsTextsAndItsLongAxisToTheShownDigits) {
  ShowBar();
  display.ShowStatusLine(Display::kMessageLine, "acquisition reussie 1200 byte recus");
  // By hand: Surf 40, Gx 9.5, Gy 11.5; I1 = 4 * sum((c - 9.5)^2) = 330, I2 = 10 * 5 = 50;
  // the angle -pi/2 in degrees with 3.14159: -90.0000760198121 to 15 digits. Major
  // 4 sqrt(330/40) = 11.489..., minor 4 sqrt(50/40) = 4.472..., eccentricity
  // sqrt(1 - 50/330) = 0.92113..., the long axis horizontal; -0.0049 rounds to -0.00.
  const NamedTexts texts = LiveTexts(display, true, columns,
                                     {"1", "11.489125293076057", "4.47213595499958",
                                      "-0.0049", "0.9211323729436766"},
                                     ',');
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
                       {"long_axis_deg", "-0,00"},
                       {"major", "11,49"},
                       {"minor", "4,47"},
                       {"eccentricity", "0,921"},
                       {"message", "acquisition reussie 1200 byte recus"}}));
}

TEST_F(LiveTextsTest, AFailedReceptionHasOnlyItsMessage) {
  ShowBar();  // the last results stay on the window, but they are not this reception's
  display.ShowStatusLine(Display::kMessageLine, "Erreur acquisition 10 byte recus");
  const NamedTexts texts = LiveTexts(display, false, columns, {"2", "", "", "", ""}, ',');
  ASSERT_EQ(texts.size(), 12u);
  for (size_t i = 0; i + 1 < texts.size(); ++i) EXPECT_EQ(texts[i].second, "") << texts[i].first;
  EXPECT_EQ(texts.back(), (std::pair<std::string, std::string>{
                              "message", "Erreur acquisition 10 byte recus"}));
}

TEST_F(LiveTextsTest, AFrameWithoutAShapeHasResultsButNoLongAxis) {
  ShowBar();
  const NamedTexts texts = LiveTexts(display, true, columns, {"3", "", "", "", ""}, '.');
  EXPECT_EQ(texts[1], (std::pair<std::string, std::string>{"gx", "9,5"}));
  for (size_t i = 7; i < 11; ++i) EXPECT_EQ(texts[i].second, "") << texts[i].first;
}

}  // namespace
}  // namespace gris
