/*
 * Turns a picture file into a frame whose sides fit the one-byte width and height of the wire. The
 * file is decoded to grey levels first, then FitPicture copies a picture that already fits or
 * shrinks a larger one. Shrinking averages the block of source pixels behind each target pixel.
 */
#include "image_file.h"

#include <algorithm>
#include <limits>

#include "picture/grey_picture_file.h"

namespace gris::device {

Frame FitPicture(const unsigned char* grey, int width, int height) {
  Frame frame;
  const int longest = std::max(width, height);
  if (longest <= kMaxSide) {
    frame.width = width;
    frame.height = height;
    frame.pixels.assign(grey, grey + static_cast<std::size_t>(width) * height);
    return frame;
  }
  // The longer side becomes 255; the other keeps the proportion, at least 1.
  auto scaled = [&](int side) {
    // Rounds to the nearest: 1024 x 768 becomes 255 x 191. A 2000 x 2 picture would round to a
    // height of 0, which the clamp raises to 1.
    const long long rounded = (static_cast<long long>(side) * kMaxSide + longest / 2) / longest;
    return static_cast<int>(std::clamp<long long>(rounded, 1, kMaxSide));
  };
  frame.width = scaled(width);
  frame.height = scaled(height);
  frame.pixels.resize(static_cast<std::size_t>(frame.width) * frame.height);
  for (int y = 0; y < frame.height; ++y) {
    const long long y0 = static_cast<long long>(y) * height / frame.height;
    // Each block ends where the next begins, so no source row is skipped: 768 rows shrunk to 191
    // start with rows 0 to 3, then 4 to 7. Taking at least one row, and likewise one column, keeps
    // `count` from being zero.
    const long long y1 = std::max(y0 + 1, static_cast<long long>(y + 1) * height / frame.height);
    for (int x = 0; x < frame.width; ++x) {
      const long long x0 = static_cast<long long>(x) * width / frame.width;
      const long long x1 = std::max(x0 + 1, static_cast<long long>(x + 1) * width / frame.width);
      unsigned long long sum = 0;
      for (long long sy = y0; sy < y1; ++sy) {
        const unsigned char* row = grey + sy * width;
        for (long long sx = x0; sx < x1; ++sx) sum += row[sx];
      }
      const unsigned long long count = static_cast<unsigned long long>((y1 - y0) * (x1 - x0));
      // Adding half the count rounds the mean to the nearest level: a sum of 10 over 4 pixels
      // gives 3, not 2.
      frame.pixels[static_cast<std::size_t>(y) * frame.width + x] =
          static_cast<std::uint8_t>((sum + count / 2) / count);
    }
  }
  return frame;
}

bool LoadPictureFileScaledToFit(const std::string& path, Frame* frame, std::string* error) {
  // Any size is taken, and scaled down afterwards; the file is only limited by
  // what the decoder takes at once.
  constexpr PictureFileRules kRules{.reader = "this tool",
                                    .max_side = 0,
                                    .max_file_bytes = std::numeric_limits<int>::max()};
  GreyPixels grey;
  // On failure *frame keeps what it held.
  if (!ReadGreyPictureFile(path, kRules, &grey, error)) return false;
  *frame = FitPicture(grey.levels.data(), grey.width, grey.height);
  return true;
}

}  // namespace gris::device
