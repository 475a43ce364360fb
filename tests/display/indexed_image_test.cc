// The image's pixel operations, which store whole words of eight pixels where they
// can, against a plain array of bytes written one pixel at a time.
#include "display/indexed_image.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gris {
namespace {

// 13 pixels a row: rows start at every offset within a word, and the last word of
// the image is only partly used (13 x 5 = 65 pixels, 9 words).
constexpr int kWidth = 13, kHeight = 5;

// The model: one byte a pixel, each operation spelt out pixel by pixel.
struct Model {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kWidth * kHeight);
  uint8_t& At(int x, int y) { return pixels[static_cast<size_t>(y * kWidth + x)]; }
};

// Every pixel a different value, so that a byte written to the wrong place shows.
void FillWithPattern(IndexedImage& image, Model& model) {
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const auto value = static_cast<uint8_t>(17 + 3 * (y * kWidth + x));
      image.Store(x, y, value);
      model.At(x, y) = value;
    }
  }
}

void ExpectSame(const IndexedImage& image, Model& model, const std::string& what) {
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      ASSERT_EQ(image.At(x, y), model.At(x, y)) << what << ": pixel " << x << "," << y;
      ASSERT_EQ(image.LoadIndex(x, y), model.At(x, y)) << what << ": pixel " << x << "," << y;
    }
  }
}

struct RowOperation {
  const char* name;
  std::function<void(IndexedImage&, int x, int y, int count)> apply;
  std::function<void(Model&, int x, int y, int count)> model;
};

// Each row operation, from every start column and with every length that fits the
// row (0 included), on every row: heads, middles and tails of words in all their
// combinations, and the partly used last word.
TEST(IndexedImageTest, RowOperationsChangeExactlyTheirPixels) {
  const std::array<uint8_t, kWidth> source = {200, 1, 2, 250, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const std::vector<RowOperation> operations = {
      {"FillRow", [](IndexedImage& i, int x, int y, int n) { i.FillRow(x, y, n, 0xA5); },
       [](Model& m, int x, int y, int n) {
         for (int k = 0; k < n; ++k) m.At(x + k, y) = 0xA5;
       }},
      {"CopyRow",
       [&](IndexedImage& i, int x, int y, int n) { i.CopyRow(x, y, n, source.data()); },
       [&](Model& m, int x, int y, int n) {
         for (int k = 0; k < n; ++k) m.At(x + k, y) = source[static_cast<size_t>(k)];
       }},
      {"XorRow", [](IndexedImage& i, int x, int y, int n) { i.XorRow(x, y, n, 0x3C); },
       [](Model& m, int x, int y, int n) {
         for (int k = 0; k < n; ++k) m.At(x + k, y) ^= 0x3C;
       }},
  };
  for (const RowOperation& operation : operations) {
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        for (int count = 0; x + count <= kWidth; ++count) {
          IndexedImage image;
          image.Reset(kWidth, kHeight);
          Model model;
          FillWithPattern(image, model);
          operation.apply(image, x, y, count);
          operation.model(model, x, y, count);
          ExpectSame(image, model,
                     std::string(operation.name) + " from " + std::to_string(x) + "," +
                         std::to_string(y) + " over " + std::to_string(count));
        }
      }
    }
  }
}

// A glyph row lights the pixels of its set bits, bit 7 the leftmost, and leaves the
// others as they were, across a word boundary or not.
TEST(IndexedImageTest, GlyphRowsLightTheirBitsOnly) {
  for (const unsigned bits : {0x00u, 0xFFu, 0x80u, 0x01u, 0xA5u, 0x3Cu, 0x81u}) {
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x + 8 <= kWidth; ++x) {
        IndexedImage image;
        image.Reset(kWidth, kHeight);
        Model model;
        FillWithPattern(image, model);
        image.StoreBits(x, y, static_cast<uint8_t>(bits), 0xEE);
        for (int column = 0; column < 8; ++column) {
          if ((bits & (0x80u >> column)) != 0) model.At(x + column, y) = 0xEE;
        }
        ExpectSame(image, model, "bits " + std::to_string(bits) + " at " + std::to_string(x) +
                                     "," + std::to_string(y));
      }
    }
  }
}

TEST(IndexedImageTest, SinglePixelsAndTheirConversion) {
  IndexedImage image;
  image.Reset(kWidth, kHeight);
  Model model;
  FillWithPattern(image, model);
  image.Xor(7, 0, 0xFF);  // the last byte of the first word
  model.At(7, 0) ^= 0xFF;
  image.Store(0, 4, 9);  // the first pixel of the last row, in the middle of a word
  model.At(0, 4) = 9;
  image.Store(12, 4, 250);  // the very last pixel, alone in the last word
  model.At(12, 4) = 250;
  ExpectSame(image, model, "single pixels");

  // Converted through a palette that tells each index apart, from every start.
  std::array<uint32_t, 256> mapped;
  for (uint32_t i = 0; i < 256; ++i) mapped[i] = 0x01000000u + i * 7;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::vector<uint32_t> out(static_cast<size_t>(kWidth - x) + 1, 0xDEAD);
      image.ConvertRow(x, y, kWidth - x, mapped, out.data());
      for (int k = 0; k < kWidth - x; ++k) {
        EXPECT_EQ(out[static_cast<size_t>(k)], 0x01000000u + model.At(x + k, y) * 7u)
            << "row " << y << " from " << x << ", pixel " << k;
      }
      EXPECT_EQ(out.back(), 0xDEADu) << "written past the count";
    }
  }
}

}  // namespace
}  // namespace gris
