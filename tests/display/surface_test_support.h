#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "display/graphics_surface.h"
#include "support/fake_window.h"

namespace gris {

// A surface opened on a small fake window, and helpers to read its image whole.
class SurfaceTest : public ::testing::Test {
 protected:
  explicit SurfaceTest(int width = 40, int height = 30) {
    auto window = std::make_unique<FakeWindow>(width, height);
    window_ = window.get();
    surface_ = std::make_unique<GraphicsSurface>(std::move(window));
    int16_t driver = 0;
    int16_t mode = 0;
    surface_->DetectGraph(&driver, &mode);
    surface_->InitGraph(&driver, &mode, "");
  }

  GraphicsSurface& surface() { return *surface_; }
  FakeWindow& window() { return *window_; }
  int Width() const { return surface_->Image().Width(); }
  int Height() const { return surface_->Image().Height(); }

  std::vector<uint8_t> Pixels() const {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < Height(); ++y) {
      for (int x = 0; x < Width(); ++x) pixels.push_back(surface_->Image().At(x, y));
    }
    return pixels;
  }
  // Fills the window with a pattern in which no two neighbours are equal.
  void FillPattern() {
    for (int y = 0; y < Height(); ++y) {
      for (int x = 0; x < Width(); ++x) {
        surface_->PutPixel(static_cast<int16_t>(x), static_cast<int16_t>(y),
                           static_cast<uint8_t>(7 * x + 13 * y + 1));
      }
    }
  }
  // The pixels that differ between two images, as (x, y) pairs.
  std::vector<std::pair<int, int>> Changed(const std::vector<uint8_t>& before,
                                           const std::vector<uint8_t>& after) const {
    std::vector<std::pair<int, int>> changed;
    for (size_t i = 0; i < before.size(); ++i) {
      if (before[i] != after[i]) {
        changed.emplace_back(static_cast<int>(i) % Width(), static_cast<int>(i) / Width());
      }
    }
    return changed;
  }

 private:
  FakeWindow* window_;
  std::unique_ptr<GraphicsSurface> surface_;
};

}  // namespace gris
