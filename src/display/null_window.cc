/*
 * Implements Window with answers that succeed at once: it reports the size it was built with,
 * accepts an Open without looking at its arguments, and never says that the user closed it.
 */
#include "display/null_window.h"

namespace gris {
namespace {

class NullWindow : public Window {
 public:
  NullWindow(int width, int height) : width_(width), height_(height) {}
  bool DetectSize(int* width, int* height) override {
    *width = width_;
    *height = height_;
    return true;
  }
  bool Open(int, int, std::string_view, IndexedImage&) override { return true; }
  void ImageChanged() override {}
  void WaitUntilShown(int) override {}
  bool ClosedByUser() override { return false; }
  void Close() override {}

 private:
  int width_;
  int height_;
};

}  // namespace

std::unique_ptr<Window> MakeNullWindow(int width, int height) {
  return std::make_unique<NullWindow>(width, height);
}

}  // namespace gris
