#pragma once

#include <string_view>

#include "display/indexed_image.h"

namespace gris {

// The on-screen window that shows a GraphicsSurface's image: the platform boundary
// of the display. Abstract so it can be faked in tests; the real one is made by
// MakeScreenWindow (display/screen_window.h) and keeps the window alive on a
// PresenterThread of its own. Every method is called from the drawing thread only.
class Window {
 public:
  virtual ~Window() = default;

  // The largest window the display allows, in pixels. False when no display can be
  // reached.
  virtual bool DetectSize(int* width, int* height) = 0;
  // Opens a window of width x height pixels titled `title` that shows `image` and
  // repaints from it; `image` stays alive and keeps its size until Close. False,
  // with nothing left open, when the window cannot be opened.
  virtual bool Open(int width, int height, std::string_view title,
                    IndexedImage& image) = 0;
  // The image changed since the window last looked at it (IndexedImage::BeginLook).
  // Cheap and non-blocking; harmless when no window is open.
  virtual void ImageChanged() = 0;
  // Waits until everything drawn into the image so far has been pushed to the
  // screen, or `timeout_ms` has passed. Returns at once when no window is on the
  // screen (none open, or closed by the user).
  virtual void WaitUntilShown(int timeout_ms) = 0;
  // True once the user has closed the open window (its close button, or another
  // program destroying it); the image still takes the drawing meanwhile.
  virtual bool ClosedByUser() = 0;
  // Closes the window, if open, and releases everything Open or DetectSize took.
  virtual void Close() = 0;
};

}  // namespace gris
