// The real window, on a virtual X display started by the test itself.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "display/font8x8.h"
#include "display/graphics_surface.h"
#include "display/sdl_window.h"

namespace gris {
namespace {

bool InPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Sets environment variables for one test and puts the old values back.
class EnvironmentGuard {
 public:
  ~EnvironmentGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  void Set(const std::string& name, const char* value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name.c_str(), value, 1);
    } else {
      unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A child program, ended (SIGTERM) and waited for when the object goes.
class ChildProcess {
 public:
  // Starts `argv` with its output thrown away; it inherits the open descriptors.
  bool Start(const std::vector<std::string>& argv) {
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      std::vector<char*> args;
      for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    return pid_ > 0;
  }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  ~ChildProcess() { Stop(); }

 private:
  pid_t pid_ = -1;
};

// An Xvfb server on a free display number, which it picks and reports itself.
class VirtualDisplay {
 public:
  bool Start() {
    int report[2];
    if (pipe(report) != 0) return false;
    const bool started = server_.Start({"Xvfb", "-displayfd", std::to_string(report[1]),
                                        "-screen", "0", "800x600x24", "-nolisten", "tcp"});
    close(report[1]);
    std::string number;
    pollfd readable{report[0], POLLIN, 0};
    char c;
    while (started && poll(&readable, 1, 10000) == 1 && read(report[0], &c, 1) == 1 &&
           c != '\n') {
      number += c;
    }
    close(report[0]);
    if (number.empty()) return false;
    name_ = ":" + number;
    return true;
  }
  const std::string& name() const { return name_; }

 private:
  ChildProcess server_;
  std::string name_;
};

std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[65536];
  size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
  pclose(pipe);
  return output;
}

// The root window of the display, as xwd dumps it (a 24-bit TrueColor screen).
struct Screenshot {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;  // red << 16 | green << 8 | blue, row after row

  uint32_t At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFF;
    return rgb[static_cast<size_t>(y * width + x)];
  }
};

std::optional<Screenshot> TakeScreenshot() {
  const std::string dump = RunCommand("xwd -root -silent");
  auto field = [&](size_t index) -> uint32_t {
    const auto* bytes = reinterpret_cast<const unsigned char*>(dump.data()) + 4 * index;
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
  };
  if (dump.size() < 100) return std::nullopt;
  const uint32_t header_size = field(0), width = field(4), height = field(5);
  // Pixels of 3 or 4 bytes; rows of bytes_per_line bytes, which may be more.
  const uint32_t byte_order = field(7), pixel_bytes = field(11) / 8;
  const uint32_t bytes_per_line = field(12), colours = field(19);
  const size_t data = header_size + 12 * size_t{colours};
  if ((pixel_bytes != 3 && pixel_bytes != 4) ||
      dump.size() < data + size_t{bytes_per_line} * height) {
    return std::nullopt;
  }
  Screenshot shot;
  shot.width = static_cast<int>(width);
  shot.height = static_cast<int>(height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(dump.data()) + data +
                      size_t{y} * bytes_per_line + pixel_bytes * size_t{x};
      const unsigned char* last = p + pixel_bytes - 1;
      // Least significant byte first (byte order 0) or most significant first.
      const uint32_t pixel = byte_order == 0
                                 ? uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16
                                 : uint32_t{last[0]} | uint32_t{last[-1]} << 8 |
                                       uint32_t{last[-2]} << 16;
      shot.rgb.push_back(pixel);
    }
  }
  return shot;
}

// Where the window with the surface's title lies on the root window.
bool LocateWindow(int* x, int* y) {
  std::stringstream ids(RunCommand("xdotool search --name '^Graph window application$' 2>/dev/null"));
  std::string id;
  if (!(ids >> id)) return false;
  std::stringstream geometry(RunCommand("xdotool getwindowgeometry --shell " + id + " 2>/dev/null"));
  std::string line;
  bool found_x = false, found_y = false;
  while (std::getline(geometry, line)) {
    if (line.rfind("X=", 0) == 0) *x = std::stoi(line.substr(2)), found_x = true;
    if (line.rfind("Y=", 0) == 0) *y = std::stoi(line.substr(2)), found_y = true;
  }
  return found_x && found_y;
}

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

  GraphicsSurface surface(MakeSdlWindow());
  int16_t driver = 0, mode = 0;
  surface.DetectGraph(&driver, &mode);
  surface.InitGraph(&driver, &mode, "");
  ASSERT_EQ(surface.GraphResult(), grOk);
  // The usable size of an 800 x 600 screen, less room for a title bar and borders.
  EXPECT_GT(surface.GetMaxX(), 700);
  EXPECT_LE(surface.GetMaxX(), 799);
  EXPECT_GT(surface.GetMaxY(), 500);
  EXPECT_LE(surface.GetMaxY(), 599);

  PaletteType grey;
  for (int i = 0; i < 256; ++i) {
    const auto level = static_cast<int16_t>(i);
    grey.Colors[i] = {level, level, level};
  }
  surface.SetAllPalette(grey);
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
  for (int y = 20; y < 40; ++y) surface.Line(20, static_cast<int16_t>(y), 39, static_cast<int16_t>(y));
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
    GraphicsSurface surface(MakeSdlWindow());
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
