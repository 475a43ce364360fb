#include "display/screen_window.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/keys.h"
#include "core/win32_unique_handle.h"
#include "display/presented_window.h"
#include "display/presenter_thread.h"
#include "display/repaint_pacing.h"
#include "display/shown_image.h"
#include "display/window_keys.h"

namespace gris {
namespace {

using Clock = std::chrono::steady_clock;

constexpr wchar_t kClassName[] = L"GrisPictureWindow";
// A fixed-size window with a title bar, a close and a minimise button.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kExStyle = 0;
// IDC_ARROW, whose macro's type depends on UNICODE.
constexpr WORD kArrowCursor = 32512;
// More rectangles than this in one paint are painted as their bounding box: so many
// mean changes scattered all over anyway.
constexpr size_t kMostRectangles = 64;

struct WindowDestroyer {
  void operator()(HWND window) const { DestroyWindow(window); }
};
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer>;

// The window's device context for one paint.
class ClientDc {
 public:
  explicit ClientDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  ~ClientDc() {
    if (dc_ != nullptr) ReleaseDC(window_, dc_);
  }
  ClientDc(const ClientDc&) = delete;
  ClientDc& operator=(const ClientDc&) = delete;

  HDC Get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// What the window procedure saw, for the presenter's loop to act on. Lives longer
// than the window, whose procedure writes into it up to its last message.
struct WindowNews {
  bool exposed = false;  // the screen lost what the window showed
  bool gone = false;     // destroyed: closed by the user, or from outside
  WindowKeys* keys = nullptr;  // where the keys typed go; none: they are dropped
};

// A character typed, as the console gives it: ASCII as is, any other as its bytes in
// the console's input code page. Half of a character beyond 16 bits types nothing
// the program knows.
void AddCharacter(WindowKeys& keys, wchar_t character) {
  if (character < 0x80) {
    keys.Add(static_cast<int>(character));
    return;
  }
  if (character >= 0xD800 && character <= 0xDFFF) return;
  UINT code_page = GetConsoleCP();
  if (code_page == 0) code_page = CP_OEMCP;
  char bytes[8];
  const int count = WideCharToMultiByte(code_page, 0, &character, 1, bytes, sizeof bytes,
                                        nullptr, nullptr);
  for (int i = 0; i < count; ++i) keys.Add(static_cast<unsigned char>(bytes[i]));
}

// The keys that type no character, as core/keys.h's codes; -1 for the others.
int KeyCode(WPARAM virtual_key) {
  switch (virtual_key) {
    case VK_RIGHT: return kKeyRight;
    case VK_LEFT: return kKeyLeft;
    case VK_HOME: return kKeyHome;
    case VK_END: return kKeyEnd;
    case VK_UP: return kKeyUp;
    case VK_DOWN: return kKeyDown;
    default: return -1;
  }
}

// Keys typed go to the window's keys: characters as WM_CHAR gives them (Backspace,
// Enter and Escape among them, as the console gives them), the keys that type none
// from WM_KEYDOWN; each repeat of a key held down counts as typed again. The mouse
// means nothing to the window: the default handling, which also makes the close
// button and Alt+F4 destroy it.
LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* news = reinterpret_cast<WindowNews*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_PAINT: {
      // Validated here; the presenter repaints the whole window at its next turn.
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      if (news != nullptr) news->exposed = true;
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // the repaint that follows covers the whole client area
    case WM_CHAR:
      if (news != nullptr && news->keys != nullptr) {
        AddCharacter(*news->keys, static_cast<wchar_t>(wparam));
      }
      return 0;
    case WM_KEYDOWN:
      if (news != nullptr && news->keys != nullptr && KeyCode(wparam) != -1) {
        news->keys->Add(KeyCode(wparam));
      }
      break;
    case WM_NCDESTROY:
      if (news != nullptr) news->gone = true;
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// The window class, registered while the presenter runs.
class WindowClass {
 public:
  WindowClass() : instance_(GetModuleHandleW(nullptr)) {
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = WindowProcedure;
    description.hInstance = instance_;
    description.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(kArrowCursor));
    description.lpszClassName = kClassName;
    registered_ = RegisterClassExW(&description) != 0;
  }
  ~WindowClass() {
    if (registered_) UnregisterClassW(kClassName, instance_);
  }
  WindowClass(const WindowClass&) = delete;
  WindowClass& operator=(const WindowClass&) = delete;

  bool Registered() const { return registered_; }
  HINSTANCE Instance() const { return instance_; }

 private:
  HINSTANCE instance_;
  bool registered_ = false;
};

// The auto-reset event the drawing thread wakes the presenter with while it waits for
// messages, handed to the presenter thread for the event's whole life.
class WakeEvent {
 public:
  explicit WakeEvent(PresenterThread& presenter)
      : presenter_(presenter), event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    if (event_.Valid()) presenter_.SetWakeUp([event = event_.Get()] { SetEvent(event); });
  }
  ~WakeEvent() {
    if (event_.Valid()) presenter_.SetWakeUp({});
  }
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  HANDLE Get() const { return event_.Get(); }

