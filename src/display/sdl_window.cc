#include "display/screen_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/keys.h"
#include "core/posix_unique_fd.h"
#include "display/presented_window.h"
#include "display/presenter_thread.h"
#include "display/repaint_pacing.h"
#include "display/shown_image.h"
#include "display/window_keys.h"

namespace gris {
namespace {

using Clock = std::chrono::steady_clock;

// Room left for the window manager's title bar and borders, so that the whole
// window fits in the usable area of the display.
constexpr int kDecorationWidth = 8;
constexpr int kDecorationHeight = 48;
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

// The Xlib connection of the window; none on other kinds of display.
::Display* XDisplayOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return nullptr;
  }
  return info.info.x11.display;
}

// Destroys a window, then takes in the errors of a window destroyed from outside
// meanwhile, while IgnoreXError handles them: SDL_Quit puts Xlib's default handler
// back before it closes the connection.
struct WindowDeleter {
  void operator()(SDL_Window* window) const {
    ::Display* const x_display = XDisplayOf(window);
    SDL_DestroyWindow(window);
    if (x_display != nullptr) XSync(x_display, False);
  }
};
using WindowPtr = std::unique_ptr<SDL_Window, WindowDeleter>;

struct SurfaceDeleter {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// SDL's video, from a successful Start to the end of the guard (SDL_Quit, which
// also destroys a window still open).
class SdlVideo {
 public:
  SdlVideo() = default;
  ~SdlVideo() {
    if (started_) SDL_Quit();
  }
  SdlVideo(const SdlVideo&) = delete;
  SdlVideo& operator=(const SdlVideo&) = delete;

  // Initialises the video of a display a person can see; false when none can be
  // reached, or it has no usable area.
  bool Start(SDL_Rect* usable);

 private:
  bool started_ = false;
};

// The window of the machine's display, through SDL. The hand-over with the drawing
// thread is PresenterThread's; this is the presenter's own work.
class SdlWindow final : public PresentedWindow {
 public:
  explicit SdlWindow(WindowKeys* keys) : PresentedWindow([this] { Run(); }), keys_(keys) {}
  ~SdlWindow() override { Close(); }
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

 private:
  struct Showing;

  // The presenter thread: SDL from start to end, then the window while it is open.
  void Run();
  void Present(WindowPtr window, IndexedImage& image);
  void ReadEvents(Showing& showing);
  void PaintNow(Showing& showing, Clock::time_point now);
  // Sleeps as `step` says, then notes whether SDL's events must be read. False when
  // asked to stop.
  bool Sleep(Showing& showing, RepaintPacing::Step step, Clock::time_point now);
  // Sleeps until `deadline` (none: until woken), a change is told, Close asks to
  // stop, or, when x_connection is not -1, the X server sends something, and then
  // tells in x_input whether it did. False when asked to stop. Without a wake_fd
  // (-1), it sleeps on the presenter thread's condition variable, and the X
  // connection is not watched.
  bool Wait(int wake_fd, int x_connection, std::optional<Clock::time_point> deadline,
            bool* x_input);
  // Hands on a key typed in the window: the characters of a text input, or a key
  // pressed that types none.
  void TakeText(const char* text);
  void TakeKeyDown(const SDL_KeyboardEvent& key);

