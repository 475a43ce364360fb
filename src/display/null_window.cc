#include "display/null_window.h"

namespace gris {
namespace {

// The image's size: large enough for a 255 x 255 picture at scale 2 and its copy
// to the right, small enough to cost little memory. Nobody looks at it.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

class NullWindow : public Window {
 public:
  bool DetectSize(int* width, int* height) override {
    *width = kWidth;
    *height = kHeight;
    return true;
  }
  bool Open(int, int, std::string_view, IndexedImage&) override { return true; }
  void ImageChanged() override {}
  void Close() override {}
};

}  // namespace

std::unique_ptr<Window> MakeNullWindow() { return std::make_unique<NullWindow>(); }

}  // namespace gris
