#include "display/display.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display/display_test_support.h"
#include "display/overlays.h"
#include "display/picture_rendering.h"
#include "picture/moments.h"
#include "support/fake_window.h"

namespace gris {
namespace {

constexpr char kHelp[] = "commandes : <Q>uit";
constexpr char kSizeLine[] = "taille x : 639 taille y :479 nb coul : 255";
constexpr char kPortLine[] = "Port serie : COM3";
constexpr char kZeroResults[] = "Gx :0; Gy :0; Surf :0; I1 :0; I2 :0; angle : 0 degre";

// A display over a fake window, with the run's picture and settings.
struct DisplayRig {
  std::unique_ptr<FakeWindow> owned_window;
  FakeWindow* window;
  GraphicsSurface surface;
  Picture picture;
  Settings settings;
  Display display;

  explicit DisplayRig(int width = 640, int height = 480)
      : owned_window(std::make_unique<FakeWindow>(width, height)),
        window(owned_window.get()),
        surface(std::move(owned_window)),
        display(surface, picture, settings, '.') {}

  bool Open() { return display.OpenDisplay(kHelp, 3); }
  std::vector<uint8_t> Pixels() const { return Snapshot(surface); }
  int Width() const { return surface.Image().Width(); }
};

// A black window of the same size with the given texts written in colour 200, each
// at its own point: what the status lines alone should look like.
std::vector<uint8_t> TextsOnBlack(int width, int height,
                                  const std::vector<std::pair<int, std::string>>& lines) {
  OpenedSurface expected(width, height);
  expected->SetColor(200);
  for (const auto& [y, text] : lines) expected->OutTextXY(10, static_cast<int16_t>(y), text);
  return Snapshot(*expected);
}

TEST(DisplayTest, OpensWithTheGreyPaletteAndFourStatusLines) {
  DisplayRig rig;
  ASSERT_TRUE(rig.Open());
  EXPECT_TRUE(rig.window->is_open);
  for (int i = 0; i < 256; ++i) {
    const auto grey = static_cast<uint32_t>(i);
    ASSERT_EQ(rig.surface.Image().PaletteEntry(i), grey << 16 | grey << 8 | grey) << i;
  }
  EXPECT_EQ(rig.display.StatusLineText(1), kHelp);
  EXPECT_EQ(rig.display.StatusLineText(2), kSizeLine);
  EXPECT_EQ(rig.display.StatusLineText(3), kPortLine);
  EXPECT_EQ(rig.display.StatusLineText(4), kZeroResults);
  EXPECT_EQ(rig.display.StatusLineText(5), "");
  // Nothing but the four lines: the picture area is black.
  EXPECT_EQ(Difference(rig.Pixels(),
                       TextsOnBlack(640, 480,
                                    {{369, kHelp}, {384, kSizeLine}, {399, kPortLine},
                                     {414, kZeroResults}}),
                       rig.Width()),
            "");
}

TEST(DisplayTest, OpeningThatFailsWritesNothing) {
  for (const bool detect_fails : {false, true}) {
    DisplayRig rig;
    rig.window->detect_fails = detect_fails;
    rig.window->open_fails = true;
    EXPECT_FALSE(rig.Open());
    EXPECT_FALSE(rig.window->is_open);
    for (int16_t line = 1; line <= 5; ++line) EXPECT_EQ(rig.display.StatusLineText(line), "");
  }
}

TEST(DisplayTest, StatusLinesLieFifteenPixelsApartAboveTheBottom) {
  DisplayRig rig(640, 1050);
  ASSERT_TRUE(rig.Open());
  const std::array<std::string, 5> texts = {"un", "deux", "trois", "quatre", "cinq"};
  for (int16_t line = 1; line <= 5; ++line) {
    rig.display.ShowStatusLine(line, texts[static_cast<size_t>(line - 1)]);
  }
  EXPECT_EQ(Difference(rig.Pixels(),
                       TextsOnBlack(640, 1050,
                                    {{939, "un"}, {954, "deux"}, {969, "trois"},
                                     {984, "quatre"}, {999, "cinq"}}),
                       rig.Width()),
            "");
}

TEST(DisplayTest, ANewTextLeavesNoTraceOfTheOldOne) {
  const struct {
    std::string first, second;
  } cases[] = {
      {std::string(300, 'W'), "ok"},
      {"acquisition reussie 65027 byte recus", ""},
      {"", "Erreur acquisition 2 byte recus"},
  };
  for (const auto& c : cases) {
    DisplayRig rig;
    ASSERT_TRUE(rig.Open());
    rig.display.ShowStatusLine(Display::kMessageLine, c.first);
    rig.display.ShowStatusLine(Display::kMessageLine, c.second);
    EXPECT_EQ(rig.display.StatusLineText(5), c.second);
    EXPECT_EQ(Difference(rig.Pixels(),
                         TextsOnBlack(640, 480,
                                      {{369, kHelp},
                                       {384, kSizeLine},
                                       {399, kPortLine},
                                       {414, kZeroResults},
                                       {429, c.second}}),
                         rig.Width()),
              "")
        << "after \"" << c.first << "\"";
  }
}

// A count in progress is drawn only when the window has taken the last one drawn,
// and a thirtieth of a second after it at the soonest: listeners and StatusLineText
// have every count; the window the ones it can show; the text that follows erases
// what was drawn, whatever was skipped.
TEST(DisplayTest, ProgressIsDrawnOnlyOnceTheWindowTookTheLastOne) {
  DisplayRig rig;
  ASSERT_TRUE(rig.Open());
  std::chrono::steady_clock::time_point now{std::chrono::seconds(100)};
  rig.display.SetProgressClock([&] { return now; });
  using std::chrono::milliseconds;
  std::vector<std::string> heard;
  rig.display.SetLineListener([&](int16_t, std::string_view text) { heard.emplace_back(text); });
  const auto take = [&] {  // what the window's presenter does at each repaint
    std::vector<DamageRecord::Rect> rects;
    std::vector<uint32_t> copy(static_cast<size_t>(rig.Width()) * 480);
    rig.window->image->CopyChanges(false, 64, &rects, copy.data(), rig.Width() * 4);
  };
  const auto with_line5 = [&](const char* text) {
    return TextsOnBlack(640, 480, {{369, kHelp}, {384, kSizeLine}, {399, kPortLine},
                                   {414, kZeroResults}, {429, text}});
  };
  take();
  rig.display.ShowProgress(Display::kMessageLine, "512");
  rig.display.ShowProgress(Display::kMessageLine, "1024");  // "512" not yet taken
  EXPECT_EQ(rig.display.StatusLineText(5), "1024");
  EXPECT_EQ(Difference(rig.Pixels(), with_line5("512"), rig.Width()), "");
  take();
  now += milliseconds(32);  // taken, but too soon after "512"
  rig.display.ShowProgress(Display::kMessageLine, "1536");
  EXPECT_EQ(Difference(rig.Pixels(), with_line5("512"), rig.Width()), "");
  now += milliseconds(1);
  rig.display.ShowProgress(Display::kMessageLine, "1792");
  EXPECT_EQ(Difference(rig.Pixels(), with_line5("1792"), rig.Width()), "");
  now += milliseconds(40);  // long enough, but "1792" not yet taken
  rig.display.ShowProgress(Display::kMessageLine, "2048");
  rig.display.ShowStatusLine(Display::kMessageLine, "acquisition reussie 2100 byte recus");
  EXPECT_EQ(Difference(rig.Pixels(), with_line5("acquisition reussie 2100 byte recus"),
                       rig.Width()),
            "");
  EXPECT_EQ(heard, (std::vector<std::string>{"512", "1024", "1536", "1792", "2048",
                                             "acquisition reussie 2100 byte recus"}));
}

TEST(DisplayTest, TextsAreCutTo255Characters) {
  DisplayRig rig;
  ASSERT_TRUE(rig.Open());
  rig.display.ShowStatusLine(Display::kMessageLine, std::string(255, 'a') + "bcd");
  EXPECT_EQ(rig.display.StatusLineText(5), std::string(255, 'a'));
}

// Erasing paints the old glyphs black and nothing else: what else lies in the
// line's area stays.
TEST(DisplayTest, ErasingTouchesOnlyTheOldGlyphs) {
  DisplayRig rig;
  ASSERT_TRUE(rig.Open());
  FillPattern(rig.surface);
  const std::vector<uint8_t> before = rig.Pixels();
  rig.display.ShowStatusLine(Display::kMessageLine, "A");
  rig.display.ShowStatusLine(Display::kMessageLine, "B");
  const std::vector<uint8_t> a = TextsOnBlack(640, 480, {{429, "A"}});
  const std::vector<uint8_t> b = TextsOnBlack(640, 480, {{429, "B"}});
  std::vector<uint8_t> expected = before;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (a[i] != 0) expected[i] = 0;
    if (b[i] != 0) expected[i] = 200;
  }
  EXPECT_EQ(Difference(rig.Pixels(), expected, rig.Width()), "");
}

struct RefreshCase {
  const char* name;
  bool make_example;  // the 3 x 2 example picture, else the empty one
  int16_t scale;
  bool grid_on;
  const char* results;
};

TEST(DisplayTest, RefreshDrawsThePictureItsOverlaysAndTheResults) {
  const char kExample[] =
      "Gx :0.666666666666667; Gy :0.333333333333333; Surf :3; I1 :1; I2 :0.333333333333333; "
      "angle : -45.000038009906 degre";
  const char kEmpty[] = "Gx :0; Gy :0; Surf :0; I1 :0; I2 :0; angle : -0 degre";
  const RefreshCase cases[] = {
      {"example", true, 3, false, kExample},
      {"example with grid", true, 5, true, kExample},
      {"empty", false, 1, true, kEmpty},
  };
  const uint8_t kPixels[] = {255, 128, 127, 0, 200, 10};
  for (const RefreshCase& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayRig rig;
    ASSERT_TRUE(rig.Open());
    FillPattern(rig.surface);
    const std::vector<uint8_t> before = rig.Pixels();
    const int width = c.make_example ? 3 : 0, height = c.make_example ? 2 : 0;
    if (c.make_example) {
      MakePicture(rig.picture, 3, 2, [&](int col, int row) { return kPixels[row * 3 + col]; });
    }
    rig.settings.GridOn = c.grid_on;
    rig.display.RefreshDisplay(c.scale);
    EXPECT_EQ(rig.display.StatusLineText(4), c.results);

    // The window worked out here: the picture's blocks from (20, 20), an untouched
    // column and row after them, then a frame 10 pixels wide in grey 127 around
    // both; everything else as it was. The overlays (their own tests check them
    // pixel by pixel) may only change pixels of the blocks and the 3 pixels around.
    const int s = c.scale, right = 20 + width * s, bottom = 20 + height * s;
    const std::vector<uint8_t> after = rig.Pixels();
    int overlay_pixels = 0;
    for (int y = 0; y < 360; ++y) {  // above the status lines
      for (int x = 0; x < rig.Width(); ++x) {
        const size_t i = static_cast<size_t>(y * rig.Width() + x);
        uint8_t expected = before[i];
        const bool in_frame = x >= 10 && x <= right + 10 && y >= 10 && y <= bottom + 10 &&
                              !(x >= 20 && x <= right && y >= 20 && y <= bottom);
        if (in_frame) expected = 127;
        const bool in_blocks = x >= 20 && x < right && y >= 20 && y < bottom;
        if (in_blocks) expected = kPixels[(y - 20) / s * 3 + (x - 20) / s];
        if (after[i] == expected) continue;
        const bool near_blocks = x >= 17 && x < right + 3 && y >= 17 && y < bottom + 3;
        EXPECT_TRUE(near_blocks) << "(" << x << ", " << y << ") is " << int{after[i]}
                                 << ", not " << int{expected};
        ++overlay_pixels;
      }
    }
    // The empty picture's two axes are one point, drawn twice in exclusive-or.
    if (c.make_example) {
      EXPECT_GT(overlay_pixels, 0) << "the axes are drawn";
    }
  }
}

TEST(DisplayTest, TheRuleMeasuresItsRegionAtItsLevelAndItsOutlineIsDrawn) {
  DisplayRig rig;
  MeasureRule rule;
  rule.threshold = 59;
  rule.roi = PictureRegion{10, 10, 20, 20};
  rig.display.SetMeasureRule(rule);
  ASSERT_TRUE(rig.Open());
  MakePicture(rig.picture, 100, 100, [](int, int) { return uint8_t{60}; });
  rig.display.RefreshDisplay(1);
  // Every pixel is above 59; the region's 20 x 20 count, centred on (19.5, 19.5).
  EXPECT_TRUE(rig.display.StatusLineText(Display::kResultsLine).starts_with(
      "Gx :19.5; Gy :19.5; Surf :400;"))
      << rig.display.StatusLineText(Display::kResultsLine);
  // The picture starts at (20, 20): the region's border blocks run from 30 to 49,
  // inverted (60 ^ 255) along the edge, left alone inside and outside.
  const IndexedImage& image = rig.surface.Image();
  for (const auto& [x, y] : {std::pair{30, 30}, {49, 49}, {35, 30}, {30, 45}, {49, 33}}) {
    EXPECT_EQ(image.At(x, y), 195) << x << "," << y;
  }
  for (const auto& [x, y] : {std::pair{31, 31}, {29, 30}, {50, 49}, {35, 48}}) {
    EXPECT_EQ(image.At(x, y), 60) << x << "," << y;
  }
}

TEST(DisplayTest, ASmallerPictureLeavesTheRestOfALargerOne) {
  DisplayRig rig;
  ASSERT_TRUE(rig.Open());
  MakePicture(rig.picture, 100, 100, [](int, int) { return uint8_t{200}; });
  rig.display.RefreshDisplay(1);
  MakePicture(rig.picture, 50, 50, [](int, int) { return uint8_t{60}; });
  rig.display.RefreshDisplay(1);
  const IndexedImage& image = rig.surface.Image();
  EXPECT_EQ(image.At(110, 110), 200);  // old picture, outside the new frame
  EXPECT_EQ(image.At(75, 75), 127);    // the new frame
  EXPECT_EQ(image.At(65, 65), 60);     // the new picture
}

// Before another picture takes its place, everything a picture drew is erased, its
// axes past its frame included, while the copy that S put to its right stays; the
// status lines are drawn again over what was erased.
TEST(DisplayTest, ErasingAPictureLeavesNothingOfItButItsCopy) {
  DisplayRig rig;
  ASSERT_TRUE(rig.display.OpenDisplayShowing(kHelp, "dossier : runs"));
  EXPECT_EQ(rig.display.StatusLineText(3), "dossier : runs");
  // A 2 x 30 bar on the right edge of a 60 x 30 picture: its centroid on column 58.5,
  // its long axis 60 / 3 pixels across it, out to the right, far past the frame.
  MakePicture(rig.picture, 60, 30,
              [](int c, int) { return static_cast<uint8_t>(c >= 58 ? 200 : 10); });
  rig.settings.Scale = 2;
  rig.display.RefreshDisplay(2);
  rig.display.CopyPictureRight();
  const IndexedImage& image = rig.surface.Image();
  ASSERT_EQ(image.At(20 + 2 * 59 + 10 + 5, 20 + 2 * 15), 255)
      << "the axis reaches out past the frame";
  const std::vector<uint8_t> drawn = rig.Pixels();
  rig.display.ErasePicture(2);
  rig.display.RedrawStatusLines();
  // Black left of the copy, which starts 60 * 2 + 50 points from the window's left
  // edge, down to the status lines, which are as they were.
  std::vector<uint8_t> expected = drawn;
  for (size_t y = 0; y < 300; ++y) {
    for (size_t x = 0; x < 170; ++x) expected[y * 640 + x] = 0;
  }
  EXPECT_EQ(Difference(rig.Pixels(), expected, rig.Width()), "");
}

// The settings file allows a scale of 0 or below; every drawing operation then
// draws exactly as at scale 1, so the picture is still shown. One table of each
// operation, on its own and through the display, at each such scale.
TEST(DisplayTest, EveryOperationDrawsAScaleBelowOneAsOne) {
  using Operation = std::function<void(DisplayRig&, int16_t scale)>;
  const std::pair<const char*, Operation> operations[] = {
      {"picture", [](DisplayRig& r, int16_t s) { DrawPicture(r.surface, r.picture, s); }},
      {"axes", [](DisplayRig& r, int16_t s) { DrawAxes(r.surface, r.picture, s); }},
      {"grid", [](DisplayRig& r, int16_t s) { DrawGrid(r.surface, r.picture, s); }},
      {"copy", [](DisplayRig& r, int16_t s) { CopyPictureRight(r.surface, r.picture, s); }},
      {"refresh", [](DisplayRig& r, int16_t s) { r.display.RefreshDisplay(s); }},
      {"key R", [](DisplayRig& r, int16_t s) { r.display.DrawGrid(s); }},
      {"key S", [](DisplayRig& r, int16_t s) {
         r.settings.Scale = s;
         r.display.CopyPictureRight();
       }},
  };
  for (const auto& [name, operation] : operations) {
    for (const int16_t scale : {0, -5, -32768}) {
      SCOPED_TRACE(testing::Message() << name << " at scale " << scale);
      DisplayRig rig, at_one;
      for (DisplayRig* r : {&rig, &at_one}) {
        ASSERT_TRUE(r->Open());
        FillPattern(r->surface);
        MakePatternPicture(r->picture, 60, 40);
        ComputeMoments(r->picture, 127);  // results for the axes
        r->settings.GridOn = true;
      }
      operation(rig, scale);
      operation(at_one, 1);
      EXPECT_EQ(Difference(rig.Pixels(), at_one.Pixels(), rig.Width()), "");
    }
  }
}

// Far past the 16-bit range, the window shows the frame's top left corner and the
// first pixel's block; the overlays and the copy fall outside it.
TEST(DisplayTest, HugeScaleShowsTheFirstBlockAndNothingElse) {
  DisplayRig rig;
  ASSERT_TRUE(rig.Open());
  MakePatternPicture(rig.picture, 128, 128);
  rig.settings.GridOn = true;
  rig.settings.Scale = 30000;
  rig.display.RefreshDisplay(30000);
  rig.display.DrawGrid(30000);
  rig.display.CopyPictureRight();
  const IndexedImage& image = rig.surface.Image();
  for (int y = 0; y < 360; ++y) {  // above the status lines
    for (int x = 0; x < 640; ++x) {
      uint8_t expected = 0;
      if (x >= 10 && y >= 10) expected = 127;
      if (x >= 20 && y >= 20) expected = rig.picture.Pixels[0];
      ASSERT_EQ(image.At(x, y), expected) << "at (" << x << "," << y << ")";
    }
  }
}

TEST(DisplayTest, CloseClosesTheWindow) {
  DisplayRig rig;
  ASSERT_TRUE(rig.Open());
  rig.display.CloseDisplay();
  EXPECT_FALSE(rig.window->is_open);
  EXPECT_EQ(rig.window->close_count, 1);
}

}  // namespace
}  // namespace gris
