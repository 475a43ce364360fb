/*
 * Checks LoadPictureFileUnscaled against files made on the spot in a temporary folder that each
 * test gets in SetUp and loses in TearDown. PGM files are put together byte by byte, PNG and BMP
 * files come from the stb writer, and one test feeds a pipe. A successful load must give the exact
 * size and grey levels; a refused one must give the exact reason and leave the caller's picture as
 * it was.
 */
#include "picture/picture_file.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace gris {
namespace {

using Bytes = std::vector<uint8_t>;

class PictureFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "gris_picture_file_XXXXXX").string();
    // mkdtemp replaces the trailing X's in place, so it needs the string's own writable buffer.
    // The folder's final name exists only after this call, which is why folder_ is set afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    // The overload taking an error code reports failure without throwing, so a failed clean-up
    // does not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  // A function that returns a value cannot use the ASSERT macros, so a failed open is recorded
  // with EXPECT and left by hand. The length comes from the string's size, so zero bytes inside it
  // are written too.
  std::string WriteFile(const std::string& name, const std::string& bytes) const {
    const std::string path = Path(name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return path;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
    return path;
  }

  // A binary PGM, header and pixels written byte by byte.
  std::string WritePgm(const std::string& name, int width, int height, const Bytes& pixels) const {
    // For 3 x 2 the header is 11 bytes, which makes a whole file of 17 with its six pixels. The
    // pixel count is not checked against the width and height.
    std::string bytes = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    bytes.append(pixels.begin(), pixels.end());
    return WriteFile(name, bytes);
  }

  std::string folder_;
};

// Copies the pixels into a vector, so that one comparison covers both their number and their
// values.
Bytes PixelsOf(const Picture& picture) {
  return Bytes(picture.Pixels.get(), picture.Pixels.get() + picture.PixelCount);
}

TEST_F(PictureFileTest, ReadsTheGreyLevelsOfABinaryPgm) {
  const Bytes pixels = {255, 128, 127, 0, 200, 10};
  Picture picture;
  std::string error;
  ASSERT_TRUE(LoadPictureFileUnscaled(WritePgm("small.pgm", 3, 2, pixels), &picture, &error)) << error;
  EXPECT_EQ(picture.Width, 3);
  EXPECT_EQ(picture.Height, 2);
  EXPECT_EQ(picture.PixelCount, 6);
  EXPECT_EQ(PixelsOf(picture), pixels);
}

