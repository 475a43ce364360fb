#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/graphics_surface.h"
#include "support/fake_window.h"
#include "picture/picture.h"

namespace gris {

// A graphics surface opened on a fake window of the given size, as InitGraph leaves
// it: whole-window viewport, background 0, CopyPut, thin solid lines.
struct OpenedSurface {
  FakeWindow* window;
  std::unique_ptr<GraphicsSurface> surface;

  OpenedSurface(int width, int height) {
    auto fake = std::make_unique<FakeWindow>(width, height);
    window = fake.get();
    surface = std::make_unique<GraphicsSurface>(std::move(fake));
    int16_t driver = 0, mode = 0;
    surface->DetectGraph(&driver, &mode);
    surface->InitGraph(&driver, &mode, "");
  }
  GraphicsSurface& operator*() { return *surface; }
  GraphicsSurface* operator->() { return surface.get(); }
};

// Every pixel of the surface's image, row after row.
inline std::vector<uint8_t> Snapshot(const GraphicsSurface& surface) {
  const IndexedImage& image = surface.Image();
  std::vector<uint8_t> pixels;
  pixels.reserve(static_cast<size_t>(image.Width()) * static_cast<size_t>(image.Height()));
  for (int y = 0; y < image.Height(); ++y) {
    for (int x = 0; x < image.Width(); ++x) pixels.push_back(image.At(x, y));
  }
  return pixels;
}

// Where two images of `width` pixels a row first differ, and how many pixels differ;
// empty when they are equal. Keeps a failure's message short.
inline std::string Difference(const std::vector<uint8_t>& actual,
                              const std::vector<uint8_t>& expected, int width) {
  if (actual.size() != expected.size()) return "images of different sizes";
  size_t count = 0, first = 0;
  for (size_t i = actual.size(); i-- > 0;) {
    if (actual[i] != expected[i]) {
      ++count;
      first = i;
    }
  }
  if (count == 0) return "";
  const size_t w = static_cast<size_t>(width);
  return std::to_string(count) + " pixels differ, first at (" + std::to_string(first % w) +
         "," + std::to_string(first / w) + "): " + std::to_string(actual[first]) +
         " instead of " + std::to_string(expected[first]);
}

// Fills the whole window with a pattern in which neighbouring pixels differ and no
// pixel holds 0, so that any pixel drawn over, or left alone, shows.
inline void FillPattern(GraphicsSurface& surface) {
  for (int y = 0; y <= surface.GetMaxY(); ++y) {
    for (int x = 0; x <= surface.GetMaxX(); ++x) {
      surface.PutPixel(static_cast<int16_t>(x), static_cast<int16_t>(y),
                       static_cast<uint8_t>((7 * x + 13 * y) % 254 + 1));
    }
  }
}

// Gives the picture the size and, for each pixel, value(column, row).
template <typename Value>
void MakePicture(Picture& picture, uint8_t width, uint8_t height, Value value) {
  picture.Resize(width, height);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) picture.Pixels[r * width + c] = value(c, r);
  }
}

// A picture whose neighbouring pixels differ.
inline void MakePatternPicture(Picture& picture, uint8_t width, uint8_t height) {
  MakePicture(picture, width, height,
              [](int c, int r) { return static_cast<uint8_t>((31 * r + 17 * c + 5) % 256); });
}

}  // namespace gris
