// The real window repainting only what changed, on a virtual X display started by
// the test itself, read back from the screen.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "display/graphics_surface.h"
#include "display/random_drawing.h"
#include "display/screen_window.h"
#include "display/x_display_support.h"

namespace gris {
namespace {

using namespace xtest;

// The pixels where the window on the screen differs from the image, whose palette
// is the grey ramp (index i shows as grey i): up to `limit` described, and the count.
int CountDifferences(const IndexedImage& image, const Screenshot& shot, int left, int top,
                     std::string* described, int limit = 10) {
  int count = 0;
  std::ostringstream text;
  for (int y = 0; y < image.Height(); ++y) {
    for (int x = 0; x < image.Width(); ++x) {
      const uint32_t want = uint32_t{image.At(x, y)} * 0x010101u;
      const uint32_t got = shot.At(left + x, top + y);
      if (got != want && ++count <= limit) {
        text << "window pixel " << x << "," << y << ": 0x" << std::hex << got
             << " instead of 0x" << want << std::dec << "\n";
      }
    }
  }
  *described = text.str();
  return count;
}

// Waits up to 10 s for the window to show the whole image; gives the differences
// left at the end, or 0.
int WaitForWindowToShow(const IndexedImage& image, int left, int top, std::string* described) {
  int count = -1;
  *described = "no screenshot";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::optional<Screenshot> shot = TakeScreenshot()) {
      count = CountDifferences(image, *shot, left, top, described);
      if (count == 0) return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return count;
}

// Opens the surface's real window on the display the environment names, and finds
// where it lies on the screen.
void OpenAndLocate(GraphicsSurface& surface, int* left, int* top) {
  int16_t driver = 0, mode = 0;
  surface.DetectGraph(&driver, &mode);
  surface.InitGraph(&driver, &mode, "");
  ASSERT_EQ(surface.GraphResult(), grOk);
  for (int i = 0; i < 100 && !LocateWindow(std::string(kWindowTitle), left, top); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The program's thread draws thousands of small changes in bursts, with pauses of
// every length between them, while the presenter paints: busy at its full rate, idle
// and woken again, a paint crossing a drawing operation. Nothing covers the window,
// so nothing is repainted whole: everything drawn reaches the screen through the
// damage record and the wake-up alone, and once the drawing stops the screen must
// show the image exactly. A lost area, or a lost wake-up after the last burst, would
// leave it stale for good.
TEST(WindowRepaintTest, EverySmallChangeReachesTheScreen) {
  for (const char* program : {"Xvfb", "xwd", "xdotool"}) {
    if (!InPath(program)) GTEST_SKIP() << program << " is not installed";
  }
  VirtualDisplay display;
  ASSERT_TRUE(display.Start()) << "Xvfb did not start";
  EnvironmentGuard environment;
  environment.Set("DISPLAY", display.name().c_str());
  environment.Set("SDL_VIDEODRIVER", "x11");

  GraphicsSurface surface(MakeScreenWindow());
  int left = 0, top = 0;
  ASSERT_NO_FATAL_FAILURE(OpenAndLocate(surface, &left, &top));
  surface.SetAllPalette(GreyRamp());
  surface.SetBkColor(30);
  surface.ClearDevice();
  std::string differences;
  ASSERT_EQ(WaitForWindowToShow(surface.Image(), left, top, &differences), 0)
      << "before the drawing:\n" << differences;

  const int width = surface.GetMaxX() + 1, height = surface.GetMaxY() + 1;
  std::mt19937 random(11);
  int step = 0;
  // Large bursts, whose damage a paint pushes as one box, then small ones, whose
  // few areas it pushes one by one.
  for (int burst = 0; burst < 320; ++burst) {
    const int most = burst < 300 ? 300 : 4;
    const int operations = std::uniform_int_distribution<int>(1, most)(random);
    for (int i = 0; i < operations; ++i) {
      DrawRandomOperation(surface, random, step++, width, height);
    }
    // No pause at all, shorter and longer than the presenter's 16 ms frame.
    const int pause_ms = std::uniform_int_distribution<int>(-10, 25)(random);
    if (pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
  }

  EXPECT_EQ(WaitForWindowToShow(surface.Image(), left, top, &differences), 0)
      << "after " << step << " operations:\n" << differences;
  surface.CloseGraph();
}

// WaitUntilShown returns only once the screen shows what was drawn before it: read
// from the server's own memory right after it returns, every change is there,
// though the presenter paints at most once a frame interval and the changes come
// back to back.
TEST(WindowRepaintTest, WaitUntilShownReturnsWithTheDrawingOnTheScreen) {
  for (const char* program : {"Xvfb", "xdotool"}) {
    if (!InPath(program)) GTEST_SKIP() << program << " is not installed";
  }
  char folder_template[] = "/tmp/gris-screen-XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const std::string folder = folder_template;
  {
    VirtualDisplay display;
    ASSERT_TRUE(display.Start("800x600x24", folder)) << "Xvfb did not start";
    LiveScreen screen;
    ASSERT_TRUE(screen.Open(folder)) << "no screen file";
    EnvironmentGuard environment;
    environment.Set("DISPLAY", display.name().c_str());
    environment.Set("SDL_VIDEODRIVER", "x11");

    GraphicsSurface surface(MakeScreenWindow());
    int left = 0, top = 0;
    ASSERT_NO_FATAL_FAILURE(OpenAndLocate(surface, &left, &top));
    // The window is mapped and has painted itself once (the grey ramp's black).
    for (int i = 0; i < 100 && screen.At(left + 20, top + 20) != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(screen.At(left + 20, top + 20), 0u) << "the window never showed";

    int stale = 0;
    for (int change = 1; change <= 40; ++change) {
      const auto grey = static_cast<uint8_t>(change * 6);
      surface.SetColor(grey);
      for (int16_t y = 10; y < 30; ++y) surface.Line(10, y, 40, y);
      surface.WaitUntilShown(5000);
      if (screen.At(left + 20, top + 20) != grey * 0x010101u) ++stale;
    }
    EXPECT_EQ(stale, 0) << "changes not yet on the screen when the wait returned";
    surface.CloseGraph();
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace gris
