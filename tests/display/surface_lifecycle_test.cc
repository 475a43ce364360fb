/*
 * Checks how a GraphicsSurface opens, reports failure, draws and closes, against a fake window
 * that records what it is told. Open builds the fake, lets the test set faults on it, hands it to
 * the surface and runs DetectGraph before InitGraph. The tests then compare the surface's own
 * answers, such as GraphResult and GetMaxX, with the fake's fields. After a failed opening or a
 * close, drawing calls must have no effect.
 */
#include <gtest/gtest.h>

#include <memory>

#include "display/graphics_surface.h"
#include "support/fake_window.h"

namespace gris {
namespace {

// The surface owns the window; the raw pointer was taken before the move and is only good while
// the surface lives.
struct Opened {
  FakeWindow* window;
  std::unique_ptr<GraphicsSurface> surface;
};

// A surface on a fake window of the given size, set up by `prepare`, then detected
// and initialised as the program does it.
template <typename Prepare>
Opened Open(int width, int height, Prepare prepare) {
  auto window = std::make_unique<FakeWindow>(width, height);
  FakeWindow* fake = window.get();
  // Runs before the surface exists, so a fault set here is in place when DetectGraph first asks
  // the window.
  prepare(*fake);
  auto surface = std::make_unique<GraphicsSurface>(std::move(window));
  int16_t driver = -100;
  int16_t mode = -100;
  surface->DetectGraph(&driver, &mode);
  surface->InitGraph(&driver, &mode, "");
  return {fake, std::move(surface)};
}

TEST(SurfaceLifecycleTest, OpensAWindowOfTheDetectedSize) {
  auto [window, surface] = Open(640, 480, [](FakeWindow&) {});
  EXPECT_EQ(surface->GraphResult(), grOk);
  EXPECT_EQ(surface->GetMaxX(), 639);
  EXPECT_EQ(surface->GetMaxY(), 479);
  EXPECT_TRUE(window->is_open);
  EXPECT_EQ(window->open_width, 640);
  EXPECT_EQ(window->open_height, 480);
  EXPECT_EQ(window->title, "Graph window application");
  EXPECT_EQ(window->image, &surface->Image());
  // Opened black, drawing with copy, thin solid lines, colour 255, whole window.
  for (int x : {0, 320, 639}) EXPECT_EQ(surface->GetPixel(static_cast<int16_t>(x), 479), 0);
  surface->Line(0, 0, 639, 0);
  EXPECT_EQ(surface->GetPixel(639, 0), 255);
  EXPECT_EQ(surface->GetPixel(639, 1), 0);
  // Drawn again to tell copy from XOR, which would give 255 ^ 255 = 0 here.
  surface->Line(0, 0, 639, 0);
  EXPECT_EQ(surface->GetPixel(639, 0), 255);
}

TEST(SurfaceLifecycleTest, DetectGraphGivesTheWindowDriver) {
  FakeWindow* fake = nullptr;
  auto window = std::make_unique<FakeWindow>(100, 50);
  fake = window.get();
  GraphicsSurface surface(std::move(window));
  int16_t driver = -100, mode = -100;
  surface.DetectGraph(&driver, &mode);
  EXPECT_EQ(driver, WindowDriver);
  EXPECT_EQ(mode, WindowMode);
  EXPECT_FALSE(fake->is_open);
  EXPECT_EQ(surface.GetMaxX(), -1);  // nothing open yet
}

TEST(SurfaceLifecycleTest, SizeIsLimitedToSixteenBitCoordinates) {
  auto [window, surface] = Open(40000, 20, [](FakeWindow&) {});
  // 40000 does not fit in int16_t, so the width is cut to 32767 and the last column is one less.
  EXPECT_EQ(surface->GetMaxX(), 32766);
  EXPECT_EQ(window->open_width, 32767);
}

TEST(SurfaceLifecycleTest, NoDisplayFailsInGraphResult) {
  auto [window, surface] = Open(640, 480, [](FakeWindow& w) { w.detect_fails = true; });
  EXPECT_NE(surface->GraphResult(), grOk);
  // InitGraph still runs after the failed detection, but must not try to open the window.
  EXPECT_EQ(window->open_count, 0);
  EXPECT_EQ(surface->GetMaxX(), -1);
}

TEST(SurfaceLifecycleTest, WindowThatCannotOpenFailsInGraphResultAndDrawsNothing) {
  auto [window, surface] = Open(640, 480, [](FakeWindow& w) { w.open_fails = true; });
  EXPECT_NE(surface->GraphResult(), grOk);
  EXPECT_EQ(window->open_count, 1);
  EXPECT_EQ(surface->GetMaxX(), -1);
  surface->PutPixel(0, 0, 5);
  surface->Line(0, 0, 10, 10);
  surface->OutTextXY(0, 0, "abc");
  surface->ClearDevice();
  // With no image to read, GetPixel gives 0 rather than the 5 put above.
  EXPECT_EQ(surface->GetPixel(0, 0), 0);
  EXPECT_EQ(window->changes, 0);
}

TEST(SurfaceLifecycleTest, InitGraphAloneDetects) {
  auto window = std::make_unique<FakeWindow>(64, 32);
  GraphicsSurface surface(std::move(window));
  int16_t driver = Detect, mode = 0;
  surface.InitGraph(&driver, &mode, "");
  EXPECT_EQ(surface.GraphResult(), grOk);
  EXPECT_EQ(driver, WindowDriver);
  EXPECT_EQ(surface.GetMaxX(), 63);
}

TEST(SurfaceLifecycleTest, CloseGraphClosesTheWindowAndDrawingStops) {
  auto [window, surface] = Open(64, 32, [](FakeWindow&) {});
  surface->PutPixel(1, 1, 9);
  surface->CloseGraph();
  EXPECT_FALSE(window->is_open);
  EXPECT_EQ(window->close_count, 1);
  surface->PutPixel(1, 1, 9);
  // Neither the 9 drawn before closing nor the one after it can be read back.
  EXPECT_EQ(surface->GetPixel(1, 1), 0);
  EXPECT_EQ(surface->GetMaxX(), -1);
}

TEST(SurfaceLifecycleTest, EachDrawingOperationTellsTheWindowOnce) {
  auto [window, surface] = Open(64, 32, [](FakeWindow&) {});
  const int start = window->changes;
  surface->PutPixel(1, 1, 9);
  surface->PutPixel(100, 1, 9);  // clipped: nothing changed
  surface->Rectangle(0, 0, 63, 31);
  surface->OutTextXY(0, 0, "abc");
  // One each for the first pixel, the rectangle as a whole and the text as a whole.
  EXPECT_EQ(window->changes, start + 3);
}

TEST(SurfaceLifecycleTest, WindowIsToldAgainOnlyAfterItLooked) {
  auto [window, surface] = Open(64, 32, [](FakeWindow& w) { w.looks_at_changes = false; });
  const int start = window->changes;
  for (int i = 0; i < 10; ++i) surface->PutPixel(static_cast<int16_t>(i), 0, 1);
  EXPECT_EQ(window->changes, start + 1);
  // Looking re-arms the notice: the next pixel tells the window and the one after it does not,
  // hence start + 2.
  const uint64_t seen = window->image->BeginLook();
  surface->PutPixel(20, 0, 1);
  surface->PutPixel(21, 0, 1);
  EXPECT_EQ(window->changes, start + 2);
  EXPECT_GT(window->image->Generation(), seen);
}

}  // namespace
}  // namespace gris
