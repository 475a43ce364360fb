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
  void WaitUntilShown(int timeout_ms) override;
  void Close() override;

 private:
  // Where the presenter thread stands; the drawing thread waits on these changes.
  enum class Phase { kNoThread, kStarting, kReady, kOpening, kOpen, kFailed };

  bool StartPresenter();
  void SetPhase(Phase phase);
  // Presenter side: the screen now shows the image up to `generation`, or, when
  // `on_screen` is false, nothing any more.
  void TellShown(uint64_t generation, bool on_screen);
  // The presenter thread: SDL from start to end, then the window while it is open.
  void Run();
  void Present(SDL_Window* window, IndexedImage& image);
  // Sleeps until `deadline` (none: until woken), a change is told, Close asks to
  // stop, or, when x_connection is not -1, the X server sends something, and then
  // tells in x_input whether it did. False when asked to stop.
  bool Wait(int x_connection, std::optional<Clock::time_point> deadline, bool* x_input);

  std::thread presenter_;
  std::mutex mutex_;
  std::condition_variable wake_;  // both ways: requests to the presenter, its replies
  Phase phase_ = Phase::kNoThread;
  bool stop_ = false;
  bool changed_ = false;
  int wake_fd_ = -1;  // an eventfd the presenter waits on beside the X connection
  // The image's generation last pushed to the screen, and whether a window shows it.
  uint64_t shown_generation_ = 0;
  bool on_screen_ = false;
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

void SdlWindow::WaitUntilShown(int timeout_ms) {
  std::unique_lock lock(mutex_);
  if (phase_ != Phase::kOpen || !on_screen_ || image_ == nullptr) return;
  const uint64_t drawn = image_->Generation();
  wake_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    return stop_ || !on_screen_ || shown_generation_ >= drawn;
  });
}