 private:
  PresenterThread& presenter_;
  UniqueHandle event_;
};

// The 8-bit bitmap the window is painted from: the image's indices, with the image's
// palette (the grey ramp, entry i grey level i, unless the program set another) as
// its colour table. Rows run top down, each padded to 4 bytes as bitmaps want.
class IndexedBitmap {
 public:
  IndexedBitmap(int width, int height)
      : stride_((width + 3) / 4 * 4),
        bits_(static_cast<size_t>(stride_) * static_cast<size_t>(std::max(height, 0))) {
    info_.header.biSize = sizeof info_.header;
    info_.header.biWidth = width;
    info_.header.biPlanes = 1;
    info_.header.biBitCount = 8;
    info_.header.biCompression = BI_RGB;
    info_.header.biClrUsed = 256;
  }

  // Takes what changed in `image` since the last take (all of it when `whole`) into
  // the bitmap, and its areas into `rects`. Gives the generation taken.
  uint64_t Take(IndexedImage& image, bool whole, std::vector<DamageRecord::Rect>& rects) {
    std::array<IndexedImage::Rgb, 256> palette;
    const uint64_t generation =
        image.CopyIndices(whole, kMostRectangles, &rects, bits_.data(), stride_, &palette);
    for (size_t i = 0; i < palette.size(); ++i) {
      info_.colors[i] = RGBQUAD{static_cast<BYTE>(palette[i]), static_cast<BYTE>(palette[i] >> 8),
                                static_cast<BYTE>(palette[i] >> 16), 0};
    }
    return generation;
  }

  // Paints the bitmap's `rect` at the same place of `dc`, one to one. Described as a
  // bitmap of the area's rows alone, so that the source's rows count from the top
  // whatever the system makes of a top-down bitmap's source origin. False on failure.
  bool PaintArea(HDC dc, const DamageRecord::Rect& rect) {
    const int width = rect.right - rect.left + 1;
    const int height = rect.bottom - rect.top + 1;
    info_.header.biHeight = -height;
    const uint8_t* first_row = bits_.data() + static_cast<size_t>(rect.top) * stride_;
    return StretchDIBits(dc, rect.left, rect.top, width, height, rect.left, 0, width, height,
                         first_row, reinterpret_cast<const BITMAPINFO*>(&info_), DIB_RGB_COLORS,
                         SRCCOPY) != 0;
  }

 private:
  struct Info {
    BITMAPINFOHEADER header{};
    RGBQUAD colors[256]{};
  };

  const int stride_;
  std::vector<uint8_t> bits_;
  Info info_;
};

std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(std::max(count, 0)), L'\0');
  if (count > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), count);
  return wide;
}

// The frame and title bar around a client area: the outer window of an empty client.
RECT Frame() {
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
  return frame;
}

