#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gris {

// A picture file's pixels as grey levels, one byte a pixel, row after row from the
// top, each row from left to right.
struct GreyPixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> levels;  // width * height bytes
};

// What a reader of picture files accepts, and how it names itself in a refusal.
struct PictureFileRules {
  // Named in "not a picture <reader> can read (...)".
  std::string_view reader = "this program";
  // A picture wider or taller than this is refused from its header alone, without
  // being decoded; 0 takes any size.
  int max_side = 0;
  // A larger file is refused without being decoded; at most INT_MAX, the most
  // the decoder takes at once.
  std::size_t max_file_bytes = 64u << 20;
};

// Reads a picture file (PGM, PPM, PNG, JPEG, BMP, GIF, TGA...) through Debian's
// stb_image as grey levels, colour made grey. The whole file is read first, so
// that a pipe does as well as a file. Refused, with a short reason in *error: a
// file that cannot be read, an empty or too large file, a picture larger than the
// rules allow ("larger than 255 x 255 (300 x 200)"), a binary PGM or PPM shorter
// than its header says (the decoder would leave the missing pixels unset), and
// anything the decoder cannot read. *pixels is only written on success.
bool ReadGreyPictureFile(const std::string& path, const PictureFileRules& rules,
                         GreyPixels* pixels, std::string* error);

}  // namespace gris
