// Times the window's reaction to keys: writes each key to the program's console (a
// pseudo-terminal descriptor handed down by the caller) and watches a small area of
// the screen with XGetImage until its pixels change, a fraction of a millisecond
// between looks so as not to take the processor from the program it measures.
//
//   gris_bench_reaction FD X Y WIDTH HEIGHT PRESSES KEYS
//
// X, Y, WIDTH, HEIGHT: the watched area in root-window coordinates; KEYS: the keys
// typed in turn (e.g. "NG"), each of which must change the area. One line per press,
// "press I key K ms T" (T "timeout" after 2 s), then "reaction median T p95 T ms".
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLookGap = std::chrono::microseconds(200);
constexpr auto kTimeout = std::chrono::seconds(2);
constexpr auto kSettle = std::chrono::milliseconds(120);

struct Area {
  int x, y;
  unsigned width, height;
};

// The area's pixels as bytes, or empty when the server refused.
std::vector<char> Grab(Display* display, const Area& area) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), area.x, area.y, area.width,
                            area.height, AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  const size_t size = static_cast<size_t>(image->bytes_per_line) * area.height;
  std::vector<char> bytes(image->data, image->data + size);
  XDestroyImage(image);
  return bytes;
}

double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<size_t>(std::ceil(q * static_cast<double>(values.size())));
  return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: gris_bench_reaction FD X Y WIDTH HEIGHT PRESSES KEYS\n");
    return 2;
  }
  const int fd = std::atoi(argv[1]);
  const Area area{std::atoi(argv[2]), std::atoi(argv[3]),
                  static_cast<unsigned>(std::atoi(argv[4])),
                  static_cast<unsigned>(std::atoi(argv[5]))};
  const int presses = std::atoi(argv[6]);
  const std::string keys = argv[7];
  if (keys.empty() || presses <= 0 || area.width == 0 || area.height == 0) {
    std::fprintf(stderr, "gris_bench_reaction: nothing to do\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "gris_bench_reaction: cannot open the display\n");
    return 1;
  }
  std::vector<double> times;
  for (int i = 0; i < presses; ++i) {
    std::this_thread::sleep_for(kSettle);
    const std::vector<char> before = Grab(display, area);
    if (before.empty()) {
      std::fprintf(stderr, "gris_bench_reaction: cannot read the screen\n");
      return 1;
    }
    const char key = keys[static_cast<size_t>(i) % keys.size()];
    const auto start = Clock::now();
    if (::write(fd, &key, 1) != 1) {
      std::fprintf(stderr, "gris_bench_reaction: cannot type on the console\n");
      return 1;
    }
    bool changed = false;
    while (Clock::now() - start < kTimeout) {
      if (Grab(display, area) != before) {
        changed = true;
        break;
      }
      std::this_thread::sleep_for(kLookGap);
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (changed) {
      times.push_back(ms);
      std::printf("press %d key %c ms %.3f\n", i + 1, key, ms);
    } else {
      std::printf("press %d key %c ms timeout\n", i + 1, key);
    }
    std::fflush(stdout);
  }
  XCloseDisplay(display);
  if (times.empty()) return 1;
  std::printf("reaction median %.3f p95 %.3f ms\n", Quantile(times, 0.5), Quantile(times, 0.95));
  return 0;
}