  WindowKeys* const keys_;  // where typed keys go; none: they are dropped
};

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

bool SdlVideo::Start(SDL_Rect* usable) {
  // The program handles its own signals; the mouse in the window means nothing to
  // it, keys are read as text typed and as keys pressed (those that type nothing).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // The window's own surface, pushed to the X server as is: no OpenGL renderer behind
  // it, whose software fallback would start a pool of threads for nothing.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  started_ = InitialiseVideo();
  if (!started_) return false;
  if (std::string_view(SDL_GetCurrentVideoDriver()) == "x11") XSetErrorHandler(IgnoreXError);
  if (SDL_GetNumVideoDisplays() < 1 || SDL_GetDisplayUsableBounds(0, usable) != 0) return false;
  for (Uint32 type : {SDL_KEYUP, SDL_TEXTEDITING, SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN,
                      SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL}) {
    SDL_EventState(type, SDL_IGNORE);
  }
  return true;
}

void SdlWindow::Run() {
  SdlVideo video;
  SDL_Rect usable{};
  if (!video.Start(&usable)) {
    presenter_.Failed();
    return;
  }
  const std::optional<PresenterThread::Request> request = presenter_.AwaitOpen(
      {usable.x, usable.y, std::max(1, usable.w - kDecorationWidth),
       std::max(1, usable.h - kDecorationHeight)});
  if (!request) return;
  WindowPtr window(SDL_CreateWindow(request->title.c_str(), usable.x, usable.y, request->width,
                                    request->height, SDL_WINDOW_SHOWN));
  if (window == nullptr) {
    presenter_.Failed();
    return;
  }
  SDL_StartTextInput();
  presenter_.TellShown(0, true);
  presenter_.Opened();
  Present(std::move(window), *request->image);
  presenter_.TellShown(0, false);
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

// The eventfd the drawing thread wakes the presenter with while it sleeps in poll()
// on the X connection, handed to the presenter thread for its whole life; none when
// not wanted or none can be made.
class WakeFd {
 public:
  WakeFd(PresenterThread& presenter, bool wanted) : presenter_(presenter) {
    if (!wanted) return;
    fd_ = UniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!fd_.Valid()) return;
    presenter_.SetWakeUp([fd = fd_.Get()] { (void)!eventfd_write(fd, 1); });
  }
  ~WakeFd() {
    if (fd_.Valid()) presenter_.SetWakeUp({});
  }
  WakeFd(const WakeFd&) = delete;
  WakeFd& operator=(const WakeFd&) = delete;

  int Get() const { return fd_.Get(); }

 private:
  PresenterThread& presenter_;
  UniqueFd fd_;
};

// The presenter's state while the window is open.
struct SdlWindow::Showing : ShownImage {
  Showing(PresenterThread& presenter, WindowPtr shown_window, IndexedImage& shown_image)
      : ShownImage(shown_image),
        window(std::move(shown_window)),
        staging(SDL_CreateRGBSurfaceWithFormat(0, shown_image.Width(), shown_image.Height(), 32,
                                               SDL_PIXELFORMAT_RGB888)),
        x_display(XDisplayOf(window.get())),
        x_connection(x_display != nullptr ? ConnectionNumber(x_display) : -1),
        wake_fd(presenter, x_connection != -1) {}

  // Whether there is a window to paint into.
  bool Shows() const { return window != nullptr && staging != nullptr; }

  WindowPtr window;  // none once closed by the user
  SurfacePtr staging;
  ::Display* const x_display;
  // The X connection, which the presenter can wait on; -1 on other kinds of display.
  const int x_connection;
  const WakeFd wake_fd;
  // Whether SDL's events are read at the next turn of the loop.
  bool read_events = true;
};
// Repaints what changed in the image, or the whole window when it was exposed, as
// RepaintPacing says, and otherwise sleeps. On X11 it sleeps in poll() on the X
// connection and an eventfd, with no timeout when idle, so an idle window costs
// nothing. SDL's events are read at the start, after a paint that left some in
// Xlib's queue and when the X connection has input: otherwise there can be none.
void SdlWindow::Present(WindowPtr window, IndexedImage& image) {
  Showing showing(presenter_, std::move(window), image);
  for (;;) {
    if (showing.read_events || showing.x_connection == -1) ReadEvents(showing);
    showing.read_events = false;
    const Clock::time_point now = Clock::now();
    const std::optional<RepaintPacing::Step> step = showing.NextStep(showing.Shows(), now);
    if (!step) continue;
    if (step->action == RepaintPacing::Action::kPaint) {
      PaintNow(showing, now);
    } else if (!Sleep(showing, *step, now)) {
      return;
    }
  }
}

void SdlWindow::ReadEvents(Showing& showing) {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (showing.window == nullptr) continue;
    if (event.type == SDL_TEXTINPUT) {
      TakeText(event.text.text);
      continue;
    }
    if (event.type == SDL_KEYDOWN) {
      TakeKeyDown(event.key);
      continue;
    }
    if (event.type != SDL_WINDOWEVENT) continue;
    if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
      // Closed by the user: gone from the screen, while the program goes on.
      showing.window.reset();
      presenter_.TellShown(showing.shown, false);
    } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
               event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
      // Whatever the display lost: the whole window is repainted.
      showing.pacing.Exposed();
    }
  }
}

