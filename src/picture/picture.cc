#include "picture/picture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

namespace gris {
namespace {

constexpr uint16_t kTestSide = 128;
constexpr uint16_t kTestPixelCount = kTestSide * kTestSide;
constexpr int kTestDraws = 2000;
constexpr uint8_t kTestLevel = 150;

// The run's one generator for the test picture. Seeded with 0 on first use, just
// before its first draw, and never again, so each G continues the same series.
std::mt19937& TestPictureGenerator() {
  static std::mt19937 generator(0);
  return generator;
}

std::unique_ptr<uint8_t[]> ObtainBuffer(size_t size) {
  if (size == 0) return nullptr;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size]);
  if (!buffer) FailOutOfMemory();
  return buffer;
}

}  // namespace

void Picture::Clear() {
  Pixels.reset();
  Width = Height = PixelCount = 0;
  Surf = 0;
  Gx = Gy = I1 = I2 = Angle = 0;
}

void Picture::Fill(uint8_t value) {
  if (PixelCount > 0) std::memset(Pixels.get(), value, PixelCount);
}

void Picture::Invert() {
  if (Width == 0 || Height == 0) return;
  for (uint16_t i = 0; i < PixelCount; ++i) Pixels[i] = static_cast<uint8_t>(~Pixels[i]);
}

void Picture::Resize(uint8_t width, uint8_t height) {
  Pixels.reset();
  Width = width;
  Height = height;
  PixelCount = static_cast<uint16_t>(width * height);
  Pixels = ObtainBuffer(PixelCount);
}

void Picture::GenerateTestPicture() {
  Clear();
  Width = Height = kTestSide;
  PixelCount = kTestPixelCount;
  Pixels = ObtainBuffer(PixelCount);
  Fill(0);
  std::mt19937& generator = TestPictureGenerator();
  for (int i = 0; i < kTestDraws; ++i) {
    // The top 14 bits of the draw: floor(u * 16384 / 2^32).
    const uint32_t position = static_cast<uint32_t>(generator()) >> 18;
    Pixels[position] = kTestLevel;
  }
}

}  // namespace gris
