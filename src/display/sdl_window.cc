#include "display/sdl_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace gris {
namespace {

using Clock = std::chrono::steady_clock;

// Room left for the window manager's title bar and borders, so that the whole
// window fits in the usable area of the display.
constexpr int kDecorationWidth = 8;
constexpr int kDecorationHeight = 48;
// Repaints follow changes at most this often (about 60 a second).
constexpr auto kFrameInterval = std::chrono::milliseconds(16);
// On a display whose connection it cannot wait on, the presenter looks at the
// window's events this often, for exposure and closing; it sleeps in between.
constexpr auto kEventInterval = std::chrono::milliseconds(50);
// How long a display named in the environment is tried before the window is given
// up, and the pause between two tries.
constexpr auto kDisplayPatience = std::chrono::seconds(2);
constexpr auto kDisplayRetryPause = std::chrono::milliseconds(100);

bool NamedInEnvironment(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] != '\0';
}

// Xlib's default handler of protocol errors ends the whole process. The one
// window can be destroyed by another X client (a session tool, `xdotool
// windowclose`) while the presenter still paints into it, and the first BadWindow
// would then end the program; the program goes on instead, drawing into its image
// with no window to show it, as after the close button.
int IgnoreXError(::Display*, XErrorEvent*) { return 0; }

class SdlWindow final : public Window {
 public:
  SdlWindow() = default;
  ~SdlWindow() override { Close(); }
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  bool DetectSize(int* width, int* height) override;
  bool Open(int width, int height, std::string_view title, IndexedImage& image) override;
  void ImageChanged() override;
  void Close() override;

 private:
  // Where the presenter thread stands; the drawing thread waits on these changes.
  enum class Phase { kNoThread, kStarting, kReady, kOpening, kOpen, kFailed };

  bool StartPresenter();
  void SetPhase(Phase phase);
  // The presenter thread: SDL from start to end, then the window while it is open.
  void Run();
  void Present(SDL_Window* window, IndexedImage& image);
  // Sleeps until `deadline` (none: until woken), a change is told, Close asks to
  // stop, or, when x_connection is not -1, the X server sends something. False when
  // asked to stop.
  bool Wait(int x_connection, std::optional<Clock::time_point> deadline);

  std::thread presenter_;
  std::mutex mutex_;
  std::condition_variable wake_;  // both ways: requests to the presenter, its replies
  Phase phase_ = Phase::kNoThread;
  bool stop_ = false;
  bool changed_ = false;
  int wake_fd_ = -1;  // an eventfd the presenter waits on beside the X connection
  int usable_x_ = 0, usable_y_ = 0, usable_width_ = 0, usable_height_ = 0;
  int width_ = 0, height_ = 0;
  std::string title_;
  IndexedImage* image_ = nullptr;
};

bool SdlWindow::DetectSize(int* width, int* height) {
  if (!StartPresenter()) return false;
  std::lock_guard lock(mutex_);
  *width = usable_width_;
  *height = usable_height_;
  return true;
}

bool SdlWindow::Open(int width, int height, std::string_view title, IndexedImage& image) {
  if (!StartPresenter()) return false;
  std::unique_lock lock(mutex_);
  if (phase_ != Phase::kReady) return false;  // already open
  width_ = width;
  height_ = height;
  title_ = title;
  image_ = &image;
  phase_ = Phase::kOpening;
  wake_.notify_all();
  wake_.wait(lock, [&] { return phase_ != Phase::kOpening; });
  if (phase_ == Phase::kOpen) return true;
  lock.unlock();
  Close();
  return false;
}

// Both wake the presenter, wherever it sleeps: on the condition variable, or in
// poll() on the X connection and the eventfd.
void SdlWindow::ImageChanged() {
  {
    std::lock_guard lock(mutex_);
    changed_ = true;
    if (wake_fd_ != -1) (void)!eventfd_write(wake_fd_, 1);
  }
  wake_.notify_all();
}

void SdlWindow::Close() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    if (wake_fd_ != -1) (void)!eventfd_write(wake_fd_, 1);
  }
  wake_.notify_all();
  if (presenter_.joinable()) presenter_.join();
  std::lock_guard lock(mutex_);
  phase_ = Phase::kNoThread;
  stop_ = false;
  changed_ = false;
  image_ = nullptr;
}