void SdlWindow::TellShown(uint64_t generation, bool on_screen) {
  {
    std::lock_guard lock(mutex_);
    shown_generation_ = generation;
    on_screen_ = on_screen;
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
  on_screen_ = false;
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
  TellShown(0, true);
  SetPhase(Phase::kOpen);
  Present(window, image);
  TellShown(0, false);
  SDL_Quit();  // destroys the window too, if the user has not closed it
}

// More rectangles than this in one paint are pushed as their bounding box: each is
// one request to the display, and so many mean changes scattered all over anyway.
constexpr size_t kMostRectangles = 64;

// Paints into the window what changed in the image since the last paint, or all of it
// when `whole`: converted through the palette into a 32-bit surface of the image's
// size, then blitted onto the window's own surface, which takes care of its pixel
// format and of a window of another size, and pushed to the display area by area.
// When the window's surface has the staging surface's format and room for the whole
// image, as on a 24-bit X display, the conversion goes straight into it.
// The rest of the window's surface keeps what earlier paints put there. `rects` is
// the presenter's own, kept from one paint to the next for its memory. Gives the
// generation of the image it looked at, and sets `painted` to false when the window
// had no surface to paint into or the push failed: what it took is then lost, and
// the next paint must be whole.
uint64_t Paint(SDL_Window* window, SDL_Surface* staging, IndexedImage& image, bool whole,
               std::vector<DamageRecord::Rect>& rects, bool* painted) {
  SDL_Surface* target = SDL_GetWindowSurface(window);
  *painted = target != nullptr;
  if (target == nullptr) return image.Generation();
  const bool direct = target->format->format == staging->format->format &&
                      target->w >= image.Width() && target->h >= image.Height() &&
                      !SDL_MUSTLOCK(target);
  SDL_Surface* into = direct ? target : staging;
  const uint64_t generation = image.CopyChanges(
      whole, kMostRectangles, &rects, static_cast<uint32_t*>(into->pixels), into->pitch);
  const int width = std::min(image.Width(), target->w);
  const int height = std::min(image.Height(), target->h);
  std::array<SDL_Rect, kMostRectangles> pushed;
  int count = 0;
  for (const DamageRecord::Rect& rect : rects) {
    // Only the part the window shows.
    const int right = std::min(rect.right, width - 1);
    const int bottom = std::min(rect.bottom, height - 1);
    if (rect.left > right || rect.top > bottom) continue;
    SDL_Rect area{rect.left, rect.top, right - rect.left + 1, bottom - rect.top + 1};
    SDL_Rect onto = area;  // the blit clips it in place
    if (!direct) SDL_BlitSurface(staging, &area, target, &onto);
    pushed[static_cast<size_t>(count++)] = area;
  }
  if (whole) {
    *painted = SDL_UpdateWindowSurface(window) == 0;
  } else if (count > 0) {
    *painted = SDL_UpdateWindowSurfaceRects(window, pushed.data(), count) == 0;
  }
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

// Repaints what changed in the image (at most once a frame interval), or the whole
// window when it was exposed, and otherwise sleeps. On X11 it sleeps in poll() on
// the X connection and an eventfd, with no timeout, so an idle window costs nothing.
// While the drawing goes on it paints a frame interval apart, waking only for that:
// the drawer wakes it only once it has cleared the wake-up flag, which it does when
// it finds nothing left to paint, just before it would sleep with no deadline (see
// IndexedImage); after a paint that had to wait for its turn it first sleeps to the
// next turn, as a wake-up before it could not be acted on.
// SDL's events are read at the start, after a paint that left some in Xlib's queue
// and when the X connection has input: otherwise there can be none.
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
  // The next paint is of the whole image: exposed, or a paint found no surface.
  bool whole = true;
  // Drawing found when about to sleep: it is painted instead.
  bool drawn = false;
  // Whether the drawing comes faster than the frame interval: the last paint came
  // after a sleep to its turn, and the next one (`waited`) does.
  bool busy = false;
  bool waited = false;
  bool read_events = true;
  std::vector<DamageRecord::Rect> rects;
  Clock::time_point next_paint = Clock::now();
  for (;;) {
    SDL_Event event;
    while ((read_events || x_connection == -1) && SDL_PollEvent(&event)) {
      if (event.type != SDL_WINDOWEVENT || window == nullptr) continue;
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        // Closed by the user: gone from the screen, while the program goes on.
        SDL_DestroyWindow(window);
        window = nullptr;
        TellShown(shown, false);
      } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                 event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        // Whatever the display lost: the whole window is repainted.
        exposed = true;
        whole = true;
      }
    }
    read_events = false;
    const bool shows = window != nullptr && staging != nullptr;
    const bool due = shows && (exposed || drawn || image.Generation() != shown);
    const Clock::time_point now = Clock::now();
    if (due && now >= next_paint) {
      bool painted = false;
      shown = Paint(window, staging, image, whole, rects, &painted);
      whole = !painted;
      // SDL waits for the display to take each push, so what was painted is on the
      // screen now.
      if (painted) TellShown(shown, true);
      exposed = false;
      drawn = false;
      // Xlib may have read events while it waited for the display's answer: they
      // wait in its queue, not on the connection. Asking costs no request.
      read_events = x_display == nullptr || XEventsQueued(x_display, QueuedAlready) > 0;
      next_paint = now + kFrameInterval;
      busy = waited;
      waited = false;
      continue;
    }
    std::optional<Clock::time_point> deadline;
    if (due) {
      deadline = next_paint;
      waited = true;
    } else if (shows && busy && now < next_paint) {
      // More drawing is likely before the next paint may start: a wake-up for it
      // would only be slept through.
      deadline = next_paint;
      waited = true;
    } else if (shows && image.BeginLook() != shown) {
      // Drawn since the last paint, and its wake-up perhaps spent before the flag
      // was cleared: no sleep.
      drawn = true;
      waited = false;
      continue;
    } else {
      waited = false;
      if (x_connection == -1) deadline = now + kEventInterval;
    }
    bool x_input = false;
    if (!Wait(window != nullptr ? x_connection : -1, deadline, &x_input)) break;
    // Without a window the connection is not watched: its events are read on every
    // wake-up, as they come.
    read_events = x_input || window == nullptr;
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

bool SdlWindow::Wait(int x_connection, std::optional<Clock::time_point> deadline,
                     bool* x_input) {
  *x_input = false;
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
  const int nfds = x_connection != -1 ? 2 : 1;
  if (poll(waits, nfds, timeout) < 0) {
    // Interrupted: as if everything were ready, which costs one look too many.
    for (pollfd& wait : waits) wait.revents = POLLIN;
  }
  if (waits[0].revents != 0) {
    eventfd_t count;
    (void)!eventfd_read(wake_fd, &count);
  }
  *x_input = nfds == 2 && waits[1].revents != 0;
  lock.lock();
  return !stop_;
}

}  // namespace

std::unique_ptr<Window> MakeSdlWindow() { return std::make_unique<SdlWindow>(); }

}  // namespace gris
