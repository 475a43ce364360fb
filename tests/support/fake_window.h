#pragma once

#include <functional>
#include <string>
#include <vector>

#include "display/window.h"

namespace gris {

// A window that shows nothing: it gives a display size chosen by the test, can be
// told to fail, and records what the surface asked of it.
class FakeWindow : public Window {
 public:
  FakeWindow(int width, int height) : width_(width), height_(height) {}

  bool detect_fails = false;  // DetectSize reports no display
  bool open_fails = false;    // Open reports failure
  // When true (the default) the fake looks at the image each time it is told of a
  // change, as a presenter would, so `changes` counts every drawing operation.
  bool looks_at_changes = true;

  int detect_count = 0;
  int open_count = 0;
  int close_count = 0;
  int changes = 0;  // ImageChanged calls while open
  std::vector<int> shown_waits;  // every WaitUntilShown while open, its timeout
  std::function<void()> on_shown_wait;  // what happens while the drawer waits
  bool is_open = false;
  bool closed_by_user = false;  // what ClosedByUser says while open
  int open_width = 0, open_height = 0;
  std::string title;
  IndexedImage* image = nullptr;  // what an open window shows

  bool DetectSize(int* width, int* height) override {
    ++detect_count;
    if (detect_fails) return false;
    *width = width_;
    *height = height_;
    return true;
  }
  bool Open(int width, int height, std::string_view window_title,
            IndexedImage& shown) override {
    ++open_count;
    if (open_fails) return false;
    is_open = true;
    open_width = width;
    open_height = height;
    title = window_title;
    image = &shown;
    return true;
  }
  void ImageChanged() override {
    if (!is_open) return;
    ++changes;
    if (looks_at_changes) image->BeginLook();
  }
  void WaitUntilShown(int timeout_ms) override {
    if (!is_open) return;
    shown_waits.push_back(timeout_ms);
    if (on_shown_wait) on_shown_wait();
  }
  bool ClosedByUser() override { return is_open && closed_by_user; }
  void Close() override {
    ++close_count;
    is_open = false;
    image = nullptr;
  }

 private:
  int width_;
  int height_;
};

}  // namespace gris