bool SdlWindow::StartPresenter() {
  std::unique_lock lock(mutex_);
  if (phase_ == Phase::kNoThread) {
    phase_ = Phase::kStarting;
    presenter_ = std::thread(&SdlWindow::Run, this);
    wake_.wait(lock, [&] { return phase_ != Phase::kStarting; });
  }
  if (phase_ != Phase::kFailed) return true;
  lock.unlock();
  Close();
  return false;
}

void SdlWindow::SetPhase(Phase phase) {
  {
    std::lock_guard lock(mutex_);
    phase_ = phase;
  }
  wake_.notify_all();
}

// Only a display a person can see, X11 first, then Wayland when one is named: left
// to itself SDL falls back to its offscreen driver when no display can be reached,
// and the program would run with a window nobody sees instead of saying that it
// could not open one; and Wayland's library, tried with none named, complains on
// standard error. A user's own SDL_VIDEODRIVER takes precedence over these hints.
//
// An X server under load may refuse a connection now and then (several clients
// connecting at once): a named display is tried again for a while before the
// program gives up on it.
bool InitialiseVideo() {
  std::vector<const char*> drivers;
  if (NamedInEnvironment("DISPLAY")) drivers.push_back("x11");
  if (NamedInEnvironment("WAYLAND_DISPLAY")) drivers.push_back("wayland");
  if (drivers.empty()) drivers.push_back("x11");  // fails at once, or SDL_VIDEODRIVER rules
  const Clock::time_point give_up = Clock::now() + kDisplayPatience;
  for (;;) {
    for (const char* driver : drivers) {
      SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
      if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
    }
    if (!NamedInEnvironment("DISPLAY") && !NamedInEnvironment("WAYLAND_DISPLAY")) return false;
    if (Clock::now() >= give_up) return false;
    std::this_thread::sleep_for(kDisplayRetryPause);
  }
}

void SdlWindow::Run() {
  // The program handles its own signals, and keys and mouse in the window mean
  // nothing to it.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // The window's own surface, pushed to the X server as is: no OpenGL renderer behind
  // it, whose software fallback would start a pool of threads for nothing.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Rect usable{};
  if (!InitialiseVideo()) {
    SetPhase(Phase::kFailed);
    return;
  }
  if (std::string_view(SDL_GetCurrentVideoDriver()) == "x11") XSetErrorHandler(IgnoreXError);
  if (SDL_GetNumVideoDisplays() < 1 || SDL_GetDisplayUsableBounds(0, &usable) != 0) {
    SDL_Quit();
    SetPhase(Phase::kFailed);
    return;
  }
  for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP, SDL_TEXTINPUT, SDL_TEXTEDITING, SDL_MOUSEMOTION,
                      SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL}) {
    SDL_EventState(type, SDL_IGNORE);
  }

  std::unique_lock lock(mutex_);
  usable_x_ = usable.x;
  usable_y_ = usable.y;
  usable_width_ = std::max(1, usable.w - kDecorationWidth);
  usable_height_ = std::max(1, usable.h - kDecorationHeight);
  phase_ = Phase::kReady;
  wake_.notify_all();
  wake_.wait(lock, [&] { return stop_ || phase_ == Phase::kOpening; });
  if (stop_) {
    lock.unlock();
    SDL_Quit();
    return;
  }
  SDL_Window* window = SDL_CreateWindow(title_.c_str(), usable_x_, usable_y_, width_, height_,
                                        SDL_WINDOW_SHOWN);
  IndexedImage& image = *image_;
  lock.unlock();
  if (window == nullptr) {
    SDL_Quit();
    SetPhase(Phase::kFailed);
    return;
  }
  SDL_StopTextInput();
  SetPhase(Phase::kOpen);
  Present(window, image);
  SDL_Quit();  // destroys the window too, if the user has not closed it
}

// Paints the whole image into the window: converted through the palette into a
// 32-bit surface of the image's size, then blitted onto the window's own surface,
// which takes care of its pixel format and of a window of another size. Gives the
// generation of the image it painted.
uint64_t Paint(SDL_Window* window, SDL_Surface* staging, IndexedImage& image) {
  const uint64_t generation = image.BeginLook();
  SDL_Surface* target = SDL_GetWindowSurface(window);
  if (target == nullptr) return generation;
  std::array<uint32_t, 256> palette;
  for (int i = 0; i < 256; ++i) palette[static_cast<size_t>(i)] = image.PaletteEntry(i);
  auto* pixels = static_cast<uint8_t*>(staging->pixels);
  for (int y = 0; y < image.Height(); ++y) {
    image.ConvertRow(y, image.Width(), palette,
                     reinterpret_cast<uint32_t*>(pixels + static_cast<ptrdiff_t>(y) * staging->pitch));
  }
  SDL_BlitSurface(staging, nullptr, target, nullptr);
  SDL_UpdateWindowSurface(window);
  return generation;
}

