/*
 * Draws one grey frame of a chosen shape, one byte per pixel, row after row. DrawShape starts from
 * an all-zero frame and fills it according to the shape; the frame index turns the ellipse and
 * shifts the bar, so successive frames show motion. The ellipse and the noise draw on the caller's
 * generator, so the same generator state gives the same picture.
 */
#include "shapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace gris::device {
namespace {

constexpr double kTurnPerFrameDegrees = 7.0;

// Random bytes, eight from each draw of the generator: drawing a 255 x 255 frame
// must stay well below the time it takes to send it.
class RandomBytes {
 public:
  explicit RandomBytes(std::mt19937_64& random) : random_(random) {}
  std::uint8_t Next() {
    if (left_ == 0) {
      bits_ = random_();
      left_ = 8;
    }
    // The lowest byte goes out first and the shift brings down the next. Bytes left when the
    // object goes are dropped, so a noise frame of 3 pixels still uses up one whole draw.
    const auto byte = static_cast<std::uint8_t>(bits_);
    bits_ >>= 8;
    --left_;
    return byte;
  }

 private:
  std::mt19937_64& random_;
  std::uint64_t bits_ = 0;
  int left_ = 0;
};

// A grey level with noise from -24 to +24 added, kept within 0 to 255.
std::uint8_t Noisy(int level, RandomBytes& random) {
  // Scales a byte to 0 to 48 before centring it: 0 gives -24, and 255 gives 12495 >> 8 = 48, so
  // +24.
  const int noise = ((random.Next() * 49) >> 8) - 24;
  return static_cast<std::uint8_t>(std::clamp(level + noise, 0, 255));
}

void DrawEllipse(Frame& frame, long long index, RandomBytes& random) {
  // Falls between two pixels when the side is even: a width of 4 gives 1.5.
  const double cx = (frame.width - 1) / 2.0;
  const double cy = (frame.height - 1) / 2.0;
  // Semi-axes sized on the shorter side so the ellipse stays inside as it turns.
  const double shorter = std::min(frame.width, frame.height);
  // The floor of 0.5 keeps the divisions by a and b away from zero on tiny frames.
  const double a = std::max(0.42 * shorter, 0.5);
  const double b = std::max(0.18 * shorter, 0.5);
  // Whole turns are taken off first: index 60 gives 420 degrees, drawn as 60.
  const double angle =
      std::fmod(static_cast<double>(index) * kTurnPerFrameDegrees, 360.0) * std::numbers::pi / 180.0;
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const double dx = x - cx;
      const double dy = y - cy;
      // Turns the offset into the ellipse's own axes and divides by the semi-axes, so the inside
      // test is that of a unit circle.
      const double u = (dx * c + dy * s) / a;
      const double v = (-dx * s + dy * c) / b;
      const bool inside = u * u + v * v <= 1.0;
      frame.pixels[static_cast<std::size_t>(y) * frame.width + x] = Noisy(inside ? 210 : 35, random);
    }
  }
}

void DrawBar(Frame& frame, long long index) {
  const int bar = std::max(1, frame.width / 8);
  // At least one pixel, so the bar moves on narrow frames too. At width 128 the bar is 16 wide,
  // moves 4 per frame and is back at the left after 32 frames.
  const long long step = std::max(1, frame.width / 32);
  const int left = frame.width == 0 ? 0 : static_cast<int>((index * step) % frame.width);
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      // The bar is cut at the right edge, not wrapped: at width 128 with left at 120, 8 columns
      // show.
      const bool inside = x >= left && x < left + bar;
      frame.pixels[static_cast<std::size_t>(y) * frame.width + x] = inside ? 230 : 20;
    }
  }
}

}  // namespace

std::optional<Shape> ShapeFromName(std::string_view name) {
  // The names come from ShapeName alone, but a new shape must be added to this list before it can
  // be found.
  for (Shape shape : {Shape::kEllipse, Shape::kBar, Shape::kNoise, Shape::kBlank, Shape::kSpot}) {
    if (name == ShapeName(shape)) return shape;
  }
  return std::nullopt;
}

const char* ShapeName(Shape shape) {
  switch (shape) {
    case Shape::kEllipse: return "ellipse";
    case Shape::kBar: return "bar";
    case Shape::kNoise: return "noise";
    case Shape::kBlank: return "blank";
    case Shape::kSpot: return "spot";
  }
  return "?";
}

Frame DrawShape(Shape shape, int width, int height, long long index, const Spot& spot,
                std::mt19937_64& random) {
  Frame frame;
  frame.width = width;
  frame.height = height;
  frame.pixels.assign(static_cast<std::size_t>(width) * height, 0);
  RandomBytes bytes(random);
  switch (shape) {
    case Shape::kEllipse:
      DrawEllipse(frame, index, bytes);
      break;
    case Shape::kBar:
      DrawBar(frame, index);
      break;
    case Shape::kNoise:
      for (auto& pixel : frame.pixels) pixel = bytes.Next();
      break;
    case Shape::kBlank:
      break;
    case Shape::kSpot:
      DrawSpot(spot, frame, random);
      break;
  }
  return frame;
}

}  // namespace gris::device
