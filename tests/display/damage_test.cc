// The damage record: which areas each drawing operation changed, for the window to
// repaint only those.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "display/damage_record.h"
#include "display/random_drawing.h"
#include "display/surface_test_support.h"

namespace gris {

// For gtest's messages.
void PrintTo(const DamageRecord::Rect& r, std::ostream* out) {
  *out << "[" << r.left << "," << r.top << " - " << r.right << "," << r.bottom << "]";
}

namespace {

using Rect = DamageRecord::Rect;

std::string Describe(const std::vector<Rect>& rects) {
  std::ostringstream text;
  for (const Rect& r : rects) PrintTo(r, &text);
  return text.str();
}

bool Inside(const Rect& r, int x, int y) {
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// The record keeps bands of 8 rows: rows 0 to 7, 8 to 15, and so on.
TEST(DamageRecordTest, TakeGivesConsecutiveBandsAsOneRectangleAndLeavesThemClean) {
  DamageRecord record;
  record.Reset(44);  // six bands, the last of 4 rows
  EXPECT_FALSE(record.Pending());
  record.Add(5, 2, 9, 4);
  record.Add(1, 6, 3, 6);     // the same band: its span widens to the left
  record.Add(4, 8, 4, 8);     // the band below: the same rectangle
  record.Add(0, 24, 0, 25);   // after a clean band: a rectangle of its own
  record.Add(11, 31, 11, 31);
  record.Add(4, 43, 6, 43);   // the last row, after a clean band
  record.Add(3, 20, 2, 20);   // empty: nothing
  EXPECT_TRUE(record.Pending());
  std::vector<Rect> rects{{7, 7, 7, 7}};  // replaced, not added to
  record.Take(&rects);
  EXPECT_EQ(rects, (std::vector<Rect>{{1, 0, 9, 15}, {0, 24, 11, 31}, {4, 40, 6, 43}}));
  EXPECT_FALSE(record.Pending());
  record.Take(&rects);
  EXPECT_TRUE(rects.empty()) << Describe(rects);
  // Damage added after a take is in the next one, not merged with what was taken.
  record.Add(2, 13, 2, 17);
  record.Take(&rects);
  EXPECT_EQ(rects, (std::vector<Rect>{{2, 8, 2, 23}}));
}

TEST(DamageRecordTest, WidestColumnsOfALargeWindowAreKept) {
  DamageRecord record;
  record.Reset(2);
  record.Add(32766, 0, 32766, 0);
  record.Add(0, 1, 32766, 1);
  std::vector<Rect> rects;
  record.Take(&rects);
  EXPECT_EQ(rects, (std::vector<Rect>{{0, 0, 32766, 1}}));
}

// Each drawing operation, from a window full of a pattern, must leave damage that
// covers every pixel it changed, and that stays within the area it could touch
// (worked out by hand below, then widened to whole bands of 8 rows): damage that
// covered the whole window each time would repaint everything, as if there were no
// record.
class DamageTest : public SurfaceTest {
 protected:
  IndexedImage& Shown() { return *window().image; }
  std::vector<Rect> Take() {
    std::vector<Rect> rects;
    std::vector<uint32_t> copy(static_cast<size_t>(Width() * Height()));
    Shown().CopyChanges(false, 1000, &rects, copy.data(), Width() * sizeof(uint32_t));
    return rects;
  }
};

struct OperationCase {
  const char* name;
  std::function<void(GraphicsSurface&)> draw;
  Rect bound;  // where the damage may lie, in window pixels
};

TEST_F(DamageTest, DamageCoversEveryChangedPixelAndNoMore) {
  // The window is 40 x 30. XOR with 0x81 changes every pixel it touches.
  const auto xor_mode = [](GraphicsSurface& s) {
    s.SetWriteMode(XORPut);
    s.SetColor(0x81);
  };
  const auto thick = [](GraphicsSurface& s) { s.SetLineStyle(SolidLn, 0, ThickWidth); };
  const std::vector<OperationCase> cases = {
      {"pixel", [](GraphicsSurface& s) { s.PutPixel(5, 7, 3); }, {5, 7, 5, 7}},
      {"pixel at the far corner", [](GraphicsSurface& s) { s.PutPixel(39, 29, 3); },
       {39, 29, 39, 29}},
      {"line, x major",
       [&](GraphicsSurface& s) { xor_mode(s), s.Line(2, 3, 30, 9); }, {2, 3, 30, 9}},
      {"line, y major, right to left",
       [&](GraphicsSurface& s) { xor_mode(s), s.Line(9, 25, 4, 2); }, {4, 2, 9, 25}},
      {"thick line, x major",
       [&](GraphicsSurface& s) { xor_mode(s), thick(s), s.Line(3, 10, 33, 14); },
       {2, 9, 34, 15}},
      {"thick line, y major",
       [&](GraphicsSurface& s) { xor_mode(s), thick(s), s.Line(10, 2, 14, 27); },
       {9, 1, 15, 28}},
      {"thick point",
       [&](GraphicsSurface& s) { xor_mode(s), thick(s), s.Line(20, 20, 20, 20); },
       {19, 19, 21, 21}},
      {"thick line along the top edge",
       [&](GraphicsSurface& s) { xor_mode(s), thick(s), s.Line(0, 0, 39, 0); },
       {0, 0, 39, 1}},
      {"line from far outside",
       [&](GraphicsSurface& s) { xor_mode(s), s.Line(-50, 5, 100, 25); }, {0, 4, 39, 26}},
      {"copied line", [](GraphicsSurface& s) { s.SetColor(200), s.Line(1, 28, 38, 28); },
       {1, 28, 38, 28}},
      {"rectangle", [&](GraphicsSurface& s) { xor_mode(s), s.Rectangle(3, 4, 20, 15); },
       {3, 4, 20, 15}},
      {"thick rectangle",
       [&](GraphicsSurface& s) { xor_mode(s), thick(s), s.Rectangle(3, 4, 20, 15); },
       {2, 3, 21, 16}},
      {"rectangle past the bottom right",
       [&](GraphicsSurface& s) { xor_mode(s), s.Rectangle(30, 20, 45, 35); },
       {30, 20, 39, 29}},
      {"text", [](GraphicsSurface& s) { s.SetColor(200), s.OutTextXY(2, 3, "Ab"); },
       {2, 3, 17, 10}},
      {"text cut at the right edge",
       [](GraphicsSurface& s) { s.SetColor(200), s.OutTextXY(35, 20, "XYZ"); },
       {35, 20, 39, 27}},
      {"text cut at the top edge",
       [](GraphicsSurface& s) { s.SetColor(200), s.OutTextXY(-3, -4, "gM"); },
       {0, 0, 12, 3}},
      {"text in XOR mode is copied",
       [&](GraphicsSurface& s) { xor_mode(s), s.OutTextXY(4, 12, "8"); }, {4, 12, 11, 19}},
      {"clear", [](GraphicsSurface& s) { s.SetBkColor(9), s.ClearDevice(); },
       {0, 0, 39, 29}},
      {"clear with a small viewport: the whole window all the same",
       [](GraphicsSurface& s) {
         s.SetViewPort(10, 8, 25, 20, true), s.SetBkColor(9), s.ClearDevice();
       },
       {0, 0, 39, 29}},
      {"row of pixels cut at the left",
       [](GraphicsSurface& s) {
         const std::vector<uint8_t> row(10, 77);
         s.PutPixelRow(-3, 12, row);
       },
       {0, 12, 6, 12}},
      {"line clipped to the viewport",
       [&](GraphicsSurface& s) {
         s.SetViewPort(10, 8, 25, 20, true), xor_mode(s), s.Line(-5, -5, 40, 40);
       },
       {10, 8, 25, 20}},
      {"thick rectangle clipped to the viewport",
       [&](GraphicsSurface& s) {
         s.SetViewPort(10, 8, 25, 20, true), xor_mode(s), thick(s), s.Rectangle(0, 0, 30, 30);
       },
       {10, 8, 25, 20}},
      {"text clipped to the viewport",
       [](GraphicsSurface& s) {
         s.SetViewPort(10, 8, 25, 20, true), s.SetColor(200), s.OutTextXY(-2, 9, "WWWW");
       },
       {10, 17, 25, 20}},
      {"pixel outside the viewport, clipping off",
       [](GraphicsSurface& s) { s.SetViewPort(10, 8, 25, 20, false), s.PutPixel(20, 20, 5); },
       {30, 28, 30, 28}},
      {"line past the viewport, clipping off",
       [&](GraphicsSurface& s) {
         s.SetViewPort(10, 8, 25, 20, false), xor_mode(s), s.Line(-5, -5, 20, 20);
       },
       {5, 3, 30, 28}},
  };
  for (const OperationCase& c : cases) {
    SCOPED_TRACE(c.name);
    surface().SetViewPort(0, 0, 39, 29, true);
    surface().SetWriteMode(CopyPut);
    surface().SetLineStyle(SolidLn, 0, NormWidth);
    FillPattern();
    Take();
    const auto before = Pixels();
    c.draw(surface());
    const auto changed = Changed(before, Pixels());
    const std::vector<Rect> damage = Take();
    ASSERT_FALSE(changed.empty()) << "the case draws nothing";
    for (const auto& [x, y] : changed) {
      bool covered = false;
      for (const Rect& r : damage) covered = covered || Inside(r, x, y);
      EXPECT_TRUE(covered) << "pixel " << x << "," << y << " changed outside the damage "
                           << Describe(damage);
    }
    const Rect bands{c.bound.left, c.bound.top / 8 * 8, c.bound.right,
                     std::min(c.bound.bottom / 8 * 8 + 7, Height() - 1)};
    for (const Rect& r : damage) {
      EXPECT_TRUE(Inside(bands, r.left, r.top) && Inside(bands, r.right, r.bottom))
          << "damage " << Describe({r}) << " beyond " << Describe({bands});
    }
  }
}

TEST_F(DamageTest, PaletteChangeDamagesTheWholeWindowWhateverTheViewport) {
  PaletteType palette;
  palette.size = 2;
  palette.colors[1] = {10, 20, 30};
  for (const bool clip : {false, true}) {
    SCOPED_TRACE(clip ? "clipped to a small viewport" : "viewport not clipping");
    surface().SetViewPort(10, 8, 25, 20, clip);
    Take();
    surface().SetAllPalette(palette);
    EXPECT_EQ(Take(), (std::vector<Rect>{{0, 0, 39, 29}}));
  }
}

TEST_F(DamageTest, OperationThatDrawsNothingDamagesNothingAndWakesNoOne) {
  Take();
  const int changes = window().changes;
  surface().Line(100, 100, 120, 120);
  surface().Rectangle(-20, -20, -5, -5);
  surface().OutTextXY(0, 40, "hidden");
  surface().OutTextXY(0, 0, "");
  surface().PutPixel(-1, 0, 9);
  surface().SetViewPort(10, 8, 25, 20, true);
  surface().Line(-9, -7, -1, -1);  // inside the window, outside the clip box
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(window().changes, changes);
}

// A batch tells nothing while it lasts, nested ones included; when the outermost
// ends, the window is told once and the damage of everything drawn in it is there.
TEST_F(DamageTest, BatchHandsItsDamageOverOnceWhenItEnds) {
  Take();
  const int changes = window().changes;
  {
    DrawingBatch outer(surface());
    surface().PutPixel(5, 7, 3);
    {
      DrawingBatch inner(surface());
      surface().SetColor(200);
      surface().Line(1, 28, 38, 28);
    }
    surface().PutPixel(30, 2, 4);
    EXPECT_EQ(window().changes, changes);
  }
  EXPECT_EQ(window().changes, changes + 1);
  // Band 0 (rows 0 to 7) from column 5 to 30; band 3 (rows 24 to 29, the last) from
  // 1 to 38; nothing in between.
  EXPECT_EQ(Take(), (std::vector<Rect>{{5, 0, 30, 7}, {1, 24, 38, 29}}));
  // The next operation outside a batch is handed over at once again.
  surface().PutPixel(0, 10, 1);
  EXPECT_EQ(Take(), (std::vector<Rect>{{0, 8, 0, 15}}));
  EXPECT_EQ(window().changes, changes + 2);
}

// An open surface on a fake window that leaves the hand-over to the test, which
// plays the presenter on a thread of its own.
struct HandOverSurface {
  HandOverSurface(int width, int height) : surface(MakeWindow(width, height, &window)) {
    int16_t driver = 0, mode = 0;
    surface.InitGraph(&driver, &mode, "");
  }
  static std::unique_ptr<FakeWindow> MakeWindow(int width, int height, FakeWindow** kept) {
    auto owned = std::make_unique<FakeWindow>(width, height);
    owned->looks_at_changes = false;
    *kept = owned.get();
    return owned;
  }
  IndexedImage& Image() { return *window->image; }

  FakeWindow* window = nullptr;
  GraphicsSurface surface;
};

// The drawer draws many small things while another thread plays the presenter: it
// copies only the damaged areas into a picture of its own, over and over. After
// each burst of drawing the drawer waits for one more look of the presenter, then
// checks that the copy equals the image: damage lost between the two threads
// during the burst would leave some of it stale. Checking after each short
// burst keeps a loss from being hidden by later drawing over the same place.
TEST(DamageHandOverTest, CopyingOnlyTheDamagedAreasKeepsUpWithTheDrawing) {
  constexpr int kWidth = 160, kHeight = 100;
  HandOverSurface opened(kWidth, kHeight);
  ASSERT_EQ(opened.surface.GraphResult(), grOk);
  GraphicsSurface& surface = opened.surface;
  IndexedImage& image = opened.Image();

  // Converted through the grey ramp the image starts with: entry i is i * 0x010101.
  std::vector<uint32_t> copy(static_cast<size_t>(kWidth * kHeight), 0);
  // The drawer asks for a look by raising `asked`; the presenter gives the number of
  // the last request it had seen before a whole look in `answered`.
  std::atomic<int> asked{0}, answered{0};
  std::atomic<bool> done{false};
  std::thread presenter([&] {
    std::vector<Rect> rects;
    while (!done.load(std::memory_order_acquire)) {
      const int request = asked.load(std::memory_order_acquire);
      image.CopyChanges(false, 64, &rects, copy.data(), kWidth * sizeof(uint32_t));
      answered.store(request, std::memory_order_release);
    }
  });

  std::mt19937 random(7);
  int step = 0;
  int stale = 0;
  for (int burst = 1; burst <= 4000 && stale == 0; ++burst) {
    const int operations = std::uniform_int_distribution<int>(1, 60)(random);
    {
      // One burst in three is drawn as a batch, handed over when it ends.
      std::optional<DrawingBatch> batch;
      if (burst % 3 == 0) batch.emplace(surface);
      for (int i = 0; i < operations; ++i) {
        DrawRandomOperation(surface, random, step++, kWidth, kHeight);
      }
    }
    asked.store(burst, std::memory_order_release);
    while (answered.load(std::memory_order_acquire) != burst) std::this_thread::yield();
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (copy[static_cast<size_t>(y * kWidth + x)] != image.At(x, y) * 0x010101u &&
            ++stale <= 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << " not copied after burst " << burst;
        }
      }
    }
  }
  done.store(true, std::memory_order_release);
  presenter.join();
  EXPECT_EQ(stale, 0);
}

// The presenter never copies an operation half done: the drawer clears the window to
// one grey after another, a row at a time inside one operation, while the presenter
// copies the whole window over and over; each copy must be of a single grey.
TEST(DamageHandOverTest, ACopyNeverShowsAnOperationHalfDone) {
  constexpr int kWidth = 64, kHeight = 300;
  HandOverSurface opened(kWidth, kHeight);
  ASSERT_EQ(opened.surface.GraphResult(), grOk);
  GraphicsSurface& surface = opened.surface;
  IndexedImage& image = opened.Image();

  std::atomic<bool> done{false};
  std::atomic<int> copies{0}, torn{0};
  std::thread presenter([&] {
    std::vector<Rect> rects;
    std::vector<uint32_t> copy(static_cast<size_t>(kWidth * kHeight));
    while (!done.load(std::memory_order_acquire)) {
      image.CopyChanges(true, 64, &rects, copy.data(), kWidth * sizeof(uint32_t));
      if (std::any_of(copy.begin(), copy.end(), [&](uint32_t p) { return p != copy[0]; })) {
        torn.fetch_add(1);
      }
      copies.fetch_add(1);
    }
  });
  for (int i = 0; i < 3000 || copies.load() < 200; ++i) {
    surface.SetBkColor(static_cast<uint8_t>(i % 2 == 0 ? 60 : 200));
    surface.ClearDevice();
  }
  done.store(true, std::memory_order_release);
  presenter.join();
  EXPECT_EQ(torn.load(), 0) << "of " << copies.load() << " copies";
}

}  // namespace
}  // namespace gris
