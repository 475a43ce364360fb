#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "display/presenter_thread.h"
#include "display/window.h"

namespace gris {

// A Window shown by a PresenterThread: what every platform's real window answers
// the same way, through the hand-over with its presenter. A platform's window
// derives from it, gives the presenter's work, and calls Close in its own
// destructor, as the work uses its members.
class PresentedWindow : public Window {
 public:
  bool DetectSize(int* width, int* height) override {
    PresenterThread::Area usable;
    if (!presenter_.Start(&usable)) return false;
    *width = usable.width;
    *height = usable.height;
    return true;
  }
  bool Open(int width, int height, std::string_view title, IndexedImage& image) override {
    return presenter_.Open({width, height, std::string(title), &image});
  }
  void ImageChanged() override { presenter_.NoteChange(); }
  void WaitUntilShown(int timeout_ms) override { presenter_.WaitUntilShown(timeout_ms); }
  bool ClosedByUser() override { return presenter_.ClosedByUser(); }
  void Close() override { presenter_.Stop(); }

 protected:
  explicit PresentedWindow(std::function<void()> presenter_work)
      : presenter_(std::move(presenter_work)) {}

  PresenterThread presenter_;
};

}  // namespace gris