// Whether windows can be made at all, as a hidden one made and destroyed at once: a
// process with no display (Wine without one) cannot make any. Then the part of the
// desktop a window's client area may take: the work area, less the frame.
bool ReachDisplay(const WindowClass& window_class, PresenterThread::Area* usable) {
  const UniqueWindow probe(CreateWindowExW(kExStyle, kClassName, L"", kStyle, 0, 0, 1, 1, nullptr,
                                           nullptr, window_class.Instance(), nullptr));
  RECT work;
  if (probe == nullptr || !SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return false;
  const RECT frame = Frame();
  *usable = {work.left, work.top,
             std::max<int>(1, (work.right - work.left) - (frame.right - frame.left)),
             std::max<int>(1, (work.bottom - work.top) - (frame.bottom - frame.top))};
  return work.right > work.left && work.bottom > work.top;
}

// The window of the machine's desktop, through Win32. The hand-over with the drawing
// thread is PresenterThread's; this is the presenter's own work, on a thread that
// makes the window and so receives its messages.
class Win32Window final : public PresentedWindow {
 public:
  explicit Win32Window(WindowKeys* keys) : PresentedWindow([this] { Run(); }), keys_(keys) {}
  ~Win32Window() override { Close(); }
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

 private:
  struct Showing;

  // The presenter thread: the window class and the display from start to end, then
  // the window while it is open.
  void Run();
  void Present(Showing& showing, HANDLE wake);
  // Dispatches the messages waiting, then acts on what the window procedure saw.
  void ReadMessages(Showing& showing);
  void PaintNow(Showing& showing, Clock::time_point now);
  // Waits until `deadline` (none: until woken), a change is told, Close asks to
  // stop, or a message comes. False when asked to stop.
  bool Sleep(HANDLE wake, std::optional<Clock::time_point> deadline);

  WindowKeys* const keys_;
};

// The presenter's state while the window is open.
struct Win32Window::Showing : ShownImage {
  explicit Showing(IndexedImage& shown_image)
      : ShownImage(shown_image), bitmap(shown_image.Width(), shown_image.Height()) {}

  bool Shows() const { return window != nullptr; }

  WindowNews news;      // before the window, which writes into it while destroyed
  UniqueWindow window;  // none once destroyed by the user or from outside
  IndexedBitmap bitmap;
};

// The window with `request`'s client size and title, at the top left of the work
// area, shown; none when it cannot be made.
UniqueWindow MakeWindow(const WindowClass& window_class, const PresenterThread::Area& usable,
                        const PresenterThread::Request& request, WindowNews* news) {
  const RECT frame = Frame();
  UniqueWindow window(CreateWindowExW(
      kExStyle, kClassName, Wide(request.title).c_str(), kStyle, usable.x, usable.y,
      request.width + (frame.right - frame.left), request.height + (frame.bottom - frame.top),
      nullptr, nullptr, window_class.Instance(), news));
  if (window != nullptr) ShowWindow(window.get(), SW_SHOWNORMAL);
  return window;
}

void Win32Window::Run() {
  const WindowClass window_class;
  const WakeEvent wake(presenter_);
  PresenterThread::Area usable;
  if (!window_class.Registered() || wake.Get() == nullptr ||
      !ReachDisplay(window_class, &usable)) {
    presenter_.Failed();
    return;
  }
  const std::optional<PresenterThread::Request> request = presenter_.AwaitOpen(usable);
  if (!request) return;
  Showing showing(*request->image);
  showing.news.keys = keys_;
  showing.window = MakeWindow(window_class, usable, *request, &showing.news);
  if (showing.window == nullptr) {
    presenter_.Failed();
    return;
  }
  presenter_.TellShown(0, true);
  presenter_.Opened();
  Present(showing, wake.Get());
  presenter_.TellShown(0, false);
}

// Repaints what changed in the image, or the whole window when it was exposed, as
// RepaintPacing says, and otherwise sleeps in MsgWaitForMultipleObjectsEx on the
// wake-up event and the thread's messages, with no timeout when idle, so an idle
// window costs nothing.
void Win32Window::Present(Showing& showing, HANDLE wake) {
  for (;;) {
    ReadMessages(showing);
    const Clock::time_point now = Clock::now();
    const std::optional<RepaintPacing::Step> step = showing.NextStep(showing.Shows(), now);
    if (!step) continue;
    if (step->action == RepaintPacing::Action::kPaint) {
      PaintNow(showing, now);
    } else if (!Sleep(wake, step->action == RepaintPacing::Action::kWaitUntil
                                ? std::optional<Clock::time_point>(step->until)
                                : std::nullopt)) {
      return;
    }
  }
}

void Win32Window::ReadMessages(Showing& showing) {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);  // a key's WM_CHAR
    DispatchMessageW(&message);
  }
  if (showing.news.exposed) {
    showing.news.exposed = false;
    showing.pacing.Exposed();
  }
  if (showing.news.gone && showing.window != nullptr) {
    // Destroyed already: gone from the screen, while the program goes on.
    (void)showing.window.release();
    presenter_.TellShown(showing.shown, false);
  }
}

// Paints into the window what changed in the image since the last paint, or all of it
// when the pacing says whole, band by band. A paint that fails is lost, and the next
// one is whole.
void Win32Window::PaintNow(Showing& showing, Clock::time_point now) {
  showing.shown = showing.bitmap.Take(showing.image, showing.pacing.PaintWhole(), showing.rects);
  bool painted = false;
  {
    const ClientDc dc(showing.window.get());
    painted = dc.Get() != nullptr;
    for (const DamageRecord::Rect& rect : showing.rects) {
      if (painted) painted = showing.bitmap.PaintArea(dc.Get(), rect);
    }
  }
  GdiFlush();
  showing.pacing.Painted(now, painted);
  // Wine pushes a window's painting to the display when its thread finds no message
  // waiting: after this look, what was painted is on the screen.
  ReadMessages(showing);
  if (painted && showing.Shows()) presenter_.TellShown(showing.shown, true);
}

bool Win32Window::Sleep(HANDLE wake, std::optional<Clock::time_point> deadline) {
  if (!presenter_.BeginOwnSleep()) return false;
  DWORD timeout = INFINITE;
  if (deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    timeout = static_cast<DWORD>(std::max<int64_t>(0, left.count()));
  }
  MsgWaitForMultipleObjectsEx(1, &wake, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  return !presenter_.StopAsked();
}

}  // namespace

std::unique_ptr<Window> MakeScreenWindow(WindowKeys* keys) {
  return std::make_unique<Win32Window>(keys);
}

}  // namespace gris
