// Times the window's reaction to keys: types each key on the program's console (a
// pseudo-terminal descriptor handed down by the caller) or in its window (as the
// keyboard's, through the X server's test extension: the window must have the
// focus), and watches a small area of the screen with XGetImage until its pixels
// change, a fraction of a millisecond between looks so as not to take the processor
// from the program it measures.
//
//   gris_bench_reaction FD X Y WIDTH HEIGHT PRESSES KEYS [PLACES]
//
// X, Y, WIDTH, HEIGHT: the watched area in root-window coordinates; KEYS: the
// letters typed in turn (e.g. "NG"), each of which must change the area; PLACES:
// where each press goes in turn, c the console and w the window ("c" by default;
// "cw" alternates). One line per press, "press I key K via console|window ms T" (T
// "timeout" after 2 s), then "reaction median T p95 T ms" over all of them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <cctype>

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

// Types `key` (a letter) on the keyboard the X server has, into the window with
// the focus: press and release. False when the server cannot.
bool TypeOnKeyboard(Display* display, char key) {
  const char name[2] = {static_cast<char>(std::tolower(static_cast<unsigned char>(key))), '\0'};
  const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name));
  if (code == 0) return false;
  const bool typed = XTestFakeKeyEvent(display, code, True, CurrentTime) != 0 &&
                     XTestFakeKeyEvent(display, code, False, CurrentTime) != 0;
  XFlush(display);
  return typed;
}

double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<size_t>(std::ceil(q * static_cast<double>(values.size())));
  return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8 && argc != 9) {
    std::fprintf(stderr, "usage: gris_bench_reaction FD X Y WIDTH HEIGHT PRESSES KEYS [PLACES]\n");
    return 2;
  }
  const int fd = std::atoi(argv[1]);
  const Area area{std::atoi(argv[2]), std::atoi(argv[3]),
                  static_cast<unsigned>(std::atoi(argv[4])),
                  static_cast<unsigned>(std::atoi(argv[5]))};
  const int presses = std::atoi(argv[6]);
  const std::string keys = argv[7];
  const std::string places = argc == 9 ? argv[8] : "c";
  if (keys.empty() || places.empty() || places.find_first_not_of("cw") != std::string::npos ||
      presses <= 0 || area.width == 0 || area.height == 0) {
    std::fprintf(stderr, "gris_bench_reaction: nothing to do\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "gris_bench_reaction: cannot open the display\n");
    return 1;
  }
  int event_base, error_base, major, minor;
  if (places.find('w') != std::string::npos &&
      !XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    std::fprintf(stderr, "gris_bench_reaction: the display has no test extension\n");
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
    const bool in_window = places[static_cast<size_t>(i) % places.size()] == 'w';
    const auto start = Clock::now();
    if (in_window ? !TypeOnKeyboard(display, key) : ::write(fd, &key, 1) != 1) {
      std::fprintf(stderr, "gris_bench_reaction: cannot type %s\n",
                   in_window ? "in the window" : "on the console");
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
      std::printf("press %d key %c via %s ms %.3f\n", i + 1, key, in_window ? "window" : "console",
                  ms);
    } else {
      std::printf("press %d key %c via %s ms timeout\n", i + 1, key,
                  in_window ? "window" : "console");
    }
    std::fflush(stdout);
  }
  XCloseDisplay(display);
  if (times.empty()) return 1;
  std::printf("reaction median %.3f p95 %.3f ms\n", Quantile(times, 0.5), Quantile(times, 0.95));
  return 0;
}
