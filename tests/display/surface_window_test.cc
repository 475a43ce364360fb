// The real window, on a virtual X display started by the test itself.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "display/font8x8.h"
#include "display/graphics_surface.h"
#include "display/screen_window.h"
#include "display/x_display_support.h"

namespace gris {
namespace {

using namespace xtest;

// Where the window with the surface's title lies on the root window.
bool LocateWindow(int* x, int* y) { return xtest::LocateWindow(std::string(kWindowTitle), x, y); }

void SavePpm(const Screenshot& shot, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << shot.width << " " << shot.height << "\n255\n";
  for (uint32_t pixel : shot.rgb) {
    out.put(static_cast<char>(pixel >> 16)).put(static_cast<char>(pixel >> 8));
    out.put(static_cast<char>(pixel));
  }
}

struct Expected {
  int x, y;
  uint8_t grey;
};

// Waits for the window to show every expected grey; gives the mismatches left at
// the end of the wait, or none.
std::vector<std::string> WaitForWindow(const std::vector<Expected>& expected,
                                       Screenshot* last) {
  std::vector<std::string> mismatches{"window not found"};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int left = 0, top = 0;
    std::optional<Screenshot> shot;
    if (LocateWindow(&left, &top) && (shot = TakeScreenshot())) {
      *last = *shot;
      mismatches.clear();
      for (const Expected& e : expected) {
        const uint32_t want = uint32_t{e.grey} * 0x010101;
        const uint32_t got = shot->At(left + e.x, top + e.y);
        if (got != want && mismatches.size() < 10) {
          std::ostringstream text;
          text << "window pixel " << e.x << "," << e.y << ": 0x" << std::hex << got
               << " instead of 0x" << want;
          mismatches.push_back(text.str());
        }
      }
      if (mismatches.empty()) return mismatches;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return mismatches;
}

int ThreadCount() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

// The thread count once it has come down to `expected`, or after a second: a thread
// just joined can still be listed for a moment, one that was left running stays.
int ThreadCountSettlingAt(int expected) {
  int count = ThreadCount();
  for (int i = 0; i < 100 && count != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    count = ThreadCount();
  }
  return count;
}

TEST(SurfaceWindowTest, RealWindowShowsTheImageInGrey) {
  if (!InPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  VirtualDisplay display;
  ASSERT_TRUE(display.Start()) << "Xvfb did not start";
  EnvironmentGuard environment;
  environment.Set("DISPLAY", display.name().c_str());
  environment.Set("SDL_VIDEODRIVER", "x11");
  const int threads_before = ThreadCount();

  GraphicsSurface surface(MakeScreenWindow());
  int16_t driver = 0, mode = 0;
  surface.DetectGraph(&driver, &mode);
  surface.InitGraph(&driver, &mode, "");
  ASSERT_EQ(surface.GraphResult(), grOk);
  // The usable size of an 800 x 600 screen, less room for a title bar and borders.
  EXPECT_GT(surface.GetMaxX(), 700);
  EXPECT_LE(surface.GetMaxX(), 799);
  EXPECT_GT(surface.GetMaxY(), 500);
  EXPECT_LE(surface.GetMaxY(), 599);

  surface.SetAllPalette(GreyRamp());
  surface.SetBkColor(0);
  surface.ClearDevice();
  std::vector<Expected> expected;
  // Blocks of three greys, a line, the far corner, and a text.
  const uint8_t levels[] = {50, 128, 255};
  for (int b = 0; b < 3; ++b) {
    for (int y = 20; y < 40; ++y) {
      for (int x = 20 + 40 * b; x < 40 + 40 * b; ++x) {
        surface.PutPixel(static_cast<int16_t>(x), static_cast<int16_t>(y), levels[b]);
      }
    }
    expected.push_back({20 + 40 * b, 20, levels[b]});
    expected.push_back({39 + 40 * b, 39, levels[b]});
    expected.push_back({40 + 40 * b, 30, 0});
  }
  surface.SetColor(127);
  surface.Line(10, 60, 200, 60);
  expected.push_back({10, 60, 127});
  expected.push_back({200, 60, 127});
  expected.push_back({100, 61, 0});
  surface.PutPixel(surface.GetMaxX(), surface.GetMaxY(), 77);
  expected.push_back({surface.GetMaxX(), surface.GetMaxY(), 77});
  const std::string text = "Graph window: 0123456789 gris";
  surface.SetColor(200);
  surface.OutTextXY(10, 100, text);
  for (size_t i = 0; i < text.size(); ++i) {
    const Glyph& glyph = GlyphFor(static_cast<unsigned char>(text[i]));
    for (int row = 0; row < 8; ++row) {
      for (int column = 0; column < 8; ++column) {
        const bool painted = glyph[static_cast<size_t>(row)] & (0x80 >> column);
        expected.push_back({10 + 8 * static_cast<int>(i) + column, 100 + row,
                            static_cast<uint8_t>(painted ? 200 : 0)});
      }
    }
  }

  Screenshot shot;
  std::vector<std::string> mismatches = WaitForWindow(expected, &shot);
  if (shot.width > 0) SavePpm(shot, testing::TempDir() + "surface_window_test.ppm");
  for (const std::string& m : mismatches) ADD_FAILURE() << m;

  // Later drawing reaches the window too.
  for (int16_t y = 20; y < 40; ++y) surface.Line(20, y, 39, y);
  mismatches = WaitForWindow({{20, 20, 200}, {39, 39, 200}, {60, 30, 128}}, &shot);
  for (const std::string& m : mismatches) ADD_FAILURE() << "after a change: " << m;
  for (Expected& e : expected) {
    if (e.x >= 20 && e.x < 40 && e.y >= 20 && e.y < 40) e.grey = 200;
  }

  // Covered by another window and uncovered again, with nothing drawn meanwhile:
  // the window paints itself back.
  ChildProcess cover;
  ASSERT_TRUE(cover.Start({"xlogo", "-geometry", "300x200+0+0"}));
  bool covered = false;
  for (int i = 0; i < 100 && !covered; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int left = 0, top = 0;
    std::optional<Screenshot> now;
    covered = LocateWindow(&left, &top) && (now = TakeScreenshot()) &&
              now->At(left + 60, top + 30) != 128 * 0x010101u;
  }
  ASSERT_TRUE(covered) << "the covering window did not show";
  cover.Stop();
  mismatches = WaitForWindow(expected, &shot);
  for (const std::string& m : mismatches) ADD_FAILURE() << "after exposure: " << m;

  surface.CloseGraph();
  EXPECT_EQ(ThreadCountSettlingAt(threads_before), threads_before);
  int x = 0, y = 0;
  EXPECT_FALSE(LocateWindow(&x, &y)) << "the window is still on the screen";
}

TEST(SurfaceWindowTest, NoDisplayFailsCleanlyAndLeavesNoThread) {
  // A display number with no server behind it.
  int dead = 700;
  struct stat info;
  while (stat(("/tmp/.X11-unix/X" + std::to_string(dead)).c_str(), &info) == 0) ++dead;
  const std::string dead_display = ":" + std::to_string(dead);
  for (const char* display : {static_cast<const char*>(nullptr), dead_display.c_str()}) {
    SCOPED_TRACE(display ? display : "no DISPLAY");
    EnvironmentGuard environment;
    environment.Set("DISPLAY", display);
    environment.Set("WAYLAND_DISPLAY", nullptr);
    environment.Set("SDL_VIDEODRIVER", "x11");
    const int threads_before = ThreadCount();
    GraphicsSurface surface(MakeScreenWindow());
    int16_t driver = 0, mode = 0;
    surface.DetectGraph(&driver, &mode);
    EXPECT_NE(surface.GraphResult(), grOk);
    surface.InitGraph(&driver, &mode, "");
    EXPECT_NE(surface.GraphResult(), grOk);
    EXPECT_EQ(ThreadCountSettlingAt(threads_before), threads_before);
    surface.PutPixel(0, 0, 1);  // no window: no effect, no crash
    EXPECT_EQ(surface.GetPixel(0, 0), 0);
  }
}

}  // namespace
}  // namespace gris