// Text typed goes on as its bytes, as a terminal gives its keys: a letter in the
// case typed, Space as ' ', a letter beyond ASCII as the bytes of its UTF-8.
void SdlWindow::TakeText(const char* text) {
  if (keys_ == nullptr) return;
  for (const char* byte = text; *byte != '\0'; ++byte) {
    keys_->Add(static_cast<unsigned char>(*byte));
  }
}

// The keys that type no text: the arrows, Home and End as core/keys.h's codes;
// Backspace, Tab, Enter and Escape as the characters the console gives for them (SDL
// gives no text for these); -1 for the others.
int KeyCode(SDL_Keycode key) {
  switch (key) {
    case SDLK_RIGHT: return kKeyRight;
    case SDLK_LEFT: return kKeyLeft;
    case SDLK_HOME: return kKeyHome;
    case SDLK_END: return kKeyEnd;
    case SDLK_UP: return kKeyUp;
    case SDLK_DOWN: return kKeyDown;
    case SDLK_BACKSPACE: return '\b';
    case SDLK_TAB: return '\t';
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return '\n';
    case SDLK_ESCAPE: return 27;
    default: return -1;
  }
}

// Held down, each repeat of a key counts as typed again.
void SdlWindow::TakeKeyDown(const SDL_KeyboardEvent& key) {
  const int code = KeyCode(key.keysym.sym);
  if (keys_ != nullptr && code != -1) keys_->Add(code);
}

void SdlWindow::PaintNow(Showing& showing, Clock::time_point now) {
  bool painted = false;
  showing.shown = Paint(showing.window.get(), showing.staging.get(), showing.image,
                        showing.pacing.PaintWhole(), showing.rects, &painted);
  showing.pacing.Painted(now, painted);
  // SDL waits for the display to take each push, so what was painted is on the
  // screen now.
  if (painted) presenter_.TellShown(showing.shown, true);
  // Xlib may have read events while it waited for the display's answer: they wait in
  // its queue, not on the connection. Asking costs no request.
  showing.read_events =
      showing.x_display == nullptr || XEventsQueued(showing.x_display, QueuedAlready) > 0;
}

bool SdlWindow::Sleep(Showing& showing, RepaintPacing::Step step, Clock::time_point now) {
  std::optional<Clock::time_point> deadline;
  if (step.action == RepaintPacing::Action::kWaitUntil) {
    deadline = step.until;
  } else if (showing.x_connection == -1) {
    deadline = now + kEventInterval;
  }
  bool x_input = false;
  if (!Wait(showing.wake_fd.Get(), showing.window != nullptr ? showing.x_connection : -1,
            deadline, &x_input)) {
    return false;
  }
  // Without a window the connection is not watched: its events are read on every
  // wake-up, as they come.
  showing.read_events = x_input || showing.window == nullptr;
  return true;
}

bool SdlWindow::Wait(int wake_fd, int x_connection, std::optional<Clock::time_point> deadline,
                     bool* x_input) {
  *x_input = false;
  if (wake_fd == -1) return presenter_.Sleep(deadline);
  if (!presenter_.BeginOwnSleep()) return false;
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
  return !presenter_.StopAsked();
}

}  // namespace

std::unique_ptr<Window> MakeScreenWindow(WindowKeys* keys) {
  return std::make_unique<SdlWindow>(keys);
}

}  // namespace gris
