// The image's pixel operations against a plain array of bytes written one pixel at a
// time, and the presenter's copy of what changed.
#include "display/indexed_image.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gris {
namespace {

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
    }
  }
}

struct RowOperation {
  const char* name;
  std::function<void(IndexedImage&, int x, int y, int count)> apply;
  std::function<void(Model&, int x, int y, int count)> model;
};

// Each row operation, from every start column and with every length that fits the
// row (0 included), on every row.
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
// others as they were.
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

TEST(IndexedImageTest, SinglePixels) {
  IndexedImage image;
  image.Reset(kWidth, kHeight);
  Model model;
  FillWithPattern(image, model);
  image.Xor(7, 0, 0xFF);
  model.At(7, 0) ^= 0xFF;
  image.Store(0, 4, 9);
  model.At(0, 4) = 9;
  image.Store(12, 4, 250);  // the very last pixel
  model.At(12, 4) = 250;
  ExpectSame(image, model, "single pixels");
}

// The presenter's copy: what a batch marked changed, converted through the palette,
// and nothing else; all of it when asked whole; nothing more until the next batch.
TEST(IndexedImageTest, CopyChangesConvertsTheDamagedAreasOnly) {
  IndexedImage image;
  image.Reset(kWidth, kHeight);
  Model model;
  FillWithPattern(image, model);
  for (int i = 0; i < 256; ++i) image.SetPaletteEntry(i, 0x01000000u + static_cast<uint32_t>(i) * 7);
  const uint32_t kUntouched = 0xDEAD;
  // Two spare columns a row, to show that nothing is written past the image's width.
  constexpr int kPitchPixels = kWidth + 2;
  std::vector<uint32_t> out(static_cast<size_t>(kPitchPixels * kHeight), kUntouched);
  const auto copied = [&](int x, int y) { return out[static_cast<size_t>(y * kPitchPixels + x)]; };
  const auto converted = [&](int x, int y) { return 0x01000000u + model.At(x, y) * 7u; };
  std::vector<DamageRecord::Rect> rects;

  // The presenter is woken by the first batch that changes something, then not
  // again until it has looked.
  image.BeginBatch();
  image.MarkChanged(3, 1, 5, 2);
  EXPECT_TRUE(image.EndBatch());
  image.BeginBatch();
  image.MarkChanged(9, 2, 10, 2);
  EXPECT_FALSE(image.EndBatch());
  const uint64_t generation = image.CopyChanges(false, 64, &rects, out.data(),
                                                kPitchPixels * sizeof(uint32_t));
  EXPECT_EQ(generation, image.Generation());
  // Rows 1 and 2 lie in the first band of 8 rows: one rectangle.
  EXPECT_EQ(rects, (std::vector<DamageRecord::Rect>{{3, 0, 10, 4}}));
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kPitchPixels; ++x) {
      const bool inside = x >= 3 && x <= 10;
      EXPECT_EQ(copied(x, y), inside ? converted(x, y) : kUntouched) << x << "," << y;
    }
  }
  image.CopyChanges(false, 64, &rects, out.data(), kPitchPixels * sizeof(uint32_t));
  EXPECT_TRUE(rects.empty());
  image.BeginLook();
  image.BeginBatch();
  EXPECT_FALSE(image.EndBatch()) << "a batch that changed nothing woke the presenter";
  image.BeginBatch();
  image.MarkChanged(0, 4, 0, 4);
  EXPECT_TRUE(image.EndBatch());

  image.CopyChanges(true, 64, &rects, out.data(), kPitchPixels * sizeof(uint32_t));
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) EXPECT_EQ(copied(x, y), converted(x, y)) << x << "," << y;
    EXPECT_EQ(copied(kWidth, y), kUntouched) << "written past the width on row " << y;
  }
}

// The copy of the indices for a window with a colour table of its own: the areas a
// batch marked changed, byte for byte, nothing past them or past the width, the
// palette as set, and the whole image when asked whole.
TEST(IndexedImageTest, CopyIndicesCopiesTheDamagedAreasAndThePalette) {
  IndexedImage image;
  image.Reset(kWidth, kHeight);
  Model model;
  FillWithPattern(image, model);
  for (int i = 0; i < 256; ++i) image.SetPaletteEntry(i, 0x00030201u * static_cast<uint32_t>(i));
  const uint8_t kUntouched = 0xEE;  // the pattern never gives it
  constexpr int kPitch = kWidth + 3;
  std::vector<uint8_t> out(static_cast<size_t>(kPitch * kHeight), kUntouched);
  const auto copied = [&](int x, int y) { return out[static_cast<size_t>(y * kPitch + x)]; };
  std::vector<DamageRecord::Rect> rects;
  std::array<IndexedImage::Rgb, 256> palette{};

  image.BeginBatch();
  image.MarkChanged(2, 3, 4, 3);
  image.EndBatch();
  EXPECT_EQ(image.CopyIndices(false, 64, &rects, out.data(), kPitch, &palette),
            image.Generation());
  EXPECT_EQ(image.Copied(), image.Generation());
  EXPECT_EQ(rects, (std::vector<DamageRecord::Rect>{{2, 0, 4, 4}}));
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kPitch; ++x) {
      const bool inside = x >= 2 && x <= 4;
      EXPECT_EQ(copied(x, y), inside ? model.At(x, y) : kUntouched) << x << "," << y;
    }
  }
  for (int i = 0; i < 256; ++i) EXPECT_EQ(palette[static_cast<size_t>(i)], 0x00030201u * i) << i;
  image.CopyIndices(false, 64, &rects, out.data(), kPitch, &palette);
  EXPECT_TRUE(rects.empty());

  image.CopyIndices(true, 64, &rects, out.data(), kPitch, &palette);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) EXPECT_EQ(copied(x, y), model.At(x, y)) << x << "," << y;
    EXPECT_EQ(copied(kWidth, y), kUntouched) << "written past the width on row " << y;
  }
}

}  // namespace
}  // namespace gris