// The X connection of the window, which the presenter can wait on; -1 on other
// kinds of display.
int XConnectionOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return -1;
  }
  return ConnectionNumber(info.info.x11.display);
}

// The Xlib connection of the window; none on other kinds of display.
::Display* XDisplayOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return nullptr;
  }
  return info.info.x11.display;
}

// Repaints when the image changed (at most once a frame interval) or the window was
// exposed, and otherwise sleeps. On X11 it sleeps in poll() on the X connection and
// an eventfd, with no timeout, so an idle window costs nothing: SDL_PollEvent has
// read everything the X server sent before each sleep, so a readable connection
// means new events. One look at the image follows every paint a frame later, which
// catches a change whose wake-up crossed the paint (see IndexedImage).
void SdlWindow::Present(SDL_Window* window, IndexedImage& image) {
  SDL_Surface* staging = SDL_CreateRGBSurfaceWithFormat(0, image.Width(), image.Height(), 32,
                                                        SDL_PIXELFORMAT_RGB888);
  const int x_connection = XConnectionOf(window);
  ::Display* const x_display = XDisplayOf(window);
  if (x_connection != -1) {
    std::lock_guard lock(mutex_);
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  // The image's generation when it was last painted; none yet.
  uint64_t shown = image.Generation() - 1;
  bool exposed = true;
  bool look_again = false;
  Clock::time_point next_paint = Clock::now();
  for (;;) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (event.type != SDL_WINDOWEVENT || window == nullptr) continue;
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        // Closed by the user: gone from the screen, while the program goes on.
        SDL_DestroyWindow(window);
        window = nullptr;
      } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                 event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        exposed = true;
      }
    }
    const bool due = window != nullptr && staging != nullptr &&
                     (exposed || image.Generation() != shown);
    const Clock::time_point now = Clock::now();
    if (due && now >= next_paint) {
      shown = Paint(window, staging, image);
      exposed = false;
      look_again = true;
      next_paint = now + kFrameInterval;
      continue;
    }
    std::optional<Clock::time_point> deadline;
    if (due || look_again) {
      deadline = next_paint;
      look_again = due;
    } else if (x_connection == -1) {
      deadline = now + kEventInterval;
    }
    if (!Wait(window != nullptr ? x_connection : -1, deadline)) break;
  }
  {
    std::lock_guard lock(mutex_);
    if (wake_fd_ != -1) close(wake_fd_);
    wake_fd_ = -1;
  }
  if (staging != nullptr) SDL_FreeSurface(staging);
  if (window != nullptr) SDL_DestroyWindow(window);
  // Takes in the errors of a window destroyed from outside now, while IgnoreXError
  // handles them: SDL_Quit puts Xlib's default handler back before it closes the
  // connection.
  if (x_display != nullptr) XSync(x_display, False);
}

bool SdlWindow::Wait(int x_connection, std::optional<Clock::time_point> deadline) {
  std::unique_lock lock(mutex_);
  if (stop_) return false;
  if (wake_fd_ == -1) {
    // No descriptor to wait on: the condition variable, with the deadline if any.
    if (deadline) {
      wake_.wait_until(lock, *deadline, [&] { return stop_ || changed_; });
    } else {
      wake_.wait(lock, [&] { return stop_ || changed_; });
    }
    changed_ = false;
    return !stop_;
  }
  changed_ = false;
  const int wake_fd = wake_fd_;
  lock.unlock();
  int timeout = -1;
  if (deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
  }
  pollfd waits[2] = {{wake_fd, POLLIN, 0}, {x_connection, POLLIN, 0}};
  poll(waits, x_connection != -1 ? 2 : 1, timeout);
  eventfd_t count;
  (void)!eventfd_read(wake_fd, &count);
  lock.lock();
  return !stop_;
}

}  // namespace

std::unique_ptr<Window> MakeSdlWindow() { return std::make_unique<SdlWindow>(); }

}  // namespace gris