TEST_F(PictureFileTest, ReadsPngAndBmpFilesColourMadeGrey) {
  // 5 x 3 with every row different, so that a swapped width and height or a
  // wrong row length shows.
  const Bytes grey = {0, 1, 2, 3, 4, 50, 60, 70, 80, 90, 251, 252, 253, 254, 255};
  // The same levels as colours r = g = b, which any grey conversion keeps, and a
  // 2 x 1 picture of pure red and pure blue: 255 x 77 / 256 and 255 x 29 / 256
  // with the decoder's weights 77, 150, 29.
  Bytes grey_as_rgb;
  for (const uint8_t level : grey) grey_as_rgb.insert(grey_as_rgb.end(), {level, level, level});
  // 255 x 77 = 19635 and 255 x 29 = 7395; divided by 256 and cut to whole numbers they give 76 and
  // 28. The three weights add up to 256, so equal red, green and blue come back unchanged.
  const Bytes red_blue = {255, 0, 0, 0, 0, 255};

  struct Case {
    const char* name;
    int width, height, channels;
    const Bytes* written;
    Bytes expected;
  };
  const Case cases[] = {
      {"grey.png", 5, 3, 1, &grey, grey},
      {"colour.png", 5, 3, 3, &grey_as_rgb, grey},
      {"red_blue.png", 2, 1, 3, &red_blue, {76, 28}},
      {"grey.bmp", 5, 3, 1, &grey, grey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    const bool png = std::string(c.name).ends_with(".png");
    // The PNG writer wants the length of a row in bytes, hence width x channels; the BMP writer
    // takes none. Both return 0 on failure.
    ASSERT_NE(png ? stbi_write_png(path.c_str(), c.width, c.height, c.channels, c.written->data(),
                                   c.width * c.channels)
                  : stbi_write_bmp(path.c_str(), c.width, c.height, c.channels, c.written->data()),
              0);
    Picture picture;
    std::string error;
    ASSERT_TRUE(LoadPictureFileUnscaled(path, &picture, &error)) << error;
    EXPECT_EQ(picture.Width, c.width);
    EXPECT_EQ(picture.Height, c.height);
    EXPECT_EQ(PixelsOf(picture), c.expected);
  }
}

TEST_F(PictureFileTest, TakesTheLargestPictureWhole) {
  Bytes pixels(255 * 255);
  // Along a row neighbours differ by 7, and a pixel differs from the one below by 7 x 255 + 1 =
  // 1786, which is 250 modulo 256. Data shifted by a pixel or a row therefore cannot match.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + i / 255);
  Picture picture;
  std::string error;
  ASSERT_TRUE(LoadPictureFileUnscaled(WritePgm("largest.pgm", 255, 255, pixels), &picture, &error))
      << error;
  EXPECT_EQ(picture.Width, 255);
  EXPECT_EQ(picture.Height, 255);
  EXPECT_EQ(picture.PixelCount, 65025);
  EXPECT_EQ(PixelsOf(picture), pixels);
}

TEST_F(PictureFileTest, RefusesWhatItCannotTakeWithAReasonAndLeavesThePictureAsItWas) {
  const std::string png_path = Path("wide.png");
  const Bytes wide(300 * 200, 200);
  ASSERT_NE(stbi_write_png(png_path.c_str(), 300, 200, 1, wide.data(), 300), 0);
  std::filesystem::create_directory(Path("folder.pgm"));

  struct Case {
    std::string path;
    const char* reason;
  };
  // The files are written while this table is built, before any load. The short file passes its
  // length, 11 header bytes plus 4 pixels, because its last pixel is a zero byte that would
  // otherwise end the string at 14.
  const Case cases[] = {
      {WritePgm("wide.pgm", 256, 1, Bytes(256, 1)), "larger than 255 x 255 (256 x 1)"},
      {WritePgm("tall.pgm", 1, 256, Bytes(256, 1)), "larger than 255 x 255 (1 x 256)"},
      {png_path, "larger than 255 x 255 (300 x 200)"},
      // Refused from its header alone, before 10 GB of pixels are sought.
      {WriteFile("huge.pgm", "P5\n100000 100000\n255\n"),
       "larger than 255 x 255 (100000 x 100000)"},
      {Path("missing.pgm"), "No such file or directory"},
      {Path("folder.pgm"), "Is a directory"},
      {WriteFile("garbage.pgm", "this is no picture at all, only words\n"),
       "not a picture gris can read (unknown image type)"},
      {WriteFile("empty.pgm", ""), "the file is empty"},
      // Two of the six pixels missing: the decoder itself would give the picture
      // with unset bytes in their place.
      {WriteFile("short.pgm", std::string("P5\n3 2\n255\n\xff\x80\x7f\x00", 15)),
       "truncated: 15 bytes where the picture needs 17"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Picture picture;
    // A known 2 x 1 picture of nines makes any change during a refused load visible.
    picture.Resize(2, 1);
    picture.Fill(9);
    std::string error;
    EXPECT_FALSE(LoadPictureFileUnscaled(c.path, &picture, &error));
    EXPECT_EQ(error, c.reason);
    EXPECT_EQ(picture.Width, 2);
    EXPECT_EQ(picture.Height, 1);
    EXPECT_EQ(PixelsOf(picture), Bytes({9, 9}));
  }
}

TEST_F(PictureFileTest, ReadsFromAPipe) {
  // `gris measure <(command)` hands over a pipe, which cannot be read twice nor
  // rewound.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string bytes = std::string("P5 2 1 255 ") + "\x82\x07";
  // These 13 bytes fit into the pipe's buffer, so the write finishes although nobody is reading
  // yet.
  ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // The reader sees the end of the data only once the write end is closed; left open, a load that
  // reads to the end would wait forever.
  close(ends[1]);
  Picture picture;
  std::string error;
  const bool loaded = LoadPictureFileUnscaled("/dev/fd/" + std::to_string(ends[0]), &picture, &error);
  // Closed before the assertion, which would leave the test at once on a failed load and keep the
  // descriptor open.
  close(ends[0]);
  ASSERT_TRUE(loaded) << error;
  EXPECT_EQ(picture.Width, 2);
  EXPECT_EQ(picture.Height, 1);
  EXPECT_EQ(PixelsOf(picture), Bytes({130, 7}));
}

}  // namespace
}  // namespace gris
